#pragma once
// ASCII case folding for the names the formats compare without regard to case (encodings,
// "xyz", "inf", file extensions). Bytes outside A-Z are left as they are, so UTF-8 text
// passes through unchanged.
#include <cstddef>
#include <string_view>

namespace brelo::support {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace brelo::support
