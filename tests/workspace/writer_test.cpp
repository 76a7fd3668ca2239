#include "workspace/writer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../failing_allocations.hpp"
#include "support/forced_exit.hpp"
#include "support/quote.hpp"
#include "support/random_name.hpp"
#include "workspace/reader.hpp"
#include "workspace/rules.hpp"
#include "workspace_fixtures.hpp"

namespace brelo::workspace {
namespace {

using namespace testing;
namespace fs = std::filesystem;

DocumentEntry entry(std::uint32_t id, std::string filename, SourceKind kind = SourceKind::LandXml) {
  DocumentEntry e;
  e.id = id;
  e.source_filename = std::move(filename);
  e.display_name = "doc " + std::to_string(id);
  e.kind = kind;
  e.crs_status = CrsStatusRecord::Match{};
  return e;
}

std::string file_text(const fs::path& p) {
  auto b = zip::testing::read_file(p);
  return std::string(b.begin(), b.end());
}

std::expected<BwkArchive, BwkError> open_file(const fs::path& p) {
  auto source = zip::ByteSource::open_file(p);
  if (!source) return std::unexpected(BwkError(source.error()));
  return BwkArchive::open(std::move(*source));
}

TEST(BwkBuilderTest, CreateGivesANewWorkspace) {
  const BwkBuilder b = BwkBuilder::create();
  EXPECT_EQ(b.manifest.bwk_version, 2u);
  EXPECT_EQ(b.manifest.brelo_version, "0.7.2");
  EXPECT_TRUE(std::regex_match(b.manifest.created_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << b.manifest.created_at;
  EXPECT_TRUE(b.manifest.documents.empty());
  EXPECT_FALSE(b.manifest.reference.has_value());
  EXPECT_FALSE(b.manifest.reference_doc_id.has_value());
  EXPECT_EQ(b.manifest.view_state, ViewState{});
  EXPECT_EQ(b.manifest.next_doc_id, 0u);
  EXPECT_TRUE(b.sources.empty());
  EXPECT_EQ(b.compression_level, 6);
}

TEST(BwkBuilderTest, FromPartsKeepsTheManifestAndTheLastBytesPerId) {
  Manifest m;
  m.bwk_version = 1;
  m.created_at = "then";
  m.next_doc_id = 2;
  m.documents = {entry(3, "s/3"), entry(9, "s/9")};
  const BwkBuilder b = BwkBuilder::from_parts(m, {{3, bytes_of("A")}, {9, bytes_of("C")}, {3, bytes_of("B")}});
  EXPECT_EQ(b.manifest, m);
  EXPECT_EQ(b.sources.at(3), bytes_of("B"));
  EXPECT_EQ(b.sources.at(9), bytes_of("C"));
  EXPECT_EQ(b.compression_level, 6);
}

TEST(BwkBuilderTest, AddDocument) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  BwkBuilder b = BwkBuilder::create();
  struct Step {
    std::uint32_t id;
    std::string filename;
    std::uint32_t next_doc_id;
    std::vector<std::uint32_t> ids;
  };
  const std::vector<Step> steps = {
      {0, "a", 1, {0}},
      {5, "b", 6, {0, 5}},
      {2, "c", 6, {0, 5, 2}},        // lower than next_doc_id: left as it is
      {5, "b2", 6, {0, 5, 2}},       // present: replaced in place
      {kMax, "m", kMax, {0, 5, 2, kMax}},  // id + 1 saturates
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.filename);
    EXPECT_EQ(b.add_document(entry(s.id, s.filename), bytes_of(s.filename)), s.id);
    EXPECT_EQ(b.manifest.next_doc_id, s.next_doc_id);
    std::vector<std::uint32_t> ids;
    for (const auto& d : b.manifest.documents) ids.push_back(d.id);
    EXPECT_EQ(ids, s.ids);
  }
  EXPECT_EQ(b.manifest.documents[1].source_filename, "b2");
  EXPECT_EQ(b.sources.at(5), bytes_of("b2"));
  EXPECT_EQ(b.sources.size(), 4u);
}

// A name that would make the part after "sources/" longer than a file system takes gives way,
// cut where a character begins; the rest of the stored name stays.
TEST(BwkBuilderTest, DefaultSourceFilename) {
  const std::string a251(251, 'a');
  std::string e2;  // two-byte characters, 400 bytes
  for (int i = 0; i < 200; ++i) e2 += "é";
  struct Case {
    std::uint32_t id;
    std::string name;
    SourceKind kind;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {7, "a/b:c\\d", SourceKind::LandXml, "sources/0007-a_b_c_d.xml"},
      {12345, "x", SourceKind::Ifc, "sources/12345-x.ifc"},
      {0, "", SourceKind::GeoJson, "sources/0000-.geojson"},
      {4294967295u, "Ü ber.v2", SourceKind::LandXml, "sources/4294967295-Ü ber.v2.xml"},
      {0, std::string(246, 'a'), SourceKind::LandXml, "sources/0000-" + std::string(246, 'a') + ".xml"},
      {0, a251, SourceKind::LandXml, "sources/0000-" + std::string(246, 'a') + ".xml"},
      {0, a251, SourceKind::GeoJson, "sources/0000-" + std::string(242, 'a') + ".geojson"},
      {4294967295u, a251, SourceKind::Ifc, "sources/4294967295-" + std::string(240, 'a') + ".ifc"},
      // 246 bytes of room: 123 characters fit whole.
      {1, e2, SourceKind::LandXml, "sources/0001-" + e2.substr(0, 246) + ".xml"},
      // 245 bytes of room: the 123rd character would be cut, so it goes.
      {12345, e2, SourceKind::LandXml, "sources/12345-" + e2.substr(0, 244) + ".xml"},
  };
  for (const auto& c : cases) {
    const std::string name = BwkBuilder::default_source_filename(c.id, c.name, c.kind);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size() - std::string("sources/").size(), kStoredPartLimit);
    EXPECT_EQ(stored_name_fault(name), std::nullopt);
  }
}

class WriteFileTest : public ::testing::Test {
 protected:
  fs::path out() const { return dir_ / "out.bwk"; }
  // The name a temporary file once had: a user's file of that name is no business of the writer.
  fs::path tmp() const { return dir_ / "out.bwk.tmp"; }
  // Whatever is in the folder besides the destination and the files a test put there: a
  // temporary file left behind shows here.
  std::vector<std::string> others(const std::vector<std::string>& planted = {}) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name != "out.bwk" && std::ranges::find(planted, name) == planted.end()) names.push_back(name);
    }
    return names;
  }
  void TearDown() override { support::set_random_name_source_for_testing(nullptr); }

  TempDir dir_;
};

