#include "ifc/decode/curves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/decode/edge_curves.hpp"
#include "near.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::expect_near;
using testing::StepFixture;

constexpr double kPi = std::numbers::pi;

TEST(DecodeCurves, Conics) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#3=IFCCIRCLE(#2,2.);\n"
      "#4=IFCELLIPSE(#2,3.,1);\n"
      "#5=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#6=IFCCIRCLE(#5,1.);\n"
      "#7=IFCCIRCLE(#2,$);\n"
      "#8=IFCCARTESIANPOINT((10.,0.,5.));\n"
      "#9=IFCDIRECTION((0.,1.,0.));\n"
      "#10=IFCAXIS2PLACEMENT3D(#8,#9,$);\n"
      "#11=IFCCIRCLE(#10,1.);\n"
      "#12=IFCCIRCLE(#1,1.);\n"
      "#13=IFCCARTESIANPOINT((5.,0.));\n"
      "#14=IFCDIRECTION((0.,1.));\n"
      "#15=IFCAXIS2PLACEMENT2D(#13,#14);\n"
      "#16=IFCCIRCLE(#15,1.);\n"
      "#17=IFCELLIPSE(#15,2.,1.);\n");
  const auto full = decode_circle_as_polyline(f.ctx, 3, 0.0, 2.0 * kPi);
  ASSERT_TRUE(full) << error_of(full);
  ASSERT_EQ(full->size(), 33u);
  EXPECT_EQ(full->front(), (Vec3{2, 0, 0}));
  expect_near(full->back(), {2, 0, 0});
  expect_near((*full)[8], {0, 2, 0});

  const auto backwards = decode_circle_as_polyline(f.ctx, 3, kPi / 2, 0.0);
  ASSERT_TRUE(backwards) << error_of(backwards);
  ASSERT_EQ(backwards->size(), 33u);
  expect_near(backwards->front(), {0, 2, 0});
  expect_near((*backwards)[16], {2 * std::cos(kPi / 4), 2 * std::sin(kPi / 4), 0});
  EXPECT_EQ(backwards->back(), (Vec3{2, 0, 0}));

  // Y = Z x X of the placement: here Z = +y, X = +x, so Y = -z.
  const auto tilted = decode_circle_as_polyline(f.ctx, 11, 0.0, kPi / 2);
  ASSERT_TRUE(tilted) << error_of(tilted);
  expect_near(tilted->back(), {10, 0, 4});

  const auto ellipse = decode_ellipse_as_polyline(f.ctx, 4);
  ASSERT_TRUE(ellipse) << error_of(ellipse);
  ASSERT_EQ(ellipse->size(), 33u);
  EXPECT_EQ(ellipse->front(), (Vec3{3, 0, 0}));
  expect_near((*ellipse)[8], {0, 1, 0});
  expect_near(ellipse->back(), {3, 0, 0});

  // A 2-D placement is the placement in the plane z = 0, its axis +z.
  const auto flat = decode_circle_as_polyline(f.ctx, 6, 0.0, kPi / 2);
  ASSERT_TRUE(flat) << error_of(flat);
  EXPECT_EQ(flat->front(), (Vec3{1, 0, 0}));
  expect_near(flat->back(), {0, 1, 0});
  const auto turned = decode_circle_as_polyline(f.ctx, 16, 0.0, kPi / 2);
  ASSERT_TRUE(turned) << error_of(turned);
  EXPECT_EQ(turned->front(), (Vec3{5, 1, 0}));
  expect_near(turned->back(), {4, 0, 0});
  const auto turned_ellipse = decode_ellipse_as_polyline(f.ctx, 17);
  ASSERT_TRUE(turned_ellipse) << error_of(turned_ellipse);
  EXPECT_EQ(turned_ellipse->front(), (Vec3{5, 2, 0}));
  expect_near((*turned_ellipse)[8], {4, 0, 0});

  EXPECT_EQ(error_of(decode_circle_as_polyline(f.ctx, 12, 0, 1)),
            "expected one of [\"IfcAxis2Placement3D\", \"IfcAxis2Placement2D\"], got IFCCARTESIANPOINT");
  EXPECT_EQ(error_of(decode_circle_as_polyline(f.ctx, 7, 0, 1)), "IFCCIRCLE[1]: required real is $/null");
  EXPECT_EQ(error_of(decode_ellipse_as_polyline(f.ctx, 3)), "expected one of [\"IfcEllipse\"], got IFCCIRCLE");
}

