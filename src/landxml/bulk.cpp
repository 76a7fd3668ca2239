#include "landxml/bulk.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace brelo::landxml {

void advise_huge_pages(void* data, std::size_t bytes) {
  // A range smaller than a huge page cannot hold one.
  constexpr std::size_t kWorthIt = std::size_t{2} << 20;
  if (bytes < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
  if (end <= begin) return;
#ifdef MADV_HUGEPAGE
  // Only a hint: a kernel without huge pages refuses it and the pages stay small.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace brelo::landxml
