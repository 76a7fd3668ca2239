#include "support/heap_meter.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>

#include "support/address_set.hpp"

namespace brelo::support {

namespace {

// What is counted is what the allocator really hands out (malloc_usable_size), at allocation
// and at release alike, so that the two always match whoever frees the block.
std::size_t g_live = 0;
std::size_t g_peak = 0;
// g_live may not pass g_ceiling; SIZE_MAX without a limit.
std::size_t g_ceiling = SIZE_MAX;
std::size_t g_base = 0;
std::uint64_t g_limit = UINT64_MAX;
bool g_passed = false;
int g_reserving = 0;
// Bytes held by live reservations, which the count leaves out.
std::size_t g_reserved = 0;

std::size_t room() { return g_live >= g_ceiling ? 0 : g_ceiling - g_live; }

void count(std::size_t bytes) {
  g_live += bytes;
  if (g_live > g_peak) g_peak = g_live;
}

void uncount(std::size_t bytes) { g_live -= std::min(bytes, g_live); }

// The live reservations, by address. Looked up only on the release of a block of at least
// kLeastReservation bytes while one is live, so ordinary releases never see it. Never
// destroyed: a block released while the program exits must still be looked up.
union Exempt {
  constexpr Exempt() : set() {}
  ~Exempt() {}
  AddressSet set;
};
constinit Exempt g_exempt_storage;
AddressSet& g_exempt = g_exempt_storage.set;

void* reserve(std::size_t bytes, std::size_t align) {
  const std::size_t left = room();
  if (bytes > left - std::min(g_reserved, left)) return nullptr;
  void* p = nullptr;
  if (align == 0) p = std::malloc(bytes);
  else if (::posix_memalign(&p, align, bytes) != 0) p = nullptr;
  if (p == nullptr) return nullptr;
  if (!g_exempt.insert(p)) {
    std::free(p);
    return nullptr;
  }
  g_reserved += malloc_usable_size(p);
  return p;
}

void* allocate(std::size_t bytes, std::size_t align, bool refusal_ends_command) {
  if (g_reserving > 0 && bytes >= kLeastReservation) return reserve(bytes, align);
  if (bytes > room()) {
    if (refusal_ends_command) g_passed = true;
    return nullptr;
  }
  void* p = nullptr;
  if (align == 0) p = std::malloc(bytes != 0 ? bytes : 1);
  else if (::posix_memalign(&p, align, bytes != 0 ? bytes : 1) != 0) p = nullptr;
  if (p == nullptr) return nullptr;
  count(malloc_usable_size(p));
  return p;
}

}  // namespace

void* heap_allocate(std::size_t bytes, std::size_t align) noexcept {
  return allocate(bytes, align == 0 ? 0 : std::max(align, sizeof(void*)), true);
}

void* heap_allocate_or_null(std::size_t bytes, std::size_t align) noexcept {
  return allocate(bytes, align == 0 ? 0 : std::max(align, sizeof(void*)), false);
}

void heap_free(void* p) noexcept {
  if (p == nullptr) return;
  const std::size_t bytes = malloc_usable_size(p);
  if (bytes >= kLeastReservation && g_exempt.size() > 0 && g_exempt.erase(p)) {
    g_reserved -= std::min(bytes, g_reserved);
  } else {
    uncount(bytes);
  }
  std::free(p);
}

bool heap_take(std::size_t bytes) noexcept {
  if (bytes > room()) {
    g_passed = true;
    return false;
  }
  count(bytes);
  return true;
}

void heap_give_back(std::size_t bytes) noexcept { uncount(bytes); }

void set_heap_limit(std::uint64_t bytes) noexcept {
  if (g_limit == UINT64_MAX) g_base = g_live;
  g_limit = bytes;
  g_ceiling = bytes >= SIZE_MAX - g_base ? SIZE_MAX : g_base + static_cast<std::size_t>(bytes);
}

void clear_heap_limit() noexcept {
  g_limit = UINT64_MAX;
  g_ceiling = SIZE_MAX;
  g_passed = false;
}

std::uint64_t heap_limit() noexcept { return g_limit; }
bool heap_limit_passed() noexcept { return g_passed; }
std::uint64_t heap_live() noexcept { return g_live; }
std::uint64_t heap_peak() noexcept { return g_peak; }
void reset_heap_peak() noexcept { g_peak = g_live; }

HeapReservationScope::HeapReservationScope() noexcept { ++g_reserving; }
HeapReservationScope::~HeapReservationScope() { --g_reserving; }

}  // namespace brelo::support
