#include "ifc/decode/directrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget.hpp"
#include "ifc/decode/curves.hpp"
#include "near.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::expect_near;
using testing::StepFixture;

constexpr double kPi = std::numbers::pi;

Vec3 on_unit_circle(double angle) { return {std::cos(angle), std::sin(angle), 0.0}; }

// A trimmed conic sampled by its angle, 32 steps a whole turn: its point count, its first,
// middle (half way in angle: every arc here has an even number of steps) and last point.
struct Arc {
  std::uint32_t id;
  std::size_t points;
  Vec3 first;
  Vec3 middle;
  Vec3 last;
};

void expect_arcs(const StepFixture& f, DecodeCache& cache, std::span<const Arc> arcs) {
  for (const Arc& arc : arcs) {
    const auto got = decode_directrix_polyline(f.ctx, cache, arc.id);
    ASSERT_TRUE(got) << arc.id << ": " << error_of(got);
    ASSERT_EQ(got->size(), arc.points) << arc.id;
    SCOPED_TRACE(arc.id);
    expect_near(got->front(), arc.first);
    expect_near((*got)[got->size() / 2], arc.middle);
    expect_near(got->back(), arc.last);
  }
}

TEST(DecodeDirectrix, Dispatch) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#3=IFCCIRCLE(#2,1.);\n"
      "#4=IFCLINE(#1,#5);\n"
      "#5=IFCVECTOR(#6,1.);\n"
      "#6=IFCDIRECTION((1.,0.,0.));\n"
      "#7=IFCPOLYLINE((#1,#1));\n"
      "#8=IFCBEZIERCURVE(1,(#1,#1),.UNSPECIFIED.,.F.,.F.);\n");
  DecodeCache cache;
  const auto circle = decode_directrix_polyline(f.ctx, cache, 3);
  ASSERT_TRUE(circle) << error_of(circle);
  EXPECT_EQ(circle->size(), 33u);
  expect_near(circle->back(), {1, 0, 0});
  EXPECT_EQ(decode_directrix_polyline(f.ctx, cache, 7)->size(), 2u);
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 4)), "directrix #4 type IFCLINE not supported");
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 8)), "directrix #8 type IFCBEZIERCURVE not supported");
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 9)), "dangling reference #9");
}

