#pragma once
// The global allocation functions, every form, replaced so that each allocation goes through the
// heap meter (support/heap_meter.hpp). A static library's object is only linked when something
// names it, and nothing names these: include this header from exactly one source file of each
// executable that is to be metered (the program's main, the meter's own tests), never from two.
//
// The memory still comes from malloc and goes back to free, so sanitizer builds keep their
// checks.
#include <cstddef>
#include <new>

#include "support/heap_meter.hpp"

namespace brelo::support::heap_operators_detail {

inline void* allocate_or_throw(std::size_t bytes) {
  void* p = heap_allocate(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

inline void* allocate_aligned_or_throw(std::size_t bytes, std::align_val_t align) {
  void* p = heap_allocate(bytes, static_cast<std::size_t>(align));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace brelo::support::heap_operators_detail

// heap_allocate and heap_free are these functions' matching pair; GCC cannot see that once it
// inlines them into callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) { return brelo::support::heap_operators_detail::allocate_or_throw(n); }
void* operator new[](std::size_t n) { return brelo::support::heap_operators_detail::allocate_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return brelo::support::heap_allocate_or_null(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return brelo::support::heap_allocate_or_null(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return brelo::support::heap_operators_detail::allocate_aligned_or_throw(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return brelo::support::heap_operators_detail::allocate_aligned_or_throw(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return brelo::support::heap_allocate_or_null(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return brelo::support::heap_allocate_or_null(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { brelo::support::heap_free(p); }
void operator delete[](void* p) noexcept { brelo::support::heap_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { brelo::support::heap_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { brelo::support::heap_free(p); }
void operator delete(void* p, std::size_t) noexcept { brelo::support::heap_free(p); }
void operator delete[](void* p, std::size_t) noexcept { brelo::support::heap_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { brelo::support::heap_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { brelo::support::heap_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { brelo::support::heap_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { brelo::support::heap_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { brelo::support::heap_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { brelo::support::heap_free(p); }
#pragma GCC diagnostic pop
