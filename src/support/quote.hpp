#pragma once
// The quoted form of a value in messages (`{:?}`): between double quotes; `"` and `\` are
// escaped with a backslash; NUL, tab, CR, LF as \0 \t \r \n; other characters that do not
// print, and combining marks, as \u{hex}; everything else unchanged. Invalid UTF-8 is
// decoded lossily first.
#include <cstddef>
#include <string>
#include <string_view>

namespace brelo::support {

std::string quoted(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// How a message quotes text it takes from a file (a number, a name, a type name, a field):
// at most its first kCitedChars characters, whole UTF-8 characters (a byte that starts no
// valid sequence counting as one), between the marks; when that is not all of it, `…` before
// the closing mark and the full length after it, as in `1999999999…` (1900001 bytes). A value
// from a file can be megabytes long, and a message is one line a person reads. Double quotes
// give the quoted form above; backticks give the text as it is, its control characters left
// to the last check before the stream, which escapes them. A value of kCitedChars characters
// or fewer comes out exactly as the marks alone would give it. Bare is for the messages that
// name a type from a file without marks: the same cut, `…` and length, and no marks.
inline constexpr std::size_t kCitedChars = 64;
enum class Marks { DoubleQuotes, Backticks, Bare };
std::string cited(std::string_view text, Marks marks = Marks::DoubleQuotes);
void append_cited(std::string& out, std::string_view text, Marks marks = Marks::DoubleQuotes);

// The shown form of text from a file where it stands bare on a report line: each byte of a
// control character (C0, tab and line feed included; DEL; C1, as UTF-8 or as a stray byte
// 0x80-0x9F) as \x and two lower-case hex digits, and a backslash that comes before `x` and two
// such digits as \x5c, so that every `\xhh` in the result stands for one byte of `text`;
// everything else, other non-ASCII text included, unchanged. Without the control characters of
// a terminal, a name can neither restyle it nor forge a line of the report.
std::string escaped(std::string_view text);
void append_escaped(std::string& out, std::string_view text);

// Only the control characters of `text`, in the same form, and its line feeds kept when
// `keep_line_feeds`: the last check before a stream, which changes nothing in text that has
// been through `escaped` (or has no control characters), so it may follow it.
std::string escaped_controls(std::string_view text, bool keep_line_feeds);

// Whether `escaped_controls(text, keep_line_feeds)` would change `text`.
bool has_controls(std::string_view text, bool keep_line_feeds);

}  // namespace brelo::support
