/*
 * Tests the file helpers that commands use to read their inputs. path_stem gives a name without
 * its last extension, and read_file returns a file's whole content or the errno that stopped it.
 * file_size gives the size behind links, with zero for anything it cannot see, and
 * read_regular_source and regular_source_size take a source only when it is a regular file within
 * a byte limit. source_fault_text turns each refusal into the line shown to the user, so the tests
 * check that text as well as the outcome.
 */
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

TEST(PathStem, TheNameBeforeItsLastDot) {
  // There is no stem for a path with no name in it (.., / and the empty path), while a trailing
  // slash or /. is passed over to reach plan.ifcx.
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

  // The error holds the errno itself: ENOENT for a missing file, EISDIR for a folder.
  EXPECT_EQ(read_file(dir.path() / "missing.xml").error(), ENOENT);
  EXPECT_EQ(read_file(dir.path()).error(), EISDIR);
}

TEST(ReadFile, APipeIsReadToItsEnd) {
  TempDir dir;
  const fs::path fifo = dir.path() / "in.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text(200000, 'y');  // more than a pipe buffer: arrives in pieces
  std::thread writer([&] { write(fifo, text); });
  // This runs while the writer thread is still writing, so the whole size only arrives if
  // read_file keeps reading until the pipe is closed.
  const auto bytes = read_file(fifo);
  writer.join();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), text.size());
}

TEST(FileSize, FollowsLinksAndIsZeroWhenUnknown) {
  TempDir dir;
  write(dir.path() / "w.bwk", "12345");
  fs::create_symlink("w.bwk", dir.path() / "link.bwk");
  // Through the link the target's 5 bytes are counted, and a missing file gives 0 instead of an
  // error.
  EXPECT_EQ(brelo::app::file_size(dir.path() / "w.bwk"), 5u);
  EXPECT_EQ(brelo::app::file_size(dir.path() / "link.bwk"), 5u);
  EXPECT_EQ(brelo::app::file_size(dir.path() / "missing.bwk"), 0u);
}

// A source is taken only when it is a regular file within the limit, and that is known before
// a byte is read: a FIFO without a writer or a device answers at once.
TEST(ReadRegularSource, RegularFilesWithinTheLimitOnly) {
  TempDir dir;
  write(dir.path() / "a.xml", "0123456789");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.xml").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.xml");
  fs::create_symlink("a.xml", dir.path() / "link.xml");

  const auto bytes = read_regular_source(dir.path() / "link.xml", 10);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "0123456789");
  // regular_source_size makes the same checks without reading; 10 bytes at a limit of 10 is taken,
  // so the limit is inclusive.
  EXPECT_EQ(regular_source_size(dir.path() / "a.xml", 10).value(), 10u);

  const struct {
    const char* name;
    std::uint64_t limit;
    std::string text;
  } refused[] = {
      {"fifo.xml", 100, "fifo.xml is not a regular file"},
      {"zero.xml", 100, "zero.xml is not a regular file"},
      {".", 100, ". is not a regular file"},
      {"a.xml", 9, "a.xml exceeds size limit (10 bytes > 9 bytes)"},
      {"missing.xml", 100, "reading missing.xml: No such file or directory (os error 2)"},
  };
  // Both functions must refuse each case with the same fault, and the text starts from the name as
  // given, not the full path.
  for (const auto& c : refused) {
    const auto read = read_regular_source(dir.path() / c.name, c.limit);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(source_fault_text(c.name, read.error()), c.text);
    const auto size = regular_source_size(dir.path() / c.name, c.limit);
    ASSERT_FALSE(size) << c.name;
    EXPECT_EQ(source_fault_text(c.name, size.error()), c.text);
  }
  // Running out of memory is reported without the file's name.
  EXPECT_EQ(source_fault_text("x", SourceFault{SourceFault::Kind::OutOfMemory}), "out of memory");
}
