#include "workspace/parser_inspect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "landxml/parser.hpp"
#include "workspace_fixtures.hpp"
#include "zip/reader.hpp"

namespace brelo::workspace {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const std::string kFeetXml =
    "<?xml version=\"1.0\"?>\n"
    "<LandXML version=\"1.2\"><Units><Imperial linearUnit=\"foot\" areaUnit=\"squareFoot\" "
    "volumeUnit=\"cubicYard\" angularUnit=\"decimal degrees\"/></Units>"
    "<CgPoints><CgPoint name=\"a\">10 20 30</CgPoint></CgPoints></LandXML>";

std::string landxml_message(std::string_view bytes) {
  auto doc = landxml::parse_land_xml_bytes(bytes);
  return doc ? "<parsed>" : doc.error().message();
}

TEST(ParseSourceTest, ReaderFailuresBecomeIoWithTheReadersMessage) {
  const std::string bad_utf8 = "{\"type\": \"Feature\xFF\"}";
  const std::string manifest = manifest_json({
      {1, "root.xml"},
      {2, "empty.xml"},
      {3, "bad.geojson", "geo_json"},
      {4, "bad.ifc", "ifc"},
      {5, "bad-as-xml.xml"},
      {6, "good.ifc", "ifc"},
      {7, "good.geojson", "geo_json"},
      {8, "absent.xml"},
  });
  auto archive = open_bytes(workspace_bytes(
      manifest, {ForgedEntry::zstd("root.xml", "<foo><LandXML/></foo>"), ForgedEntry::stored("empty.xml", ""),
                 ForgedEntry::zstd("bad.geojson", bad_utf8), ForgedEntry::zstd("bad.ifc", bad_utf8),
                 ForgedEntry::zstd("bad-as-xml.xml", bad_utf8),
                 ForgedEntry::zstd("good.ifc", "ISO-10303-21;\nEND-ISO-10303-21;\n"),
                 ForgedEntry::zstd("good.geojson", "{\"type\": \"FeatureCollection\", \"features\": []}")}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();

  struct Case {
    std::uint32_t id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {99, "no document with id 99 in manifest"},
      {1, "i/o error: expected <LandXML> root element, found <foo>"},
      {2, "i/o error: " + landxml_message("")},
      {3, "i/o error: I/O error: stream did not contain valid UTF-8"},
      {4, "i/o error: I/O error: stream did not contain valid UTF-8"},
      // The same bytes as LandXML fail inside the XML reading instead.
      {5, "i/o error: " + landxml_message(bad_utf8)},
      {6, "i/o error: STEP/IFC parse error at byte 30: expected keyword `HEADER`, got Ident(\"END-ISO-10303-21\")"},
      {8, "manifest references source \"absent.xml\" but it is not in the archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto parsed = parse_source(*archive, c.id);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), c.error);
  }
  EXPECT_NE(landxml_message(bad_utf8), "I/O error: stream did not contain valid UTF-8");
  EXPECT_EQ(landxml_message(""), "expected <LandXML> root element, found <none>");

  // The archive stays usable after the failures.
  EXPECT_TRUE(archive->source_bytes(1).has_value());
  auto geojson = parse_source(*archive, 7);
  ASSERT_TRUE(geojson.has_value()) << geojson.error().message();
  EXPECT_TRUE(geojson->is<ParsedSource::LandXml>());
}

TEST(ParseSourceTest, KindOfTheFirstDocumentWithTheId) {
  auto archive = open_bytes(workspace_bytes(manifest_json({{3, "a.xml"}, {3, "b.ifc", "ifc"}}),
                                            {ForgedEntry::zstd("a.xml", kFeetXml)}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  auto parsed = parse_source(*archive, 3);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  ASSERT_TRUE(parsed->is<ParsedSource::LandXml>());
  // Read in feet, given back in metres.
  const auto& points = parsed->as<ParsedSource::LandXml>().document.cg_points;
  ASSERT_EQ(points.size(), 1u);
  EXPECT_DOUBLE_EQ(points[0].point.x, 3.048);
  EXPECT_DOUBLE_EQ(points[0].point.z, 9.144);
}

// An IFC source reads as its file does: STEP strings in ISO 8859-1 included.
TEST(ParseSourceTest, AnIfcSourceMayHoldIso8859_1InItsStrings) {
  const std::string step =
      "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC4'));ENDSEC;DATA;"
      "#1=IFCPROJECT('0123456789abcdefghijkl',$,'15mm \xD8',$,$,$,$,$,$);"
      "#2=IFCSITE('0123456789abcdefghijkm',$,'Site',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);"
      "#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));ENDSEC;END-ISO-10303-21;";
  auto archive = open_bytes(workspace_bytes(manifest_json({{1, "latin1.ifc", "ifc"}}),
                                            {ForgedEntry::zstd("latin1.ifc", step)}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  auto parsed = parse_source(*archive, 1);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  ASSERT_TRUE(parsed->is<ParsedSource::Ifc>());
  EXPECT_EQ(parsed->as<ParsedSource::Ifc>().document.roots.at(0).name, "15mm \xC3\x98");
}

// Each reader gets a source only as far as its expansion bound allows: the streamed LandXML
// reader fails as the whole read does, at the same byte, and the whole-text readers never run.
TEST(ParseSourceTest, SourcesPastTheirExpansionBoundAreRefused) {
  const std::string blanks(20'000, ' ');
  const std::string landxml = "<LandXML>" + blanks + "<CgPoints><CgPoint>1 2 3</CgPoint></CgPoints></LandXML>";
  const std::string geojson = "{\"type\": \"FeatureCollection\", \"features\": []" + blanks + "}";
  auto archive = open_bytes(
      workspace_bytes(manifest_json({{1, "a.xml"}, {2, "b.geojson", "geo_json"}, {3, "c.ifc", "ifc"}}),
                      {ForgedEntry::zstd("a.xml", landxml), ForgedEntry::zstd("b.geojson", geojson),
                       ForgedEntry::zstd("c.ifc", "ISO-10303-21;" + blanks)}),
      ExpansionLimit{10, 0});
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  for (std::uint32_t id : {1u, 2u, 3u}) {
    SCOPED_TRACE(id);
    auto parsed = parse_source(*archive, id);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(parsed.error().is<BwkError::ExpansionTooLarge>()) << parsed.error().message();
    EXPECT_EQ(parsed.error(), archive->source_bytes(id).error());
  }
  archive->expansion_limit = {};
  auto parsed = parse_source(*archive, 1);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_EQ(parsed->as<ParsedSource::LandXml>().document.cg_points.size(), 1u);
  EXPECT_TRUE(parse_source(*archive, 2).has_value());
}

// A source that takes its workspace past the allowance is refused as it is read, streamed
// (LandXML, over several slices of the stream) or whole (GeoJSON, IFC), with the workspace's
// refusal rather than a reader's words; exactly the allowance parses.
TEST(ParseSourceTest, SourcesPastTheWorkspaceAllowanceAreRefused) {
  const std::string landxml =
      "<LandXML><!--" + std::string(200'000, 'x') + "--><CgPoints><CgPoint>1 2 3</CgPoint></CgPoints></LandXML>";
  const std::string geojson = R"({"type": "FeatureCollection", "features": []})";
  const std::string ifc =
      "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC4'));ENDSEC;DATA;"
      "#1=IFCPROJECT('0123456789abcdefghijkl',$,'p',$,$,$,$,$,$);ENDSEC;END-ISO-10303-21;";
  auto archive = open_bytes(
      workspace_bytes(manifest_json({{1, "a.xml"}, {2, "b.geojson", "geo_json"}, {3, "c.ifc", "ifc"}}),
                      {ForgedEntry::zstd("a.xml", landxml), ForgedEntry::zstd("b.geojson", geojson),
                       ForgedEntry::zstd("c.ifc", ifc)}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  const std::string* texts[] = {&landxml, &geojson, &ifc};
  for (std::uint32_t id : {1u, 2u, 3u}) {
    SCOPED_TRACE(id);
    const std::uint64_t before = archive->meter.expanded;
    const std::uint64_t whole = before + texts[id - 1]->size();
    archive->meter = {whole - 1, before};
    auto parsed = parse_source(*archive, id);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), BwkError(BwkError::WorkspaceTooLarge{whole - 1}));
    archive->meter = {whole, before};
    parsed = parse_source(*archive, id);
    EXPECT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(archive->meter.expanded, whole);
  }
}

// A LandXML source gives the same document from a workspace as from a file.
TEST(ParseSourceTest, LandXmlFromAWorkspaceEqualsTheFile) {
  TempDir dir;
  std::vector<fs::path> files;
  zip::testing::write_file(dir / "feet.xml", bytes_of(kFeetXml));
  files.push_back(dir / "feet.xml");
  const fs::path corpus = fs::path(BRELO_CORPUS) / "landxml";
  if (fs::is_directory(corpus)) {
    for (const auto& e : fs::directory_iterator(corpus)) {
      // The larger files add time under the sanitizers and no new paths.
      if (e.path().extension() == ".xml" && e.file_size() < 1'500'000) files.push_back(e.path());
    }
  }
  std::vector<Doc> docs;
  std::vector<ForgedEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "sources/" + std::to_string(i) + ".xml";
    docs.push_back({static_cast<std::uint32_t>(i), name});
    auto bytes = zip::testing::read_file(files[i]);
    entries.push_back(ForgedEntry::zstd(name, std::string(bytes.begin(), bytes.end())));
  }
  auto archive = open_bytes(workspace_bytes(manifest_json(docs), std::move(entries)));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].string());
    auto from_file = landxml::parse_land_xml_file(files[i]);
    auto from_workspace = parse_source(*archive, static_cast<std::uint32_t>(i));
    if (!from_file) {
      ASSERT_FALSE(from_workspace.has_value());
      EXPECT_EQ(from_workspace.error().message(), "i/o error: " + from_file.error().message());
      continue;
    }
    ASSERT_TRUE(from_workspace.has_value()) << from_workspace.error().message();
    ASSERT_TRUE(from_workspace->is<ParsedSource::LandXml>());
    EXPECT_TRUE(from_workspace->as<ParsedSource::LandXml>().document == *from_file);
  }
}

}  // namespace
}  // namespace brelo::workspace

namespace brelo::workspace {
namespace {

using namespace testing;

// A LandXML source is read as it is decompressed, yet fails as a read of the whole entry
// would: a bad checksum or an entry past the source limit wins over what the XML reader met
// first, whether the reader stopped early or ran to the end.
TEST(ParseSourceTest, StreamedLandXmlFailsAsAWholeReadWould) {
  // Several slices of the stream, so that the reader stops long before the entry ends.
  const std::string padding = "<!--" + std::string(300'000, 'x') + "-->";
  const std::string early_fault = "<foo>" + padding;
  const std::string good = "<LandXML>" + padding + "<CgPoints><CgPoint>1 2 3</CgPoint></CgPoints></LandXML>";
  auto bad_crc = [](ForgedEntry e) {
    e.crc ^= 1;
    return e;
  };
  auto declared = [](ForgedEntry e, std::uint64_t size) {
    e.uncompressed_size = size;
    return e;
  };
  auto archive = open_bytes(workspace_bytes(
      manifest_json({{1, "early.xml"}, {2, "late.xml"}, {3, "big-early.xml"}, {4, "big.xml"}, {5, "good.xml"}}),
      {bad_crc(ForgedEntry::zstd("early.xml", early_fault)), bad_crc(ForgedEntry::zstd("late.xml", good)),
       declared(ForgedEntry::zstd("big-early.xml", early_fault), 10), declared(ForgedEntry::zstd("big.xml", good), 10),
       ForgedEntry::zstd("good.xml", good)}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  const std::string too_large = " exceeds size limit (200001 bytes > 200000 bytes)";
  struct Case {
    std::uint32_t id;
    std::uint64_t limit;
    std::string error;
  };
  const Case cases[] = {
      {1, kSourceSizeLimit, "early.xml: damaged entry (invalid checksum)"},
      {2, kSourceSizeLimit, "late.xml: damaged entry (invalid checksum)"},
      {3, 200'000, "entry \"big-early.xml\"" + too_large},
      {4, 200'000, "entry \"big.xml\"" + too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    archive->source_size_limit = c.limit;
    auto parsed = parse_source(*archive, c.id);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), c.error);
    // The same failure as the whole read gives.
    EXPECT_EQ(archive->source_bytes(c.id).error().message(), c.error);
  }
  archive->source_size_limit = kSourceSizeLimit;
  auto parsed = parse_source(*archive, 5);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_EQ(parsed->as<ParsedSource::LandXml>().document.cg_points.size(), 1u);
}

}  // namespace
}  // namespace brelo::workspace

namespace brelo::workspace {
namespace {

using namespace testing;

// The sources of one workspace take from one budget: each of two sources fits in it alone, and
// the second is refused once the first has taken its share.
TEST(ParseSourceTest, SourcesOfOneWorkspaceShareOneBudget) {
  const std::string points = R"({"type": "MultiPoint", "coordinates": [[1, 2], [3, 4], [5, 6]]})";
  const std::string manifest = manifest_json({{1, "a.geojson", "geo_json"}, {2, "b.geojson", "geo_json"}});
  auto archive = open_bytes(
      workspace_bytes(manifest, {ForgedEntry::zstd("a.geojson", points), ForgedEntry::zstd("b.geojson", points)}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  const auto& docs = archive->manifest.documents;
  // What one source takes: three positions read, then three point records.
  const std::uint64_t one = 3 * core::kPointBytes + 3 * sizeof(core::CgPoint);

  core::ExpansionBudget budget(core::ExpansionLimits{2 * one - 1, 1});
  ASSERT_TRUE(parse_document(*archive, docs[0], budget).has_value());
  EXPECT_EQ(budget.bytes_used(), one);
  auto second = parse_document(*archive, docs[1], budget);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "i/o error: invalid number: \"geojson\" (document expands to more than " +
                                          std::to_string(2 * one - 1) + " bytes)");

  // Exactly the two sources' figure loads them both.
  core::ExpansionBudget exact(core::ExpansionLimits{2 * one, 1});
  EXPECT_TRUE(parse_document(*archive, docs[0], exact).has_value());
  EXPECT_TRUE(parse_document(*archive, docs[1], exact).has_value());
  EXPECT_EQ(exact.bytes_used(), 2 * one);

  // Sized from the workspace: at least the floor.
  EXPECT_EQ(workspace_budget(*archive).bytes_limit(), core::kMinDocumentBytes);
}

// The budget follows the workspace's size on disk alone: one of a few kilobytes gets the floors
// however far its sources expand, and one past 2 MB its factors times its size.
TEST(ParseSourceTest, WorkspaceBudgetIsSizedFromTheBytesOnDisk) {
  std::string points = R"({"type": "MultiPoint", "coordinates": [)";
  for (int i = 0; i < 200'000; ++i) points += "[0],";
  points += "[0]]}";
  const std::string manifest = manifest_json({{1, "points.geojson", "geo_json"}});
  const Bytes small = workspace_bytes(manifest, {ForgedEntry::zstd("points.geojson", points)});
  Bytes padded = workspace_bytes(manifest, {ForgedEntry::zstd("points.geojson", points),
                                            ForgedEntry::stored("padding", std::string(3'000'000, 'x'))});
  ASSERT_LT(small.size() * 64, points.size());
  const std::uint64_t disk = padded.size();

  auto archive = open_bytes(small);
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  core::ExpansionBudget budget = workspace_budget(*archive);
  EXPECT_EQ(budget.bytes_limit(), core::kMinDocumentBytes);
  EXPECT_EQ(budget.work_limit(), core::kMinWork);
  ASSERT_TRUE(parse_document(*archive, archive->manifest.documents[0], budget).has_value());
  EXPECT_GT(budget.bytes_used(), 200'000 * core::kPointBytes);

  archive = open_bytes(std::move(padded));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  budget = workspace_budget(*archive);
  EXPECT_EQ(budget.bytes_limit(), disk * core::kDocumentBytesPerWorkspaceByte);
  EXPECT_EQ(budget.work_limit(), disk * core::kWorkPerWorkspaceByte);
}

}  // namespace
}  // namespace brelo::workspace

namespace brelo::workspace {
namespace {

// A LandXML source draws from the same budget: what a GeoJSON source took before it counts.
TEST(ParseSourceTest, LandXmlSourceTakesFromTheWorkspaceBudget) {
  const std::string points = R"({"type": "MultiPoint", "coordinates": [[1, 2], [3, 4], [5, 6]]})";
  const std::string land_xml = "<LandXML><CgPoints><CgPoint>1 2 3</CgPoint><CgPoint>4 5 6</CgPoint></CgPoints></LandXML>";
  const std::string manifest = manifest_json({{1, "a.geojson", "geo_json"}, {2, "b.xml"}});
  auto archive = open_bytes(
      workspace_bytes(manifest, {ForgedEntry::zstd("a.geojson", points), ForgedEntry::zstd("b.xml", land_xml)}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  const auto& docs = archive->manifest.documents;
  const std::uint64_t geojson = 3 * core::kPointBytes + 3 * sizeof(core::CgPoint);
  const std::uint64_t cg_points = 2 * sizeof(core::CgPoint);

  core::ExpansionBudget exact(core::ExpansionLimits{geojson + cg_points, 1});
  ASSERT_TRUE(parse_document(*archive, docs[0], exact).has_value());
  auto loaded = parse_document(*archive, docs[1], exact);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->as<ParsedSource::LandXml>().document.cg_points.size(), 2u);
  EXPECT_EQ(exact.bytes_used(), geojson + cg_points);

  core::ExpansionBudget short_by_one(core::ExpansionLimits{geojson + cg_points - 1, 1});
  ASSERT_TRUE(parse_document(*archive, docs[0], short_by_one).has_value());
  auto refused = parse_document(*archive, docs[1], short_by_one);
  ASSERT_FALSE(refused.has_value());
  // Refused at the end of the point that did not fit.
  EXPECT_EQ(refused.error().message(), "i/o error: XML error at byte 67: document expands to more than " +
                                           std::to_string(geojson + cg_points - 1) + " bytes");
}

}  // namespace
}  // namespace brelo::workspace

namespace brelo::workspace {
namespace {

using namespace testing;

const std::string kPoints = "<LandXML><CgPoints><CgPoint>1 2 3</CgPoint></CgPoints></LandXML>";

// Where the local header of `name` starts in `bytes`.
std::uint64_t local_header_of(const Bytes& bytes, std::string_view name) {
  auto zip = zip::ZipArchive::open(zip::ByteSource::from_bytes(bytes));
  return zip->entry(*zip->find(name)).local_header_offset;
}

// An entry the directory lists but that cannot be read as it stands is named with what is wrong
// with it, whether the archive was damaged so or shortened while it was read; every read of the
// source says the same.
TEST(ParseSourceTest, DamagedEntriesSayWhatIsWrong) {
  // The entry lies past the window the archive's reader keeps of what it read last (the
  // manifest), so that every read of it goes to the file.
  const Bytes whole = workspace_bytes(manifest_json({{1, "sources/a.xml"}}),
                                      {ForgedEntry::stored("padding", std::string(3 * zip::ByteSource::default_buffer_size, 'p')),
                                       ForgedEntry::zstd("sources/a.xml", kPoints)});
  const std::uint64_t local = local_header_of(whole, "sources/a.xml");
  struct Case {
    const char* label;
    std::optional<std::uint64_t> overwritten;  // the byte turned
    std::optional<std::uint64_t> shortened_to;  // the file's length once opened
    std::string error;
  };
  const Case cases[] = {
      {"signature overwritten", local, {}, "sources/a.xml: damaged entry (local header signature wrong)"},
      {"name overwritten", local + 30 + 8, {}, "sources/a.xml: damaged entry (local file header name does not match central directory)"},
      {"shortened inside the local header", {}, local + 10, "sources/a.xml: damaged entry (archive ends inside the local header)"},
      {"shortened inside the name", {}, local + 33, "sources/a.xml: damaged entry (archive ends inside the local header)"},
      {"shortened inside the data", {}, local + 30 + 13 + 5, "sources/a.xml: damaged entry (truncated compressed data)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes bytes = whole;
    if (c.overwritten) bytes[*c.overwritten] ^= 0x20;
    TempDir dir;
    const auto path = dir / "w.bwk";
    zip::testing::write_file(path, bytes);
    auto archive = BwkArchive::open(zip::ByteSource::open_file(path).value());
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    if (c.shortened_to) std::filesystem::resize_file(path, *c.shortened_to);
    auto parsed = parse_source(*archive, 1);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), c.error);
    EXPECT_EQ(archive->source_bytes(1).error().message(), c.error);
    EXPECT_EQ(archive->document_size(archive->manifest.documents[0]).error().message(), c.error);
  }
}

// A source, a manifest, in any format, saved with a UTF-8 byte order mark is read as without
// it; one saved as UTF-16 or UTF-32 is refused by its stored name and its encoding.
TEST(ParseSourceTest, EncodingsOfEmbeddedSources) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string geojson = R"({"type": "MultiPoint", "coordinates": [[1, 2], [3, 4]]})";
  const std::string step = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n";
  const auto utf16 = [](std::string_view text) {
    std::string out = "\xFF\xFE";
    for (char c : text) (out += c) += '\0';
    return out;
  };
  const auto utf32_be = [](std::string_view text) {
    std::string out;
    for (char c : text) out += std::string(3, '\0') + c;
    return out;
  };
  auto archive = open_bytes(workspace_bytes(
      mark + manifest_json({{1, "a.xml"}, {2, "b.geojson", "geo_json"}, {3, "c.ifc", "ifc"}, {4, "d.xml"},
                            {5, "e.geojson", "geo_json"}, {6, "f.ifc", "ifc"}, {7, "g\\u001b.xml"}}),
      {ForgedEntry::zstd("a.xml", mark + kPoints), ForgedEntry::deflated("b.geojson", mark + geojson),
       ForgedEntry::stored("c.ifc", mark + step), ForgedEntry::zstd("d.xml", utf16(kPoints)),
       ForgedEntry::zstd("e.geojson", utf32_be(geojson)), ForgedEntry::stored("f.ifc", utf16(step)),
       ForgedEntry::stored("g\x1b.xml", utf16(""))}));
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  EXPECT_EQ(parse_source(*archive, 1)->as<ParsedSource::LandXml>().document.cg_points.size(), 1u);
  EXPECT_EQ(parse_source(*archive, 2)->as<ParsedSource::LandXml>().document.cg_points.size(), 2u);
  EXPECT_TRUE(parse_source(*archive, 3).has_value());
  const std::pair<std::uint32_t, std::string> refused[] = {
      {4, "d.xml is UTF-16"}, {5, "e.geojson is UTF-32"}, {6, "f.ifc is UTF-16"}, {7, "g\\x1b.xml is UTF-16"}};
  for (const auto& [id, words] : refused) {
    auto parsed = parse_source(*archive, id);
    ASSERT_FALSE(parsed.has_value()) << id;
    EXPECT_EQ(parsed.error().message(), "i/o error: " + words + "; brelo reads UTF-8");
  }

  auto wide = open_bytes(workspace_bytes(utf16(manifest_json({}))));
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().message(), "manifest json error: manifest.json is UTF-16; brelo reads UTF-8");
}

}  // namespace
}  // namespace brelo::workspace
