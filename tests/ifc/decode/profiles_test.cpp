/*
 * Tests that decode IFC profile definitions into ProfileDef values. Circles and rectangles stay
 * parametric, other shapes become polygon outlines, and the tests also cover arbitrary profiles
 * read from curves, composites, derived and mirrored profiles, and profile placements. Each test
 * builds a StepFixture from STEP lines and decodes ids through one DecodeCache, a memo that keeps
 * each profile's result so later calls and nested parents reuse it. Failures are compared by their
 * exact message through error_of. The last tests feed cycles, deep nesting and exploding part and
 * point counts to show that decoding stops with an error instead of recursing or growing without
 * bound.
 */
#include "ifc/decode/profiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::StepFixture;

// Returns 0 both when decoding failed and when the profile is not a polygon, so a single count
// comparison catches either case.
std::size_t outer_size(const Decoded<ProfileDef>& p) {
  return p && p->is<ProfileDef::Polygon>() ? p->as<ProfileDef::Polygon>().outer.size() : 0;
}

TEST(DecodeProfiles, ParametricProfiles) {
  StepFixture f(
      "#1=IFCCIRCLEPROFILEDEF(.AREA.,$,#99,0.25);\n"
      "#2=IfcRectangleProfileDef(.AREA.,'R',$,IFCPOSITIVELENGTHMEASURE(2.),1);\n"
      "#3=ifcrectangleprofiledef(.AREA.,$,$,2.,1.);\n"
      "#4=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,0.3,0.2,0.01,$,$);\n"
      "#5=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,0.5,0.01);\n"
      "#6=IFCLSHAPEPROFILEDEF(.AREA.,$,$,0.1,$,0.01,$,$,$);\n"
      "#7=IFCISHAPEPROFILEDEF(.AREA.,$,$,0.2,0.4,0.01,0.02,$,$,$);\n"
      "#8=IFCISHAPEPROFILEDEF(.AREA.,$,$,0.2,0.4,0.01,0.02,0.01,$,$);\n"
      "#9=IFCROUNDEDRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.,0.1);\n"
      "#10=IFCELLIPSEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
      "#11=IFCASYMMETRICISHAPEPROFILEDEF(.AREA.,$,$,0.3,0.5,0.01,0.02,$,0.2,0.03,$,$);\n"
      "#12=IFCCSHAPEPROFILEDEF(.AREA.,$,$,0.2,0.1,0.01,0.03,$);\n"
      "#13=IFCUSHAPEPROFILEDEF(.AREA.,$,$,0.2,0.1,0.01,0.015,$,$,$);\n"
      "#14=IFCTSHAPEPROFILEDEF(.AREA.,$,$,0.2,0.1,0.01,0.015,$,$,$,$,$);\n"
      "#15=IFCZSHAPEPROFILEDEF(.AREA.,$,$,0.2,0.1,0.01,0.015,$,$);\n"
      "#16=IFCTRAPEZIUMPROFILEDEF(.AREA.,$,$,4.,2.,2.,1.);\n"
      "#20=IfcFooProfileDef(.AREA.,$,$,1.);\n"
      "#21=IFCCIRCLEPROFILEDEF(.AREA.,$,$,$);\n"
      "#22=IFCISHAPEPROFILEDEF(.AREA.,$,$,0.2,0.4,$,0.02,$,$,$);\n"
      "#23=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,'x',1.);\n"
      "#24=IFCLSHAPEPROFILEDEF(.AREA.,$,$,0.1,0.2);\n");
  DecodeCache cache;
  // The Position #99 names no entity, yet the circle still decodes, with no placement.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 1), ProfileDef(ProfileDef::Circle{0.25}));
  // A typed IFCPOSITIVELENGTHMEASURE(2.) and the bare integer 1 are both read as reals.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 2), ProfileDef(ProfileDef::Rectangle{2, 1}));
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 3), ProfileDef(ProfileDef::Rectangle{2, 1}));
  // Hollow: the outer edge and, WallThickness inside it, the hole.
  const double hx = (0.3 - 2 * 0.01) * 0.5, hy = (0.2 - 2 * 0.01) * 0.5;
  // Both rings start at the +x, +y corner and run the same way. The hole is inset by the wall on
  // every side: hx = (0.3 - 0.02) / 2 = 0.14 and hy = 0.09.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 4),
            ProfileDef(ProfileDef::Polygon{{{0.15, 0.1}, {-0.15, 0.1}, {-0.15, -0.1}, {0.15, -0.1}},
                                           {{{hx, hy}, {-hx, hy}, {-hx, -hy}, {hx, -hy}}}}));
  const auto tube = decode_profile_def(f.ctx, cache, 5);
  ASSERT_TRUE(tube && tube->is<ProfileDef::Polygon>());
  // A hollow circle becomes a 24-point outer ring with one hole. The outer ring starts at (radius,
  // 0), and the hole starts at radius minus wall, 0.5 - 0.01 = 0.49.
  ASSERT_EQ(tube->as<ProfileDef::Polygon>().outer.size(), 24u);
  ASSERT_EQ(tube->as<ProfileDef::Polygon>().holes.size(), 1u);
  EXPECT_EQ(tube->as<ProfileDef::Polygon>().outer[0], (Vec2{0.5, 0}));
  EXPECT_EQ(tube->as<ProfileDef::Polygon>().holes[0][0], (Vec2{0.49, 0}));
  // Width unset: both legs as deep as Depth.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 6), ProfileDef(ProfileDef::Polygon{l_shape_outline(0.1, 0.1, 0.01), {}}));
  // Each pair is an id and the outer ring's point count. These pin how many points each shape's
  // fillets and arcs produce, so changing a step count moves these numbers. For example, the
  // I-shape with a 0.01 fillet (#8) has 36 points against 12 without one (#7).
  const std::pair<std::uint32_t, std::size_t> counts[] = {
      {7, 12}, {8, 36}, {9, 32}, {10, 32}, {11, 12}, {12, 8}, {13, 8}, {14, 8}, {15, 8}, {16, 4},
  };
  for (const auto& [id, count] : counts) EXPECT_EQ(outer_size(decode_profile_def(f.ctx, cache, id)), count) << id;
  EXPECT_EQ(decode_profile_def(f.ctx, cache, 16)->as<ProfileDef::Polygon>().outer, trapezium_outline(4, 2, 2, 1));

  // Attribute indices in the messages are zero-based: #21's radius is the fourth attribute, index
  // 3. #24 writes five attributes, so index 5 is missing.
  const std::pair<std::uint32_t, std::string> errors[] = {
      {20, "profile def type not supported yet: IFCFOOPROFILEDEF"},
      {21, "IFCCIRCLEPROFILEDEF[3]: required real is $/null"},
      {22, "IFCISHAPEPROFILEDEF[5]: required real is $/null"},
      {23, "IFCRECTANGLEPROFILEDEF[3]: expected real, got String(\"x\")"},
      {24, "IFCLSHAPEPROFILEDEF: missing positional arg 5 (have 5)"},
      {98, "dangling reference #98"},
  };
  for (const auto& [id, want] : errors) EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, id)), want) << id;
}

