// Stretches of a directrix between two parameters, and the curve's own tangents at the ends of
// its polyline.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "ifc/decode/directrix.hpp"
#include "near.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::expect_near;
using testing::StepFixture;

constexpr double kPi = std::numbers::pi;

constexpr const char* kCurves =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#2=IFCCARTESIANPOINT((10.,0.,0.));\n"
    "#3=IFCCARTESIANPOINT((10.,10.,0.));\n"
    "#4=IFCCARTESIANPOINT((0.,10.,0.));\n"
    "#5=IFCPOLYLINE((#1,#2,#3,#4));\n"
    "#6=IFCPOLYLINE((#1,#2));\n"
    "#7=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
    "#8=IFCCIRCLE(#7,38.);\n"
    // A line through (1, 0, 0) running +y, 3 units per unit of its parameter (its
    // orientation written at twice unit length).
    "#10=IFCCARTESIANPOINT((1.,0.,0.));\n"
    "#11=IFCDIRECTION((0.,2.,0.));\n"
    "#12=IFCVECTOR(#11,3.);\n"
    "#13=IFCLINE(#10,#12);\n"
    // A quarter circle trimmed by parameter, alone and after a straight lead-in.
    "#20=IFCTRIMMEDCURVE(#8,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.5707963267948966)),.T.,.PARAMETER.);\n"
    "#21=IFCCARTESIANPOINT((38.,-20.,0.));\n"
    "#22=IFCCARTESIANPOINT((38.,0.,0.));\n"
    "#23=IFCPOLYLINE((#21,#22));\n"
    "#24=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#23);\n"
    "#25=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#20);\n"
    "#26=IFCCOMPOSITECURVE((#24,#25),.F.);\n"
    // The same arc run backwards as the first segment: the composite starts at (0, 38).
    "#27=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.F.,#20);\n"
    "#28=IFCCOMPOSITECURVE((#27),.F.);\n"
    // A straight edge, then half a circle about (10, 5) ending at (10, 10) heading -x.
    "#30=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(10.,0.,0.),(15.,5.,0.),(10.,10.,0.)));\n"
    "#31=IFCINDEXEDPOLYCURVE(#30,(IFCLINEINDEX((1,2)),IFCARCINDEX((2,3,4))),$);\n"
    "#32=IFCINDEXEDPOLYCURVE(#30,(IFCARCINDEX((2,3,4)),IFCLINEINDEX((4,1))),$);\n";

std::vector<Vec3> stretch(const StepFixture& f, DecodeCache& cache, std::uint32_t id, std::optional<double> a,
                          std::optional<double> b) {
  const auto got = directrix_stretch(f.ctx, cache, id, a, b);
  EXPECT_TRUE(got) << id;
  if (!got || !*got) return {{-999, -999, -999}};
  return **got;
}