TEST(DecodeCurves, PolylinesAndIndexedCurves) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((1.,2.,3.));\n"
      "#2=IFCCARTESIANPOINT((4.,5.,6.));\n"
      "#3=IFCPOLYLINE((#1,#2,#1));\n"
      "#4=IFCPOLYLINE(());\n"
      "#5=IFCPOLYLINE($);\n"
      "#6=IFCPOLYLINE((#1,#99));\n"
      "#10=IFCCARTESIANPOINTLIST2D(((0.,0.),(1.,0.),(1.,1.)));\n"
      "#11=IFCCARTESIANPOINTLIST3D(((0.,0.,1.),(1.,0.,1.)));\n"
      "#12=IFCINDEXEDPOLYCURVE(#10,$,.F.);\n"
      "#13=IFCINDEXEDPOLYCURVE(#11,(IFCLINEINDEX((2,1))),.F.);\n"
      "#14=IFCINDEXEDPOLYCURVE(#1,$,.F.);\n");
  EXPECT_EQ(*decode_polyline(f.ctx, 3), (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}));
  EXPECT_TRUE(decode_polyline(f.ctx, 4)->empty());
  EXPECT_EQ(error_of(decode_polyline(f.ctx, 5)), "IfcPolyline #5: empty Points list");
  EXPECT_EQ(error_of(decode_polyline(f.ctx, 6)), "dangling reference #99");

  DecodeCache cache;
  // The segments give the order of the points.
  EXPECT_EQ(*decode_indexed_poly_curve(f.ctx, cache, 13), (std::vector<Vec3>{{1, 0, 1}, {0, 0, 1}}));
  EXPECT_EQ(error_of(decode_indexed_poly_curve(f.ctx, cache, 12)),
            "IfcIndexedPolyCurve #12: points list #10 type IFCCARTESIANPOINTLIST2D not supported");

  EXPECT_EQ(*decode_curve_2d(f.ctx, cache, 12), (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}}));
  EXPECT_EQ(*decode_curve_2d(f.ctx, cache, 13), (std::vector<Vec2>{{1, 0}, {0, 0}}));
  EXPECT_EQ(*decode_curve_2d(f.ctx, cache, 3), (std::vector<Vec2>{{1, 2}, {4, 5}, {1, 2}}));
  EXPECT_EQ(error_of(decode_curve_2d(f.ctx, cache, 14)),
            "IfcIndexedPolyCurve #14: 2D points list #1 type IFCCARTESIANPOINT not supported");
  EXPECT_EQ(error_of(decode_curve_2d(f.ctx, cache, 1)), "directrix #1 type IFCCARTESIANPOINT not supported");
  EXPECT_EQ(error_of(decode_curve_2d(f.ctx, cache, 98)), "dangling reference #98");
}

// A plan curve asked for three hundred times (an axis that many grid crossings name) is decoded
// and taken from the budget once: a budget with room for its points a few times over serves.
TEST(DecodeCurves, PlanCurveTakenOnce) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((1.,2.));\n#2=IFCCARTESIANPOINT((4.,5.));\n#3=IFCPOLYLINE((#1,#2,#1));\n"
      "#10=IFCCARTESIANPOINTLIST2D(((0.,0.),(1.,0.),(1.,1.)));\n#12=IFCINDEXEDPOLYCURVE(#10,$,.F.);\n");
  core::ExpansionBudget budget(core::ExpansionLimits{30 * core::kPointBytes, 1});
  f.ctx.budget = &budget;
  DecodeCache cache;
  for (int k = 0; k < 300; ++k) {
    ASSERT_EQ(*decode_curve_2d(f.ctx, cache, 3), (std::vector<Vec2>{{1, 2}, {4, 5}, {1, 2}}));
    ASSERT_EQ(*decode_curve_2d(f.ctx, cache, 12), (std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}}));
  }
  EXPECT_FALSE(budget.passed());
  EXPECT_EQ(cache.curves_2d.size(), 2u);
  EXPECT_EQ(error_of(decode_curve_2d(f.ctx, cache, 98)), "dangling reference #98");
  EXPECT_EQ(error_of(decode_curve_2d(f.ctx, cache, 98)), "dangling reference #98");
}

// Which x and y a polyline reaches.
struct Extent {
  double min_x, max_x, min_y, max_y;
};
template <class P>
Extent extent_of(const std::vector<P>& points) {
  Extent e{points.at(0).x, points.at(0).x, points.at(0).y, points.at(0).y};
  for (const P& p : points) {
    e = {std::min(e.min_x, p.x), std::max(e.max_x, p.x), std::min(e.min_y, p.y), std::max(e.max_y, p.y)};
  }
  return e;
}

