/*
 * Implements the out-of-line half of the JSON reader: error text with line and column, the wording
 * of type, value, length, field and variant errors, and the Scanner's work on strings, numbers and
 * skipped values. Every Scanner method moves the index i_ through the text s_ and reports failures
 * as Error values placed either at i_ (error) or one byte past it (peek_error). Strings come back
 * as a StrRef into the text when they hold no escape, or into a caller's buffer when they do. A
 * container is read by enter, then has_next_element or next_key with parse_object_colon per entry,
 * and end_seq or end_map. end checks that only whitespace follows the whole value.
 */
#include "support/json.hpp"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/float_text.hpp"
#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace brelo::support::json {

std::string Error::text() const {
  if (line == 0) return message;
  std::string out = message;
  out.append(" at line ");
  out.append(std::to_string(line));
  out.append(" column ");
  out.append(std::to_string(column));
  return out;
}

// Columns count bytes, not characters. Example: in "ab\ncd" with index 4, the head is "ab\nc", its
// last line feed is at 2, so the line is 2 and the column is 1. Because error passes the index
// just after the offending byte, the column comes out 1-based for that byte.
Position position_before(std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  const std::string_view head = text.substr(0, index);
  const std::size_t last_lf = head.rfind('\n');
  const std::size_t start_of_line = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  Position p;
  p.line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.begin() + start_of_line, '\n'));
  p.column = index - start_of_line;
  return p;
}

namespace {

// Positionless: Scanner::fix gives such an error the scanner's position when it reaches the caller
// through peek_invalid_type.
Error make_error(std::string_view message) { return Error{std::string(message), 0, 0}; }

// Floats in messages: the shortest digits, plain for 1e-5 <= |v| < 1e16 with a ".0" where
// there is no fraction, otherwise an exponent without a plus sign ("1e16", "1.5e-7").
std::string message_f64(double v) {
  // json_f64 writes positive exponents as "e+16"; dropping the plus turns that into "1e16", while
  // "1.5e-7" is left as it is.
  std::string text = json_f64(v);
  const std::size_t plus = text.find("e+");
  if (plus != std::string::npos) text.erase(plus + 1, 1);
  return text;
}

// Takes an int so that parse_whitespace's -1 for the end of input can be tested directly; it is
// simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence that starts with a byte >= 0x80 at `i`, or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  // Only shortest forms of scalar values pass. 0x80–0xC1 cannot lead a sequence (continuations and
  // overlong two-byte forms). E0 needs A0 or more, which excludes overlong three-byte forms. ED
  // stops at 9F, which excludes surrogates. F0 needs 90 or more, and F4 stops at 8F to stay within
  // U+10FFFF. F5 and above never lead. A sequence cut short by the end of the text also gives 0.
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t n = s.size();
  auto cont = [&](std::size_t k, unsigned char lo, unsigned char hi) {
    if (i + k >= n) return false;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return b >= lo && b <= hi;
  };
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (b0 < 0xF0) {
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b0 < 0xF5) {
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Index of the first byte at or after `i` that is a quote, a backslash, a control character
// or (when `stop_at_non_ascii`) a byte >= 0x80; sixteen or eight bytes at a time.
std::size_t skip_plain(std::string_view s, std::size_t i, bool stop_at_non_ascii) {
  const char* p = s.data();
  const std::size_t n = s.size();
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed, a byte >= 0x80 is below 0x20 too: a control character or not ASCII.
    const __m128i low = stop_at_non_ascii ? _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))
                                          : _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    // A lane is flagged when its byte is a quote, a backslash or one of the `low` bytes. When
    // non-ASCII does not stop the scan, max_epu8 with 0x1F equals 0x1F only for unsigned bytes up
    // to 0x1F, so bytes at or above 0x80 pass.
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), low);
    const int mask = _mm_movemask_epi8(hit);
    // Bit k of the mask is byte k, so its lowest set bit is the first byte to stop at.
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t q = w ^ (kOnes * '"');
    const std::uint64_t b = w ^ (kOnes * '\\');
    std::uint64_t hit = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w);
    hit &= kHigh;
    if (stop_at_non_ascii) hit |= w & kHigh;
    if (hit != 0) {
      // Little-endian: the lowest flagged byte is the first one, and borrows only ever
      // flag bytes above a true hit.
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(__builtin_ctzll(hit)) / 8;
      // Without the little-endian shortcut, the byte loop below finds the exact position from this
      // word on.
      break;
    }
    i += 8;
  }
  // Handles the last bytes that do not fill a word, and every byte after a break.
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || (stop_at_non_ascii && c >= 0x80)) return i;
    ++i;
  }
  return i;
}

}  // namespace

