#include "ifc/parametric/doors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "ifc/parametric/tools.hpp"
#include "synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::kLocalFrame;
using testing::kMillimetres;
using testing::num;
using testing::SynthFixture;

// "F" (frame colour) or "L" (leaf colour) and the box's ranges, "; " between boxes; each box
// must be a whole emit_box box.
std::string boxes(const std::vector<core::IfcGeometry>& geometries) {
  std::string out;
  for (const core::IfcGeometry& g : geometries) {
    const core::Mesh& m = std::get<core::Mesh>(g);
    EXPECT_EQ(m.vertices.size(), 8u);
    EXPECT_EQ(m.triangles.size(), 12u);
    if (!out.empty()) out += "; ";
    out += m.color == core::Rgba{0.42f, 0.27f, 0.16f, 1.0f}   ? "F "
           : m.color == core::Rgba{0.58f, 0.38f, 0.24f, 1.0f} ? "L "
                                                              : "? ";
    out += num(m.vertices[0].x) + ".." + num(m.vertices[6].x) + " " + num(m.vertices[0].y) + ".." +
           num(m.vertices[6].y) + " " + num(m.vertices[0].z) + ".." + num(m.vertices[6].z);
  }
  return out;
}

// Door #10 of `size` (OverallHeight, OverallWidth) whose style #21 has the lining #20 with
// the attributes `lining` from LiningDepth to LiningOffset, and the OperationType and
// ConstructionType `operation`.
std::string door(std::string_view lining, std::string_view operation, std::string_view size = "2.1,0.9") {
  return "#10=IFCDOOR('g',$,'d',$,$,$,$,$," + std::string(size) + ");\n#20=IFCDOORLININGPROPERTIES('l',$,$,$," +
         std::string(lining) + ",$,$,$,$);\n#21=IFCDOORSTYLE('s',$,$,$,$,(#20),$,$," + std::string(operation) +
         ",.F.,.F.);\n#22=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#21);\n";
}

std::string synth(std::string_view data) {
  SynthFixture f(data);
  return boxes(synth_parametric_door(f.bctx, f.entity(10), kLocalFrame));
}

constexpr std::string_view kFrame =
    "F 0..0.9 0..0.08 2.05..2.1; F 0..0.05 0..0.08 0..2.05; F 0.85..0.9 0..0.08 0..2.05; ";