TEST(DecodeCurves, IndexedPolyCurveSegments) {
  StepFixture f(
      "#1=IFCCARTESIANPOINTLIST2D(((2.,0.),(3.,1.),(2.,2.),(0.,2.),(0.,0.),(1.,0.)));\n"
      // An arc from (2, 0) through (3, 1) to (2, 2), then straight round to the start.
      "#2=IFCINDEXEDPOLYCURVE(#1,(IFCARCINDEX((1,2,3)),IFCLINEINDEX((3,4,5,1))),.F.);\n"
      // Collinear and coincident arc points are joined straight.
      "#3=IFCINDEXEDPOLYCURVE(#1,(IFCARCINDEX((5,6,1)),IFCARCINDEX((1,1,2))),.F.);\n"
      "#4=IFCINDEXEDPOLYCURVE(#1,(IFCLINEINDEX((1,7))),.F.);\n"
      "#5=IFCINDEXEDPOLYCURVE(#1,(IFCLINEINDEX((0,1))),.F.);\n"
      "#6=IFCINDEXEDPOLYCURVE(#1,(IFCLINEINDEX((1,2.5))),.F.);\n"
      "#7=IFCINDEXEDPOLYCURVE(#1,'x',.F.);\n"
      "#8=IFCINDEXEDPOLYCURVE(#1,(),.F.);\n"
      // A segment that starts elsewhere than the previous one ended keeps its first point.
      "#9=IFCINDEXEDPOLYCURVE(#1,(IFCLINEINDEX((1,2)),IFCLINEINDEX((4,5))),.F.);\n"
      // A quarter circle of radius 1 in the plane x = 0, and one in the xz plane.
      "#10=IFCCARTESIANPOINTLIST3D(((0.,1.,0.),(0.,0.70710678118654757,0.70710678118654757),(0.,0.,1.)));\n"
      "#11=IFCINDEXEDPOLYCURVE(#10,(IFCARCINDEX((1,2,3))),.F.);\n"
      "#12=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,1.),(2.,0.,0.)));\n"
      "#13=IFCINDEXEDPOLYCURVE(#12,(IFCARCINDEX((1,2,3))),.F.);\n");
  DecodeCache cache;

  const auto ring = decode_curve_2d(f.ctx, cache, 2);
  ASSERT_TRUE(ring) << error_of(ring);
  // Half a circle is 16 of a whole circle's 32 steps; the straight part adds 3 points.
  ASSERT_EQ(ring->size(), 17u + 3u);
  EXPECT_EQ(ring->front(), (Vec2{2, 0}));
  EXPECT_EQ((*ring)[16], (Vec2{2, 2}));
  EXPECT_EQ(ring->back(), (Vec2{2, 0}));
  EXPECT_NEAR((*ring)[4].x, 2 + std::sqrt(0.5), 1e-12);  // off the chords
  EXPECT_NEAR((*ring)[4].y, 1 - std::sqrt(0.5), 1e-12);
  EXPECT_NEAR((*ring)[8].x, 3.0, 1e-12);
  EXPECT_NEAR((*ring)[8].y, 1.0, 1e-12);
  for (std::size_t k = 0; k <= 16; ++k) EXPECT_NEAR(std::hypot((*ring)[k].x - 2, (*ring)[k].y - 1), 1, 1e-12) << k;
  const Extent e = extent_of(*ring);
  EXPECT_NEAR(e.max_x, 3.0, 1e-12);
  EXPECT_EQ(e.min_x, 0.0);

  EXPECT_EQ(*decode_curve_2d(f.ctx, cache, 3), (std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 1}}));
  EXPECT_EQ(*decode_curve_2d(f.ctx, cache, 8), (std::vector<Vec2>{{2, 0}, {3, 1}, {2, 2}, {0, 2}, {0, 0}, {1, 0}}));
  EXPECT_EQ(*decode_curve_2d(f.ctx, cache, 9), (std::vector<Vec2>{{2, 0}, {3, 1}, {0, 2}, {0, 0}}));

  // In 3-D the arc lies in the plane of its three points.
  const auto quarter = decode_directrix_polyline(f.ctx, cache, 11);
  ASSERT_TRUE(quarter) << error_of(quarter);
  ASSERT_EQ(quarter->size(), 9u);  // a quarter circle: 8 steps
  EXPECT_EQ(quarter->front(), (Vec3{0, 1, 0}));
  EXPECT_EQ(quarter->back(), (Vec3{0, 0, 1}));
  for (const Vec3& p : *quarter) {
    EXPECT_EQ(p.x, 0.0);
    EXPECT_NEAR(std::hypot(p.y, p.z), 1.0, 1e-12);
  }
  const auto bow = decode_directrix_polyline(f.ctx, cache, 13);
  ASSERT_TRUE(bow) << error_of(bow);
  ASSERT_EQ(bow->size(), 17u);
  expect_near((*bow)[8], {1, 0, 1});
  const auto bow_2d = decode_curve_2d(f.ctx, cache, 13);  // drawn in 3-D, then flattened
  ASSERT_TRUE(bow_2d) << error_of(bow_2d);
  EXPECT_EQ(bow_2d->size(), 17u);

  const std::pair<std::uint32_t, std::string> errors[] = {
      {4, "IfcIndexedPolyCurve #4: segment index 7 out of range (1..6)"},
      {5, "IfcIndexedPolyCurve #5: segment index 0 out of range (1..6)"},
      {6, "IfcIndexedPolyCurve #6: bad segment index Real(2.5)"},
      {7, "IfcIndexedPolyCurve #7: Segments not a list (String(\"x\"))"},
  };
  for (const auto& [id, want] : errors) EXPECT_EQ(error_of(decode_curve_2d(f.ctx, cache, id)), want) << id;
}