TEST_F(WriteFileTest, WrittenWorkspaceReopensAndValidates) {
  BwkBuilder b = BwkBuilder::create();
  const std::string xml = "<LandXML version=\"1.2\"><CgPoints/></LandXML>";
  const std::string geojson = "{\"type\": \"FeatureCollection\", \"features\": []}";
  b.add_document(entry(0, BwkBuilder::default_source_filename(0, "site", SourceKind::LandXml)), bytes_of(xml));
  b.add_document(entry(1, BwkBuilder::default_source_filename(1, "roads", SourceKind::GeoJson), SourceKind::GeoJson),
                 bytes_of(geojson));
  b.add_document(entry(2, "sources/0002-empty.xml"), {});
  b.manifest.reference_doc_id = 0;
  b.compression_level = 19;
  const Manifest manifest = b.manifest;

  auto written = std::move(b).write_file(out());
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(others(), std::vector<std::string>{});

  // The stored mimetype stands first, its content at byte 38.
  const std::string bytes = file_text(out());
  EXPECT_EQ(bytes.substr(30, 8), "mimetype");
  EXPECT_EQ(bytes.substr(38, 23), "application/x.brelo-bwk");

  auto archive = open_file(out());
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  EXPECT_EQ(archive->manifest, manifest);
  EXPECT_TRUE(archive->validate_structure().empty());
  const std::vector<std::string> names = {"mimetype", "manifest.json", "sources/0000-site.xml",
                                          "sources/0001-roads.geojson", "sources/0002-empty.xml"};
  ASSERT_EQ(archive->archive.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& info = archive->archive.entry(i);
    EXPECT_EQ(info.name, names[i]);
    EXPECT_EQ(info.method, i == 0 ? 0 : 93) << info.name;
    EXPECT_EQ(info.dos_date, 0x0021);
    EXPECT_EQ(info.dos_time, 0);
    EXPECT_EQ(info.unix_mode(), 0100644u);
  }
  EXPECT_EQ(archive->archive.entry(4).uncompressed_size, 0u);
  EXPECT_EQ(archive->source_bytes(0).value(), bytes_of(xml));
  EXPECT_EQ(archive->source_bytes(1).value(), bytes_of(geojson));
  EXPECT_TRUE(archive->source_bytes(2).value().empty());

  auto manifest_entry = read_entry_bytes_opt(archive->archive, "manifest.json", archive->meter);
  ASSERT_TRUE(manifest_entry.has_value() && manifest_entry->has_value());
  EXPECT_EQ(std::string((*manifest_entry)->begin(), (*manifest_entry)->end()), manifest.to_json_pretty());
}

// However well its sources pack, a written workspace is read back under the readers' default
// bounds: an entry past 2,000 times what it occupies, and entries past the 64 MiB every
// workspace may expand to together, are padded to occupy what the bounds ask.
TEST_F(WriteFileTest, SourcesThatPackPastTheBoundsAreReadBack) {
  const auto line = [](std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    const std::string text = "<CgPoint>1 2 3</CgPoint>\n";
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(text[i % text.size()]);
    return bytes;
  };
  for (const std::size_t size : {std::size_t{2} << 20, std::size_t{66} << 20}) {
    SCOPED_TRACE(size);
    BwkBuilder b = BwkBuilder::create();
    b.add_document(entry(0, "sources/0000-rep.xml"), line(size));
    ASSERT_TRUE(std::move(b).write_file(out()).has_value());
    auto archive = open_file(out());
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    const auto& info = archive->archive.entry(2);
    EXPECT_GE(ExpansionLimit{}.bound(info.compressed_size), size);
    EXPECT_GE(archive->meter.allowed, size);
    const auto read = archive->document_size(archive->manifest.documents[0]);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, size);
    fs::remove(out());
  }
}

