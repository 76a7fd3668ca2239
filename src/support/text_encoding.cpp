/*
 * Tells UTF-16 and UTF-32 apart from UTF-8 by an input's first bytes, and words the refusal, while
 * the UTF-8 mark is only stripped.
 */
#include "support/text_encoding.hpp"

namespace brelo::support {

std::string_view without_byte_order_mark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

std::string_view wide_encoding(std::string_view head) {
  using namespace std::string_view_literals;
  // UTF-32's marks first: the little-endian one begins as UTF-16's does.
  if (head.starts_with("\xFF\xFE\0\0"sv) || head.starts_with("\0\0\xFE\xFF"sv)) return "UTF-32";
  if (head.starts_with("\xFF\xFE"sv) || head.starts_with("\xFE\xFF"sv)) return "UTF-16";
  // Without a mark, the zero pattern needs four bytes, so a shorter head counts as not wide.
  if (head.size() < 4) return {};
  const bool zero[4] = {head[0] == '\0', head[1] == '\0', head[2] == '\0', head[3] == '\0'};
  // '<' in UTF-32 little-endian is 3C 00 00 00, one nonzero byte then three zeros; big-endian puts
  // the three zeros first.
  if ((zero[0] && zero[1] && zero[2] && !zero[3]) || (!zero[0] && zero[1] && zero[2] && zero[3])) return "UTF-32";
  // Two ASCII characters in UTF-16 alternate zero and nonzero bytes: "<?" little-endian is 3C 00
  // 3F 00.
  if ((zero[0] && !zero[1] && zero[2] && !zero[3]) || (!zero[0] && zero[1] && !zero[2] && zero[3])) return "UTF-16";
  return {};
}

std::string wide_encoding_refusal(std::string_view shown, std::string_view encoding) {
  std::string text(shown);
  text += " is ";
  text += encoding;
  text += "; brelo reads UTF-8";
  return text;
}

}  // namespace brelo::support