// Parametric profiles keep their shape about their own origin and carry where it stands.
TEST(DecodeProfiles, Positions) {
  // A placement whose location cannot be read, a 3-D placement, or a string in its place leaves
  // the profile with no placement. A RefDirection that is $, zero or dangling falls back to the x
  // axis but keeps the location.
  StepFixture f(
      "#1=IFCCARTESIANPOINT((1.,2.));\n"
      "#2=IFCDIRECTION((0.,2.));\n"
      "#3=IFCDIRECTION((0.,0.));\n"
      "#4=IFCAXIS2PLACEMENT2D(#1,#2);\n"
      "#5=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#6=IFCAXIS2PLACEMENT2D(#1,#3);\n"
      "#7=IFCAXIS2PLACEMENT2D(#99,#2);\n"
      "#8=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#9=IFCAXIS2PLACEMENT2D(#1,#98);\n"
      "#10=IFCCIRCLEPROFILEDEF(.AREA.,$,#4,0.5);\n"
      "#11=IFCRECTANGLEPROFILEDEF(.AREA.,$,#5,2.,1.);\n"
      "#12=IFCRECTANGLEPROFILEDEF(.AREA.,$,#6,2.,1.);\n"
      "#13=IFCRECTANGLEPROFILEDEF(.AREA.,$,#7,2.,1.);\n"
      "#14=IFCRECTANGLEPROFILEDEF(.AREA.,$,#8,2.,1.);\n"
      "#15=IFCRECTANGLEPROFILEDEF(.AREA.,$,'x',2.,1.);\n"
      "#16=IFCRECTANGLEPROFILEDEF(.AREA.,$,#9,2.,1.);\n"
      "#17=IFCLSHAPEPROFILEDEF(.AREA.,$,#4,2.,1.,0.25,$,$,$);\n"
      "#18=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,#5,2.,1.,0.1,$,$);\n"
      // The parent stands where its Position puts it; the derived profile has none of its own.
      "#19=IFCDERIVEDPROFILEDEF(.AREA.,$,#11,$,$);\n");
  DecodeCache cache;
  // The ProfilePlacement's direction is stored as a unit vector: the written (0, 2) appears here
  // as (0, 1).
  const ProfilePlacement turned{{1, 2}, {0, 1}}, moved{{1, 2}, {1, 0}};
  // #19 bakes its parent's placement into the points: the 2 x 1 rectangle moved to (1, 2) spans x
  // 0 to 2 and y 1.5 to 2.5, and the result has no position of its own.
  const std::pair<std::uint32_t, ProfileDef> cases[] = {
      {10, ProfileDef(ProfileDef::Circle{0.5}, turned)},
      {11, ProfileDef(ProfileDef::Rectangle{2, 1}, moved)},
      // A zero RefDirection keeps the axes; a placement that cannot be read is the identity.
      {12, ProfileDef(ProfileDef::Rectangle{2, 1}, moved)},
      {13, ProfileDef(ProfileDef::Rectangle{2, 1})},
      {14, ProfileDef(ProfileDef::Rectangle{2, 1})},
      {15, ProfileDef(ProfileDef::Rectangle{2, 1})},
      {16, ProfileDef(ProfileDef::Rectangle{2, 1}, moved)},
      {17, ProfileDef(ProfileDef::Polygon{l_shape_outline(2, 1, 0.25), {}}, turned)},
      {19, ProfileDef(ProfileDef::Polygon{{{2, 2.5}, {0, 2.5}, {0, 1.5}, {2, 1.5}}, {}})},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(*decode_profile_def(f.ctx, cache, id), want) << id;
  // Only the position is checked here; the hollow rectangle's rings are covered by the previous
  // test.
  EXPECT_EQ(decode_profile_def(f.ctx, cache, 18)->position, moved);
  // The outlines apply the turned placement, which has its x axis along (0, 1) about (1, 2). A
  // local point (px, py) lands at (1 - py, 2 + px), so the L's first point (-0.5, -1) becomes (2,
  // 1.5).
  EXPECT_EQ(profile_def_to_outlines(*decode_profile_def(f.ctx, cache, 17)).outer[0], (Vec2{1 + 1, 2 - 0.5}));
}

// A wall that leaves no hole, or no wall, draws the solid shape.
TEST(DecodeProfiles, HollowProfilesWithoutAHole) {
  // A wall that is too thick, $, negative, a string or missing all fall back to the solid shape
  // rather than failing. A missing XDim or YDim, as in #10, is still an error.
  StepFixture f(
      "#1=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,0.3,0.2,0.1,$,$);\n"
      "#2=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,0.3,0.2,$,$,$);\n"
      "#3=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,0.3,0.2,-0.01,$,$);\n"
      "#4=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,0.3,0.2,'x',$,$);\n"
      "#5=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,0.3,0.2);\n"
      "#6=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,0.5,0.5);\n"
      "#7=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,0.5,$);\n"
      "#8=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,-0.5,0.1);\n"
      // Fillets round the corners of the outer edge and of the hole.
      "#9=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,-0.3,0.2,0.01,0.02,0.03);\n"
      "#10=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,0.3,$,0.01,$,$);\n");
  DecodeCache cache;
  for (const std::uint32_t id : {1u, 2u, 3u, 4u, 5u}) {
    EXPECT_EQ(*decode_profile_def(f.ctx, cache, id), ProfileDef(ProfileDef::Rectangle{0.3, 0.2})) << id;
  }
  // A wall equal to the radius leaves no hole. The negative radius of #8 is kept as written.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 6), ProfileDef(ProfileDef::Circle{0.5}));
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 7), ProfileDef(ProfileDef::Circle{0.5}));
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 8), ProfileDef(ProfileDef::Circle{-0.5}));
  const auto rounded = decode_profile_def(f.ctx, cache, 9);
  ASSERT_TRUE(rounded);
  // The negative XDim of #9 is drawn at its size, 0.3. The outer ring takes the outer fillet 0.03,
  // and the hole takes the inner fillet 0.02 on its inset 0.28 x 0.18.
  EXPECT_EQ(rounded->as<ProfileDef::Polygon>().outer, rounded_rectangle_outline(0.3, 0.2, 0.03));
  EXPECT_EQ(rounded->as<ProfileDef::Polygon>().holes, (std::vector<Ring>{rounded_rectangle_outline(0.3 - 2 * 0.01, 0.2 - 2 * 0.01, 0.02)}));
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 10)), "IFCRECTANGLEHOLLOWPROFILEDEF[4]: required real is $/null");
}