TEST(ParametricDoor, LiningAndLeaves) {
  constexpr std::string_view kThin = "$,0.05,$,$,$,$,$";
  const std::string frame(kFrame);
  const struct {
    std::string data;
    std::string want;
  } cases[] = {
      {door(kThin, ".SINGLE_SWING_LEFT.,.NOTDEFINED."), frame + "L 0.05..0.85 0.02..0.06 0..2.05"},
      // The leaf is half the lining depth, between 0.02 and 0.04 thick.
      {door("0.02,0.05,$,$,$,$,$", ".SINGLE_SWING_LEFT.,.NOTDEFINED."),
       "F 0..0.9 0..0.02 2.05..2.1; F 0..0.05 0..0.02 0..2.05; F 0.85..0.9 0..0.02 0..2.05; "
       "L 0.05..0.85 0..0.02 0..2.05"},
      {door("0.06,0.05,$,$,$,$,0.01", ".SINGLE_SWING_LEFT.,.NOTDEFINED."),
       "F 0..0.9 0.01..0.07 2.05..2.1; F 0..0.05 0.01..0.07 0..2.05; F 0.85..0.9 0.01..0.07 0..2.05; "
       "L 0.05..0.85 0.025..0.055 0..2.05"},
      // A threshold centred in the lining depth lifts the leaf.
      {door("$,0.05,0.04,0.02,$,$,$", ".SINGLE_SWING_LEFT.,.NOTDEFINED."),
       frame + "F 0..0.9 0.02..0.06 0..0.02; L 0.05..0.85 0.02..0.06 0.02..2.05"},
      // A transom stops the leaf below it; without its thickness the leaf stops at its line.
      {door("$,0.05,$,$,0.1,2.,$", ".SINGLE_SWING_LEFT.,.NOTDEFINED.", "2.4,0.9"),
       "F 0..0.9 0..0.08 2.35..2.4; F 0..0.05 0..0.08 0..2.35; F 0.85..0.9 0..0.08 0..2.35; "
       "F 0.05..0.85 0..0.08 1.95..2.05; L 0.05..0.85 0.02..0.06 0..1.95"},
      {door("$,0.05,$,$,$,2.,$", ".SINGLE_SWING_LEFT.,.NOTDEFINED.", "2.4,0.9"),
       "F 0..0.9 0..0.08 2.35..2.4; F 0..0.05 0..0.08 0..2.35; F 0.85..0.9 0..0.08 0..2.35; "
       "L 0.05..0.85 0.02..0.06 0..2"},
      {door(kThin, ".DOUBLE_DOOR_SINGLE_SWING.,.NOTDEFINED."),
       frame + "L 0.05..0.45 0.02..0.06 0..2.05; L 0.45..0.85 0.02..0.06 0..2.05"},
      {door(kThin, ".double_swing_right.,.NOTDEFINED."),
       frame + "L 0.05..0.45 0.02..0.06 0..2.05; L 0.45..0.85 0.02..0.06 0..2.05"},
      {door(kThin, ".REVOLVING.,.NOTDEFINED."),
       frame + "L 0.05..0.85 0.02..0.06 0..2.05; L 0.43..0.47 -0.36..0.44 0..2.05"},
      {door(kThin, ".SLIDING_TO_LEFT.,.NOTDEFINED."), frame + "L 0.05..0.85 0.02..0.06 0..2.05"},
      {door(kThin, ".ROLLINGUP.,.NOTDEFINED."), frame + "L 0.05..0.85 0.02..0.06 0..2.05"},
      {door(kThin, ".USERDEFINED.,.NOTDEFINED."), frame + "L 0.05..0.85 0.02..0.06 0..2.05"},
      // Without an OperationType the ConstructionType's place is read.
      {door(kThin, "$,.ALUMINIUM."), frame + "L 0.05..0.85 0.02..0.06 0..2.05"},
      {door(kThin, "$,.DOUBLE_SWING_LEFT."),
       frame + "L 0.05..0.45 0.02..0.06 0..2.05; L 0.45..0.85 0.02..0.06 0..2.05"},
      // The first type relationship decides the operation even when its type is missing.
      {door(kThin, ".DOUBLE_DOOR_SINGLE_SWING.,.NOTDEFINED.") + "#5=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#99);\n",
       frame + "L 0.05..0.85 0.02..0.06 0..2.05"},
      // No lining thickness, a lining of half the width, a threshold as high as the clear height.
      {door("0.1,$,$,$,$,$,$", ".SINGLE_SWING_LEFT.,.NOTDEFINED."), ""},
      {door("$,0.45,$,$,$,$,$", ".SINGLE_SWING_LEFT.,.NOTDEFINED."), ""},
      {door("$,0.05,$,2.06,$,$,$", ".SINGLE_SWING_LEFT.,.NOTDEFINED."), ""},
      {"#10=IFCDOOR('g',$,'d',$,$,$,$,$,2.1,0.9);\n#21=IFCDOORSTYLE('s',$,$,$,$,(#30),$,$,$,$,.F.,.F.);\n"
       "#22=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#21);\n#30=IFCWINDOWLININGPROPERTIES('l',$,$,$,0.1,0.05,$,$,$,$,$,$,$);\n",
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(synth(c.data), c.want) << c.data;
}

TEST(ParametricDoor, SizeFromBoundingBox) {
  std::string data = door("$,0.05,$,$,$,$,$", ".SINGLE_SWING_LEFT.,.NOTDEFINED.", "$,$");
  data.replace(data.find("$,$,$,$,$"), 9, "$,$,$,#5,$");  // Representation, position 6
  data += testing::bounding_boxes({"0.9,0.3,2.1"});
  EXPECT_EQ(synth(data), std::string(kFrame) + "L 0.05..0.85 0.02..0.06 0..2.05");
}

// The default lining depth and the leaf limits are metres.
TEST(ParametricDoor, MillimetreFile) {
  EXPECT_EQ(synth(std::string(kMillimetres) + door("$,50.,$,$,$,$,$", ".SINGLE_SWING_LEFT.,.NOTDEFINED.", "2100.,900.")),
            "F 0..900 0..80 2050..2100; F 0..50 0..80 0..2050; F 850..900 0..80 0..2050; L 50..850 20..60 0..2050");
}

TEST(ParametricDoor, EmitBox) {
  const core::Matrix4 n = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
  const auto g = emit_box(n, {1, 0, 0, 1}, 0, 2, 0, 1, 0, 3);
  const core::Mesh& m = std::get<core::Mesh>(g);
  EXPECT_EQ(m.color, (core::Rgba{1, 0, 0, 1}));
  // Local (x_b, y_a, z_a) = (2, 0, 0) placed as N × (0, 2, 0, 1).
  EXPECT_EQ(m.vertices[1], (core::Point3{10, 22, 30}));
  EXPECT_EQ(m.vertices[6], (core::Point3{11, 22, 33}));
  EXPECT_EQ(m.triangles[0], (core::Triangle{{0, 2, 1}}));
  // Outward in the local frame.
  const auto local = emit_box(kLocalFrame, {1, 0, 0, 1}, 0, 2, 0, 1, 0, 3);
  EXPECT_NEAR(testing::signed_volume6(std::get<core::Mesh>(local)), 36, 1e-12);
}

}  // namespace
}  // namespace brelo::ifc
