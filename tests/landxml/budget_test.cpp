// What a document builds from the numbers of its text is taken from its budget before it is
// made: each path loads at exactly its figure and is refused one byte (or one step) below it,
// with the budget's message and nothing of the document.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/budget.hpp"
#include "landxml/parser.hpp"
#include "landxml_test_support.hpp"

namespace brelo::landxml {
namespace {

std::expected<core::LandXmlDocument, ParseError> read_with(const std::string& text, core::ExpansionBudget& budget) {
  auto reader = xml::Reader::from_memory(text);
  return parse_land_xml(reader, budget);
}

TEST(DocumentBudget, EachPathLoadsAtItsFigureAndIsRefusedBelowIt) {
  struct Case {
    const char* name;
    std::string body;
    bool makes_work;  // a lattice the reader makes, not reads
  };
  const Case cases[] = {
      {"irregular line",
       "<Alignments><Alignment name=\"a\"><CoordGeom><IrregularLine><Start>0 0</Start><End>9 9</End>"
       "<PntList2D>1 1 2 2 3 3</PntList2D><PntList3D>4 4 4</PntList3D></IrregularLine></CoordGeom></Alignment></Alignments>",
       false},
      {"surface points and faces",
       "<Surfaces><Surface name=\"s\"><Definition surfType=\"TIN\"><Pnts><P id=\"1\">0 0 0</P><P id=\"2\">1 0 0</P>"
       "<P id=\"3\">0 1 0</P></Pnts><Faces><F>1 2 3</F><F>3 2 1</F></Faces></Definition></Surface></Surfaces>",
       false},
      {"grid lattice",
       "<Surfaces><Surface name=\"g\"><Definition surfType=\"grid\" rows=\"2\" cols=\"3\">"
       "<Pnt>1</Pnt><Pnt>2</Pnt><Pnt>3</Pnt><Pnt>4</Pnt><Pnt>5</Pnt><Pnt>6</Pnt></Definition></Surface></Surfaces>",
       true},
      {"breakline", "<Surfaces><Surface><SourceData><Breaklines><Breakline><PntList3D>1 2 3 4 5 6</PntList3D>"
                    "</Breakline></Breaklines></SourceData></Surface></Surfaces>",
       false},
      {"profile pairs", "<Alignments><Alignment><Profile><ProfSurf><PntList2D>0 1 10 2 20 3</PntList2D></ProfSurf>"
                        "</Profile></Alignment></Alignments>",
       false},
      {"cg points", "<CgPoints><CgPoint name=\"1\">1 2 3</CgPoint><CgPoint name=\"2\"/></CgPoints>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = testing::wrap(c.body);
    core::ExpansionBudget unlimited;
    const auto whole = read_with(text, unlimited);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    const std::uint64_t bytes = unlimited.bytes_used();
    const std::uint64_t work = unlimited.work_used();
    ASSERT_GT(bytes, 0u);
    EXPECT_EQ(work > 0, c.makes_work);

    core::ExpansionBudget exact(core::ExpansionLimits{bytes, work});
    const auto at_limit = read_with(text, exact);
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message();
    EXPECT_EQ(*at_limit, *whole);

    core::ExpansionBudget short_of_bytes(core::ExpansionLimits{bytes - 1, work});
    const auto refused = read_with(text, short_of_bytes);
    ASSERT_FALSE(refused.has_value());
    const std::string message = refused.error().message();
    EXPECT_TRUE(message.starts_with("XML error at byte ")) << message;
    EXPECT_TRUE(message.ends_with(": document expands to more than " + std::to_string(bytes - 1) + " bytes")) << message;

    if (work > 0) {
      core::ExpansionBudget short_of_work(core::ExpansionLimits{bytes, work - 1});
      const auto slow = read_with(text, short_of_work);
      ASSERT_FALSE(slow.has_value());
      EXPECT_TRUE(slow.error().message().ends_with(": document takes more than " + std::to_string(work - 1) +
                                                   " steps to build"))
          << slow.error().message();
    }
  }
}

// The segments of an IrregularLine are taken before a number of its list is parsed: a list
// too large for the budget is refused even where a number in it would not parse.
TEST(DocumentBudget, IrregularLineSegmentsAreTakenBeforeTheNumbersAreRead) {
  const std::string text = testing::wrap(
      "<Alignments><Alignment><CoordGeom><IrregularLine><PntList2D>1 1 2 x</PntList2D></IrregularLine>"
      "</CoordGeom></Alignment></Alignments>");
  core::ExpansionBudget budget(core::ExpansionLimits{sizeof(core::CoordGeomElement), 0});
  const auto refused = read_with(text, budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().ends_with("document expands to more than " +
                                                  std::to_string(sizeof(core::CoordGeomElement)) + " bytes"))
      << refused.error().message();
}

}  // namespace
}  // namespace brelo::landxml
