/*
 * Decodes the raw runs the pull reader hands over into UTF-8 strings. append_text and
 * decode_value_view share one resolver, reference, which turns `&...;` into a predefined character
 * or a code point appended as UTF-8; text drops unknown entities while attribute values reject
 * them. Both take a fast path that hands the raw bytes back unchanged when nothing needs decoding:
 * is_plain for text, a missing `&` for UTF-8 attribute values. Latin-1 input is widened byte by
 * byte to two-byte UTF-8, while UTF-8 input is validated before the decoding loop, so the loop can
 * copy bytes without rechecking them.
 */
#include "xml/text.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace brelo::xml {

namespace {

// Escape errors carry no reader position; where a location matters, the range goes into the
// message.
Error escape_error(std::string message) { return Error{ErrorKind::Escape, 0, std::move(message)}; }

// Half-open byte range as text: for an `&` at 3 and a `;` at 8 the caller passes 3 and 9, giving
// `3..9`.
std::string range_text(std::size_t begin, std::size_t end) {
  return std::to_string(begin) + ".." + std::to_string(end);
}

// Digits of a character reference, read left to right like an unsigned 32-bit integer, so
// that the first offending digit or the first overflow decides the reason.
std::expected<std::uint32_t, std::string> parse_code(std::string_view digits, unsigned radix) {
  // `&#;` and `&#x;` reach here with no digits at all.
  if (digits.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  std::uint32_t value = 0;
  for (const char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::unexpected(std::string("invalid digit found in string"));
    }
    // Computing in 64 bits lets the overflow test run before truncation: in hex, `FFFFFFFF` still
    // fits, but a ninth digit gives at least 0xFFFFFFFF*16 and is reported as too large instead of
    // wrapping.
    const std::uint64_t next = std::uint64_t{value} * radix + d;
    if (next > UINT32_MAX) return std::unexpected(std::string("number too large to fit in target type"));
    value = static_cast<std::uint32_t>(next);
  }
  return value;
}

// `body` is what stands between `&#` and `;`.
std::expected<char32_t, Error> char_ref(std::string_view body) {
  // Only a lowercase `x` marks hex; `&#X41;` goes to the decimal parser and fails on `X` as an
  // invalid digit.
  const bool hex = !body.empty() && body.front() == 'x';
  const std::string_view digits = hex ? body.substr(1) : body;
  auto fail = [](std::string reason) { return std::unexpected(escape_error("invalid character reference: " + reason)); };
  // A leading sign would otherwise fail as an invalid digit; checking it first gives it its own
  // reason.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return fail("unexpected number sign");
  auto code = parse_code(digits, hex ? 16 : 10);
  if (!code) return fail(std::move(code).error());
  if (*code == 0) return fail("0x0 character is not permitted in XML");
  // Codes above U+10FFFF and UTF-16 surrogates cannot be written as UTF-8; the message gives the
  // code in decimal, so `&#xD800;` yields "`55296` is not a valid codepoint".
  if (*code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) {
    std::string reason(1, '`');
    reason += std::to_string(*code);
    reason += "` is not a valid codepoint";
    return fail(std::move(reason));
  }
  return static_cast<char32_t>(*code);
}

std::optional<char> predefined(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return std::nullopt;
}

// Resolves the reference starting with the `&` at raw[amp]; returns the index just past it.
// In text an unknown entity stands for nothing; in an attribute value it is an error.
std::expected<std::size_t, Error> reference(std::string& out, std::string_view raw, std::size_t amp, bool in_text) {
  // The first `;` after the `&` ends the name: in `a&lt;b` the `&` is at 1 and the `;` at 4, the
  // name is `lt`, and 5 is returned.
  const std::size_t semi = raw.find(';', amp + 1);
  if (semi == std::string_view::npos) {
    // With no `;` the range runs from the `&` to the end of the raw run.
    return std::unexpected(escape_error("Error while escaping character at range " + range_text(amp, raw.size()) +
                                        ": Cannot find ';' after '&'"));
  }
  const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
  // The `#` is stripped here; char_ref strips a following `x` itself.
  if (!name.empty() && name.front() == '#') {
    auto cp = char_ref(name.substr(1));
    if (!cp) return std::unexpected(std::move(cp).error());
    support::append_utf8(out, *cp);
  } else if (auto c = predefined(name)) {
    out.push_back(*c);
  } else if (!in_text) {
    return std::unexpected(escape_error("at " + range_text(amp, semi + 1) + ": unrecognized entity " +
                                        support::cited(name, support::Marks::Backticks)));
  }
  return semi + 1;
}

// Latin-1 byte values equal their code points, so 0x80..0xFF become two UTF-8 bytes: 0xE9 gives
// 0xC3 0xA9.
void append_latin1(std::string& out, unsigned char b) {
  if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else {
    out.push_back(static_cast<char>(0xC0 | (b >> 6)));
    out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  }
}

// True when `raw` is plain ASCII without CR or `&`, so that it decodes to itself.
bool is_plain(std::string_view raw) {
  // Eight bytes at a time: runs are short and almost always plain.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // Nonzero when a byte of `x` (all below 0x80) equals `b`.
  const auto has = [](std::uint64_t x, unsigned char b) {
    // XOR zeroes every byte equal to `b`; subtracting one from each byte then sets the high bit of
    // a zero byte, and masking with ~y drops bytes whose high bit was already set.
    const std::uint64_t y = x ^ (kOnes * b);
    return (y - kOnes) & ~y & kHighs;
  };
  const char* p = raw.data();
  const std::size_t n = raw.size();
  std::size_t i = 0;
  // Whole words are loaded through memcpy, which has no alignment requirement; the remaining 0..7
  // bytes are checked one at a time below.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    // The high-bit test runs first and short-circuits, which gives `has` the all-below-0x80 input
    // it needs.
    if ((x & kHighs) != 0 || has(x, '\r') != 0 || has(x, '&') != 0) return false;
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b >= 0x80 || b == '\r' || b == '&') return false;
  }
  return true;
}

}  // namespace

