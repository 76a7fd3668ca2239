#pragma once
// The heap meter: every allocation the process makes is counted where it is made (the global
// allocation functions, the compression libraries' allocators, the bulk arrays' own storage),
// against a hard limit set for the command from the input it was handed. A builder that forgets
// to count what it builds still cannot take more than the limit: past it the allocation fails
// like one the system refuses, and the command ends saying which limit was passed.
//
// Without a limit (tests, fuzz targets, any code outside a command) nothing is ever refused;
// the meter only counts.
//
// Address space reserved for an array that fills later (reserve_address_space) is not memory
// until it is touched, and counting it whole would refuse real files for room they never use.
// Such a reservation is exempt from the count, but it is granted only out of what is left under
// the limit when it is made (less what earlier reservations still hold), so what it can come to
// hold is bounded by the limit too; a reservation that does not fit is simply not made and the
// array grows, counted, as usual.
//
// The tool is single-threaded and so is the meter: the figures are plain integers, no locks.
#include <cstddef>
#include <cstdint>

namespace brelo::support {

// Storage of `bytes` bytes aligned for any type (or to `align` when that is larger), counted;
// null when the limit refuses it or the system has no memory. Either way nothing is counted.
// A refusal marks the limit passed (heap_limit_passed): the command is over.
void* heap_allocate(std::size_t bytes, std::size_t align = 0) noexcept;
// The same for a caller that has a way on without the memory (the nothrow forms of new, which
// the standard algorithms ask for a scratch buffer they can do without): a refusal is not a
// failure of the command and does not mark the limit passed.
void* heap_allocate_or_null(std::size_t bytes, std::size_t align = 0) noexcept;
// Releases what heap_allocate gave; null does nothing.
void heap_free(void* p) noexcept;

// Counts `bytes` of storage the caller takes from elsewhere (memory it maps itself); false, with
// nothing counted, when the limit refuses them.
bool heap_take(std::size_t bytes) noexcept;
// Gives back what heap_take counted.
void heap_give_back(std::size_t bytes) noexcept;

// From now on the allocations live at this moment plus `bytes` more are the most the process
// may hold; a later call changes the figure and keeps the same starting point.
void set_heap_limit(std::uint64_t bytes) noexcept;
// Lifts the limit and forgets that it was passed.
void clear_heap_limit() noexcept;
// The limit in force, UINT64_MAX without one.
std::uint64_t heap_limit() noexcept;
// Whether an allocation was refused for the limit since it was set: the failure that follows is
// the input's, not the system's.
bool heap_limit_passed() noexcept;

// Bytes counted as live, and the most that were live at once since reset_heap_peak.
std::uint64_t heap_live() noexcept;
std::uint64_t heap_peak() noexcept;
void reset_heap_peak() noexcept;

// While one of these lives, allocations of at least kLeastReservation bytes are reservations:
// exempt from the count as described above. Used by reserve_address_space alone.
inline constexpr std::size_t kLeastReservation = std::size_t{64} << 10;
class HeapReservationScope {
 public:
  HeapReservationScope() noexcept;
  ~HeapReservationScope();
  HeapReservationScope(const HeapReservationScope&) = delete;
  HeapReservationScope& operator=(const HeapReservationScope&) = delete;
};

}  // namespace brelo::support