// Examples: "integer `42`", "integer `-3`", "floating point `1e16`".
std::string describe_number(const Number& n) {
  switch (n.kind) {
    case NumberKind::U64: return "integer `" + std::to_string(n.u) + "`";
    case NumberKind::I64: return "integer `" + std::to_string(n.i) + "`";
    case NumberKind::F64: return "floating point `" + message_f64(n.f) + "`";
  }
  return {};
}

std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

// The string is shown through cited, as all quoted input in these messages is.
std::string describe_string(std::string_view s) { return "string " + cited(s); }

Error invalid_type(std::string_view found, std::string_view expected) {
  return make_error("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return make_error("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return make_error("invalid length " + std::to_string(length) + ", expected " +
                    std::string(expected));
}

Error missing_field(std::string_view field) {
  return make_error("missing field `" + std::string(field) + "`");
}

Error duplicate_field(std::string_view field) {
  return make_error("duplicate field " + cited(field, Marks::Backticks));
}

// The expected list depends on the count: one name gives "expected `a`", two give "expected `a` or
// `b`", three or more give "expected one of `a`, `b`, `c`", and none gives "there are no
// variants".
Error unknown_variant(std::string_view variant, const std::string_view* names, std::size_t count) {
  std::string text = "unknown variant " + cited(variant, Marks::Backticks) + ", ";
  if (count == 0) return make_error(text + "there are no variants");
  text.append("expected ");
  if (count == 2) {
    text.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
  } else {
    if (count > 2) text.append("one of ");
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0) text.append(", ");
      text.append("`").append(names[k]).append("`");
    }
  }
  return make_error(text);
}

// ---------------------------------------------------------------------------------------
// Scanner

Error Scanner::error(std::string_view message) const {
  // Uses i_ as it stands, which is usually just past the byte that was read and found wrong.
  const Position p = position_before(s_, i_);
  return Error{std::string(message), p.line, p.column};
}

// Counts the byte at i_ as if it had been read, so an error about a byte that was only peeked at
// points at that byte. It is clamped at the end of the text.
Error Scanner::peek_error(std::string_view message) const {
  const Position p = position_before(s_, std::min(s_.size(), i_ + 1));
  return Error{std::string(message), p.line, p.column};
}

// An error that already has a position keeps it.
Error Scanner::fix(Error e) const {
  if (e.line != 0) return e;
  const Position p = position_before(s_, i_);
  e.line = p.line;
  e.column = p.column;
  return e;
}

// Called after the first letter is eaten. Each byte is consumed before it is compared, so a
// mismatch is placed on the wrong byte. Example: "nul" at the end of the text gives an
// end-of-value error.
Result<void> Scanner::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (i_ >= s_.size()) return std::unexpected(error(msg::kEofValue));
    const char c = s_[i_++];
    if (c != expected) return std::unexpected(error(msg::kExpectedIdent));
  }
  return {};
}

// With fewer than four bytes left, the index jumps to the end and the error is an unfinished
// string. Otherwise all four bytes are consumed even when one is not hex, so an invalid-escape
// error is placed after them. Example: "00e9" gives 0xE9.
Result<std::uint16_t> Scanner::decode_hex_escape() {
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return std::unexpected(error(msg::kEofString));
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(s_[i_ + static_cast<std::size_t>(k)]);
    if (h < 0) ok = false;
    value = value * 16 + (h < 0 ? 0 : h);
  }
  i_ += 4;
  if (!ok) return std::unexpected(error(msg::kInvalidEscape));
  return static_cast<std::uint16_t>(value);
}

