#pragma once
// How the tool looks at a path typed on the command line: its extension, which picks the
// reader of a source or tells a workspace from a source, and its text in reports.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brelo::app {

// The text after the last dot of the path's final component, found after repeated and trailing
// separators and "." components are set aside. None when there is no ordinary final component
// (empty path, "/", ".", ".."), when the name has no dot or only a leading one (".ifc"), or when
// the text after the dot is not valid UTF-8. A name ending in a dot has the empty extension.
// A copy, not a view: the argument is often a temporary path made from a string.
std::optional<std::string> path_extension(const std::filesystem::path& path);

// The file name up to, not including, the last dot of its final component (the whole name
// when it has no extension); none when there is no ordinary final component. A copy, as above.
std::optional<std::string> path_stem(const std::filesystem::path& path);

// Whether the extension equals `ext` without regard to ASCII case ("BWK", "Bwk" and "bwk"
// alike); non-ASCII characters must match exactly.
bool has_extension(const std::filesystem::path& path, std::string_view ext);

// The path as typed, for a report or a message: byte sequences that are not UTF-8 shown as
// U+FFFD, control characters escaped (support::escaped). A name on disk can hold any byte but
// the slash, and whoever made the file chose it: it is shown like any text from a file. Not
// the text to store: that is the path's own bytes.
std::string path_text(const std::filesystem::path& path);

}  // namespace brelo::app