// Another workspace's entries are copied as they are stored when they are zstd, and compressed
// again otherwise; either way the content is read back unchanged.
TEST_F(WriteFileTest, EntriesOfAnotherWorkspaceAreCopied) {
  const std::string xml = "<LandXML version=\"1.2\"><CgPoints/></LandXML>";
  const fs::path in = dir_ / "in.bwk";
  zip::testing::write_file(in, workspace_bytes(manifest_json({{0, "sources/a.xml"}, {1, "sources/b.xml"}}),
                                               {ForgedEntry::stored("sources/a.xml", xml), ForgedEntry::zstd("sources/b.xml", xml)}));
  auto input = open_file(in);
  ASSERT_TRUE(input.has_value()) << input.error().message();
  BwkBuilder b = BwkBuilder::from_parts(input->manifest, {});
  for (const auto& doc : input->manifest.documents) {
    const auto size = input->document_size(doc);
    ASSERT_TRUE(size.has_value());
    b.source_entries[doc.id] = SourceEntry{&input->archive, input->archive.find(doc.source_filename).value(), *size};
  }
  ASSERT_TRUE(std::move(b).write_file(out()).has_value());
  auto archive = open_file(out());
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  for (std::uint32_t id : {0u, 1u}) {
    EXPECT_EQ(archive->source_bytes(id).value(), bytes_of(xml));
    EXPECT_EQ(archive->archive.entry(2 + id).method, 93);
  }
  const auto& copied = input->archive.entry(input->archive.find("sources/b.xml").value());
  EXPECT_EQ(archive->archive.entry(3).compressed_size, copied.compressed_size);
  EXPECT_EQ(archive->archive.entry(3).crc32, copied.crc32);
}

TEST_F(WriteFileTest, EmptyBuilderWritesTwoEntries) {
  ASSERT_TRUE(BwkBuilder::create().write_file(out()).has_value());
  auto archive = open_file(out());
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  ASSERT_EQ(archive->archive.size(), 2u);
  EXPECT_EQ(archive->archive.entry(0).name, "mimetype");
  EXPECT_EQ(archive->archive.entry(1).name, "manifest.json");
}

TEST_F(WriteFileTest, SourcesLargerThanOneSliceRoundTrip) {
  std::vector<std::uint8_t> big(3 * (1u << 20) + 17);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  BwkBuilder b = BwkBuilder::create();
  b.add_document(entry(0, "big"), big);
  ASSERT_TRUE(std::move(b).write_file(out()).has_value());
  auto archive = open_file(out());
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->source_bytes(0).value(), big);
}

// Every failure leaves the old destination as it was and no temporary file behind.
TEST_F(WriteFileTest, FailuresLeaveTheDestinationUnchanged) {
  struct Case {
    const char* label;
    std::function<void(BwkBuilder&)> setup;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"document without bytes",
       [](BwkBuilder& b) {
         b.add_document(entry(0, "a"), bytes_of("a"));
         b.manifest.documents.push_back(entry(1, "sources/0001-lost.xml"));
       },
       "manifest references source \"sources/0001-lost.xml\" but it is not in the archive"},
      {"a document named manifest.json",
       [](BwkBuilder& b) { b.add_document(entry(0, "manifest.json"), bytes_of("a")); },
       "manifest contains source path \"manifest.json\" that would overwrite manifest.json"},
      // Names the readers refuse, in their words.
      {"two names of one file",
       [](BwkBuilder& b) {
         b.add_document(entry(0, "sources/a.xml"), bytes_of("a"));
         b.add_document(entry(1, "./sources//a.xml"), bytes_of("b"));
       },
       "manifest contains source paths \"sources/a.xml\" and \"./sources//a.xml\" that name one file"},
      {"a name that leaves the folder",
       [](BwkBuilder& b) { b.add_document(entry(0, "sources/../../a.xml"), bytes_of("a")); },
       "manifest contains unsafe source path \"sources/../../a.xml\""},
      {"a part too long",
       [](BwkBuilder& b) { b.add_document(entry(0, "sources/" + std::string(256, 'a')), bytes_of("a")); },
       "manifest contains source path " + support::cited("sources/" + std::string(256, 'a')) +
           " with a part longer than 255 bytes"},
      {"NaN manual scale",
       [](BwkBuilder& b) {
         auto e = entry(0, "a");
         e.manual_scale = std::nan("");
         b.add_document(e, bytes_of("a"));
       },
       "manifest json error: non-finite number (NaN or infinity) cannot be written to manifest.json"},
      {"infinite vertical exaggeration",
       [](BwkBuilder& b) { b.manifest.view_state.vertical_exaggeration = std::numeric_limits<float>::infinity(); },
       "manifest json error: non-finite number (NaN or infinity) cannot be written to manifest.json"},
      // What the readers would not open, or the archive could not hold, known before the work.
      {"a version past the supported one",
       [](BwkBuilder& b) {
         b.add_document(entry(0, "a"), bytes_of("a"));
         b.manifest.bwk_version = kSupportedBwkVersion + 1;
       },
       "unsupported bwk_version 3 (this build supports up to 2)"},
      {"a source named like the identity",
       [](BwkBuilder& b) {
         b.add_document(entry(0, "a"), bytes_of("a"));
         b.add_document(entry(1, "mimetype"), bytes_of("b"));
       },
       "zip error: invalid Zip archive: Duplicate filename"},
      {"a source past what an entry holds",
       [](BwkBuilder& b) {
         b.add_document(entry(0, "a"), bytes_of("a"));
         b.add_document_file(entry(1, "b"), SourceFile{"/nonexistent/b.xml", zip::kMaxEntrySize + 1, {}});
       },
       "i/o error: Large file option has not been set"},
      // A source whose length is no longer the one it was added with changed while it was read:
      // it is named, whether it grew or shrank.
      {"a source that grew",
       [&](BwkBuilder& b) {
         zip::testing::write_file(dir_.path() / "grew.xml", bytes_of("abcdef"));
         b.add_document_file(entry(0, "a"), SourceFile{dir_.path() / "grew.xml", 3, {}});
       },
       "i/o error: " + (dir_.path() / "grew.xml").string() + " changed while it was read"},
      {"a source that shrank",
       [&](BwkBuilder& b) {
         zip::testing::write_file(dir_.path() / "shrank.xml", bytes_of("ab"));
         b.add_document_file(entry(0, "a"), SourceFile{dir_.path() / "shrank.xml", 3, {}});
       },
       "i/o error: " + (dir_.path() / "shrank.xml").string() + " changed while it was read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    zip::testing::write_file(out(), bytes_of("OLD"));
    BwkBuilder b = BwkBuilder::create();
    c.setup(b);
    auto written = std::move(b).write_file(out());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), c.error);
    EXPECT_EQ(file_text(out()), "OLD");
    EXPECT_EQ(others({"grew.xml", "shrank.xml"}), std::vector<std::string>{});
  }
}

