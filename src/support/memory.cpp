#include "support/memory.hpp"

#include <sys/mman.h>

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
}  // namespace

void BulkBytes::grow_to(std::size_t bytes, std::size_t used) {
  if (bytes <= capacity_) return;
  std::size_t wanted = std::max<std::size_t>({1024, 2 * capacity_, bytes});
  if (wanted < kHugePage) {
    void* p = std::realloc(data_, wanted);
    if (p == nullptr) throw std::bad_alloc();
    data_ = p;
  } else if (!mapped_) {
    wanted = (wanted + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(p, wanted, MADV_HUGEPAGE);
    if (used > 0) std::memcpy(p, data_, used);
    std::free(data_);
    data_ = p;
    mapped_ = true;
  } else {
    wanted = (wanted + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(p, wanted, MADV_HUGEPAGE);
    data_ = p;
  }
  capacity_ = wanted;
}

void BulkBytes::release() {
  if (mapped_) ::munmap(data_, capacity_);
  else std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
}

}  // namespace brelo::support