TEST(DecodeDirectrix, TrimmedCurves) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#3=IFCCIRCLE(#2,1.);\n"
      "#4=IFCCARTESIANPOINT((1.,0.,0.));\n"
      "#10=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.5707963267948966)),.T.,.PARAMETER.);\n"
      // Against the circle's sense: back from 90 degrees to 0, the quarter ...
      "#11=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(1.5707963267948966)),(IFCPARAMETERVALUE(0.)),.F.,.PARAMETER.);\n"
      // ... and from 0 back round to 90 degrees, three quarters.
      "#12=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.5707963267948966)),.F.,.PARAMETER.);\n"
      // With the sense from 270 degrees over 0 to 90.
      "#13=IFCTRIMMEDCURVE(#3,(4.71238898038469),(1.5707963267948966),.T.,.PARAMETER.);\n"
      "#14=IFCTRIMMEDCURVE(#3,(#4),(#4),.T.,.CARTESIAN.);\n"
      "#15=IFCTRIMMEDCURVE(#3,(#4),(#4),.F.,.CARTESIAN.);\n"
      "#16=IFCTRIMMEDCURVE(#3,(#4,IFCPARAMETERVALUE(3.141592653589793)),(),.T.,.PARAMETER.);\n"
      "#20=IFCDIRECTION((1.,0.,0.));\n"
      "#21=IFCVECTOR(#20,2.);\n"
      "#22=IFCLINE(#1,#21);\n"
      "#23=IFCTRIMMEDCURVE(#22,(IFCPARAMETERVALUE(0.5)),(IFCPARAMETERVALUE(3.)),.T.,.PARAMETER.);\n"
      // Trims as points: between the two, along the vector or against it as the sense says.
      "#24=IFCTRIMMEDCURVE(#22,(#4),(#32),.T.,.CARTESIAN.);\n"
      "#32=IFCCARTESIANPOINT((3.,0.,0.));\n"
      "#33=IFCTRIMMEDCURVE(#22,(#32),(#4),.F.,.CARTESIAN.);\n"
      // A point off the line counts by its foot; a parameter and a point by the master.
      "#34=IFCCARTESIANPOINT((3.,4.,0.));\n"
      "#35=IFCTRIMMEDCURVE(#22,(#34),(#1),.F.,.CARTESIAN.);\n"
      "#36=IFCTRIMMEDCURVE(#22,(#4,IFCPARAMETERVALUE(2.)),(#32,IFCPARAMETERVALUE(0.)),.F.,.PARAMETER.);\n"
      "#37=IFCTRIMMEDCURVE(#22,(#4,IFCPARAMETERVALUE(2.)),(#32,IFCPARAMETERVALUE(0.)),.T.,.CARTESIAN.);\n"
      // A point that cannot be read, and a line of no length: the trim as unset.
      "#38=IFCTRIMMEDCURVE(#22,(#99),(#32),.T.,.CARTESIAN.);\n"
      "#39=IFCVECTOR(#20,0.);\n"
      "#40=IFCLINE(#4,#39);\n"
      "#41=IFCTRIMMEDCURVE(#40,(#1),(#32),.T.,.CARTESIAN.);\n"
      "#25=IFCELLIPSE(#2,2.,1.);\n"
      "#26=IFCTRIMMEDCURVE(#25,(0.),(1.),.T.,.PARAMETER.);\n"
      "#27=IFCTRIMMEDCURVE($,(0.),(1.),.T.,.PARAMETER.);\n"
      "#28=IFCLINE(#1,#20);\n"
      "#29=IFCTRIMMEDCURVE(#28,(0.),(1.),.T.,.PARAMETER.);\n"
      "#30=IFCTRIMMEDCURVE(#31,(0.),(1.),.T.,.PARAMETER.);\n"
      "#31=IFCPOLYLINE((#1,#4));\n");
  DecodeCache cache;
  const Arc arcs[] = {
      {10, 9, {1, 0, 0}, on_unit_circle(kPi / 4), {0, 1, 0}},  // a quarter turn: 8 steps
      {11, 9, {0, 1, 0}, on_unit_circle(kPi / 4), {1, 0, 0}},
      {12, 25, {1, 0, 0}, on_unit_circle(-3 * kPi / 4), {0, 1, 0}},
      {13, 17, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}},
      {14, 33, {1, 0, 0}, {-1, 0, 0}, {1, 0, 0}},  // trims as points only: the whole circle
      {15, 33, {1, 0, 0}, {-1, 0, 0}, {1, 0, 0}},
      {16, 17, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}},
  };
  expect_arcs(f, cache, arcs);
  // The reversed whole circle runs clockwise.
  expect_near((*decode_directrix_polyline(f.ctx, cache, 15))[8], {0, -1, 0});

  // The line runs along (2, 0, 0) per unit of parameter.
  const struct {
    std::uint32_t id;
    std::vector<Vec3> want;
  } lines[] = {
      {23, {{1, 0, 0}, {6, 0, 0}}},
      {24, {{1, 0, 0}, {3, 0, 0}}},
      {33, {{3, 0, 0}, {1, 0, 0}}},  // against the line's vector
      {35, {{3, 0, 0}, {0, 0, 0}}},
      {36, {{4, 0, 0}, {0, 0, 0}}},
      {37, {{1, 0, 0}, {3, 0, 0}}},
      {38, {{0, 0, 0}, {3, 0, 0}}},
      {41, {{1, 0, 0}, {1, 0, 0}}},
  };
  for (const auto& k : lines) {
    const auto got = decode_directrix_polyline(f.ctx, cache, k.id);
    ASSERT_TRUE(got) << k.id << ": " << error_of(got);
    EXPECT_EQ(*got, k.want) << k.id;
  }
  const auto half_ellipse = decode_directrix_polyline(f.ctx, cache, 26);  // from t = 0 to 1 radian
  ASSERT_TRUE(half_ellipse) << error_of(half_ellipse);
  EXPECT_EQ(half_ellipse->front(), (Vec3{2, 0, 0}));
  expect_near(half_ellipse->back(), {2 * std::cos(1.0), std::sin(1.0), 0});
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 30)), "trimmed curve over IFCPOLYLINE not supported yet");
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 27)), "IFCTRIMMEDCURVE[0]: required reference is $/null");
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 29)), "expected one of [\"IfcVector\"], got IFCDIRECTION");
}

