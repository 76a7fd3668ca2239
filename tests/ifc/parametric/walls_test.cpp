#include "ifc/parametric/walls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::kLocalFrame;
using testing::kMillimetres;
using testing::mesh_of;
using testing::outline;
using testing::SynthFixture;

// A wall #10 whose representation #5 lists the representations `reps`, #4 being an Axis
// over the polyline #3 through `points` ("(0.,0.)" each); then the lines `extra`.
std::string wall(std::vector<std::string> points, std::string_view extra = "", std::string_view reps = "#4") {
  std::string out;
  std::string refs;
  for (std::size_t i = 0; i < points.size(); ++i) {
    out += "#" + std::to_string(100 + i) + "=IFCCARTESIANPOINT(" + points[i] + ");\n";
    refs += (i ? ",#" : "#") + std::to_string(100 + i);
  }
  out += "#3=IFCPOLYLINE((" + refs + "));\n#4=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#3));\n";
  out += "#5=IFCPRODUCTDEFINITIONSHAPE($,$,(" + std::string(reps) + "));\n";
  out += "#10=IFCWALL('g',$,'w',$,$,$,#5,$);\n";
  return out + std::string(extra);
}

std::string synth(const std::string& data) {
  SynthFixture f(data);
  return outline(synth_parametric_wall(f.bctx, f.entity(10), kLocalFrame));
}

// Layers of 0.1 and 0.15 in set #22; #30 is a set of no thickness.
constexpr std::string_view kLayers =
    "#20=IFCMATERIALLAYER($,0.1,$);\n#21=IFCMATERIALLAYER($,0.15,$);\n#22=IFCMATERIALLAYERSET((#20,#21),$);\n"
    "#29=IFCMATERIALLAYER($,0.,$);\n#30=IFCMATERIALLAYERSET((#29),$);\n";
constexpr std::string_view kNegativeUsage = "#23=IFCMATERIALLAYERSETUSAGE(#22,.AXIS2.,.NEGATIVE.,0.05);\n";

std::string associate(int id, std::string_view objects, int material) {
  return "#" + std::to_string(id) + "=IFCRELASSOCIATESMATERIAL('m',$,$,$,(" + std::string(objects) + "),#" +
         std::to_string(material) + ");\n";
}

TEST(ParametricWall, BandFromMaterialsAndHeight) {
  const std::vector<std::string> straight = {"(0.,0.)", "(5.,0.)"};
  const std::string layers(kLayers);
  const std::string usage = layers + std::string(kNegativeUsage);
  const struct {
    std::string data;
    std::string_view want;
  } cases[] = {
      // No material and no extrusion: 0.2 thick on the left of the axis, 3 high.
      {wall(straight), "8/12 0..5 0..0.2 0..3"},
      {wall(straight, usage + associate(24, "#10", 23)), "8/12 0..5 -0.2..0.05 0..3"},
      {wall(straight, layers + associate(24, "#10", 22)), "8/12 0..5 0..0.25 0..3"},
      // A bare set of no thickness is passed over, the next association decides.
      {wall(straight, layers + associate(31, "#10", 30) + associate(35, "#10", 22)), "8/12 0..5 0..0.25 0..3"},
      // A usage of no thickness ends the search: the defaults, not the later association.
      {wall(straight, layers + "#32=IFCMATERIALLAYERSETUSAGE(#30,.AXIS2.,.POSITIVE.,0.5);\n" +
                          associate(33, "#10", 32) + associate(35, "#10", 22)),
       "8/12 0..5 0..0.2 0..3"},
      // The lower relationship number decides wherever it stands in the file.
      {wall(straight, usage + associate(60, "#10", 22) + associate(50, "#11,#10", 23)), "8/12 0..5 -0.2..0.05 0..3"},
      // An association of another wall is not this wall's.
      {wall(straight, layers + associate(24, "#11", 22)), "8/12 0..5 0..0.2 0..3"},
      // The first extrusion deeper than 0 gives the height.
      {wall(straight,
            "#6=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#7,#8));\n#7=IFCEXTRUDEDAREASOLID($,$,$,0.);\n"
            "#8=IFCEXTRUDEDAREASOLID($,$,$,2.7);\n",
            "#4,#6"),
       "8/12 0..5 0..0.2 0..2.7"},
      // An axis above the base still gives a prism from 0.
      {wall({"(0.,0.,1.)", "(5.,0.,1.)"}), "8/12 0..5 0..0.2 0..3"},
      // L-shaped: six corners, four side faces and the caps.
      {wall({"(0.,0.)", "(4.,0.)", "(4.,3.)"}), "12/20 0..4 0..3 0..3"},
  };
  for (const auto& c : cases) EXPECT_EQ(synth(c.data), c.want) << c.data;
}

