/*
 * Checks how revolved area solids are decoded from a small STEP text. It covers a plain solid with
 * no position, a placed solid whose angle is a wrapped measure, the error each malformed record
 * gives, and the angle scaled by the context's plane-angle factor. Each test builds a StepFixture
 * over kSolids and a fresh DecodeCache, then decodes by entity id.
 */
#include "ifc/decode/revolved.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::StepFixture;

// Records #12 to #15 each break one argument of a solid. #20 is a profile type the decoder
// refuses, and #99 is never defined, so every reference to it dangles.
constexpr const char* kSolids =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#2=IFCCARTESIANPOINT((5.,0.,0.));\n"
    "#3=IFCDIRECTION((0.,1.,0.));\n"
    "#4=IFCAXIS1PLACEMENT(#1,#3);\n"
    "#5=IFCAXIS2PLACEMENT3D(#2,$,$);\n"
    "#6=IFCCIRCLEPROFILEDEF(.AREA.,$,$,0.5);\n"
    "#10=IFCREVOLVEDAREASOLID(#6,$,#4,3);\n"
    "#11=IFCREVOLVEDAREASOLID(#6,#5,#4,IFCPLANEANGLEMEASURE(90.));\n"
    "#12=IFCREVOLVEDAREASOLID(#6,$,$,1.);\n"
    "#13=IFCREVOLVEDAREASOLID(#6,$,#4,$);\n"
    "#14=IFCREVOLVEDAREASOLID(#20,#99,$,1.);\n"
    "#15=IFCREVOLVEDAREASOLID(#6,#99,#4,1.);\n"
    "#20=IFCFOOPROFILEDEF(.AREA.,$,$);\n";

TEST(DecodeRevolved, RevolvedAreaSolid) {
  StepFixture f(kSolids);
  DecodeCache cache;
  const auto plain = decode_revolved_area_solid(f.ctx, cache, 10);
  ASSERT_TRUE(plain) << error_of(plain);
  // A $ position gives a default Axis2Placement. The axis comes from #4, and the bare integer 3 is
  // read as the real angle.
  EXPECT_EQ(*plain, (RevolvedAreaSolid{ProfileDef::Circle{0.5}, Axis2Placement{}, Axis1Placement{{0, 0, 0}, {0, 1, 0}}, 3.0}));
  const auto placed = decode_revolved_area_solid(f.ctx, cache, 11);
  ASSERT_TRUE(placed) << error_of(placed);
  EXPECT_EQ(placed->position.location, (Vec3{5, 0, 0}));
  EXPECT_EQ(placed->angle, 90.0);

  // Error texts count arguments from zero, so [2] is the axis and [3] the angle. Case 14 shows
  // that the profile is decoded before the position, so its error is the one reported. Case 6 asks
  // for a profile id where a solid is expected.
  const std::pair<std::uint32_t, std::string> errors[] = {
      {12, "IFCREVOLVEDAREASOLID[2]: required reference is $/null"},
      {13, "IFCREVOLVEDAREASOLID[3]: required real is $/null"},
      {14, "profile def type not supported yet: IFCFOOPROFILEDEF"},  // before Position is read
      {15, "dangling reference #99"},
      {6, "expected one of [\"IfcRevolvedAreaSolid\"], got IFCCIRCLEPROFILEDEF"},
  };
  for (const auto& [id, want] : errors) EXPECT_EQ(error_of(decode_revolved_area_solid(f.ctx, cache, id)), want) << id;
}

TEST(DecodeRevolved, AngleInTheFilesUnit) {
  StepFixture f(kSolids);
  // With a factor of pi/180, the 90 written in #11 becomes pi/2. The first test leaves the factor
  // as it is and sees 90.0.
  f.ctx.plane_angle_factor = std::numbers::pi / 180.0;
  DecodeCache cache;
  EXPECT_NEAR(decode_revolved_area_solid(f.ctx, cache, 11)->angle, std::numbers::pi / 2, 1e-15);
}

}  // namespace
}  // namespace brelo::ifc
