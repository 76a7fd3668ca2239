#include "ifc/decode/curved_surfaces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "step_fixture.hpp"

namespace brelo::ifc::curved {
namespace {

using testing::StepFixture;

// The values of `cuts` strictly between lo and hi, in order, as a face's refinement and
// seeding look them up.
std::vector<double> between(const Cuts& cuts, double lo, double hi) {
  std::vector<double> out;
  for (std::int64_t g = cuts.rank(lo, false), end = cuts.rank(hi, true); g < end && cuts.holds(g); ++g) {
    out.push_back(cuts.value(g));
  }
  return out;
}

TEST(CurvedSurfaces, CutsRepeatRoundAClosedDirection) {
  const std::vector<double> corners{0.0, 1.0, 2.5};
  struct Case {
    double period, base, lo, hi;
    std::vector<double> want;
  };
  const Case cases[] = {
      // No period: the values themselves, the ends left out.
      {0.0, 0.0, 0.0, 2.5, {1.0}},
      {0.0, 0.0, -10.0, 10.0, {0.0, 1.0, 2.5}},
      // A period of 4: the list seen again 4 on and 4 back, across the start.
      {4.0, 0.0, 2.0, 9.0, {2.5, 4.0, 5.0, 6.5, 8.0}},
      {4.0, 0.0, -3.5, 0.5, {-3.0, -1.5, 0.0}},
      // From a base other than 0, as a B-spline's domain starts.
      {4.0, -1.0, 3.5, 4.5, {4.0}},
  };
  for (const Case& c : cases) {
    const Cuts cuts{corners, c.period, c.base};
    EXPECT_EQ(between(cuts, c.lo, c.hi), c.want) << "period " << c.period << " from " << c.lo << " to " << c.hi;
  }
  // Nothing to cut: no value anywhere.
  EXPECT_TRUE(between(Cuts{{}, 4.0, 0.0}, -10.0, 10.0).empty());
}

// A point along a line of parameters, its held parameter's bases worked out once for the line,
// or where two such lines cross, is the surface's point there to the last bit: across knots, past an open direction's ends
// (clamped) and round a closed one (wrapped), weighted or not, and on a surface of another kind.
TEST(CurvedSurfaces, PointsAlongALineAreThePointsThemselves) {
  Surface spline;
  spline.kind = Kind::Spline;
  spline.pu = 2;
  spline.pv = 3;
  spline.nu = 5;
  spline.nv = 6;
  for (std::size_t i = 0; i < spline.nu; ++i) {
    for (std::size_t j = 0; j < spline.nv; ++j) {
      const double a = static_cast<double>(i), b = static_cast<double>(j);
      spline.points.push_back({a + 0.1 * b * b, b - 0.3 * a, std::sin(a + 2.0 * b)});
    }
  }
  spline.ku = {0.0, 0.0, 0.0, 0.4, 1.0, 3.0, 3.0, 3.0};
  spline.kv = {-1.0, -1.0, -1.0, -1.0, 0.25, 0.5, 2.0, 2.0, 2.0, 2.0};
  spline.u0 = 0.0;
  spline.u1 = 3.0;
  spline.v0 = -1.0;
  spline.v1 = 2.0;
  Surface weighted = spline;
  for (std::size_t k = 0; k < spline.points.size(); ++k) weighted.weights.push_back(0.5 + 0.1 * static_cast<double>(k % 7));
  Surface closed = spline;
  closed.period_u = 3.0;
  Surface cylinder;
  cylinder.kind = Kind::Cylinder;
  cylinder.r = 1.5;
  const std::pair<const char*, const Surface*> surfaces[] = {
      {"B-spline", &spline}, {"weighted B-spline", &weighted}, {"B-spline closed in u", &closed}, {"cylinder", &cylinder}};
  const double params[] = {-1.7, -1.0, 0.0, 0.25, 0.4, 0.41, 1.0, 1.9, 2.0, 2.999, 3.0, 4.3, 7.1};
  for (const auto& [name, s] : surfaces) {
    for (int axis = 0; axis < 2; ++axis) {
      for (const double held : params) {
        const SurfaceLine line = line_of(*s, axis, held);
        for (const double t : params) {
          const Vec2 uv = axis == 0 ? Vec2{held, t} : Vec2{t, held};
          const Vec3 want = eval(*s, uv), got = eval_on(*s, line, t);
          EXPECT_TRUE(want.x == got.x && want.y == got.y && want.z == got.z)
              << name << " along axis " << axis << " at " << held << ", " << t;
          const SurfaceLine across = line_of(*s, 1 - axis, t);
          const Vec3 crossing = axis == 0 ? eval_at(*s, line, across) : eval_at(*s, across, line);
          EXPECT_TRUE(want.x == crossing.x && want.y == crossing.y && want.z == crossing.z)
              << name << " where lines cross at " << held << ", " << t << " (held along axis " << axis << ")";
        }
      }
    }
  }
}

TEST(CurvedSurfaces, WrapIntoKeepsToOnePeriod) {
  EXPECT_DOUBLE_EQ(wrap_into(9.0, 0.0, 4.0), 1.0);
  EXPECT_DOUBLE_EQ(wrap_into(-1.0, 0.0, 4.0), 3.0);
  EXPECT_DOUBLE_EQ(wrap_into(4.0, 0.0, 4.0), 0.0);
  EXPECT_DOUBLE_EQ(wrap_into(0.5, 1.0, 2.0), 2.5);
  EXPECT_DOUBLE_EQ(wrap_into(-7.0, 0.0, 0.0), -7.0);
}

// A surface closes in a direction where its profile, its path or its B-spline net does, and
// only there: a swept arc that a writer calls a closed profile stays open, and a B-spline's
// flags are not taken at their word.
TEST(CurvedSurfaces, ClosedProfilesAndNetsArePeriodic) {
  const std::string parts =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCDIRECTION((1.,0.,0.));\n"
      "#4=IFCAXIS2PLACEMENT3D(#1,#2,#3);\n#5=IFCCARTESIANPOINT((0.,0.));\n#6=IFCAXIS2PLACEMENT2D(#5,$);\n"
      "#7=IFCCIRCLE(#6,1.);\n#8=IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$,#7);\n"
      "#9=IFCSURFACEOFLINEAREXTRUSION(#8,#4,#2,2.);\n"
      "#10=IFCCARTESIANPOINT((2.,0.));\n#11=IFCAXIS2PLACEMENT2D(#10,$);\n#12=IFCCIRCLE(#11,0.5);\n"
      "#13=IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$,#12);\n#14=IFCAXIS1PLACEMENT(#1,#3);\n"
      "#15=IFCSURFACEOFREVOLUTION(#13,$,#14);\n"
      "#16=IFCCARTESIANPOINT((1.,0.));\n#17=IFCCARTESIANPOINT((-1.,0.));\n"
      "#18=IFCTRIMMEDCURVE(#7,(#16),(#17),.T.,.CARTESIAN.);\n#19=IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$,#18);\n"
      "#20=IFCSURFACEOFLINEAREXTRUSION(#19,#4,#2,2.);\n"
      "#21=IFCPOLYLINE((#5,#16,#10,#5));\n#22=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,#21);\n"
      "#23=IFCSURFACEOFLINEAREXTRUSION(#22,#4,#2,2.);\n"
      // A square tube of degree 1 round z whose first row of points comes again last, flagged
      // open; and one whose last row stops short, flagged closed.
      "#30=IFCCARTESIANPOINT((1.,0.,0.));\n#31=IFCCARTESIANPOINT((0.,1.,0.));\n#32=IFCCARTESIANPOINT((-1.,0.,0.));\n"
      "#33=IFCCARTESIANPOINT((0.,-1.,0.));\n#34=IFCCARTESIANPOINT((1.,0.,1.));\n#35=IFCCARTESIANPOINT((0.,1.,1.));\n"
      "#36=IFCCARTESIANPOINT((-1.,0.,1.));\n#37=IFCCARTESIANPOINT((0.,-1.,1.));\n"
      "#38=IFCBSPLINESURFACEWITHKNOTS(1,1,((#30,#34),(#31,#35),(#32,#36),(#33,#37),(#30,#34)),.UNSPECIFIED.,.F.,.F.,.F.,"
      "(2,1,1,1,2),(2,2),(0.,1.,2.,3.,4.),(0.,1.),.UNSPECIFIED.);\n"
      "#39=IFCBSPLINESURFACEWITHKNOTS(1,1,((#30,#34),(#31,#35),(#32,#36),(#33,#37)),.UNSPECIFIED.,.T.,.F.,.F.,"
      "(2,1,1,2),(2,2),(0.,1.,2.,3.),(0.,1.),.UNSPECIFIED.);\n";
  StepFixture f(parts);
  struct Case {
    std::uint32_t surface;
    bool closed_u, closed_v;
  };
  const Case cases[] = {{9, true, false},  {15, true, true},  {20, false, false},
                        {23, true, false}, {38, true, false}, {39, false, false}};
  for (const Case& c : cases) {
    std::string_view why;
    const auto s = decode_surface(f.ctx, c.surface, why);
    ASSERT_TRUE(s) << c.surface;
    EXPECT_EQ(s->period_u > 0.0, c.closed_u) << c.surface;
    EXPECT_EQ(s->period_v > 0.0, c.closed_v) << c.surface;
  }
}

// A straight line of parameters drawn on a surface of revolution of a zigzag profile, a crease at
// each of its corners (at 1 to 5): a point where the line crosses each crease between its ends,
// and none where an end lies on a crease but for rounding, as it does for a point of a ring
// carried from a placed file. A point put there would lie a hair from the end, and the
// triangles between the two would have no area.
TEST(CurvedSurfaces, LinesCrossCreasesBetweenTheirEnds) {
  Surface s;
  s.kind = Kind::Revolution;
  for (int k = 0; k <= 6; ++k) s.profile.push_back({static_cast<double>(k), k % 2 == 0 ? 1.0 : 1.5});
  s.v0 = 0.0;
  s.v1 = 6.0;
  s.creases = creases_of(s);
  struct Case {
    double from, to;
    std::vector<double> want;
  };
  const Case cases[] = {{2.0, 4.5, {3.0, 4.0}},         {2.0 - 1e-13, 4.5, {3.0, 4.0}}, {2.0 + 1e-13, 4.5, {3.0, 4.0}},
                        {4.5, 2.0 - 1e-13, {4.0, 3.0}}, {1.5, 5.0 + 1e-13, {2.0, 3.0, 4.0}}};
  for (const Case& c : cases) {
    std::uint64_t evaluated = 0;
    std::vector<double> crossed;
    for (const Vec2 p : line_on_surface(s, {0.3, c.from}, {0.3, c.to}, 0.0, evaluated)) crossed.push_back(p.y);
    ASSERT_EQ(crossed.size(), c.want.size()) << "from " << c.from << " to " << c.to;
    for (std::size_t k = 0; k < crossed.size(); ++k) EXPECT_NEAR(crossed[k], c.want[k], 1e-12) << "from " << c.from;
  }
}

// A swept surface under a Position is read each way its profile and its axis or direction may
// be meant, placed by the Position or where they are written, the schema's way first; ways that
// come to the same surface, or to none, are not read twice. What each reading gives: where an
// extrusion's path starts and its direction; where a revolution's axis passes and its profile's
// first point, (height, radius) about it.
TEST(CurvedSurfaces, SweptSurfacesReadEachWayTheirPositionMayBeMeant) {
  const std::string parts =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCDIRECTION((0.,1.,0.));\n"
      "#4=IFCCARTESIANPOINT((0.,0.));\n#5=IFCAXIS2PLACEMENT2D(#4,$);\n#6=IFCCIRCLE(#5,1.);\n"
      "#7=IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$,#6);\n#8=IFCCARTESIANPOINT((5.,0.,0.));\n"
      // At (5, 0, 0), and there turned a quarter about z.
      "#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n#10=IFCAXIS2PLACEMENT3D(#8,#2,#3);\n#11=IFCDIRECTION((0.,1.,1.));\n"
      "#20=IFCSURFACEOFLINEAREXTRUSION(#7,$,#2,2.);\n#21=IFCSURFACEOFLINEAREXTRUSION(#7,#9,#2,2.);\n"
      "#22=IFCSURFACEOFLINEAREXTRUSION(#7,#10,#11,2.);\n"
      // The circle of radius 0.5 about (2, 0) revolved about the y axis through the origin.
      "#12=IFCCARTESIANPOINT((2.,0.));\n#13=IFCAXIS2PLACEMENT2D(#12,$);\n#14=IFCCIRCLE(#13,0.5);\n"
      "#15=IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$,#14);\n#16=IFCAXIS1PLACEMENT(#1,#3);\n"
      "#23=IFCSURFACEOFREVOLUTION(#15,#9,#16);\n";
  StepFixture f(parts);
  const double h = std::sqrt(0.5);
  struct Extrusion {
    std::uint32_t surface;
    std::vector<std::pair<Vec3, Vec3>> readings;  // the path's start, the direction
  };
  const Extrusion extrusions[] = {
      {20, {{{1, 0, 0}, {0, 0, 1}}}},
      // Moved only: the direction is one either way.
      {21, {{{6, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}}},
      // Turned: the Position's x is y, its y is -x.
      {22, {{{5, 1, 0}, {-h, 0, h}}, {{5, 1, 0}, {0, h, h}}, {{1, 0, 0}, {0, h, h}}, {{1, 0, 0}, {-h, 0, h}}}},
  };
  const auto near = [](const Vec3& a, const Vec3& b) { return length(a - b) < 1e-12; };
  for (const Extrusion& c : extrusions) {
    std::string_view why;
    const std::vector<Surface> readings = decode_surface_readings(f.ctx, c.surface, why);
    ASSERT_EQ(readings.size(), c.readings.size()) << c.surface;
    for (std::size_t k = 0; k < readings.size(); ++k) {
      EXPECT_TRUE(near(readings[k].path.front(), c.readings[k].first)) << c.surface << " reading " << k;
      EXPECT_TRUE(near(readings[k].dir, c.readings[k].second)) << c.surface << " reading " << k;
    }
  }
  std::string_view why;
  const std::vector<Surface> revolved = decode_surface_readings(f.ctx, 23, why);
  // The axis placed or not, the profile placed or not.
  const std::pair<Vec3, Vec2> want[] = {
      {{5, 0, 0}, {0, 2.5}}, {{0, 0, 0}, {0, 7.5}}, {{0, 0, 0}, {0, 2.5}}, {{5, 0, 0}, {0, 2.5}}};
  ASSERT_EQ(revolved.size(), std::size(want));
  for (std::size_t k = 0; k < revolved.size(); ++k) {
    EXPECT_TRUE(near(revolved[k].f.o, want[k].first)) << "reading " << k;
    EXPECT_NEAR(revolved[k].profile.front().x, want[k].second.x, 1e-12) << "reading " << k;
    EXPECT_NEAR(revolved[k].profile.front().y, want[k].second.y, 1e-12) << "reading " << k;
  }
}


// Loop points written a little beyond the ends of an open profile (an edge leaving its surface
// by a little) each keep a place of their own along the end chords run on, and the surface is
// read there as the points are: two of them never take the end's one parameter, even where the
// profile repeats its end point (as a B-spline writing its end control point several times is
// sampled).
TEST(CurvedSurfaces, OpenExtrusionsRunOnPastTheirEnds) {
  const std::string parts =
      "#1=IFCCARTESIANPOINT((0.,0.));\n#2=IFCCARTESIANPOINT((1.,0.));\n#3=IFCCARTESIANPOINT((2.,1.));\n"
      "#4=IFCPOLYLINE((#1,#1,#1,#2,#3));\n#5=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,#4);\n"
      "#6=IFCDIRECTION((0.,0.,1.));\n#7=IFCSURFACEOFLINEAREXTRUSION(#5,$,#6,2.);\n";
  StepFixture f(parts);
  std::string_view why;
  const std::vector<Surface> readings = decode_surface_readings(f.ctx, 7, why);
  ASSERT_FALSE(readings.empty()) << why;
  const Surface& s = readings.front();
  const double end = static_cast<double>(s.path.size() - 1);
  struct Case {
    Vec3 q;
    double nearest;  // the parameter inversion gives, nearest on the profile
    bool beyond;
  };
  const Case cases[] = {
      {{-0.5, 0, 0.3}, 0.0, true},
      {{-0.1, 0.2, 0.3}, 0.0, true},
      {{3.0, 2.0, 1.0}, end, true},
      {{2.5, 1.5, 1.0}, end, true},
      // On the profile, or beside its end rather than beyond it: kept.
      {{0.5, 0.0, 0.0}, end - 1.5, false},
      {{0.0, -0.4, 0.0}, 0.0, false},
  };
  std::vector<double> seen;
  for (const Case& c : cases) {
    const double u = run_on_ends(s, c.q, c.nearest);
    if (!c.beyond) {
      EXPECT_EQ(u, c.nearest) << c.q.x << " " << c.q.y;
      continue;
    }
    EXPECT_TRUE(u < 0.0 || u > end) << c.q.x << " " << c.q.y;
    // Read back where the point lies, besides its height along the extrusion, off the end
    // chord's line only by its distance from that line.
    const Vec3 at = eval(s, {u, 0.0});
    EXPECT_NEAR(at.z, 0.0, 1e-12);
    for (const double other : seen) EXPECT_NE(u, other);
    seen.push_back(u);
  }
  // Exactly on the end chord's line: the very point.
  const Vec3 before = eval(s, {run_on_ends(s, {-0.5, 0.0, 0.0}, 0.0), 0.0});
  const Vec3 after = eval(s, {run_on_ends(s, {3.0, 2.0, 0.0}, end), 0.0});
  EXPECT_LT(length(before - Vec3{-0.5, 0.0, 0.0}), 1e-12);
  EXPECT_LT(length(after - Vec3{3.0, 2.0, 0.0}), 1e-12);
}

}  // namespace
}  // namespace brelo::ifc::curved