// The three points of an arc are its vertices, the middle one too: sampled from its first
// point to its last in equal steps, the arc would pass the given middle point by.
TEST(DecodeCurves, ArcIndexKeepsItsMiddlePoint) {
  StepFixture f(
      "#1=IFCCARTESIANPOINTLIST2D(((1000.,0.),(1400.,2000.),(1000.,4000.)));\n"
      "#2=IFCINDEXEDPOLYCURVE(#1,(IFCARCINDEX((1,2,3))),.F.);\n");
  DecodeCache cache;
  const auto arc = decode_curve_2d(f.ctx, cache, 2);
  ASSERT_TRUE(arc) << error_of(arc);
  // The circle's centre is (-3800, 2000), its radius 5200; each half spans 22.6 degrees,
  // 3 of a whole turn's 32 steps.
  ASSERT_EQ(arc->size(), 7u);
  EXPECT_EQ(arc->front(), (Vec2{1000, 0}));
  EXPECT_EQ((*arc)[3], (Vec2{1400, 2000}));
  EXPECT_EQ(arc->back(), (Vec2{1000, 4000}));
  for (const Vec2& p : *arc) EXPECT_NEAR(std::hypot(p.x + 3800, p.y - 2000), 5200, 1e-9);
  EXPECT_EQ(extent_of(*arc).max_x, 1400.0);
}

TEST(DecodeCurves, ConicArcsBySize) {
  const Conic unit{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.0, 1.0};
  const double degree = kPi / 180.0;
  const struct {
    double t0, t1;
    std::size_t points;
  } cases[] = {
      {0.0, 0.2 * degree, 3},  // at least 2 steps
      {0.0, kPi / 2, 9},
      {kPi / 2, 0.0, 9},  // backwards
      {1.0, 1.0 + 2 * kPi, 33},
      {0.0, 20 * kPi, 33},  // at most a whole turn's 32 steps
      {0.0, 1e300, 33},
      {0.5, 0.5, 3},
  };
  for (const auto& c : cases) {
    const std::vector<Vec3> got = sample_conic_arc(unit, c.t0, c.t1);
    ASSERT_EQ(got.size(), c.points) << c.t0 << ".." << c.t1;
    EXPECT_EQ(got.front(), (Vec3{std::cos(c.t0), std::sin(c.t0), 0}));
    EXPECT_EQ(got.back(), (Vec3{std::cos(c.t1), std::sin(c.t1), 0}));
  }
  const std::vector<Vec3> quarter = sample_conic_arc(unit, kPi / 2, 0.0);
  expect_near(quarter[4], {std::sqrt(0.5), std::sqrt(0.5), 0});
}

// A curve of many arc segments fails before anything is drawn.
TEST(DecodeCurves, IndexedPolyCurveOfTooManyArcs) {
  std::string data = "#1=IFCCARTESIANPOINTLIST3D(((2.,0.,0.),(3.,1.,0.),(2.,2.,0.)));\n#2=IFCINDEXEDPOLYCURVE(#1,(";
  for (int k = 0; k < 127103; ++k) data += k == 0 ? "IFCARCINDEX((1,2,3))" : ",IFCARCINDEX((1,2,3))";
  data += "),.F.);\n";
  StepFixture f(data);
  DecodeCache cache;
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 2)), "curve #2 exceeds 4194304 points");
  EXPECT_EQ(error_of(decode_curve_2d(f.ctx, cache, 2)), "curve #2 exceeds 4194304 points");
}