// A trimmed line keeps the stretch between its trims, whichever is written first, and runs
// along its vector from the smaller parameter to the larger where its sense is true, back from
// the larger to the smaller where it is false; a composite segment against its curve's sense
// turns that round. The unit line along x trimmed at parameters 0 and 2 and at 2 and 0, by
// number and by point, alone and as the one segment of a composite.
TEST(DecodeDirectrix, TrimmedLineRunsAsItsSenseSays) {
  struct Case {
    std::string_view trims;  // Trim1 and Trim2 as written
    bool sense;
    std::optional<bool> same_sense;  // none: the trimmed line alone
    double first;                    // x of the first and last points
    double last;
  };
  constexpr std::string_view kNumbers02 = "(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(2.))";
  constexpr std::string_view kNumbers20 = "(IFCPARAMETERVALUE(2.)),(IFCPARAMETERVALUE(0.))";
  constexpr std::string_view kPoints20 = "(#3),(#1)";
  const Case cases[] = {
      {kNumbers02, true, std::nullopt, 0, 2},  {kNumbers20, true, std::nullopt, 0, 2},
      {kNumbers02, false, std::nullopt, 2, 0}, {kNumbers20, false, std::nullopt, 2, 0},
      {kNumbers02, true, true, 0, 2},          {kNumbers20, true, true, 0, 2},
      {kNumbers02, false, true, 2, 0},         {kNumbers20, false, true, 2, 0},
      {kNumbers02, true, false, 2, 0},         {kNumbers20, true, false, 2, 0},
      {kNumbers02, false, false, 0, 2},        {kNumbers20, false, false, 0, 2},
      // Trims given as points count by their parameters on the line, then the same rule.
      {kPoints20, true, std::nullopt, 0, 2},   {kPoints20, false, std::nullopt, 2, 0},
      {kPoints20, true, false, 2, 0},          {kPoints20, false, false, 0, 2},
  };
  for (const Case& c : cases) {
    const std::string sense = c.sense ? ".T." : ".F.";
    std::string data =
        "#1=IFCCARTESIANPOINT((0.,0.));\n"
        "#2=IFCDIRECTION((1.,0.));\n"
        "#3=IFCCARTESIANPOINT((2.,0.));\n"
        "#4=IFCVECTOR(#2,1.);\n"
        "#5=IFCLINE(#1,#4);\n"
        "#6=IFCTRIMMEDCURVE(#5," +
        std::string(c.trims) + "," + sense + ",.UNSPECIFIED.);\n";
    std::uint32_t id = 6;
    if (c.same_sense) {
      data += "#7=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.," + std::string(*c.same_sense ? ".T." : ".F.") + ",#6);\n";
      data += "#8=IFCCOMPOSITECURVE((#7),.F.);\n";
      id = 8;
    }
    SCOPED_TRACE(std::string(c.trims) + " " + sense + " same sense " +
                 (c.same_sense ? (*c.same_sense ? ".T." : ".F.") : "(alone)"));
    StepFixture f(data);
    DecodeCache cache;
    const auto got = decode_directrix_polyline(f.ctx, cache, id);
    ASSERT_TRUE(got) << error_of(got);
    EXPECT_EQ(*got, (std::vector<Vec3>{{c.first, 0, 0}, {c.last, 0, 0}}));
    // Both ends head the way the line is drawn, through the trimmed curve and the composite.
    const Vec3 heading{c.last > c.first ? 1.0 : -1.0, 0, 0};
    const EndTangents ends = directrix_end_tangents(f.ctx, cache, id, *got);
    EXPECT_EQ(ends.start, heading);
    EXPECT_EQ(ends.end, heading);
  }
}

