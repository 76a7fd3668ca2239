#include "support/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace brelo::support {

void advise_huge_pages(void* data, std::size_t bytes) {
  // Only whole, aligned blocks can become huge pages; the advice is given for those alone.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const auto begin = (start + kHuge - 1) & ~(kHuge - 1);
  const auto end = (start + bytes) & ~(kHuge - 1);
  if (end <= begin) return;
#ifdef MADV_HUGEPAGE
  // Only a hint: a kernel without huge pages refuses it and the pages stay small.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// malloc's own step, restored when the advice ends.
constexpr int kDefaultTopPad = 128 * 1024;
}  // namespace

HeapGrowthAdvice::HeapGrowthAdvice(std::size_t step) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  active_ = ::mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(step, INT_MAX))) == 1;
  // What is below the break now has been touched already, or will be by what follows it.
  if (active_) advised_ = current_break();
#else
  (void)step;
#endif
}

HeapGrowthAdvice::~HeapGrowthAdvice() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  if (active_) (void)::mallopt(M_TOP_PAD, kDefaultTopPad);
#endif
}

std::uintptr_t HeapGrowthAdvice::current_break() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  return reinterpret_cast<std::uintptr_t>(::sbrk(0));
#else
  return 0;
#endif
}

void HeapGrowthAdvice::advise_up_to(std::uintptr_t brk) {
  if (!active_) return;
  // The block the break was in has been touched; the whole blocks after it have not.
  advise_huge_pages(reinterpret_cast<void*>(advised_), brk - advised_);
  advised_ = brk;
}

void BulkBytes::grow_to(std::size_t bytes, std::size_t used) {
  if (bytes <= capacity_) return;
  std::size_t wanted = std::max<std::size_t>({1024, 2 * capacity_, bytes});
  if (wanted >= kHugePage) wanted = (wanted + kHugePage - 1) / kHugePage * kHugePage;
  // The meter counts the capacity as it is handed out. Copied storage is counted twice while
  // both are held; remapped storage never is, and only its growth is taken.
  const bool remapped = mapped_;
  const std::size_t taken = remapped ? wanted - capacity_ : wanted;
  if (!heap_take(taken)) throw std::bad_alloc();
  try {
    grow_storage(wanted, used);
  } catch (const std::bad_alloc&) {
    heap_give_back(taken);
    throw;
  }
  if (!remapped) heap_give_back(capacity_);
  capacity_ = wanted;
}

void BulkBytes::grow_storage(std::size_t wanted, std::size_t used) {
  if (wanted < kHugePage) {
    void* p = std::realloc(data_, wanted);
    if (p == nullptr) throw std::bad_alloc();
    data_ = p;
  } else if (!mapped_) {
    void* p = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(p, wanted, MADV_HUGEPAGE);
    if (used > 0) std::memcpy(p, data_, used);
    std::free(data_);
    data_ = p;
    mapped_ = true;
  } else {
    void* p = ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(p, wanted, MADV_HUGEPAGE);
    data_ = p;
  }
}

void BulkBytes::release() {
  if (mapped_) ::munmap(data_, capacity_);
  else std::free(data_);
  heap_give_back(capacity_);
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
}

}  // namespace brelo::support
