#pragma once
// Our JSON component: the error every JSON reader returns, and the scanner that the typed
// reader (json_reader.hpp) and the document tree (json_document.hpp) share, so that both
// report the same messages at the same positions.
//
// Positions: the line and the byte column, both from 1, of the byte at which the fault was
// noticed; at the end of the input the last byte (column 0 when the last line is empty). A
// fault noticed at a line feed is reported at column 0 of the line it ends.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fast_float/decimal_to_binary.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brelo::support::json {

// Arrays and objects nest at most this deep; one more level fails with
// "recursion limit exceeded", also inside a value that a typed reader skips.
inline constexpr std::size_t kMaxDepth = 128;

struct Error {
  std::string message;
  std::size_t line = 0;  // 0 while the error has no position yet
  std::size_t column = 0;

  // "{} at line {} column {}", or the message alone when the error has no position.
  std::string text() const;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

// The position reported for a reader whose next unread byte is at `index`: the byte
// before it (the last one consumed).
Position position_before(std::string_view text, std::size_t index);

// Messages of faults in the JSON text itself.
namespace msg {
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeAString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace msg

// A JSON number as read: an integer without fraction or exponent that fits 64 bits is kept
// exactly (a negative one as I64; "-0" is F64 -0.0), everything else is the nearest 64-bit
// float.
enum class NumberKind : std::uint8_t { U64, I64, F64 };

struct Number {
  NumberKind kind = NumberKind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  double as_f64() const {
    switch (kind) {
      case NumberKind::U64: return static_cast<double>(u);
      case NumberKind::I64: return static_cast<double>(i);
      case NumberKind::F64: return f;
    }
    return f;
  }
};

// The words of type and value errors for what was found: "integer `5`", "floating point
// `2.0`", "boolean `true`", "string \"x\"" ({:?} form).
std::string describe_number(const Number& n);
std::string describe_bool(bool b);
std::string describe_string(std::string_view s);

// "invalid type: {found}, expected {expected}" and its siblings.
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);
// "unknown variant `{}`, expected one of `a`, `b`, `c`" (or "`a` or `b`", or "`a`").
Error unknown_variant(std::string_view variant, const std::string_view* names, std::size_t count);

// A string read by the scanner: a view of the input when it held no escape, otherwise the
// unescaped text appended to the caller's buffer at `offset`.
struct StrRef {
  bool borrowed = true;
  std::size_t offset = 0;
  std::size_t size = 0;

  std::string_view view(std::string_view input, const std::string& buffer) const {
    return borrowed ? input.substr(offset, size) : std::string_view(buffer).substr(offset, size);
  }
};

namespace detail {

inline constexpr std::uint64_t kPow10Int[] = {1,
                                              10,
                                              100,
                                              1000,
                                              10000,
                                              100000,
                                              1000000,
                                              10000000,
                                              100000000,
                                              1000000000,
                                              10000000000,
                                              100000000000,
                                              1000000000000,
                                              10000000000000,
                                              100000000000000,
                                              1000000000000000,
                                              10000000000000000,
                                              100000000000000000,
                                              1000000000000000000};

// The value of eight ASCII digits loaded little-endian, the first digit in the lowest byte.
inline std::uint32_t eight_digit_value(std::uint64_t v) {
  v -= 0x3030303030303030ULL;
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
       (((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >> 32;
  return static_cast<std::uint32_t>(v);
}

// Takes the run of digits at `i` into `mantissa`, eight bytes at a time; false, with `i`
// anywhere, when the run would bring `digits` past 19.
[[gnu::always_inline]] inline bool take_digits(const char* p, std::size_t n, std::size_t& i,
                                               std::uint64_t& mantissa, int& digits) {
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // A byte that is not a digit has its high bit set here; carries and borrows only ever
      // run from a byte that is not a digit into the bytes after it, so the lowest flagged
      // byte is the first that is not a digit.
      const std::uint64_t other =
          ((w + 0x4646464646464646ULL) | (w - 0x3030303030303030ULL)) & 0x8080808080808080ULL;
      const int k = other == 0 ? 8 : std::countr_zero(other) / 8;
      if (digits + k > 19) return false;
      if (k == 0) return true;
      // The k digits moved to the end of the word, behind leading '0's.
      if (k < 8) w = (w << (64 - 8 * k)) | (0x3030303030303030ULL >> (8 * k));
      mantissa = mantissa * kPow10Int[k] + eight_digit_value(w);
      digits += k;
      i += static_cast<std::size_t>(k);
      if (k < 8) return true;
    }
  }
  while (i < n && p[i] >= '0' && p[i] <= '9') {
    if (digits == 19) return false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(p[i] - '0');
    ++digits;
    ++i;
  }
  return true;
}

// The value of the `k` digits at `p` (1 <= k <= 8), reading the eight bytes at `p`.
[[gnu::always_inline]] inline std::uint64_t up_to_eight(const char* p, int k) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  // The k digits moved to the end of the word, behind leading '0's; no branch on k.
  w = (w << (64 - 8 * k)) | ((0x3030303030303030ULL >> (8 * k - 8)) >> 8);
  return eight_digit_value(w);
}

// The value of the `k` digits at `p` (1 <= k <= 19), reading eight bytes at a time from `p`
// on: every byte up to the eighth after the last digit's chunk must be readable.
[[gnu::always_inline]] inline std::uint64_t digits_value(const char* p, int k) {
  std::uint64_t v = 0;
  for (; k > 8; k -= 8, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    v = v * 100000000 + eight_digit_value(w);
  }
  return v * kPow10Int[k] + up_to_eight(p, k);
}

#if defined(__SSE2__)
// Bit k set where p[k] is a decimal digit, for the 32 bytes at `p`.
[[gnu::always_inline]] inline std::uint32_t digit_bits(const char* p) {
  const __m128i below = _mm_set1_epi8('0' - 1);
  const __m128i above = _mm_set1_epi8('9' + 1);
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i dlo = _mm_and_si128(_mm_cmpgt_epi8(lo, below), _mm_cmplt_epi8(lo, above));
  const __m128i dhi = _mm_and_si128(_mm_cmpgt_epi8(hi, below), _mm_cmplt_epi8(hi, above));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(dlo)) |
         (static_cast<std::uint32_t>(_mm_movemask_epi8(dhi)) << 16);
}

// The value of the `k` digits (1 <= k <= 16) that end just before `end`, reading the 16 bytes
// before `end`: those in front of the digits count as '0'. Sixteen digits in a few steps: each
// step joins neighbours into numbers of twice as many digits.
[[gnu::always_inline]] inline std::uint64_t last_sixteen_digits(const char* end, int k) {
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i in_front = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(16 - k)));
  __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)), _mm_set1_epi8('0'));
  v = _mm_andnot_si128(in_front, v);
  // Little-endian: in each pair the first, more significant digit is the low byte.
  const __m128i twos =
      _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)), _mm_srli_epi16(v, 8));
  const __m128i fours = _mm_madd_epi16(twos, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const __m128i eights =
      _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
  const auto first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
  const auto second = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
  return std::uint64_t{first} * 100000000 + second;
}
#endif