TEST(DecodeDirectrix, TrimmedConicsOnAPlane) {
  const double r = std::sqrt(0.5);
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#3=IFCELLIPSE(#2,2.,1.);\n"
      "#4=IFCCARTESIANPOINT((-2.,0.));\n"
      "#5=IFCCARTESIANPOINT((2.,0.));\n"
      "#6=IFCCARTESIANPOINT((1.4142135623730951,0.70710678118654757));\n"
      "#7=IFCCIRCLE(#2,1.);\n"
      "#8=IFCCARTESIANPOINT((0.,1.));\n"
      "#9=IFCCARTESIANPOINT((0.,-1.));\n"
      "#10=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(3.141592653589793)),.T.,.PARAMETER.);\n"
      "#11=IFCTRIMMEDCURVE(#3,(#5),(#4),.T.,.CARTESIAN.);\n"
      "#12=IFCTRIMMEDCURVE(#3,(#5),(#4),.F.,.CARTESIAN.);\n"
      // From the point at t = pi/4 (in the ellipse's own angle) to t = pi.
      "#13=IFCTRIMMEDCURVE(#3,(#6),(#4),.T.,.CARTESIAN.);\n"
      // Both forms given: the master representation says which counts.
      "#14=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(1.5707963267948966),#5),(#4,IFCPARAMETERVALUE(3.141592653589793)),"
      ".T.,.CARTESIAN.);\n"
      "#15=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(1.5707963267948966),#5),(#4,IFCPARAMETERVALUE(3.141592653589793)),"
      ".T.,.PARAMETER.);\n"
      // A circle on a 2-D placement, from (0, 1) clockwise round to (0, -1).
      "#16=IFCTRIMMEDCURVE(#7,(#8),(#9),.F.,.CARTESIAN.);\n"
      // A trim point that cannot be read leaves that trim unset.
      "#17=IFCTRIMMEDCURVE(#7,(#99),(#9),.T.,.CARTESIAN.);\n");
  DecodeCache cache;
  const Arc arcs[] = {
      {10, 17, {2, 0, 0}, {0, 1, 0}, {-2, 0, 0}},
      {11, 17, {2, 0, 0}, {0, 1, 0}, {-2, 0, 0}},
      {12, 17, {2, 0, 0}, {0, -1, 0}, {-2, 0, 0}},
      {13, 13, {2 * r, r, 0}, {2 * std::cos(5 * kPi / 8), std::sin(5 * kPi / 8), 0}, {-2, 0, 0}},
      {14, 17, {2, 0, 0}, {0, 1, 0}, {-2, 0, 0}},
      {15, 9, {0, 1, 0}, {-2 * r, r, 0}, {-2, 0, 0}},
      {16, 17, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}},
      {17, 25, {1, 0, 0}, {-r, r, 0}, {0, -1, 0}},
  };
  expect_arcs(f, cache, arcs);
}

TEST(DecodeDirectrix, TrimmedCircleInDegrees) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#3=IFCCIRCLE(#2,1.);\n"
      "#4=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(90.)),(IFCPARAMETERVALUE(180.)),.T.,.PARAMETER.);\n"
      "#5=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(90.)),(IFCPARAMETERVALUE(0.)),.F.,.PARAMETER.);\n"
      "#6=IFCELLIPSE(#2,2.,1.);\n"
      "#7=IFCTRIMMEDCURVE(#6,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(180.)),.T.,.PARAMETER.);\n"
      // A trim point is where it is, whatever the angle unit.
      "#8=IFCCARTESIANPOINT((0.,1.,0.));\n"
      "#9=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(0.)),(#8),.T.,.UNSPECIFIED.);\n");
  f.ctx.plane_angle_factor = kPi / 180.0;
  DecodeCache cache;
  const auto up = decode_directrix_polyline(f.ctx, cache, 4);
  ASSERT_TRUE(up) << error_of(up);
  ASSERT_EQ(up->size(), 9u);  // a quarter turn, whatever unit measures it
  expect_near(up->front(), {0, 1, 0});
  expect_near((*up)[4], on_unit_circle(3 * kPi / 4));
  expect_near(up->back(), {-1, 0, 0});
  const auto down = decode_directrix_polyline(f.ctx, cache, 5);
  ASSERT_TRUE(down) << error_of(down);
  ASSERT_EQ(down->size(), 9u);
  expect_near((*down)[4], on_unit_circle(kPi / 4));
  expect_near(down->back(), {1, 0, 0});
  const auto half_ellipse = decode_directrix_polyline(f.ctx, cache, 7);
  ASSERT_TRUE(half_ellipse) << error_of(half_ellipse);
  ASSERT_EQ(half_ellipse->size(), 17u);
  expect_near((*half_ellipse)[8], {0, 1, 0});
  expect_near(half_ellipse->back(), {-2, 0, 0});
  const auto to_point = decode_directrix_polyline(f.ctx, cache, 9);
  ASSERT_TRUE(to_point) << error_of(to_point);
  expect_near(to_point->back(), {0, 1, 0});
}