TEST(DecodeProfiles, ArbitraryProfiles) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.));\n"
      "#2=IFCCARTESIANPOINT((4.,0.));\n"
      "#3=IFCCARTESIANPOINT((4.,4.));\n"
      "#4=IFCCARTESIANPOINT((1.,1.));\n"
      "#5=IFCCARTESIANPOINT((2.,1.));\n"
      "#6=IFCCARTESIANPOINT((2.,2.));\n"
      "#10=IFCPOLYLINE((#1,#2,#3,#1));\n"
      "#11=IFCPOLYLINE((#4,#5,#6,#4,#4));\n"
      "#12=IFCPOLYLINE((#4,#5));\n"
      "#13=IFCCARTESIANPOINTLIST2D(((0.,0.),(1.,0.)));\n"
      "#14=IFCINDEXEDPOLYCURVE(#13,$,.F.);\n"
      "#20=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#10);\n"
      "#21=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#10,(#11,#99,#12));\n"
      "#22=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#10,$);\n"
      "#23=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,#14);\n"
      "#24=IFCCENTERLINEPROFILEDEF(.AREA.,$,#14,0.2);\n"
      "#25=IFCCENTERLINEPROFILEDEF(.AREA.,$,#14,0.);\n"
      "#26=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#1);\n"
      "#27=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,$);\n"
      "#28=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#10,(#11,'x'));\n");
  DecodeCache cache;
  // The outer polyline repeats its first point, and that repeat survives as the fourth point.
  const std::vector<Vec2> outer{{0, 0}, {4, 0}, {4, 4}, {0, 0}};
  // The closing point is kept: rings are taken as the curve gives them.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 20), ProfileDef(ProfileDef::Polygon{outer, {}}));
  // Only the first void draws: the second is missing and the third has two points.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 21),
            ProfileDef(ProfileDef::Polygon{outer, {{{1, 1}, {2, 1}, {2, 2}, {1, 1}, {1, 1}}}}));
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 22), ProfileDef(ProfileDef::Polygon{outer, {}}));
  // An open profile keeps its polycurve's two points as an unclosed polygon.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 23), ProfileDef(ProfileDef::Polygon{{{0, 0}, {1, 0}}, {}}));
  // The centre line from (0, 0) to (1, 0) is thickened by 0.2, that is 0.1 each side: along the
  // top, then back along the bottom.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 24),
            ProfileDef(ProfileDef::Polygon{{{0, 0.1}, {1, 0.1}, {1, -0.1}, {0, -0.1}}, {}}));
  // A zero thickness leaves no area and is an error. In the voids list a missing reference is
  // skipped, as #21 showed, but a string there fails the whole profile.
  const std::pair<std::uint32_t, std::string> errors[] = {
      {25, "IfcCentreLineProfileDef #25: degenerate after thickening"},
      {26, "directrix #1 type IFCCARTESIANPOINT not supported"},
      {27, "IFCARBITRARYCLOSEDPROFILEDEF[2]: required reference is $/null"},
      {28, "IFCARBITRARYPROFILEDEFWITHVOIDS[3]: expected list of refs, got String(\"x\")"},
  };
  for (const auto& [id, want] : errors) EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, id)), want) << id;
}