// The nearest 64-bit float of mantissa × 10^scale by the Eisel-Lemire method; false in the
// rare cases it cannot decide. Inline: a call per coordinate would cost the reader of a large
// file its registers twice per number.
[[gnu::always_inline]] inline bool plain_f64(std::uint64_t mantissa, int scale, double& out) {
  const fast_float::adjusted_mantissa am =
      fast_float::compute_float<fast_float::binary_format<double>>(scale, mantissa);
  if (am.power2 < 0) return false;
  fast_float::to_float(false, am, out);
  return true;
}

}  // namespace detail

// The byte-level reader both front ends are built on. It never recurses: nesting is a
// counter (typed reading, tree building) or an explicit stack (skipping).
class Scanner {
 public:
  explicit Scanner(std::string_view input) : s_(input) {}

  std::string_view input() const { return s_; }
  std::size_t index() const { return i_; }
  std::size_t depth() const { return depth_; }

  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  void eat() { ++i_; }

  // Skips space, tab, line feed and carriage return; returns the next byte or -1 at the end.
  int parse_whitespace() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++i_;
    }
    return -1;
  }

  // An error at the last byte consumed, or at the next byte.
  Error error(std::string_view message) const;
  Error peek_error(std::string_view message) const;
  // Gives an error that has no position yet the position of the last byte consumed.
  Error fix(Error e) const;

  // After the first letter of null, true or false: the remaining letters.
  Result<void> parse_ident(std::string_view rest);
  // After the opening quote: the string through its closing quote, escapes decoded and
  // UTF-8 checked.
  Result<StrRef> parse_str(std::string& buffer);
  // After the opening quote: skips the string; neither its UTF-8 nor its \u escapes are
  // judged, since the value is dropped.
  Result<void> ignore_str();
  // At the first digit, or just after a leading '-' (positive false).
  Result<Number> parse_number(bool positive);
  // At a number in its everyday form (an optional '-', an integer part, an optional fraction,
  // no exponent, at most 19 digits in all): consumes it and gives its nearest 64-bit float,
  // the value parse_number's as_f64() would give. Anything else, faults included, consumes
  // nothing and gives false, so that the caller reads it the general way and reports it there.
  [[gnu::always_inline]] bool parse_plain_f64(double& out) {
    const char* p = s_.data();
    const std::size_t n = s_.size();
    std::size_t i = i_;
    const bool negative = i < n && p[i] == '-';
    if (negative) ++i;
#if defined(__SSE2__)
    if (n - i >= 32) {
      // Where the runs of digits end, found for 32 bytes at once: no loop or branch per digit,
      // whose exits a coordinate's varying length would mispredict.
      const char* q = p + i;
      const std::uint32_t bits = detail::digit_bits(q);
      const int whole = std::countr_one(bits);
      if (whole == 0 || whole > 19 || (q[0] == '0' && whole > 1)) return false;
      int fraction = 0;
      std::size_t length = static_cast<std::size_t>(whole);
      if (q[whole] == '.') {
        fraction = std::countr_one(bits >> (whole + 1));
        if (fraction == 0 || whole + fraction > 19) return false;
        length += 1 + static_cast<std::size_t>(fraction);
      }
      if (q[length] == 'e' || q[length] == 'E') return false;
      std::uint64_t mantissa = 0;
      const char* f = q + whole + 1;
      if (whole <= 8 && fraction <= 16 && i + length >= 16) {
        // The usual coordinate: its integer part in a word, its fraction in a vector.
        mantissa = detail::up_to_eight(q, whole);
        if (fraction > 0)
          mantissa = mantissa * detail::kPow10Int[fraction] + detail::last_sixteen_digits(q + length, fraction);
      } else {
        mantissa = detail::digits_value(q, whole);
        if (fraction > 0) mantissa = mantissa * detail::kPow10Int[fraction] + detail::digits_value(f, fraction);
      }
      double value = 0.0;
      if (mantissa != 0 && !detail::plain_f64(mantissa, -fraction, value)) return false;
      out = negative ? -value : value;
      i_ = i + length;
      return true;
    }
#endif
    if (i >= n || p[i] < '0' || p[i] > '9') return false;
    std::uint64_t mantissa = 0;
    int digits = 0;
    if (p[i] == '0') {
      ++i;
      digits = 1;
      if (i < n && p[i] >= '0' && p[i] <= '9') return false;
    } else if (!detail::take_digits(p, n, i, mantissa, digits)) {
      return false;
    }
    int scale = 0;
    if (i < n && p[i] == '.') {
      ++i;
      const int before = digits;
      if (!detail::take_digits(p, n, i, mantissa, digits) || digits == before) return false;
      scale = before - digits;
    }
    if (i < n && (p[i] == 'e' || p[i] == 'E')) return false;
    // Eisel-Lemire even where a division of exact operands would do: it costs less than the
    // division, and a branch between the two would be a coin toss on coordinates.
    double value = 0.0;
    if (mantissa != 0 && !detail::plain_f64(mantissa, scale, value)) return false;
    out = negative ? -value : value;
    i_ = i;
    return true;
  }
  // Just after a key's opening quote: a key of plain ASCII (no escape, no control character)
  // of at most 15 bytes followed at once by its colon, the form nearly every key has, consumed
  // through the colon and given as a view of the input. Anything else consumes nothing and
  // gives none, for parse_str and parse_object_colon to read and judge.
  [[gnu::always_inline]] std::optional<std::string_view> parse_plain_key() {
    if (i_ + 17 > s_.size()) return std::nullopt;
    const char* p = s_.data() + i_;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, a byte >= 0x80 is below 0x20 too.
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask == 0) return std::nullopt;
    k = static_cast<std::size_t>(std::countr_zero(mask));
