#pragma once
// Byte scanners for the plain, common forms of STEP tokens (numbers that fit, short references,
// identifiers), used by the argument-list parser to read most values without going through a
// token. Each either reads its token whole and advances, or leaves the position alone so the
// lexer can read it and report any fault exactly.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <fast_float/fast_float.h>

namespace brelo::ifc::scan {

enum : std::uint8_t {
  kSpace = 1,         // space, TAB, LF, FF, CR (VT is not)
  kIdentStart = 2,    // A-Z a-z _
  kIdentRest = 4,     // letters, digits, _ and -
  kEnumChar = 8,      // letters, digits, _
  kDigit = 16,
  kPlainString = 32,  // bytes a string copies as they are: not ', not \, below 0x80
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (char c : {' ', '\t', '\n', '\f', '\r'}) t[static_cast<unsigned char>(c)] |= kSpace;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kIdentStart | kIdentRest | kEnumChar;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kIdentStart | kIdentRest | kEnumChar;
  t['_'] |= kIdentStart | kIdentRest | kEnumChar;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kIdentRest | kEnumChar | kDigit;
  t['-'] |= kIdentRest;
  for (int c = 0; c < 0x80; ++c)
    if (c != '\'' && c != '\\') t[c] |= kPlainString;
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kClass = make_classes();

inline std::uint8_t cls(char c) { return kClass[static_cast<unsigned char>(c)]; }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_space(char c) { return (cls(c) & kSpace) != 0; }
inline bool is_ident_start(char c) { return (cls(c) & kIdentStart) != 0; }
inline bool is_ident_rest(char c) { return (cls(c) & kIdentRest) != 0; }
inline bool is_enum_char(char c) { return (cls(c) & kEnumChar) != 0; }
inline bool is_plain_string(char c) { return (cls(c) & kPlainString) != 0; }

// A number starting at src[pos] (a sign or a digit): an integer of at most 18 digits, or a
// real with digits that the converter reads whole. `bits` holds the int64 or double.
inline bool number(std::string_view src, std::size_t& pos, bool& real, std::uint64_t& bits) {
  // Powers of ten that are exact doubles: a decimal of at most 15 digits without exponent is
  // its digits divided by one of them, correctly rounded by that single division.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const std::size_t n = src.size();
  std::size_t i = pos;
  const bool negative = src[i] == '-';
  if (src[i] == '+' || src[i] == '-') ++i;
  const std::size_t int_start = i;
  std::uint64_t mantissa = 0;
  while (i < n && is_digit(src[i])) mantissa = mantissa * 10 + static_cast<std::uint64_t>(src[i++] - '0');
  std::size_t digits = i - int_start;
  std::size_t fraction = 0;
  real = false;
  if (i < n && src[i] == '.') {
    real = true;
    const std::size_t frac = ++i;
    while (i < n && is_digit(src[i])) mantissa = mantissa * 10 + static_cast<std::uint64_t>(src[i++] - '0');
    fraction = i - frac;
    digits += fraction;
  }
  bool exponent = false;
  if (i < n && (src[i] == 'e' || src[i] == 'E')) {
    real = exponent = true;
    ++i;
    if (i < n && (src[i] == '+' || src[i] == '-')) ++i;
    while (i < n && is_digit(src[i])) ++i;
  }
  if (digits == 0) return false;
  if (!real) {
    if (digits > 18) return false;
    const auto v = static_cast<std::int64_t>(mantissa);
    bits = std::bit_cast<std::uint64_t>(negative ? -v : v);
    pos = i;
    return true;
  }
  if (!exponent && digits <= 15) {
    const double v = static_cast<double>(mantissa) / kPow10[fraction];
    bits = std::bit_cast<std::uint64_t>(negative ? -v : v);
    pos = i;
    return true;
  }
  const char* first = src.data() + pos + (src[pos] == '+' ? 1 : 0);
  const char* last = src.data() + i;
  double value = 0.0;
  const auto r = fast_float::from_chars(first, last, value);
  if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) return false;
  bits = std::bit_cast<std::uint64_t>(value);
  pos = i;
  return true;
}

// `#` and one to nine digits at src[pos] (every such number fits 32 bits).
inline bool reference(std::string_view src, std::size_t& pos, std::uint32_t& value) {
  const std::size_t n = src.size();
  const std::size_t limit = pos + 10 < n ? pos + 10 : n;
  std::size_t i = pos + 1;
  std::uint32_t v = 0;
  while (i < limit && is_digit(src[i])) v = v * 10 + static_cast<std::uint32_t>(src[i++] - '0');
  if (i == pos + 1 || (i < n && is_digit(src[i]))) return false;
  value = v;
  pos = i;
  return true;
}

}  // namespace brelo::ifc::scan
