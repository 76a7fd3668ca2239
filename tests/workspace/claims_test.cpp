#include "workspace/claims.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/quote.hpp"

using namespace brelo::workspace;

namespace {

std::string folders(std::size_t n, const std::string& leaf) {
  std::string name;
  for (std::size_t i = 0; i < n; ++i) name += "a/";
  return name + leaf;
}

}  // namespace

// Each name in turn against those before it: the refusal, or none; "repeat" when the very same
// name came before.
TEST(Claims, RefusesWhatTwoNamesWouldShare) {
  const struct {
    std::vector<std::string> names;
    std::string last;  // what the last name gets
  } cases[] = {
      {{"a/b.xml", "c/d.xml"}, ""},
      {{"a/b.xml", "a/b.xml"}, "repeat"},
      {{"a/b.xml", "a//./b.xml"},
       "manifest contains source paths \"a/b.xml\" and \"a//./b.xml\" that name one file"},
      {{"a", "a/b.xml"}, "manifest contains source path \"a/b.xml\" inside source path \"a\", which is a file"},
      {{"a/b.xml", "a"}, "manifest contains source path \"a/b.xml\" inside source path \"a\", which is a file"},
      {{"./manifest.json"}, "manifest contains source path \"./manifest.json\" that would overwrite manifest.json"},
      {{"manifest.json/x"}, "manifest contains source path \"manifest.json/x\" inside manifest.json, which is a file"},
      {{"x/a/b", "y/a/b", "x/a"}, "manifest contains source path \"x/a/b\" inside source path \"x/a\", which is a file"},
  };
  for (const auto& c : cases) {
    Claims claims;
    std::string got;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      bool repeat = false;
      const auto refusal = claims.claim(c.names[i], repeat);
      if (i + 1 < c.names.size()) {
        ASSERT_FALSE(refusal) << *refusal;
        continue;
      }
      got = refusal ? *refusal : repeat ? "repeat" : "";
    }
    EXPECT_EQ(got, c.last) << c.names.back();
  }
}

TEST(Claims, KnowsTheTopLevelNamesTaken) {
  Claims claims;
  bool repeat = false;
  ASSERT_FALSE(claims.claim("./.hidden/x.xml", repeat));
  EXPECT_TRUE(claims.taken(".hidden"));
  EXPECT_TRUE(claims.taken("manifest.json"));
  EXPECT_FALSE(claims.taken("x.xml"));
}

// A name of n folders costs the claims in proportion to n: twice the folders, about twice the
// bytes, where a text per folder prefix grows with n squared.
TEST(Claims, HoldBytesInProportionToTheNames) {
  auto held = [](std::size_t depth) {
    Claims claims;
    const std::string a = folders(depth, "x.xml");
    const std::string b = "b/" + folders(depth, "y.xml");
    bool repeat = false;
    EXPECT_FALSE(claims.claim(a, repeat));
    EXPECT_FALSE(claims.claim(b, repeat));
    return claims.bytes_held();
  };
  const std::size_t small = held(300);
  const std::size_t large = held(1200);
  EXPECT_LT(large, small * 5);           // four times the folders: 16 times the bytes if squared
  EXPECT_LT(large, 1200 * 2 * 2 * 64u);  // a few dozen bytes a part
}

// Thousands of names in folders of a few levels, checked after each claim against a standard set
// of the folders and files they make: every place is found again however large the table grew,
// and never made twice.
TEST(Claims, AgreeWithAStandardSetOfPlacesThroughManyNames) {
  std::mt19937 rng(73);
  std::vector<std::string> names;
  std::set<std::string> folders;
  std::set<std::string> tops;
  for (int i = 0; i < 6000; ++i) {
    std::string name;
    const int depth = static_cast<int>(rng() % 4);
    for (int d = 0; d < depth; ++d) {
      name += "d" + std::to_string(rng() % (d == 0 ? 12 : 40)) + "/";
      folders.insert(name);
    }
    names.push_back(name + "f" + std::to_string(i) + ".xml");
    tops.insert(names.back().substr(0, names.back().find('/')));
  }
  Claims claims;
  std::set<std::string> seen_folders;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool repeat = true;
    ASSERT_FALSE(claims.claim(names[i], repeat)) << names[i];
    EXPECT_FALSE(repeat);
    for (std::size_t slash = names[i].find('/'); slash != std::string::npos; slash = names[i].find('/', slash + 1)) {
      seen_folders.insert(names[i].substr(0, slash + 1));
    }
    // The output directory, manifest.json, the folders and the files.
    ASSERT_EQ(claims.places(), 2 + seen_folders.size() + i + 1) << names[i];
  }
  EXPECT_EQ(seen_folders, folders);
  for (const auto& name : names) {
    bool repeat = false;
    ASSERT_FALSE(claims.claim(name, repeat)) << name;
    EXPECT_TRUE(repeat) << name;
  }
  for (std::size_t i = 0; i < names.size(); i += 97) {
    bool repeat = false;
    EXPECT_EQ(claims.claim(names[i] + "/inner", repeat),
              "manifest contains source path \"" + names[i] + "/inner\" inside source path \"" + names[i] +
                  "\", which is a file");
  }
  for (int top = 0; top < 14; ++top) {
    const std::string folder = "d" + std::to_string(top);
    EXPECT_EQ(claims.taken(folder), tops.contains(folder)) << folder;
  }
  EXPECT_TRUE(claims.taken(names.back().substr(0, names.back().find('/'))));
  EXPECT_EQ(claims.places(), 2 + folders.size() + names.size());
}

TEST(NameLimits, RefuseWhatNoFileSystemTakes) {
  const std::string part255(255, 'p');
  const struct {
    std::string name;
    std::optional<std::string> fault;
  } cases[] = {
      {folders(2045, "x.xml"), std::nullopt},   // 4,095 bytes
      {folders(2046, "wxyz"), std::nullopt},    // 4,096
      {folders(2046, "vwxyz"), "manifest contains source path of 4097 bytes, longer than 4096"},
      {"sources/" + part255, std::nullopt},
      {"sources/" + part255 + "q/x",
       "manifest contains source path " + brelo::support::cited("sources/" + part255 + "q/x") +
           " with a part longer than 255 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_limit_fault(c.name), c.fault) << c.name.size();
}
