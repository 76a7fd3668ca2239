#include "landxml/reading.hpp"

#include <fast_float/fast_float.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/budget.hpp"
#include "support/ascii.hpp"
#include "support/try.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"
#include "xml/text.hpp"

namespace brelo::landxml {

using support::ascii_iequals;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A printable ASCII byte is never part of white space: every white space character but the
// ASCII ones is a multi-byte sequence, whose bytes are all above 0x7F. A text that starts (or
// ends) with one has nothing to trim at that end.
bool is_printable_ascii(char c) { return c > ' ' && c < 0x7F; }

ParseError invalid(std::string_view value, const char* reason) {
  return ParseError::InvalidNumber{std::string(value), reason};
}

// An optional `+` and decimal digits, at most `max`, read left to right so that the first bad
// digit or the first overflow decides the reason. `value` is what errors name.
std::expected<std::uint64_t, ParseError> parse_unsigned(std::string_view text, std::string_view value,
                                                        std::uint64_t max) {
  std::string_view s = support::trim_ws(text);
  if (s.empty()) return std::unexpected(invalid(value, "cannot parse integer from empty string"));
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::unexpected(invalid(value, "invalid digit found in string"));
  std::uint64_t n = 0;
  for (const char c : s) {
    if (!is_digit(c)) return std::unexpected(invalid(value, "invalid digit found in string"));
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (max - d) / 10) return std::unexpected(invalid(value, "number too large to fit in target type"));
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

PointFormat PointFormat::from_attr(std::string_view text) {
  const std::string_view t = support::trim_ws(text);
  return ascii_iequals(t, "xyz") ? PointFormat::Xyz : PointFormat::Default;
}

std::expected<std::optional<std::string>, ParseError> attr_str(const xml::Event& tag, std::string_view local_name) {
  const auto attr = BRELO_TRY(xml::find_attribute(tag, local_name));
  if (!attr) return std::nullopt;
  return BRELO_TRY(xml::decode_value(*attr));
}

std::expected<double, ParseError> parse_f64(std::string_view text) {
  const bool bare = !text.empty() && is_printable_ascii(text.front()) && is_printable_ascii(text.back());
  std::string_view s = bare ? text : support::trim_ws(text);
  if (s.empty()) return std::unexpected(invalid(text, "cannot parse float from empty string"));
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double value;
  if (is_digit(s.front()) || s.front() == '.') {
    // Led by a digit or a point, what the converter takes whole is exactly the decimal
    // grammar; it is more lenient only before that (a second sign, inf and nan words). Magnitudes
    // beyond the range come back as an infinity, below it as zero.
    const auto r = fast_float::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ptr != s.data() + s.size()) return std::unexpected(invalid(text, "invalid float literal"));
  } else if (ascii_iequals(s, "inf") || ascii_iequals(s, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (ascii_iequals(s, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    return std::unexpected(invalid(text, "invalid float literal"));
  }
  return negative ? -value : value;
}

std::expected<std::optional<double>, ParseError> parse_f64_opt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = support::trim_ws(*text);
  // An unsigned infinity is how some writers say "no value".
  if (ascii_iequals(t, "inf") || ascii_iequals(t, "infinity")) return std::nullopt;
  return BRELO_TRY(parse_f64(t));
}

std::expected<std::optional<std::uint32_t>, ParseError> parse_u32_opt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return static_cast<std::uint32_t>(BRELO_TRY(parse_unsigned(*text, *text, std::numeric_limits<std::uint32_t>::max())));
}

std::expected<std::uint32_t, ParseError> parse_u32(std::string_view text) {
  return static_cast<std::uint32_t>(BRELO_TRY(parse_unsigned(text, text, std::numeric_limits<std::uint32_t>::max())));
}

std::expected<std::optional<std::uint64_t>, ParseError> parse_usize_opt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return BRELO_TRY(parse_unsigned(*text, *text, std::numeric_limits<std::uint64_t>::max()));
}

std::expected<core::Point3, ParseError> parse_point3_with(std::string_view text, PointFormat format) {
  std::array<std::string_view, 3> pieces;
  std::uint64_t count = 0;
  if (const auto ascii = support::split_ascii_ws(text, pieces)) {
    count = *ascii;
  } else {
    support::WsSplit split(text);
    while (auto piece = split.next()) {
      if (count < pieces.size()) pieces[count] = *piece;
      ++count;
    }
  }
  if (count != 2 && count != 3) return std::unexpected(ParseError::ExpectedValues{3, count});
  const double first = BRELO_TRY(parse_f64(pieces[0]));
  const double second = BRELO_TRY(parse_f64(pieces[1]));
  const double third = count == 3 ? BRELO_TRY(parse_f64(pieces[2])) : 0.0;
  if (format == PointFormat::Xyz) return core::Point3{second, first, third};
  return core::Point3{first, second, third};
}

std::expected<std::optional<core::Point3>, ParseError> parse_point3_opt(std::string_view text, PointFormat format) {
  const bool blank = text.empty() || (!is_printable_ascii(text.front()) && support::trim_ws(text).empty());
  if (blank) return std::nullopt;
  return BRELO_TRY(parse_point3_with(text, format));
}

std::expected<std::string, ParseError> read_text(xml::Reader& reader, std::string_view raw_name) {
  std::string text;
  BRELO_TRY(read_text_into(reader, raw_name, text));
  return text;
}

std::expected<void, ParseError> read_text_into(xml::Reader& reader, std::string_view raw_name, std::string& text) {
  // The caller's name usually lives in the reader's buffer, which the next event reuses.
  const std::string name(raw_name);
  text.clear();
  while (true) {
    // The event is read where the reader returned it: a copy made right after the reader
    // wrote it field by field would stall on every element.
    const auto next = xml::next_event(reader);
    if (!next) return std::unexpected(next.error());
    const xml::Event& ev = *next;
    switch (ev.kind) {
      case xml::EventKind::Text: BRELO_TRY(xml::append_text(text, ev)); break;
      case xml::EventKind::CData: BRELO_TRY(xml::append_cdata(text, ev)); break;
      case xml::EventKind::End:
        if (ev.name() == name) return {};
        break;
      case xml::EventKind::Eof: return std::unexpected(ParseError::UnexpectedEof{support::lossy_utf8(name)});
      default: break;
    }
  }
}

std::expected<void, ParseError> skip_to_end(xml::Reader& reader, std::string_view raw_name) {
  const std::string name(raw_name);
  std::uint64_t depth = 1;
  while (true) {
    const auto ev = BRELO_TRY(xml::next_event(reader));
    switch (ev.kind) {
      case xml::EventKind::Start:
        if (ev.name() == name) ++depth;
        break;
      case xml::EventKind::End:
        if (ev.name() == name && --depth == 0) return {};
        break;
      case xml::EventKind::Eof: return std::unexpected(ParseError::UnexpectedEof{support::lossy_utf8(name)});
      default: break;
    }
  }
}

std::expected<void, ParseError> take_records(std::uint64_t count, std::uint64_t each, std::uint64_t work_each) {
  core::ExpansionBudget* budget = core::current_budget();
  if (budget == nullptr) return {};
  if (budget->take(core::times(count, each)) && budget->take_work(core::times(count, work_each))) return {};
  return std::unexpected(ParseError::Io{budget->message()});
}

}  // namespace brelo::landxml