// Outlines drawn with circles and ellipses on 2-D placements, as profiles place them.
TEST(DecodeProfiles, OutlinesWithConicsOnAPlane) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((5.,0.));\n"
      "#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#3=IFCCIRCLE(#2,1.);\n"
      "#4=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#3);\n"
      // A slot: straight along the bottom, a half circle about (2, 0) bulging to x = 3, straight
      // back along the top and down.
      "#10=IFCCARTESIANPOINT((0.,-1.));\n"
      "#11=IFCCARTESIANPOINT((2.,-1.));\n"
      "#12=IFCCARTESIANPOINT((2.,1.));\n"
      "#13=IFCCARTESIANPOINT((0.,1.));\n"
      "#14=IFCCARTESIANPOINT((2.,0.));\n"
      "#15=IFCAXIS2PLACEMENT2D(#14,$);\n"
      "#16=IFCCIRCLE(#15,1.);\n"
      "#17=IFCPOLYLINE((#10,#11));\n"
      "#18=IFCTRIMMEDCURVE(#16,(#11),(#12),.T.,.CARTESIAN.);\n"
      "#19=IFCPOLYLINE((#12,#13,#10));\n"
      "#20=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#17);\n"
      "#21=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#18);\n"
      "#22=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#19);\n"
      "#23=IFCCOMPOSITECURVE((#20,#21,#22),.F.);\n"
      "#24=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#23);\n"
      // Half an ellipse of semi-axes 2 and 1 over the x axis, closed by a line.
      "#30=IFCCARTESIANPOINT((0.,0.));\n"
      "#31=IFCAXIS2PLACEMENT2D(#30,$);\n"
      "#32=IFCELLIPSE(#31,2.,1.);\n"
      "#33=IFCTRIMMEDCURVE(#32,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(3.141592653589793)),.T.,.PARAMETER.);\n"
      "#34=IFCCARTESIANPOINT((-2.,0.));\n"
      "#35=IFCCARTESIANPOINT((2.,0.));\n"
      "#36=IFCPOLYLINE((#34,#35));\n"
      "#37=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#33);\n"
      "#38=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#36);\n"
      "#39=IFCCOMPOSITECURVE((#37,#38),.F.);\n"
      "#40=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#39);\n");
  DecodeCache cache;
  const struct {
    std::uint32_t id;
    std::size_t points;
    double min_x, max_x, min_y, max_y;
  } cases[] = {
      {4, 33, 4, 6, -1, 1},
      {24, 2 + 16 + 2, 0, 3, -1, 1},  // half a turn: 16 of a whole turn's 32 steps
      {40, 17 + 1, -2, 2, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto profile = decode_profile_def(f.ctx, cache, c.id);
    ASSERT_TRUE(profile) << error_of(profile);
    ASSERT_EQ(outer_size(profile), c.points);
    const Ring& ring = profile->as<ProfileDef::Polygon>().outer;
    // The bounds are seeded from the first point, so no infinite sentinel is needed.
    double min_x = ring[0].x, max_x = ring[0].x, min_y = ring[0].y, max_y = ring[0].y;
    for (const Vec2& p : ring) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
    // The 1e-12 tolerance holds because these extremes fall on exact step angles: multiples of
    // pi/16 reach angles 0, pi/2, pi and 3pi/2 exactly.
    EXPECT_NEAR(min_x, c.min_x, 1e-12);
    EXPECT_NEAR(max_x, c.max_x, 1e-12);
    EXPECT_NEAR(min_y, c.min_y, 1e-12);
    EXPECT_NEAR(max_y, c.max_y, 1e-12);
  }
}

