/*
 * Tests the two report builders. unhandled_item_report counts items of shape representations that
 * are not drawn, and left_out_report turns a map of (type, reason) to count into lines. Each test
 * builds STEP data through StepFixture, or builds a map by hand, and compares the exact lines.
 * Lines run by count descending with ties by name, and only fifty are kept.
 */
#include "ifc/scene/report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::StepFixture;

std::vector<std::string> report(std::string_view data, std::string_view schema = "IFC4") {
  StepFixture f(data, schema);
  return unhandled_item_report(*f.file.table, f.ctx.schema);
}

TEST(UnhandledReport, CountsUnhandledItemsOfShapeRepresentations) {
  // #2 is spelled in mixed case, yet it counts with #3 as IFCADVANCEDFACE. #4 and #5 are drawn, so
  // they are never reported.
  const std::string items =
      "#1=IFCINDEXEDPOLYCURVE($,$,$);\n#2=IfcAdvancedFace($,$,.T.);\n#3=IFCADVANCEDFACE($,$,.T.);\n"
      "#4=IFCEXTRUDEDAREASOLID($,$,$,1.);\n#5=IFCSURFACECURVESWEPTAREASOLID($,$,$,$,$,$);\n";
  const struct {
    std::string rep;
    std::vector<std::string> want;
  } cases[] = {
      {"#9=IFCSHAPEREPRESENTATION($,'Body','x',(#1,#2,#3,#4,#77));",
       {"IFCADVANCEDFACE (2\u00d7)", "IFCINDEXEDPOLYCURVE (1\u00d7)"}},
      {"#9=IFCSHAPEREPRESENTATION($,$,'x',(#3,#1));", {"IFCADVANCEDFACE (1\u00d7)", "IFCINDEXEDPOLYCURVE (1\u00d7)"}},
      {"#9=IFCSHAPEREPRESENTATION($,'footPrint','x',(#1,#2));", {}},
      {"#9=IFCSHAPEREPRESENTATION($,'Axis','x',(#1));#10=IFCSHAPEREPRESENTATION($,'ANNOTATION','x',(#1));", {}},
      // Swept along its directrix.
      {"#9=IFCSHAPEREPRESENTATION($,'Body','x',(#5));", {}},
      {"#9=IFCSHAPEREPRESENTATION($,'Body','x',$);", {}},
  };
  // In the first case #77 names no entity and is skipped. The footPrint, Axis and ANNOTATION
  // identifiers, and an unset item list, give no lines; an unset identifier still counts.
  for (const auto& c : cases) EXPECT_EQ(report(items + c.rep), c.want) << c.rep;
}

// Sectioned solids are lofted along IFC4x3 alignments; the IFC4x1 form is not read.
TEST(UnhandledReport, SectionedSolidsOfIfc4x3) {
  const std::string data =
      "#1=IFCSECTIONEDSOLIDHORIZONTAL(#2,(#3,#3),(#4,#5),.T.);\n#9=IFCSHAPEREPRESENTATION($,'Body','x',(#1));";
  // The schema handed to the fixture decides whether this entity is handled.
  EXPECT_EQ(report(data, "IFC4X3_ADD2"), std::vector<std::string>{});
  EXPECT_EQ(report(data, "IFC4X1"), std::vector<std::string>{"IFCSECTIONEDSOLIDHORIZONTAL (1\u00d7)"});
}

TEST(UnhandledReport, TaperedSweptSolidsAreDrawn) {
  EXPECT_EQ(report("#1=IFCEXTRUDEDAREASOLIDTAPERED($,$,$,1.,$);\n#2=IfcRevolvedAreaSolidTapered($,$,$,1.,$);\n"
                   "#9=IFCSHAPEREPRESENTATION($,'Body','x',(#1,#2));"),
            std::vector<std::string>{});
}

TEST(UnhandledReport, KeepsTheFiftyMostFrequent) {
  std::string data;
  std::string refs;
  for (int i = 0; i < 51; ++i) {
    const std::string id = "#" + std::to_string(100 + i);
    // Two letters after the prefix make index order match name order: i = 0 gives AA and i = 50
    // gives BY.
    data += id + "=IFCUNKNOWN" + static_cast<char>('A' + i / 26) + static_cast<char>('A' + i % 26) + "($);\n";
    refs += (refs.empty() ? "" : ",") + id;
  }
  // Listing #100 again gives AA a count of 2. The other fifty tie at 1 and sort by name, so the
  // cut to fifty drops BY.
  data += "#9=IFCSHAPEREPRESENTATION($,'Body','x',(" + refs + ",#100));\n";
  const auto lines = report(data);
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines.front(), "IFCUNKNOWNAA (2\u00d7)");
  EXPECT_EQ(lines[1], "IFCUNKNOWNAB (1\u00d7)");
  EXPECT_EQ(lines.back(), "IFCUNKNOWNBX (1\u00d7)");  // BY, the last by name, dropped
}

// Lines by count, then by type and reason; the fifty most frequent kept; nothing at all when
// nothing was left out.
TEST(LeftOutReport, OrdersByCountThenTypeAndReason) {
  EXPECT_EQ(left_out_report({}), std::vector<std::string>{});
  std::map<std::pair<std::string_view, std::string_view>, std::uint64_t> left_out{
      {{"IFCWALL", "b reason"}, 1},
      {{"IFCWALL", "a reason"}, 1},
      {{"IFCBEAM", "b reason"}, 1},
      {{"IFCSLAB", "a reason"}, 7},
  };
  // Ties at count 1 order by type and then by reason, so IFCBEAM comes before both IFCWALL lines.
  EXPECT_EQ(left_out_report(left_out), (std::vector<std::string>{
                                           "IFCSLAB (7\u00d7) left out: a reason",
                                           "IFCBEAM (1\u00d7) left out: b reason",
                                           "IFCWALL (1\u00d7) left out: a reason",
                                           "IFCWALL (1\u00d7) left out: b reason",
                                       }));
  std::vector<std::string> types;
  // The map keys below are string_views into these strings, so the vector is filled before any
  // view is taken; growing it later could move the characters the views point at.
  for (int i = 0; i < 51; ++i) types.push_back("IFCTYPE" + std::to_string(100 + i));
  left_out.clear();
  for (const std::string& type : types) left_out[{type, "r"}] = 1;
  const auto lines = left_out_report(left_out);
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines.back(), "IFCTYPE149 (1\u00d7) left out: r");  // 150, the last by type, dropped
}

}  // namespace
}  // namespace brelo::ifc