std::expected<void, Error> append_text(std::string& out, const Event& text) {
  const std::string_view raw = text.raw;
  // A plain run has no CR, no `&` and no byte above 0x7F, so none of the rules below would change
  // it.
  if (is_plain(raw)) {
    out.append(raw);
    return {};
  }
  const bool latin1 = text.encoding == Encoding::Latin1;
  if (!latin1) {
    // Only UTF-8 is checked: every byte sequence is valid Latin-1.
    if (auto bad = support::check_utf8(raw)) {
      return std::unexpected(Error{ErrorKind::Encoding, 0, "cannot decode input using UTF-8: " + bad->message()});
    }
  }
  // The raw length is only a first estimate; Latin-1 widening can still grow the output.
  out.reserve(out.size() + raw.size());
  // Line ends are normalised before references are resolved, so a character reference to CR
  // survives as CR. Both happen in one pass over the raw run: no reference contains a line end.
  std::size_t i = 0;
  const std::size_t n = raw.size();
  // NEL is the single byte 0x85 in Latin-1 and C2 85 in UTF-8; the k + 1 < n test keeps a trailing
  // C2 from reading past the run.
  auto is_nel = [&](std::size_t k) {
    return latin1 ? static_cast<unsigned char>(raw[k]) == 0x85
                  : (k + 1 < n && static_cast<unsigned char>(raw[k]) == 0xC2 && static_cast<unsigned char>(raw[k + 1]) == 0x85);
  };
  const std::size_t nel_len = latin1 ? 1 : 2;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(raw[i]);
    // CR followed by LF or NEL collapses with it into one LF, so `a\r\nb` gives `a\nb`; a lone CR
    // also becomes LF.
    if (b == '\r') {
      out.push_back('\n');
      ++i;
      if (i < n && raw[i] == '\n') {
        ++i;
      } else if (i < n && is_nel(i)) {
        i += nel_len;
      }
    } else if (b == '&') {
      // Resumes just past the `;`, so the reference's bytes are never copied as text.
      auto past = reference(out, raw, i, true);
      if (!past) return std::unexpected(std::move(past).error());
      i = *past;
    } else if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (is_nel(i)) {
      out.push_back('\n');
      i += nel_len;
    } else if (latin1) {
      append_latin1(out, b);
      ++i;
    } else if (b == 0xE2 && i + 2 < n && static_cast<unsigned char>(raw[i + 1]) == 0x80 &&
               static_cast<unsigned char>(raw[i + 2]) == 0xA8) {
      out.push_back('\n');  // U+2028 LINE SEPARATOR
      i += 3;
    } else {
      // Any other byte of already validated UTF-8 is copied as is, one byte at a time.
      out.push_back(static_cast<char>(b));
      ++i;
    }
  }
  return {};
}

std::expected<void, Error> append_cdata(std::string& out, const Event& cdata) {
  // CDATA gets no reference resolution or line-end handling here, only decoding.
  if (cdata.encoding == Encoding::Latin1) {
    out.reserve(out.size() + cdata.raw.size());
    for (const char c : cdata.raw) append_latin1(out, static_cast<unsigned char>(c));
    return {};
  }
  // Kind Utf8 with the checker's bare message, unlike the prefixed Encoding error for text.
  if (auto bad = support::check_utf8(cdata.raw)) return std::unexpected(Error{ErrorKind::Utf8, 0, bad->message()});
  out.append(cdata.raw);
  return {};
}

std::expected<std::string, Error> decode_value(const Attribute& attr) {
  std::string out;
  auto view = decode_value_view(attr, out);
  if (!view) return std::unexpected(std::move(view).error());
  // When the view points into the raw value, `out` is still empty and the view is copied;
  // otherwise the decoded text already sits in `out` and is returned from it.
  if (view->data() != out.data()) return std::string(*view);
  return out;
}

std::expected<std::string_view, Error> decode_value_view(const Attribute& attr, std::string& out) {
  const std::string_view raw = attr.value;
  // Cleared first, so a reused scratch string holds only this value.
  out.clear();
  const bool latin1 = attr.encoding == Encoding::Latin1;
  if (!latin1) {
    if (auto bad = support::check_utf8(raw)) {
      return std::unexpected(escape_error("cannot decode input using UTF-8: " + bad->message()));
    }
    // Valid UTF-8 without `&` needs no change, so scratch is left empty; Latin-1 always goes
    // through the loop, since its high bytes must be widened.
    if (raw.find('&') == std::string_view::npos) return raw;
  }
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const unsigned char b = static_cast<unsigned char>(raw[i]);
    if (b == '&') {
      // Attribute mode: an unknown entity is an error here instead of being dropped.
      auto past = reference(out, raw, i, false);
      if (!past) return std::unexpected(std::move(past).error());
      i = *past;
    } else {
      if (latin1) {
        append_latin1(out, b);
      } else {
        out.push_back(static_cast<char>(b));
      }
      ++i;
    }
  }
  return std::string_view(out);
}

}  // namespace brelo::xml
