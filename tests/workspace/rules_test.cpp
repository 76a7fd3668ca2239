#include "workspace/rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/quote.hpp"

using namespace brelo::workspace;

namespace {

Manifest manifest_of(const std::vector<std::string>& names) {
  Manifest m;
  std::uint32_t id = 0;
  for (const auto& name : names) {
    DocumentEntry d;
    d.id = id++;
    d.source_filename = name;
    m.documents.push_back(d);
  }
  return m;
}

}  // namespace

TEST(StoredName, SafeOnlyWhenItStaysBelowTheDirectory) {
  using namespace std::string_literals;
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"sources/0000-a.xml", true},
      {"./sources/a.xml", true},
      {"a/./b", true},
      {"a//b", true},
      {"sources/", true},
      {"a..b/..c/d..", true},  // dots inside a name are no parent component
      {"...", true},
      {"../x", false},
      {"sources/../../x", false},
      {"a/..", false},
      {"a/../b", false},
      {"..", false},
      {"/etc/x", false},
      {"//x", false},
      {"sources/a\0.xml"s, false},  // the system would stop at the NUL: "sources/a"
      {"\0"s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_safe_stored_name(c.name), c.safe) << c.name;
  }
}

// One name on its own, in the order extract checks it: unsafe, too long, no file.
TEST(StoredName, FaultOnItsOwn) {
  const std::string part256(256, 'p');
  const struct {
    std::string name;
    std::optional<std::string> fault;
  } cases[] = {
      {"sources/0000-a.xml", std::nullopt},
      {"./sources//./a.xml", std::nullopt},
      {"../" + part256, "manifest contains unsafe source path " + brelo::support::cited("../" + part256)},
      {"sources/" + part256,
       "manifest contains source path " + brelo::support::cited("sources/" + part256) + " with a part longer than 255 bytes"},
      {std::string(4097, 'a'), "manifest contains source path of 4097 bytes, longer than 4096"},
      {"sources/", "manifest contains source path \"sources/\" that names a folder, not a file"},
      {"", "manifest contains source path \"\" that names a folder, not a file"},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_name_fault(c.name), c.fault) << c.name;
}

// The names of a manifest together: the first fault in document order; the very same name
// again is one entry shared, but another spelling of it is a second name for one file.
TEST(StoredName, ManifestFault) {
  const struct {
    std::vector<std::string> names;
    std::optional<std::string> fault;
  } cases[] = {
      {{"sources/0000-a.xml", "sources/0001-b.xml", "sources/0000-a.xml"}, std::nullopt},
      {{"./sources/a.xml", "sources//b.xml", "sources/./c.xml"}, std::nullopt},
      {{"sources/0000-a.xml", "sources/./0000-a.xml", "sources//0000-a.xml", "./sources/0000-a.xml"},
       "manifest contains source paths \"sources/0000-a.xml\" and \"sources/./0000-a.xml\" that name one file"},
      {{"sources/a", "sources/a/b.xml"},
       "manifest contains source path \"sources/a/b.xml\" inside source path \"sources/a\", which is a file"},
      {{"a.xml", "./manifest.json"}, "manifest contains source path \"./manifest.json\" that would overwrite manifest.json"},
      {{"a.xml", "/etc/passwd", "a//a.xml"}, "manifest contains unsafe source path \"/etc/passwd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(manifest_names_fault(manifest_of(c.names)), c.fault) << c.names.back();
}

// What a writer makes an entry occupy is what the readers' bounds ask of it: enough for the
// entry's own bound, and for the workspace's once the entries together pass its floor.
TEST(ExpansionLimitTest, LeastStored) {
  const ExpansionLimit limit;
  constexpr std::uint64_t MiB = 1ull << 20;
  const struct {
    std::uint64_t expanded;
    std::uint64_t all;
    std::uint64_t least;
  } cases[] = {
      {0, 0, 0},
      {MiB, MiB, 0},                              // the floor needs nothing
      {MiB + 1, MiB + 1, 525},                    // 2,000 × 525 reaches it, 524 does not
      {2'000'000'000, 2'000'000'000, 31'250'000},  // past the workspace floor: a 64th
      {4 * MiB, 64 * MiB, 2098},                  // all at the floor: the entry's own bound
      {4 * MiB, 64 * MiB + 1, 65536},             // one byte more: a 64th
      {100, 64 * MiB + 1, 2},
  };
  for (const auto& c : cases) {
    const std::uint64_t least = limit.least_stored(c.expanded, c.all);
    EXPECT_EQ(least, c.least) << c.expanded << " of " << c.all;
    EXPECT_GE(limit.bound(least), c.expanded) << c.expanded;
    if (c.all > kWorkspaceExpansionFloor) {
      EXPECT_GE(least * kWorkspaceBytesPerDiskByte, c.expanded);
    }
  }
  EXPECT_EQ(ExpansionLimit::none().least_stored(1ull << 40, 1ull << 41), 0u);
}