TEST(DecodeProfiles, CompositeProfiles) {
  StepFixture f(
      "#1=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);\n"
      "#2=IFCCIRCLEPROFILEDEF(.AREA.,$,$,2.);\n"
      "#3=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#1,#2),$);\n"
      "#4=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(),$);\n"
      "#5=IFCCOMPOSITEPROFILEDEF(.AREA.,$,$,$);\n"
      "#6=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#20,#1),$);\n"
      "#7=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#20,#21),$);\n"
      "#8=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#9,#3),$);\n"
      "#9=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
      "#10=IFCDERIVEDPROFILEDEF(.AREA.,$,#3,$,$);\n"
      "#20=IFCFOOPROFILEDEF(.AREA.,$,$);\n"
      "#21=IFCCIRCLEPROFILEDEF(.AREA.,$,$,$);\n");
  DecodeCache cache;
  const ProfileDef one = ProfileDef::Circle{1}, two = ProfileDef::Circle{2};
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 3), ProfileDef(ProfileDef::Composite{{one, two}}));
  // An empty list "()" and a $ fail with different messages.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 4)), "IfcCompositeProfileDef #4: zero-length Profiles");
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 5)), "IfcCompositeProfileDef #5: empty Profiles");
  // A part that cannot be read is left out; one part left is the profile itself.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 6), one);
  // When no part can be read, the error of the first unreadable part is returned.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 7)), "profile def type not supported yet: IFCFOOPROFILEDEF");
  // The parts of a listed composite stand in its place.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 8),
            ProfileDef(ProfileDef::Composite{{ProfileDef::Rectangle{2, 1}, one, two}}));
  // Derived from a composite: each part as its rings.
  const auto derived = decode_profile_def(f.ctx, cache, 10);
  ASSERT_TRUE(derived && derived->is<ProfileDef::Composite>());
  const auto& parts = derived->as<ProfileDef::Composite>().parts;
  ASSERT_EQ(parts.size(), 2u);
  // Each part of the derived composite has been turned into a polygon: the circle of radius 2
  // becomes its outline.
  EXPECT_EQ(parts[1], ProfileDef(ProfileDef::Polygon{profile_def_to_outlines(two).outer, {}}));
}

