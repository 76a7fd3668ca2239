// A surface's source data: boundaries, breaklines, contours, watersheds, penalties.
#include <gtest/gtest.h>

#include "landxml/source_data.hpp"
#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

using testing::read_doc;
using testing::read_error;

std::string source(std::string_view body) {
  return "<Surfaces><Surface><SourceData>" + std::string(body) + "</SourceData></Surface></Surfaces>";
}

// Returns the first surface, or a default one when there is none, so field checks fail instead of
// indexing an empty vector. root_attrs is passed to read_doc; PointListOrder uses it for a
// document-wide pntFormat.
core::Surface read_source(std::string_view body, std::string_view root_attrs = "") {
  auto doc = read_doc(source(body), root_attrs);
  return doc.surfaces.empty() ? core::Surface{} : doc.surfaces[0];
}

// Only the exact lowercase names map to their kinds; other case, a leading space and "outer"
// itself all give Outer.
TEST(SourceData, BoundaryKinds) {
  using core::BoundaryKind;
  const std::pair<const char*, BoundaryKind> cases[] = {
      {"island", BoundaryKind::Island}, {"hide", BoundaryKind::Hide},       {"show", BoundaryKind::Show},
      {"void", BoundaryKind::Void},     {"texture", BoundaryKind::Texture}, {"Island", BoundaryKind::Outer},
      {"outer", BoundaryKind::Outer},   {" island", BoundaryKind::Outer},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(boundary_kind_from_attr(text), kind) << text;
}

// Points from several PntList3D in one Boundary are joined and may span lines, and a second
// Boundaries block appends. Only two records come from the three Boundary elements, and the second
// has no points, so the PntList3D inside Wrap is not read.
TEST(SourceData, Boundaries) {
  auto s = read_source(
      "<Boundaries><Boundary bndType=\"island\" m=\"3\"><PntList3D>1 2 3</PntList3D><PntList3D>\n 4 5\n 6 </PntList3D>"
      "</Boundary><Boundary/></Boundaries><Boundaries><Boundary><Wrap><PntList3D>7 8 9</PntList3D></Wrap></Boundary></Boundaries>");
  ASSERT_EQ(s.boundaries.size(), 2u);
  EXPECT_EQ(s.boundaries[0].bnd_type, core::BoundaryKind::Island);
  EXPECT_EQ(s.boundaries[0].m, 3u);
  EXPECT_EQ(s.boundaries[0].points, (std::vector<core::Point3>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(s.boundaries[1].bnd_type, core::BoundaryKind::Outer);
  EXPECT_TRUE(s.boundaries[1].points.empty());
}

// With pntFormat="xyz", the first two numbers of each triple are swapped when stored, so 1 2 3
// becomes {2, 1, 3}.
TEST(SourceData, PointListOrder) {
  auto xyz = read_source("<Breaklines><Breakline desc=\"b\"><PntList3D>1 2 3 4 5 6</PntList3D></Breakline></Breaklines>",
                         "pntFormat=\"xyz\"");
  ASSERT_EQ(xyz.breaklines.size(), 1u);
  EXPECT_EQ(xyz.breaklines[0].desc, "b");
  EXPECT_EQ(xyz.breaklines[0].points, (std::vector<core::Point3>{{2, 1, 3}, {5, 4, 6}}));
}

// Only the first Contour is kept, with its missing elev read as 0; the one with a self-closing
// PntList3D and the self-closing one add nothing. Area "inf" reads as absent. Self-closing
// PenaltyDefinition elements do make records, and a nested one follows its parent.
TEST(SourceData, ContoursWatershedsPenalties) {
  auto s = read_source(
      "<Contours><Contour><PntList3D>1 2 3</PntList3D></Contour><Contour elev=\"5\"><PntList3D/></Contour>"
      "<Contour elev=\"6\"/></Contours>"
      "<Watersheds><Watershed name=\"w\" area=\"12\"/><Watershed name=\"w2\" area=\"inf\"></Watershed></Watersheds>"
      "<PenaltyDefinitions><PenaltyDefinition name=\"p\" value=\"1.5\"><PenaltyDefinition name=\"q\"/></PenaltyDefinition>"
      "<PenaltyDefinition penaltyType=\"t\"/></PenaltyDefinitions>");
  ASSERT_EQ(s.contours.size(), 1u);
  EXPECT_EQ(s.contours[0].elev, 0.0);
  ASSERT_EQ(s.watersheds.size(), 1u);  // the self-closing one yields nothing
  EXPECT_EQ(s.watersheds[0].name, "w2");
  EXPECT_EQ(s.watersheds[0].area, std::nullopt);
  ASSERT_EQ(s.penalty_definitions.size(), 3u);
  EXPECT_EQ(s.penalty_definitions[0].value, 1.5);
  EXPECT_EQ(s.penalty_definitions[1].name, "q");
  EXPECT_EQ(s.penalty_definitions[2].penalty_type, "t");
}

// A breakline's count must be a whole number of triples; the message names <P> here too. Seven
// values are reported against the six that would fill whole triples.
TEST(SourceData, Errors) {
  EXPECT_EQ(read_error(source("<Breaklines><Breakline><PntList3D>1 2 3 4 5 6 7</PntList3D></Breakline></Breaklines>")),
            "expected 6 values in <P>, found 7");
  EXPECT_EQ(read_error(source("<Breaklines><Breakline><PntList3D>1 2 q</PntList3D></Breakline></Breaklines>")),
            "invalid number: \"q\" (invalid float literal)");
  // A sign that ends a wrapped line is the next number's; elsewhere it is a number of its own.
  EXPECT_EQ(read_error(source("<Breaklines><Breakline><PntList3D>1 2 -\n3</PntList3D></Breakline></Breaklines>")),
            "<success>");
  EXPECT_EQ(read_error(source("<Breaklines><Breakline><PntList3D>1 2 - 3</PntList3D></Breakline></Breaklines>")),
            "expected 3 values in <P>, found 4");
  // m on a self-closing Boundary is not parsed. On an open one it must be an unsigned integer, so
  // 1.5 fails.
  EXPECT_EQ(read_error(source("<Boundaries><Boundary m=\"1.5\"/></Boundaries>")), "<success>");
  EXPECT_EQ(read_error(source("<Boundaries><Boundary m=\"1.5\"></Boundary></Boundaries>")),
            "invalid number: \"1.5\" (invalid digit found in string)");
  // Each cut-off body is named after the innermost open element, prefix included, except that an
  // open PenaltyDefinition is reported as its PenaltyDefinitions list. An empty body names
  // SourceData.
  const std::pair<const char*, const char*> cut[] = {
      {"<lx:Watersheds><lx:Watershed><PntList3D>1 2 3</PntList3D>", "lx:Watershed"},
      {"<Watersheds><Watershed><PntList3D>1 2 3", "PntList3D"},
      {"<Watersheds>", "Watersheds"},
      {"<PenaltyDefinitions><PenaltyDefinition>", "PenaltyDefinitions"},
      {"", "SourceData"},
  };
  for (const auto& [body, element] : cut) {
    EXPECT_EQ(testing::whole_error(std::string("<LandXML><Surfaces><Surface><SourceData>") + body),
              std::string("unexpected end of document while parsing ") + element)
        << body;
  }
}

}  // namespace
}  // namespace brelo::landxml
