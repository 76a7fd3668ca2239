/*
 * Adapts the heap meter's allocate and free to the callback signatures zstd and zlib expect, so
 * the memory of both libraries is counted and refused like every other allocation.
 */
#include "zip/allocators.hpp"

#include <new>

#include "support/heap_meter.hpp"

namespace brelo::zip {

namespace {

void* zstd_allocate(void*, std::size_t bytes) { return support::heap_allocate(bytes); }
void zstd_free(void*, void* p) { support::heap_free(p); }

voidpf zlib_allocate(voidpf, uInt items, uInt size) {
  std::size_t bytes = 0;
  // A count times size that overflows returns Z_NULL, so zlib reports an allocation failure
  // instead of getting a wrapped, too small block.
  if (__builtin_mul_overflow(static_cast<std::size_t>(items), static_cast<std::size_t>(size), &bytes)) return Z_NULL;
  return support::heap_allocate(bytes);
}
void zlib_free(voidpf, voidpf p) { support::heap_free(p); }

}  // namespace

ZSTD_customMem metered_zstd_memory() { return ZSTD_customMem{zstd_allocate, zstd_free, nullptr}; }

void use_metered_memory(z_stream& z) {
  z.zalloc = zlib_allocate;
  z.zfree = zlib_free;
  z.opaque = Z_NULL;
}

void throw_if_heap_limit_passed() {
  if (support::heap_limit_passed()) throw std::bad_alloc();
}

}  // namespace brelo::zip