TEST(DecodeCurves, OffsetCurves) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((10.,0.,0.));\n"
      "#3=IFCPOLYLINE((#1,#2));\n"
      "#4=IFCOFFSETCURVE2D(#3,1.,.F.);\n"
      "#5=IFCOFFSETCURVE2D(#3,-1,.F.);\n"
      "#6=IFCDIRECTION((0.,1.,0.));\n"
      "#7=IFCOFFSETCURVE3D(#3,1.,.F.,#6);\n"
      "#8=IFCOFFSETCURVE3D(#3,1.,.F.,$);\n"
      "#9=IFCOFFSETCURVE3D(#3,1.,.F.,#1);\n"
      "#10=IFCOFFSETCURVE2D(#3,$,.F.);\n"
      "#11=IFCPOLYLINE((#1));\n"
      "#12=IFCOFFSETCURVE2D(#11,1.,.F.);\n"
      "#13=IFCOFFSETCURVE2D(#14,1.,.F.);\n"
      "#14=IFCOFFSETCURVE2D(#13,1.,.F.);\n");
  DecodeCache cache;
  const struct {
    std::uint32_t id;
    std::vector<Vec3> want;
  } cases[] = {
      {4, {{0, 1, 0}, {10, 1, 0}}},
      {5, {{0, -1, 0}, {10, -1, 0}}},
      {7, {{0, 0, -1}, {10, 0, -1}}},
      {8, {{0, 1, 0}, {10, 1, 0}}},
      {9, {{0, 1, 0}, {10, 1, 0}}},  // a reference direction that is no direction: the default
      {12, {{0, 0, 0}}},             // fewer than 2 points: unchanged
  };
  for (const auto& c : cases) {
    const auto got = decode_offset_curve_as_polyline(f.ctx, cache, c.id);
    ASSERT_TRUE(got) << c.id << ": " << error_of(got);
    EXPECT_EQ(*got, c.want) << c.id;
  }
  EXPECT_EQ(error_of(decode_offset_curve_as_polyline(f.ctx, cache, 10)),
            "IFCOFFSETCURVE2D[1]: required real is $/null");
  EXPECT_EQ(error_of(decode_offset_curve_as_polyline(f.ctx, cache, 3)),
            "expected one of [\"IfcOffsetCurve2D\", \"IfcOffsetCurve3D\"], got IFCPOLYLINE");
  // Two offset curves that are each other's basis.
  EXPECT_EQ(error_of(decode_offset_curve_as_polyline(f.ctx, cache, 13)), "curve #14 refers to itself");
}

// Where the basis turns, the point goes where the two offset sides meet; on the outside of a
// turn too sharp for that (the mitre past 4 times the distance) the corner is bevelled; a closed
// basis is offset as a loop, its seam a corner like the others; IfcOffsetCurve3D measures in the
// plane normal to its RefDirection, keeping each point's height along it. An offset that turns
// a side inside out fails.
TEST(DecodeCurves, OffsetCorners) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.));\n"
      "#2=IFCCARTESIANPOINT((1.,0.));\n"
      "#3=IFCCARTESIANPOINT((1.,1.));\n"
      "#4=IFCCARTESIANPOINT((0.,1.));\n"
      "#5=IFCPOLYLINE((#1,#2,#3,#4,#1));\n"
      "#6=IFCCARTESIANPOINT((10.,0.));\n"
      "#7=IFCCARTESIANPOINT((10.,10.));\n"
      "#8=IFCPOLYLINE((#1,#6,#7));\n"
      "#9=IFCCARTESIANPOINT((0.,2.));\n"
      "#10=IFCPOLYLINE((#1,#6,#9));\n"
      "#11=IFCPOLYLINE((#1,#6,#6,#7));\n"
      "#12=IFCCARTESIANPOINT((0.,2.,0.));\n"
      "#13=IFCCARTESIANPOINT((10.,3.,0.));\n"
      "#14=IFCCARTESIANPOINT((10.,3.,10.));\n"
      "#15=IFCPOLYLINE((#12,#13,#14));\n"
      "#16=IFCDIRECTION((0.,1.,0.));\n"
      "#20=IFCOFFSETCURVE2D(#5,-0.75,.F.);\n"
      "#21=IFCOFFSETCURVE2D(#5,0.25,.F.);\n"
      "#22=IFCOFFSETCURVE2D(#8,1.,.F.);\n"
      "#23=IFCOFFSETCURVE2D(#8,-1.,.F.);\n"
      "#24=IFCOFFSETCURVE2D(#10,-1.,.F.);\n"
      "#25=IFCOFFSETCURVE2D(#11,-1.,.F.);\n"
      "#26=IFCOFFSETCURVE3D(#15,1.,.F.,#16);\n"
      "#27=IFCOFFSETCURVE2D(#5,0.5,.F.);\n"
      "#30=IFCPOLYLINE((#1,#2,#3));\n"
      "#31=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#32=IFCCIRCLE(#31,1.);\n"
      "#40=IFCOFFSETCURVE2D(#5,0.6,.F.);\n"
      "#41=IFCOFFSETCURVE2D(#32,5.,.F.);\n"
      "#42=IFCOFFSETCURVE2D(#30,1.5,.F.);\n"
      "#43=IFCOFFSETCURVE2D(#30,-1.5,.F.);\n");
  DecodeCache cache;
  // The bevel of the turn from (1, 0) to (-10, 2)/|…| at (10, 0): the ends of both sides' offsets.
  const double r = std::sqrt(104.0);
  const struct {
    std::uint32_t id;
    std::vector<Vec3> want;
  } cases[] = {
      {20, {{-0.75, -0.75, 0}, {1.75, -0.75, 0}, {1.75, 1.75, 0}, {-0.75, 1.75, 0}, {-0.75, -0.75, 0}}},
      {21, {{0.25, 0.25, 0}, {0.75, 0.25, 0}, {0.75, 0.75, 0}, {0.25, 0.75, 0}, {0.25, 0.25, 0}}},
      {22, {{0, 1, 0}, {9, 1, 0}, {9, 10, 0}}},     // the inside of the turn
      {23, {{0, -1, 0}, {11, -1, 0}, {11, 10, 0}}},  // the outside, mitred
      {24, {{0, -1, 0}, {10, -1, 0}, {10 + 2 / r, 10 / r, 0}, {2 / r, 2 + 10 / r, 0}}},
      {25, {{0, -1, 0}, {11, -1, 0}, {11, -1, 0}, {11, 10, 0}}},  // a repeated point moves with its twin
      {26, {{0, 2, -1}, {11, 3, -1}, {11, 3, 10}}},
      {27, {{0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0}}},  // all sides shrunk to a point
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto got = decode_offset_curve_as_polyline(f.ctx, cache, c.id);
    ASSERT_TRUE(got) << error_of(got);
    ASSERT_EQ(got->size(), c.want.size());
    for (std::size_t k = 0; k < c.want.size(); ++k) expect_near((*got)[k], c.want[k], 1e-12);
  }

  // An offset that turns a side inside out is no curve: it fails, naming itself as left out.
  for (const std::uint32_t id : {40u, 41u, 42u}) {
    SCOPED_TRACE(id);
    const auto got = decode_offset_curve_as_polyline(f.ctx, cache, id);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(),
              "IFCOFFSETCURVE2D #" + std::to_string(id) + ": the offset turns a side of its basis inside out");
    EXPECT_EQ(got.error().left_out(), "an offset curve that turns a side inside out");
  }
  // The same corner from outside: its sides only grow.
  EXPECT_TRUE(decode_offset_curve_as_polyline(f.ctx, cache, 43));
}

