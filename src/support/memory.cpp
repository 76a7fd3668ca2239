#include "support/memory.hpp"

#include <sys/mman.h>

#include <cstdint>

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

}  // namespace brelo::support