// Defaults are metres whatever the file's unit; sizes from the file stay in its unit.
TEST(ParametricWall, MillimetreFile) {
  const std::vector<std::string> straight = {"(0.,0.)", "(5000.,0.)"};
  const std::string mm(kMillimetres);
  EXPECT_EQ(synth(wall(straight, mm)), "8/12 0..5000 0..200 0..3000");
  EXPECT_EQ(synth(wall(straight,
                       mm + "#20=IFCMATERIALLAYER($,100.,$);\n#22=IFCMATERIALLAYERSET((#20),$);\n" +
                           associate(24, "#10", 22) + "#6=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#7));\n" +
                           "#7=IFCEXTRUDEDAREASOLID($,$,$,2700.);\n",
                       "#4,#6")),
            "8/12 0..5000 0..100 0..2700");
}

TEST(ParametricWall, AxisSearch) {
  const std::vector<std::string> straight = {"(0.,0.)", "(5.,0.)"};
  const auto with_reps = [&](std::string_view reps, std::string_view lines) { return wall(straight, lines, reps); };
  EXPECT_EQ(synth(with_reps("#6", "#6=IFCSHAPEREPRESENTATION($,'axis','Curve2D',(#3));\n")), "8/12 0..5 0..0.2 0..3");
  EXPECT_EQ(synth(with_reps("#6", "#6=IFCSHAPEREPRESENTATION($,'Body','Curve2D',(#3));\n")), "");
  EXPECT_EQ(synth(with_reps("#6", "#6=IFCSHAPEREPRESENTATION($,'Axis2','Curve2D',(#3));\n")), "");
  // An Axis whose polyline does not decode lets the next Axis representation serve.
  EXPECT_EQ(synth(with_reps("#6,#4",
                            "#6=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#7,#8));\n#7=IFCPOLYLINE((#100,#99));\n"
                            "#8=IFCCARTESIANPOINT((0.,0.));\n")),
            "8/12 0..5 0..0.2 0..3");
  EXPECT_EQ(synth(wall({"(1.,1.)", "(1.,1.)"})), "");
  EXPECT_EQ(synth(wall({"(1.,1.)"})), "");
  EXPECT_EQ(synth("#10=IFCWALL('g',$,'w',$,$,$,$,$);\n"), "");
}

TEST(ParametricWall, PlacedUncolouredAndOutward) {
  SynthFixture f(wall({"(0.,0.)", "(5.,0.)"}));
  const auto local = synth_parametric_wall(f.bctx, f.entity(10), kLocalFrame);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_FALSE(mesh_of(local).color);
  EXPECT_NEAR(testing::signed_volume6(mesh_of(local)), 6 * 5 * 0.2 * 3, 1e-9);

  // Placed as N × (y, x, z, 1): a translation by (10, 20, 30) moves the local corner (5, 0.2, 3)
  // to (0.2 + 10, 5 + 20, 3 + 30).
  const core::Matrix4 n = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
  const auto placed = synth_parametric_wall(f.bctx, f.entity(10), n);
  EXPECT_EQ(outline(placed), "8/12 10..10.2 20..25 30..33");
  EXPECT_EQ(mesh_of(placed).triangles, mesh_of(local).triangles);
}