TEST(DirectrixStretch, ZeroToOneOverALongerBoundedCurveIsTheWholeCurve) {
  StepFixture f(kCurves, "IFC2X3");
  DecodeCache cache;
  const std::vector<Vec3> bar{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  EXPECT_EQ(stretch(f, cache, 5, 0.0, 1.0), bar);
  // Any other stretch is honoured.
  EXPECT_EQ(stretch(f, cache, 5, 0.0, 0.5), (std::vector<Vec3>{{0, 0, 0}, {5, 0, 0}}));
  EXPECT_EQ(stretch(f, cache, 5, 1.0, 2.0), (std::vector<Vec3>{{10, 0, 0}, {10, 10, 0}}));
  EXPECT_EQ(stretch(f, cache, 5, 0.0, 952.57), bar);
  EXPECT_EQ(stretch(f, cache, 6, 0.0, 1.0), (std::vector<Vec3>{{0, 0, 0}, {10, 0, 0}}));
  // A circle is no bounded curve: 0 to 1 is one radian of it, in 6 steps at 32 a whole turn.
  const std::vector<Vec3> radian = stretch(f, cache, 8, 0.0, 1.0);
  ASSERT_EQ(radian.size(), 7u);
  expect_near(radian.back(), {38 * std::cos(1.0), 38 * std::sin(1.0), 0}, 1e-9);
}

TEST(DirectrixStretch, LineBetweenItsParameters) {
  StepFixture f(kCurves);
  DecodeCache cache;
  EXPECT_EQ(stretch(f, cache, 13, 1.0, 2.0), (std::vector<Vec3>{{1, 3, 0}, {1, 6, 0}}));
  EXPECT_EQ(stretch(f, cache, 13, 2.0, -1.0), (std::vector<Vec3>{{1, -3, 0}, {1, 6, 0}}));
  // Unbounded without both: nothing to draw.
  const auto open = directrix_stretch(f.ctx, cache, 13, 1.0, std::nullopt);
  ASSERT_TRUE(open);
  EXPECT_FALSE(*open);
}

TEST(DirectrixStretch, EndTangentsOfTheCurveItself) {
  StepFixture f(kCurves);
  DecodeCache cache;
  const double c = std::cos(kPi / 4), s = std::sin(kPi / 4);
  // A 45° stretch of the circle: square to the radius at both ends, not along the end chords.
  const std::vector<Vec3> elbow = stretch(f, cache, 8, 0.0, kPi / 4);
  const EndTangents on_circle = directrix_end_tangents(f.ctx, cache, 8, elbow);
  ASSERT_TRUE(on_circle.start && on_circle.end);
  expect_near(*on_circle.start, {0, 1, 0});
  expect_near(*on_circle.end, {-s, c, 0});

  const auto tangents_of = [&](std::uint32_t id) {
    const auto points = decode_directrix_polyline(f.ctx, cache, id);
    EXPECT_TRUE(points) << id;
    return directrix_end_tangents(f.ctx, cache, id, points.value_or(std::vector<Vec3>{}));
  };
  const EndTangents trimmed = tangents_of(20);
  ASSERT_TRUE(trimmed.start && trimmed.end);
  expect_near(*trimmed.start, {0, 1, 0});
  expect_near(*trimmed.end, {-1, 0, 0});
  // A composite: a straight start, which its chord gives, and the arc's end.
  const EndTangents composite = tangents_of(26);
  EXPECT_FALSE(composite.start);
  ASSERT_TRUE(composite.end);
  expect_near(*composite.end, {-1, 0, 0});
  // Run backwards, the arc leaves (0, 38) heading +x and reaches (38, 0) heading -y.
  const EndTangents reversed = tangents_of(28);
  ASSERT_TRUE(reversed.start && reversed.end);
  expect_near(*reversed.start, {1, 0, 0});
  expect_near(*reversed.end, {0, -1, 0});
  // An indexed poly curve's end arc, not its last chord; its straight start is its chord.
  const EndTangents indexed = tangents_of(31);
  EXPECT_FALSE(indexed.start);
  ASSERT_TRUE(indexed.end);
  expect_near(*indexed.end, {-1, 0, 0});
  const EndTangents arc_first = tangents_of(32);
  ASSERT_TRUE(arc_first.start);
  expect_near(*arc_first.start, {1, 0, 0});
  EXPECT_FALSE(arc_first.end);
  // A polyline's chords are its tangents.
  const EndTangents polyline = tangents_of(5);
  EXPECT_FALSE(polyline.start);
  EXPECT_FALSE(polyline.end);
  EXPECT_FALSE(directrix_end_tangents(f.ctx, cache, 8, std::vector<Vec3>{{38, 0, 0}}).start);
}

// A composite whose Segments list names hundreds of other entities around its one segment, or
// a missing one before it: its ends are looked for once per curve, however many sweeps ask, and
// give what the plain composite gives.
TEST(DirectrixStretch, CompositeEndsFoundOnce) {
  std::string filler;
  for (int i = 0; i < 300; ++i) filler += "#1,";
  StepFixture f(std::string(kCurves) + "#40=IFCCOMPOSITECURVE((" + filler + "#27," + filler + "#1),.F.);\n" +
                "#41=IFCCOMPOSITECURVE((#99,#27),.F.);\n");
  DecodeCache plain;
  const auto points = decode_directrix_polyline(f.ctx, plain, 28);
  ASSERT_TRUE(points);
  const EndTangents want = directrix_end_tangents(f.ctx, plain, 28, *points);
  ASSERT_TRUE(want.start && want.end);
  DecodeCache cache;
  for (int sweep = 0; sweep < 300; ++sweep) {
    const EndTangents got = directrix_end_tangents(f.ctx, cache, 40, *points);
    EXPECT_EQ(got.start, want.start);
    EXPECT_EQ(got.end, want.end);
  }
  EXPECT_EQ(cache.composite_ends.size(), 1u);
  // A missing entity ends the look from its side.
  const EndTangents dangling = directrix_end_tangents(f.ctx, cache, 41, *points);
  EXPECT_FALSE(dangling.start);
  EXPECT_EQ(dangling.end, want.end);
}

}  // namespace
}  // namespace brelo::ifc
