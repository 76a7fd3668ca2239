#include "ifc/context/alignment_layouts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "context/fine_transition.hpp"
#include "decode/near.hpp"
#include "infra/infra_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::alignment_segment;
using testing::expect_near;
using testing::fine_end;
using testing::Integrated;
using testing::horizontal_segment;
using testing::InfraFixture;
using testing::rel;
using Kind = HorizontalSegmentKind;

constexpr double kPi = std::numbers::pi;

HorizontalSegment segment(Kind kind, double length, double k0 = 0.0, double k1 = 0.0, double direction = 0.0) {
  return HorizontalSegment{{0.0, 0.0}, direction, k0, k1, length, kind};
}

TEST(HorizontalSampling, PointCount) {
  const struct {
    double length;
    std::size_t points;
  } cases[] = {{1, 2}, {4, 2}, {4.5, 3}, {10, 5}, {8190, 4095}, {8192, 4096}, {9000, 4096}, {1e300, 4096}};
  for (const auto& c : cases) {
    const auto points = sample_horizontal_segment(segment(Kind::Line, c.length));
    ASSERT_EQ(points.size(), c.points) << c.length;
    expect_near(points.back(), {c.length, 0.0}, c.length * 1e-12);
  }
}

TEST(HorizontalSampling, ClosedForms) {
  const struct {
    const char* name;
    HorizontalSegment segment;
    Vec2 end;
    // Every point lies at `radius` from `centre` (radius 0: no check).
    Vec2 centre;
    double radius;
  } cases[] = {
      {"line to the north", segment(Kind::Line, 10, 0, 0, kPi / 2), {0, 10}, {}, 0},
      {"left arc", segment(Kind::CircularArc, 50 * kPi, 0.01), {100, 100}, {0, 100}, 100},
      {"right arc", segment(Kind::CircularArc, 50 * kPi, -0.01), {100, -100}, {0, -100}, 100},
      // The arc takes its start curvature, the cubic its end curvature.
      {"arc without a radius", segment(Kind::CircularArc, 10, 0.0, 0.5), {10, 0}, {}, 0},
      {"cubic", segment(Kind::Cubic, 60, 0.0, 0.01), {60, 6}, {}, 0},
      {"cubic without a radius", segment(Kind::Cubic, 60, 0.5, 0.0), {60, 0}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto points = sample_horizontal_segment(c.segment);
    expect_near(points.front(), {0, 0}, 1e-9);
    expect_near(points.back(), c.end, 1e-9);
    if (c.radius > 0) {
      for (const Vec2 p : points) EXPECT_NEAR(length(p - c.centre), c.radius, 1e-9);
    }
  }
  const auto line = sample_horizontal_segment(segment(Kind::Line, 10, 0, 0, kPi / 2));
  ASSERT_EQ(line.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) expect_near(line[i], {0.0, 2.5 * static_cast<double>(i)}, 1e-12);
}

TEST(HorizontalSampling, Blends) {
  const struct {
    Kind kind;
    double at_tenth;
  } cases[] = {
      {Kind::Clothoid, 0.1},
      {Kind::BlossCurve, 0.028},
      {Kind::CosineCurve, (1 - std::cos(0.1 * kPi)) / 2},
      {Kind::SineCurve, 0.1 - std::sin(0.2 * kPi) / (2 * kPi)},
      {Kind::HelmertCurve, 0.02},
      {Kind::VienneseBend, 0.00856},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(transition_blend(c.kind, 0.1), c.at_tenth, 1e-12) << static_cast<int>(c.kind);
    EXPECT_NEAR(transition_blend(c.kind, 0.5), 0.5, 1e-12) << static_cast<int>(c.kind);
    EXPECT_NEAR(transition_blend(c.kind, 1.0), 1.0, 1e-12) << static_cast<int>(c.kind);
    EXPECT_NEAR(transition_blend(c.kind, 0.0), 0.0, 1e-12) << static_cast<int>(c.kind);
  }
}

// The point at distance d along a clothoid from the origin heading east whose curvature grows
// from 0 to k1 over its length: Simpson's rule, in 20000 intervals, over the heading
// k1·s²/(2·length).
Vec2 clothoid_point(double length, double k1, double d) {
  const int n = 20000;
  const double h = d / n;
  Vec2 sum{};
  for (int i = 0; i <= n; ++i) {
    const double s = i * h;
    const double w = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
    const double heading = k1 * s * s / (2 * length);
    sum = sum + Vec2{std::cos(heading), std::sin(heading)} * (w * h / 3);
  }
  return sum;
}

// Every transition lies on its curve: its last sample, and its point and heading at its end,
// within a millimetre of a fine integration, so that the next segment of a consistent layout,
// which starts at the true end, joins it there. The first rows are a clothoid and a Bloss curve
// of 100 m from a straight to R 300 (the clothoid's end by Fresnel's integrals: y = 5.5445) and
// a clothoid of 200 m to R 50 (its end; the curve reaches x = 138.233 before it).
TEST(HorizontalSampling, TransitionsLieOnTheirCurves) {
  const struct {
    Kind kind;
    double length, k0, k1, direction;
    Vec2 end;  // {0, 0}: no figure of its own
  } cases[] = {
      {Kind::Clothoid, 100, 0, 1.0 / 300, 0, {99.7226, 5.5445}},
      {Kind::BlossCurve, 100, 0, -1.0 / 300, 0, {99.7468, -4.9898}},
      {Kind::Clothoid, 200, 0, 1.0 / 50, 0, {133.5194, 99.7624}},
      {Kind::CosineCurve, 100, 0, 1.0 / 300, 0, {}},
      {Kind::SineCurve, 100, 0, 1.0 / 300, 0, {}},
      {Kind::HelmertCurve, 100, 0, 1.0 / 300, 0, {}},
      {Kind::VienneseBend, 100, 0, 1.0 / 300, 0, {}},
      // From one curve to another, turned, far from the origin; sharp ones turning a whole radian.
      {Kind::Clothoid, 100, 1.0 / 500, -1.0 / 200, 2.5, {}},
      {Kind::BlossCurve, 100, -1.0 / 400, 1.0 / 150, -1.0, {}},
      {Kind::SineCurve, 100, 0, 1.0 / 50, 0.3, {}},
      {Kind::VienneseBend, 100, 1.0 / 60, 0, 1.2, {}},
      {Kind::Clothoid, 100, 0, 1.0 / 50, 0, {}},
      {Kind::Clothoid, 3000, 0, 2.0 / 3000, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " over " + std::to_string(c.length) + " to " +
                 std::to_string(c.k1));
    HorizontalSegment s = segment(c.kind, c.length, c.k0, c.k1, c.direction);
    s.start = c.end == Vec2{} ? Vec2{2.0e5, -3.0e4} : Vec2{};
    const Integrated truth = fine_end(s, c.length);
    if (c.end != Vec2{}) expect_near(truth.position, c.end, 1e-3);
    const auto samples = sample_horizontal_segment(s);
    EXPECT_LE(length(samples.back() - truth.position), 1e-3);
    const PlanPoint end = evaluate_horizontal_segment(s, c.length);
    EXPECT_LE(length(end.position - truth.position), 1e-3);
    expect_near(end.tangent, {std::cos(truth.heading), std::sin(truth.heading)}, 1e-9);
    // Halfway, between two steps, the curve is as close.
    const double half = c.length * 0.4999;
    EXPECT_LE(length(evaluate_horizontal_segment(s, half).position - fine_end(s, half).position), 1e-3);
  }
}

// A point at a distance lies on the segment's curve, not on the nearest sample nor on a chord
// between samples, and heads along the curve there.
TEST(HorizontalEvaluation, PointsBetweenSamples) {
  const double r = std::sqrt(0.5);
  const struct {
    const char* name;
    HorizontalSegment segment;
    double distance;
    Vec2 position;
    Vec2 tangent;
  } cases[] = {
      {"line between samples", segment(Kind::Line, 10), 3.6, {3.6, 0}, {1, 0}},
      {"line to the north", segment(Kind::Line, 10, 0, 0, kPi / 2), 3.6, {0, 3.6}, {0, 1}},
      {"before the start", segment(Kind::Line, 10), -1, {0, 0}, {1, 0}},
      {"past the end", segment(Kind::Line, 10), 12, {10, 0}, {1, 0}},
      // An eighth of a turn on a radius of 100, to the left and to the right.
      {"left arc", segment(Kind::CircularArc, 50 * kPi, 0.01), 25 * kPi, {100 * r, 100 - 100 * r}, {r, r}},
      {"right arc", segment(Kind::CircularArc, 50 * kPi, -0.01), 25 * kPi, {100 * r, -100 + 100 * r}, {r, -r}},
      {"arc's end", segment(Kind::CircularArc, 50 * kPi, 0.01), 50 * kPi, {100, 100}, {0, 1}},
      // y = x³ / 36000 and its slope x² / 12000 at x = 30.
      {"cubic", segment(Kind::Cubic, 60, 0.0, 0.01), 30, {30, 0.75}, Vec2{1, 0.075} * (1 / std::hypot(1, 0.075))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PlanPoint p = evaluate_horizontal_segment(c.segment, c.distance);
    expect_near(p.position, c.position, 1e-9);
    expect_near(p.tangent, c.tangent, 1e-12);
  }

  // Transition curves: at a sample's own distance the sample itself, between two samples a
  // point off their chord, and the heading of the curve at the end. Its 50 samples are
  // integration points ⌊i·199 / 49⌋ of 199 steps.
  const HorizontalSegment clothoid = segment(Kind::Clothoid, 100, 0.0, 0.02);
  const auto points = sample_horizontal_segment(clothoid);
  ASSERT_EQ(points.size(), 50u);
  const double step = 100.0 / 199;
  const auto station = [&](std::size_t i) { return step * static_cast<double>(i * 199 / 49); };
  for (const std::size_t i : {0u, 1u, 17u, 49u}) {
    expect_near(evaluate_horizontal_segment(clothoid, station(i)).position, points[i], 1e-9);
  }
  const Vec2 between = evaluate_horizontal_segment(clothoid, (station(40) + station(41)) / 2).position;
  const Vec2 chord = points[41] - points[40];
  const Vec2 from_start = between - points[40];
  const double off_chord = (chord.x * from_start.y - chord.y * from_start.x) / length(chord);
  EXPECT_LT(off_chord, -1e-3);  // turning left, the curve runs right of its chord
  EXPECT_NEAR(length(between - points[40]), length(chord) / 2, 1e-3);
  const PlanPoint end = evaluate_horizontal_segment(clothoid, 100);
  EXPECT_NEAR(std::atan2(end.tangent.y, end.tangent.x), 1.0, 1e-12);

  // One tracer asked forward, then back: the points are those integrated from the start each
  // time.
  SegmentTracer tracer(clothoid);
  for (const double d : {0.0, 10.3, 10.3, 55.0, 100.0, 120.0, 30.0, 31.0}) {
    const PlanPoint once = evaluate_horizontal_segment(clothoid, d);
    const PlanPoint carried = tracer.at(d);
    EXPECT_EQ(carried.position, once.position) << d;
    EXPECT_EQ(carried.tangent, once.tangent) << d;
  }
}

// A transition's point as a walk from its start gives it: the integration steps up to the
// last whole one before the distance, each turning by the curvature at its middle and
// advancing along the mean of the headings before and after it, and one shorter step to the
// distance itself.
PlanPoint integrated_from_start(const HorizontalSegment& s, double distance) {
  const std::size_t samples = std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(0.5 * s.length)), 2, 4096);
  const std::size_t steps = std::clamp<std::size_t>(4 * samples, 64, 4096) - 1;
  const double inv = 1.0 / static_cast<double>(steps);
  const double ds = s.length * inv;
  const double d = distance > 0.0 ? std::min(distance, s.length) : 0.0;
  const double k0 = s.start_curvature;
  const double k1 = s.end_curvature;
  const std::size_t whole = std::min(static_cast<std::size_t>(d / ds), steps);
  double heading = s.start_direction;
  Vec2 point = s.start;
  const auto advance = [&](double curvature, double step) {
    const double before = heading;
    heading += curvature * step;
    point.x += step * std::cos(0.5 * (before + heading));
    point.y += step * std::sin(0.5 * (before + heading));
  };
  for (std::size_t j = 1; j <= whole; ++j) {
    advance(transition_blend(s.kind, (static_cast<double>(j) - 0.5) * inv) * (k1 - k0) + k0, ds);
  }
  const double rest = d - static_cast<double>(whole) * ds;
  if (whole < steps && rest > 0.0) {
    advance(transition_blend(s.kind, (static_cast<double>(whole) + 0.5 * rest / ds) * inv) * (k1 - k0) + k0, rest);
  }
  return {point, {std::cos(heading), std::sin(heading)}};
}