TEST(DecodeProfiles, DerivedAndMirroredProfiles) {
  StepFixture f(
      "#1=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
      "#2=IFCCARTESIANPOINT((10.,0.));\n"
      "#3=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#2,$);\n"
      "#4=IFCDIRECTION((0.,1.));\n"
      "#5=IFCDIRECTION((-1.,0.));\n"
      "#6=IFCCARTESIANTRANSFORMATIONOPERATOR2DNONUNIFORM(#4,#5,$,2.,3.);\n"
      "#7=IFCLSHAPEPROFILEDEF(.AREA.,$,$,2.,1.,0.25,$,$,$);\n"
      "#10=IFCDERIVEDPROFILEDEF(.AREA.,$,#1,#3,$);\n"
      "#11=IFCDERIVEDPROFILEDEF(.AREA.,$,#1,#2,$);\n"
      "#12=IFCDERIVEDPROFILEDEF(.AREA.,$,#1,$,$);\n"
      "#13=IFCDERIVEDPROFILEDEF(.AREA.,$,#1,#6,$);\n"
      "#14=IFCMIRROREDPROFILEDEF(.AREA.,$,#7,*,$);\n"
      "#15=IFCMIRROREDPROFILEDEF(.AREA.,$,#7,#3,$);\n"
      "#16=IFCDERIVEDPROFILEDEF(.AREA.,$,#20,#3,$);\n"
      "#17=IFCDERIVEDPROFILEDEF(.AREA.,$,$,#3,$);\n"
      "#20=IFCFOOPROFILEDEF(.AREA.,$,$);\n");
  DecodeCache cache;
  const auto polygon = [](Ring outer) { return ProfileDef(ProfileDef::Polygon{std::move(outer), {}}); };
  const Ring corners{{1, 0.5}, {-1, 0.5}, {-1, -0.5}, {1, -0.5}};
  // The operator with only LocalOrigin (10, 0) shifts the rectangle's corners by 10 along x and
  // keeps their order.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 10), polygon({{11, 0.5}, {9, 0.5}, {9, -0.5}, {11, -0.5}}));
  // An operator that is no operator, or none: the parent's rings as they are.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 11), polygon(corners));
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 12), polygon(corners));
  // Each axis scaled by its own factor: x' = -3 y, y' = 2 x.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 13), polygon({{-1.5, 2}, {-1.5, -2}, {1.5, -2}, {1.5, 2}}));
  // The mirrored L has its left and right exchanged, its upright leg on the +x side, and keeps
  // the parent's orientation.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 14),
            polygon({{0.5, 1}, {0.25, 1}, {0.25, -0.75}, {-0.5, -0.75}, {-0.5, -1}, {0.5, -1}}));
  // The same mirror, followed by the operator's shift of 10 along x.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 15),
            polygon({{10.5, 1}, {10.25, 1}, {10.25, -0.75}, {9.5, -0.75}, {9.5, -1}, {10.5, -1}}));
  // An unsupported parent passes its own error through.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 16)), "profile def type not supported yet: IFCFOOPROFILEDEF");
  // A $ parent is reported at attribute index 2.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 17)), "IFCDERIVEDPROFILEDEF[2]: required reference is $/null");
}