// Circles and ellipses, whole or trimmed, move along their own normals: every point stands on the
// true offset curve. The unit circle offset outwards by 5 reaches x = 6 and closes where it
// started (before: x = 5.976, with a kink where it closes).
TEST(DecodeCurves, OffsetConics) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#3=IFCCIRCLE(#2,1.);\n"
      "#4=IFCELLIPSE(#2,3.,1.);\n"
      "#5=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(90.)),(IFCPARAMETERVALUE(0.)),.F.,.PARAMETER.);\n"
      "#10=IFCOFFSETCURVE2D(#3,-5.,.F.);\n"
      "#11=IFCOFFSETCURVE2D(#4,-0.5,.F.);\n"
      "#12=IFCOFFSETCURVE2D(#5,1.,.F.);\n");
  f.ctx.plane_angle_factor = kPi / 180.0;
  DecodeCache cache;
  const auto circle = decode_offset_curve_as_polyline(f.ctx, cache, 10);
  ASSERT_TRUE(circle) << error_of(circle);
  ASSERT_EQ(circle->size(), 33u);
  double x_max = 0.0;
  for (const Vec3& p : *circle) {
    EXPECT_NEAR(length(p), 6.0, 1e-12);
    x_max = std::max(x_max, p.x);
  }
  EXPECT_NEAR(x_max, 6.0, 1e-12);
  expect_near(circle->front(), circle->back(), 1e-12);
  expect_near(circle->front(), {6, 0, 0}, 1e-12);

  // Each point of the ellipse 0.5 out along its normal there.
  const auto ellipse = decode_offset_curve_as_polyline(f.ctx, cache, 11);
  const auto base = decode_directrix_polyline(f.ctx, cache, 4);
  ASSERT_TRUE(ellipse && base);
  ASSERT_EQ(ellipse->size(), base->size());
  for (std::size_t k = 0; k < base->size(); ++k) {
    const Vec3 p = (*base)[k], q = (*ellipse)[k];
    EXPECT_NEAR(length(q - p), 0.5, 1e-12);
    // The normal of x²/9 + y² = 1 runs along (x/9, y).
    EXPECT_NEAR((q - p).x * p.y - (q - p).y * p.x / 9.0, 0.0, 1e-12);
    EXPECT_GT((q - p).x * p.x + (q - p).y * p.y, 0.0);
  }

  // The quarter arc run clockwise from (0, 1) to (1, 0): its left is outwards.
  const auto arc = decode_offset_curve_as_polyline(f.ctx, cache, 12);
  ASSERT_TRUE(arc) << error_of(arc);
  expect_near(arc->front(), {0, 2, 0}, 1e-12);
  expect_near(arc->back(), {2, 0, 0}, 1e-12);
  for (const Vec3& p : *arc) EXPECT_NEAR(length(p), 2.0, 1e-12);
}