bool same_bits(const PlanPoint& a, const PlanPoint& b) {
  return std::bit_cast<std::array<std::uint64_t, 4>>(a) == std::bit_cast<std::array<std::uint64_t, 4>>(b);
}

// Every transition, traced from its table or by a tracer of its own, asked in rising order and
// in a shuffled one: the points a walk from the start gives, to the last bit, and each point of
// the table worked out once.
TEST(HorizontalEvaluation, TransitionsAnswerAnyOrderFromOneTrace) {
  std::vector<double> rising = {-1.0, 0.0};
  const double length = 1000.0;
  const double ds = length / 1999;  // 500 samples, 1999 steps
  for (int i = 0; i <= 2200; i += 7) {
    rising.push_back(ds * i);
    rising.push_back(ds * i + 0.3 * ds);
  }
  rising.push_back(length);
  rising.push_back(length + 5.0);
  std::vector<double> shuffled = rising;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const Kind kind : {Kind::Clothoid, Kind::SineCurve, Kind::CosineCurve, Kind::BlossCurve, Kind::HelmertCurve,
                          Kind::VienneseBend}) {
    SCOPED_TRACE(static_cast<int>(kind));
    HorizontalSegment s = segment(kind, length, 0.001, -0.004, 0.7);
    s.start = {12.5, -3.25};
    const std::vector<TracePoint> trace = trace_transition(s);
    ASSERT_EQ(trace.size(), 2000u);
    for (const auto* order : {&rising, &shuffled}) {
      SegmentTracer own(s);
      SegmentTracer shared(s, &trace);
      for (const double d : *order) {
        const PlanPoint want = integrated_from_start(s, d);
        EXPECT_TRUE(same_bits(own.at(d), want)) << d;
        EXPECT_TRUE(same_bits(shared.at(d), want)) << d;
      }
      EXPECT_EQ(own.points_traced(), order->size() + 1999);
      EXPECT_EQ(shared.points_traced(), order->size());
    }
  }
  EXPECT_TRUE(trace_transition(segment(Kind::Line, 10)).empty());
  EXPECT_TRUE(trace_transition(segment(Kind::Cubic, 10, 0, 0.01)).empty());
}