TEST(DecodeDirectrix, CompositeCurves) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((1.,0.,0.));\n"
      "#3=IFCCARTESIANPOINT((1.,1.,0.));\n"
      "#4=IFCCARTESIANPOINT((5.,5.,5.));\n"
      "#5=IFCPOLYLINE((#1,#2));\n"
      "#6=IFCPOLYLINE((#2,#3));\n"
      "#7=IFCPOLYLINE((#3,#2));\n"
      "#8=IFCPOLYLINE((#4,#3));\n"
      "#10=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#5);\n"
      "#11=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#6);\n"
      "#12=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.f.,#7);\n"
      "#13=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,$,#8);\n"
      "#14=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#99);\n"
      "#15=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,$);\n"
      "#16=IFCREPARAMETRISEDCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#6,1.);\n"
      "#20=IFCCOMPOSITECURVE((#10,#11),.F.);\n"
      "#21=IFCCOMPOSITECURVE((#10,#12),.F.);\n"
      "#22=IFCCOMPOSITECURVE((#10,#13),.F.);\n"
      "#23=IFCCOMPOSITECURVE((#14),.F.);\n"
      "#24=IFCCOMPOSITECURVE((#14,#10,#15,#1,#16),.F.);\n"
      "#25=IFCCOMPOSITECURVE($,.F.);\n"
      "#26=IFCCOMPOSITECURVE((#10,#98),.F.);\n"
      "#27=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#20);\n"
      "#28=IFCCOMPOSITECURVE((#27,#11),.F.);\n"
      "#40=IFCCARTESIANPOINT((1.,0.002,0.));\n"
      "#41=IFCCARTESIANPOINT((1.,0.0005,0.));\n"
      "#42=IFCPOLYLINE((#40,#3));\n"
      "#43=IFCPOLYLINE((#41,#3));\n"
      "#44=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#42);\n"
      "#45=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#43);\n"
      "#29=IFCCOMPOSITECURVE((#10,#44),.F.);\n"
      "#30=IFCCOMPOSITECURVE((#10,#45),.F.);\n");
  // Lengths in millimetres: joints within a micrometre, 0.001 of the file's unit, are shared.
  f.ctx.length_factor = 0.001;
  DecodeCache cache;
  const Vec3 a{0, 0, 0};
  const Vec3 b{1, 0, 0};
  const Vec3 c{1, 1, 0};
  const struct {
    std::uint32_t id;
    std::vector<Vec3> want;
  } cases[] = {
      {20, {a, b, c}},
      {21, {a, b, c}},                 // a reversed segment written backwards
      {22, {a, b, {5, 5, 5}, c}},      // a segment that starts elsewhere keeps its first point
      {24, {a, b, c}},                 // missing and unset parents and other entity types are passed over
      {28, {a, b, c, b, c}},           // nested composites
      {29, {a, b, {1, 0.002, 0}, c}},  // a joint 2 micrometres off ...
      {30, {a, b, c}},                 // ... and half a micrometre: the same point
  };
  for (const auto& k : cases) {
    const auto got = decode_directrix_polyline(f.ctx, cache, k.id);
    ASSERT_TRUE(got) << k.id << ": " << error_of(got);
    EXPECT_EQ(*got, k.want) << k.id;
  }
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 23)), "IfcCompositeCurve #23: degenerate (<2 points)");
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 25)), "IfcCompositeCurve #25: empty Segments list");
  EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, 26)), "dangling reference #98");
}

// A 45-degree sector as an exporter writes it, in millimetres: an arc of radius 1000 from
// (1000, 0) to (707.1, 707.1), a line back to the origin trimmed by points against its vector,
// and a line out to the start. Taken as unset, the reversed line's trims ran it from the
// origin outwards, and the origin was lost as a joint.
TEST(DecodeDirectrix, SectorOutlineKeepsItsApex) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#3=IFCCIRCLE(#2,1000.);\n"
      "#4=IFCCARTESIANPOINT((1000.,0.));\n"
      "#5=IFCCARTESIANPOINT((707.106781186548,707.106781186548));\n"
      "#6=IFCTRIMMEDCURVE(#3,(#4),(#5),.T.,.CARTESIAN.);\n"
      "#7=IFCDIRECTION((0.707106781186548,0.707106781186548));\n"
      "#8=IFCVECTOR(#7,1000.);\n"
      "#9=IFCLINE(#1,#8);\n"
      "#10=IFCTRIMMEDCURVE(#9,(#5),(#1),.F.,.CARTESIAN.);\n"
      "#11=IFCDIRECTION((1.,0.));\n"
      "#12=IFCVECTOR(#11,1000.);\n"
      "#13=IFCLINE(#1,#12);\n"
      "#14=IFCTRIMMEDCURVE(#13,(#1),(#4),.T.,.CARTESIAN.);\n"
      "#15=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#6);\n"
      "#16=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#10);\n"
      "#17=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#14);\n"
      "#18=IFCCOMPOSITECURVE((#15,#16,#17),.F.);\n");
  f.ctx.length_factor = 0.001;
  DecodeCache cache;
  const auto outline = decode_curve_2d(f.ctx, cache, 18);
  ASSERT_TRUE(outline) << error_of(outline);
  // An eighth of a turn is 4 steps: 5 points of arc, the apex, then back at the start.
  ASSERT_EQ(outline->size(), 7u);
  const double h = 1000.0 * std::sqrt(0.5);
  for (std::size_t k = 0; k < 5; ++k) {
    const double t = static_cast<double>(k) * kPi / 16;
    expect_near((*outline)[k], {1000.0 * std::cos(t), 1000.0 * std::sin(t)}, 1e-9);
  }
  expect_near((*outline)[4], {h, h}, 1e-9);
  EXPECT_EQ((*outline)[5], (Vec2{0, 0}));
  EXPECT_EQ((*outline)[6], (Vec2{1000, 0}));
}

