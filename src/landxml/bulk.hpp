#pragma once
// Growth of the large arrays a reader fills: a surface's points, ids and faces.
//
// Reading a big surface mostly pays for fresh memory: each first touch of a 4 KiB page is a
// page fault, and on virtual machines a fault costs several microseconds. These arrays grow
// by doubling into storage advised for transparent huge pages, so that one 2 MiB fault
// replaces hundreds of small ones. Where the system ignores the advice nothing changes.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace brelo::landxml {

// Advises the pages inside [data, data + bytes) for huge pages; does nothing for small
// ranges or where the advice is not supported.
void advise_huge_pages(void* data, std::size_t bytes);

// Gives `v` room for `n` elements without first touching the new storage outside the
// advised range.
template <class T>
void reserve_bulk(std::vector<T>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  std::vector<T> bigger;
  bigger.reserve(n);
  advise_huge_pages(bigger.data(), n * sizeof(T));
  bigger.insert(bigger.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(bigger);
}

// Room for one more element, doubling the capacity when it is used up.
template <class T>
void make_room(std::vector<T>& v) {
  if (v.size() == v.capacity()) reserve_bulk(v, std::max<std::size_t>(256, v.capacity() * 2));
}

}  // namespace brelo::landxml
