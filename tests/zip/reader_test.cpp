/*
 * Tests ZipArchive reading against archives forged in memory, where each ForgedEntry's fields can
 * be set freely, including values that disagree with the data. Archives are opened over
 * ByteSource::from_bytes, or over a file source in the last test; entries are found by name or
 * index, and read_to_vec drains a reader up to a byte limit. The helpers split failures by stage:
 * open_bytes throws when the archive itself will not open, and read_or_error returns text prefixed
 * "zip: " when opening the entry fails and "io: " when reading fails, so each case compares one
 * string. Several tests patch forged bytes at offsets counted back from the end, where the 22-byte
 * end record follows the 46-byte central records and their names.
 */
#include "zip/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zip_fixtures.hpp"

namespace brelo::zip {
namespace {

using testing::Bytes;
using testing::ForgedEntry;
using testing::bytes_of;
using testing::forge;
using testing::text_of;

// Throws with the error text so a test whose archive should open fails loudly; tests that expect
// an open failure call ZipArchive::open directly instead.
ZipArchive open_bytes(Bytes bytes) {
  auto archive = ZipArchive::open(ByteSource::from_bytes(std::move(bytes)));
  if (!archive) throw std::runtime_error(archive.error().message());
  return std::move(*archive);
}

// Reads an entry whole; the error's text on failure.
std::string read_or_error(ZipArchive& archive, std::string_view name,
                          std::uint64_t limit = 1 << 20) {
  // The prefix tells the stage: "zip" when locating or checking the entry fails, "io" when
  // decoding or the checksum fails, as the error cases below show.
  auto reader = archive.open_entry(name);
  if (!reader) return "zip: " + reader.error().message();
  // The default limit is 1 MiB; read_to_vec stops at the limit rather than failing, as
  // ReadsStopAtTheCallersLimit shows.
  auto bytes = read_to_vec(*reader, limit);
  if (!bytes) return "io: " + bytes.error().message();
  return text_of(*bytes);
}

// 45 + 300 = 345 bytes, a size that fits in the low two bytes of a size field, which
// StoredDataPastTheEndOfTheFileIsTruncated relies on.
const std::string kText = "The quick brown fox jumps over the lazy dog. " + std::string(300, 'z');

TEST(ZipReader, ReadsEachMethodInDirectoryOrder) {
  ZipArchive archive = open_bytes(forge({
      ForgedEntry::stored("b/stored.txt", kText),
      ForgedEntry::deflated("a/deflated.txt", kText),
      ForgedEntry::zstd("c/zstd.txt", kText),
      ForgedEntry::stored("empty", ""),
  }));
  ASSERT_EQ(archive.size(), 4u);
  // Entries keep directory order, not name order: b, a, c.
  EXPECT_EQ(archive.entry(0).name, "b/stored.txt");
  EXPECT_EQ(archive.entry(1).name, "a/deflated.txt");
  EXPECT_EQ(archive.entry(2).name, "c/zstd.txt");
  // 93 is the method number zstd entries carry, as the writer tests also expect.
  EXPECT_EQ(archive.entry(2).method, 93);
  EXPECT_EQ(archive.entry(2).uncompressed_size, kText.size());
  EXPECT_EQ(archive.entry(2).unix_mode(), 0100644u);
  for (auto name : {"b/stored.txt", "a/deflated.txt", "c/zstd.txt"}) {
    EXPECT_EQ(read_or_error(archive, name), kText) << name;
  }
  // An empty stored entry reads as no bytes and no error.
  EXPECT_EQ(read_or_error(archive, "empty"), "");
}

TEST(ZipReader, LookupIsByExactBytes) {
  ZipArchive archive = open_bytes(forge({ForgedEntry::stored("Sources/\xC3\xA9.xml", "x")}));
  // Matching is by bytes: a different case in the second call and a shortened name in the third
  // both miss.
  EXPECT_TRUE(archive.find("Sources/\xC3\xA9.xml").has_value());
  EXPECT_FALSE(archive.find("sources/\xC3\xA9.xml").has_value());
  EXPECT_FALSE(archive.find("Sources/\xC3\xA9.xm").has_value());
  // A missing name fails at the zip stage, when the entry is opened.
  EXPECT_EQ(read_or_error(archive, "sources/\xC3\xA9.xml"),
            "zip: specified file not found in archive");
}

TEST(ZipReader, SmallReadsAcrossStreamBoundaries) {
  // Many one-byte reads exercise the state kept between calls of every decoder.
  std::string big;
  // 50,000 values of i*7919 mod 10007, each followed by a comma, giving varied text that is not
  // random.
  for (int i = 0; i < 50000; ++i) big += std::to_string(i * 7919 % 10007) + ',';
  ZipArchive archive = open_bytes(forge({ForgedEntry::deflated("d", big), ForgedEntry::zstd("z", big)}));
  for (auto name : {"d", "z"}) {
    auto reader = archive.open_entry(name);
    ASSERT_TRUE(reader);
    std::string got;
    std::uint8_t byte[3];
    for (;;) {
      // Request sizes cycle through 1, 2 and 3 with the count read so far, so each decoder is
      // resumed at shifting offsets; a return of 0 ends the entry.
      auto n = reader->read(std::span(byte, 1 + got.size() % 3));
      ASSERT_TRUE(n) << n.error().message();
      if (*n == 0) break;
      got.append(reinterpret_cast<char*>(byte), *n);
    }
    // After a read that returned 0, the reader reports itself finished.
    EXPECT_TRUE(reader->finished());
    EXPECT_EQ(got, big) << name;
  }
}

TEST(ZipReader, ZstdEntryOfSeveralFrames) {
  // Only data is replaced: two frames that decode in turn to the 23 bytes the entry was built
  // from, so the reader must go on past the end of the first frame.
  ForgedEntry e = ForgedEntry::zstd("two", "first half, second half");
  e.data = testing::zstd_frame("first half, ");
  Bytes second = testing::zstd_frame("second half");
  e.data.insert(e.data.end(), second.begin(), second.end());
  ZipArchive archive = open_bytes(forge({e}));
  EXPECT_EQ(read_or_error(archive, "two"), "first half, second half");
}

TEST(ZipReader, ForgedEntriesGiveTheirErrors) {
  // Copies the entry, applies one change and returns the copy, so each case differs from a sound
  // entry in one respect.
  auto with = [](ForgedEntry e, auto change) { change(e); return e; };
  struct Case {
    const char* label;
    ForgedEntry entry;
    std::string expected;
  };
  // CRC flips, truncation and garbage surface only while reading (io), while the encryption flag
  // and unknown methods are refused when the entry is opened (zip).
  const Case cases[] = {
      {"stored, wrong CRC", with(ForgedEntry::stored("e", kText), [](auto& e) { e.crc ^= 1; }),
       "io: invalid checksum"},
      {"deflate, wrong CRC", with(ForgedEntry::deflated("e", kText), [](auto& e) { e.crc ^= 1; }),
       "io: invalid checksum"},
      {"zstd, wrong CRC", with(ForgedEntry::zstd("e", kText), [](auto& e) { e.crc ^= 1; }),
       "io: invalid checksum"},
      {"deflate, stream cut short",
       with(ForgedEntry::deflated("e", kText), [](auto& e) { e.data.resize(e.data.size() - 3); }),
       "io: truncated compressed data"},
      {"zstd, stream cut short",
       with(ForgedEntry::zstd("e", kText), [](auto& e) { e.data.resize(e.data.size() - 3); }),
       "io: truncated compressed data"},
      {"zstd, no frame at all", with(ForgedEntry::zstd("e", ""), [](auto& e) { e.data.clear(); }),
       "io: truncated compressed data"},
      {"deflate, garbage",
       with(ForgedEntry::deflated("e", kText), [](auto& e) { e.data.assign(20, 0xFF); }),
       "io: inflate: invalid block type"},
      {"zstd, garbage",
       with(ForgedEntry::zstd("e", kText), [](auto& e) { e.data.assign(20, 0xFF); }),
       "io: zstd: Unknown frame descriptor"},
      {"encrypted", with(ForgedEntry::stored("e", kText), [](auto& e) { e.flags |= 1; }),
       "zip: unsupported Zip archive: encrypted entries are not supported"},
      {"encrypted AES (method 99)",
       with(ForgedEntry::stored("e", kText), [](auto& e) { e.flags |= 1; e.method = 99; }),
       "zip: unsupported Zip archive: encrypted entries are not supported"},
      {"bzip2 (method 12)", with(ForgedEntry::stored("e", kText), [](auto& e) { e.method = 12; }),
       "zip: unsupported Zip archive: compression method 12 not supported"},
  };
  for (const Case& c : cases) {
    // Each case gets its own single-entry archive.
    ZipArchive archive = open_bytes(forge({c.entry}));
    EXPECT_EQ(read_or_error(archive, "e"), c.expected) << c.label;
  }
}

TEST(ZipReader, StoredDataPastTheEndOfTheFileIsTruncated) {
  Bytes bytes = forge({ForgedEntry::stored("e", kText)});
  // Claim more stored bytes than the file holds, in the directory only.
  std::size_t cd = bytes.size() - 22 - 46 - 1;
  // The single central record starts 22 + 46 + 1 bytes before the end; its bytes 20 and 24 begin
  // the compressed and uncompressed sizes, and writing 0xFF, 0x7F into the low two bytes of each
  // raises both from 345 to 0x7FFF = 32767, far past the file's end, yet the archive still opens.
  bytes[cd + 20] = bytes[cd + 24] = 0xFF;
  bytes[cd + 21] = bytes[cd + 25] = 0x7F;
  ZipArchive archive = open_bytes(bytes);
  EXPECT_EQ(read_or_error(archive, "e", 1u << 20), "io: truncated compressed data");
}

TEST(ZipReader, ReadsStopAtTheCallersLimit) {
  // A declared size of 10 bytes that inflates to a megabyte is cut off at the limit.
  std::string mega(1 << 20, 'a');
  ForgedEntry bomb = ForgedEntry::deflated("bomb", mega);
  bomb.uncompressed_size = 10;
  ForgedEntry zbomb = ForgedEntry::zstd("zbomb", mega);
  zbomb.uncompressed_size = 10;
  ZipArchive archive = open_bytes(forge({bomb, zbomb}));
  for (auto name : {"bomb", "zbomb"}) {
    auto reader = archive.open_entry(name);
    ASSERT_TRUE(reader);
    // A limit of 1001 returns exactly 1001 bytes and no error: the declared 10 bytes neither cap
    // the read nor make it fail.
    auto bytes = read_to_vec(*reader, 1001);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 1001u) << name;
  }
}

TEST(ZipReader, DeclaredSizeIsNotAllocated) {
  // A 4 GiB declaration over a few bytes of content reserves at most 64 MiB and returns the
  // bytes that really arrive (the checksum still holds them to account).
  ForgedEntry e = ForgedEntry::zstd("e", "tiny");
  // 0xFFFFFFF0 is 4,294,967,280, just under the 32-bit maximum; the entry reports it unchanged
  // while reading yields four bytes.
  e.uncompressed_size = 0xFFFFFFF0;
  ZipArchive archive = open_bytes(forge({e}));
  EXPECT_EQ(archive.entry(0).uncompressed_size, 0xFFFFFFF0u);
  EXPECT_EQ(read_or_error(archive, "e", std::uint64_t{1} << 40), "tiny");
}

TEST(ZipReader, ContentPastTheFirstReservationGrowsTheBuffer) {
  // More than the 64 MiB reserved up front, once declared truly and once declared as 1 byte
  // (zstd keeps the forged archive small).
  std::string big((64u << 20) + 4097, '\0');
  // Every 4096th byte takes the low byte of its block index and the rest stay zero, so a lost or
  // repeated block fails the memcmp; 64 MiB + 4097 bytes runs just past the first reservation.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
  ForgedEntry understated = ForgedEntry::zstd("understated", big);
  understated.uncompressed_size = 1;
  ZipArchive archive = open_bytes(forge({ForgedEntry::zstd("true", big), understated}));
  for (auto name : {"true", "understated"}) {
    // The exact size and a far larger limit must both return the whole content and finish; each
    // pass opens a new reader because a reader is used up.
    for (std::uint64_t limit : {std::uint64_t{big.size()}, std::uint64_t{1} << 40}) {
      auto reader = archive.open_entry(name);
      ASSERT_TRUE(reader);
      auto bytes = read_to_vec(*reader, limit);
      ASSERT_TRUE(bytes) << bytes.error().message();
      ASSERT_EQ(bytes->size(), big.size()) << name << " " << limit;
      EXPECT_TRUE(reader->finished()) << name << " " << limit;
      EXPECT_EQ(std::memcmp(bytes->data(), big.data(), big.size()), 0);
    }
  }
  auto reader = archive.open_entry("understated");
  // One byte short of the content, the limit cuts the read without error, even though the entry
  // declares a size of 1.
  auto cut = read_to_vec(*reader, big.size() - 1);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), big.size() - 1);
}

