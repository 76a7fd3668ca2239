// The document loop: root checks, dispatch, self-closing forms, scaling, file versus memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "landxml/parser.hpp"
#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

using testing::read_doc;
using testing::read_error;
using testing::whole_error;

TEST(DocumentLoop, RootChecks) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", "expected <LandXML> root element, found <none>"},
      {"<?xml version=\"1.0\"?>", "expected <LandXML> root element, found <none>"},
      {"<Foo><LandXML/></Foo>", "expected <LandXML> root element, found <Foo>"},
      {"<x:Foo/><LandXML/>", "<success>"},
      {"<!-- c --><?pi x?><Bar/><LandXML></LandXML>", "<success>"},
      {"<LandXML/>", "<success>"},
      // A root never closed is accepted once its children are complete.
      {"<LandXML><Project name=\"p\"/>", "<success>"},
      {"<LandXML><Surfaces>", "unexpected end of document while parsing Surfaces"},
  };
  // The input text is streamed after the check so that a failing row names itself, since the rows
  // have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(whole_error(c.text), c.expected) << c.text;
}

// A bare root yields a document equal to a default-constructed one, and that default carries V1_2,
// so an absent version attribute reads as 1.2.
TEST(DocumentLoop, NewDocumentDefaults) {
  auto doc = parse_land_xml_bytes("<LandXML/>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc, core::LandXmlDocument{});
  EXPECT_EQ(doc->version, core::LandXmlVersion::V1_2);
}

// The empty first argument gives no body, and the second becomes the root tag's attributes. Known
// version texts map to their enumerators. An empty version falls to Other rather than to the
// default.
TEST(DocumentLoop, RootAttributes) {
  auto doc = read_doc("", "version=\"1.1\" date=\"2020-01-02\" time=\"10:00\" language=\"en\" readOnly=\"yes\"");
  EXPECT_EQ(doc.version, core::LandXmlVersion::V1_1);
  EXPECT_EQ(doc.meta.date, "2020-01-02");
  EXPECT_EQ(doc.meta.time, "10:00");
  EXPECT_EQ(doc.meta.language, "en");
  EXPECT_EQ(doc.meta.read_only, "yes");
  EXPECT_EQ(read_doc("", "version=\"2.0\"").version, core::LandXmlVersion::V2_0);
  EXPECT_EQ(read_doc("", "version=\"\"").version, core::LandXmlVersion::Other);
}

// A LandXML nested in the root has its attributes read again, and its meta fields replace the
// outer ones: the outer date is gone and the inner language is set. The version keeps the outer
// 1.1 because the inner tag gives none. The outer pntFormat of xyz still governs the nested
// Monument, so its text 1 2 3 has the first two numbers swapped against the default order, giving
// Point3{2, 1, 3}.
TEST(DocumentLoop, SecondRootRereadsAttributes) {
  auto doc = parse_land_xml_bytes(
      "<LandXML version=\"1.1\" date=\"d\" pntFormat=\"xyz\">"
      "<LandXML language=\"en\"><Monuments><Monument>1 2 3</Monument></Monuments></LandXML>"
      "</LandXML>");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->version, core::LandXmlVersion::V1_1);
  EXPECT_EQ(doc->meta.date, std::nullopt);
  EXPECT_EQ(doc->meta.language, "en");
  ASSERT_EQ(doc->monuments.size(), 1u);
  EXPECT_EQ(doc->monuments[0].position, (core::Point3{2, 1, 3}));
}

// The prefix lx: is matched as if there were no prefix. Elements after the closed root are still
// dispatched, so the second Monuments block appends monument b after a.
TEST(DocumentLoop, PrefixedNamesAndElementsAfterRoot) {
  auto doc = parse_land_xml_bytes(
      "<lx:LandXML xmlns:lx=\"u\"><lx:Monuments><lx:Monument name=\"a\"/></lx:Monuments></lx:LandXML>"
      "<Monuments><Monument name=\"b\"/></Monuments>");
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->monuments.size(), 2u);
  EXPECT_EQ(doc->monuments[1].name, "b");
}

