#pragma once
// Growth of the large arrays readers fill: a surface's points, ids and faces, the record
// arrays of a GeoJSON collection, an entry inflated from an archive.
//
// Reading a big input mostly pays for fresh memory: each first touch of a 4 KiB page is a
// page fault, and on virtual machines a fault costs several microseconds. These arrays grow
// into storage advised for transparent huge pages before it is first touched, so that one
// 2 MiB fault replaces hundreds of small ones. Where the system ignores the advice nothing
// changes.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <new>
#include <stdexcept>
#include <vector>

namespace brelo::support {

// Advises the whole 2 MiB blocks inside [data, data + bytes) for huge pages; does nothing
// where no whole block fits or the advice is not supported.
void advise_huge_pages(void* data, std::size_t bytes);

// Gives `v` room for `n` elements, moving its elements to fresh storage that is advised
// before they touch it.
template <class T>
void reserve_bulk(std::vector<T>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  std::vector<T> bigger;
  bigger.reserve(n);
  advise_huge_pages(bigger.data(), n * sizeof(T));
  bigger.insert(bigger.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(bigger);
}

// Room for up to `n` elements taken as address space, for an array whose final length is only
// known to be at most `n`: pages are touched as elements arrive, so an overestimate costs no
// memory, and the array never moves (no copy, no moment of holding both old and new storage)
// while it fills. Where the system refuses that much address space, nothing is reserved and
// the array grows as usual. At most 4 GiB is asked for; a longer array grows past it.
template <class T>
void reserve_address_space(std::vector<T>& v, std::size_t n) {
  constexpr std::size_t kMostBytes = std::size_t{4} << 30;
  try {
    reserve_bulk(v, std::min(n, kMostBytes / sizeof(T)));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

// Room for one more element, doubling the capacity when it is used up.
template <class T>
void make_room(std::vector<T>& v) {
  if (v.size() == v.capacity()) reserve_bulk(v, std::max<std::size_t>(256, v.capacity() * 2));
}

}  // namespace brelo::support
