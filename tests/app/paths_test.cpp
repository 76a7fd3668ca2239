/*
 * Tests the path helpers: path_extension gives the text after the last dot of the final name, or
 * nullopt when there is none; has_extension compares that text ignoring ASCII case; path_text
 * renders paths for display.
 */
#include "app/paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using brelo::app::has_extension;
using brelo::app::path_extension;
using brelo::app::path_text;

// Trailing slashes and "/." are passed over to find the final name. A name whose only dot is its
// first character, "." and ".." have no extension, and a trailing dot gives an empty one. Bytes
// that are not UTF-8 cancel the extension only when they are in it.
TEST(PathExtension, TakesTheTextAfterTheLastDotOfTheFinalName) {
  const struct {
    std::string path;
    std::optional<std::string> ext;
  } cases[] = {
      {"plan.xml", "xml"},
      {"MODEL.IFC", "IFC"},
      {"model.ifc.xml", "xml"},
      {"archive.tar.json", "json"},
      {"dir.d/plan", std::nullopt},
      {"plan", std::nullopt},
      {".ifc", std::nullopt},
      {"dir/.bwk", std::nullopt},
      {"..xml", "xml"},
      {"model.", ""},
      {"...", ""},
      {"survey.ifc/", "ifc"},
      {"survey.ifc//", "ifc"},
      {"a//b.geojson", "geojson"},
      {"w.bwk/.", "bwk"},
      {"./w.bwk", "bwk"},
      {"/abs/path/W.Bwk", "Bwk"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"..", std::nullopt},
      {"x.bwk/..", std::nullopt},
      {"file.\xff", std::nullopt},
      {"caf\xc3\xa9.\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xff.xml", "xml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
  }
}

TEST(PathExtension, ComparesIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(has_extension("w.BWK", "bwk"));
  EXPECT_TRUE(has_extension("w.Bwk", "bwk"));
  EXPECT_TRUE(has_extension("data.GeoJSON", "geojson"));
  EXPECT_FALSE(has_extension("w.bwkx", "bwk"));
  EXPECT_FALSE(has_extension("w.bw", "bwk"));
  EXPECT_FALSE(has_extension(".bwk", "bwk"));
  EXPECT_FALSE(has_extension("w", "bwk"));
  // Only ASCII letters fold: É is not é.
  EXPECT_FALSE(has_extension("x.\xc3\x89", "\xc3\xa9"));
  EXPECT_TRUE(has_extension("x.\xc3\xa9", "\xc3\xa9"));
}

TEST(PathText, ShowsBytesThatAreNotUtf8AsReplacementCharacters) {
  EXPECT_EQ(path_text("dir/plan.xml"), "dir/plan.xml");
  // The lone \xff byte becomes the three-byte UTF-8 replacement character, and the bytes around it
  // stay as they were.
  EXPECT_EQ(path_text("pl\xff" "an.xml"), "pl\xef\xbf\xbd" "an.xml");
}