// Covers the self-closing form of each header and list element. A later Project replaces the
// earlier one whole, so the first desc is gone. A named empty CgPoints records only its group
// name, and an unnamed one records nothing. A self-closing GradeModel still adds a default entry,
// and the second Application replaces the first. Empty Surfaces, FeatureDictionary and Signature
// elements leave their members empty or unset.
TEST(DocumentLoop, SelfClosingChildren) {
  auto doc = read_doc(
      "<Project name=\"p\" desc=\"d\"/><Project name=\"q\"/>"
      "<CgPoints name=\"G1\"/><CgPoints/>"
      "<GradeModel/><Application name=\"a\"/><Application version=\"2\"/>"
      "<CoordinateSystem name=\"c\" epsgCode=\"4326\"/>"
      "<Surfaces/><FeatureDictionary name=\"f\"/><Signature/>");
  EXPECT_EQ(doc.project.name, "q");
  EXPECT_EQ(doc.project.desc, std::nullopt);
  EXPECT_EQ(doc.empty_cg_point_groups, std::vector<std::string>{"G1"});
  EXPECT_TRUE(doc.cg_points.empty());
  ASSERT_EQ(doc.grade_models.size(), 1u);
  EXPECT_EQ(doc.grade_models[0], core::GradeModel{});
  ASSERT_TRUE(doc.application);
  EXPECT_EQ(doc.application->name, std::nullopt);
  EXPECT_EQ(doc.application->version, "2");
  EXPECT_EQ(doc.coordinate_system.epsg_code, 4326u);
  EXPECT_TRUE(doc.surfaces.empty());
  EXPECT_EQ(doc.feature_dictionary, std::nullopt);
  EXPECT_EQ(doc.signature, std::nullopt);
}

// Header elements take their attributes and skip all their children. The Monuments inside Project
// never reach the document, and the Project nested in GradeModel leaves the top-level project
// named p. A cutVolume of -inf is read as negative infinity rather than refused.
TEST(DocumentLoop, HeaderElementsSkipTheirContent) {
  auto doc = read_doc(
      "<Project name=\"p\"><Monuments><Monument name=\"no\"/></Monuments></Project>"
      "<Application name=\"a\"><Author/></Application>"
      "<CoordinateSystem name=\"c\"><FieldNote/></CoordinateSystem>"
      "<GradeModel name=\"g\" cutVolume=\"-inf\"><Project name=\"x\"/></GradeModel>");
  EXPECT_EQ(doc.project.name, "p");
  EXPECT_TRUE(doc.monuments.empty());
  EXPECT_EQ(doc.application->name, "a");
  EXPECT_EQ(doc.coordinate_system.name, "c");
  ASSERT_EQ(doc.grade_models.size(), 1u);
  EXPECT_EQ(doc.grade_models[0].cut_volume, -std::numeric_limits<double>::infinity());
}

// An unknown element, prefixed or not, is skipped with its whole subtree, even when an element of
// the same name nests inside it, so only the top-level Monuments counts. An unknown element left
// open reports its own name at the end of input.
TEST(DocumentLoop, UnknownAndLaterElementsAreSkippedWhole) {
  auto doc = read_doc(
      "<Foo><Foo><Monuments><Monument/></Monuments></Foo></Foo>"
      "<lx:Bar><Monuments><Monument/></Monuments></lx:Bar>"
      "<Monuments><Monument name=\"kept\"/></Monuments>");
  ASSERT_EQ(doc.monuments.size(), 1u);
  EXPECT_EQ(doc.monuments[0].name, "kept");
  EXPECT_EQ(whole_error("<LandXML><Foo><Foo></Foo>"), "unexpected end of document while parsing Foo");
}

