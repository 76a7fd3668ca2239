#include "landxml/parcels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "landxml_test_support.hpp"
#include "support/try.hpp"

namespace brelo::landxml {
namespace {

using core::Parcel;
using core::Point3;
using testing::on_fragment;
using testing::read_doc;

std::expected<std::vector<Parcel>, ParseError> read_parcels(std::string_view doc, PointFormat format = {}) {
  return on_fragment(doc, [&](xml::Reader& reader, const xml::Event&) -> std::expected<std::vector<Parcel>, ParseError> {
    std::vector<Parcel> out;
    BRELO_TRY(parse_parcels(reader, out, format));
    return out;
  });
}

std::expected<std::vector<Point3>, ParseError> read_boundary(std::string_view segments, PointFormat format = {}) {
  const std::string doc = "<CoordGeom>" + std::string(segments) + "</CoordGeom>";
  return on_fragment(doc, [&](xml::Reader& reader, const xml::Event&) { return parse_coord_geom_boundary(reader, format); });
}

constexpr std::string_view kParcels = R"(<Parcels name="ignored">
  <Parcel name="Lot 1" desc="corner &amp; lot" area="41278.3" parcelType="lot" state="proposed" useType="residential" class="R1" extra="x">
    <Title name="T" desc="d" titleType="freehold" purpose="sale" owner="O">title text</Title>
    <Center>1316.5 -518.25</Center>
    <Feature name="f1" code="c"><Property label="zoning" value="R"/></Feature>
    <IdentifiedFeature name="i1"><Property label="k" value="v"/></IdentifiedFeature>
    <IdentifiedFeature name="i2"/>
    <LocationAddress addressName="home" number="12" streetName="Main"><ComplexName name="x"/></LocationAddress>
    <Feature name="f2"/>
    <CoordGeom>
      <Line><Start>0 0</Start><End>10 0</End></Line>
      <Curve rot="ccw" radius="5"><Start>10 0</Start><Center>10 5</Center><End>15 5</End></Curve>
      <Spiral><Start>15 5 0</Start><End>20 10 0</End></Spiral>
      <IrregularLine><Start>20 10</Start><PntList2D>21 11 22 12</PntList2D><End>0 0</End></IrregularLine>
    </CoordGeom>
    <Exclusions><Parcel name="inner"></Parcel></Exclusions>
  </Parcel>
  <Parcel/>
  <Parcel></Parcel>
  <Feature><Parcel name="not read"></Parcel></Feature>
</Parcels>)";

Parcel lot_expected() {
  Parcel p;
  p.name = "Lot 1";
  p.desc = "corner & lot";
  p.area = 41278.3;
  p.parcel_type = "lot";
  p.state = "proposed";
  p.use_type = "residential";
  p.parcel_class = "R1";
  p.center = Point3{1316.5, -518.25, 0};
  p.title = core::Title{"T", "d", "freehold", "sale", "O"};
  p.features = {core::Feature{"f1", std::nullopt, "c", std::nullopt, {{"zoning", "R"}}},
                core::Feature{"f2", std::nullopt, std::nullopt, std::nullopt, {}}};
  p.identified_features = {core::Feature{"i1", std::nullopt, std::nullopt, std::nullopt, {{"k", "v"}}},
                           core::Feature{"i2", std::nullopt, std::nullopt, std::nullopt, {}}};
  p.location_address = core::LocationAddress{"home", "12", "Main", std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt};
  // Segment end points only: no arc or list points, and the closing vertex is kept.
  p.boundary = {{0, 0, 0}, {10, 0, 0}, {15, 5, 0}, {20, 10, 0}, {0, 0, 0}};
  return p;
}

TEST(Parcels, ReadsEveryPartOfAParcel) {
  auto parcels = read_parcels(kParcels);
  ASSERT_TRUE(parcels) << parcels.error().message();
  ASSERT_EQ(parcels->size(), 2u);
  EXPECT_EQ((*parcels)[0], lot_expected());
  // A self-closing Parcel makes no record; an empty element one with nothing in it.
  EXPECT_EQ((*parcels)[1], Parcel{});
}

TEST(Parcels, NamespacePrefixesReadLikeTheirAbsence) {
  const std::string prefixed =
      std::regex_replace(std::string(kParcels), std::regex("<(/?)([A-Za-z])"), "<$1lx:$2");
  ASSERT_NE(prefixed.find("</lx:Curve>"), std::string::npos);
  auto parcels = read_parcels(prefixed);
  ASSERT_TRUE(parcels) << parcels.error().message();
  ASSERT_EQ(parcels->size(), 2u);
  EXPECT_EQ((*parcels)[0], lot_expected());
}

TEST(Parcels, ConsumesThroughItsOwnEndTagAndAppends) {
  std::string after;
  std::vector<Parcel> out(1);
  out[0].name = "a";
  auto read = on_fragment(
      R"(<Parcels><Parcel name="b"></Parcel></Parcels><Next/>)",
      [&](xml::Reader& reader, const xml::Event&) { return parse_parcels(reader, out, {}); }, &after);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].name, "b");
  EXPECT_EQ(after, "Next");
}

