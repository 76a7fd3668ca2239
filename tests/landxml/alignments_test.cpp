/*
 * Tests the LandXML alignment readers at three levels. parse_alignments and parse_coord_geom are
 * called on a reader already past the enclosing start tag, station_equation_from works on a single
 * tag event, and parse_land_xml_bytes and parse_land_xml_file read whole documents. Helpers wrap
 * the first two so a case passes document text and gets back either the records or the ParseError.
 * The cases pin down which elements make records and which later elements replace earlier ones.
 * They also cover how point texts and numbers are read, how IrregularLine lengths are spread over
 * its pieces, which error each malformed input gives, and how unit and point order settings on the
 * root apply.
 */
#include "landxml/alignments.hpp"
#include "landxml/roadways.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "landxml/parser.hpp"
#include "landxml_test_support.hpp"
#include "support/try.hpp"

namespace brelo::landxml {
namespace {

using core::Alignment;
using core::CoordGeomElement;
using core::Point3;
using core::Roadway;

using testing::after_first_start;

std::expected<std::vector<Alignment>, ParseError> read_alignments(std::string_view doc,
                                                                  PointFormat format = {}) {
  return after_first_start(
      doc, [&](xml::Reader& reader, const xml::Event&) -> std::expected<std::vector<Alignment>, ParseError> {
        std::vector<Alignment> out;
        // A failure inside parse_alignments reaches the caller as the lambda's error, so a failed
        // read gives the ParseError and no partial vector.
        BRELO_TRY(parse_alignments(reader, out, format));
        return out;
      });
}

// Same wrapping for a bare CoordGeom element, so geometry cases need no Alignment around them.
std::expected<std::vector<CoordGeomElement>, ParseError> read_coord_geom(std::string_view doc,
                                                                         PointFormat format = {}) {
  return after_first_start(
      doc,
      [&](xml::Reader& reader, const xml::Event&) -> std::expected<std::vector<CoordGeomElement>, ParseError> {
        std::vector<CoordGeomElement> out;
        BRELO_TRY(parse_coord_geom(reader, out, format));
        return out;
      });
}

// The one alignment a document must hold.
Alignment only_alignment(std::string_view doc, PointFormat format = {}) {
  auto alignments = read_alignments(doc, format);
  // These are EXPECTs, since ASSERT cannot sit in a function that returns a value. The empty()
  // check then returns a default Alignment, so the caller's comparisons fail instead of indexing
  // an empty vector.
  EXPECT_TRUE(alignments) << alignments.error().message();
  EXPECT_EQ(alignments->size(), 1u);
  return alignments->empty() ? Alignment{} : alignments->front();
}

// Holds every child an Alignment can have, plus elements that must not be read: a Line, a Cant and
// a CrossSectSurf under Feature, a PVI with a third number, a self-closing PVI, and nested
// Alignments. Of the three trailing Alignments, only the one written with an end tag yields a
// record. full_expected lists exactly what survives.
constexpr std::string_view kFull = R"(<Alignments>
  <Alignment name="A1" desc="main &amp; only" length="250.5" staStart="1000">
    <CoordGeom>
      <Line length="100"><Start>0 0 0</Start><End>100 0 0</End></Line>
      <Curve length="78.54" radius="50" rot="ccw">
        <Start>100 0 0</Start><Center>100 50 0</Center><End>150 50 0</End><PI>150 0 0</PI>
      </Curve>
      <Spiral length="40" radiusStart="INF" radiusEnd="500" spiType="clothoid">
        <Start>150 50 0</Start><End>180 70 0</End>
      </Spiral>
      <IrregularLine length="20">
        <Start>180 70 1</Start><PntList2D>183 74</PntList2D><End>186 78 2</End>
      </IrregularLine>
      <Feature name="f"><Line length="1"/></Feature>
    </CoordGeom>
    <Profile name="ignored">
      <ProfSurf name="EG" desc="existing"><PntList2D>1000 10 1100 12</PntList2D></ProfSurf>
      <ProfAlign name="FG">
        <PVI>1000 10</PVI>
        <ParaCurve length="80">1050 11</ParaCurve>
        <PVI length="80">1100 12 99</PVI>
        <PVI/>
      </ProfAlign>
    </Profile>
    <StaEquation staBack="1100" staAhead="1200" staInternal="100"/>
    <StaEquation staAhead="5"/>
    <StaEquation staBack="1" staAhead="2"><Feature/></StaEquation>
    <Cant name="C" staStart="1000" staEnd="1100" cantStart="0" cantEnd="0.1" pivotMethod="center"/>
    <Cant><Feature><Cant name="inner"/></Feature></Cant>
    <Stations>
      <Sta station="1000" name="BOP" desc="begin" internal="0" staType="begin"/>
      <Sta internal="5"><Feature name="x"/><Sta name="nested"/></Sta>
    </Stations>
    <Speeds><Speed station="1000" value="80" desc="design"/><Speed/></Speeds>
    <Obstructions><Obstruction name="bridge" desc="d" station="1050" obstType="structure"></Obstruction></Obstructions>
    <Chain name="CH" desc="c"><PntList3D>1 2 3 4 5 6</PntList3D><PntList3D/></Chain>
    <CrossSects>
      <CrossSect sta="1010" desc="x">
        <CrossSectSurf name="EG" desc="e"><PntList2D>-3.5 101.2 0 100</PntList2D><PntList2D>3.5 99</PntList2D></CrossSectSurf>
        <CrossSectSurf name="FG"/>
        <CrossSectSurf name="FG"><Feature/></CrossSectSurf>
      </CrossSect>
      <CrossSect/>
      <CrossSect><Feature><CrossSectSurf name="hidden"/></Feature></CrossSect>
    </CrossSects>
    <Alignment name="nested"/>
    <Alignment name="nested too"><CoordGeom><Line/></CoordGeom></Alignment>
  </Alignment>
  <Alignment/>
  <Alignment></Alignment>
  <Feature><Alignment name="not read"></Alignment></Feature>
</Alignments>)";

// Curve fields run start, end, centre, radius, length, then ccw, taken from rot="ccw". The
// Spiral's radiusStart INF becomes nullopt. The Profile takes its name from ProfAlign "FG", not
// from Profile's own name. It keeps only the two PVIs with numbers, dropping the ParaCurve, the
// third number 99 and the self-closing PVI.
Alignment full_expected() {
  Alignment a;
  a.name = "A1";
  a.desc = "main & only";
  a.length = 250.5;
  a.sta_start = 1000;
  a.coord_geom = {
      core::Line{{0, 0, 0}, {100, 0, 0}, 100},
      core::Curve{{100, 0, 0}, {150, 50, 0}, {100, 50, 0}, 50, 78.54, true},
      core::Spiral{{150, 50, 0}, {180, 70, 0}, 40, std::nullopt, 500},
      // Two plan lengths of 5 stretched to the declared 20; the middle vertex lies at 0.
      core::Line{{180, 70, 1}, {183, 74, 0}, 10},
      core::Line{{183, 74, 0}, {186, 78, 2}, 10},
  };
  a.profile = core::Profile{"FG", {{1000, 10, std::nullopt}, {1100, 12, 80}}};
  // The StaEquation with only staAhead is dropped; the one with a Feature child keeps its two
  // stations and has no internal station.
  a.sta_equations = {{1100, 1200, 100}, {1, 2, std::nullopt}};
  a.prof_surfs = {{"EG", "existing", {{1000, 10}, {1100, 12}}}};
  // The EG surface joins its two PntList2D texts into three pairs.
  a.cross_sections = {
      {1010, "x", {{"EG", "e", {{-3.5, 101.2}, {0, 100}, {3.5, 99}}}, {"FG", std::nullopt, {}}}},
      {0, std::nullopt, {}},
  };
  // The Sta nested inside another Sta is still read as its own entry, after its parent.
  a.stations = {
      {1000, "BOP", "begin", 0, "begin"},
      {0, std::nullopt, std::nullopt, 5, std::nullopt},
      {0, "nested", std::nullopt, std::nullopt, std::nullopt},
  };
  // The second Cant is empty because the Cant inside it sits under Feature and is not read;
  // likewise the self-closing Speed still adds an empty entry.
  a.cants = {{"C", std::nullopt, 1000, 1100, 0, 0.1, "center"}, {}};
  a.speeds = {{1000, 80, "design"}, {}};
  a.obstructions = {{"bridge", "d", 1050, "structure"}};
  // Chain keeps the two points of its first PntList3D; the empty second list adds none.
  a.chain = core::Chain{"CH", "c", {{1, 2, 3}, {4, 5, 6}}};
  return a;
}

TEST(Alignments, ReadsEveryPartOfAnAlignment) {
  auto alignments = read_alignments(kFull);
  ASSERT_TRUE(alignments) << alignments.error().message();
  // Two records: A1 and the empty-element Alignment; the Alignments nested in A1 and the one under
  // Feature add none.
  ASSERT_EQ(alignments->size(), 2u);
  EXPECT_EQ((*alignments)[0], full_expected());
  // A self-closing Alignment makes no record; an empty element one with nothing in it.
  EXPECT_EQ((*alignments)[1], Alignment{});
}

// The regex puts "lx:" after every '<' or '</' that is followed by a letter, so start, end and
// self-closing tags all gain the prefix while attribute names stay bare.
TEST(Alignments, NamespacePrefixesReadLikeTheirAbsence) {
  const std::string prefixed =
      std::regex_replace(std::string(kFull), std::regex("<(/?)([A-Za-z])"), "<$1lx:$2");
  // Confirms end tags were rewritten too, so the test reads prefixed names on both sides of every
  // element.
  ASSERT_NE(prefixed.find("</lx:Alignments>"), std::string::npos);
  auto alignments = read_alignments(prefixed);
  ASSERT_TRUE(alignments) << alignments.error().message();
  ASSERT_EQ(alignments->size(), 2u);
  EXPECT_EQ((*alignments)[0], full_expected());
}

// The <Alignments> start event is read by hand first, as parse_alignments expects. out already
// holds one record, which must be kept, because parse_alignments appends. The self-closing "b"
// adds nothing, leaving two.
TEST(Alignments, ConsumesThroughItsOwnEndTagAndAppends) {
  constexpr std::string_view doc =
      R"(<Alignments><Alignment name="b"/><Alignment name="b"></Alignment></Alignments><Next/>)";
  auto reader = xml::Reader::from_memory(doc);
  ASSERT_EQ(xml::next_event(reader)->kind, xml::EventKind::Start);
  std::vector<Alignment> out(1);
  out[0].name = "a";
  ASSERT_TRUE(parse_alignments(reader, out, {}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].name, "b");
  // The next event must be <Next/>, so the reader stopped exactly after </Alignments>.
  const xml::Event next = xml::next_event(reader).value();
  EXPECT_EQ(next.kind, xml::EventKind::Empty);
  EXPECT_EQ(next.name(), "Next");
}

// name keeps its surrounding spaces while numbers are trimmed, so " 12.5 " reads as 12.5. Positive
// infinity in any of these spellings counts as absent (staStart falls back to 0, length to
// nullopt), but a length of "-inf" is kept. A prefixed lx:name is read as name.
TEST(Alignments, AttributeDefaults) {
  struct Case {
    const char* attrs;
    std::string name;
    std::optional<double> length;
    double sta_start;
  };
  const Case cases[] = {
      {"", "", std::nullopt, 0.0},
      {R"(name=" A b " staStart=" 12.5 ")", " A b ", std::nullopt, 12.5},
      {R"(staStart="INF" length="inf")", "", std::nullopt, 0.0},
      {R"(staStart="Infinity" length="-inf")", "", -std::numeric_limits<double>::infinity(), 0.0},
      {R"(lx:name="prefixed")", "prefixed", std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    const Alignment a =
        only_alignment(std::string("<Alignments><Alignment ") + c.attrs + "></Alignment></Alignments>");
    EXPECT_EQ(a.name, c.name);
    EXPECT_EQ(a.desc, std::nullopt);
    EXPECT_EQ(a.length, c.length);
    EXPECT_EQ(a.sta_start, c.sta_start);
  }
}

// The third Profile's self-closing ProfAlign does not replace "two". The self-closing ProfSurf s1
// is skipped, while s2 and s3 add up across Profiles, s3's two texts joining into
// {1,2},{3,4},{5,6}. The self-closing Chain "second" changes nothing, but the empty element
// "third" replaces "first" and its point.
TEST(Alignments, LaterProfileAndChainWinWhileProfileSurfacesAddUp) {
  const Alignment a = only_alignment(R"(<Alignments><Alignment>
    <Profile><ProfAlign name="one"><PVI>0 1</PVI></ProfAlign><ProfSurf name="s1"/><ProfSurf name="s2"></ProfSurf></Profile>
    <Profile><ProfAlign name="two"><PVI>2 3</PVI></ProfAlign></Profile>
    <Profile><ProfAlign/><ProfSurf name="s3"><PntList2D>1 2</PntList2D><PntList2D>3 4 5 6</PntList2D></ProfSurf></Profile>
    <Chain name="first"><PntList3D>1 2 3</PntList3D></Chain>
    <Chain name="second"/>
    <Chain name="third"></Chain>
  </Alignment></Alignments>)");
  ASSERT_TRUE(a.profile);
  EXPECT_EQ(*a.profile, (core::Profile{"two", {{2, 3, std::nullopt}}}));
  ASSERT_EQ(a.prof_surfs.size(), 2u);
  EXPECT_EQ(a.prof_surfs[0].name, "s2");
  EXPECT_EQ(a.prof_surfs[1], (core::ProfileSurface{"s3", std::nullopt, {{1, 2}, {3, 4}, {5, 6}}}));
  EXPECT_EQ(a.chain, (core::Chain{"third", std::nullopt, {}}));
}

// An equation needs both staBack and staAhead, and both finite; otherwise the result is nullopt,
// not an error. Attribute order does not matter. A malformed number still fails even when the
// equation would be dropped, as in the staAhead-only case with staInternal "x".
TEST(Alignments, StationEquationNeedsBothStations) {
  struct Case {
    const char* attrs;
    std::optional<core::StationEquation> equation;
    const char* error;
  };
  const Case cases[] = {
      {R"(staBack="1" staAhead="2")", core::StationEquation{1, 2, std::nullopt}, nullptr},
      {R"(staAhead="2" staBack="1" staInternal="3")", core::StationEquation{1, 2, 3}, nullptr},
      {R"(staAhead="2")", std::nullopt, nullptr},
      {R"(staBack="1" staAhead="inf" staInternal="3")", std::nullopt, nullptr},
      {R"(staAhead="2" staInternal="x")", std::nullopt, "invalid number: \"x\" (invalid float literal)"},
      {R"(staBack="")", std::nullopt, "invalid number: \"\" (cannot parse float from empty string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    const std::string doc = std::string("<StaEquation ") + c.attrs + "/>";
    auto reader = xml::Reader::from_memory(doc);
    // The first event is the self-closing tag itself, which station_equation_from reads without a
    // reader.
    const xml::Event tag = xml::next_event(reader).value();
    auto result = station_equation_from(tag);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(*result, c.equation);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

// Each document has a self-closing Curve, then the same Curve with an end tag; only one element
// comes back, so the self-closing form adds nothing. rot must be exactly "ccw", case and spaces
// included, to set ccw. An infinite radius reads as 0, " 1e3 " trims to 1000, and with no length
// attribute the length is 0.
TEST(Alignments, CurveDirectionAndRadii) {
  struct Case {
    const char* attrs;
    bool ccw;
    double radius;
  };
  const Case cases[] = {
      {R"(rot="ccw" radius="50")", true, 50},  {R"(rot="cw")", false, 0},
      {R"(rot="CCW")", false, 0},              {R"(rot=" ccw")", false, 0},
      {R"(radius="INF")", false, 0},           {R"(radius=" 1e3 ")", false, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    auto elements = read_coord_geom(std::string("<CoordGeom><Curve ") + c.attrs + "/><Curve " +
                                    c.attrs + "></Curve></CoordGeom>");
    ASSERT_TRUE(elements) << elements.error().message();
    ASSERT_EQ(elements->size(), 1u);
    const auto& curve = std::get<core::Curve>(elements->front());
    EXPECT_EQ(curve.ccw, c.ccw);
    EXPECT_EQ(curve.radius, c.radius);
    EXPECT_EQ(curve.length, 0.0);
  }

  // radiusStart "infinity" gives nullopt, as INF does in kFull; points and length take their
  // defaults.
  auto spiral = read_coord_geom(
      R"(<CoordGeom><Spiral radiusStart="infinity" radiusEnd="500"></Spiral></CoordGeom>)");
  ASSERT_TRUE(spiral) << spiral.error().message();
  EXPECT_EQ(spiral->front(), CoordGeomElement(core::Spiral{{}, {}, 0, std::nullopt, 500}));
}

// Point texts: two numbers are a plan point at elevation 0, and a blank text counts as an
// absent child (writers leave such placeholders), so neither fails the document.
TEST(Alignments, EndPointTexts) {
  struct Case {
    const char* children;
    PointFormat format;
    Point3 start;
    Point3 end;
  };
  // Xyz swaps the first two numbers: "10 20 5" gives {20, 10, 5}. A later Start replaces an
  // earlier one unless it is blank. Text on both sides of a comment joins, so "1<!-- c -->2 3" is
  // the plan point 12, 3. Text inside a child element joins as well, making 34. A Start under Foo
  // is not read.
  const Case cases[] = {
      {"<End>1 2 3</End>", PointFormat::Default, {}, {1, 2, 3}},
      {"<Start/><End>1 2 3</End>", PointFormat::Default, {}, {1, 2, 3}},
      {"<Start>10 20 5</Start>", PointFormat::Xyz, {20, 10, 5}, {}},
      {"<Start>10 20</Start>", PointFormat::Default, {10, 20, 0}, {}},
      {"<Start>10 20</Start>", PointFormat::Xyz, {20, 10, 0}, {}},
      {"<Start>1 1 1</Start><Start>2 2 2</Start>", PointFormat::Default, {2, 2, 2}, {}},
      {"<Start>1 1 1</Start><Start></Start>", PointFormat::Default, {1, 1, 1}, {}},
      {"<Start>1 1 1</Start><Start><![CDATA[ \t\n ]]></Start>", PointFormat::Default, {1, 1, 1}, {}},
      {"<Start>1<!-- c -->2 3</Start>", PointFormat::Default, {12, 3, 0}, {}},
      {"<Start>1 2 3<X>4</X></Start>", PointFormat::Default, {1, 2, 34}, {}},
      {"<Foo><Start>9 9 9</Start></Foo><End>1 2 3</End>", PointFormat::Default, {}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    // Every case runs for each element type with start and end points, plus a prefixed name, and
    // std::visit checks whichever type comes back.
    for (const char* element : {"Line", "Spiral", "Curve", "lx:Line"}) {
      SCOPED_TRACE(element);
      auto elements = read_coord_geom(std::string("<CoordGeom><") + element + ">" + c.children +
                                          "</" + element + "></CoordGeom>",
                                      c.format);
      ASSERT_TRUE(elements) << elements.error().message();
      ASSERT_EQ(elements->size(), 1u);
      std::visit(
          [&](const auto& e) {
            EXPECT_EQ(e.start, c.start);
            EXPECT_EQ(e.end, c.end);
          },
          elements->front());
    }
  }
}

// Piece lengths are plan distances scaled to the declared length: 0 0 0 to 3 4 7 gives 5 with z
// ignored, and length 10 makes that piece 10. Missing Start and End default to the origin, so the
// Xyz case closes with {12,9,2} back to the origin, sqrt(144+81) = 15. A zero plan total is not
// stretched, so length 7 gives 0. Self-closing adds nothing; an empty element adds one zero line;
// an infinite length is ignored and Center is no vertex.
TEST(Alignments, IrregularLineSegments) {
  struct Case {
    const char* doc;
    PointFormat format;
    std::vector<core::Line> lines;
  };
  const Case cases[] = {
      {"<IrregularLine length='10'><Start>0 0 0</Start><End>3 4 0</End></IrregularLine>",
       PointFormat::Default, {{{0, 0, 0}, {3, 4, 0}, 10}}},
      {"<IrregularLine><Start>0 0 0</Start><End>3 4 7</End></IrregularLine>",
       PointFormat::Default, {{{0, 0, 0}, {3, 4, 7}, 5}}},
      {"<IrregularLine><Start>0 0 0</Start><PntList2D>3 4</PntList2D><End>6 8 0</End></IrregularLine>",
       PointFormat::Default, {{{0, 0, 0}, {3, 4, 0}, 5}, {{3, 4, 0}, {6, 8, 0}, 5}}},
      {"<IrregularLine><PntList2D>3 4</PntList2D><PntList3D>6 8 1 9 12 2</PntList3D></IrregularLine>",
       PointFormat::Xyz,
       {{{0, 0, 0}, {4, 3, 0}, 5}, {{4, 3, 0}, {8, 6, 1}, 5}, {{8, 6, 1}, {12, 9, 2}, 5},
        {{12, 9, 2}, {0, 0, 0}, 15}}},
      {"<IrregularLine length='7'><Start>1 1 0</Start><End>1 1 5</End></IrregularLine>",
       PointFormat::Default, {{{1, 1, 0}, {1, 1, 5}, 0}}},
      {"<IrregularLine/>", PointFormat::Default, {}},
      {"<IrregularLine></IrregularLine>", PointFormat::Default, {{{}, {}, 0}}},
      {"<IrregularLine length='inf'><Center>9 9 9</Center><End>3 4 0</End></IrregularLine>",
       PointFormat::Default, {{{}, {3, 4, 0}, 5}}},
      {"<IrregularLine><Start> </Start><End>3 4</End></IrregularLine>",
       PointFormat::Default, {{{}, {3, 4, 0}, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto elements = read_coord_geom(std::string("<CoordGeom>") + c.doc + "</CoordGeom>", c.format);
    ASSERT_TRUE(elements) << elements.error().message();
    std::vector<CoordGeomElement> expected(c.lines.begin(), c.lines.end());
    EXPECT_EQ(*elements, expected);
  }
}

TEST(Alignments, IrregularLineLengthsAreStretchedInOrder) {
  // 1 + 2 + 3 = 6 over a declared 0.1: each piece is divided by the total before it is
  // multiplied, which gives other last bits than the reverse order.
  auto elements = read_coord_geom(
      "<CoordGeom><IrregularLine length='0.1'><PntList2D>1 0 3 0</PntList2D></IrregularLine></CoordGeom>");
  ASSERT_TRUE(elements) << elements.error().message();
  ASSERT_EQ(elements->size(), 3u);
  // Start and End default to the origin, so the pieces run 0 to 1, 1 to 3 and 3 back to 0, with
  // lengths 1, 2 and 3.
  EXPECT_EQ(std::get<core::Line>((*elements)[0]).length, 1.0 / 6.0 * 0.1);
  EXPECT_EQ(std::get<core::Line>((*elements)[1]).length, 2.0 / 6.0 * 0.1);
  EXPECT_EQ(std::get<core::Line>((*elements)[2]).length, 3.0 / 6.0 * 0.1);
  // Shows the two orders differ for this input, so the equalities above fix the order.
  EXPECT_NE(3.0 / 6.0 * 0.1, 3.0 * 0.1 / 6.0);
}

// A Sta with station "inf" reads as 0, and the Sta under Feature is not read; Stations written
// self-closing or empty add nothing. A Speed value of inf is absent, leaving an empty entry. A
// self-closing Obstruction adds an empty entry, and one nested inside another is read after its
// parent.
TEST(Alignments, EntriesReadTheSameInEitherForm) {
  const Alignment a = only_alignment(R"(<Alignments><Alignment>
    <Stations><Sta station="inf"/><Sta station="2"></Sta><Feature><Sta station="9"/></Feature></Stations>
    <Stations/>
    <Stations></Stations>
    <Speeds><Speed station="1" value="80"></Speed><Speed value="inf"/></Speeds>
    <Obstructions><Obstruction/><Obstruction station="3"><Obstruction name="inner"/></Obstruction></Obstructions>
  </Alignment></Alignments>)");
  EXPECT_EQ(a.stations, (std::vector<core::NamedStation>{{0, {}, {}, {}, {}}, {2, {}, {}, {}, {}}}));
  EXPECT_EQ(a.speeds, (std::vector<core::Speed>{{1, 80, {}}, {}}));
  EXPECT_EQ(a.obstructions,
            (std::vector<core::Obstruction>{{}, {{}, {}, 3, {}}, {"inner", {}, {}, {}}}));
}

// Number errors quote the offending token and the reason, and pair lists quote their whole text.
// Point texts report the expected count against the found count under the label <P>. At end of
// input the message names the innermost element still being read. It keeps the prefix for Line but
// drops it for IrregularLine, and an unclosed Sta is reported as Stations.
TEST(Alignments, Errors) {
  struct Case {
    const char* doc;
    const char* message;
  };
  const Case cases[] = {
      // Numbers in attributes and texts.
      {R"(<Alignments><Alignment staStart="12a"></Alignment></Alignments>)",
       "invalid number: \"12a\" (invalid float literal)"},
      {R"(<Alignments><Alignment length=""></Alignment></Alignments>)",
       "invalid number: \"\" (cannot parse float from empty string)"},
      {R"(<Alignments><Alignment><StaEquation staAhead="1" staInternal="?"/></Alignment></Alignments>)",
       "invalid number: \"?\" (invalid float literal)"},
      {R"(<Alignments><Alignment><Cant cantEnd="x"><Feature/></Cant></Alignment></Alignments>)",
       "invalid number: \"x\" (invalid float literal)"},
      {R"(<Alignments><Alignment><Profile><ProfAlign><PVI>5</PVI></ProfAlign></Profile></Alignment></Alignments>)",
       "invalid number: \"5\" (expected `station elevation` in <PVI>)"},
      {R"(<Alignments><Alignment><Profile><ProfAlign><PVI></PVI></ProfAlign></Profile></Alignment></Alignments>)",
       "invalid number: \"\" (expected `station elevation` in <PVI>)"},
      {R"(<Alignments><Alignment><Profile><ProfAlign><PVI>5 x</PVI></ProfAlign></Profile></Alignment></Alignments>)",
       "invalid number: \"x\" (invalid float literal)"},
      {R"(<Alignments><Alignment><Profile><ProfAlign><PVI length="l">5 6</PVI></ProfAlign></Profile></Alignment></Alignments>)",
       "invalid number: \"l\" (invalid float literal)"},
      {R"(<Alignments><Alignment><Profile><ProfSurf><PntList2D>1 2 x</PntList2D></ProfSurf></Profile></Alignment></Alignments>)",
       "invalid number: \"1 2 x\" (expected pairs of (station elevation) in <PntList2D>)"},
      {R"(<Alignments><Alignment><CrossSects><CrossSect><CrossSectSurf><PntList2D>1 2 3 x 5</PntList2D></CrossSectSurf></CrossSect></CrossSects></Alignment></Alignments>)",
       "invalid number: \"1 2 3 x 5\" (expected pairs of (offset z) in <PntList2D>)"},
      {R"(<Alignments><Alignment><CrossSects><CrossSect sta=" "/><CrossSect sta=" "></CrossSect></CrossSects></Alignment></Alignments>)",
       "invalid number: \"\" (cannot parse float from empty string)"},
      {R"(<Alignments><Alignment><Stations><Sta internal="1,5"/></Stations></Alignment></Alignments>)",
       "invalid number: \"1,5\" (invalid float literal)"},
      {R"(<Alignments><Alignment><Speeds><Speed value="fast"/></Speeds></Alignment></Alignments>)",
       "invalid number: \"fast\" (invalid float literal)"},
      {R"(<Alignments><Alignment><Obstructions><Obstruction station="-"/></Obstructions></Alignment></Alignments>)",
       "invalid number: \"-\" (invalid float literal)"},
      // Point texts and point lists.
      {R"(<Alignments><Alignment><CoordGeom><Line><Start>1 2 3 4</Start></Line></CoordGeom></Alignment></Alignments>)",
       "expected 3 values in <P>, found 4"},
      {R"(<Alignments><Alignment><CoordGeom><Curve><Center>1</Center></Curve></CoordGeom></Alignment></Alignments>)",
       "expected 3 values in <P>, found 1"},
      {R"(<Alignments><Alignment><CoordGeom><Line><End>1 y 3</End></Line></CoordGeom></Alignment></Alignments>)",
       "invalid number: \"y\" (invalid float literal)"},
      {R"(<Alignments><Alignment><CoordGeom><IrregularLine><PntList2D>1 2 3</PntList2D></IrregularLine></CoordGeom></Alignment></Alignments>)",
       "expected 2 values in <P>, found 3"},
      {R"(<Alignments><Alignment><CoordGeom><IrregularLine><PntList3D>1 2 3 4</PntList3D></IrregularLine></CoordGeom></Alignment></Alignments>)",
       "expected 3 values in <P>, found 4"},
      {R"(<Alignments><Alignment><Chain><PntList3D>1 2 3 4 5 6 x</PntList3D></Chain></Alignment></Alignments>)",
       "expected 6 values in <P>, found 7"},
      {R"(<Alignments><Alignment><Chain><PntList3D>1 2 3 4 5 x</PntList3D></Chain></Alignment></Alignments>)",
       "invalid number: \"x\" (invalid float literal)"},
      // End of input, named after the element being read.
      {"<Alignments>", "unexpected end of document while parsing Alignments"},
      {"<Alignments><Alignment/>", "unexpected end of document while parsing Alignments"},
      {"<Alignments><Alignment>", "unexpected end of document while parsing Alignment"},
      {"<Alignments><Alignment><Feature>", "unexpected end of document while parsing Feature"},
      {"<Alignments><Alignment><Cant>", "unexpected end of document while parsing Cant"},
      {"<Alignments><Alignment><CoordGeom>", "unexpected end of document while parsing CoordGeom"},
      {"<Alignments><Alignment><CoordGeom><lx:Line>", "unexpected end of document while parsing lx:Line"},
      {"<Alignments><Alignment><CoordGeom><Spiral><Start>", "unexpected end of document while parsing Start"},
      {"<Alignments><Alignment><CoordGeom><lx:IrregularLine>",
       "unexpected end of document while parsing IrregularLine"},
      {"<Alignments><Alignment><Profile>", "unexpected end of document while parsing Profile"},
      {"<Alignments><Alignment><Profile><ProfAlign>", "unexpected end of document while parsing ProfAlign"},
      {"<Alignments><Alignment><Profile><ProfSurf>", "unexpected end of document while parsing ProfSurf"},
      {"<Alignments><Alignment><Stations><Sta>", "unexpected end of document while parsing Stations"},
      {"<Alignments><Alignment><Speeds>", "unexpected end of document while parsing Speeds"},
      {"<Alignments><Alignment><Obstructions>", "unexpected end of document while parsing Obstructions"},
      {"<Alignments><Alignment><Chain>", "unexpected end of document while parsing Chain"},
      {"<Alignments><Alignment><CrossSects>", "unexpected end of document while parsing CrossSects"},
      {"<Alignments><Alignment><CrossSects><CrossSect>", "unexpected end of document while parsing CrossSect"},
      {"<Alignments><Alignment><CrossSects><CrossSect><CrossSectSurf>",
       "unexpected end of document while parsing CrossSectSurf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto result = read_alignments(c.doc);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

// Faults from attribute reading and from the XML reader reach the caller with their own kinds: a
// repeated attribute gives Attr, a wrong end tag gives Xml.
TEST(Alignments, AttributeAndReaderFaultsPassThrough) {
  auto duplicate = read_alignments(R"(<Alignments><Alignment a="1" a="2"></Alignment></Alignments>)");
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().is<ParseError::Attr>()) << duplicate.error().message();

  auto mismatched = read_alignments("<Alignments><Alignment></Wrong></Alignments>");
  ASSERT_FALSE(mismatched);
  EXPECT_TRUE(mismatched.error().is<ParseError::Xml>()) << mismatched.error().message();
}

TEST(Alignments, DeepNestingInsideSkippedChildren) {
  // Skipped subtrees are walked by counting, so their depth costs no stack.
  std::string doc = "<Alignments><Alignment name='deep'><Feature>";
  // 100000 levels of elements under Feature, which the alignment reader skips.
  for (int i = 0; i < 100000; ++i) doc += "<a>";
  for (int i = 0; i < 100000; ++i) doc += "</a>";
  doc += "</Feature></Alignment></Alignments>";
  EXPECT_EQ(only_alignment(doc).name, "deep");
}


// Through the document loop: a prefixed document in feet with the xyz point order. Lengths
// end in metres, design speeds and roadway band pairs stay as written.
TEST(Alignments, DocumentInFeetEndsInMetres) {
  constexpr std::string_view doc = R"(<?xml version="1.0"?>
<lx:LandXML xmlns:lx="http://www.landxml.org/schema/LandXML-1.2" version="1.2" pntFormat="xyz">
  <lx:Units><lx:Imperial linearUnit="foot" areaUnit="squareFoot" volumeUnit="cubicFeet"/></lx:Units>
  <lx:Alignments><lx:Alignment name="A" staStart="100" length="200">
    <lx:CoordGeom><lx:Line length="100"><lx:Start>10 20 5</lx:Start><lx:End>10 120</lx:End></lx:Line></lx:CoordGeom>
    <lx:Speeds><lx:Speed station="100" value="80"/></lx:Speeds>
  </lx:Alignment></lx:Alignments>
  <lx:Alignments/>
  <lx:Roadways><lx:Roadway name="R" alignmentRefs="A">
    <lx:RoadwayBand staStart="10"><lx:PntList2D>10 2</lx:PntList2D></lx:RoadwayBand>
    <lx:CrossSectTmplt name="T"><lx:PntList2D>10 2</lx:PntList2D></lx:CrossSectTmplt>
    <lx:CantBand staStart="10" cantEnd="1"/>
    <lx:ChainageReference staStart="10"/>
  </lx:Roadway></lx:Roadways>
  <lx:Alignments><lx:Alignment name="B"/><lx:Alignment name="C"></lx:Alignment></lx:Alignments>
</lx:LandXML>)";
  // The whole document is read, so pntFormat on the root and the Imperial Units apply to every
  // group. The empty Alignments and the self-closing B add no record, leaving A and C.
  auto document = parse_land_xml_bytes(doc);
  ASSERT_TRUE(document) << document.error().message();
  // One international foot in metres.
  const double ft = 0.3048;

  ASSERT_EQ(document->alignments.size(), 2u);
  const Alignment& a = document->alignments[0];
  EXPECT_EQ(document->alignments[1].name, "C");
  EXPECT_DOUBLE_EQ(a.sta_start, 100 * ft);
  EXPECT_DOUBLE_EQ(*a.length, 200 * ft);
  const auto& line = std::get<core::Line>(a.coord_geom.at(0));
  EXPECT_DOUBLE_EQ(line.length, 100 * ft);
  // Xyz order: Start "10 20 5" has x 20 and y 10.
  EXPECT_DOUBLE_EQ(line.start.x, 20 * ft);
  EXPECT_DOUBLE_EQ(line.start.y, 10 * ft);
  EXPECT_DOUBLE_EQ(line.start.z, 5 * ft);
  EXPECT_DOUBLE_EQ(line.end.x, 120 * ft);
  EXPECT_DOUBLE_EQ(line.end.y, 10 * ft);
  // The two-number End has elevation 0, which stays exactly 0 after scaling.
  EXPECT_EQ(line.end.z, 0.0);
  EXPECT_DOUBLE_EQ(*a.speeds.at(0).station, 100 * ft);
  // Speed values are not lengths and stay at 80.
  EXPECT_EQ(*a.speeds.at(0).value, 80.0);

  ASSERT_EQ(document->roadways.size(), 1u);
  const Roadway& r = document->roadways[0];
  EXPECT_EQ(r.alignment_refs, "A");
  // RoadwayBand points stay as written, while its staStart and the CrossSectTmplt points are
  // scaled.
  EXPECT_EQ(r.bands.at(0).points, (std::vector<core::Pair>{{10, 2}}));
  EXPECT_DOUBLE_EQ(*r.bands.at(0).sta_start, 10 * ft);
  EXPECT_DOUBLE_EQ(r.templates.at(0).points.at(0)[0], 10 * ft);
  EXPECT_DOUBLE_EQ(r.templates.at(0).points.at(0)[1], 2 * ft);
  EXPECT_DOUBLE_EQ(*r.cant_bands.at(0).sta_start, 10 * ft);
  EXPECT_DOUBLE_EQ(*r.cant_bands.at(0).cant_end, 1 * ft);
  EXPECT_DOUBLE_EQ(*r.chainage_reference->sta_start, 10 * ft);
}

TEST(Alignments, AnErrorInsideEndsTheDocument) {
  // One bad number anywhere fails the whole document, and nothing read before it is returned.
  auto document = parse_land_xml_bytes(
      R"(<LandXML><Alignments><Alignment name="ok"/><Alignment staStart="x"></Alignment></Alignments></LandXML>)");
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message(), "invalid number: \"x\" (invalid float literal)");
}

// A real design file: lines and curves alternating, both curve directions, a profile.
TEST(Alignments, RealFileFromAnotherTool) {
  const std::filesystem::path path =
      std::filesystem::path(BRELO_CORPUS) / "landxml" / "inframodel_M3_RS-CL_alignment.tg.xml";
  // When the corpus file does not exist the test is skipped, not failed.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file absent";
  auto document = parse_land_xml_file(path);
  ASSERT_TRUE(document) << document.error().message();
  ASSERT_EQ(document->alignments.size(), 1u);
  const Alignment& a = document->alignments[0];
  EXPECT_EQ(a.name, "M3_RS - CL");
  EXPECT_EQ(a.length, 1266.246238);
  ASSERT_EQ(a.coord_geom.size(), 15u);
  int curves = 0, ccw = 0;
  double sum = 0;
  // Sums the length of every element whatever its type; the total must match the declared length
  // within 1e-5, and each curve must have a positive radius.
  for (const auto& element : a.coord_geom) {
    std::visit([&](const auto& e) { sum += e.length; }, element);
    if (const auto* curve = std::get_if<core::Curve>(&element)) {
      ++curves;
      ccw += curve->ccw ? 1 : 0;
      EXPECT_GT(curve->radius, 0.0);
    }
  }
  EXPECT_EQ(curves, 7);
  EXPECT_EQ(ccw, 2);
  EXPECT_NEAR(sum, 1266.246238, 1e-5);
  ASSERT_TRUE(a.profile);
  EXPECT_FALSE(a.profile->pvis.empty());
}

}  // namespace
}  // namespace brelo::landxml

namespace brelo::landxml {
namespace {

// A profile as a Japanese export writes it: long lines wrapped right after a minus sign.
TEST(Alignments, ProfileSurfaceWrappedAfterASign) {
  // The expected points include -70.029 and -1.5, so a minus sign ending one line of text must
  // join the digits on the next.
  const auto doc = parse_land_xml_file(BRELO_TEST_DATA "/wrapped_sign_profile.xml");
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->alignments.size(), 1u);
  ASSERT_EQ(doc->alignments[0].prof_surfs.size(), 1u);
  EXPECT_EQ(doc->alignments[0].prof_surfs[0].points,
            (std::vector<core::Pair>{{0, 91.145}, {10, 91.193}, {-70.029, 91.193}, {20, -1.5}, {40, 90.875}}));
}

}  // namespace
}  // namespace brelo::landxml