// The two Surfaces blocks give a then b, in document order, so list elements append.
// FeatureDictionary is a singleton: the second replaces the first entirely, so the DocFileRef read
// into the first is not kept.
TEST(DocumentLoop, ListsAccumulateAndSingletonsAreReplaced) {
  auto doc = read_doc(
      "<Surfaces><Surface name=\"a\"/><Surface name=\"a\"></Surface></Surfaces>"
      "<Surfaces><Surface name=\"b\"></Surface></Surfaces>"
      "<FeatureDictionary name=\"one\"><DocFileRef name=\"r\"/></FeatureDictionary>"
      "<FeatureDictionary name=\"two\"></FeatureDictionary>");
  ASSERT_EQ(doc.surfaces.size(), 2u);
  EXPECT_EQ(doc.surfaces[0].name, "a");
  EXPECT_EQ(doc.surfaces[1].name, "b");
  ASSERT_TRUE(doc.feature_dictionary);
  EXPECT_EQ(doc.feature_dictionary->name, "two");
  EXPECT_TRUE(doc.feature_dictionary->doc_file_refs.empty());
}

// A pntFormat on a CgPoints element applies only to the points inside it. Group A reads 1 2 3 with
// its first two numbers swapped, while the next group and the Monuments keep the default order. An
// unnamed group leaves each point's group unset.
TEST(DocumentLoop, CgPointsGroupFormatGovernsOnlyThatGroup) {
  auto doc = read_doc(
      "<CgPoints name=\"A\" pntFormat=\"xyz\"><CgPoint>1 2 3</CgPoint></CgPoints>"
      "<CgPoints><CgPoint>1 2 3</CgPoint></CgPoints>"
      "<Monuments><Monument>1 2 3</Monument></Monuments>");
  ASSERT_EQ(doc.cg_points.size(), 2u);
  EXPECT_EQ(doc.cg_points[0].point, (core::Point3{2, 1, 3}));
  EXPECT_EQ(doc.cg_points[0].group, "A");
  EXPECT_EQ(doc.cg_points[1].point, (core::Point3{1, 2, 3}));
  EXPECT_EQ(doc.cg_points[1].group, std::nullopt);
  EXPECT_EQ(doc.monuments[0].position, (core::Point3{1, 2, 3}));
}

// With linearUnit foot every coordinate is multiplied by 0.3048, so 100 becomes 30.48. The
// cutVolume of 12.5 is compared unchanged, so volumes are not converted by the linear unit.
TEST(DocumentLoop, LengthsEndInMetres) {
  auto feet = read_doc(
      "<Units><Imperial linearUnit=\"foot\" areaUnit=\"squareFoot\"/></Units>"
      "<CgPoints><CgPoint>100 200 10</CgPoint></CgPoints>"
      "<Surfaces><Surface><Definition surfType=\"TIN\" area2DSurf=\"50\" elevMin=\"10\"/></Surface></Surfaces>"
      "<Volumes><Volume cutVolume=\"12.5\"/></Volumes>");
  ASSERT_EQ(feet.cg_points.size(), 1u);
  EXPECT_EQ(feet.cg_points[0].point, (core::Point3{100 * 0.3048, 200 * 0.3048, 10 * 0.3048}));
  EXPECT_EQ(feet.volumes[0].cut_volume, 12.5);
  EXPECT_EQ(feet.units.linear_unit, core::LinearUnit::Foot);

  // A document in metres keeps its values bit for bit.
  auto metres = read_doc("<CgPoints><CgPoint>0.1 0.2 0.30000000000000004</CgPoint></CgPoints>");
  EXPECT_EQ(metres.cg_points[0].point, (core::Point3{0.1, 0.2, 0.30000000000000004}));
}

