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
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/heap_meter.hpp"

namespace brelo::support {

// Advises the whole 2 MiB blocks inside [data, data + bytes) for huge pages; does nothing
// where no whole block fits or the advice is not supported.
void advise_huge_pages(void* data, std::size_t bytes);

// While alive, the heap's small allocations (those malloc carves from the program break) land
// in huge pages: the break moves in steps of at least `step` bytes, and what a step adds is
// advised for huge pages when advise() next sees the break has moved, before most of it is
// touched. A reader that makes a great many small arrays (the lines and rings of a large
// GeoJSON text) would otherwise touch one fresh 4 KiB page after another. Nothing changes
// where the system has no huge pages or malloc no program break; once it is gone, the heap
// grows in small steps again. Setting the step (glibc's M_TOP_PAD) also ends, for the rest of
// the process, glibc's raising of its mmap and trim thresholds as large blocks are freed: they
// stay where they are (128 KiB at first).
class HeapGrowthAdvice {
 public:
  explicit HeapGrowthAdvice(std::size_t step);
  ~HeapGrowthAdvice();
  HeapGrowthAdvice(const HeapGrowthAdvice&) = delete;
  HeapGrowthAdvice& operator=(const HeapGrowthAdvice&) = delete;

  // Cheap when the break has not moved: a comparison.
  void advise() {
    const auto brk = current_break();
    if (brk > advised_) advise_up_to(brk);
  }