// A rational B-spline half circle of radius 1 with a knot span a billionth of the parameter long
// over one point written three times, at its start, its middle or its end, as one writer closes
// a gap too small to keep. Drawn as a profile is, the span takes no points of its own: no run of
// repeated points spends the curve's budget, and the rest of it is drawn within the chord rule.
TEST(DecodeCurves, SplineSpanAtOnePointTakesNoPoints) {
  const std::string points =
      "#1=IFCCARTESIANPOINT((1.,0.,0.));\n#2=IFCCARTESIANPOINT((1.,1.,0.));\n#3=IFCCARTESIANPOINT((0.,1.,0.));\n"
      "#4=IFCCARTESIANPOINT((-1.,1.,0.));\n#5=IFCCARTESIANPOINT((-1.,0.,0.));\n";
  const std::string w = "0.707106781186548";
  struct Case {
    const char* where;
    std::string curve;
  };
  const Case cases[] = {
      {"start", "#6=IFCRATIONALBSPLINECURVEWITHKNOTS(2,(#1,#1,#1,#2,#3,#4,#5),.UNSPECIFIED.,.F.,.U.,(3,2,2,3),"
                "(0.,1.3704159473881816E-09,0.250000001370416,0.500000001370325),.UNSPECIFIED.,"
                "(0.999999996788915,0.999999998394458,1.," + w + ",1.," + w + ",1.));\n"},
      {"middle", "#6=IFCRATIONALBSPLINECURVEWITHKNOTS(2,(#1,#2,#3,#3,#3,#4,#5),.UNSPECIFIED.,.F.,.U.,(3,2,2,3),"
                 "(0.,0.25,0.2500000013704159,0.5000000013704159),.UNSPECIFIED.,"
                 "(1.," + w + ",1.,0.999999998394458,1.," + w + ",1.));\n"},
      {"end", "#6=IFCRATIONALBSPLINECURVEWITHKNOTS(2,(#1,#2,#3,#4,#5,#5,#5),.UNSPECIFIED.,.F.,.U.,(3,2,2,3),"
              "(0.,0.25,0.5,0.5000000013704159),.UNSPECIFIED.,"
              "(1.," + w + ",1.," + w + ",1.,0.999999998394458,0.999999996788915));\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    StepFixture f(points + c.curve);
    std::string_view why;
    const auto drawn = curved::curve_points(f.ctx, 6, std::nullopt, std::nullopt, true, why);
    ASSERT_TRUE(drawn);
    ASSERT_GE(drawn->size(), 9u);
    EXPECT_LT(drawn->size(), 100u);
    expect_near(drawn->front(), {1, 0, 0});
    expect_near(drawn->back(), {-1, 0, 0});
    for (std::size_t k = 0; k < drawn->size(); ++k) {
      const Vec3 p = (*drawn)[k];
      EXPECT_NEAR(length(p), 1.0, 1e-9) << k;
      EXPECT_GE(p.y, -1e-9) << k;
      if (k == 0) continue;
      const Vec3 q = (*drawn)[k - 1];
      const double chord = length(p - q);
      ASSERT_GT(chord, 1e-3) << "point " << k << " repeats the one before it";
      EXPECT_LE(1.0 - length((p + q) * 0.5), chord / 60.0) << k;
    }
  }
}

// The distance from q to the segment from a to b.
double to_segment(const Vec3& q, const Vec3& a, const Vec3& b) {
  const Vec3 d = b - a;
  const double dd = dot(d, d);
  const double s = dd > 0.0 ? std::clamp(dot(q - a, d) / dd, 0.0, 1.0) : 0.0;
  return length(q - (a + d * s));
}

// B-splines with a control point written twice, at the start, at a knot within, at the end:
// the curve's speed falls to nought at a span's end, where the middle of a stretch by parameter
// strays from its chord's middle however short the chord. Drawn as a profile is, the stretch at
// that end stops being halved once it is one point, so the rest of the curve keeps its points.
TEST(DecodeCurves, SplineStoppingAtASpanEndIsDrawnInAFewPoints) {
  const std::string points =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCCARTESIANPOINT((1.,2.,0.));\n#3=IFCCARTESIANPOINT((3.,3.,0.));\n"
      "#4=IFCCARTESIANPOINT((5.,1.,0.));\n#5=IFCCARTESIANPOINT((6.,0.,0.));\n";
  // Towards a point where the speed falls to nought the middle by parameter strays from the
  // chord's middle by a share of the chord that falls only as the stretch nears that point, so
  // each side it is met from takes some forty points more than the curve's own few dozen.
  struct Case {
    const char* where;
    const char* curve;
    std::size_t most;
  };
  const Case cases[] = {
      {"start", "#6=IFCBSPLINECURVEWITHKNOTS(2,(#1,#1,#2,#3,#4,#5),.UNSPECIFIED.,.F.,.U.,(3,1,1,1,3),"
                "(0.,1.,2.,3.,4.),.UNSPECIFIED.);\n", 100},
      {"middle", "#6=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3,#3,#4,#5),.UNSPECIFIED.,.F.,.U.,(3,1,1,1,3),"
                 "(0.,1.,2.,3.,4.),.UNSPECIFIED.);\n", 150},
      {"end", "#6=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3,#4,#5,#5),.UNSPECIFIED.,.F.,.U.,(3,1,1,1,3),"
              "(0.,1.,2.,3.,4.),.UNSPECIFIED.);\n", 100},
      {"cubic, both ends", "#6=IFCBSPLINECURVEWITHKNOTS(3,(#1,#1,#2,#3,#4,#5,#5),.UNSPECIFIED.,.F.,.U.,(4,1,1,1,4),"
                           "(0.,1.,2.,3.,4.),.UNSPECIFIED.);\n", 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    StepFixture f(points + c.curve);
    std::string_view why;
    const auto e = f.ctx.entities->find(6);
    ASSERT_TRUE(e);
    const auto spline = curved::decode_spline_curve(f.ctx, *e, why);
    ASSERT_TRUE(spline);
    const auto drawn = curved::curve_points(f.ctx, 6, std::nullopt, std::nullopt, true, why);
    ASSERT_TRUE(drawn);
    EXPECT_LT(drawn->size(), c.most);
    expect_near(drawn->front(), {0, 0, 0});
    expect_near(drawn->back(), {6, 0, 0});
    // Each point's parameter, found along the curve from the last one's: first the nearest of
    // fine steps, then a golden section between its neighbours.
    constexpr int kFine = 20000;
    std::vector<double> ts;
    double from = 0.0;
    for (const Vec3& q : *drawn) {
      const auto off = [&](double t) { return length(curved::spline_point(*spline, t) - q); };
      double best = from;
      for (int k = 0; k <= kFine; ++k) {
        const double t = from + (4.0 - from) * k / kFine;
        if (off(t) < off(best)) best = t;
      }
      double lo = std::max(from, best - 4.0 / kFine), hi = std::min(4.0, best + 4.0 / kFine);
      for (int k = 0; k < 100; ++k) {
        const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
        (off(m1) < off(m2) ? hi : lo) = off(m1) < off(m2) ? m2 : m1;
      }
      EXPECT_LT(off((lo + hi) / 2), 1e-9) << "point " << ts.size() << " is off the curve";
      from = (lo + hi) / 2;
      ts.push_back(from);
    }
    for (std::size_t k = 1; k < drawn->size(); ++k) {
      const Vec3 a = (*drawn)[k - 1], b = (*drawn)[k];
      const double chord = length(b - a);
      ASSERT_GT(chord, 1e-6 * 6.0) << "point " << k << " repeats the one before it";
      for (const double s : {0.25, 0.5, 0.75}) {
        const Vec3 q = curved::spline_point(*spline, ts[k - 1] + (ts[k] - ts[k - 1]) * s);
        // Near nought speed a point's parameter is found only to the root of the search's
        // precision; the millionth of the curve's size that counts as one point covers that.
        EXPECT_LE(to_segment(q, a, b), chord / 60.0 + 1e-6 * 6.0) << k;
      }
    }
  }
}

// A closed curve whose ends meet, its chord nought and its middle far, is still halved into its
// steps, and so is one whose ends lie a billionth apart.
TEST(DecodeCurves, ClosedCurveWithEndsMetIsStillHalved) {
  const auto circle = [](double t) { return Vec3{std::cos(t), std::sin(t), 0.0}; };
  for (const double end : {2.0 * kPi, 2.0 * kPi - 1e-9}) {
    SCOPED_TRACE(end);
    std::uint64_t evaluated = 0;
    const std::vector<Vec3> drawn = curved::refine_curve(circle, {0.0, end}, 0.0, 4096, evaluated);
    ASSERT_GE(drawn.size(), 17u);
    EXPECT_LT(drawn.size(), 100u);
    expect_near(drawn.front(), {1, 0, 0});
    expect_near(drawn.back(), circle(end));
    for (std::size_t k = 1; k < drawn.size(); ++k) {
      const double chord = length(drawn[k] - drawn[k - 1]);
      EXPECT_LE(1.0 - length((drawn[k] + drawn[k - 1]) * 0.5), chord / 60.0) << k;
    }
  }
}

}  // namespace
}  // namespace brelo::ifc
