#pragma once
// What the first bytes of an input say of its encoding. Every reader takes UTF-8 alone; the
// byte order mark Windows editors put first is passed over in every format, and a text saved
// as UTF-16 or UTF-32 (Notepad's "Unicode", PowerShell's `>`) is refused by that name, rather
// than read as bytes and failed at its first zero.
#include <string>
#include <string_view>

namespace brelo::support {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` without the UTF-8 byte order mark at its start, when it has one.
std::string_view without_byte_order_mark(std::string_view text);

// "UTF-16" or "UTF-32" when the first bytes of a text say it is written in one of them: by its
// byte order mark (either byte order), or without one by the zero bytes its first two
// characters leave when they are ASCII, as the first characters of every format read here are
// (`<`, `{`, `[`, `I`, white space). Empty for anything else: no text these readers take starts
// with a zero byte, so a UTF-8 text is never taken for one.
std::string_view wide_encoding(std::string_view head);

// "PATH is UTF-16; brelo reads UTF-8", for `shown` (the path as messages show it) and what
// wide_encoding found.
std::string wide_encoding_refusal(std::string_view shown, std::string_view encoding);

}  // namespace brelo::support
