#include "ifc/step/lexer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include <fast_float/fast_float.h>

#include "ifc/step/scan.hpp"
#include "ifc/step/values.hpp"
#include "support/ascii.hpp"
#include "support/number_text.hpp"
#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace brelo::ifc {

namespace {

using parse::ParseError;

using scan::cls;
using scan::kDigit;
using scan::kEnumChar;
using scan::kIdentRest;
using scan::kIdentStart;
using scan::kPlainString;
using scan::kSpace;

// `{:#x}` of a byte: 0xb, 0xef.
std::string hex_prefixed(unsigned char b) {
  char buf[8] = {'0', 'x'};
  const auto r = std::to_chars(buf + 2, buf + sizeof buf, static_cast<unsigned>(b), 16);
  return std::string(buf, r.ptr);
}

std::string hex2(unsigned char b) {
  constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

void append_scalar(TextArena& out, char32_t cp) {
  std::string utf8;
  support::append_utf8(utf8, cp);
  out.append(utf8);
}

// A byte read as the ISO 8859-1 character of the same code.
void append_latin1(TextArena& out, unsigned char b) { append_scalar(out, static_cast<char32_t>(b)); }

std::string latin1_char(unsigned char b) {
  std::string out;
  support::append_utf8(out, static_cast<char32_t>(b));
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool non_utf8_only_in_strings(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\'') {
      // Through the closing quote; a doubled quote stays inside. An unterminated string runs
      // to the end, as the lexer would read it before it fails.
      std::size_t q = i + 1;
      while (true) {
        q = text.find('\'', q);
        if (q == std::string_view::npos) return true;
        if (q + 1 < n && text[q + 1] == '\'') {
          q += 2;
          continue;
        }
        break;
      }
      i = q + 1;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? n : close;
      if (support::check_utf8(text.substr(i + 2, end - (i + 2)))) return false;
      i = close == std::string_view::npos ? n : close + 2;
    } else if (c >= 0x80) {
      const std::size_t len = support::sequence_length_at(text, i);
      if (len == 0) return false;
      i += len;
    } else {
      ++i;
    }
  }
  return true;
}

bool Lexer::fail(std::size_t position, std::string message) {
  error_ = ParseError::Step{position, std::move(message)};
  return false;
}

std::expected<Token, ParseError> Lexer::next_token() {
  Token t;
  if (!next(t)) return std::unexpected(error_);
  return t;
}

bool Lexer::skip_space_and_comments() {
  const std::size_t n = src_.size();
  while (pos_ < n) {
    const char c = src_[pos_];
    if (cls(c) & kSpace) {
      ++pos_;
      continue;
    }
    if (c == '/' && pos_ + 1 < n && src_[pos_ + 1] == '*') {
      // The closing star may not be the opening one: "/*/" opens a comment.
      const std::size_t close = src_.find("*/", pos_ + 2);
      if (close == std::string_view::npos) {
        // Running silently to the end would drop the rest of the model unnoticed.
        return fail(pos_, "unterminated comment");
      }
      pos_ = close + 2;
      continue;
    }
    break;
  }
  return true;
}

bool Lexer::next(Token& out) {
  if (!skip_space_and_comments()) return false;
  const std::size_t n = src_.size();
  if (pos_ >= n) {
    out.kind = TokenKind::Eof;
    return true;
  }
  const char c = src_[pos_];
  switch (c) {
    case '(':
    case ')':
    case ',':
    case ';':
    case '=':
      out.kind = TokenKind::Punct;
      out.punct = c;
      ++pos_;
      return true;
    case '*':
      out.kind = TokenKind::Star;
      ++pos_;
      return true;
    case '$':
      out.kind = TokenKind::Dollar;
      ++pos_;
      return true;
    case '#':
      return read_reference(out);
    case '\'':
      return read_string(out);
    case '+':
    case '-':
      return read_number(out);
    case '.':
      return read_enum(out);
    case '"':
      if (read_binary(out)) return true;
      break;
    default:
      break;
  }
  if (cls(c) & kDigit) return read_number(out);
  if (cls(c) & kIdentStart) {
    const std::size_t start = pos_;
    ++pos_;
    while (pos_ < n && (cls(src_[pos_]) & kIdentRest)) ++pos_;
    out.kind = TokenKind::Ident;
    out.text = src_.substr(start, pos_ - start);
    return true;
  }
  const auto b = static_cast<unsigned char>(c);
  return fail(pos_, "unexpected byte " + hex_prefixed(b) + " (`" + latin1_char(b) + "`)");
}

bool Lexer::read_reference(Token& out) {
  const std::size_t n = src_.size();
  const std::size_t start = ++pos_;
  while (pos_ < n && (cls(src_[pos_]) & kDigit)) ++pos_;
  const std::string_view digits = src_.substr(start, pos_ - start);
  if (digits.empty()) {
    return fail(pos_, "bad reference `#`: cannot parse integer from empty string");
  }
  std::uint64_t value = 0;
  for (const char d : digits) {
    value = value * 10 + static_cast<std::uint64_t>(d - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return fail(pos_, "bad reference " +
                            support::cited(src_.substr(start - 1, pos_ - start + 1), support::Marks::Backticks) +
                            ": number too large to fit in target type");
    }
  }
  out.kind = TokenKind::Reference;
  out.reference = static_cast<std::uint32_t>(value);
  return true;
}

bool Lexer::read_number(Token& out) {
  const std::size_t n = src_.size();
  const std::size_t start = pos_;
  std::size_t i = start;
  bool negative = false;
  if (src_[i] == '+' || src_[i] == '-') negative = src_[i++] == '-';
  const std::size_t int_start = i;
  while (i < n && (cls(src_[i]) & kDigit)) ++i;
  std::size_t digits = i - int_start;
  bool real = false;
  if (i < n && src_[i] == '.') {
    real = true;
    const std::size_t frac_start = ++i;
    while (i < n && (cls(src_[i]) & kDigit)) ++i;
    digits += i - frac_start;
  }
  if (i < n && (src_[i] == 'e' || src_[i] == 'E')) {
    real = true;
    ++i;
    if (i < n && (src_[i] == '+' || src_[i] == '-')) ++i;
    while (i < n && (cls(src_[i]) & kDigit)) ++i;
  }
  pos_ = i;
  const std::string_view text = src_.substr(start, i - start);
  if (digits == 0) {
    return fail(pos_, "no digits in number starting at " + std::to_string(start) + " (got `" +
                          latin1_char(static_cast<unsigned char>(src_[start])) + "`)");
  }
  if (!real) {
    // Accumulated as a magnitude; the negative range reaches one further than the positive.
    // Eighteen digits never overflow, so only longer runs are checked digit by digit.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    std::size_t k = int_start;
    for (const std::size_t safe_end = std::min(i, int_start + 18); k < safe_end; ++k) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(src_[k] - '0');
    }
    for (; k < i; ++k) {
      const auto d = static_cast<std::uint64_t>(src_[k] - '0');
      if (magnitude > (limit - d) / 10) {
        return fail(pos_, "bad integer " + support::cited(text, support::Marks::Backticks) + ": number too " +
                              (negative ? "small" : "large") + " to fit in target type");
      }
      magnitude = magnitude * 10 + d;
    }
    out.kind = TokenKind::Integer;
    out.integer = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
  }
  // fast_float takes no leading plus; a value beyond the double range comes out infinite.
  const char* first = text.data() + (text.front() == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  double value = 0.0;
  const auto r = fast_float::from_chars(first, last, value);
  if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
    return fail(pos_, "bad real " + support::cited(text, support::Marks::Backticks) + ": invalid float literal");
  }
  out.kind = TokenKind::Real;
  out.real = value;
  return true;
}

