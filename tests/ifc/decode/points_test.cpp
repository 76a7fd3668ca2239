/*
 * Tests that decode IFC points, directions and axis placements from small STEP texts loaded into a
 * StepFixture, checking both the vectors returned and the exact error messages. Each test builds
 * its fixture from entity lines, then calls a decoder with the fixture's context and an entity id;
 * error_of gives the message of a failed result. One test wraps the fixture's table in
 * MeteredReads to show that the cost of a read does not grow with the number of coordinates
 * written.
 */
#include "ifc/decode/points.hpp"

#include <gtest/gtest.h>

#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::StepFixture;

// Coordinates past the second default to zero and those past the third are dropped. An empty list
// gives the origin, while $ is an error. Entity names match in any letter case.
TEST(DecodePoints, PointsAndDirectionsAsWritten) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((1.5,2.));\n"
      "#2=IfcCartesianPoint((1,2,3,4));\n"
      "#3=IFCCARTESIANPOINT(());\n"
      "#4=IFCCARTESIANPOINT($);\n"
      "#5=ifcdirection((0.,0.,2.));\n"
      "#6=IFCDIRECTION($);\n"
      "#7=IFCCARTESIANPOINT((IFCLENGTHMEASURE(2.),'x'));\n");
  EXPECT_EQ(*decode_cartesian_point(f.ctx, 1), (Vec3{1.5, 2.0, 0.0}));
  EXPECT_EQ(*decode_cartesian_point(f.ctx, 2), (Vec3{1, 2, 3}));
  EXPECT_EQ(*decode_cartesian_point(f.ctx, 3), (Vec3{0, 0, 0}));
  EXPECT_EQ(error_of(decode_cartesian_point(f.ctx, 4)), "IfcCartesianPoint #4: empty Coordinates");
  EXPECT_EQ(*decode_direction(f.ctx, 5), (Vec3{0, 0, 2}));
  EXPECT_EQ(error_of(decode_direction(f.ctx, 6)), "IfcDirection #6: empty DirectionRatios");
  // A decoder given an entity of another type refuses it by name rather than reading its
  // attributes.
  EXPECT_EQ(error_of(decode_direction(f.ctx, 1)), "expected one of [\"IfcDirection\"], got IFCCARTESIANPOINT");
  // A string among the coordinates fails the whole attribute, reported at attribute index 0, even
  // though the wrapped IFCLENGTHMEASURE before it is a real.
  EXPECT_EQ(error_of(decode_cartesian_point(f.ctx, 7)),
            "IFCCARTESIANPOINT[0]: expected list of reals, got String(\"x\")");
  EXPECT_EQ(error_of(decode_cartesian_point(f.ctx, 99)), "dangling reference #99");
  // The 2-D reader returns an optional: for the 3-D direction (0, 0, 2) it gives its first two
  // ratios, and for a point or a $ it gives nullopt rather than an error.
  EXPECT_EQ(decode_direction_2d(f.ctx, 5), (Vec2{0, 0}));
  EXPECT_EQ(decode_direction_2d(f.ctx, 1), std::nullopt);
  EXPECT_EQ(decode_direction_2d(f.ctx, 6), std::nullopt);
}

// A point or direction reads its first three coordinates, however many are written: under a
// read's meter a point of 10,000 costs what a point of three does.
TEST(DecodePoints, ReadTheThreeCoordinatesTheyUse) {
  std::string many = "#2=IFCCARTESIANPOINT((1.,2.,3.";
  for (int k = 3; k < 10000; ++k) many += ",0.";
  StepFixture f("#1=IFCCARTESIANPOINT((1.,2.,3.));\n" + many + "));\n#3=IFCDIRECTION((0.,0.,1.,'x'));\n");
  core::ExpansionBudget budget;
  // While `metered` lives, reads from the fixture's table are charged to `budget`, so work_used()
  // measures each decode.
  const MeteredReads metered(*f.file.table, budget);
  EXPECT_EQ(*decode_cartesian_point(f.ctx, 1), (Vec3{1, 2, 3}));
  const std::uint64_t three = budget.work_used();
  EXPECT_EQ(*decode_cartesian_point(f.ctx, 2), (Vec3{1, 2, 3}));
  // The 10,000-coordinate point costs exactly what the three-coordinate one did, and so does the
  // direction whose fourth item is a string, because that item is never read.
  EXPECT_EQ(budget.work_used(), 2 * three);
  EXPECT_EQ(*decode_direction(f.ctx, 3), (Vec3{0, 0, 1}));
  EXPECT_EQ(budget.work_used(), 3 * three);
}

TEST(DecodePoints, AxisPlacements) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((1.,2.,3.));\n"
      "#2=IFCDIRECTION((0.,1.,0.));\n"
      "#10=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#11=IFCAXIS2PLACEMENT3D(#1,#2,#2);\n"
      "#12=IfcAxis2Placement3D($,$,$);\n"
      "#13=IFCAXIS2PLACEMENT3D(#1,#1,$);\n"
      "#14=IFCAXIS1PLACEMENT(#1,$);\n"
      "#15=IFCAXIS1PLACEMENT(#1,#2);\n");
  // With Axis and RefDirection both $, the placement takes z (0, 0, 1) and x (1, 0, 0).
  EXPECT_EQ(*decode_axis2_placement_3d(f.ctx, 10), (Axis2Placement{{1, 2, 3}, {0, 0, 1}, {1, 0, 0}}));
  // Axis and RefDirection are returned as written, both (0, 1, 0), without being made
  // perpendicular.
  EXPECT_EQ(*decode_axis2_placement_3d(f.ctx, 11), (Axis2Placement{{1, 2, 3}, {0, 1, 0}, {0, 1, 0}}));
  // Location is required, so a $ there fails at attribute index 0.
  EXPECT_EQ(error_of(decode_axis2_placement_3d(f.ctx, 12)), "IfcAxis2Placement3D[0]: required reference is $/null");
  EXPECT_EQ(error_of(decode_axis2_placement_3d(f.ctx, 13)),
            "expected one of [\"IfcDirection\"], got IFCCARTESIANPOINT");
  // An Axis1Placement with no Axis points along z.
  EXPECT_EQ(*decode_axis1_placement(f.ctx, 14), (Axis1Placement{{1, 2, 3}, {0, 0, 1}}));
  EXPECT_EQ(*decode_axis1_placement(f.ctx, 15), (Axis1Placement{{1, 2, 3}, {0, 1, 0}}));
}

}  // namespace
}  // namespace brelo::ifc
