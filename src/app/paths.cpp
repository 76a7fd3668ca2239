/*
 * Splits a path's final component into stem and extension, and renders any path as text for
 * messages. Both path_extension and path_stem take the component from final_name, so they always
 * agree on which name counts and where its last dot is; has_extension compares on top of
 * path_extension.
 */
#include "app/paths.hpp"

#include "support/ascii.hpp"
#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace brelo::app {

namespace {

// The last component that is neither empty (repeated or trailing separators) nor ".".
std::string_view final_name(std::string_view path) {
  // Trace for "a/b/./": the last part is empty, then ".", then "b" is returned; "/" and "." yield
  // the empty view.
  while (!path.empty()) {
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!name.empty() && name != ".") return name;
    if (slash == std::string_view::npos) break;
    path = path.substr(0, slash);
  }
  return {};
}

}  // namespace

std::optional<std::string> path_extension(const std::filesystem::path& path) {
  const std::string_view name = final_name(path.native());
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // ".ifc" has its only dot at 0 and so no extension, while "x." has the empty one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const auto ext = name.substr(dot + 1);
  if (support::check_utf8(ext)) return std::nullopt;
  return std::string(ext);
}

std::optional<std::string> path_stem(const std::filesystem::path& path) {
  const std::string_view name = final_name(path.native());
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // Same dot as path_extension: "a.tar.gz" gives stem "a.tar" and extension "gz".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

bool has_extension(const std::filesystem::path& path, std::string_view ext) {
  const auto found = path_extension(path);
  return found && support::ascii_iequals(*found, ext);
}

std::string path_text(const std::filesystem::path& path) {
  return support::escaped(support::lossy_utf8(path.native()));
}

}  // namespace brelo::app
