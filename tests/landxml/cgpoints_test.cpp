// CgPoints, the metadata readers points use, and monuments.
#include <gtest/gtest.h>

#include "landxml/metadata.hpp"
#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

using testing::on_fragment;
using testing::read_doc;
using testing::read_error;

// Attributes are kept as strings, except m, which is read as an unsigned number after its spaces
// are trimmed, so " 7 " gives 7. Each point takes its group from the name of its CgPoints, and two
// points with the same id are both kept.
TEST(CgPoints, PointAttributesAndGroup) {
  auto doc = read_doc(
      "<CgPoints name=\"G\"><CgPoint id=\"1\" name=\"n\" code=\"c\" desc=\"d\" m=\" 7 \">1 2 3</CgPoint>"
      "<CgPoint id=\"2\"/><CgPoint id=\"2\">   </CgPoint></CgPoints>"
      "<CgPoints><CgPoint>4 5 6</CgPoint></CgPoints>");
  // Three points come from the named group and one from the unnamed group.
  ASSERT_EQ(doc.cg_points.size(), 4u);
  const auto& p = doc.cg_points[0];
  EXPECT_EQ(p.id, "1");
  EXPECT_EQ(p.name, "n");
  EXPECT_EQ(p.code, "c");
  EXPECT_EQ(p.desc, "d");
  EXPECT_EQ(p.m, 7u);
  EXPECT_EQ(p.point, (core::Point3{1, 2, 3}));
  EXPECT_EQ(p.group, "G");
  // A point with only id and group set, at the default origin, is what both an empty element and
  // one holding blank text produce.
  core::CgPoint bare;
  bare.id = "2";
  bare.group = "G";
  EXPECT_EQ(doc.cg_points[1], bare);  // self-closing: origin, nothing else
  EXPECT_EQ(doc.cg_points[2], bare);  // blank text: origin
  // The second CgPoints has no name, so its point has no group.
  EXPECT_EQ(doc.cg_points[3].group, std::nullopt);
}

// Point text must hold two or three numbers, and the error names <P> for a CgPoint as well.
// Entities and CDATA are decoded into the text before it is split.
TEST(CgPoints, PointTexts) {
  struct Case {
    const char* body;
    const char* error;
    core::Point3 point;
  };
  const Case cases[] = {
      {"10 20", "", {10, 20, 0}},  // two numbers: a plan point at elevation 0
      {"1 2 3 4", "expected 3 values in <P>, found 4", {}},
      {"1", "expected 3 values in <P>, found 1", {}},
      {"1 x 3", "invalid number: \"x\" (invalid float literal)", {}},
      {"<![CDATA[ 1 2 3 ]]>", "", {1, 2, 3}},
      {"1 &#50; 3", "", {1, 2, 3}},
      // Runs around a child join without a separator: "1 23 4" would be 4 values, "1 2" + "3"
      // gives "1 23", two values, so a plan point.
      {"1 2 <Feature/> 3", "", {1, 23, 0}},
      {"1 2<Other>9</Other>3 4", "", {1, 23, 4}},
      {"1 2 <!-- c --> 3", "", {1, 23, 0}},
  };
  for (const auto& c : cases) {
    const std::string body = std::string("<CgPoints><CgPoint>") + c.body + "</CgPoint></CgPoints>";
    // An empty error string marks a case that must read; any other string is the exact message
    // expected.
    if (*c.error) {
      EXPECT_EQ(read_error(body), c.error) << c.body;
    } else {
      auto doc = read_doc(body);
      ASSERT_EQ(doc.cg_points.size(), 1u) << c.body;
      EXPECT_EQ(doc.cg_points[0].point, c.point) << c.body;
    }
  }
}

// A Feature keeps its attributes and Properties, and a Property without a label gets an empty
// label. Each DataPointSymbol replaces the one before it, and its children are skipped.
TEST(CgPoints, FeaturesAndSymbols) {
  auto doc = read_doc(
      "<CgPoints><CgPoint>"
      "<Feature name=\"f\" code=\"c\"><Property label=\"a\" value=\"1\"/><Property value=\"2\"></Property></Feature>"
      "<Feature/>"
      "<DataPointSymbol symbolType=\"t\" scale=\"2.5\" color=\"red\"><Child/></DataPointSymbol>"
      "<DataPointSymbol/>"
      "1 2 3</CgPoint>"
      "<CgPoint><DataPointSymbol scale=\" inf \"/></CgPoint></CgPoints>");
  ASSERT_EQ(doc.cg_points.size(), 2u);
  const auto& p = doc.cg_points[0];
  ASSERT_EQ(p.features.size(), 1u);  // a self-closing Feature records nothing
  EXPECT_EQ(p.features[0].name, "f");
  EXPECT_EQ(p.features[0].code, "c");
  ASSERT_EQ(p.features[0].properties.size(), 2u);
  EXPECT_EQ(p.features[0].properties[1], (core::Property{"", "2"}));
  EXPECT_EQ(p.symbol, core::DataPointSymbol{});  // the later one wins, even empty
  // A scale of " inf " is not kept, which leaves the symbol at its default, while an empty scale
  // is refused as a number.
  EXPECT_EQ(doc.cg_points[1].symbol, core::DataPointSymbol{});
  EXPECT_EQ(read_error("<CgPoints><CgPoint><DataPointSymbol scale=\"\"/></CgPoint></CgPoints>"),
            "invalid number: \"\" (cannot parse float from empty string)");
}

