#pragma once
// The rules a workspace's stored names and entries keep, shared by the commands that write a
// workspace and those that read one: what a writer stores, every reader takes.
//
// A stored source name is joined below the folder a workspace is extracted to, so it must stay
// inside it, fit what file systems take, and be the only name of its file. An entry may expand
// only so far past what it occupies, and the entries of a workspace only so far past its size on
// disk (see ExpansionLimit); a writer stores an entry that packs tighter than that so that it
// occupies enough.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/manifest.hpp"

namespace brelo::workspace {

// The most bytes the readers take of "mimetype" and "manifest.json" (64 MiB), and of one
// embedded source (4 GiB); a writer refuses a manifest whose text would pass the first.
inline constexpr std::uint64_t kMetadataSizeLimit = 64ull << 20;
inline constexpr std::uint64_t kSourceSizeLimit = 4ull << 30;

// The longest path and the longest name part a file system takes (PATH_MAX, NAME_MAX).
inline constexpr std::size_t kStoredNameLimit = 4096;
inline constexpr std::size_t kStoredPartLimit = 255;

// Calls `each(part)` for every part of a stored name in order, "." and empty parts set aside.
template <class Each>
void for_each_part(std::string_view stored, Each&& each) {
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t slash = stored.find('/', start);
    if (slash == std::string_view::npos) slash = stored.size();
    const std::string_view part = stored.substr(start, slash - start);
    if (!part.empty() && part != ".") each(part);
    start = slash + 1;
  }
}

// Whether the stored name ends as a folder would ("", "/", "." or a name ending in "/" or
// "/."): then it has no file part.
bool names_no_file(std::string_view stored);

// A name from a manifest may be joined below a directory only when it cannot leave it: it is
// relative and none of its components is "..". Empty components (a//b, a trailing "/") and "."
// components do not matter. A NUL byte makes it unsafe too: the system would cut the name
// there and write somewhere the manifest does not say.
bool is_safe_stored_name(std::string_view name);

// The refusal of a stored name no file system could take: longer than kStoredNameLimit bytes,
// or with a part longer than kStoredPartLimit. None when it fits.
std::optional<std::string> name_limit_fault(std::string_view stored, std::size_t name_limit = kStoredNameLimit,
                                            std::size_t part_limit = kStoredPartLimit);

// The refusal of one stored source name on its own, in the order they are checked: unsafe
// ("manifest contains unsafe source path …"), past the limits (name_limit_fault), or naming
// no file ("manifest contains source path … that names a folder, not a file"). None when it
// passes.
std::optional<std::string> stored_name_fault(std::string_view stored);

// The first refusal of a manifest's source names in document order: one name's own fault, or
// a name that needs a place an earlier one has (Claims: "… that name one file", "… inside …,
// which is a file", "… would overwrite manifest.json"). The very same name again is no fault:
// those documents share one entry. None when every name passes.
std::optional<std::string> manifest_names_fault(const Manifest& manifest);

// How many times its stored size an entry may expand to. Real sources stay far below: LandXML
// terrains pack 5 to 9 times, an IFC file holding a pixel texture some 190 times.
inline constexpr std::uint64_t kExpansionRatio = 2000;
// What any entry may expand to whatever it occupies: a few stored bytes say little (a zstd frame
// of a small, repetitive file may well pass the ratio), and a megabyte is cheap to read.
inline constexpr std::uint64_t kExpansionFloor = 1ull << 20;
// What the entries one command reads from a workspace expand to, together, is held to this many
// times its size on disk, so that a small workspace never hands the readers gigabytes. Real
// workspaces pack their sources less than that. The other limits of a command that reads a
// workspace are sized from its size on disk with factors of their own.
inline constexpr std::uint64_t kWorkspaceBytesPerDiskByte = 64;
// What the entries read from any workspace may expand to whatever it occupies.
inline constexpr std::uint64_t kWorkspaceExpansionFloor = 64ull << 20;

// The bounds what a workspace occupies puts on what its entries expand to: each entry's stored
// size on its own content, and the workspace's size on disk on all the entries one command reads.
struct ExpansionLimit {
  std::uint64_t ratio = kExpansionRatio;
  std::uint64_t floor = kExpansionFloor;
  std::uint64_t workspace_ratio = kWorkspaceBytesPerDiskByte;
  std::uint64_t workspace_floor = kWorkspaceExpansionFloor;

  // No bound at all.
  static constexpr ExpansionLimit none() {
    constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    return {all, all, all, all};
  }
  // The most bytes an entry of `stored` compressed bytes may expand to.
  std::uint64_t bound(std::uint64_t stored) const;
  // The most bytes the entries read from a workspace of `disk` bytes may expand to, together.
  std::uint64_t workspace_bound(std::uint64_t disk) const;
  // The fewest bytes an entry of `expanded` bytes must occupy for both bounds to take it, in a
  // workspace whose entries come to `all` bytes: enough for `bound` to reach `expanded`, and,
  // when `all` passes the workspace floor, a workspace_ratio-th of `expanded`, so that the
  // entries occupy enough together for `workspace_bound` to reach `all`. Nothing when no size
  // will do (a workspace bound that its size on disk does not move).
  std::uint64_t least_stored(std::uint64_t expanded, std::uint64_t all) const;

  bool operator==(const ExpansionLimit&) const = default;
};

}  // namespace brelo::workspace