TEST(ZipReader, DuplicateNamesAreRefusedAtOpen) {
  auto archive = ZipArchive::open(ByteSource::from_bytes(
      forge({ForgedEntry::stored("a", "1"), ForgedEntry::stored("b", "2"), ForgedEntry::stored("a", "3")})));
  ASSERT_FALSE(archive);
  // The repeated name is caught when the directory is read, not when the second "a" is looked up.
  EXPECT_EQ(archive.error().message(), "invalid Zip archive: Duplicate filename");
}

// Every record must own its local entry, as careful unzip tools demand: records that share
// stored bytes would let a small archive expand once per record. Where the directory alone
// shows it, the archive does not open; where the local header shows it, that entry does not.
TEST(ZipReader, EachRecordOwnsItsLocalEntry) {
  const std::string overlap = "invalid Zip archive: overlapping entries";
  const std::string other_name = "invalid Zip archive: local file header name does not match central directory";
  // Each record built here points its local_of at entry index of, so it claims a local header
  // another record already owns.
  auto at_entry = [](std::string name, std::size_t of) {
    ForgedEntry e = ForgedEntry::stored(std::move(name), "1111");
    e.local_of = of;
    return e;
  };
  // The local header gets a different name from the central record, which only reading or locating
  // the entry detects.
  auto local_name = [](std::string name, std::string local) {
    ForgedEntry e = ForgedEntry::stored(std::move(name), "1111");
    e.local_name = std::move(local);
    return e;
  };
  const Bytes two = forge({ForgedEntry::stored("a", "1111"), ForgedEntry::stored("b", "2222")});
  const std::size_t cd = two.size() - 22 - 2 * 47;  // two records of 46 bytes and a 1-byte name
  auto patched = [&](std::size_t at, std::uint8_t value) {
    Bytes b = two;
    b[at] = value;
    return b;
  };
  Bytes swapped = two;
  // Swapping the two 47-byte records lists b before a in the directory while the local entries
  // stay in file order; this must still open and read.
  std::swap_ranges(swapped.begin() + cd, swapped.begin() + cd + 47, swapped.begin() + cd + 47);
  std::vector<ForgedEntry> sixteen{ForgedEntry::stored("a", "1111")};
  // Fifteen more records all point at the first entry's local header.
  for (std::size_t i = 1; i < 16; ++i) sixteen.push_back(at_entry("a" + std::to_string(i), 0));

  struct Case {
    const char* label;
    Bytes bytes;
    std::string open_error;  // empty: opens, and "a" and "b" read as given
    std::string a = "1111";
    std::string b = "2222";
  };
  // In the two-entry archive a's data starts at byte 31 and b's header at 35. Claiming 40 bytes
  // runs to 71, over b, and the directory alone refuses it. Claiming 5 ends at 36, one byte into
  // b's header, which shows only once a's local header is read, so the archive opens and reading a
  // fails. Byte 28 is a's local extra length; setting it to 1 moves a's data to 32–36, again one
  // byte into b.
  const Case cases[] = {
      {"sound", two, ""},
      {"records in another order than their entries", swapped, ""},
      {"two records at one entry", forge({ForgedEntry::stored("a", "1111"), at_entry("b", 0)}), overlap},
      {"sixteen records at one entry", forge(sixteen), overlap},
      {"a record at the second of three entries",
       forge({ForgedEntry::stored("a", "1111"), ForgedEntry::stored("b", "2222"), at_entry("c", 1)}), overlap},
      {"compressed bytes claimed over the next entry", patched(cd + 20, 40), overlap},
      {"compressed bytes claimed into the next entry by less than the name", patched(cd + 20, 5), "",
       "zip: " + overlap},
      {"local extra field pushing the data into the next entry", patched(28, 1), "",
       "zip: " + overlap},
      {"local header bearing another name", forge({local_name("a", "x"), ForgedEntry::stored("b", "2222")}), "",
       "zip: " + other_name},
      {"local name longer", forge({local_name("a", "ab"), ForgedEntry::stored("b", "2222")}), "",
       "zip: " + other_name},
      {"local name empty", forge({local_name("a", ""), ForgedEntry::stored("b", "2222")}), "",
       "zip: " + other_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto archive = ZipArchive::open(ByteSource::from_bytes(c.bytes));
    if (!c.open_error.empty()) {
      ASSERT_FALSE(archive);
      EXPECT_EQ(archive.error().message(), c.open_error);
      continue;
    }
    ASSERT_TRUE(archive) << archive.error().message();
    EXPECT_EQ(read_or_error(*archive, "a"), c.a);
    EXPECT_EQ(read_or_error(*archive, "b"), c.b);
    // Locating an entry without reading it makes the same checks.
    auto raw = archive->open_raw_at(*archive->find("a"));
    // Locating gives "located" where a reads as given, and otherwise the same error that reading
    // gave, with the zip prefix added to match.
    EXPECT_EQ(raw ? std::string("located") : "zip: " + raw.error().message(),
              c.a == "1111" ? std::string("located") : c.a);
  }
}

TEST(ZipReader, Zip64DirectoryAndExtraFields) {
  Bytes bytes = forge({ForgedEntry::stored("mimetype", "application/x.brelo-bwk"),
                       ForgedEntry::zstd("manifest.json", kText)},
                      /*zip64=*/true);
  ZipArchive archive = open_bytes(bytes);
  ASSERT_EQ(archive.size(), 2u);
  EXPECT_EQ(archive.entry(1).name, "manifest.json");
  EXPECT_EQ(archive.entry(1).uncompressed_size, kText.size());
  // With zip64 records, the first entry's offset must still come out as 0.
  EXPECT_EQ(archive.entry(0).local_header_offset, 0u);
  EXPECT_EQ(read_or_error(archive, "mimetype"), "application/x.brelo-bwk");
  EXPECT_EQ(read_or_error(archive, "manifest.json"), kText);
}

TEST(ZipReader, ArchiveCommentIsSkipped) {
  // The comment holds the end-record signature bytes, so the reader must not take the signature
  // inside the comment for the end record.
  ZipArchive archive = open_bytes(forge({ForgedEntry::stored("a", "1")}, false, "a comment PK\x05\x06 x"));
  EXPECT_EQ(read_or_error(archive, "a"), "1");
}

TEST(ZipReader, BrokenStructureErrors) {
  auto open_error = [](Bytes bytes) {
    auto archive = ZipArchive::open(ByteSource::from_bytes(std::move(bytes)));
    return archive ? std::string("opened") : archive.error().message();
  };
  // An empty input and a plain XML file both lack an end record.
  EXPECT_EQ(open_error(bytes_of("")), "invalid Zip archive: could not find end of central directory");
  EXPECT_EQ(open_error(bytes_of("<?xml version=\"1.0\"?><LandXML/>")),
            "invalid Zip archive: could not find end of central directory");

  Bytes good = forge({ForgedEntry::stored("a", "1"), ForgedEntry::stored("b", "2")});
  Bytes bad_central = good;
  bad_central[bad_central.size() - 22 - 2 * 47] ^= 0xFF;  // first central signature
  EXPECT_EQ(open_error(bad_central), "invalid Zip archive: invalid central directory header");

  Bytes count_too_high = good;
  // Byte 10 of the end record is the total entry count; claiming three where two exist is reported
  // as a bad central header.
  count_too_high[count_too_high.size() - 22 + 10] = 3;  // three entries claimed, two present
  EXPECT_EQ(open_error(count_too_high), "invalid Zip archive: invalid central directory header");

  Bytes offset_past_end = good;
  // Byte 19 is the top byte of the directory offset; 0x7F pushes the offset near 2 GiB, past the
  // end of the data.
  offset_past_end[offset_past_end.size() - 22 + 19] = 0x7F;
  EXPECT_EQ(open_error(offset_past_end), "invalid Zip archive: invalid central directory header");

  Bytes bad_local = good;
  // Only a's local header is damaged: the archive opens, a fails when reached and b still reads.
  bad_local[0] ^= 0xFF;
  ZipArchive archive = open_bytes(bad_local);
  EXPECT_EQ(read_or_error(archive, "a"), "zip: invalid Zip archive: local header signature wrong");
  EXPECT_EQ(read_or_error(archive, "b"), "2");
  auto raw = archive.open_raw_at(0);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message(), "invalid Zip archive: local header signature wrong");
}