// Under pntFormat xyz the first two numbers of a point swap places, so 1 2 3 is stored as {2, 1,
// 3}. A nested group without pntFormat takes its parent's, and its name applies only inside it;
// once it closes, points take outer again.
TEST(CgPoints, NestedGroupsAreRead) {
  auto doc = read_doc(
      "<CgPoints name=\"outer\" pntFormat=\"xyz\"><CgPoint>1 2 3</CgPoint>"
      "<CgPoints name=\"inner\"><CgPoint>4 5 6</CgPoint>"
      "<lx:CgPoints pntFormat=\"nez\"><CgPoint>7 8 9</CgPoint></lx:CgPoints></CgPoints>"
      "<CgPoint>10 11 12</CgPoint></CgPoints>");
  ASSERT_EQ(doc.cg_points.size(), 4u);
  EXPECT_EQ(doc.cg_points[0].point, (core::Point3{2, 1, 3}));
  EXPECT_EQ(doc.cg_points[0].group, "outer");
  EXPECT_EQ(doc.cg_points[1].point, (core::Point3{5, 4, 6}));  // the enclosing group's order
  EXPECT_EQ(doc.cg_points[1].group, "inner");
  EXPECT_EQ(doc.cg_points[2].point, (core::Point3{7, 8, 9}));  // its own order
  // The innermost group has no name, so its point gets no group, not the enclosing inner.
  EXPECT_EQ(doc.cg_points[2].group, std::nullopt);
  EXPECT_EQ(doc.cg_points[3].point, (core::Point3{11, 10, 12}));
  EXPECT_EQ(doc.cg_points[3].group, "outer");
  // An unclosed inner group is reported as CgPoints, the innermost element still open.
  EXPECT_EQ(testing::whole_error("<LandXML><CgPoints><CgPoints><CgPoint>1 2 3</CgPoint></CgPoints>"),
            "unexpected end of document while parsing CgPoints");
}

// The unknown Group is skipped along with the point inside it, and the two points sharing id a are
// both kept.
TEST(CgPoints, SkippedElementsAndErrors) {
  auto doc = read_doc(
      "<CgPoints><Group><CgPoint>8 8 8</CgPoint></Group><CgPoint id=\"a\"/><CgPoint id=\"a\"/></CgPoints>");
  ASSERT_EQ(doc.cg_points.size(), 2u);
  // m is unsigned, so a minus sign is refused rather than wrapped.
  EXPECT_EQ(read_error("<CgPoints><CgPoint m=\"-1\"/></CgPoints>"),
            "invalid number: \"-1\" (invalid digit found in string)");
  EXPECT_EQ(read_error("<CgPoints><CgPoint m=\"x\">1 2 3</CgPoint></CgPoints>"),
            "invalid number: \"x\" (invalid digit found in string)");
  // Input that ends inside point text names CgPoint; input that ends after a closed point names
  // CgPoints.
  EXPECT_EQ(testing::whole_error("<LandXML><CgPoints><CgPoint>1 2"), "unexpected end of document while parsing CgPoint");
  EXPECT_EQ(testing::whole_error("<LandXML><CgPoints><CgPoint>1 2 3</CgPoint>"),
            "unexpected end of document while parsing CgPoints");
}

// Properties are gathered depth-first: a, then b nested inside it, then c. The text and the Other
// subtree, with its Property and Feature, add nothing.
TEST(Metadata, PropertiesBody) {
  // A Property inside a Property counts; other children are skipped with whatever they hold.
  auto feature = on_fragment(
      "<x:Feature name=\"f\"><Property label=\"a\"><Property label=\"b\"/></Property>text"
      "<Other><Property label=\"no\"/><Feature/></Other><Property label=\"c\"/></x:Feature><After/>",
      [](xml::Reader& r, const xml::Event& e) { return parse_feature(r, e); });
  ASSERT_TRUE(feature) << feature.error().message();
  ASSERT_EQ(feature->properties.size(), 3u);
  EXPECT_EQ(feature->properties[1].label, "b");
  EXPECT_EQ(feature->properties[2].label, "c");

  // An IdentifiedFeature keeps only its direct Property children, not the Property inside its
  // nested Feature.
  auto identified = on_fragment(
      "<IdentifiedFeature><Feature><Property label=\"no\"/></Feature><Property label=\"yes\"/></IdentifiedFeature>",
      [](xml::Reader& r, const xml::Event& e) { return parse_identified_feature(r, e); });
  ASSERT_TRUE(identified);
  ASSERT_EQ(identified->properties.size(), 1u);
  EXPECT_EQ(identified->properties[0].label, "yes");

  // Although the start tag is lx:Feature, the message names Feature, unlike the lx:Monument case
  // below, which keeps its prefix.
  auto cut = on_fragment("<lx:Feature><Property/>",
                         [](xml::Reader& r, const xml::Event& e) { return parse_feature(r, e); });
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "unexpected end of document while parsing Feature");
}

