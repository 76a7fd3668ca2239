#pragma once
// Trimming and splitting on the Unicode White_Space set: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
#include <cstddef>
#include <optional>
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

}  // namespace brelo::support