bool Lexer::read_enum(Token& out) {
  const std::size_t n = src_.size();
  const std::size_t start = pos_ + 1;
  std::size_t i = start;
  while (i < n && (cls(src_[i]) & kEnumChar)) ++i;
  if (i >= n || src_[i] != '.') {
    pos_ = i;
    return fail(i, "unterminated enum literal (expected closing `.`)");
  }
  out.kind = TokenKind::Enum;
  out.text = src_.substr(start, i - start);
  pos_ = i + 1;
  return true;
}

// A binary value is written as a double quote, one digit 0 to 3 (how many leading bits of the
// first hexadecimal digit after it are unused), upper-case hexadecimal digits and a closing
// double quote. False, with nothing consumed, when the quote opens no such literal: it is then
// an unexpected byte like any other.
bool Lexer::read_binary(Token& out) {
  const std::size_t n = src_.size();
  const std::size_t start = pos_ + 1;
  std::size_t i = start;
  if (i < n && src_[i] >= '0' && src_[i] <= '3') {
    ++i;
    while (i < n && ((src_[i] >= '0' && src_[i] <= '9') || (src_[i] >= 'A' && src_[i] <= 'F'))) ++i;
    if (i < n && src_[i] == '"') {
      out.kind = TokenKind::Binary;
      out.text = src_.substr(start, i - start);
      pos_ = i + 1;
      return true;
    }
  }
  return false;
}