TEST(DecodeProfiles, DerivedProfilesTakeTheOperatorsDerivedAxes) {
  // Axis1 (2, 0) is only a direction, and Axis2 (1, -3) only says the second axis points to −y:
  // the operator mirrors in y and scales nothing.
  StepFixture f(
      "#1=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
      "#2=IFCDIRECTION((2.,0.));\n#3=IFCDIRECTION((1.,-3.));\n"
      "#4=IFCCARTESIANTRANSFORMATIONOPERATOR2D(#2,#3,$,$);\n"
      "#10=IFCDERIVEDPROFILEDEF(.AREA.,$,#1,#4,$);\n");
  DecodeCache cache;
  // The corners come out with y negated and in their original order, so unlike the mirrored
  // profile above, this ring now runs clockwise.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 10),
            ProfileDef(ProfileDef::Polygon{{{1, -0.5}, {-1, -0.5}, {-1, 0.5}, {1, 0.5}}, {}}));
}

// Parents that lead back to their child, or nest without end, fail at once.
TEST(DecodeProfiles, HostileParents) {
  // #1 lists itself, #2 and #3 list each other, and #4 and #5 form a cycle through a derived
  // profile and a mirrored one.
  std::string data =
      "#1=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#1),$);\n"
      "#2=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#3),$);\n"
      "#3=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#2),$);\n"
      "#4=IFCDERIVEDPROFILEDEF(.AREA.,$,#5,$,$);\n"
      "#5=IFCMIRROREDPROFILEDEF(.AREA.,$,#4,$,$);\n"
      "#9=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n";
  // #10 holds the rectangle; #10 + k nests it k levels deeper.
  for (int k = 0; k <= 20; ++k) {
    // Each #10 + k lists #9 + k, so #10 holds the rectangle directly and every later id wraps the
    // one before it.
    data += "#" + std::to_string(10 + k) + "=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#" + std::to_string(k == 0 ? 9 : 9 + k) +
            "),$);\n";
  }
  StepFixture f(data);
  DecodeCache cache;
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 1)), "profile #1 refers to itself");
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 2)), "profile #2 refers to itself");
  // The cycle was found at #2 and is remembered with every profile on it.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 3)), "profile #2 refers to itself");
  // Entered at #5, the derived-and-mirrored cycle is reported under #5.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 5)), "profile #5 refers to itself");
  // 15 composites over the rectangle make 16 levels; one more is too deep.
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 24), ProfileDef(ProfileDef::Rectangle{2, 1}));
  // #10 through #24 are 15 composites, making 16 levels together with the rectangle. #25 adds a
  // seventeenth level.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 25)), "profile #25 nests deeper than 16 levels");
  // The deeper #30 fails with a message naming #30.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 30)), "profile #30 nests deeper than 16 levels");
  // Results come from the memo once decoded.
  const std::size_t held = cache.profiles.size();
  EXPECT_EQ(*decode_profile_def(f.ctx, cache, 24), ProfileDef(ProfileDef::Rectangle{2, 1}));
  // Decoding #24 a second time adds no entries to the memo.
  EXPECT_EQ(cache.profiles.size(), held);
}