// A station between two integration steps is reached by a last, shorter step: the point and
// heading are those of the curve at that very distance, not at the step before it (up to half
// a metre short on a 100 m clothoid).
TEST(HorizontalEvaluation, TransitionBetweenSteps) {
  const double length = 100.0;
  const double k1 = 0.02;
  const HorizontalSegment clothoid = segment(Kind::Clothoid, length, 0.0, k1);
  for (const double d : {10.3, 73.77, 99.9}) {
    SCOPED_TRACE(d);
    const double heading = k1 * d * d / (2 * length);
    const Vec2 want = clothoid_point(length, k1, d);
    const PlanPoint p = evaluate_horizontal_segment(clothoid, d);
    expect_near(p.position, want, 1e-3);
    expect_near(p.tangent, {std::cos(heading), std::sin(heading)}, 1e-9);
  }
}

// One layout nesting segments of every form the reader meets.
TEST(HorizontalLayout, CollectsSegments) {
  const std::string data =
      "#1=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" +
      horizontal_segment(10, "1.,2.,3.", "0.5,100.,-200.,10.,$,.CIRCULARARC.") +    // attribute 7
      horizontal_segment(12, "5.,6.", "IFCPLANEANGLEMEASURE(1.),$,$,20.,$,.clothoid.") +  // lower case
      horizontal_segment(14, "0.,0.", "0.,1.E-10,$,30.,$,.CONSTANTCANT.") +           // no curvature
      horizontal_segment(16, "0.,0.", "0.,$,$,0.,$,.LINE.") +                       // no length
      horizontal_segment(18, "0.,0.", "0.,$,$,-5.,$,.LINE.") +
      horizontal_segment(20, "0.,0.", "0.,$,$,$,$,.LINE.") +
      "#22=IFCALIGNMENTHORIZONTALSEGMENT($,$,$,0.,$,$,5.,$,.LINE.);\n"  // no start point
      "#23=IFCALIGNMENTHORIZONTALSEGMENT($,$,#12,0.,$,$,IFCLENGTHMEASURE(40.),$);\n" +  // no type
      horizontal_segment(24, "9.,9.", "0.,$,$,50.,$,.CUBIC.") +
      horizontal_segment(26, "7.,7.", "0.,$,$,60.,$,.BLOSSCURVE.") +
      // Lengths read as infinity, refused like no length.
      horizontal_segment(60, "0.,0.", "0.,$,$,1.E400,$,.LINE.") +
      horizontal_segment(62, "0.,0.", "0.,100.,100.,1.E400,$,.CIRCULARARC.") +
      alignment_segment(64, 61) + alignment_segment(65, 63) +
      alignment_segment(30, 11) + alignment_segment(31, 13) + alignment_segment(32, 15) + alignment_segment(33, 17) +
      alignment_segment(34, 19) + alignment_segment(35, 21) + alignment_segment(36, 22) + alignment_segment(37, 23) +
      // Design parameters at 8 (winning over 7) and at 9.
      "#38=IFCALIGNMENTSEGMENT('g',$,$,$,$,$,$,#11,#25);\n"
      "#39=IFCALIGNMENTSEGMENT('g',$,$,$,$,$,$,$,$,#27);\n"
      "#40=IFCALIGNMENTSEGMENT('g',$,$,$,$,$,$,#99);\n"  // dangling
      "#41=IFCWALL('g',$,$,$,$,$,$,#11);\n" +
      rel(50, "IFCRELNESTS", 1, "#30,#31,#32,#33,#34,#35,#36,#37,#64,#65") + rel(51, "IFCRELNESTS", 1, "#38,#39,#40,#41,#98") +
      rel(52, "IFCRELNESTS", 2, "#30") + "#53=IFCRELNESTS('g',$,$,$,#1,$);\n";
  InfraFixture x(data);
  const auto segments = collect_horizontal_segments(x.bctx.ctx, x.bctx.relations, 1);
  ASSERT_EQ(segments.size(), 6u);
  const struct {
    Vec2 start;
    double direction, k0, k1, length;
    Kind kind;
  } want[] = {
      {{1, 2}, 0.5, 0.01, -0.005, 10, Kind::CircularArc}, {{5, 6}, 1.0, 0, 0, 20, Kind::Clothoid},
      {{0, 0}, 0.0, 0, 0, 30, Kind::Line},                {{5, 6}, 0.0, 0, 0, 40, Kind::Line},
      {{9, 9}, 0.0, 0, 0, 50, Kind::Cubic},               {{7, 7}, 0.0, 0, 0, 60, Kind::BlossCurve},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(segments[i].start, want[i].start);
    EXPECT_EQ(segments[i].start_direction, want[i].direction);
    EXPECT_DOUBLE_EQ(segments[i].start_curvature, want[i].k0);
    EXPECT_DOUBLE_EQ(segments[i].end_curvature, want[i].k1);
    EXPECT_EQ(segments[i].length, want[i].length);
    EXPECT_EQ(segments[i].kind, want[i].kind);
  }
  EXPECT_TRUE(collect_horizontal_segments(x.bctx.ctx, x.bctx.relations, 3).empty());
}