#else
    while (k < 16 && p[k] != '"' && p[k] != '\\' && static_cast<unsigned char>(p[k]) >= 0x20 &&
           static_cast<unsigned char>(p[k]) < 0x80)
      ++k;
    if (k == 16) return std::nullopt;
#endif
    if (p[k] != '"' || p[k + 1] != ':') return std::nullopt;
    i_ += k + 2;
    return std::string_view(p, k);
  }
  // Skips one whole value whatever it holds, nesting included (explicit stack).
  Result<void> ignore_value();

  // The error for a value that the caller cannot take: consumes a scalar value to describe
  // it ("invalid type: {}, expected {expected}"), or the syntax error met on the way.
  Error peek_invalid_type(std::string_view expected);

  // Entering an array or object at the next byte ('[' or '{', not yet consumed).
  Result<void> enter();
  void leave() { --depth_; }

  // Element and member separators (`first` is true until the first element is seen).
  Result<bool> has_next_element(bool& first);
  Result<bool> has_next_key(bool& first) {
    // The usual separator, a comma right before the next key's quote, taken without a call.
    if (!first && i_ + 1 < s_.size() && s_[i_] == ',' && s_[i_ + 1] == '"') {
      ++i_;
      return true;
    }
    return next_key(first);
  }
  Result<void> parse_object_colon();
  // The closing bracket or brace of a container whose visitor has finished.
  Result<void> end_seq();
  Result<void> end_map();
  // Only white space may follow the value.
  Result<void> end();

 private:
  Result<bool> next_key(bool& first);
  Result<void> ignore_number();
  Result<void> parse_escape(std::string& buffer);
  Result<void> parse_unicode_escape(std::string& buffer);
  Result<void> ignore_escape();
  Result<std::uint16_t> decode_hex_escape();

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace brelo::support::json