// Walls sharing one axis shape: the prism is built once for each layering and placed per wall,
// and each wall comes out as it does with a shape of its own, its copy taken the same.
TEST(ParametricWall, SharedShapeBuiltOncePlacedPerWall) {
  const std::string axis = "#100=IFCCARTESIANPOINT((0.,0.));\n#101=IFCCARTESIANPOINT((5.,0.));\n"
                           "#102=IFCCARTESIANPOINT((5.,4.));\n#3=IFCPOLYLINE((#100,#101,#102,#100,#101));\n"
                           "#4=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#3));\n" +
                           std::string(kLayers) + associate(40, "#12", 22);
  const std::string shared = axis + "#5=IFCPRODUCTDEFINITIONSHAPE($,$,(#4));\n"
                                    "#10=IFCWALL('a',$,'w',$,$,$,#5,$);\n#11=IFCWALL('b',$,'w',$,$,$,#5,$);\n"
                                    "#12=IFCWALL('c',$,'w',$,$,$,#5,$);\n";
  const std::string own = axis + "#5=IFCPRODUCTDEFINITIONSHAPE($,$,(#4));\n#6=IFCPRODUCTDEFINITIONSHAPE($,$,(#4));\n"
                                 "#7=IFCPRODUCTDEFINITIONSHAPE($,$,(#4));\n"
                                 "#10=IFCWALL('a',$,'w',$,$,$,#5,$);\n#11=IFCWALL('b',$,'w',$,$,$,#6,$);\n"
                                 "#12=IFCWALL('c',$,'w',$,$,$,#7,$);\n";
  SynthFixture a(shared);
  SynthFixture b(own);
  core::ExpansionBudget budget_a(core::ExpansionLimits{1 << 20, 1});
  core::ExpansionBudget budget_b(core::ExpansionLimits{1 << 20, 1});
  a.bctx.ctx.budget = &budget_a;
  b.bctx.ctx.budget = &budget_b;
  for (const std::uint32_t id : {10u, 11u, 12u, 10u}) {
    const double d = id;
    const core::Matrix4 n = {0, 1, 0, d, -1, 0, 0, 2 * d, 0, 0, 1, d / 3, 0, 0, 0, 1};
    const auto got = synth_parametric_wall(a.bctx, a.entity(id), n);
    ASSERT_EQ(got.size(), 1u) << id;
    EXPECT_EQ(got, synth_parametric_wall(b.bctx, b.entity(id), n)) << id;
  }
  // #12's layers make another prism.
  EXPECT_EQ(a.bctx.parametric_walls.size(), 2u);
  EXPECT_EQ(b.bctx.parametric_walls.size(), 3u);
  // Each wall's copy is taken; the axis of 5 points is read once for each prism built.
  const std::uint64_t copies = 4 * core::mesh_bytes(2 * 10, 4 * 10 - 4);
  EXPECT_EQ(budget_a.bytes_used(), copies + 2 * 5 * core::kPointBytes);
  EXPECT_EQ(budget_b.bytes_used(), copies + 3 * 5 * core::kPointBytes);
}

