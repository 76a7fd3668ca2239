/*
 * Implements the name checks and expansion bounds that rules.hpp declares. A stored name is
 * checked for safety first, then for its lengths, then for a folder-like ending, and
 * manifest_names_fault then checks each name against the earlier ones through Claims. The bounds
 * multiply a size by a ratio, saturate at the largest 64-bit value and never fall below a floor.
 * least_stored works back from them, rounding up.
 */
#include "workspace/rules.hpp"

#include <algorithm>

#include "support/quote.hpp"
#include "workspace/claims.hpp"

namespace brelo::workspace {

namespace {

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// `ratio` times `size`, at least `floor`, saturating.
std::uint64_t scaled_bound(std::uint64_t size, std::uint64_t ratio, std::uint64_t floor) {
  // Testing against kAll / ratio before multiplying keeps the product from wrapping. With ratio
  // 2000, any size above about 9.2e15 gives kAll. A zero ratio skips the test and yields the
  // floor.
  if (ratio != 0 && size > kAll / ratio) return kAll;
  return std::max(size * ratio, floor);
}

// The fewest bytes that `ratio` times reaches `size`.
std::uint64_t divided_up(std::uint64_t size, std::uint64_t ratio) {
  // Rounds up so that ratio times the result reaches size: 2001 at ratio 2000 gives 1 + 1 = 2.
  return size / ratio + (size % ratio != 0 ? 1 : 0);
}

}  // namespace

bool names_no_file(std::string_view stored) {
  bool any = false;
  for_each_part(stored, [&](std::string_view) { any = true; });
  // "a/." has the part "a" but still names no file. "", "/" and "./." have no part at all.
  return !any || stored.ends_with('/') || stored.ends_with("/.") || stored == ".";
}

bool is_safe_stored_name(std::string_view name) {
  if (name.empty()) return true;
  if (name.front() == '/') return false;
  if (name.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The loop runs while start is at or before the end, so the last component is checked even after
  // a final slash: "a/.." tests "..".
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(start, slash - start) == "..") return false;
    start = slash + 1;
  }
  return true;
}

std::optional<std::string> name_limit_fault(std::string_view stored, std::size_t name_limit,
                                            std::size_t part_limit) {
  // The name itself is left out of this one: it may run to megabytes.
  if (stored.size() > name_limit) {
    return "manifest contains source path of " + std::to_string(stored.size()) + " bytes, longer than " +
           std::to_string(name_limit);
  }
  bool long_part = false;
  for_each_part(stored, [&](std::string_view part) { long_part = long_part || part.size() > part_limit; });
  if (long_part) {
    return "manifest contains source path " + support::cited(stored) + " with a part longer than " +
           std::to_string(part_limit) + " bytes";
  }
  return std::nullopt;
}

std::optional<std::string> stored_name_fault(std::string_view stored) {
  if (!is_safe_stored_name(stored)) return "manifest contains unsafe source path " + support::cited(stored);
  if (auto fault = name_limit_fault(stored)) return fault;
  if (names_no_file(stored)) return "manifest contains source path " + support::cited(stored) + " that names a folder, not a file";
  return std::nullopt;
}

std::optional<std::string> manifest_names_fault(const Manifest& manifest) {
  Claims claims;
  for (const auto& doc : manifest.documents) {
    if (auto fault = stored_name_fault(doc.source_filename)) return fault;
    bool repeat = false;
    if (auto clash = claims.claim(doc.source_filename, repeat)) return clash;
  }
  return std::nullopt;
}

std::uint64_t ExpansionLimit::bound(std::uint64_t stored) const { return scaled_bound(stored, ratio, floor); }

std::uint64_t ExpansionLimit::workspace_bound(std::uint64_t disk) const {
  return scaled_bound(disk, workspace_ratio, workspace_floor);
}

std::uint64_t ExpansionLimit::least_stored(std::uint64_t expanded, std::uint64_t all) const {
  std::uint64_t least = 0;
  // With the defaults, 5,000,000 expanded bytes pass the 1 MiB floor and need 2500 stored bytes.
  // Once `all` passes 64 MiB, they need ceil(5,000,000 / 64) = 78,125 instead, and the larger of
  // the two is kept.
  if (expanded > floor && ratio != 0) least = divided_up(expanded, ratio);
  if (all > workspace_floor && workspace_ratio != 0) least = std::max(least, divided_up(expanded, workspace_ratio));
  return least;
}

}  // namespace brelo::workspace
