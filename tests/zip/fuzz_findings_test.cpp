// Inputs that the fuzz target fuzz/fuzz_zip.cpp found to crash the reader, kept byte for byte
// in data/fuzz/, each with what the reader must make of it now.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "zip/byte_source.hpp"
#include "zip/reader.hpp"
#include "zip_fixtures.hpp"

namespace brelo::zip {
namespace {

using testing::Bytes;
using testing::ForgedEntry;
using testing::forge;
using testing::read_file;
using testing::text_of;

// A directory record with an empty name and no extra field made the reader ask its source for
// zero bytes into a buffer that had never been allocated, and the copy received a null pointer.
TEST(ZipFuzzFindings, DirectoryRecordWithNothingAfterItsFixedPart) {
  auto archive = ZipArchive::open(
      ByteSource::from_bytes(read_file(BRELO_TEST_DATA "/fuzz/empty-name-entry.zip")));
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().message(), "invalid Zip archive: invalid central directory header");
}

TEST(ZipFuzzFindings, EntryWithAnEmptyNameIsListedAndRead) {
  auto archive = ZipArchive::open(ByteSource::from_bytes(forge({ForgedEntry::stored("", "x")})));
  ASSERT_TRUE(archive) << archive.error().message();
  ASSERT_EQ(archive->size(), 1u);
  EXPECT_EQ(archive->entry(0).name, "");
  auto entry = archive->open_entry("");
  ASSERT_TRUE(entry);
  auto bytes = read_to_vec(*entry, 16);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(text_of(*bytes), "x");
}

TEST(ZipFuzzFindings, ReadingNothingFromAnySourceGivesZero) {
  Bytes none;
  auto empty = ByteSource::from_view(std::span<const std::uint8_t>(none));
  auto some = ByteSource::from_bytes({1, 2, 3});
  for (ByteSource* source : {&empty, &some}) {
    auto n = source->read_at(0, std::span<std::uint8_t>());
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0u);
  }
}

}  // namespace
}  // namespace brelo::zip