// A file the workspace is made from must still be at its name as it was read when the last
// entry is written: the same file (device and inode), as long, and holding the same bytes. A
// time that moved alone is no change; the bytes are read again to tell.
TEST_F(WriteFileTest, FilesReadMustStillBeAsRead) {
  const fs::path read = dir_ / "manifest.json";
  const auto state_of = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(read.c_str(), &st), 0);
    return read_state(st, bytes_of(file_text(read)));
  };
  const auto set_time = [&](long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, read.c_str(), times, 0), 0);
  };
  const std::string changed = "i/o error: " + read.string() + " changed while it was read";
  struct Case {
    std::string label;
    std::function<void()> change;
    std::string error;  // empty: written
  };
  const std::vector<Case> cases = {
      {"untouched", [] {}, ""},
      {"touched", [&] { set_time(1'000'000'000); }, ""},
      {"written again with the same bytes", [&] { zip::testing::write_file(read, bytes_of("{\"a\": 1}")); }, ""},
      {"rewritten in place, as long", [&] {
         zip::testing::write_file(read, bytes_of("{\"a\": 2}"));
         set_time(1'000'000'000);
       }, changed},
      {"longer", [&] { zip::testing::write_file(read, bytes_of("{\"a\": 10}")); }, changed},
      {"replaced by another file", [&] {
         zip::testing::write_file(dir_ / "other", bytes_of("{\"a\": 1}"));
         fs::rename(dir_ / "other", read);
       }, changed + " (another file is at its name now)"},
      {"removed", [&] { fs::remove(read); }, changed + " (it is gone)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(out());
    zip::testing::write_file(read, bytes_of("{\"a\": 1}"));
    BwkBuilder b = BwkBuilder::create();
    b.add_document(entry(0, "a"), bytes_of("a"));
    b.read_files.push_back(ReadFile{read, state_of()});
    c.change();
    auto written = std::move(b).write_file(out());
    if (c.error.empty()) {
      EXPECT_TRUE(written.has_value()) << written.error().message();
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().message(), c.error);
      EXPECT_FALSE(fs::exists(out()));
    }
    EXPECT_EQ(others({"manifest.json"}), std::vector<std::string>{});
  }

  // A source left in its file is the file looked at when it was added.
  zip::testing::write_file(dir_ / "a.xml", bytes_of("<a/>"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "a.xml").c_str(), &st), 0);
  zip::testing::write_file(dir_ / "new.xml", bytes_of("<b/>"));
  fs::rename(dir_ / "new.xml", dir_ / "a.xml");
  BwkBuilder b = BwkBuilder::create();
  b.add_document_file(entry(0, "a"), SourceFile{dir_ / "a.xml", 4, support::identity_of(st)});
  auto written = std::move(b).write_file(out());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(),
            "i/o error: " + (dir_ / "a.xml").string() + " changed while it was read (another file is at its name now)");
}

// The bounds of what can be written, each at its edge: the manifest's text as the readers
// take it, and the entries an archive without ZIP64 holds, a shared name being one entry.
TEST(BwkBuilderTest, CheckWritableAtTheEdges) {
  BwkBuilder b = BwkBuilder::create();
  b.manifest.documents.push_back(entry(0, "a"));
  b.manifest.documents[0].display_name.clear();
  const std::uint64_t bare = b.manifest.pretty_size();
  b.manifest.documents[0].display_name.assign(kMetadataSizeLimit - bare, 'x');
  EXPECT_TRUE(b.check_writable().has_value());
  b.manifest.documents[0].display_name.push_back('x');
  const auto refused = b.check_writable();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "entry \"manifest.json\" exceeds size limit (67108865 bytes > 67108864 bytes)");

  // Every document shares the first name, which adds no entry; the others fill the archive.
  b = BwkBuilder::create();
  b.manifest.documents.reserve(zip::kMaxEntries + 1);
  b.manifest.documents.push_back(entry(0, "shared"));
  for (std::uint32_t id = 1; id < zip::kMaxEntries - 2; ++id) b.manifest.documents.push_back(entry(id, "s/" + std::to_string(id)));
  b.manifest.documents.push_back(entry(zip::kMaxEntries, "shared"));
  EXPECT_TRUE(b.check_writable().has_value());
  b.manifest.documents.push_back(entry(zip::kMaxEntries + 1, "one more"));
  const auto full = b.check_writable();
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message(), "zip error: unsupported Zip archive: archive needs ZIP64");

  // The largest entry the archive holds, and one byte more.
  b = BwkBuilder::create();
  b.add_document_file(entry(0, "a"), SourceFile{"a", zip::kMaxEntrySize, {}});
  EXPECT_TRUE(b.check_writable().has_value());
  b.source_files[0].size += 1;
  EXPECT_FALSE(b.check_writable().has_value());
}