TEST(VerticalLayout, HeightAtStation) {
  using V = VerticalSegmentKind;
  const VerticalSegment constant{0, 100, 50, 0.02, 0.02, 0, V::ConstantGradient};
  const VerticalSegment parabola{0, 100, 0, 0.02, -0.02, 0, V::ParabolicArc};
  const VerticalSegment clothoid{0, 100, 0, 0.0, 0.02, 0, V::Clothoid};
  const VerticalSegment arc{0, 100, 0, 0.0, 0.1, 1000, V::CircularArc};
  const VerticalSegment flat_arc{0, 100, 7, 0.01, 0.01, 0, V::CircularArc};
  // Two segments meeting at 100: the first one's rule applies there.
  const VerticalSegment first{0, 100, 0, 0.01, 0.01, 0, V::ConstantGradient};
  const VerticalSegment second{100, 50, 5, -0.02, -0.02, 0, V::ConstantGradient};
  const VerticalSegment gap_after{200, 10, 3, 0.1, 0.3, 0, V::ParabolicArc};
  const double radius = 1000 * std::hypot(1.0, 0.1);  // L / sin(atan 0.1)
  const struct {
    std::vector<VerticalSegment> segments;
    double station, z;
  } cases[] = {
      {{constant}, 50, 51},
      {{constant}, -5, 50},
      {{constant}, 150, 52},
      {{parabola}, 50, 0.5},
      {{parabola}, 100, 0.0},
      {{clothoid}, 100, 1.0},
      {{clothoid}, 50, 0.25},
      {{arc}, 100, radius * (1 - 1 / std::hypot(1.0, 0.1))},
      {{flat_arc}, 10, 7.1},
      {{first, second}, 100, 1.0},
      {{first, second}, 100.0000005, 1.000000005},
      {{first, second}, 120, 4.6},
      // A station in a gap gets the last segment's end height by the parabola rule.
      {{first, second, gap_after}, 180, 3 + 1 + 1},
      {{}, 10, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(z_at_station(c.segments, c.station), c.z, 1e-9) << c.station;
}

// The segment holding a station as a scan finds it: the first in list order within 1e-6 of
// its ends.
template <class Segment>
const Segment* first_holding(const std::vector<Segment>& segments, double station) {
  for (const Segment& s : segments) {
    if (s.start_station - 1e-6 <= station && station <= s.start_station + s.length + 1e-6) return &s;
  }
  return nullptr;
}

// The indexed look-up finds the segment a scan finds, at and around every boundary, before the
// first segment and after the last, in gaps, where segments overlap or run backwards, and in
// lists out of order or not finite (which it scans); heights and cants follow bit for bit.
TEST(StationIndex, FindsTheSegmentAScanFinds) {
  const auto vertical = [](double start, double length) {
    return VerticalSegment{start, length, start / 10, 0.01, -0.02, 0, VerticalSegmentKind::ParabolicArc};
  };
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::vector<VerticalSegment> segments;
  } lists[] = {
      {"end to end", {vertical(0, 10), vertical(10, 10), vertical(20, 10), vertical(30, 5)}},
      {"one", {vertical(-5, 10)}},
      {"gaps", {vertical(0, 10), vertical(15, 5), vertical(40, 10)}},
      // The second reaches past the third and fourth: they hold nothing of their own.
      {"overlapping", {vertical(0, 10), vertical(5, 40), vertical(10, 5), vertical(20, 1), vertical(30, 30)}},
      {"running backwards", {vertical(0, 10), vertical(10, -5), vertical(10, 10), vertical(20, 0)}},
      {"equal starts", {vertical(0, 0), vertical(0, 10), vertical(10, 10)}},
      {"out of order", {vertical(20, 10), vertical(0, 10), vertical(10, 10)}},
      {"infinite", {vertical(0, 10), vertical(10, inf), vertical(20, 10)}},
      {"none", {}},
  };
  std::vector<double> stations = {-inf, -1e300, -100, -5.0000011, 1e300, inf, std::nan("")};
  for (int b = -10; b <= 70; b += 5) {
    for (const double d : {-2e-6, -1e-6, -5e-7, 0.0, 5e-7, 1e-6, 2e-6, 0.5}) stations.push_back(b + d);
  }
  for (const auto& l : lists) {
    const VerticalProfile profile(l.segments);
    std::vector<CantSegment> cants;
    for (const VerticalSegment& v : l.segments) cants.push_back({v.start_station, v.length, v.start_height, v.start_gradient, 0.5, -v.start_height});
    const CantProfile cant(cants);
    for (const double station : stations) {
      const VerticalSegment* want = first_holding(l.segments, station);
      const VerticalSegment* got = profile.holding(station);
      EXPECT_EQ(got ? got - profile.segments().data() : -1, want ? want - l.segments.data() : -1)
          << l.name << " at " << station;
      const CantSegment* want_cant = first_holding(cants, station);
      const CantSegment* got_cant = cant.holding(station);
      EXPECT_EQ(got_cant ? got_cant - cant.segments().data() : -1, want_cant ? want_cant - cants.data() : -1)
          << l.name << " at " << station;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(z_at_station(profile, station)),
                std::bit_cast<std::uint64_t>(z_at_station(l.segments, station)));
      if (!cants.empty()) {
        const auto [left, right] = cant_at(cant, station);
        const auto [want_left, want_right] = cant_at(cants, station);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(left), std::bit_cast<std::uint64_t>(want_left));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(right), std::bit_cast<std::uint64_t>(want_right));
      }
    }
  }
  // At a shared boundary the earlier segment's rule applies; before the first its start, after
  // the last its end.
  const VerticalProfile ends(lists[0].segments);
  EXPECT_EQ(ends.holding(10.0), &ends.segments()[0]);
  EXPECT_EQ(ends.holding(10.0 + 2e-6), &ends.segments()[1]);
  EXPECT_EQ(ends.holding(-2e-6), nullptr);
  EXPECT_EQ(ends.holding(35.0 + 2e-6), nullptr);
  EXPECT_EQ(z_at_station(ends, -1.0), 0.0);
  EXPECT_EQ(z_at_station(ends, 100.0), 3.0 + 5 * 0.01 + (-0.03) * 5 / 2.0);
}