TEST(Parcels, BoundaryChain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* segments;
    std::vector<Point3> boundary;
  };
  const Case cases[] = {
      {"", {}},
      // A shared vertex written identically is kept once; one that differs in the last bit
      // is kept twice.
      {"<Line><Start>0 0 0</Start><End>1 0 0</End></Line><Line><Start>1 0 0</Start><End>1 1 0</End></Line>",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {"<Line><Start>0 0 0</Start><End>1 0 0</End></Line>"
       "<Line><Start>1.0000000000000002 0 0</Start><End>1 1 0</End></Line>",
       {{0, 0, 0}, {1, 0, 0}, {1.0000000000000002, 0, 0}, {1, 1, 0}}},
      // Written the same number in another form, the vertex is the same.
      {"<Line><Start>0 0 0</Start><End>1 0 0</End></Line><Line><Start>1.0e0 -0 0.000</Start><End>1 1 0</End></Line>",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      // A closed ring stays as written: not closed again, the first vertex repeated at the end.
      {"<Line><Start>0 0 0</Start><End>1 0 0</End></Line><Line><Start>1 0 0</Start><End>1 1 0</End></Line>"
       "<Line><Start>1 1 0</Start><End>0 0 0</End></Line>",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}},
      // Curves, spirals and irregular lines add only their ends.
      {"<Curve><Start>0 0 0</Start><Center>5 5 5</Center><PI>9 9 9</PI><End>1 1 0</End></Curve>"
       "<Spiral><Start>1 1 0</Start><PI>7 7 7</PI><End>2 2 0</End></Spiral>"
       "<IrregularLine><Start>2 2 0</Start><PntList2D>8 8 9 9</PntList2D><End>3 3 0</End></IrregularLine>",
       {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}}},
      // Only an end, or neither; self-closing and blank points are absent points.
      {"<Line><End>1 2 3</End></Line><Line/><Line></Line><Line><Start/><Start> </Start><End>4 5 6</End></Line>",
       {{1, 2, 3}, {4, 5, 6}}},
      // The end is appended even when it repeats the vertex before it; the later Start wins.
      {"<Line><Start>9 9 9</Start><Start>1 1 1</Start><End>1 1 1</End></Line>", {{1, 1, 1}, {1, 1, 1}}},
      // A start holding NaN never equals the vertex before it.
      {"<Line><Start>0 0 nan</Start><End>0 0 nan</End></Line><Line><Start>0 0 nan</Start></Line>",
       {{0, 0, nan}, {0, 0, nan}, {0, 0, nan}}},
      // Other children of CoordGeom are skipped whole, nested segments included.
      {"<Feature><Line><Start>5 5 5</Start></Line></Feature><Chord>1 1</Chord>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segments);
    auto boundary = read_boundary(c.segments);
    ASSERT_TRUE(boundary) << boundary.error().message();
    ASSERT_EQ(boundary->size(), c.boundary.size());
    for (std::size_t i = 0; i < c.boundary.size(); ++i) {
      const Point3& got = (*boundary)[i];
      const Point3& want = c.boundary[i];
      EXPECT_EQ(got.x, want.x) << i;
      EXPECT_EQ(got.y, want.y) << i;
      if (std::isnan(want.z)) {
        EXPECT_TRUE(std::isnan(got.z)) << i;
      } else {
        EXPECT_EQ(got.z, want.z) << i;
      }
    }
  }
}

TEST(Parcels, BoundaryFollowsThePointFormat) {
  auto boundary = read_boundary("<Line><Start>1 2 3</Start><End>4 5 6</End></Line>", PointFormat::Xyz);
  ASSERT_TRUE(boundary) << boundary.error().message();
  EXPECT_EQ(*boundary, (std::vector<Point3>{{2, 1, 3}, {5, 4, 6}}));
}