 private:
  static std::uintptr_t current_break();
  void advise_up_to(std::uintptr_t brk);
  std::uintptr_t advised_ = 0;
  bool active_ = false;
};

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

// reserve_bulk for `extra` more elements, at least doubling the capacity when it must grow
// (see reserve_more).
template <class T>
void reserve_bulk_more(std::vector<T>& v, std::size_t extra) {
  const std::size_t wanted = v.size() + extra;
  if (wanted > v.capacity()) reserve_bulk(v, std::max(wanted, 2 * v.capacity()));
}

// Room for up to `n` elements taken as address space, for an array whose final length is only
// known to be at most `n`: pages are touched as elements arrive, so an overestimate costs no
// memory, and the array never moves (no copy, no moment of holding both old and new storage)
// while it fills. Where the system refuses that much address space, nothing is reserved and
// the array grows as usual. At most 4 GiB is asked for; a longer array grows past it. The heap
// meter leaves the reservation out of its count, within what is left under its limit (see
// HeapReservationScope).
template <class T>
void reserve_address_space(std::vector<T>& v, std::size_t n) {
  constexpr std::size_t kMostBytes = std::size_t{4} << 30;
  const HeapReservationScope reservation;
  try {
    reserve_bulk(v, std::min(n, kMostBytes / sizeof(T)));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

// Room for `extra` more elements. A vector filled piece by piece must not be reserved to the
// exact total at each piece: the standard vector then allocates exactly that, and every piece
// copies all the elements before it. When the room runs out the capacity at least doubles.
template <class T>
void reserve_more(std::vector<T>& v, std::size_t extra) {
  const std::size_t wanted = v.size() + extra;
  if (wanted > v.capacity()) v.reserve(std::max(wanted, 2 * v.capacity()));
}

// Room for one more element, doubling the capacity when it is used up.
template <class T>
void make_room(std::vector<T>& v) {
  if (v.size() == v.capacity()) reserve_bulk(v, std::max<std::size_t>(256, v.capacity() * 2));
}

// Raw storage that grows by doubling: on the heap while small, from 2 MiB on in memory mapped
// for it and advised for huge pages, which then grows by remapping. Remapping moves no bytes,
// so a growing array never needs its old and its new storage at once: the peak memory of a
// reader that fills one stays at the array's own size. The heap meter counts the storage as it
// is handed out to the array, its capacity at each growth.
class BulkBytes {
 public:
  BulkBytes() = default;
  BulkBytes(const BulkBytes&) = delete;
  BulkBytes& operator=(const BulkBytes&) = delete;
  BulkBytes(BulkBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        mapped_(std::exchange(other.mapped_, false)) {}
  BulkBytes& operator=(BulkBytes&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
      mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
  }
  ~BulkBytes() { release(); }

  void* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  // At least `bytes` of room, the first `used` bytes kept; throws std::bad_alloc.
  void grow_to(std::size_t bytes, std::size_t used);
  void release();

 private:
  void grow_storage(std::size_t wanted, std::size_t used);
  void* data_ = nullptr;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

// A vector of trivially copyable elements on BulkBytes.
template <class T>
class BulkArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  BulkArray() = default;
  BulkArray(const BulkArray& other) { *this = other; }
  BulkArray& operator=(const BulkArray& other) {
    if (this == &other) return *this;
    size_ = 0;
    reserve(other.size_);
    if (other.size_ > 0) std::memcpy(static_cast<void*>(data()), other.data(), other.size_ * sizeof(T));
    size_ = other.size_;
    return *this;
  }
  BulkArray(BulkArray&& other) noexcept
      : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
  BulkArray& operator=(BulkArray&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  T* data() { return static_cast<T*>(bytes_.data()); }
  const T* data() const { return static_cast<const T*>(bytes_.data()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return bytes_.capacity() / sizeof(T); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& back() { return data()[size_ - 1]; }

  void clear() { size_ = 0; }
  // Keeps the first `n` elements (n <= size()).
  void truncate(std::size_t n) { size_ = n; }
  void reserve(std::size_t n) {
    if (n > capacity()) bytes_.grow_to(n * sizeof(T), size_ * sizeof(T));
  }
  T& emplace_back() {
    if (size_ == capacity()) bytes_.grow_to((size_ + 1) * sizeof(T), size_ * sizeof(T));
    T* slot = data() + size_++;
    *slot = T();
    return *slot;
  }
  void push_back(const T& value) {
    if (size_ == capacity()) bytes_.grow_to((size_ + 1) * sizeof(T), size_ * sizeof(T));
    data()[size_++] = value;
  }
  void append(const T* values, std::size_t n) {
    if (n == 0) return;
    if (size_ + n > capacity()) bytes_.grow_to((size_ + n) * sizeof(T), size_ * sizeof(T));
    T* to = data() + size_;
    if (n <= 16) {
      // Short runs are the common case; a call to memcpy would cost more than the copy.
      for (std::size_t k = 0; k < n; ++k) to[k] = values[k];
    } else {
      std::memcpy(static_cast<void*>(to), values, n * sizeof(T));
    }
    size_ += n;
  }
  // Shrinks to `n` elements, or grows with value-initialised ones.
  void resize(std::size_t n) {
    reserve(n);
    for (std::size_t i = size_; i < n; ++i) data()[i] = T();
    size_ = n;
  }

 private:
  BulkBytes bytes_;
  std::size_t size_ = 0;
};

// Reservations ahead of filling are sized from what the rest of an input can fill, and kept to
// a few times that rest: an input can only hold so many of the shortest record, but a record
// in memory may be ten or more times larger than its shortest text, and a reservation per
// array, per surface or per record kind of that many would take tens of times the input's size
// in address space, which a limit on it (ulimit -v) refuses long before memory runs out.

// How many elements of T the rest of an input can fill: one per `shortest` bytes of its
// `rest_bytes`, and no more than `most_bytes` of them.
template <class T>
std::size_t elements_for_rest(std::uint64_t rest_bytes, std::uint64_t shortest, std::uint64_t most_bytes) {
  return static_cast<std::size_t>(std::min(rest_bytes / shortest, most_bytes / sizeof(T)));
}

// Room in `v` for `more` elements now and `ahead` after them, taken as address space
// (reserve_address_space) when `v` must grow, and then at least doubled: an array filled in
// many pieces is moved a few times at most, never once per piece.
template <class T>
void reserve_ahead(std::vector<T>& v, std::size_t more, std::size_t ahead) {
  if (more <= v.capacity() - v.size()) return;
  reserve_address_space(v, std::max(2 * v.capacity(), v.size() + more + ahead));
}

// Gives back the room a complete array holds beyond what doubling would have left it, when
// that room is more than `keep_bytes`: room reserved ahead of a fill that ended early must
// not stay behind for the rest of the process, once per array.
template <class T>
void give_back_room(std::vector<T>& v, std::size_t keep_bytes = 0) {
  const std::size_t unused = v.capacity() - v.size();
  if (unused > v.size() + 4096 && unused * sizeof(T) > keep_bytes) v.shrink_to_fit();
}

}  // namespace brelo::support
