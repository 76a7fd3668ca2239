#include "support/white_space.hpp"

#include <array>

namespace brelo::support {

namespace {

bool is_ascii_ws(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Bytes that may start a white-space character: ASCII white space and the lead bytes of
// the multi-byte ones. Every other byte is skipped with one table look-up, which keeps
// splitting number lists fast.
constexpr auto kMayStartWs = [] {
  std::array<bool, 256> table{};
  for (unsigned b : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0xC2u, 0xE1u, 0xE2u, 0xE3u})
    table[b] = true;
  return table;
}();

// Length of the white-space character that starts at `i`, or 0. Only well-formed encodings
// of the listed code points match, so stray bytes are never taken for white space.
std::size_t ws_len_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return is_ascii_ws(b) ? 1 : 0;
  const std::size_t left = s.size() - i;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (b) {
    case 0xC2:  // U+0085, U+00A0
      return left >= 2 && (at(1) == 0x85 || at(1) == 0xA0) ? 2 : 0;
    case 0xE1:  // U+1680
      return left >= 3 && at(1) == 0x9A && at(2) == 0x80 ? 3 : 0;
    case 0xE2:
      if (left < 3) return 0;
      if (at(1) == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        const unsigned char c = at(2);
        return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
      }
      return at(1) == 0x81 && at(2) == 0x9F ? 3 : 0;  // U+205F
    case 0xE3:  // U+3000
      return left >= 3 && at(1) == 0x80 && at(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

// Length of the white-space character that ends just before `end`, or 0. Lead bytes
// (0xC2, 0xE1..0xE3) never occur as continuation bytes, so matching backwards is exact.
std::size_t ws_len_before(std::string_view s, std::size_t end) {
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return is_ascii_ws(last) ? 1 : 0;
  if (end >= 2 && ws_len_at(s, end - 2) == 2) return 2;
  if (end >= 3 && ws_len_at(s, end - 3) == 3) return 3;
  return 0;
}

}  // namespace

bool is_white_space(char32_t cp) {
  if (cp < 0x80) return is_ascii_ws(static_cast<unsigned char>(cp));
  switch (cp) {
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_ws_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = ws_len_at(text, i);
    if (n == 0) break;
    i += n;
  }
  return text.substr(i);
}

std::string_view trim_ws_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t n = ws_len_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(0, end);
}

std::string_view trim_ws(std::string_view text) { return trim_ws_end(trim_ws_start(text)); }

std::optional<std::string_view> WsSplit::next() {
  std::size_t i = 0;
  const std::size_t size = rest_.size();
  for (;;) {
    if (i == size) {
      rest_ = {};
      return std::nullopt;
    }
    const std::size_t n = ws_len_at(rest_, i);
    if (n == 0) break;
    i += n;
  }
  const std::size_t start = i;
  std::size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(rest_.data());
  while (i < size) {
    if (kMayStartWs[p[i]] && (n = ws_len_at(rest_, i)) != 0) break;
    ++i;
  }
  const std::string_view piece = rest_.substr(start, i - start);
  rest_ = rest_.substr(i < size ? i + n : size);
  return piece;
}

std::size_t count_ws_pieces(std::string_view text) {
  std::size_t count = 0;
  WsSplit pieces(text);
  while (pieces.next()) ++count;
  return count;
}

}  // namespace brelo::support