TEST(ParametricWall, AxisToPolygon) {
  const auto near = [](const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-12) << i;
      EXPECT_NEAR(got[i].y, want[i].y, 1e-12) << i;
    }
  };
  // The inner corner of an L meets where both sides do.
  near(axis_to_polygon(0.2, 0.0, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, true),
       {{0, 0}, {4, 0}, {4, 3}, {3.8, 3}, {3.8, 0.2}, {0, 0.2}});
  // A doubling back keeps the incoming normal; negative sense lies to the right.
  near(axis_to_polygon(0.2, 0.0, {{0, 0, 0}, {4, 0, 0}, {2, 0, 0}}, false),
       {{0, -0.2}, {4, -0.2}, {2, 0.2}, {2, 0}, {4, 0}, {0, 0}});
  // Points within 1e-9 count once.
  near(axis_to_polygon(1.0, 0.5, {{0, 0, 0}, {1e-10, -1e-10, 0}, {2, 0, 0}}, true),
       {{0, 0.5}, {2, 0.5}, {2, 1.5}, {0, 1.5}});
  EXPECT_TRUE(axis_to_polygon(0.2, 0.0, {{1, 1, 0}, {1, 1 + 1e-10, 0}}, true).empty());

  // An acute turn is mitred at most five times the side's distance out.
  const auto acute = axis_to_polygon(0.2, 0.0, {{0, 0, 0}, {4, 0, 0}, {0, 1, 0}}, true);
  ASSERT_EQ(acute.size(), 6u);
  EXPECT_NEAR(std::hypot(acute[4].x - 4, acute[4].y), 1.0, 1e-12);
}

TEST(ParametricWall, ExtrudePolygon) {
  const core::Mesh m = extrude_polygon_z({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 3);
  ASSERT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.vertices[5], (core::Point3{2, 0, 3}));
  EXPECT_EQ(m.triangles.size(), 12u);
  EXPECT_NEAR(testing::signed_volume6(m), 36, 1e-12);
  // Without caps (a polygon of no area) the sides stay.
  EXPECT_EQ(extrude_polygon_z({{0, 0}, {1, 0}, {2, 0}}, 1).triangles.size(), 6u);
}

TEST(ParametricWall, LayerSetThickness) {
  SynthFixture f(std::string(kLayers) + "#40=IFCMATERIALLAYERSET((#20,#41,#99,#21),$);\n#41=IFCMATERIAL('x');\n");
  const EntityTable& t = *f.step.file.table;
  EXPECT_DOUBLE_EQ(*sum_layer_set_thickness(t, 22), 0.25);
  EXPECT_DOUBLE_EQ(*sum_layer_set_thickness(t, 40), 0.25);
  EXPECT_FALSE(sum_layer_set_thickness(t, 30));
  EXPECT_FALSE(sum_layer_set_thickness(t, 20));
}

// Three hundred walls naming one layer set, half of them through a usage: the set's layers are
// summed once, and each wall is the band it is alone.
TEST(ParametricWall, SharedLayerSetSummedOnce) {
  constexpr int kWalls = 300;
  std::string data = wall({"(0.,0.)", "(5.,0.)"}, std::string(kLayers) + std::string(kNegativeUsage));
  std::string direct, used;
  const auto wall_id = [](int k) { return static_cast<std::uint32_t>(1000 + k); };
  for (int k = 0; k < kWalls; ++k) {
    const std::string id = "#" + std::to_string(wall_id(k));
    data += id + "=IFCWALL('g',$,'w',$,$,$,#5,$);\n";
    (k % 2 == 0 ? direct : used) += (k < 2 ? "" : ",") + id;
  }
  data += associate(50, direct, 22) + associate(51, used, 23);
  SynthFixture shared(data);
  std::vector<std::string> outlines;
  for (int k = 0; k < kWalls; ++k) outlines.push_back(outline(synth_parametric_wall(shared.bctx, shared.entity(wall_id(k)), kLocalFrame)));
  EXPECT_EQ(shared.bctx.layer_set_thickness.size(), 1u);
  EXPECT_EQ(outlines[0], "8/12 0..5 0..0.25 0..3");
  EXPECT_EQ(outlines[1], "8/12 0..5 -0.2..0.05 0..3");
  for (const int k : {0, 1, 150, kWalls - 1}) {
    SCOPED_TRACE(k);
    SynthFixture alone(data);
    EXPECT_EQ(outline(synth_parametric_wall(alone.bctx, alone.entity(wall_id(k)), kLocalFrame)), outlines[static_cast<std::size_t>(k)]);
  }
}

}  // namespace
}  // namespace brelo::ifc