TEST(Parcels, LaterChildrenReplaceEarlierOnes) {
  struct Case {
    const char* children;
    Parcel expected;
  };
  Parcel second_geom;
  second_geom.boundary = {{3, 3, 3}};
  Parcel empty_title;
  empty_title.title = core::Title{"B", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  Parcel full_title;
  full_title.title = core::Title{"B", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  Parcel centre;
  centre.center = Point3{1, 2, 3};
  Parcel address;
  address.location_address = core::LocationAddress{"two", std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const Case cases[] = {
      {"<CoordGeom><Line><End>1 1 1</End></Line></CoordGeom><CoordGeom><Line><End>3 3 3</End></Line></CoordGeom>",
       second_geom},
      {"<CoordGeom><Line><End>1 1 1</End></Line></CoordGeom><CoordGeom/>",
       [] {
         Parcel p;
         p.boundary = {{1, 1, 1}};
         return p;
       }()},
      {R"(<Title name="A">a</Title><Title name="B"/>)", empty_title},
      {R"(<Title name="A"/><Title name="B"><Title name="C"/>text</Title>)", full_title},
      // A self-closing or blank Center, or one given only by a pntRef, is no centre.
      {"<Center/>", Parcel{}},
      {"<Center>  </Center>", Parcel{}},
      {R"(<Center pntRef="p7"></Center>)", Parcel{}},
      {"<Center>1 2 3</Center><Center> </Center>", centre},
      {R"(<LocationAddress addressName="one"/><LocationAddress addressName="two"></LocationAddress>)", address},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    auto parcels = read_parcels(std::string("<Parcels><Parcel>") + c.children + "</Parcel></Parcels>");
    ASSERT_TRUE(parcels) << parcels.error().message();
    ASSERT_EQ(parcels->size(), 1u);
    EXPECT_EQ((*parcels)[0], c.expected);
  }
}

TEST(Parcels, Area) {
  struct Case {
    const char* attr;
    std::optional<double> area;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {R"(area="12.5")", 12.5},
      {R"(area=" 7 ")", 7},
      {R"(area="inf")", std::nullopt},
      {R"(area="INFINITY")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    auto parcels = read_parcels(std::string("<Parcels><Parcel ") + c.attr + "></Parcel></Parcels>");
    ASSERT_TRUE(parcels) << parcels.error().message();
    ASSERT_EQ(parcels->size(), 1u);
    EXPECT_EQ((*parcels)[0].area, c.area);
  }
}

TEST(Parcels, Errors) {
  struct Case {
    const char* doc;
    const char* message;
  };
  const Case cases[] = {
      {"<Parcels>", "unexpected end of document while parsing Parcels"},
      {"<Parcels><Parcel>", "unexpected end of document while parsing Parcel"},
      {"<Parcels><Parcel><CoordGeom>", "unexpected end of document while parsing CoordGeom"},
      {"<Parcels><Parcel><CoordGeom><Line>", "unexpected end of document while parsing Line"},
      // A segment is named as written, and ends only at its own raw name.
      {"<Parcels><Parcel><CoordGeom><lx:Curve><Start>1 2 3</Start></Curve>",
       "XML error at byte 66: ill-formed document: expected `</lx:Curve>`, but `</Curve>` was found"},
      {"<Parcels><Parcel><CoordGeom><lx:Curve>", "unexpected end of document while parsing lx:Curve"},
      {"<Parcels><Parcel><CoordGeom><Line><Start>1 2", "unexpected end of document while parsing Start"},
      {"<Parcels><Parcel><Title>", "unexpected end of document while parsing Title"},
      {"<Parcels><Parcel><Feature>", "unexpected end of document while parsing Feature"},
      {"<Parcels><Parcel><IdentifiedFeature>", "unexpected end of document while parsing IdentifiedFeature"},
      {"<Parcels><Parcel><LocationAddress>", "unexpected end of document while parsing LocationAddress"},
      {"<Parcels><Parcel><Other>", "unexpected end of document while parsing Other"},
      {R"(<Parcels><Parcel area="">)", R"(invalid number: "" (cannot parse float from empty string))"},
      {R"(<Parcels><Parcel area="12 m2">)", R"(invalid number: "12 m2" (invalid float literal))"},
      {"<Parcels><Parcel><Center>1 2 3 4</Center>", "expected 3 values in <P>, found 4"},
      {"<Parcels><Parcel><CoordGeom><Line><End>1</End>", "expected 3 values in <P>, found 1"},
      {"<Parcels><Parcel><CoordGeom><Line><Start>1 x 3</Start>", R"(invalid number: "x" (invalid float literal))"},
      {R"(<Parcels><Parcel name="a" lx:name="b" name="c">)",
       "attribute error: position 28: duplicated attribute, previous declaration at position 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto parcels = read_parcels(c.doc);
    ASSERT_FALSE(parcels);
    EXPECT_EQ(parcels.error().message(), c.message);
  }
}

TEST(Parcels, DocumentInFeetScalesCentreAndBoundaryButNotArea) {
  const core::LandXmlDocument doc = read_doc(R"(<Units><Imperial linearUnit="foot"/></Units>
    <Parcels><Parcel name="A" area="12.5"><Center>100 200 10</Center>
      <CoordGeom><Line><Start>0 0</Start><End>10 0</End></Line></CoordGeom></Parcel></Parcels>
    <Parcels/>
    <Parcels><Parcel name="B"></Parcel></Parcels>)");
  ASSERT_EQ(doc.parcels.size(), 2u);
  EXPECT_EQ(doc.parcels[0].area, 12.5);
  EXPECT_EQ(doc.parcels[0].center, (Point3{100 * 0.3048, 200 * 0.3048, 10 * 0.3048}));
  EXPECT_EQ(doc.parcels[0].boundary, (std::vector<Point3>{{0, 0, 0}, {10 * 0.3048, 0, 0}}));
  EXPECT_TRUE(doc.parcels[0].holes.empty());
  EXPECT_FALSE(doc.parcels[0].from_geojson);
  EXPECT_EQ(doc.parcels[1].name, "B");
}

}  // namespace
}  // namespace brelo::landxml
