#pragma once
// The quoted form of a value in messages (`{:?}`): between double quotes; `"` and `\` are
// escaped with a backslash; NUL, tab, CR, LF as \0 \t \r \n; other characters that do not
// print, and combining marks, as \u{hex}; everything else unchanged. Invalid UTF-8 is
// decoded lossily first.
#include <string>
#include <string_view>

namespace brelo::support {

std::string quoted(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

}  // namespace brelo::support