bool Lexer::read_string(Token& out) {
  const std::size_t n = src_.size();
  const std::size_t start = pos_ + 1;
  std::size_t i = start;
  // Most strings are plain ASCII or valid UTF-8 without escapes: those stay views.
  while (true) {
    while (i < n && (cls(src_[i]) & kPlainString)) ++i;
    if (i >= n) {
      pos_ = n;
      return fail(n, "unterminated string literal");
    }
    const char c = src_[i];
    if (c == '\'') {
      if (i + 1 < n && src_[i + 1] == '\'') break;
      out.kind = TokenKind::String;
      out.decoded = false;
      out.text = src_.substr(start, i - start);
      pos_ = i + 1;
      return true;
    }
    if (c == '\\') break;
    const std::size_t len = support::sequence_length_at(src_, i);
    if (len == 0) break;
    i += len;
  }
  pos_ = i;
  return decode_string(start, out);
}

bool Lexer::decode_string(std::size_t start, Token& out) {
  const std::size_t n = src_.size();
  const std::size_t stored_at = strings_.size();
  strings_.append(src_.substr(start, pos_ - start));
  while (true) {
    // Copy the next run of bytes that need no decoding at once.
    std::size_t run = pos_;
    while (run < n && (cls(src_[run]) & kPlainString)) ++run;
    strings_.append(src_.substr(pos_, run - pos_));
    pos_ = run;
    if (pos_ >= n) return fail(n, "unterminated string literal");
    const auto c = static_cast<unsigned char>(src_[pos_]);
    if (c == '\'') {
      if (pos_ + 1 < n && src_[pos_ + 1] == '\'') {
        strings_.push_back('\'');
        pos_ += 2;
        continue;
      }
      ++pos_;
      break;
    }
    if (c >= 0x80) {
      // Valid UTF-8 is kept as written; a byte that starts no sequence is read as ISO 8859-1.
      const std::size_t len = support::sequence_length_at(src_, pos_);
      if (len > 0) {
        strings_.append(src_.substr(pos_, len));
        pos_ += len;
      } else {
        append_latin1(strings_, c);
        ++pos_;
      }
      continue;
    }
    // A backslash: an escape.
    ++pos_;
    if (pos_ >= n) return fail(n, "trailing backslash");
    const char e = src_[pos_++];
    switch (e) {
      case '\\':
        strings_.push_back('\\');
        break;
      case 'S':
      case 's': {
        if (!expect_byte('\\')) return false;
        if (pos_ >= n) return fail(n, "trailing \\S");
        append_latin1(strings_, static_cast<unsigned char>(src_[pos_++]) | 0x80);
        break;
      }
      case 'P':
      case 'p': {
        // Code-page switches (\PA\ to \PI\) name the page that later \S\ escapes use; the
        // text stays ISO 8859-1 as read, so they change nothing.
        if (pos_ + 1 < n && support::ascii_lower(src_[pos_]) >= 'a' &&
            support::ascii_lower(src_[pos_]) <= 'i' && src_[pos_ + 1] == '\\') {
          pos_ += 2;
          break;
        }
        return fail(pos_, std::string("unrecognised escape `\\") + e + "`");
      }
      case 'X':
      case 'x': {
        if (pos_ >= n) return fail(n, "trailing \\X");
        const char kind = src_[pos_];
        if (kind == '\\') {
          ++pos_;
          std::uint32_t v = 0;
          if (!read_hex(2, v)) return false;
          append_latin1(strings_, static_cast<unsigned char>(v));
          break;
        }
        if (kind != '2' && kind != '4') {
          return fail(pos_, "unrecognised \\X escape suffix `" +
                                latin1_char(static_cast<unsigned char>(kind)) + "`");
        }
        ++pos_;
        if (!expect_byte('\\')) return false;
        const int digits = kind == '2' ? 4 : 8;
        while (pos_ >= n || src_[pos_] != '\\') {
          std::uint32_t v = 0;
          if (!read_hex(digits, v)) return false;
          const bool scalar = v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
          append_scalar(strings_, scalar ? static_cast<char32_t>(v) : U'\uFFFD');
        }
        ++pos_;  // the backslash of \X0\ .
        if (!expect_letter_x() || !expect_byte('0') || !expect_byte('\\')) return false;
        break;
      }
      default:
        return fail(pos_, "unrecognised escape `\\" + latin1_char(static_cast<unsigned char>(e)) + "`");
    }
  }
  out.kind = TokenKind::String;
  out.decoded = true;
  out.stored_at = stored_at;
  out.text = strings_.view(stored_at, strings_.size() - stored_at);
  return true;
}

