#include "support/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace brelo::support {

namespace {

// Lays out the shortest round-trip digits that std::to_chars gives in scientific form
// ("-1.2345e+07"): plain with at least one digit after the point when the decimal exponent
// is -5..15 (1e-5 <= |v| < 1e16), otherwise d[.ddd]e±x.
template <class Float>
void append_float(std::string& out, Float value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  char buf[40];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  const char* end = result.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  int n = 0;
  while (p != end && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  int exponent = 0;
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // sign
  for (; p != end; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative_exponent) exponent = -exponent;

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out.append("0.");
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else {
      const int before_point = exponent + 1;
      if (n <= before_point) {
        out.append(digits, static_cast<std::size_t>(n));
        out.append(static_cast<std::size_t>(before_point - n), '0');
        out.append(".0");
      } else {
        out.append(digits, static_cast<std::size_t>(before_point));
        out.push_back('.');
        out.append(digits + before_point, static_cast<std::size_t>(n - before_point));
      }
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  char exp_text[8];
  const auto r = std::to_chars(exp_text, exp_text + sizeof exp_text, std::abs(exponent));
  out.append(exp_text, r.ptr);
}

}  // namespace

void append_json_f64(std::string& out, double value) { append_float(out, value); }

std::string json_f64(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

void append_json_f32(std::string& out, float value) { append_float(out, value); }

std::string json_f32(float value) {
  std::string out;
  append_float(out, value);
  return out;
}

}  // namespace brelo::support