// Each row reads the same x of 6e9 in one unit and expects exactly 6e9 times the row's factor, for
// example 6e6 metres for millimeter. The last row spells the unit in a way the reader does not
// know, so the unit stays Meter and the value is unchanged.
TEST(DocumentLoop, EveryLengthUnitOfTheSchema) {
  const struct {
    const char* units;
    core::LinearUnit unit;
    double factor;
  } rows[] = {
      {"<Metric linearUnit=\"millimeter\"/>", core::LinearUnit::Millimeter, 0.001},
      {"<Metric linearUnit=\"centimeter\"/>", core::LinearUnit::Centimeter, 0.01},
      {"<Imperial linearUnit=\"inch\"/>", core::LinearUnit::Inch, 0.0254},
      {"<Metric linearUnit=\"kilometer\"/>", core::LinearUnit::Kilometer, 1000.0},
      // Not a text of the schema: metres, as always.
      {"<Metric linearUnit=\"millimetre\"/>", core::LinearUnit::Meter, 1.0},
  };
  for (const auto& row : rows) {
    const auto doc =
        read_doc(std::string("<Units>") + row.units + "</Units><CgPoints><CgPoint>6000000000 0 0</CgPoint></CgPoints>");
    EXPECT_EQ(doc.units.linear_unit, row.unit) << row.units;
    ASSERT_EQ(doc.cg_points.size(), 1u);
    EXPECT_EQ(doc.cg_points[0].point.x, 6000000000.0 * row.factor) << row.units;
  }
}

// Scaling is checked against the range of double. 1e306 kilometres would be 1e309 metres, past the
// largest finite double of about 1.8e308, so the read fails and names the unit. A mile, being
// longer than a kilometre, overflows the same way. An infinite input is passed through. 1e300
// kilometres, which is 1e303 metres, still fits. Factors below one, as for feet, only shrink
// values, so 1e308 feet converts without error.
TEST(DocumentLoop, LengthsPastTheRangeInMetresAreRefused) {
  EXPECT_EQ(read_error("<Units><Metric linearUnit=\"kilometer\"/></Units>"
                       "<CgPoints><CgPoint>1e306 5 0</CgPoint></CgPoints>"),
            "attribute error: a length in Kilometer is beyond the range of numbers in metres");
  EXPECT_EQ(read_error("<Units><Imperial linearUnit=\"mile\"/></Units>"
                       "<Monuments><Monument>0 -1e306 0</Monument></Monuments>"),
            "attribute error: a length in Mile is beyond the range of numbers in metres");
  // Values the file gives as infinite stay as given; feet and millimetres only shrink.
  const auto given =
      read_doc("<Units><Metric linearUnit=\"kilometer\"/></Units><CgPoints><CgPoint>-inf 1e300 0</CgPoint></CgPoints>");
  ASSERT_EQ(given.cg_points.size(), 1u);
  EXPECT_EQ(given.cg_points[0].point, (core::Point3{-std::numeric_limits<double>::infinity(), 1e300 * 1000.0, 0}));
  const auto feet =
      read_doc("<Units><Imperial linearUnit=\"foot\"/></Units><CgPoints><CgPoint>1e308 0 0</CgPoint></CgPoints>");
  EXPECT_EQ(feet.cg_points[0].point.x, 1e308 * 0.3048);
}