TEST(ZipReader, RawOpenGivesSizesWithoutCheckingTheMethod) {
  // Method 12 makes a normal open fail, but raw opening reports the figures without checking the
  // method.
  ForgedEntry odd = ForgedEntry::stored("sources/odd.bin", "abcdef");
  odd.method = 12;
  ZipArchive archive = open_bytes(forge({ForgedEntry::zstd("sources/a.xml", kText), odd}));
  auto a = archive.open_raw_at(0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "sources/a.xml");
  EXPECT_EQ(a->method, 93);
  EXPECT_EQ(a->compressed_size, testing::zstd_frame(kText).size());
  EXPECT_EQ(a->uncompressed_size, kText.size());
  // A 30-byte local header plus the 13-byte name, with no extra field.
  EXPECT_EQ(a->data_offset, 30u + 13u);
  auto b = archive.open_raw_at(1);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->compressed_size, 6u);
}

TEST(ZipReader, FileSourceThroughItsBuffer) {
  testing::TempDir dir;
  std::string big(200000, '\0');
  // 200,000 letters in a repeating pattern.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i * 31 % 26);
  testing::write_file(dir / "t.zip", forge({ForgedEntry::stored("s", big), ForgedEntry::deflated("d", big),
                                            ForgedEntry::zstd("z", big)}));
  auto source = ByteSource::open_file(dir / "t.zip");
  ASSERT_TRUE(source);
  auto archive = ZipArchive::open(std::move(*source));
  ASSERT_TRUE(archive) << archive.error().message();
  // Interleaved readers share the one source.
  auto s = archive->open_entry("s");
  auto z = archive->open_entry("z");
  ASSERT_TRUE(s && z);
  std::vector<std::uint8_t> a(5000), b(7000);
  // Each first read fills its whole request, so the stored and zstd readers take turns on the one
  // source without disturbing each other's position.
  ASSERT_EQ(s->read(a).value(), 5000u);
  ASSERT_EQ(z->read(b).value(), 7000u);
  EXPECT_EQ(std::string(a.begin(), a.end()), big.substr(0, 5000));
  EXPECT_EQ(std::string(b.begin(), b.end()), big.substr(0, 7000));
  // Full reads then run through all three, with s reopened from the start.
  for (auto name : {"s", "d", "z"}) EXPECT_EQ(read_or_error(*archive, name), big) << name;

  auto missing = ByteSource::open_file(dir / "absent.zip");
  ASSERT_FALSE(missing);
  // The message carries the system text and the errno.
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brelo::zip