// A code unit outside the surrogates goes into the buffer as UTF-8 at once. A trailing surrogate
// with nothing before it is an error.
Result<void> Scanner::parse_unicode_escape(std::string& buffer) {
  const auto first = decode_hex_escape();
  if (!first) return std::unexpected(first.error());
  const std::uint32_t n1 = *first;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return std::unexpected(error(msg::kLoneSurrogate));
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(buffer, static_cast<char32_t>(n1));
    return {};
  }
  // A leading surrogate must be followed at once by the escape of a trailing one.
  for (const char expected : {'\\', 'u'}) {
    if (i_ >= s_.size()) return std::unexpected(error(msg::kEofString));
    const char c = s_[i_++];
    if (c != expected) return std::unexpected(error(msg::kEndOfHexEscape));
  }
  const auto second = decode_hex_escape();
  if (!second) return std::unexpected(second.error());
  const std::uint32_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return std::unexpected(error(msg::kLoneSurrogate));
  // Example: D83D followed by DE00 gives (0x3D << 10 | 0x200) + 0x10000 = 0x1F600.
  append_utf8(buffer, static_cast<char32_t>((((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000));
  return {};
}

// Called with i_ just past the backslash; the escaped text goes into `buffer` decoded.
Result<void> Scanner::parse_escape(std::string& buffer) {
  if (i_ >= s_.size()) return std::unexpected(error(msg::kEofString));
  const char c = s_[i_++];
  switch (c) {
    case '"': buffer.push_back('"'); break;
    case '\\': buffer.push_back('\\'); break;
    case '/': buffer.push_back('/'); break;
    case 'b': buffer.push_back('\b'); break;
    case 'f': buffer.push_back('\f'); break;
    case 'n': buffer.push_back('\n'); break;
    case 'r': buffer.push_back('\r'); break;
    case 't': buffer.push_back('\t'); break;
    case 'u': return parse_unicode_escape(buffer);
    default: return std::unexpected(error(msg::kInvalidEscape));
  }
  return {};
}

// Called with i_ just past the opening quote. Nothing is copied until an escape appears; from then
// on each plain run is appended before its escape, and the last run at the closing quote. The
// StrRef then covers this string's part of the buffer from buffer_start on, so one buffer can hold
// several strings.
Result<StrRef> Scanner::parse_str(std::string& buffer) {
  std::size_t start = i_;
  const std::size_t buffer_start = buffer.size();
  bool escaped = false;
  bool bad_utf8 = false;
  const std::size_t n = s_.size();
  for (;;) {
    // Stopping at every byte at or above 0x80 lets each multibyte sequence be checked whole.
    i_ = skip_plain(s_, i_, true);
    if (i_ == n) return std::unexpected(error(msg::kEofString));
    const auto c = static_cast<unsigned char>(s_[i_]);
    if (c >= 0x80) {
      // Invalid UTF-8 is reported once the string is complete, at its closing quote.
      const std::size_t len = utf8_sequence(s_, i_);
      if (len == 0) {
        bad_utf8 = true;
        ++i_;
      } else {
        i_ += len;
      }
      continue;
    }
    if (c == '"') {
      StrRef ref;
      if (!escaped) {
        ref = StrRef{true, start, i_ - start};
      } else {
        buffer.append(s_.substr(start, i_ - start));
        ref = StrRef{false, buffer_start, buffer.size() - buffer_start};
      }
      ++i_;
      if (bad_utf8) return std::unexpected(error(msg::kInvalidCodePoint));
      return ref;
    }
    if (c == '\\') {
      buffer.append(s_.substr(start, i_ - start));
      escaped = true;
      ++i_;
      if (auto r = parse_escape(buffer); !r) return std::unexpected(r.error());
      start = i_;
      continue;
    }
    ++i_;
    // The control character has been consumed, so the error is placed after it.
    return std::unexpected(error(msg::kControlCharacter));
  }
}

Result<void> Scanner::ignore_escape() {
  if (i_ >= s_.size()) return std::unexpected(error(msg::kEofString));
  const char c = s_[i_++];
  switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return {};
    case 'u': {
      auto r = decode_hex_escape();
      if (!r) return std::unexpected(r.error());
      return {};
    }
    default: return std::unexpected(error(msg::kInvalidEscape));
  }
}

Result<void> Scanner::ignore_str() {
  const std::size_t n = s_.size();
  for (;;) {
    // Bytes at or above 0x80 do not stop this scan, so UTF-8 is not checked while a string is
    // skipped.
    i_ = skip_plain(s_, i_, false);
    if (i_ == n) return std::unexpected(error(msg::kEofString));
    const char c = s_[i_];
    if (c == '"') {
      ++i_;
      return {};
    }
    if (c == '\\') {
      ++i_;
      if (auto r = ignore_escape(); !r) return r;
      continue;
    }
    // Reported before the control character is consumed, unlike in parse_str.
    return std::unexpected(error(msg::kControlCharacter));
  }
}

namespace {
// Eight ASCII digits at once (little-endian load): whether they all are digits.
bool eight_digits(std::uint64_t v) {
  // Adding 0x46 to each byte lifts any byte above '9' to 0x80 or more. Subtracting 0x30 sets the
  // top bit of a byte below '0'. Example: '9' (0x39) gives 0x7F and 0x09, both clear; ':' (0x3A)
  // gives 0x80, which is flagged.
  return (((v + 0x4646464646464646ULL) | (v - 0x3030303030303030ULL)) & 0x8080808080808080ULL) == 0;
}
using detail::eight_digit_value;
// Powers of ten that doubles hold exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace

// `positive` false means the caller already ate the '-', so `start` backs up one byte and the text
// handed to from_chars carries the sign.
Result<Number> Scanner::parse_number(bool positive) {
  const char* p = s_.data();
  const std::size_t n = s_.size();
  const std::size_t start = positive ? i_ : i_ - 1;
  if (i_ >= n) return std::unexpected(error(msg::kEofValue));
  const char first = p[i_++];
  std::uint64_t significand = 0;
  bool significand_overflow = false;
  bool nonzero = false;
  bool is_float = false;
  int digits = 1;  // digits gathered into `significand`
  if (first == '0') {
    if (i_ < n && is_digit(p[i_])) return std::unexpected(peek_error(msg::kInvalidNumber));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    nonzero = true;
    constexpr std::uint64_t kMax = UINT64_MAX;
    while (i_ < n && is_digit(p[i_])) {
      const auto digit = static_cast<std::uint64_t>(p[i_] - '0');
      if (!significand_overflow) {
        // The guard keeps significand * 10 + digit within 64 bits. Example: 18446744073709551615
        // fits; 18446744073709551616 sets significand_overflow and the integer part is no longer
        // gathered.
        if (significand >= kMax / 10 && (significand > kMax / 10 || digit > kMax % 10))
          significand_overflow = true;
        else
          significand = significand * 10 + digit;
        ++digits;
      }
      ++i_;
    }
  } else {
    return std::unexpected(error(msg::kInvalidNumber));
  }

  // Decimal digits of a float that fit 19 digits: mantissa and power of ten, for the exact
  // fast path below.
  std::uint64_t mantissa = significand;
  // `exact` means mantissa and scale hold every digit read so far, with the value equal to
  // mantissa × 10^scale.
  bool exact = !significand_overflow && digits <= 19;
  int scale = 0;
  if (i_ < n && p[i_] == '.') {
    ++i_;
    is_float = true;
    const std::size_t fraction = i_;
    if constexpr (std::endian::native == std::endian::little) {
      // Takes fraction digits eight at a time while all eight are digits and the total stays at 19
      // or fewer. Example: "0.12345678" gives mantissa 12345678, digits 9, scale -8.
      while (exact && digits + 8 <= 19 && i_ + 8 <= n) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p + i_, 8);
        if (!eight_digits(chunk)) break;
        const std::uint32_t value = eight_digit_value(chunk);
        if (value != 0) nonzero = true;
        mantissa = mantissa * 100000000 + value;
        digits += 8;
        scale -= 8;
        i_ += 8;
      }
    }
    // Once 19 digits are held, `exact` drops. The remaining digits are still read so that
    // `nonzero` and the end of the number stay right.
    while (i_ < n && is_digit(p[i_])) {
      const auto digit = static_cast<std::uint64_t>(p[i_] - '0');
      if (digit != 0) nonzero = true;
      if (exact) {
        if (digits < 19) {
          mantissa = mantissa * 10 + digit;
          ++digits;
          --scale;
        } else {
          exact = false;
        }
      }
      ++i_;
    }
    // No digit after the point: "1.e5" is an invalid number, and a "1." that ends the text is an
    // unfinished value.
    if (i_ == fraction) {
      if (i_ < n) return std::unexpected(peek_error(msg::kInvalidNumber));
      return std::unexpected(peek_error(msg::kEofValue));
    }
  }
  if (i_ < n && (p[i_] == 'e' || p[i_] == 'E')) {
    ++i_;
    is_float = true;
    bool positive_exponent = true;
    if (i_ < n && (p[i_] == '+' || p[i_] == '-')) {
      positive_exponent = p[i_] == '+';
      ++i_;
    }
    if (i_ >= n) return std::unexpected(error(msg::kEofValue));
    const char d = p[i_++];
    if (!is_digit(d)) return std::unexpected(error(msg::kInvalidNumber));
    std::int32_t exponent = d - '0';
    constexpr std::int32_t kMax = INT32_MAX;
    while (i_ < n && is_digit(p[i_])) {
      const std::int32_t digit = p[i_] - '0';
      ++i_;
      if (exponent >= kMax / 10 && (exponent > kMax / 10 || digit > kMax % 10)) {
        // An exponent beyond 32 bits: out of range at once, unless the value is zero or
        // tiny anyway.
        if (nonzero && positive_exponent) return std::unexpected(error(msg::kNumberOutOfRange));
        while (i_ < n && is_digit(p[i_])) ++i_;
        // A huge negative exponent gives zero with the number's sign. Example: "-1e-99999999999"
        // gives -0.0.
        Number z;
        z.kind = NumberKind::F64;
        z.f = positive ? 0.0 : -0.0;
        return z;
      }
      exponent = exponent * 10 + digit;
    }
    // Example: "1.5e3" gives mantissa 15 and scale -1 + 3 = 2. An exponent above 400 skips both
    // fast paths.
    if (exponent > 400) exact = false;
    else scale += positive_exponent ? exponent : -exponent;
  }

  Number out;
  // An integer too large for 64 bits, such as 18446744073709551616, is not taken here. It goes on
  // through the float path, where from_chars reads the text.
  if (!is_float && !significand_overflow) {
    if (positive) {
      out.kind = NumberKind::U64;
      out.u = significand;
      return out;
    }
    // "-0" and magnitudes beyond the signed range become floats.
    if (significand == 0 || significand > static_cast<std::uint64_t>(INT64_MAX) + 1) {
      out.kind = NumberKind::F64;
      out.f = -static_cast<double>(significand);
      return out;
    }
    out.kind = NumberKind::I64;
    // -2^63 cannot be reached by negating a positive int64, so it is set directly. Example:
    // "-9223372036854775808" gives INT64_MIN, while "-9223372036854775809" became a float above.
    out.i = significand == static_cast<std::uint64_t>(INT64_MAX) + 1
                ? INT64_MIN
                : -static_cast<std::int64_t>(significand);
    return out;
  }
  out.kind = NumberKind::F64;
  // Example: "1.5" gives 15 / 10. A mantissa of at most 2^53 converts to a double exactly, as does
  // every power up to 1e22.
  if (exact && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    // Both operands are exact, so the one rounding of the division or product is the
    // correctly rounded value (Clinger's fast path).
    double value = static_cast<double>(mantissa);
    value = scale < 0 ? value / kExactPow10[-scale] : value * kExactPow10[scale];
    out.f = positive ? value : -value;
    return out;
  }
  double value = 0.0;
  if (exact) {
    // The digits are in hand (up to 19 of them, the usual 17 of a full-precision coordinate
    // among them): the binary value comes from them without reading the text again.
    const fast_float::adjusted_mantissa am =
        fast_float::compute_float<fast_float::binary_format<double>>(scale, mantissa);
    // A negative power2 is fast_float's sign that the mantissa alone could not settle the value;
    // the text is then read again below.
    if (am.power2 >= 0) {
      fast_float::to_float(!positive, am, value);
      // Too large a value is an error, while one too small to hold rounds toward zero without one.
      if (std::isinf(value)) return std::unexpected(error(msg::kNumberOutOfRange));
      out.f = value;
      return out;
    }
  }
  // Reached for too many digits, an overflowed integer part, a large exponent, or a value
  // compute_float left open.
  fast_float::from_chars(p + start, p + i_, value);
  if (std::isinf(value)) return std::unexpected(error(msg::kNumberOutOfRange));
  out.f = value;
  return out;
}

// Checks the same grammar as parse_number without forming a value, so magnitude never causes an
// error here. For a negative number the caller eats the '-' first.
Result<void> Scanner::ignore_number() {
  const char* p = s_.data();
  const std::size_t n = s_.size();
  const char first = i_ < n ? p[i_++] : '\0';
  if (first == '0') {
    if (i_ < n && is_digit(p[i_])) return std::unexpected(peek_error(msg::kInvalidNumber));
  } else if (first >= '1' && first <= '9') {
    while (i_ < n && is_digit(p[i_])) ++i_;
  } else {
    return std::unexpected(error(msg::kInvalidNumber));
  }
  if (i_ < n && p[i_] == '.') {
    ++i_;
    const std::size_t digits = i_;
    while (i_ < n && is_digit(p[i_])) ++i_;
    if (i_ == digits) return std::unexpected(peek_error(msg::kInvalidNumber));
  }
  if (i_ < n && (p[i_] == 'e' || p[i_] == 'E')) {
    ++i_;
    if (i_ < n && (p[i_] == '+' || p[i_] == '-')) ++i_;
    // '\0' stands for the end of the text, so the digit test fails there.
    const char d = i_ < n ? p[i_++] : '\0';
    if (!is_digit(d)) return std::unexpected(error(msg::kInvalidNumber));
    while (i_ < n && is_digit(p[i_])) ++i_;
  }
  return {};
}

// Skips one whole value without recursion. The outer loop reads a scalar or an opening bracket.
// The inner loop closes what ends after it and decides what comes next. Inside an object it then
// reads the next key and colon. Skipped nesting counts together with depth_ toward kMaxDepth.
Result<void> Scanner::ignore_value() {
  // Open containers of the skipped value, innermost last.
  std::vector<char> stack;
  for (;;) {
    const int c = parse_whitespace();
    bool opened = false;
    switch (c) {
      case -1: return std::unexpected(peek_error(msg::kEofValue));
      case 'n':
        eat();
        if (auto r = parse_ident("ull"); !r) return r;
        break;
      case 't':
        eat();
        if (auto r = parse_ident("rue"); !r) return r;
        break;
      case 'f':
        eat();
        if (auto r = parse_ident("alse"); !r) return r;
        break;
      case '-':
        eat();
        if (auto r = ignore_number(); !r) return r;
        break;
      case '"':
        eat();
        if (auto r = ignore_str(); !r) return r;
        break;
      case '[':
      case '{':
        if (depth_ + stack.size() >= kMaxDepth)
          return std::unexpected(peek_error(msg::kRecursionLimit));
        eat();
        stack.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        if (is_digit(c)) {
          if (auto r = ignore_number(); !r) return r;
          break;
        }
        return std::unexpected(peek_error(msg::kExpectedValue));
    }
    // After a complete value (or just after an opening bracket): close what ends here.
    bool accept_comma = !opened;
    for (;;) {
      // With nothing open, the value is complete; whatever follows is left for the caller.
      if (stack.empty()) return {};
      const char frame = stack.back();
      const int d = parse_whitespace();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (d == -1)
        return std::unexpected(peek_error(frame == '[' ? msg::kEofList : msg::kEofObject));
      if (accept_comma)
        return std::unexpected(peek_error(frame == '[' ? msg::kExpectedListCommaOrEnd
                                                       : msg::kExpectedObjectCommaOrEnd));
      // Only right after an opening bracket: the container's first value, or its first key, comes
      // next.
      break;
    }
    // The stack is not empty here, since an empty stack returned above.
    if (stack.back() == '{') {
      const int k = parse_whitespace();
      if (k == '"') {
        eat();
      } else if (k == -1) {
        return std::unexpected(peek_error(msg::kEofObject));
      } else {
        return std::unexpected(peek_error(msg::kKeyMustBeAString));
      }
      if (auto r = ignore_str(); !r) return r;
      const int colon = parse_whitespace();
      if (colon == ':') {
        eat();
      } else if (colon == -1) {
        return std::unexpected(peek_error(msg::kEofObject));
      } else {
        return std::unexpected(peek_error(msg::kExpectedColon));
      }
    }
  }
}

// A scalar is read whole so that the message can quote it, e.g. "invalid type: integer `5`,
// expected …". A bracket is only looked at, not consumed. An error met while reading the scalar is
// returned in place of the type error.
Error Scanner::peek_invalid_type(std::string_view expected) {
  Error err;
  const int c = peek();
  switch (c) {
    case 'n':
      eat();
      if (auto r = parse_ident("ull"); !r) return r.error();
      err = invalid_type("null", expected);
      break;
    case 't':
      eat();
      if (auto r = parse_ident("rue"); !r) return r.error();
      err = invalid_type(describe_bool(true), expected);
      break;
    case 'f':
      eat();
      if (auto r = parse_ident("alse"); !r) return r.error();
      err = invalid_type(describe_bool(false), expected);
      break;
    case '-': {
      eat();
      auto r = parse_number(false);
      if (!r) return r.error();
      err = invalid_type(describe_number(*r), expected);
      break;
    }
    case '"': {
      eat();
      std::string buffer;
      auto r = parse_str(buffer);
      if (!r) return r.error();
      err = invalid_type(describe_string(r->view(s_, buffer)), expected);
      break;
    }
    case '[': err = invalid_type("sequence", expected); break;
    case '{': err = invalid_type("map", expected); break;
    default:
      if (is_digit(c)) {
        auto r = parse_number(true);
        if (!r) return r.error();
        err = invalid_type(describe_number(*r), expected);
        break;
      }
      return peek_error(msg::kExpectedValue);
  }
  return fix(std::move(err));
}

Result<void> Scanner::enter() {
  // Fails before counting, so depth_ never passes kMaxDepth.
  if (depth_ >= kMaxDepth) return std::unexpected(peek_error(msg::kRecursionLimit));
  ++depth_;
  return {};
}

// `first` starts true and is cleared here. A ']' is left unconsumed for end_seq. After a comma, a
// ']' is reported as a trailing comma.
Result<bool> Scanner::has_next_element(bool& first) {
  const int c = parse_whitespace();
  if (c == -1) return std::unexpected(peek_error(msg::kEofList));
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return std::unexpected(peek_error(msg::kExpectedListCommaOrEnd));
  eat();
  const int d = parse_whitespace();
  if (d == ']') return std::unexpected(peek_error(msg::kTrailingComma));
  if (d == -1) return std::unexpected(peek_error(msg::kEofValue));
  return true;
}

// True leaves the key's opening quote unconsumed for the caller.
Result<bool> Scanner::next_key(bool& first) {
  const int c = parse_whitespace();
  if (c == -1) return std::unexpected(peek_error(msg::kEofObject));
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c == '"') return true;
    return std::unexpected(peek_error(msg::kKeyMustBeAString));
  }
  if (c != ',') return std::unexpected(peek_error(msg::kExpectedObjectCommaOrEnd));
  eat();
  const int d = parse_whitespace();
  if (d == '"') return true;
  if (d == '}') return std::unexpected(peek_error(msg::kTrailingComma));
  if (d == -1) return std::unexpected(peek_error(msg::kEofValue));
  return std::unexpected(peek_error(msg::kKeyMustBeAString));
}

Result<void> Scanner::parse_object_colon() {
  const int c = parse_whitespace();
  if (c == ':') {
    eat();
    return {};
  }
  if (c == -1) return std::unexpected(peek_error(msg::kEofObject));
  return std::unexpected(peek_error(msg::kExpectedColon));
}

// Used once the caller has stopped taking elements. A comma there means elements are left over:
// after one element of "[1,2]" the error is trailing characters, while "[1,]" is a trailing comma.
Result<void> Scanner::end_seq() {
  const int c = parse_whitespace();
  if (c == ']') {
    eat();
    return {};
  }
  if (c == ',') {
    eat();
    if (parse_whitespace() == ']') return std::unexpected(peek_error(msg::kTrailingComma));
    return std::unexpected(peek_error(msg::kTrailingCharacters));
  }
  if (c == -1) return std::unexpected(peek_error(msg::kEofList));
  return std::unexpected(peek_error(msg::kTrailingCharacters));
}

Result<void> Scanner::end_map() {
  const int c = parse_whitespace();
  if (c == '}') {
    eat();
    return {};
  }
  // A comma here is always reported as a trailing comma, whatever follows it.
  if (c == ',') return std::unexpected(peek_error(msg::kTrailingComma));
  if (c == -1) return std::unexpected(peek_error(msg::kEofObject));
  return std::unexpected(peek_error(msg::kTrailingCharacters));
}

Result<void> Scanner::end() {
  // Only whitespace may follow the top-level value.
  if (parse_whitespace() != -1) return std::unexpected(peek_error(msg::kTrailingCharacters));
  return {};
}

}  // namespace brelo::support::json