// A forced exit (a signal whose handler ends the process) removes the temporary file while the
// workspace is written; once the workspace is in place the CPU limit's waits until the command
// ends, so that it never calls the workspace written a failure. A write that fails leaves it
// free.
TEST_F(WriteFileTest, AForcedExitWaitsOnceTheWorkspaceIsInPlace) {
  const auto blocked = [] {
    sigset_t set;
    pthread_sigmask(SIG_BLOCK, nullptr, &set);
    return sigismember(&set, SIGXCPU) == 1;
  };
  // The writes of the tests before left theirs waiting, as a command's end would not.
  support::end_forced_exit();
  support::set_forced_exit_signal(SIGXCPU);
  BwkBuilder failing = BwkBuilder::create();
  failing.add_document(entry(0, "manifest.json"), bytes_of("a"));
  EXPECT_FALSE(std::move(failing).write_file(out()).has_value());
  EXPECT_FALSE(blocked());
  zip::testing::write_file(out(), bytes_of("OLD"));
  EXPECT_FALSE(BwkBuilder::create().write_file(out(), Overwrite::Refuse).has_value());
  EXPECT_FALSE(blocked());
  EXPECT_TRUE(BwkBuilder::create().write_file(out()).has_value());
  EXPECT_TRUE(blocked());
  support::end_forced_exit();
  EXPECT_FALSE(blocked());
  support::set_forced_exit_signal(0);
  EXPECT_EQ(others(), std::vector<std::string>{});
}

