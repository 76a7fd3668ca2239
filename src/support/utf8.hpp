#pragma once
// UTF-8 validation and lossy decoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brelo::support {

// Where valid UTF-8 ends, and the length of the bad sequence there (none when the input
// ends inside a sequence that could still be completed).
struct Utf8Error {
  std::size_t valid_up_to = 0;
  std::optional<std::uint8_t> error_len;
  // "invalid utf-8 sequence of {} bytes from index {}" or
  // "incomplete utf-8 byte sequence from index {}".
  std::string message() const;
};

// None when `bytes` is valid UTF-8.
std::optional<Utf8Error> check_utf8(std::string_view bytes);

// Length of the well-formed multi-byte sequence that starts at `bytes[i]` (a byte of 0x80 or
// above), or 0 when none starts there.
std::size_t sequence_length_at(std::string_view bytes, std::size_t i);

// Decodes `bytes`, replacing each maximal ill-formed subsequence by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of `cp` (which must be a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

// Decodes the scalar value starting at `bytes[i]` of valid UTF-8 and advances `i`.
char32_t next_scalar(std::string_view bytes, std::size_t& i);

// Number of Unicode scalar values in valid UTF-8.
std::size_t scalar_count(std::string_view utf8);

}  // namespace brelo::support
