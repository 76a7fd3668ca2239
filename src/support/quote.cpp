#include "support/quote.hpp"

#include <charconv>
#include <string>

#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace brelo::support {

namespace {

void append_quoted_valid(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Printable ASCII other than the quote and the backslash is copied byte by byte, without
    // decoding.
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = next_scalar(text, i);
    switch (cp) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\0': out.append("\\0"); break;
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      case '\n': out.append("\\n"); break;
      default:
        if (!is_printable(cp) || is_combining_mark(cp)) {
          char hex[8];
          const auto r = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(cp), 16);
          out.append("\\u{");
          out.append(hex, r.ptr);
          out.push_back('}');
        } else
          out.append(text.substr(start, i - start));
    }
  }
  out.push_back('"');
}

// Text: controls and ambiguous backslashes; Controls: controls only; Lines: controls but line feeds.
enum class Shown { Text, Controls, Lines };

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether the backslash at `i` would read as the start of an escape.
bool starts_escape(std::string_view text, std::size_t i) {
  // Only lower-case hex digits count, matching what append_byte_escape writes.
  return text.size() - i >= 4 && text[i + 1] == 'x' && is_lower_hex(text[i + 2]) && is_lower_hex(text[i + 3]);
}

// The number of bytes of the control character at `i` (1, or 2 for a C1 character in UTF-8),
// 0 when the character there is none; `next` is set past that character either way. A byte
// that starts no valid sequence is a character of its own.
std::size_t control_length(std::string_view text, std::size_t i, std::size_t& next) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    next = i + 1;
    // Covers C0 (tab and line feed included) and DEL.
    return b < 0x20 || b == 0x7F ? 1 : 0;
  }
  const std::size_t n = sequence_length_at(text, i);
  if (n == 0) {
    next = i + 1;
    // A stray byte 0x80-0x9F is a C1 control of its own; a stray byte 0xA0-0xFF is kept.
    return b <= 0x9F ? 1 : 0;
  }
  next = i + n;
  // C1 in UTF-8 is C2 80 to C2 9F, two bytes that become two \x escapes.
  return b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F ? 2 : 0;
}

void append_byte_escape(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
  out.append(escape, 4);
}

// Printable ASCII is copied in runs; only a backslash, a control byte or a non-ASCII byte
// needs a closer look.
void append_shown(std::string& out, std::string_view text, Shown shown) {
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      // Only in Text mode, and only before x and two hex digits: for example, "\x41" becomes
      // "\x5cx41", so every \xhh in the output stands for one input byte.
      if (b == '\\' && shown == Shown::Text && starts_escape(text, i)) {
        out.append(text.substr(copied, i - copied));
        append_byte_escape(out, b);
        copied = i + 1;
      }
      ++i;
      continue;
    }
    // In Lines mode, line feeds pass through and stay in the run being copied.
    if (b == '\n' && shown == Shown::Lines) {
      ++i;
      continue;
    }
    std::size_t next = 0;
    const std::size_t n = control_length(text, i, next);
    if (n != 0) {
      out.append(text.substr(copied, i - copied));
      for (std::size_t k = 0; k < n; ++k) append_byte_escape(out, static_cast<unsigned char>(text[i + k]));
      copied = i + n;
    }
    i = next;
  }
  // Copies the run of unchanged bytes after the last escape, or the whole text if nothing was
  // escaped.
  out.append(text.substr(copied));
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  // When check_utf8 returns true, the text goes through lossy_utf8 before quoting; otherwise it is
  // quoted as it stands.
  if (check_utf8(text)) {
    append_quoted_valid(out, lossy_utf8(text));
  } else {
    append_quoted_valid(out, text);
  }
}

std::string quoted(std::string_view text) {
  std::string out;
  // Room for the text and two quotes; any escapes grow the string beyond this.
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

void append_cited(std::string& out, std::string_view text, Marks marks) {
  std::size_t cut = 0;
  for (std::size_t chars = 0; cut < text.size() && chars < kCitedChars; ++chars) {
    // A byte that starts no valid sequence counts as one character of one byte, so the loop always
    // advances.
    const std::size_t n = static_cast<unsigned char>(text[cut]) < 0x80 ? 1 : sequence_length_at(text, cut);
    cut += n == 0 ? 1 : n;
  }
  const bool whole = cut == text.size();
  const std::string_view shown = text.substr(0, cut);
  if (marks == Marks::DoubleQuotes) {
    append_quoted(out, shown);
    // The ellipsis goes before the closing quote that append_quoted wrote last: "aaa…" (100
    // bytes).
    if (!whole) out.insert(out.size() - 1, "\xE2\x80\xA6");
  } else {
    const bool ticks = marks == Marks::Backticks;
    if (ticks) out.push_back('`');
    out.append(shown);
    if (!whole) out.append("\xE2\x80\xA6");
    if (ticks) out.push_back('`');
  }
  if (!whole) {
    out.append(" (");
    out.append(std::to_string(text.size()));
    out.append(" bytes)");
  }
}

std::string cited(std::string_view text, Marks marks) {
  std::string out;
  append_cited(out, text, marks);
  return out;
}

void append_escaped(std::string& out, std::string_view text) { append_shown(out, text, Shown::Text); }

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

bool has_controls(std::string_view text, bool keep_line_feeds) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Uses the same scan as Controls and Lines in append_shown, which never escape a backslash, so
    // backslashes are not checked here.
    if ((b >= 0x20 && b < 0x7F) || (b == '\n' && keep_line_feeds)) {
      ++i;
      continue;
    }
    std::size_t next = 0;
    if (control_length(text, i, next) != 0) return true;
    i = next;
  }
  return false;
}

std::string escaped_controls(std::string_view text, bool keep_line_feeds) {
  std::string out;
  // Text with nothing to escape is copied as it is, without the extra reserve.
  if (!has_controls(text, keep_line_feeds)) {
    out.assign(text);
    return out;
  }
  out.reserve(text.size() + 16);
  append_shown(out, text, keep_line_feeds ? Shown::Lines : Shown::Controls);
  return out;
}

}  // namespace brelo::support
