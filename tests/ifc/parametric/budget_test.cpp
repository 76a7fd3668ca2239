// The parametric synthesizers know the size of what they make from a few numbers, and take it
// from the file's budget before they build: with exactly what they take left they build, with
// a byte less they build nothing and the budget is passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "ifc/parametric/doors.hpp"
#include "ifc/parametric/roofs.hpp"
#include "ifc/parametric/stairs.hpp"
#include "ifc/parametric/walls.hpp"
#include "ifc/parametric/windows.hpp"
#include "synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::kLocalFrame;
using testing::SynthFixture;

using Synth = std::function<std::vector<core::IfcGeometry>(const BuildContext&, const Entity&, const core::Matrix4&)>;

struct Case {
  std::string name;
  std::string data;
  Synth synth;
  // What the whole result holds.
  std::uint64_t vertices;
  std::uint64_t triangles;
};

std::vector<core::IfcGeometry> run(const Case& c, std::uint64_t limit, core::ExpansionBudget& budget) {
  budget = core::ExpansionBudget(core::ExpansionLimits{limit, 1});
  SynthFixture f(c.data);
  f.bctx.ctx.budget = &budget;
  return c.synth(f.bctx, f.entity(10), kLocalFrame);
}

std::pair<std::uint64_t, std::uint64_t> counts(const std::vector<core::IfcGeometry>& out) {
  std::uint64_t v = 0, t = 0;
  for (const core::IfcGeometry& g : out) {
    const auto& m = std::get<core::Mesh>(g);
    v += m.vertices.size();
    t += m.triangles.size();
  }
  return {v, t};
}

TEST(ParametricBudget, TakenBeforeBuilding) {
  const std::string door_lining = "0.08,0.05,$,$,$,$,$";
  const Case cases[] = {
      {"stair flight of 1000 risers", "#10=IFCSTAIRFLIGHT('g',$,'s',$,$,$,$,$,1000,999,0.18,0.28);\n",
       synth_parametric_stair_flight, 8000, 12000},
      {"ramp flight", testing::bounding_boxes({"10.,2.,1."}) + "#10=IFCRAMPFLIGHT('g',$,'r',$,$,$,#5,$);\n",
       synth_parametric_ramp_flight, 8, 12},
      {"gable roof", testing::bounding_boxes({"10.,6.,2."}) + "#10=IFCROOF('g',$,'r',$,$,$,#5,$,.GABLE_ROOF.);\n",
       synth_parametric_roof, 6, 8},
      {"flat roof", testing::bounding_boxes({"10.,6.,2."}) + "#10=IFCROOF('g',$,'r',$,$,$,#5,$,.FLAT_ROOF.);\n",
       synth_parametric_roof, 8, 12},
      {"wall along three points",
       "#100=IFCCARTESIANPOINT((0.,0.));\n#101=IFCCARTESIANPOINT((5.,0.));\n#102=IFCCARTESIANPOINT((5.,5.));\n"
       "#3=IFCPOLYLINE((#100,#101,#102));\n#4=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#3));\n"
       "#5=IFCPRODUCTDEFINITIONSHAPE($,$,(#4));\n#10=IFCWALL('g',$,'w',$,$,$,#5,$);\n",
       synth_parametric_wall, 12, 20},
      {"single door",
       "#10=IFCDOOR('g',$,'d',$,$,$,$,$,2.1,0.9);\n#20=IFCDOORLININGPROPERTIES('l',$,$,$," + door_lining +
           ",$,$,$,$);\n#21=IFCDOORSTYLE('s',$,$,$,$,(#20),$,$,.SINGLE_SWING_LEFT.,.NOTDEFINED.,.F.,.F.);\n"
           "#22=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#21);\n",
       synth_parametric_door, 32, 48},
      {"window of two panes",
       "#10=IFCWINDOW('g',$,'w',$,$,$,$,$,1.5,1.2);\n#20=IFCWINDOWLININGPROPERTIES('l',$,$,$,0.1,0.05,$,0.1,$,$,$,$,"
       "$,$);\n#21=IFCWINDOWSTYLE('s',$,$,$,$,(#20),$,$,.NOTDEFINED.,.DOUBLE_PANEL_VERTICAL.,.F.,.F.);\n"
       "#22=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#21);\n",
       synth_parametric_window_glass, 8, 4},
  };
  for (const Case& c : cases) {
    // What reading the element takes besides (a wall's axis, say) is measured first.
    core::ExpansionBudget budget;
    const auto built = run(c, UINT64_MAX, budget);
    ASSERT_FALSE(built.empty()) << c.name;
    EXPECT_EQ(counts(built), std::make_pair(c.vertices, c.triangles)) << c.name;
    const std::uint64_t used = budget.bytes_used();
    EXPECT_GE(used, core::mesh_bytes(c.vertices, c.triangles)) << c.name;

    EXPECT_EQ(counts(run(c, used, budget)), std::make_pair(c.vertices, c.triangles)) << c.name;
    EXPECT_FALSE(budget.passed()) << c.name;
    EXPECT_TRUE(run(c, used - 1, budget).empty()) << c.name;
    EXPECT_TRUE(budget.passed()) << c.name;
  }
}

// The flight of the largest count allowed asks for its whole mesh first: a budget of a
// megabyte refuses it without building a riser.
TEST(ParametricBudget, LongFlightRefusedWhole) {
  const Case c{"", "#10=IFCSTAIRFLIGHT('g',$,'s',$,$,$,$,$,100000,99999,0.18,0.28);\n",
               synth_parametric_stair_flight, 0, 0};
  core::ExpansionBudget budget;
  EXPECT_TRUE(run(c, 1 << 20, budget).empty());
  EXPECT_TRUE(budget.passed());
  EXPECT_EQ(budget.bytes_used(), 0u);
}

}  // namespace
}  // namespace brelo::ifc
