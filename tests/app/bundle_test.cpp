/*
 * Tests the app layer's workspace helpers: reading and checking a document's source entry, finding
 * the first repeated document id, holding a requested compression level to a range, and refusing
 * to overwrite an output without force. Archives are written entry by entry with ZipWriter into
 * each test's own temporary folder, then reopened through ByteSource and BwkArchive. This lets a
 * test build archives the builder never writes, such as two documents sharing one id.
 */
#include "app/bundle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zip/byte_source.hpp"
#include "temp_dir.hpp"
#include "zip/writer.hpp"

using namespace brelo;
using namespace brelo::app;
namespace fs = std::filesystem;

namespace {

// Each test's own folder.
struct TempDir : brelo::app::testing::TempDir {
  TempDir() : brelo::app::testing::TempDir("bundle") {}
};

std::string read_text(const fs::path& path) {
  std::ostringstream out;
  out << std::ifstream(path, std::ios::binary).rdbuf();
  return out.str();
}

workspace::DocumentEntry doc(std::uint32_t id, std::string source_filename) {
  workspace::DocumentEntry d;
  d.id = id;
  d.source_filename = std::move(source_filename);
  d.display_name = "d";
  return d;
}

// A workspace written entry by entry, so that it may hold what the builder never writes: two
// documents with one id, each with its own entry.
workspace::BwkArchive open_archive(const fs::path& file, const workspace::Manifest& manifest,
                                   const std::vector<std::pair<std::string, std::string>>& entries) {
  // O_TRUNC makes a reused path start empty. The writer begins at the descriptor's present
  // position, so the archive starts at offset 0.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  zip::ZipWriter zip(fd);
  // The mimetype entry comes first and is stored, so its name sits at byte 30, right after the
  // fixed local header, and its content follows at byte 38.
  EXPECT_TRUE(zip.start_entry("mimetype", zip::EntryOptions::stored()));
  EXPECT_TRUE(zip.write(workspace::kMimetype));
  EXPECT_TRUE(zip.start_entry("manifest.json", zip::EntryOptions::zstd(3)));
  EXPECT_TRUE(zip.write(manifest.to_json_pretty()));
  for (const auto& [name, content] : entries) {
    EXPECT_TRUE(zip.start_entry(name, zip::EntryOptions::zstd(3)));
    EXPECT_TRUE(zip.write(content));
  }
  // finish must run before close, because the descriptor has to stay open until finish returns.
  EXPECT_TRUE(zip.finish());
  ::close(fd);
  // EXPECT rather than ASSERT: gtest's ASSERT macros can only be used in functions returning void.
  auto source = zip::ByteSource::open_file(file);
  EXPECT_TRUE(source);
  auto archive = workspace::BwkArchive::open(std::move(*source));
  // The streamed error message is only evaluated when the expectation fails.
  EXPECT_TRUE(archive) << archive.error().message();
  return std::move(*archive);
}

workspace::Manifest manifest_of(std::vector<workspace::DocumentEntry> documents) {
  workspace::Manifest m;
  m.bwk_version = 2;
  m.brelo_version = "0.7.2";
  m.created_at = "2026-01-02T03:04:05Z";
  m.documents = std::move(documents);
  return m;
}

// Turning the bytes into a string lets a mismatch print as readable text.
std::string as_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

// Both documents carry id 0, so each read has to find its entry through source_filename; the
// contents differ in length (4 and 5 bytes), so a read of the wrong entry shows.
TEST(DocumentSource, EachDocumentReadsItsOwnEntryEvenWhenIdsRepeat) {
  TempDir dir;
  auto archive = open_archive(dir.path() / "w.bwk",
                              manifest_of({doc(0, "sources/a.xml"), doc(0, "sources/b.xml")}),
                              {{"sources/a.xml", "<a/>"}, {"sources/b.xml", "<bb/>"}});
  const auto& docs = archive.manifest.documents;
  EXPECT_EQ(as_string(read_document_source(archive, docs[0]).value()), "<a/>");
  EXPECT_EQ(as_string(read_document_source(archive, docs[1]).value()), "<bb/>");
  EXPECT_TRUE(check_document_source(archive, docs[1]));
}

// docs[1] names an entry that was never written, and both read and check must report it with the
// same message.
TEST(DocumentSource, MissingOrOverTheLimitFailsAsAReadByIdWould) {
  TempDir dir;
  auto archive = open_archive(dir.path() / "w.bwk",
                              manifest_of({doc(0, "sources/a.xml"), doc(1, "sources/gone.xml")}),
                              {{"sources/a.xml", "12345"}});
  const auto& docs = archive.manifest.documents;
  const std::string dangling = "manifest references source \"sources/gone.xml\" but it is not in the archive";
  EXPECT_EQ(read_document_source(archive, docs[1]).error().message(), dangling);
  EXPECT_EQ(check_document_source(archive, docs[1]).error().message(), dangling);

  // "12345" is 5 bytes, so a limit of 4 refuses it with "5 bytes > 4 bytes", while a limit of 5
  // accepts it: the limit is inclusive.
  archive.source_size_limit = 4;
  const std::string too_large = "entry \"sources/a.xml\" exceeds size limit (5 bytes > 4 bytes)";
  EXPECT_EQ(check_document_source(archive, docs[0]).error().message(), too_large);
  EXPECT_EQ(read_document_source(archive, docs[0]).error().message(), too_large);
  archive.source_size_limit = 5;
  EXPECT_TRUE(check_document_source(archive, docs[0]));
}

TEST(FirstRepeatedId, TheFirstIdThatALaterDocumentRepeats) {
  EXPECT_EQ(first_repeated_id(manifest_of({})), std::nullopt);
  EXPECT_EQ(first_repeated_id(manifest_of({doc(0, "a"), doc(5, "b"), doc(1, "c")})), std::nullopt);
  // 7 repeats at index 2, before 4 repeats at index 3, so the answer is 7: the id whose repeat
  // comes first, not the id seen first.
  EXPECT_EQ(first_repeated_id(manifest_of({doc(4, "a"), doc(7, "b"), doc(7, "c"), doc(4, "d")})), 7u);
}

// No request yields 6. Anything below 1, including INT32_MIN, becomes 1; anything above 22,
// including INT32_MAX, becomes 22; values in between pass through.
TEST(CompressionLevel, DefaultOrHeldToZstdsRange) {
  const struct {
    std::optional<std::int32_t> requested;
    std::int32_t level;
  } cases[] = {
      {std::nullopt, 6}, {1, 1}, {0, 1}, {-5, 1}, {INT32_MIN, 1},
      {22, 22}, {23, 22}, {99, 22}, {INT32_MAX, 22}, {9, 9},
  };
  for (const auto& c : cases) {
    // -999 marks the nullopt case in the failure message.
    EXPECT_EQ(compression_level(c.requested), c.level) << c.requested.value_or(-999);
  }
}

// Without force, the existing file keeps its bytes and no w.bwk.tmp is left behind. With force, it
// is replaced by a fresh workspace whose first entry name, "mimetype", starts at byte 30.
TEST(WriteWorkspace, ReplacesAnExistingFileOnlyWithForce) {
  TempDir dir;
  const fs::path out = dir.path() / "w.bwk";
  std::ofstream(out) << "old";
  const auto refused = write_workspace(workspace::BwkBuilder::create(), out, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), out.string() + " already exists; pass --force to overwrite");
  EXPECT_EQ(read_text(out), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "w.bwk.tmp"));

  ASSERT_TRUE(write_workspace(workspace::BwkBuilder::create(), out, true));
  EXPECT_EQ(read_text(out).substr(30, 8), "mimetype");
}