// Trimmed arcs cost points by their angle: 60 arcs of 0.2 degrees each of a circle 1.7 m
// across, end to end, are 2 steps each, not 32.
TEST(DecodeDirectrix, ShortArcsAreSampledByTheirAngle) {
  std::string data =
      "#1=IFCCARTESIANPOINT((0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#3=IFCCIRCLE(#2,1700.);\n";
  std::string list;
  const double step = 0.2 * kPi / 180.0;
  for (int k = 0; k < 60; ++k) {
    const std::string trimmed = std::to_string(100 + 2 * k), segment = std::to_string(101 + 2 * k);
    char trims[96];
    std::snprintf(trims, sizeof trims, "(IFCPARAMETERVALUE(%.17g)),(IFCPARAMETERVALUE(%.17g))", k * step,
                  (k + 1) * step);
    data += "#" + trimmed + "=IFCTRIMMEDCURVE(#3," + trims + ",.T.,.PARAMETER.);\n";
    data += "#" + segment + "=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#" + trimmed + ");\n";
    list += (k == 0 ? "#" : ",#") + segment;
  }
  data += "#99=IFCCOMPOSITECURVE((" + list + "),.F.);\n";
  StepFixture f(data);
  f.ctx.length_factor = 0.001;
  DecodeCache cache;
  const auto outline = decode_directrix_polyline(f.ctx, cache, 99);
  ASSERT_TRUE(outline) << error_of(outline);
  ASSERT_EQ(outline->size(), 121u);
  for (std::size_t k = 0; k < outline->size(); ++k) {
    const double t = static_cast<double>(k) * step / 2;
    expect_near((*outline)[k], {1700.0 * std::cos(t), 1700.0 * std::sin(t), 0}, 1e-9);
  }
}

TEST(DecodeDirectrix, BSplines) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((1.,2.,0.));\n"
      "#3=IFCCARTESIANPOINT((2.,0.,0.));\n"
      "#10=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n"
      "#11=IFCRATIONALBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.,"
      "(1.,5.,1.));\n"
      "#12=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,2),(0.,1.),.UNSPECIFIED.);\n"
      "#13=IFCBSPLINECURVEWITHKNOTS(0,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n"
      "#14=IFCBSPLINECURVEWITHKNOTS(2.7,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n"
      "#15=IFCBSPLINECURVEWITHKNOTS(65,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n"
      "#16=IFCBSPLINECURVEWITHKNOTS(2,$,.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n"
      "#17=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,$,(0.,1.),.UNSPECIFIED.);\n"
      "#18=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,3),$,.UNSPECIFIED.);\n"
      "#19=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,0.5,1.),.UNSPECIFIED.);\n"
      "#20=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,4),(0.,1.),.UNSPECIFIED.);\n"
      "#21=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(3,-1),(0.,1.),.UNSPECIFIED.);\n"
      "#22=IFCBSPLINECURVE(1,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.);\n"
      "#23=IfcBSplineCurveWithKnots(2,(#1,#99,#3),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n");
  DecodeCache cache;
  const auto spline = decode_directrix_polyline(f.ctx, cache, 10);
  ASSERT_TRUE(spline) << error_of(spline);
  ASSERT_EQ(spline->size(), 65u);
  EXPECT_EQ(spline->front(), (Vec3{0, 0, 0}));
  expect_near((*spline)[32], {1, 1, 0});  // the quadratic Bezier at u = 1/2
  EXPECT_EQ(spline->back(), (Vec3{2, 0, 0}));
  // Weights are not read.
  EXPECT_EQ(*decode_directrix_polyline(f.ctx, cache, 11), *spline);
  EXPECT_EQ(decode_directrix_polyline(f.ctx, cache, 14)->size(), 65u);  // a real degree, truncated

  // Uniform knots 0..n+p: a degree-1 curve through the control points, u from 1 to 3.
  const auto uniform = decode_directrix_polyline(f.ctx, cache, 22);
  ASSERT_TRUE(uniform) << error_of(uniform);
  ASSERT_EQ(uniform->size(), 65u);
  EXPECT_EQ(uniform->front(), (Vec3{0, 0, 0}));
  EXPECT_EQ((*uniform)[32], (Vec3{1, 2, 0}));
  EXPECT_EQ(uniform->back(), (Vec3{2, 0, 0}));

  const std::pair<std::uint32_t, std::string> errors[] = {
      {12, "IFCBSPLINECURVEWITHKNOTS #12: knot vector length 5 ≠ n+p+1=6"},
      {13, "IfcBSplineCurveWithKnots #13: missing or out-of-range Degree"},
      {15, "IfcBSplineCurveWithKnots #15: missing or out-of-range Degree"},
      {16, "IFCBSPLINECURVEWITHKNOTS #16: empty ControlPointsList"},
      {17, "IFCBSPLINECURVEWITHKNOTS #17: missing KnotMultiplicities"},
      {18, "IFCBSPLINECURVEWITHKNOTS #18: missing Knots"},
      {19, "IFCBSPLINECURVEWITHKNOTS #19: knots/mults length mismatch"},
      {20, "IFCBSPLINECURVEWITHKNOTS #20: knot vector length exceeds n+p+1=6"},
      {21, "IFCBSPLINECURVEWITHKNOTS #21: missing KnotMultiplicities"},
      {23, "dangling reference #99"},
  };
  for (const auto& [id, want] : errors) EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, id)), want) << id;
}

