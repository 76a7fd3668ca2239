/*
 * Tests for opening a .bwk workspace and reading its entries. Archives are forged in memory from
 * ForgedEntry values, with the declared size, checksum, flags, method or local name altered to
 * reach one failure, and each test compares either the BwkError value or its message. The tests
 * cover, in turn, which mimetype and manifest entries open, reads of sources by manifest id, the
 * per-entry size limit, the expansion ratio bound and the whole-workspace allowance that every
 * read draws from. An opened archive keeps state between reads: its meter adds up every
 * decompressed byte, so within a test the order of source_bytes calls matters.
 */
#include "workspace/reader.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "workspace_fixtures.hpp"

namespace brelo::workspace {
namespace {

using namespace testing;

// One LandXML source with id 1 and no entry behind it; the cases that open with this manifest show
// that opening never looks for the sources it names.
const std::string kManifest = manifest_json({{1, "sources/0001-a.xml"}});

// Overwrites only the declared uncompressed size and leaves the content as given, so an entry can
// claim more or less than it holds.
ForgedEntry with_declared_size(ForgedEntry e, std::uint64_t size) {
  e.uncompressed_size = size;
  return e;
}

TEST(BwkArchiveOpenTest, ForgedArchives) {
  struct Case {
    const char* label;
    Bytes bytes;
    std::string error;  // empty: opens
  };
  const auto manifest = ForgedEntry::zstd("manifest.json", kManifest);
  auto mimetype = [](std::string_view content) { return ForgedEntry::stored("mimetype", content); };
  const std::vector<Case> cases = {
      {"stored first", forge({mimetype_entry(), manifest}), ""},
      {"after the manifest", forge({manifest, mimetype_entry()}), ""},
      {"zstd mimetype", forge({ForgedEntry::zstd("mimetype", "application/x.brelo-bwk"), manifest}), ""},
      {"deflated mimetype", forge({ForgedEntry::deflated("mimetype", "application/x.brelo-bwk"), manifest}), ""},
      {"line feed after", forge({mimetype("application/x.brelo-bwk\n"), manifest}), ""},
      {"spaces around", forge({mimetype("  application/x.brelo-bwk \t"), manifest}), ""},
      {"no-break space around", forge({mimetype("\u00a0application/x.brelo-bwk\u3000"), manifest}), ""},
      {"upper case", forge({mimetype("APPLICATION/X.BRELO-BWK"), manifest}),
       "invalid mimetype: expected \"application/x.brelo-bwk\", got \"APPLICATION/X.BRELO-BWK\""},
      {"byte-order mark", forge({mimetype("\xEF\xBB\xBF" "application/x.brelo-bwk"), manifest}),
       "invalid mimetype: expected \"application/x.brelo-bwk\", got \"\\u{feff}application/x.brelo-bwk\""},
      {"invalid UTF-8", forge({mimetype("application/\xFFx.brelo-bwk"), manifest}),
       "invalid mimetype: expected \"application/x.brelo-bwk\", got \"application/\xEF\xBF\xBDx.brelo-bwk\""},
      {"other type", forge({mimetype("text/plain"), manifest}),
       "invalid mimetype: expected \"application/x.brelo-bwk\", got \"text/plain\""},
      {"empty", forge({mimetype(""), manifest}), "invalid mimetype: expected \"application/x.brelo-bwk\", got \"\""},
      {"no mimetype", forge({manifest, ForgedEntry::stored("sources/0001-a.xml", "<LandXML/>")}),
       "missing mimetype entry (not a valid .bwk archive)"},
      {"wrong mimetype, no manifest", forge({mimetype("text/plain")}),
       "invalid mimetype: expected \"application/x.brelo-bwk\", got \"text/plain\""},
      {"no manifest", forge({mimetype_entry()}), "missing manifest.json"},
      {"manifest not JSON", workspace_bytes("{"), "manifest json error: EOF while parsing an object at line 1 column 1"},
      {"bad JSON, high version", workspace_bytes("{\"bwk_version\": 3,"),
       "manifest json error: EOF while parsing a value at line 1 column 18"},
      {"version 0", workspace_bytes(manifest_json({}, {}, 0)), ""},
      {"version 1", workspace_bytes(manifest_json({}, {}, 1)), ""},
      {"version 3", workspace_bytes(manifest_json({}, {}, 3)),
       "unsupported bwk_version 3 (this build supports up to 2)"},
      {"version u32 max", workspace_bytes(manifest_json({}, {}, 4294967295u)),
       "unsupported bwk_version 4294967295 (this build supports up to 2)"},
      {"not a ZIP archive", bytes_of("PK but not really an archive"),
       "zip error: invalid Zip archive: could not find end of central directory"},
      {"empty file", Bytes{}, "zip error: invalid Zip archive: could not find end of central directory"},
      {"encrypted manifest",
       forge({mimetype_entry(), [&] { auto e = manifest; e.flags = 1; return e; }()}),
       "zip error: unsupported Zip archive: encrypted entries are not supported"},
      {"manifest of method 12",
       forge({mimetype_entry(), [&] { auto e = manifest; e.method = 12; return e; }()}),
       "zip error: unsupported Zip archive: compression method 12 not supported"},
      {"manifest declares 64 MiB + 1",
       forge({mimetype_entry(), with_declared_size(ForgedEntry::stored("manifest.json", kManifest), 67108865)}),
       "entry \"manifest.json\" exceeds size limit (67108865 bytes > 67108864 bytes)"},
      {"mimetype declares 64 MiB + 1",
       forge({with_declared_size(mimetype_entry(), 67108865), manifest}),
       "entry \"mimetype\" exceeds size limit (67108865 bytes > 67108864 bytes)"},
      {"manifest checksum wrong",
       forge({mimetype_entry(), [&] { auto e = manifest; e.crc ^= 1; return e; }()}),
       "manifest.json: damaged entry (invalid checksum)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto archive = open_bytes(c.bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(archive.has_value()) << archive.error().message();
    } else {
      ASSERT_FALSE(archive.has_value());
      EXPECT_EQ(archive.error().message(), c.error);
    }
  }
}

TEST(BwkArchiveOpenTest, OpenedArchiveHoldsManifestAndLimit) {
  auto archive = open_bytes(workspace_bytes(manifest_json({{7, "s/x.xml"}}, "\"reference_doc_id\": 7")));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  // Sources default to a 4 GiB limit of 4294967296 bytes, while mimetype and manifest are held to
  // 64 MiB.
  EXPECT_EQ(archive->source_size_limit, 4294967296u);
  ASSERT_EQ(archive->manifest.documents.size(), 1u);
  EXPECT_EQ(archive->manifest.documents[0].source_filename, "s/x.xml");
  EXPECT_EQ(archive->manifest.reference_doc_id, 7u);
  // The archive holds only mimetype and manifest.json; s/x.xml has no entry, and the archive still
  // opens.
  EXPECT_EQ(archive->archive.size(), 2u);
}

// The manifest limit is inclusive: 64 MiB exactly is read (white space after the value is
// part of a valid manifest). Blanks pass any expansion ratio, which is not what is tested here.
TEST(BwkArchiveOpenTest, ManifestOfExactlyTheLimitIsRead) {
  std::string text = manifest_json({});
  // Trailing blanks keep the JSON valid while bringing it to exactly 67108864 bytes, so only the
  // size limit is being tested.
  text.resize(67108864, ' ');
  auto archive = open_bytes(workspace_bytes(text), ExpansionLimit::none());
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  EXPECT_EQ(archive->manifest.bwk_version, 2u);
}

// An entry that declares little but inflates to more is cut off one byte past the limit.
TEST(BwkArchiveOpenTest, ManifestInflatingPastTheLimitIsCutOff) {
  std::string text = manifest_json({});
  // This is 100 bytes past the limit but declared as 10, so the declaration passes and the read
  // itself has to stop.
  text.resize(67108864 + 100, ' ');
  auto archive = open_bytes(
      forge({mimetype_entry(), with_declared_size(ForgedEntry::zstd("manifest.json", text), 10)}),
      ExpansionLimit::none());
  ASSERT_FALSE(archive.has_value());
  // The reported 67108865 is the limit plus one: reading halts at the first byte past the limit,
  // not at the end of the entry.
  EXPECT_EQ(archive.error(), BwkError(BwkError::SourceTooLarge{"manifest.json", 67108865, 67108864}));
}

// One row of the source_bytes table; expected_bytes is checked only when error is empty.
struct SourceCase {
  const char* label;
  std::uint32_t id;
  std::string expected_bytes;  // when no error
  std::string error;
};

TEST(SourceBytesTest, Table) {
  // Id 3 appears twice and id 8 names the mimetype entry: a read looks the id up in the manifest
  // and takes the first document with it.
  const std::string manifest = manifest_json({
      {1, "sources/a.xml"},
      {2, "sources/empty.xml"},
      {3, "sources/first.xml"},
      {3, "sources/second.xml"},
      {4, "sources/absent.xml"},
      {5, "sources/encrypted.xml"},
      {6, "sources/bzip2.xml"},
      {7, "sources/bad-crc.xml"},
      {8, "mimetype"},
      {9, "sources/short.xml"},
  });
  auto encrypted = ForgedEntry::zstd("sources/encrypted.xml", "x");
  encrypted.flags = 1;
  auto bzip2 = ForgedEntry::stored("sources/bzip2.xml", "x");
  bzip2.method = 12;
  auto bad_crc = ForgedEntry::zstd("sources/bad-crc.xml", "<LandXML/>");
  bad_crc.crc ^= 0xFF;
  // Declares more than it holds: accepted as it arrives.
  auto short_entry = with_declared_size(ForgedEntry::zstd("sources/short.xml", "abc"), 1000);
  auto archive = open_bytes(workspace_bytes(
      manifest, {ForgedEntry::deflated("sources/a.xml", "<LandXML/>"), ForgedEntry::stored("sources/empty.xml", ""),
                 ForgedEntry::stored("sources/first.xml", "first"), ForgedEntry::stored("sources/second.xml", "second"),
                 encrypted, bzip2, bad_crc, short_entry}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();

  // ZIP failures of one entry carry its filename as a prefix, while an unknown id and an absent
  // entry have messages of their own.
  const std::vector<SourceCase> cases = {
      {"deflated", 1, "<LandXML/>", ""},
      {"empty", 2, "", ""},
      {"first of two with one id", 3, "first", ""},
      {"unknown id", 99, "", "no document with id 99 in manifest"},
      {"absent entry", 4, "", "manifest references source \"sources/absent.xml\" but it is not in the archive"},
      {"encrypted", 5, "", "sources/encrypted.xml: unsupported Zip archive: encrypted entries are not supported"},
      {"unsupported method", 6, "", "sources/bzip2.xml: unsupported Zip archive: compression method 12 not supported"},
      {"checksum mismatch", 7, "", "sources/bad-crc.xml: damaged entry (invalid checksum)"},
      {"the mimetype entry", 8, "application/x.brelo-bwk", ""},
      {"shorter than declared", 9, "abc", ""},
      // Reads repeat and come in any order.
      {"again", 1, "<LandXML/>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto bytes = archive->source_bytes(c.id);
    if (c.error.empty()) {
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.expected_bytes);
    } else {
      ASSERT_FALSE(bytes.has_value());
      EXPECT_EQ(bytes.error().message(), c.error);
    }
  }
}

TEST(SourceBytesTest, SizeLimit) {
  const std::string content(5000, 'x');
  const std::string manifest = manifest_json({{1, "declared-big"}, {2, "inflates-big"}, {3, "exact"}});
  auto archive = open_bytes(workspace_bytes(
      manifest, {with_declared_size(ForgedEntry::stored("declared-big", "tiny"), 1001),
                 with_declared_size(ForgedEntry::zstd("inflates-big", content), 10),
                 ForgedEntry::zstd("exact", content.substr(0, 1000))}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  // This is lowered after opening, so mimetype and manifest are untouched and only the source
  // reads below see 1000.
  archive->source_size_limit = 1000;

  auto declared = archive->source_bytes(1);
  ASSERT_FALSE(declared.has_value());
  // It is refused on the declared 1001 alone, although the entry holds only four bytes.
  EXPECT_EQ(declared.error(), BwkError(BwkError::SourceTooLarge{"declared-big", 1001, 1000}));

  auto inflated = archive->source_bytes(2);
  ASSERT_FALSE(inflated.has_value());
  // A declared 10 passes the declaration, so the read stops at 1001, one byte past the limit.
  EXPECT_EQ(inflated.error().message(), "entry \"inflates-big\" exceeds size limit (1001 bytes > 1000 bytes)");

  auto exact = archive->source_bytes(3);
  ASSERT_TRUE(exact.has_value()) << exact.error().message();
  // The limit is inclusive: 1000 bytes against a limit of 1000 pass.
  EXPECT_EQ(exact->size(), 1000u);

  // Longer than declared, but within the limit: accepted as it arrives.
  archive->source_size_limit = 4294967296;
  auto longer = archive->source_bytes(2);
  ASSERT_TRUE(longer.has_value()) << longer.error().message();
  EXPECT_EQ(std::string(longer->begin(), longer->end()), content);
}

TEST(ReadEntryBytesOptTest, AbsentIsNothingOtherFailuresAreZip) {
  auto encrypted = ForgedEntry::stored("locked", "x");
  encrypted.flags = 1;
  auto archive = zip::ZipArchive::open(zip::ByteSource::from_bytes(
      forge({ForgedEntry::zstd("here", "content"), encrypted})));
  ASSERT_TRUE(archive.has_value());
  WorkspaceMeter meter;

  auto here = read_entry_bytes_opt(*archive, "here", meter);
  ASSERT_TRUE(here.has_value());
  ASSERT_TRUE(here->has_value());
  EXPECT_EQ(**here, bytes_of("content"));

  // Lookup is by exact name, so HERE does not find here; absence is a success holding no value,
  // not an error.
  auto absent = read_entry_bytes_opt(*archive, "HERE", meter);
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());

  auto locked = read_entry_bytes_opt(*archive, "locked", meter);
  ASSERT_FALSE(locked.has_value());
  // Any other failure comes back as the Zip variant of BwkError.
  EXPECT_TRUE(locked.error().is<BwkError::Zip>());
}

TEST(BoundedReadToVecTest, LimitIsInclusiveAndDeclarationIsCheckedFirst) {
  const std::string content(300, 'q');
  auto archive = zip::ZipArchive::open(zip::ByteSource::from_bytes(forge({ForgedEntry::zstd("e", content)})));
  ASSERT_TRUE(archive.has_value());
  struct Case {
    std::uint64_t declared;
    std::uint64_t limit;
    std::string error;
  };
  // Equal declared size and limit pass. A declared 0 still fails, because the read stops at 300,
  // one past 299. Declaring 5000 against 4999 reports 5000, so the declaration is checked before
  // the 300 real bytes could pass. A limit of 0 reports 1 byte.
  const std::vector<Case> cases = {
      {300, 300, ""},
      {300, 299, "entry \"e\" exceeds size limit (300 bytes > 299 bytes)"},
      {0, 299, "entry \"e\" exceeds size limit (300 bytes > 299 bytes)"},
      {5000, 4999, "entry \"e\" exceeds size limit (5000 bytes > 4999 bytes)"},
      {0, 0, "entry \"e\" exceeds size limit (1 bytes > 0 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // Each case opens the entry and a meter afresh, so no case depends on an earlier read.
    auto entry = archive->open_entry("e");
    ASSERT_TRUE(entry.has_value());
    WorkspaceMeter meter;
    auto bytes = bounded_read_to_vec(*entry, c.declared, "e", c.limit, meter);
    if (c.error.empty()) {
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
    } else {
      ASSERT_FALSE(bytes.has_value());
      EXPECT_EQ(bytes.error().message(), c.error);
    }
  }
}

TEST(ExpansionLimitTest, Bound) {
  constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    ExpansionLimit limit;
    std::uint64_t stored;
    std::uint64_t bound;
  };
  // The default bound is max(2000 × stored, 1 MiB). 524 × 2000 = 1,048,000 falls under the
  // 1,048,576 floor, while 525 × 2000 = 1,050,000 exceeds it, and all / 2000 + 1 saturates to the
  // maximum instead of wrapping. {10, 0} gives 10 × 20 = 200, {0, 7} keeps only the floor of 7,
  // and none() allows everything.
  const Case cases[] = {
      {{}, 0, 1u << 20},
      {{}, 524, 1u << 20},
      {{}, 525, 1050000},
      {{}, 66000, 132000000},
      {{}, all / 2000 + 1, all},
      {{10, 0}, 20, 200},
      {{0, 7}, 1000, 7},
      {ExpansionLimit::none(), 0, all},
      {ExpansionLimit::none(), 1, all},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.limit.bound(c.stored), c.bound) << c.stored;
  }
}

// A source or a manifest that expands past the ratio of what it occupies is refused as it is
// read, one byte past its bound; a small ratio stands in for the 2,000 a real bomb would need.
TEST(ExpansionLimitTest, SourcesPastTheirBoundAreRefusedAsTheyAreRead) {
  const std::string blanks(5000, ' ');
  std::string varied;
  // About 5000 bytes of comma-separated numbers that rarely repeat, unlike the blanks.
  for (int i = 0; varied.size() < 5000; ++i) varied += std::to_string(i * 7919 % 10007) + ',';
  const std::string manifest = manifest_json(
      {{1, "zstd"}, {2, "deflated"}, {3, "stored"}, {4, "varied"}, {5, "declared-small"}, {6, "small"}});
  auto small = ForgedEntry::zstd("small", "tiny");
  auto archive = open_bytes(
      workspace_bytes(manifest, {ForgedEntry::zstd("zstd", blanks), ForgedEntry::deflated("deflated", blanks),
                                 ForgedEntry::stored("stored", blanks), ForgedEntry::zstd("varied", varied),
                                 with_declared_size(ForgedEntry::zstd("declared-small", blanks), 10), small}),
      ExpansionLimit{10, 0});
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  EXPECT_EQ(archive->expansion_limit, (ExpansionLimit{10, 0}));
  auto stored_size = [&](std::string_view name) {
    return archive->archive.entry(*archive->archive.find(name)).compressed_size;
  };
  auto too_far = [&](std::string name) {
    const std::uint64_t stored = stored_size(name);
    // The error carries ten times the stored size plus one (where the read stopped), then the
    // stored size, then the ratio.
    return BwkError(BwkError::ExpansionTooLarge{name, 10 * stored + 1, stored, 10});
  };
  struct Case {
    std::uint32_t id;
    std::optional<BwkError> error;  // none: reads whole
  };
  const Case cases[] = {
      {1, too_far("zstd")},
      {2, too_far("deflated")},
      {3, std::nullopt},  // stored bytes never expand
      {4, std::nullopt},  // digits pack less than ten times
      {5, too_far("declared-small")},
      {6, std::nullopt},  // a frame longer than its content
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto bytes = archive->source_bytes(c.id);
    if (c.error) {
      ASSERT_FALSE(bytes.has_value());
      EXPECT_EQ(bytes.error(), *c.error);
    } else {
      EXPECT_TRUE(bytes.has_value()) << bytes.error().message();
    }
  }
  // The message tells what the entry occupies and how far it was read.
  const std::uint64_t stored = stored_size("zstd");
  EXPECT_EQ(archive->source_bytes(1).error().message(),
            "entry \"zstd\" expands more than 10 times its stored size (" + std::to_string(10 * stored + 1) +
                " bytes from " + std::to_string(stored) + " bytes)");
  // The floor lets small entries through whatever their ratio; a size limit nearer than the
  // bound is the one reported.
  archive->expansion_limit = {10, 5000};
  // With a floor of 5000, the bound for the blanks is max(10 × stored, 5000) = 5000, and exactly
  // 5000 bytes are read.
  EXPECT_TRUE(archive->source_bytes(1).has_value());
  archive->source_size_limit = 4999;
  // The read stops at 5000, one past 4999, before the bound of 5000 is ever exceeded.
  EXPECT_EQ(archive->source_bytes(1).error(), BwkError(BwkError::SourceTooLarge{"zstd", 5000, 4999}));
}

TEST(ExpansionLimitTest, ManifestPastItsBoundIsRefusedAtOpen) {
  std::string text = manifest_json({});
  // The result is 2 MiB of blanks. The error below shows 2000 × stored is at most 1 MiB, so the 1
  // MiB floor is the bound and the read stops at 1048577.
  text.resize(2u << 20, ' ');
  const Bytes bytes = workspace_bytes(text);
  // The real bound: two megabytes of blanks pack far more than 2,000 times.
  auto archive = open_bytes(bytes);
  ASSERT_FALSE(archive.has_value());
  ASSERT_TRUE(archive.error().is<BwkError::ExpansionTooLarge>()) << archive.error().message();
  const auto& e = archive.error().as<BwkError::ExpansionTooLarge>();
  EXPECT_EQ(e.filename, "manifest.json");
  EXPECT_EQ(e.size, (1u << 20) + 1);
  EXPECT_EQ(e.ratio, 2000u);
  EXPECT_EQ(archive.error().message(), "entry \"manifest.json\" expands more than 2000 times its stored size (1048577 "
                                       "bytes from " + std::to_string(e.stored) + " bytes)");
  // Raising the floor to 2 MiB admits exactly the 2 MiB written, because the bound is inclusive.
  EXPECT_TRUE(open_bytes(bytes, ExpansionLimit{2000, 2u << 20}).has_value());
}

TEST(ExpansionLimitTest, WorkspaceBound) {
  constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t mib = 1u << 20;
  ExpansionLimit fixed;
  fixed.workspace_ratio = 0;
  fixed.workspace_floor = 500;
  struct Case {
    ExpansionLimit limit;
    std::uint64_t disk;
    std::uint64_t bound;
  };
  // The default workspace bound is max(64 × disk size, 64 MiB). At 1 MiB both give 64 MiB, one
  // byte more adds 64, 300 MiB gives 19200 MiB, and the product saturates at the maximum. Ratio 0
  // leaves only the floor of 500, whatever the disk size.
  const Case cases[] = {
      {{}, 0, 64 * mib},
      {{}, mib, 64 * mib},
      {{}, mib + 1, 64 * mib + 64},
      {{}, 300 * mib, 19200 * mib},
      {{}, all / 64 + 1, all},
      {fixed, 1000 * mib, 500},
      {ExpansionLimit::none(), 0, all},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.limit.workspace_bound(c.disk), c.bound) << c.disk;
  }
}

// This gives an allowance of exactly `bytes` for any workspace: with ratio 0, the disk size drops
// out of workspace_bound.
ExpansionLimit workspace_allowance(std::uint64_t bytes) {
  ExpansionLimit limit;
  limit.workspace_ratio = 0;
  limit.workspace_floor = bytes;
  return limit;
}

// What the entries read from one workspace expand to is counted together as they are
// decompressed: the identity and the manifest at open, then each source. Exactly the allowance
// is read; one byte more is refused wherever it falls, and every read after it fails the same
// way without decompressing anything.
TEST(WorkspaceAllowanceTest, EntriesTogetherAreHeldToTheAllowance) {
  const std::string manifest = manifest_json({{1, "a"}, {2, "b"}});
  const Bytes bytes = workspace_bytes(
      manifest, {ForgedEntry::zstd("a", std::string(1000, 'a')), ForgedEntry::zstd("b", std::string(500, 'b'))});
  // Mimetype and manifest are counted at open, so the sources get only what is left after them.
  const std::uint64_t opened = kMimetype.size() + manifest.size();
  const std::uint64_t whole = opened + 1500;
  auto refused = [](std::uint64_t allowance) { return BwkError(BwkError::WorkspaceTooLarge{allowance}); };
  struct Case {
    std::uint64_t allowance;
    bool opens;
    bool a_read;
    bool b_read;
  };
  // At whole − 1, a is read in full and b's last byte is refused. At opened + 1000 nothing is left
  // for b, at opened + 999 a's last byte is refused, and opened − 1 fails while opening.
  const Case cases[] = {
      {whole, true, true, true},
      {whole - 1, true, true, false},
      {opened + 1000, true, true, false},  // refused at b's first byte
      {opened + 999, true, false, false},  // b is not read once a was refused
      {opened, true, false, false},
      {opened - 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowance);
    auto archive = open_bytes(bytes, workspace_allowance(c.allowance));
    if (!c.opens) {
      ASSERT_FALSE(archive.has_value());
      EXPECT_EQ(archive.error(), refused(c.allowance));
      EXPECT_EQ(archive.error().message(), "workspace expands to more than " + std::to_string(opened - 1) + " bytes");
      continue;
    }
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    // After opening, the meter holds exactly the identity and manifest bytes, whatever the
    // allowance.
    EXPECT_EQ(archive->meter.expanded, opened);
    auto a = archive->source_bytes(1);
    auto b = archive->source_bytes(2);
    EXPECT_EQ(a.has_value(), c.a_read);
    EXPECT_EQ(b.has_value(), c.b_read);
    if (!a) {
      EXPECT_EQ(a.error(), refused(c.allowance));
    }
    if (!b) {
      EXPECT_EQ(b.error(), refused(c.allowance));
    }
    // Never more than one byte past the allowance is decompressed.
    EXPECT_EQ(archive->meter.expanded, std::min(whole, c.allowance + 1));
  }
}

// Eighty sources of a mebibyte of blanks each, every one within what any entry may expand to
// whatever it occupies, in a workspace of a few kilobytes: 80 MiB would be decompressed and
// handed on. The workspace's allowance (64 MiB at least) stops the reads one byte past it.
TEST(WorkspaceAllowanceTest, ManyEntriesWithinTheirOwnBoundsStopAtTheAllowance) {
  constexpr std::uint64_t mib = 1u << 20;
  const std::string blanks(mib, ' ');
  std::vector<Doc> docs;
  std::vector<ForgedEntry> sources;
  for (std::uint32_t id = 0; id < 80; ++id) {
    docs.push_back({id, "s/" + std::to_string(id)});
    // Each source is exactly 1 MiB, equal to the inclusive per-entry floor, so no single read is
    // refused by its ratio.
    sources.push_back(ForgedEntry::zstd("s/" + std::to_string(id), blanks));
  }
  const Bytes bytes = workspace_bytes(manifest_json(docs), std::move(sources));
  // Under 32,000 bytes on disk, 64 × size stays below 2 MiB, so the 64 MiB floor is the allowance
  // checked next.
  ASSERT_LT(bytes.size(), 32'000u);
  auto archive = open_bytes(bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  EXPECT_EQ(archive->meter.allowed, 64 * mib);
  std::uint32_t read = 0;
  std::optional<BwkError> error;
  for (const auto& doc : archive->manifest.documents) {
    auto source = archive->document_bytes(doc);
    if (!source) {
      error = source.error();
      break;
    }
    ++read;
  }
  // The identity and the manifest took a little of the 64th mebibyte.
  EXPECT_EQ(read, 63u);
  EXPECT_EQ(error, BwkError(BwkError::WorkspaceTooLarge{64 * mib}));
  // The read that crossed the allowance stopped at its first excess byte.
  EXPECT_EQ(archive->meter.expanded, 64 * mib + 1);
}

// Records that share one local entry, as a bomb of sixteen documents over one gigabyte would
// have them, never open; a source whose local header bears another name is not there.
TEST(ZipStructureTest, SharedEntriesAndForeignNames) {
  std::vector<Doc> docs;
  std::vector<ForgedEntry> sources{ForgedEntry::zstd("sources/0", "<LandXML/>")};
  docs.push_back({0, "sources/0"});
  for (std::uint32_t id = 1; id < 16; ++id) {
    docs.push_back({id, "sources/" + std::to_string(id)});
    ForgedEntry e = ForgedEntry::zstd("sources/" + std::to_string(id), "<LandXML/>");
    e.local_of = 2;  // the entry of "sources/0", after mimetype and manifest
    sources.push_back(std::move(e));
  }
  auto shared = open_bytes(workspace_bytes(manifest_json(docs), sources));
  ASSERT_FALSE(shared.has_value());
  // Sixteen central records pointing at one local header are refused as the archive opens, before
  // any source is read.
  EXPECT_EQ(shared.error().message(), "zip error: invalid Zip archive: overlapping entries");

  auto foreign = ForgedEntry::zstd("sources/b", "<LandXML/>");
  // The central directory says sources/b and the local header says sources/c. Opening succeeds,
  // and only reading that source finds the mismatch.
  foreign.local_name = "sources/c";
  auto archive = open_bytes(workspace_bytes(manifest_json({{1, "sources/b"}}), {foreign}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  EXPECT_EQ(archive->source_bytes(1).error().message(),
            "sources/b: damaged entry (local file header name does not match central directory)");

  auto manifest = ForgedEntry::zstd("manifest.json", manifest_json({}));
  // The same mismatch on the manifest is found at open, since the manifest is read then, and it
  // comes back as a zip error with no filename prefix.
  manifest.local_name = "manifest.jsoN";
  auto bad_manifest = open_bytes(forge({mimetype_entry(), manifest}));
  ASSERT_FALSE(bad_manifest.has_value());
  EXPECT_EQ(bad_manifest.error().message(),
            "zip error: invalid Zip archive: local file header name does not match central directory");
}

}  // namespace
}  // namespace brelo::workspace
