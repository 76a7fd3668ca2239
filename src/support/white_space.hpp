#pragma once
// Trimming and splitting on the Unicode White_Space set: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace brelo::support {

bool is_white_space(char32_t cp);

// Trims white space at both ends (or one end). Bytes that are not valid UTF-8 are never
// white space.
std::string_view trim_ws(std::string_view text);
std::string_view trim_ws_start(std::string_view text);
std::string_view trim_ws_end(std::string_view text);

// Splits at runs of white space, dropping empty pieces; no allocation:
//   WsSplit pieces(text); while (auto p = pieces.next()) { ... *p ... }
class WsSplit {
 public:
  explicit WsSplit(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

// Number of pieces WsSplit would give.
std::size_t count_ws_pieces(std::string_view text);

// The pieces WsSplit would give, found in one pass for a text that is all ASCII (its only
// white space then being tab, LF, VT, FF, CR and space): the first `out.size()` are stored and
// the number of all is returned. None for a text holding a byte above 0x7F.
inline std::optional<std::size_t> split_ascii_ws(std::string_view text, std::span<std::string_view> out) {
  std::size_t count = 0;
  std::size_t start = 0;
  bool in_piece = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return std::nullopt;
    const bool blank = b == ' ' || (b >= 0x09 && b <= 0x0D);
    if (blank && in_piece) {
      if (count < out.size()) out[count] = text.substr(start, i - start);
      ++count;
      in_piece = false;
    } else if (!blank && !in_piece) {
      start = i;
      in_piece = true;
    }
  }
  if (in_piece) {
    if (count < out.size()) out[count] = text.substr(start);
    ++count;
  }
  return count;
}

}  // namespace brelo::support