// A B-spline's 65 samples each work out p(p + 1)/2 terms of de Boor's scheme: a curve of degree
// 64 takes 65 * 130 steps more than one of degree 3 on the same number of control points,
// where it once took the same.
TEST(DecodeDirectrix, BSplineStepsFollowTheDegree) {
  const auto steps = [](int degree) {
    std::string data = "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCCARTESIANPOINT((1.,2.,0.));\n";
    // 65 control points, the knots of degree 3 or of a Bezier curve of degree 64.
    std::string points = "#1";
    for (int k = 1; k < 65; ++k) points += k % 2 ? ",#2" : ",#1";
    std::string mults = std::to_string(degree + 1);
    std::string knots = "0.";
    for (int k = 1; k < 65 - degree; ++k) {
      mults += ",1";
      knots += "," + std::to_string(k);
    }
    mults += "," + std::to_string(degree + 1);
    knots += "," + std::to_string(65 - degree) + ".";
    data += "#10=IFCBSPLINECURVEWITHKNOTS(" + std::to_string(degree) + ",(" + points + "),.UNSPECIFIED.,.F.,.F.,(" +
            mults + "),(" + knots + "),.UNSPECIFIED.);\n";
    StepFixture f(data);
    core::ExpansionBudget meter;
    f.ctx.budget = &meter;
    DecodeCache cache;
    const auto spline = decode_directrix_polyline(f.ctx, cache, 10);
    EXPECT_TRUE(spline && spline->size() == 65u) << error_of(spline);
    return meter.work_used();
  };
  EXPECT_EQ(steps(64) - steps(3), 65u * (64u * 65u / 2u / 16u));
}