TEST(VerticalLayout, CollectsSortedSegments) {
  const std::string data =
      "#1=IFCALIGNMENTVERTICAL('g',$,$,$,$,$,$);\n"
      "#10=IFCALIGNMENTVERTICALSEGMENT($,$,100.,50.,5.,0.01,$,$,.parabolicarc.);\n"
      "#11=IFCALIGNMENTVERTICALSEGMENT($,$,0.,100.,IFCLENGTHMEASURE(4.),$,0.3,250.,.CIRCULARARC.);\n"
      "#12=IFCALIGNMENTVERTICALSEGMENT($,$,100.,-5.,6.,0.02,0.03,$,$);\n"
      "#13=IFCALIGNMENTVERTICALSEGMENT($,$,$,10.,6.,0.02,0.03,$,.CLOTHOID.);\n"  // no station
      "#14=IFCALIGNMENTVERTICALSEGMENT($,$,0.,10.,'x',0.02,0.03,$,.CLOTHOID.);\n" +  // unreadable height
      alignment_segment(20, 10) + alignment_segment(21, 11) + alignment_segment(22, 12) + alignment_segment(23, 13) +
      alignment_segment(24, 14) + rel(30, "IFCRELNESTS", 1, "#20,#21,#22,#23,#24");
  InfraFixture x(data);
  const auto segments = collect_vertical_segments(x.bctx.table, x.bctx.relations, 1);
  ASSERT_EQ(segments.size(), 3u);
  using V = VerticalSegmentKind;
  EXPECT_EQ(segments[0].start_station, 0.0);
  EXPECT_EQ(segments[0].start_height, 4.0);
  EXPECT_EQ(segments[0].start_gradient, 0.0);
  EXPECT_EQ(segments[0].end_gradient, 0.3);
  EXPECT_EQ(segments[0].radius, 250.0);
  EXPECT_EQ(segments[0].kind, V::CircularArc);
  // Equal stations keep their order; an unset end gradient is the start gradient.
  EXPECT_EQ(segments[1].start_height, 5.0);
  EXPECT_EQ(segments[1].end_gradient, 0.01);
  EXPECT_EQ(segments[1].kind, V::ParabolicArc);
  EXPECT_EQ(segments[2].length, -5.0);
  EXPECT_EQ(segments[2].kind, V::ConstantGradient);
}

TEST(CantLayout, LengthMustBePositiveAndFinite) {
  const std::string data =
      "#1=IFCALIGNMENTCANT('g',$,$,$,$,$,$,1.5);\n"
      "#10=IFCALIGNMENTCANTSEGMENT($,$,0.,80.,0.,0.1,$,$,.CONSTANTCANT.);\n"
      "#11=IFCALIGNMENTCANTSEGMENT($,$,80.,1.E400,0.,0.1,$,$,.CONSTANTCANT.);\n"
      "#12=IFCALIGNMENTCANTSEGMENT($,$,80.,0.,0.,0.1,$,$,.CONSTANTCANT.);\n" +
      alignment_segment(20, 10) + alignment_segment(21, 11) + alignment_segment(22, 12) +
      rel(30, "IFCRELNESTS", 1, "#20,#21,#22");
  InfraFixture x(data);
  const auto segments = collect_cant_segments(x.bctx.table, x.bctx.relations, 1);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].length, 80.0);
}

}  // namespace
}  // namespace brelo::ifc
