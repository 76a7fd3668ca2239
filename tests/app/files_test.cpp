#include "app/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/paths.hpp"
#include "temp_dir.hpp"

using namespace brelo::app;
namespace fs = std::filesystem;

namespace {

// Each test's own folder.
struct TempDir : brelo::app::testing::TempDir {
  TempDir() : brelo::app::testing::TempDir("files") {}
};

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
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

TEST(PathStem, TheNameBeforeItsLastDot) {
  const struct {
    const char* path;
    std::optional<std::string> stem;
  } cases[] = {
      {"Site.XML", "Site"},
      {"deep/er/x.tar.xml", "x.tar"},
      {"a:b.xml", "a:b"},
      {"..xml", "."},
      {".xml", ".xml"},  // a leading dot starts the name, it is no extension
      {"notes", "notes"},
      {"dir/plan.ifcx/", "plan"},
      {"dir/plan.ifcx/.", "plan"},
      {"..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_stem(c.path), c.stem) << c.path;
  }
}

TEST(ReadFile, WholeContentOrTheSystemError) {
  TempDir dir;
  const std::string text(3 << 20, 'x');  // larger than one read
  write(dir.path() / "a.xml", text);
  const auto bytes = read_file(dir.path() / "a.xml");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);

  write(dir.path() / "empty.xml", "");
  ASSERT_TRUE(read_file(dir.path() / "empty.xml"));
  EXPECT_TRUE(read_file(dir.path() / "empty.xml")->empty());

  EXPECT_EQ(read_file(dir.path() / "missing.xml").error(), ENOENT);
  EXPECT_EQ(read_file(dir.path()).error(), EISDIR);
}

TEST(ReadFile, APipeIsReadToItsEnd) {
  TempDir dir;
  const fs::path fifo = dir.path() / "in.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text(200000, 'y');  // more than a pipe buffer: arrives in pieces
  std::thread writer([&] { write(fifo, text); });
  const auto bytes = read_file(fifo);
  writer.join();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), text.size());
}

TEST(FileSize, FollowsLinksAndIsZeroWhenUnknown) {
  TempDir dir;
  write(dir.path() / "w.bwk", "12345");
  fs::create_symlink("w.bwk", dir.path() / "link.bwk");
  EXPECT_EQ(brelo::app::file_size(dir.path() / "w.bwk"), 5u);
  EXPECT_EQ(brelo::app::file_size(dir.path() / "link.bwk"), 5u);
  EXPECT_EQ(brelo::app::file_size(dir.path() / "missing.bwk"), 0u);
}

TEST(PathIsTaken, ALinkCountsAsItselfDanglingOrNot) {
  TempDir dir;
  fs::create_symlink("nowhere", dir.path() / "dangling.bwk");
  write(dir.path() / "w.bwk", "x");
  EXPECT_TRUE(path_is_taken(dir.path() / "dangling.bwk"));
  EXPECT_TRUE(path_is_taken(dir.path() / "w.bwk"));
  EXPECT_TRUE(path_is_taken(dir.path()));
  EXPECT_FALSE(path_is_taken(dir.path() / "missing.bwk"));
}
