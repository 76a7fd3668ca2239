#include "support/quote.hpp"

#include <charconv>

#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace brelo::support {

namespace {

void append_quoted_valid(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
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

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  if (check_utf8(text)) {
    append_quoted_valid(out, lossy_utf8(text));
  } else {
    append_quoted_valid(out, text);
  }
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

}  // namespace brelo::support