TEST(Metadata, LocationAddressAndTitle) {
  // after receives the name of the element that follows, Next, which shows the parser stopped
  // right after its own end tag despite the nested prefixed LocationAddress.
  std::string after;
  auto address = on_fragment(
      "<LocationAddress city=\"c\" postalCode=\"p\">text<a:LocationAddress><LocationAddress/></a:LocationAddress>"
      "</LocationAddress><Next/>",
      [](xml::Reader& r, const xml::Event& e) { return parse_location_address(r, e); }, &after);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->city, "c");
  EXPECT_EQ(address->postal_code, "p");
  EXPECT_EQ(address->street_name, std::nullopt);
  EXPECT_EQ(after, "Next");

  // empty_title reads only the attributes of the start event; any attribute not given stays
  // nullopt.
  auto title = on_fragment("<Title name=\"n\" titleType=\"t\" owner=\"o\"/>",
                           [](xml::Reader&, const xml::Event& e) { return empty_title(e); });
  ASSERT_TRUE(title);
  EXPECT_EQ(title->title_type, "t");
  EXPECT_EQ(title->purpose, std::nullopt);

  // The nested Title is counted, so its closing tag ends only the inner one and the input runs
  // out.
  auto skipped = on_fragment("<Title><Title></Title>",
                             [](xml::Reader& r, const xml::Event&) { return skip_to_end_by_tag(r, "Title"); });
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message(), "unexpected end of document while parsing Title");
}

// pntFormat on Monuments is ignored. The document's pntFormat, here " XYZ ", is trimmed, matched
// regardless of case, and swaps the first two numbers. A Monument inside Other is skipped, and
// blank text leaves the origin.
TEST(Monuments, Records) {
  auto doc = read_doc(
      "<Monuments pntFormat=\"xyz\"><Monument/>"
      "<Monument name=\"m\" desc=\"d\" state=\"s\" type=\"t\" pntRef=\"nowhere\">1 2 3</Monument>"
      "<Monument name=\"blank\"> </Monument><Other><Monument name=\"no\"/></Other></Monuments>");
  ASSERT_EQ(doc.monuments.size(), 3u);
  EXPECT_EQ(doc.monuments[0], core::Monument{});
  EXPECT_EQ(doc.monuments[1].monument_type, "t");
  EXPECT_EQ(doc.monuments[1].pnt_ref, "nowhere");
  EXPECT_EQ(doc.monuments[1].position, (core::Point3{1, 2, 3}));  // pntFormat here means nothing
  EXPECT_EQ(doc.monuments[2].position, core::Point3{});
  EXPECT_EQ(read_doc("<Monuments><Monument>1 2 3</Monument></Monuments>", "pntFormat=\" XYZ \"").monuments[0].position,
            (core::Point3{2, 1, 3}));
}

TEST(Monuments, TextOfChildrenJoinsThePosition) {
  // Text inside a child joins the position text, so the Note's n runs into 1 as n1.
  EXPECT_EQ(read_error("<Monuments><Monument><Note>n</Note>1 2 3</Monument></Monuments>"),
            "invalid number: \"n1\" (invalid float literal)");
  // A nested Monument ends the outer text at its end tag; the outer end tag is then ignored.
  auto doc = read_doc("<Monuments><Monument name=\"outer\">1 2<Monument name=\"inner\">3</Monument></Monument></Monuments>");
  ASSERT_EQ(doc.monuments.size(), 1u);
  EXPECT_EQ(doc.monuments[0].position, (core::Point3{1, 23, 0}));
  // A prefixed Monument is named in the message with its prefix.
  EXPECT_EQ(testing::whole_error("<LandXML><Monuments><lx:Monument>1"), "unexpected end of document while parsing lx:Monument");
  EXPECT_EQ(testing::whole_error("<LandXML><Monuments><Monument/>"), "unexpected end of document while parsing Monuments");
}

}  // namespace
}  // namespace brelo::landxml