// A stop signal is let through as soon as the workspace is in place: the command ends by it at
// once, whatever it does next (a report that waits for its reader), and the workspace is whole.
TEST_F(WriteFileTest, AStopSignalEndsTheCommandOnceTheWorkspaceIsInPlace) {
  BwkBuilder b = BwkBuilder::create();
  b.add_document(entry(0, "sources/0000-a.xml"), bytes_of("<LandXML/>"));
  EXPECT_EXIT(
      {
        support::catch_stop_signals();
        if (!std::move(b).write_file(out()).has_value()) std::_Exit(2);
        std::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(open_file(out()).has_value());
  EXPECT_EQ(others(), std::vector<std::string>{});
}

// Memory that runs out at any point of the write leaves the old destination as it was and no
// temporary file behind; the exception reaches the caller, which reports it.
TEST_F(WriteFileTest, RunningOutOfMemoryLeavesTheDestinationUnchanged) {
  BwkBuilder full = BwkBuilder::create();
  full.add_document(entry(0, "sources/0000-a.xml"), bytes_of("<LandXML/>"));
  full.add_document(entry(1, "sources/0001-b.geojson", SourceKind::GeoJson), bytes_of("{}"));
  zip::testing::write_file(out(), bytes_of("OLD"));
  for (std::size_t granted = 0;; ++granted) {
    SCOPED_TRACE(granted);
    BwkBuilder b = full;
    bool threw = false;
    brelo::testing::fail_allocations_from(granted);
    try {
      (void)std::move(b).write_file(out());
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    if (!brelo::testing::stop_failing_allocations()) {
      EXPECT_FALSE(threw);
      EXPECT_TRUE(open_file(out()).has_value());
      break;
    }
    ASSERT_TRUE(threw);
    ASSERT_EQ(file_text(out()), "OLD");
    ASSERT_EQ(others(), std::vector<std::string>{});
  }
  EXPECT_EQ(others(), std::vector<std::string>{});
}

// A manifest with a non-finite number is refused before a byte is written.
TEST_F(WriteFileTest, NonFiniteManifestWritesNothing) {
  BwkBuilder b = BwkBuilder::create();
  b.manifest.documents.push_back(entry(0, "a"));
  b.manifest.documents[0].manual_offset_up = -std::numeric_limits<double>::infinity();
  b.sources[0] = bytes_of("a");
  auto written = std::move(b).write_file(out());
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().is<BwkError::Json>());
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// A user's own file that looks like a temporary one survives every write, failed or not.
TEST_F(WriteFileTest, UsersFileAtTheOldTemporaryNameSurvives) {
  zip::testing::write_file(tmp(), Bytes(100000, 'G'));
  ASSERT_TRUE(BwkBuilder::create().write_file(out()).has_value());
  EXPECT_EQ(file_text(tmp()), std::string(100000, 'G'));
  EXPECT_EQ(others({"out.bwk.tmp"}), std::vector<std::string>{});
  EXPECT_TRUE(open_file(out()).has_value());

  BwkBuilder b = BwkBuilder::create();
  b.manifest.documents.push_back(entry(0, "sources/0000-lost.xml"));
  ASSERT_FALSE(std::move(b).write_file(out()).has_value());
  EXPECT_EQ(file_text(tmp()), std::string(100000, 'G'));
  EXPECT_EQ(others({"out.bwk.tmp"}), std::vector<std::string>{});
}

// The temporary file is ".<name>.<random>.tmp", created only where nothing is: a name that is
// taken, by a file or a link (dangling or not), is left as it is and another is drawn.
TEST_F(WriteFileTest, TakenTemporaryNamesAreLeftAloneAndAnotherIsDrawn) {
  static int drawn;
  drawn = 0;
  support::set_random_name_source_for_testing([] { return std::string(12, "abc"[std::min(drawn++, 2)]); });
  const fs::path victim = dir_ / "victim";
  zip::testing::write_file(victim, bytes_of("precious"));
  zip::testing::write_file(dir_ / ".out.bwk.aaaaaaaaaaaa.tmp", bytes_of("mine"));
  fs::create_symlink(victim, dir_ / ".out.bwk.bbbbbbbbbbbb.tmp");
  zip::testing::write_file(out(), bytes_of("OLD"));
  const std::vector<std::string> planted = {"victim", ".out.bwk.aaaaaaaaaaaa.tmp", ".out.bwk.bbbbbbbbbbbb.tmp"};

  ASSERT_TRUE(BwkBuilder::create().write_file(out()).has_value());
  EXPECT_EQ(drawn, 3);
  EXPECT_TRUE(open_file(out()).has_value());
  EXPECT_EQ(file_text(victim), "precious");
  EXPECT_EQ(file_text(dir_ / ".out.bwk.aaaaaaaaaaaa.tmp"), "mine");
  EXPECT_TRUE(fs::is_symlink(dir_ / ".out.bwk.bbbbbbbbbbbb.tmp"));
  EXPECT_EQ(others(planted), std::vector<std::string>{});
}

// When every name drawn is taken the write gives up after a few, in words that are never taken
// for the destination's "already exists", and touches nothing.
TEST_F(WriteFileTest, NoFreeTemporaryNameFailsAfterAFewTries) {
  static int drawn;
  drawn = 0;
  support::set_random_name_source_for_testing([] {
    ++drawn;
    return std::string("aaaaaaaaaaaa");
  });
  const fs::path victim = dir_ / "victim";
  zip::testing::write_file(victim, bytes_of("precious"));
  fs::create_symlink(victim, dir_ / ".out.bwk.aaaaaaaaaaaa.tmp");
  zip::testing::write_file(out(), bytes_of("OLD"));
  auto written = BwkBuilder::create().write_file(out(), Overwrite::Refuse);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(),
            "i/o error: no free temporary file name beside \"" + out().string() + "\"");
  EXPECT_FALSE(is_destination_exists(written.error()));
  EXPECT_EQ(drawn, 16);
  EXPECT_EQ(file_text(victim), "precious");
  EXPECT_EQ(file_text(out()), "OLD");
  EXPECT_TRUE(fs::is_symlink(dir_ / ".out.bwk.aaaaaaaaaaaa.tmp"));
}

// A destination whose name is as long as a name can be still gets a temporary file: the name
// in it is shortened, at a character boundary.
TEST_F(WriteFileTest, LongestDestinationNameStillWrites) {
  std::string name(253, 'x');
  name.replace(236, 2, "\xC3\xA9");  // an "é" across the place where the name is cut
  ASSERT_TRUE(BwkBuilder::create().write_file(dir_ / name).has_value());
  EXPECT_EQ(others({name}), std::vector<std::string>{});
  EXPECT_TRUE(open_file(dir_ / name).has_value());
}

TEST_F(WriteFileTest, ExistingDestinationKeepsItsPermissionBits) {
  const mode_t old_mask = ::umask(022);
  struct Case {
    mode_t existing;  // 0: no destination
    mode_t expected;
  };
  for (const Case c : {Case{0600, 0600}, Case{0664, 0664}, Case{0640, 0640}, Case{0444, 0444}, Case{0, 0644}}) {
    SCOPED_TRACE(c.existing);
    fs::remove(out());
    if (c.existing) {
      zip::testing::write_file(out(), bytes_of("OLD"));
      ::chmod(out().c_str(), c.existing);
    }
    ASSERT_TRUE(BwkBuilder::create().write_file(out()).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(out().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  ::umask(old_mask);
}

TEST_F(WriteFileTest, RefuseKeepsAnExistingDestination) {
  zip::testing::write_file(out(), bytes_of("OLD"));
  auto refused = BwkBuilder::create().write_file(out(), Overwrite::Refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(is_destination_exists(refused.error()));
  EXPECT_EQ(refused.error().message(), "i/o error: File exists (os error 17)");
  EXPECT_EQ(file_text(out()), "OLD");
  EXPECT_EQ(others(), std::vector<std::string>{});

  // A dangling symbolic link at the destination is a file there too.
  fs::remove(out());
  fs::create_symlink(dir_ / "nowhere", out());
  refused = BwkBuilder::create().write_file(out(), Overwrite::Refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(is_destination_exists(refused.error()));
  EXPECT_TRUE(fs::is_symlink(out()));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

  fs::remove(out());
  ASSERT_TRUE(BwkBuilder::create().write_file(out(), Overwrite::Refuse).has_value());
  EXPECT_TRUE(open_file(out()).has_value());
  EXPECT_EQ(others(), std::vector<std::string>{});
}

// Documents that name one source share its entry: it is written once, from the first of them,
// and needs no bytes under the others' ids.
TEST_F(WriteFileTest, DocumentsSharingASourceShareOneEntry) {
  BwkBuilder b = BwkBuilder::create();
  b.add_document(entry(0, "same.xml"), bytes_of("first"));
  b.add_document(entry(1, "other.xml"), bytes_of("other"));
  b.manifest.documents.push_back(entry(2, "same.xml"));
  b.add_document(entry(3, "same.xml"), bytes_of("unused"));
  ASSERT_TRUE(std::move(b).write_file(out()).has_value());
  auto archive = open_file(out());
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->archive.size(), 4u);  // mimetype, manifest.json, same.xml, other.xml
  EXPECT_EQ(archive->manifest.documents.size(), 4u);
  for (std::uint32_t id : {0u, 2u, 3u}) EXPECT_EQ(archive->source_bytes(id).value(), bytes_of("first"));
  EXPECT_EQ(archive->source_bytes(1).value(), bytes_of("other"));
}

// Replacing through a symbolic link (or a chain of them, relative or absolute) keeps every
// link and replaces the file at the end, through a temporary file beside that file.
TEST_F(WriteFileTest, ReplaceThroughALinkKeepsTheLink) {
  const fs::path real = dir_ / "real";
  fs::create_directory(real);
  zip::testing::write_file(real / "target.bwk", bytes_of("OLD"));
  fs::create_symlink(dir_ / "middle.bwk", out());         // absolute
  fs::create_symlink("real/target.bwk", dir_ / "middle.bwk");  // relative to its folder
  BwkBuilder b = BwkBuilder::create();
  b.add_document(entry(0, "a.xml"), bytes_of("a"));
  ASSERT_TRUE(std::move(b).write_file(out(), Overwrite::Replace).has_value());
  EXPECT_TRUE(fs::is_symlink(out()));
  EXPECT_TRUE(fs::is_symlink(dir_ / "middle.bwk"));
  EXPECT_EQ(fs::read_symlink(dir_ / "middle.bwk"), "real/target.bwk");
  auto archive = open_file(real / "target.bwk");
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->manifest.documents.size(), 1u);
  EXPECT_EQ(others({"middle.bwk", "real"}), std::vector<std::string>{});
  EXPECT_EQ(std::distance(fs::directory_iterator(real), fs::directory_iterator()), 1);

  // A dangling link gets the file it names; a loop of links is refused with the system's words,
  // naming the path given.
  fs::remove(real / "target.bwk");
  ASSERT_TRUE(BwkBuilder::create().write_file(out(), Overwrite::Replace).has_value());
  EXPECT_TRUE(fs::is_symlink(out()));
  EXPECT_TRUE(open_file(real / "target.bwk").has_value());
  fs::remove(dir_ / "middle.bwk");
  fs::create_symlink("out.bwk", dir_ / "middle.bwk");
  auto looped = BwkBuilder::create().write_file(out(), Overwrite::Replace);
  ASSERT_FALSE(looped.has_value());
  EXPECT_EQ(looped.error().message(), "i/o error: " + out().string() + ": Too many levels of symbolic links (os error 40)");
}

TEST_F(WriteFileTest, ReplaceRenamesOverAnExistingDestination) {
  zip::testing::write_file(out(), bytes_of("OLD"));
  ASSERT_TRUE(BwkBuilder::create().write_file(out(), Overwrite::Replace).has_value());
  EXPECT_TRUE(open_file(out()).has_value());
}

// What is neither a file, a character device nor a FIFO is refused before a temporary file is
// made, with or without leave to replace, and stays as it was.
TEST_F(WriteFileTest, ADirectoryOrASocketIsRefusedAndLeftAsItWas) {
  fs::create_directory(out());
  zip::testing::write_file(out() / "inside", bytes_of("kept"));
  fs::create_directory(dir_ / "d");
  fs::create_symlink("d", dir_ / "link");
  const fs::path socket_path = dir_ / "s";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(sock);

  const std::string tail = "; a workspace is written only to a regular file, a character device or a FIFO";
  const std::pair<fs::path, std::string> cases[] = {
      {out(), " is a directory"}, {dir_ / "link", " is a directory"}, {socket_path, " is a socket"}};
  for (const auto& [path, what] : cases) {
    for (const Overwrite overwrite : {Overwrite::Replace, Overwrite::Refuse}) {
      auto written = BwkBuilder::create().write_file(path, overwrite);
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().message(), "i/o error: " + path.string() + what + tail);
      EXPECT_FALSE(is_destination_exists(written.error()));
    }
  }
  EXPECT_EQ(file_text(out() / "inside"), "kept");
  EXPECT_TRUE(fs::is_empty(dir_ / "d"));
  EXPECT_TRUE(fs::is_socket(socket_path));
  EXPECT_EQ(others({"d", "link", "s"}), std::vector<std::string>{});
}

TEST(DestinationKindTest, EachKindOfPath) {
  TempDir dir;
  zip::testing::write_file(dir / "file", bytes_of("x"));
  fs::create_symlink("file", dir / "to-file");
  fs::create_symlink("nowhere", dir / "dangling");
  fs::create_directory(dir / "dir");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("fifo", dir / "to-fifo");
  fs::create_symlink("/dev/null", dir / "to-null");
  const std::tuple<fs::path, DestinationKind, std::string_view> cases[] = {
      {dir / "missing", DestinationKind::Absent, ""},
      {dir / "file", DestinationKind::File, ""},
      {dir / "to-file", DestinationKind::File, ""},
      {dir / "dangling", DestinationKind::File, ""},
      {dir / "dir", DestinationKind::Refused, "directory"},
      {dir / "fifo", DestinationKind::Stream, ""},
      {dir / "to-fifo", DestinationKind::Stream, ""},
      {"/dev/null", DestinationKind::Stream, ""},
      {dir / "to-null", DestinationKind::Stream, ""},
  };
  for (const auto& [path, kind, what] : cases) {
    const Destination found = destination_kind(path);
    EXPECT_EQ(found.kind, kind) << path;
    EXPECT_EQ(found.what, what) << path;
  }
  // A block device node (never opened) where the system lets this process make one.
  if (::mknod((dir / "block").c_str(), S_IFBLK | 0600, ::makedev(7, 0)) == 0) {
    EXPECT_EQ(destination_kind(dir / "block").kind, DestinationKind::Refused);
    EXPECT_EQ(destination_kind(dir / "block").what, "block device");
  }
}

// Reads what arrives on the FIFO at `path` until its writer closes it.
std::thread fifo_reader(const fs::path& path, std::string& received) {
  return std::thread([path, &received] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
  });
}

// A FIFO is written into as a stream: it stays a FIFO, its reader gets the workspace a file
// would get (byte for byte while every entry fits the writer's buffer), no temporary file is
// made, and no leave to replace is needed.
TEST_F(WriteFileTest, AFifoTakesTheWorkspaceAsAStream) {
  std::string noise;
  for (std::uint32_t x = 3; noise.size() < (3u << 20);) {
    x = x * 1103515245 + 12345;
    noise += static_cast<char>(x >> 24);
  }
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "a source larger than the buffer" : "small sources");
    BwkBuilder b = BwkBuilder::create();
    b.add_document(entry(0, "sources/0000-a.xml"), bytes_of("<LandXML/>"));
    if (large) b.add_document(entry(1, "sources/0001-noise.xml"), bytes_of(noise));
    BwkBuilder copy = b;
    ASSERT_TRUE(std::move(copy).write_file(dir_ / "file.bwk").has_value());

    ASSERT_EQ(::mkfifo(out().c_str(), 0644), 0);
    std::string received;
    std::thread reader = fifo_reader(out(), received);
    auto written = std::move(b).write_file(out(), Overwrite::Refuse);
    reader.join();
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(*written, received.size());
    struct stat st {};
    ASSERT_EQ(::lstat(out().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(others({"file.bwk"}), std::vector<std::string>{});

    if (!large) {
      EXPECT_EQ(received, file_text(dir_ / "file.bwk"));
    }
    auto archive = BwkArchive::open(zip::ByteSource::from_bytes(bytes_of(received)));
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    EXPECT_TRUE(archive->validate_structure().empty());
    EXPECT_EQ(archive->source_bytes(0).value(), bytes_of("<LandXML/>"));
    if (large) {
      EXPECT_EQ(archive->source_bytes(1).value(), bytes_of(noise));
    }
    fs::remove(out());
    fs::remove(dir_ / "file.bwk");
  }
}

// A character device (here a node of the system's null device, made in the test's folder) is
// written into, never replaced, with or without leave.
TEST_F(WriteFileTest, ACharacterDeviceIsWrittenIntoNotReplaced) {
  if (::mknod(out().c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) GTEST_SKIP() << "mknod not permitted";
  for (const Overwrite overwrite : {Overwrite::Replace, Overwrite::Refuse}) {
    BwkBuilder b = BwkBuilder::create();
    b.add_document(entry(0, "sources/0000-a.xml"), bytes_of("<LandXML/>"));
    auto written = std::move(b).write_file(out(), overwrite);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_GT(*written, 100u);
    struct stat st {};
    ASSERT_EQ(::lstat(out().c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    EXPECT_EQ(others(), std::vector<std::string>{});
  }
}

TEST_F(WriteFileTest, MissingDirectoryFailsBeforeCreatingAnything) {
  auto written = BwkBuilder::create().write_file(dir_ / "no" / "out.bwk");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "i/o error: " + (dir_ / "no" / "out.bwk").string() + ": the folder " +
                                           (dir_ / "no").string() +
                                           " cannot be opened: No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(WriteFileTest, WriteToWithProgressWritesAtThePresentPosition) {
  const fs::path p = dir_ / "prefixed";
  const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  BwkBuilder b = BwkBuilder::create();
  b.add_document(entry(0, "a"), bytes_of("content"));
  std::vector<std::string> reported;
  auto written = std::move(b).write_to_with_progress(fd, [&](const WriteProgress& p) {
    if (p.written == p.total) reported.emplace_back(p.entry);
  });
  ::close(fd);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(reported, (std::vector<std::string>{"manifest.json", "a"}));
  EXPECT_EQ(file_text(p).substr(10 + 38, 23), "application/x.brelo-bwk");
}

}  // namespace
}  // namespace brelo::workspace