// Composites that list a composite many times multiply its parts at every level: one
// composite's parts and their points are bounded instead of filling the memory.
TEST(DecodeProfiles, CompositesOfCompositesAreBounded) {
  // #1 a rectangle; #3 a ring of 4096 points. #4 lists the rectangle 256 times, #5 lists #4
  // 257 times (65792 parts); #6 lists the ring 64 times (262144 points), #7 lists #6 17 times
  // (4456448 points); #8 holds #7.
  std::string data = "#1=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n#10=IFCCARTESIANPOINTLIST2D((";
  // Each point is (k, k mod 2), so the ring zigzags along x.
  for (int k = 0; k < 4096; ++k) data += (k ? ",(" : "(") + std::to_string(k) + ".," + std::to_string(k % 2) + ".)";
  data += "));\n#11=IFCINDEXEDPOLYCURVE(#10,$,.F.);\n#3=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#11);\n";
  // Appends a composite `id` that lists `part` `times` times.
  const auto composite = [&](int id, int part, int times) {
    data += "#" + std::to_string(id) + "=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(";
    for (int k = 0; k < times; ++k) data += (k ? ",#" : "#") + std::to_string(part);
    data += "),$);\n";
  };
  composite(4, 1, 256);
  composite(5, 4, 257);
  composite(6, 3, 64);
  composite(7, 6, 17);
  composite(8, 7, 1);
  StepFixture f(data);
  DecodeCache cache;
  // 256 parts are within the bound.
  EXPECT_EQ(decode_profile_def(f.ctx, cache, 4)->as<ProfileDef::Composite>().parts.size(), 256u);
  // 256 x 257 = 65,792 parts exceeds the 65,536 allowed.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 5)), "profile #5 exceeds 65536 parts");
  // 64 copies of the 4,096-point ring make 262,144 points, which is allowed.
  EXPECT_EQ(decode_profile_def(f.ctx, cache, 6)->as<ProfileDef::Composite>().parts.size(), 64u);
  // 17 x 262,144 = 4,456,448 points exceeds the 4,194,304 allowed.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 7)), "profile #7 exceeds 4194304 points");
  // A composite whose only part fails returns that part's message, which names #7.
  EXPECT_EQ(error_of(decode_profile_def(f.ctx, cache, 8)), "profile #7 exceeds 4194304 points");
}

}  // namespace
}  // namespace brelo::ifc
