#pragma once
// zstd's and zlib's own memory (their contexts, windows and tables) goes through the heap
// meter like every other allocation. When the meter refuses it, the library reports a failure
// of its own; the callers turn that back into the refusal (throw_if_heap_limit_passed), so that
// the command ends with the limit's message rather than the library's.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_customMem and the *_advanced constructors
#include <zlib.h>
#include <zstd.h>

namespace brelo::zip {

ZSTD_customMem metered_zstd_memory();
// Sets zalloc, zfree and opaque of a stream before its init call.
void use_metered_memory(z_stream& z);

// Throws std::bad_alloc when the heap limit has refused an allocation: called where a library
// failure is about to become an error value.
void throw_if_heap_limit_passed();

}  // namespace brelo::zip