bool Lexer::read_hex(int digits, std::uint32_t& value) {
  const std::size_t n = src_.size();
  const std::size_t start = pos_;
  value = 0;
  for (int k = 0; k < digits; ++k) {
    if (pos_ >= n) return fail(n, "truncated hex escape");
    const char c = src_[pos_++];
    const int d = hex_value(c);
    if (d < 0) {
      return fail(pos_, "non-hex digit `" + latin1_char(static_cast<unsigned char>(c)) +
                            "` in escape starting at " + std::to_string(start));
    }
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}

bool Lexer::expect_byte(char b) {
  if (pos_ >= src_.size()) return fail(pos_, std::string("expected `") + b + "`, hit EOF");
  const auto got = static_cast<unsigned char>(src_[pos_++]);
  if (got == static_cast<unsigned char>(b)) return true;
  return fail(pos_, std::string("expected `") + b + "` (0x" + hex2(static_cast<unsigned char>(b)) +
                        "), got `" + latin1_char(got) + "`");
}

bool Lexer::expect_letter_x() {
  if (pos_ < src_.size() && (src_[pos_] == 'X' || src_[pos_] == 'x')) {
    ++pos_;
    return true;
  }
  return expect_byte('x');
}

std::string debug_token(const Token& token) {
  switch (token.kind) {
    case TokenKind::Integer: return "Integer(" + std::to_string(token.integer) + ")";
    case TokenKind::Real: return "Real(" + support::debug_f64(token.real) + ")";
    case TokenKind::String: return "String(" + support::cited(token.text) + ")";
    case TokenKind::Binary: return "Binary(" + support::cited(token.text) + ")";
    case TokenKind::Enum: return "Enum(" + support::cited(token.text) + ")";
    case TokenKind::Reference: return "Reference(" + std::to_string(token.reference) + ")";
    case TokenKind::Ident: return "Ident(" + support::cited(token.text) + ")";
    case TokenKind::Punct: return "Punct(" + std::to_string(static_cast<unsigned char>(token.punct)) + ")";
    case TokenKind::Star: return "Star";
    case TokenKind::Dollar: return "Dollar";
    case TokenKind::Eof: return "Eof";
  }
  return "Eof";
}

}  // namespace brelo::ifc
