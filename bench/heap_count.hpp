#pragma once
// Heap accounting for a benchmark that reports the memory a read uses: the global allocation
// functions are replaced so that every allocation and release is counted. Include it from the
// one source file of a benchmark executable, never from two.
//
//   const std::size_t before = g_live.load();
//   g_peak.store(before);
//   ... the read ...
//   const std::size_t peak = g_peak.load() - before;
//
// Large arrays (the entity table's, a few MiB on) live in memory mapped for them, which the
// heap count never sees; resident_bytes and reset_resident_peak give the process's own
// figures for a peak that counts everything.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace {

// Heap accounting for the whole process; only the difference around one read is used.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
  if (!p) return;
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void note_free(void* p) {
  if (p) g_live.fetch_sub(malloc_usable_size(p));
}

// A resident memory figure of this process from /proc/self/status ("VmRSS:", "VmHWM:"), in
// bytes; 0 when it cannot be read.
[[maybe_unused]] std::size_t resident_bytes(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;
  }
  return 0;
}

// Lowers the peak resident size (VmHWM) to the current one (Linux clear_refs).
[[maybe_unused]] void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

// These replace the global allocation functions, so malloc and free are their matching pair;
// GCC cannot see that once it inlines them into callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop
