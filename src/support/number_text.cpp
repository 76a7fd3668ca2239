/*
 * Formats doubles and sizes as text for reports. It offers fixed decimals, the shortest round-trip
 * digits laid out without an exponent, a debug form that always shows a fraction or an exponent,
 * padding by Unicode scalar count, and binary size units. display_f64 does the digit layout;
 * debug_f64 reuses it for moderate magnitudes and builds its own exponent text outside them.
 */
#include "support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <iterator>

#include "support/utf8.hpp"

namespace brelo::support {

std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // A negative decimal count is treated as zero, so fixed(2.5, -1) gives the same text as
  // fixed(2.5, 0).
  if (decimals < 0) decimals = 0;
  // The largest finite double has 309 integer digits; add sign, point and decimals.
  std::string out(312 + static_cast<std::size_t>(decimals), '\0');
  // libstdc++ rounds the exact binary value, ties to even, like the reports require.
  const auto result = std::to_chars(out.data(), out.data() + out.size(), value,
                                    std::chars_format::fixed, decimals);
  // The buffer is cut back to the characters that to_chars actually wrote.
  out.resize(static_cast<std::size_t>(result.ptr - out.data()));
  return out;
}

std::string debug_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero must be handled here: its magnitude fails the range test below and would otherwise come
  // out as "0e0".
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-4 && magnitude < 1e16) {
    std::string out = display_f64(value);
    // display_f64 gives "1" for 1.0, so ".0" is appended to make "1.0".
    if (out.find('.') == std::string::npos) out.append(".0");
    return out;
  }
  // For example, to_chars gives "2.5e-05", which becomes "2.5e-5", and "1e+16" becomes "1e16": the
  // plus sign and leading exponent zeros are dropped.
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string out(sci.substr(0, e_pos));
  out.push_back('e');
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  const bool negative = exp_text.front() == '-';
  if (negative) exp_text.remove_prefix(1);
  while (exp_text.size() > 1 && exp_text.front() == '0') exp_text.remove_prefix(1);
  if (negative) out.push_back('-');
  out.append(exp_text);
  return out;
}

std::string display_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest round-trip digits come in scientific form ("-1.2345e+02"); laying them
  // out by hand keeps large values as those digits followed by zeros rather than the exact
  // binary expansion that the fixed form would give.
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  // std::from_chars rejects a leading '+', which is why it was stripped just above.
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string out;
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa)
    if (c != '.') digits.push_back(c);
  const int n = static_cast<int>(digits.size());
  // Worked example: -123.45 gives "-1.2345e+02", so digits is "12345" and point is 3, giving
  // "-123.45". For 1e16, point is 17, so "1" is followed by sixteen zeros. For 2.5e-5, point is
  // -4, giving "0.000025".
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= n) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  // Width is counted in Unicode scalars, not bytes, so a two-byte "é" takes one column.
  const std::size_t count = scalar_count(text);
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t count = scalar_count(text);
  std::string out;
  if (count < width) out.append(width - count, ' ');
  out.append(text);
  return out;
}

std::string human_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The loop stops at TiB, so larger sizes stay in TiB. For example, 1048575 bytes stays in KiB at
  // 1023.999, and fixed then rounds it to "1024.0 KiB".
  while (unit + 1 < std::size(kUnits) && v >= 1024.0) {
    v /= 1024.0;
    ++unit;
  }
  return fixed(v, 1) + " " + kUnits[unit];
}

}  // namespace brelo::support