// Inputs that would crash, hang or exhaust memory without their guard; each ends at once.
TEST(DecodeDirectrix, HostileCurves) {
  std::string data =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((1.,0.,0.));\n"
      "#3=IFCCARTESIANPOINT((2.,0.,0.));\n"
      "#4=IFCPOLYLINE((#1,#2));\n"
      // A composite that contains itself.
      "#10=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#11);\n"
      "#11=IFCCOMPOSITECURVE((#10),.F.);\n"
      // A cycle further down, behind a segment that draws.
      "#12=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#4);\n"
      "#13=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#14);\n"
      "#14=IFCCOMPOSITECURVE((#12,#13),.F.);\n"
      "#15=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#14);\n"
      "#16=IFCCOMPOSITECURVE((#12,#15),.F.);\n"
      // Multiplicities far past the knot vector, and too few control points for the degree.
      "#20=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(1E300,3),(0.,1.),.UNSPECIFIED.);\n"
      "#21=IFCBSPLINECURVEWITHKNOTS(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.,(9223372036854775807,3),(0.,1.),"
      ".UNSPECIFIED.);\n"
      "#22=IFCBSPLINECURVEWITHKNOTS(3,(#1,#2),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n"
      "#23=IFCBSPLINECURVEWITHKNOTS(2,(),.UNSPECIFIED.,.F.,.F.,(3),(0.),.UNSPECIFIED.);\n"
      "#24=IFCBSPLINECURVE(3,(#1,#2),.UNSPECIFIED.,.F.,.F.);\n";
  // A diamond: every level lists the level below 256 times.
  std::string fan = "(";
  for (int k = 0; k < 256; ++k) fan += k == 0 ? "#100" : ",#100";
  data += "#100=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#4);\n";
  for (int level = 1; level <= 4; ++level) {
    const int segment = 100 + 2 * level;
    std::string list = fan;
    for (std::size_t at = 0; (at = list.find("#100", at)) != std::string::npos; at += 4) {
      list.replace(at, 4, "#" + std::to_string(segment - 2));
    }
    data += "#" + std::to_string(segment - 1) + "=IFCCOMPOSITECURVE(" + list + "),.F.);\n";
    data += "#" + std::to_string(segment) + "=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#" +
            std::to_string(segment - 1) + ");\n";
  }
  // A chain 40 levels deep, each level listing the one below twice (2^40 points unbounded).
  for (int level = 1; level <= 40; ++level) {
    const std::string below = level == 1 ? "#4" : "#" + std::to_string(1000 + 2 * (level - 1) - 1);
    data += "#" + std::to_string(1000 + 2 * level) + "=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.," + below + ");\n";
    data += "#" + std::to_string(1000 + 2 * level - 1) + "=IFCCOMPOSITECURVE((#" + std::to_string(1000 + 2 * level) +
            ",#" + std::to_string(1000 + 2 * level) + "),.F.);\n";
  }
  StepFixture f(data);
  DecodeCache cache;
  const std::pair<std::uint32_t, std::string> cases[] = {
      {11, "curve #11 refers to itself"},
      {16, "curve #14 refers to itself"},
      {14, "curve #14 refers to itself"},
      {20, "IFCBSPLINECURVEWITHKNOTS #20: knot vector length exceeds n+p+1=6"},
      {21, "IFCBSPLINECURVEWITHKNOTS #21: knot vector length exceeds n+p+1=6"},
      {22, "IFCBSPLINECURVEWITHKNOTS #22: 2 control points, degree 3 needs at least 4"},
      {23, "IFCBSPLINECURVEWITHKNOTS #23: 0 control points, degree 2 needs at least 3"},
      {24, "IFCBSPLINECURVE #24: 2 control points, degree 3 needs at least 4"},
      // 512, 131072, then 33.6 million points (no joint is shared: every part starts at the
      // origin and ends away from it): the third level fails before copying anything.
      {107, "curve #105 exceeds 4194304 points"},
      {1079, "curve #1079 nests deeper than 32 levels"},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, id)), want) << id;
  EXPECT_EQ(decode_directrix_polyline(f.ctx, cache, 103)->size(), 131072u);
  // Ten levels fit within the nesting limit and the point budget: 2^11 points.
  EXPECT_EQ(decode_directrix_polyline(f.ctx, cache, 1019)->size(), 2048u);
}

TEST(DecodeDirectrix, MemoIsIndependentOfOrder) {
  // A chain of 33 composites over a polyline: 34 levels, two too many.
  std::string data =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((1.,0.,0.));\n"
      "#3=IFCPOLYLINE((#1,#2));\n";
  for (int level = 1; level <= 33; ++level) {
    const std::string below = level == 1 ? "#3" : "#" + std::to_string(10 + 2 * (level - 1) - 1);
    data += "#" + std::to_string(10 + 2 * level) + "=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.," + below + ");\n";
    data += "#" + std::to_string(10 + 2 * level - 1) + "=IFCCOMPOSITECURVE((#" + std::to_string(10 + 2 * level) +
            "),.F.);\n";
  }
  StepFixture f(data);
  const std::uint32_t top = 10 + 2 * 33 - 1;
  const std::uint32_t fits = 10 + 2 * 31 - 1;  // 32 levels with the polyline
  {
    DecodeCache cache;
    EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, top)), "curve #75 nests deeper than 32 levels");
    EXPECT_EQ(decode_directrix_polyline(f.ctx, cache, fits)->size(), 2u);
  }
  {
    // Decoding the lower levels first must not let the top pass the limit through the memo.
    DecodeCache cache;
    EXPECT_EQ(decode_directrix_polyline(f.ctx, cache, fits)->size(), 2u);
    EXPECT_EQ(error_of(decode_directrix_polyline(f.ctx, cache, top)), "curve #75 nests deeper than 32 levels");
  }
}

}  // namespace
}  // namespace brelo::ifc