// Values, point references and element names of any length are quoted by their first
// characters and their length.
TEST(DocumentLoop, MessagesCutLongValues) {
  const std::string digits(100'000, '7');
  const std::string name(70, 'N');
  const std::string e = "\xE2\x80\xA6";
  const std::string cut = std::string(64, '7') + e;
  const std::pair<std::string, std::string> cases[] = {
      {read_error("<CoordinateSystem epsgCode=\"" + digits + "\"/>"),
       "invalid number: \"" + cut + "\" (100000 bytes) (number too large to fit in target type)"},
      {read_error("<Monuments><Monument>1 2 " + digits + "x</Monument></Monuments>"),
       "invalid number: \"" + cut + "\" (100001 bytes) (invalid float literal)"},
      {read_error("<Surfaces><Surface name=\"s\"><Definition surfType=\"TIN\"><Pnts><P id=\"1\">0 0 0</P></Pnts>"
                  "<Faces><F>1 1 " +
                  digits + "</F></Faces></Definition></Surface></Surfaces>"),
       "point reference \"" + cut + "\" (100000 bytes) in <Faces> could not be resolved"},
      {whole_error("<" + name + "><LandXML/></" + name + ">"),
       "expected <LandXML> root element, found <" + std::string(64, 'N') + e + " (70 bytes)>"},
      {whole_error("<LandXML><" + name + ">"),
       "unexpected end of document while parsing " + std::string(64, 'N') + e + " (70 bytes)"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// A failure from any sub-reader stops the whole parse and comes back unchanged: a fourth value in
// a point, a duplicated attribute, a non-digit or empty EPSG code, and a mismatched end tag. The
// rfind(prefix, 0) == 0 idiom checks only that the message starts with the prefix, so positions
// and byte offsets are left unpinned.
TEST(DocumentLoop, AnyReaderFailureEndsTheDocument) {
  EXPECT_EQ(read_error("<Monuments><Monument>1 2 3 4</Monument></Monuments>"),
            "expected 3 values in <P>, found 4");
  EXPECT_EQ(read_error("<Project name=\"a\" name=\"b\"/>").rfind("attribute error: position ", 0), 0u);
  EXPECT_EQ(read_error("<CoordinateSystem epsgCode=\"EPSG:4326\"/>"),
            "invalid number: \"EPSG:4326\" (invalid digit found in string)");
  EXPECT_EQ(read_error("<CoordinateSystem epsgCode=\"\"/>"),
            "invalid number: \"\" (cannot parse integer from empty string)");
  EXPECT_EQ(whole_error("<LandXML><a></b></LandXML>").rfind("XML error at byte ", 0), 0u);
}

TEST(DocumentLoop, FileAndMemoryGiveTheSameDocument) {
  // Long enough to cross the 8 KiB file buffer many times, with every reader involved.
  std::string body =
      "<Units><Imperial linearUnit=\"USSurveyFoot\"/></Units>"
      "<CoordinateSystem name=\"c\"/><Project name=\"p\"/><Application name=\"a\"/>"
      "<CgPoints name=\"G\">";
  for (int i = 0; i < 2000; ++i) {
    body += "<CgPoint id=\"p" + std::to_string(i) + "\">" + std::to_string(i) + ".25 " + std::to_string(2 * i) +
            ".5 7</CgPoint>";
  }
  body +=
      "</CgPoints><Surfaces><Surface name=\"s\"><Definition surfType=\"TIN\"><Pnts>"
      "<P id=\"1\">1 2 3</P><P id=\"2\">4 5 6</P><P id=\"3\">7 8 9</P></Pnts>"
      "<Faces><F>1 2 3</F></Faces></Definition></Surface></Surfaces>"
      "<Monuments><Monument name=\"m\">1 2 3</Monument></Monuments>"
      "<PlanFeatures><PlanFeature name=\"f\"><CoordGeom><Line><Start>0 0 0</Start><End>1 1 1</End></Line>"
      "</CoordGeom></PlanFeature></PlanFeatures>"
      "<Channels><Channel><ChannelLink length=\"3\"><Start>1 1 1</Start></ChannelLink></Channel></Channels>"
      "<MaterialTable><Material name=\"m\"/></MaterialTable>"
      "<Signature><SignedInfo a=\"1\">x &amp; y</SignedInfo></Signature>";
  // A UTF-8 byte order mark and an XML declaration come before the wrapped body, so both sources
  // must pass over them in the same way.
  const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n" + testing::wrap(body);

  // The process id in the file name keeps concurrent test runs from writing the same temporary
  // file.
  const auto path = std::filesystem::temp_directory_path() / ("landxml_loop_" + std::to_string(::getpid()) + ".xml");
  {
    // The stream closes when this block ends, so every byte is on disk before the file is parsed.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  auto from_file = parse_land_xml_file(path);
  auto from_memory = parse_land_xml_bytes(text);
  // The file is removed before any ASSERT, because a failing ASSERT returns from the test and
  // would leave the file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(from_file) << from_file.error().message();
  ASSERT_TRUE(from_memory) << from_memory.error().message();
  EXPECT_EQ(*from_file, *from_memory);
  EXPECT_EQ(from_file->cg_points.size(), 2000u);
  // Signature is kept as its raw markup, with the &amp; entity still in it, not as decoded text.
  EXPECT_EQ(from_file->signature, "<Signature><SignedInfo a=\"1\">x &amp; y</SignedInfo></Signature>");

  // The same failure, at the same byte, from both sources.
  const std::string broken = text.substr(0, text.size() - 40) + "</Oops>";
  {
    // The last 40 bytes are replaced by an end tag that matches no open element, so both reads
    // must fail.
    std::ofstream out(path, std::ios::binary);
    out << broken;
  }
  auto bad_file = parse_land_xml_file(path);
  auto bad_memory = parse_land_xml_bytes(broken);
  std::filesystem::remove(path);
  ASSERT_FALSE(bad_file);
  ASSERT_FALSE(bad_memory);
  // The whole errors are compared, not just their messages, so the file reader must report the
  // same failure as the in-memory reader.
  EXPECT_EQ(bad_file.error(), bad_memory.error());
}

// A path that cannot be opened yields the Io alternative of ParseError, and its message starts
// with "I/O error: ".
TEST(DocumentLoop, MissingFileIsAnIoError) {
  auto doc = parse_land_xml_file("/nonexistent/dir/file.xml");
  ASSERT_FALSE(doc);
  EXPECT_TRUE(doc.error().is<ParseError::Io>());
  EXPECT_EQ(doc.error().message().rfind("I/O error: ", 0), 0u);
}

// Each corpus file is read twice, once by path and once from its bytes, and the two outcomes must
// agree: equal documents or equal errors. Files that are not .xml, and files over 64 MiB (64 << 20
// bytes), are passed over. The test skips when the corpus directory is missing or holds no
// eligible file.
TEST(DocumentLoop, CorpusFilesReadFromFileAndMemoryAlike) {
  const std::filesystem::path corpus = std::filesystem::path(BRELO_CORPUS) / "landxml";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
  int seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".xml" || entry.file_size() > (64u << 20)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto from_file = parse_land_xml_file(entry.path());
    auto from_memory = parse_land_xml_bytes(bytes);
    ASSERT_EQ(from_file.has_value(), from_memory.has_value()) << entry.path();
    if (from_file) {
      EXPECT_EQ(*from_file, *from_memory) << entry.path();
    } else {
      EXPECT_EQ(from_file.error(), from_memory.error()) << entry.path();
    }
    ++seen;
  }
  if (seen == 0) GTEST_SKIP() << "no LandXML files in the corpus";
}

}  // namespace
}  // namespace brelo::landxml

namespace brelo::landxml {
namespace {

// An InfraModel export nests its point groups three deep; every point must survive.
TEST(DocumentLoop, CorpusNestedPointGroupsKeepTheirPoints) {
  const auto path = std::filesystem::path(BRELO_CORPUS) / "landxml" /
                    "inframodel_Lightning_columns_nested_cgpoints.xy.xml";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
  auto doc = parse_land_xml_file(path);
  ASSERT_TRUE(doc) << doc.error().message();
  // The count covers the points from every nesting level of the file's groups, so a point lost at
  // any depth changes it.
  ASSERT_EQ(doc->cg_points.size(), 37u);
  EXPECT_EQ(doc->cg_points.front().group, "Lightning_columns_1_1");
}

}  // namespace
}  // namespace brelo::landxml
