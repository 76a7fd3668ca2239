/*
 * Tests ZipWriter both through a raw file descriptor and through testing::write_archive and
 * stream_archive, then reads the output back with ZipArchive or checks bytes at fixed offsets. A
 * writer is built on an open descriptor; start_entry begins each entry, with EntryOptions choosing
 * stored or zstd and optionally a pledged size, write feeds its content, and finish completes the
 * archive, after which the tests close the descriptor themselves. Errors surface where the writer
 * detects them: duplicate or overlong names, the 65,536th entry and a start offset past 4 GiB at
 * start_entry, oversized content at write, and a broken size pledge at finish. le32 and le16 read
 * little-endian fields, the byte order of ZIP records.
 */
#include "zip/writer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "zip/reader.hpp"
#include "zip_fixtures.hpp"

namespace brelo::zip {
namespace {

using testing::Bytes;
using testing::Content;
using testing::TempDir;
using testing::read_file;
using testing::text_of;

std::uint32_t le32(const Bytes& b, std::size_t at) {
  // The top byte is cast before shifting by 24 so a value of 0x80 or more is not shifted into an
  // int's sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

const std::string kMime = "application/x.brelo-bwk";

TEST(ZipWriter, ExactLayoutOfAStoredFirstEntry) {
  TempDir dir;
  testing::write_archive(dir / "a.zip", {{"mimetype", Compression::Stored, kMime}});
  Bytes b = read_file(dir / "a.zip");
  // 137 bytes: a 30-byte local header, the 8-byte name, 23 bytes of text, a 46-byte central record
  // with its name, and the 22-byte end record.
  ASSERT_EQ(b.size(), 30u + 8 + 23 + 46 + 8 + 22);
  // Local header: signature, version 1.0, no flags, stored, 00:00 on 1980-01-01, CRC and sizes
  // patched in, no extra field; the text at byte 38.
  const Bytes local = {0x50, 0x4b, 0x03, 0x04, 10, 0, 0, 0, 0, 0, 0, 0, 0x21, 0};
  // Bytes 12–13 hold the DOS date 0x0021, which is (1980 - 1980) << 9 | 1 << 5 | 1, month 1 and
  // day 1; the time before it is zero.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 14), local);
  EXPECT_EQ(le32(b, 14), testing::crc_of(kMime));
  EXPECT_EQ(le32(b, 18), 23u);
  EXPECT_EQ(le32(b, 22), 23u);
  EXPECT_EQ(le16(b, 26), 8u);
  EXPECT_EQ(le16(b, 28), 0u);
  EXPECT_EQ(std::string(b.begin() + 30, b.begin() + 38), "mimetype");
  EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 61), kMime);
  // Central record: made by Unix 6.3, needed 1.0, mode 0100644, offset 0.
  const std::size_t c = 61;
  // The directory starts at 61 = 30 + 8 + 23.
  EXPECT_EQ(le32(b, c), 0x02014b50u);
  // 0x033F: the high byte 3 marks Unix, the low byte 63 version 6.3.
  EXPECT_EQ(le16(b, c + 4), 0x033Fu);
  EXPECT_EQ(le16(b, c + 6), 10u);
  EXPECT_EQ(le16(b, c + 12), 0u);
  EXPECT_EQ(le16(b, c + 14), 0x0021u);
  EXPECT_EQ(le32(b, c + 16), testing::crc_of(kMime));
  EXPECT_EQ(le16(b, c + 30), 0u);  // no extra field
  EXPECT_EQ(le16(b, c + 32), 0u);  // no comment
  // External attributes hold the Unix mode in their upper 16 bits.
  EXPECT_EQ(le32(b, c + 38), 0100644u << 16);
  EXPECT_EQ(le32(b, c + 42), 0u);
  // End record: one entry, the directory's size and offset, no comment.
  const std::size_t e = c + 54;
  // The end record follows 54 = 46 + 8 bytes of directory.
  EXPECT_EQ(le32(b, e), 0x06054b50u);
  EXPECT_EQ(le16(b, e + 8), 1u);
  EXPECT_EQ(le16(b, e + 10), 1u);
  EXPECT_EQ(le32(b, e + 12), 54u);
  EXPECT_EQ(le32(b, e + 16), 61u);
  EXPECT_EQ(le16(b, e + 20), 0u);
}

TEST(ZipWriter, RoundTripOfStoredAndZstdEntries) {
  TempDir dir;
  std::string big;
  // 300,000 numbers, with a newline after each multiple of 17 and a space otherwise: compressible
  // text, checked below to shrink by more than half at level 1.
  for (int i = 0; i < 300000; ++i) big += std::to_string(i) + (i % 17 ? ' ' : '\n');
  std::vector<Content> entries = {
      {"mimetype", Compression::Stored, kMime},
      {"manifest.json", Compression::Zstd, "{\n  \"bwk_version\": 2\n}", 6},
      {"sources/0000-big.xml", Compression::Zstd, big, 1},
      {"sources/0001-empty.xml", Compression::Zstd, "", 19},
      {"sources/0002-caf\xC3\xA9.geojson", Compression::Stored, "{}"},
  };
  testing::write_archive(dir / "r.zip", entries);
  auto source = ByteSource::open_file(dir / "r.zip");
  ASSERT_TRUE(source);
  auto archive = ZipArchive::open(std::move(*source));
  ASSERT_TRUE(archive) << archive.error().message();
  ASSERT_EQ(archive->size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntryInfo& info = archive->entry(i);
    EXPECT_EQ(info.name, entries[i].name);
    EXPECT_EQ(info.method, entries[i].compression == Compression::Zstd ? 93 : 0);
    EXPECT_EQ(info.uncompressed_size, entries[i].data.size());
    // Only entry 4 has a name beyond ASCII, so only it carries the UTF-8 flag.
    EXPECT_EQ(info.utf8_flag(), i == 4) << info.name;
    auto reader = archive->open_entry_at(i);
    ASSERT_TRUE(reader);
    // A limit of ~0 leaves the read uncapped.
    auto bytes = read_to_vec(*reader, ~std::uint64_t{0});
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(text_of(*bytes), entries[i].data) << info.name;
  }
  EXPECT_LT(archive->entry(2).compressed_size, big.size() / 2);
}

TEST(ZipWriter, ContentFedInSlicesMatchesThePledgedSize) {
  TempDir dir;
  // 3 MiB + 12,345 bytes, fed as three 1 MiB slices and a 12,345-byte tail, all within the pledged
  // size.
  std::string data(3 * (1 << 20) + 12345, 'q');
  int fd = ::open((dir / "s.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ZipWriter w(fd);
  ASSERT_TRUE(w.start_entry("s", EntryOptions::zstd(6, data.size())));
  for (std::size_t at = 0; at < data.size(); at += 1 << 20) {
    ASSERT_TRUE(w.write(std::string_view(data).substr(at, 1 << 20)));
  }
  // A pledge that the content does not keep is an error of completing the entry.
  ASSERT_TRUE(w.start_entry("short", EntryOptions::zstd(6, 10)));
  ASSERT_TRUE(w.write("abc"));
  auto finished = w.finish();
  ASSERT_FALSE(finished);
  // 3 bytes against a pledge of 10 are refused by the zstd encoder when finish completes the
  // entry.
  EXPECT_EQ(finished.error().message(), "i/o error: zstd: Src size is incorrect");
  ::close(fd);
}

TEST(ZipWriter, RefusesWhatTheClassicFormatCannotHold) {
  TempDir dir;
  int fd = ::open((dir / "x.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ZipWriter w(fd);
  ASSERT_TRUE(w.start_entry("a", {}));
  // The duplicate is refused whatever its options, and the writer stays usable, as the calls that
  // follow show.
  auto dup = w.start_entry("a", EntryOptions::zstd(3));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "invalid Zip archive: Duplicate filename");

  // Names are limited to 65,535 bytes, the largest 16-bit length; one byte more is refused.
  auto long_name = w.start_entry(std::string(65536, 'n'), {});
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().message(), "invalid Zip archive: file name too long");
  ASSERT_TRUE(w.start_entry(std::string(65535, 'n'), {}));

  // Content past 4,294,967,295 bytes: the size is refused before a byte is touched, so an
  // untouched reservation of address space stands in for the data.
  const std::size_t huge = std::size_t{1} << 32;
  // PROT_READ with MAP_NORESERVE maps 4 GiB of address space without committing memory; the writer
  // refuses the size before reading it.
  void* map = ::mmap(nullptr, huge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_TRUE(w.start_entry("big", EntryOptions::stored()));
  ASSERT_TRUE(w.write("x"));
  // The 1 byte already written plus 2^32 - 1 here makes 2^32, one past 4,294,967,295.
  auto too_big = w.write(std::span(static_cast<const std::uint8_t*>(map), huge - 1));
  ::munmap(map, huge);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message(), "Large file option has not been set");
  // The refused write leaves the archive able to finish, with its three entries.
  ASSERT_TRUE(w.finish());
  ::close(fd);

  auto archive = ZipArchive::open(*ByteSource::open_file(dir / "x.zip"));
  ASSERT_TRUE(archive) << archive.error().message();
  // Three entries: a, the 65,535-byte name and big.
  EXPECT_EQ(archive->size(), 3u);
  EXPECT_EQ(archive->entry(1).name.size(), 65535u);
}

TEST(ZipWriter, RefusesTheEntryAfterTheLastThatFitsTheDirectory) {
  TempDir dir;
  int fd = ::open((dir / "n.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ZipWriter w(fd);
  // 65,535 entries fill the 16-bit entry count of the end record.
  for (int i = 0; i < 65535; ++i) ASSERT_TRUE(w.start_entry(std::to_string(i), {}));
  auto one_more = w.start_entry("65535", {});
  ASSERT_FALSE(one_more);
  EXPECT_EQ(one_more.error().message(), "unsupported Zip archive: archive needs ZIP64");
  ASSERT_TRUE(w.finish());
  ::close(fd);
  auto archive = ZipArchive::open(*ByteSource::open_file(dir / "n.zip"));
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_EQ(archive->size(), 65535u);
  EXPECT_EQ(archive->entry(65534).name, "65534");
}

TEST(ZipWriter, RefusesOffsetsBeyondFourGibibytes) {
  // The archive starts where the descriptor stands; a sparse file puts that past 4 GiB.
  TempDir dir;
  int fd = ::open((dir / "o.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Seeking to 2^32 before the writer is built makes that position the archive's start.
  ASSERT_GE(::lseek(fd, 0x100000000, SEEK_SET), 0);
  ZipWriter w(fd);
  auto started = w.start_entry("a", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "unsupported Zip archive: archive needs ZIP64");
  ::close(fd);
}

std::string noise(std::size_t n) {
  std::string s;
  // A linear congruential step seeded with 7, keeping the high byte of each state, gives data that
  // compresses poorly.
  for (std::uint32_t x = 7; s.size() < n;) {
    x = x * 1103515245 + 12345;
    s += static_cast<char>(x >> 24);
  }
  return s;
}

TEST(ZipWriter, ASmallArchiveStreamsAsTheSameBytes) {
  TempDir dir;
  const std::vector<Content> entries = {
      {"mimetype", Compression::Stored, kMime},
      {"manifest.json", Compression::Zstd, "{\n  \"bwk_version\": 2\n}", 6},
      {"sources/0000-a.xml", Compression::Zstd, noise(200000), 3},
  };
  testing::write_archive(dir / "a.zip", entries);
  std::uint64_t size = 0;
  const Bytes streamed = testing::stream_archive(entries, size);
  // For a small archive, streaming and writing to a file give identical bytes, and size reports
  // the streamed length.
  EXPECT_EQ(streamed, read_file(dir / "a.zip"));
  EXPECT_EQ(size, streamed.size());
}

// An entry whose local header leaves the buffer before the entry is complete cannot be patched
// on a stream: it says so (flag bit 3, no figures) and a data descriptor follows its content.
TEST(ZipWriter, AStreamedEntryLargerThanTheBufferIsFollowedByADataDescriptor) {
  // 3 MiB of noise at level 1 and 1.5 MiB stored both outgrow the stream buffer; the mimetype and
  // the three-byte tail do not, as deferred below records.
  const std::string big = noise(3u << 20);
  const std::string plain = noise(1536u << 10);
  const std::vector<Content> entries = {
      {"mimetype", Compression::Stored, kMime},
      {"big", Compression::Zstd, big, 1},
      {"plain", Compression::Stored, plain},
      {"tail", Compression::Zstd, "end", 3},
  };
  std::uint64_t size = 0;
  const Bytes b = testing::stream_archive(entries, size);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(size, b.size());
  // The mimetype keeps its figures and its place at byte 38.
  EXPECT_EQ(le16(b, 6), 0u);
  EXPECT_EQ(le32(b, 18), 23u);
  EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 61), kMime);

  auto archive = ZipArchive::open(ByteSource::from_bytes(b));
  ASSERT_TRUE(archive) << archive.error().message();
  ASSERT_EQ(archive->size(), 4u);
  const bool deferred[] = {false, true, true, false};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntryInfo& info = archive->entry(i);
    SCOPED_TRACE(info.name);
    EXPECT_EQ((info.flags & 0x0008) != 0, deferred[i]);
    const std::size_t local = info.local_header_offset;
    EXPECT_EQ(le16(b, local + 6) & 0x0008, deferred[i] ? 8 : 0);
    auto raw = archive->open_raw_at(i);
    ASSERT_TRUE(raw);
    if (deferred[i]) {
      // A deferred local header leaves the CRC, the compressed size and the uncompressed size at
      // zero.
      EXPECT_EQ(le32(b, local + 14), 0u);
      EXPECT_EQ(le32(b, local + 18), 0u);
      EXPECT_EQ(le32(b, local + 22), 0u);
      // The descriptor starts right after the data: its signature, then the CRC and both sizes,
      // matching the central record.
      const std::size_t d = raw->data_offset + raw->compressed_size;
      EXPECT_EQ(le32(b, d), 0x08074b50u);
      EXPECT_EQ(le32(b, d + 4), info.crc32);
      EXPECT_EQ(le32(b, d + 8), info.compressed_size);
      EXPECT_EQ(le32(b, d + 12), info.uncompressed_size);
    } else {
      EXPECT_EQ(le32(b, local + 14), info.crc32);
      EXPECT_EQ(le32(b, local + 22), info.uncompressed_size);
    }
    auto reader = archive->open_entry_at(i);
    ASSERT_TRUE(reader);
    auto bytes = read_to_vec(*reader, std::uint64_t{1} << 30);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(text_of(*bytes), entries[i].data);
  }
}

TEST(ZipWriter, WriteErrorsCarryTheSystemText) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  ZipWriter w(fds[0]);  // a read-only end: seeking fails first
  auto started = w.start_entry("a", {});
  ASSERT_FALSE(started);
  // Seeking on a pipe fails with errno 29, and the message keeps the system's text.
  EXPECT_EQ(started.error().message(), "i/o error: Illegal seek (os error 29)");
  ::close(fds[0]);
}

}  // namespace
}  // namespace brelo::zip
