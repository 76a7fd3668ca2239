#pragma once
// Running out of memory on demand, for the tests of what a failed allocation leaves behind: the
// global allocation functions are replaced so that, once armed, every allocation from a chosen
// one on fails the way it does when memory is gone (operator new throws std::bad_alloc, the
// nothrow forms give null). Include it from one source file of a test executable, never from
// two. A test sweeps the point of failure until the operation no longer meets one:
//
//   for (std::size_t n = 0;; ++n) {
//     fail_allocations_from(n);
//     ... the operation ...
//     if (!stop_failing_allocations()) break;  // it ran to its end: every point was tried
//     ... what it left behind ...
//   }
//
// Sanitizer builds keep their checks: the memory still comes from (and goes back to) malloc.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace brelo::testing {

namespace failing_allocations_detail {
inline bool g_armed = false;
inline std::size_t g_left = 0;  // allocations still granted while armed
inline bool g_failed = false;

inline void* allocate(std::size_t n) noexcept {
  if (g_armed) {
    if (g_left == 0) {
      g_failed = true;
      return nullptr;
    }
    --g_left;
  }
  return std::malloc(n != 0 ? n : 1);
}
}  // namespace failing_allocations_detail

// Grants the next `granted` allocations and fails every one after them.
inline void fail_allocations_from(std::size_t granted) {
  namespace d = failing_allocations_detail;
  d::g_left = granted;
  d::g_failed = false;
  d::g_armed = true;
}

// Disarms; true when an allocation failed since fail_allocations_from.
inline bool stop_failing_allocations() {
  namespace d = failing_allocations_detail;
  d::g_armed = false;
  return d::g_failed;
}

}  // namespace brelo::testing

// These replace the global allocation functions, so malloc and free are their matching pair;
// GCC cannot see that once it inlines them into callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  void* p = brelo::testing::failing_allocations_detail::allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return brelo::testing::failing_allocations_detail::allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return brelo::testing::failing_allocations_detail::allocate(n);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
