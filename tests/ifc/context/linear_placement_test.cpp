#include "ifc/context/linear_placement.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "decode/near.hpp"
#include "infra/infra_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::alignment_segment;
using testing::expect_near;
using testing::horizontal_segment;
using testing::InfraFixture;
using testing::rel;

bool same(const PlanPoint& a, const PlanPoint& b) {
  return std::bit_cast<std::array<std::uint64_t, 4>>(a) == std::bit_cast<std::array<std::uint64_t, 4>>(b);
}

TEST(LayoutPoint, WalksTheSegmentsEndToEnd) {
  // A line of 10 along +x, then a quarter arc of radius 10 to the left.
  InfraFixture x(horizontal_segment(10, "0.,0.", "0.,$,$,10.,$,.LINE.") +
                 horizontal_segment(12, "10.,0.", "0.,10.,10.,15.707963267948966,$,.CIRCULARARC.") +
                 "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n#3=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" +
                 alignment_segment(20, 11) + alignment_segment(21, 13) + rel(30, "IFCRELNESTS", 2, "#20,#21"));
  AlignmentCache& cache = x.bctx.alignments;
  const double r = std::sqrt(0.5);
  const double quarter = 15.707963267948966;
  const struct {
    double distance;
    Vec2 position, tangent;
  } cases[] = {
      {-1, {0, 0}, {1, 0}},
      {3.6, {3.6, 0}, {1, 0}},
      // The shared end belongs to the first segment.
      {10, {10, 0}, {1, 0}},
      {10 + quarter / 2, {10 + 10 * r, 10 - 10 * r}, {r, r}},
      {10 + quarter, {20, 10}, {0, 1}},
      {30, {20, 10}, {0, 1}},
  };
  for (const auto& c : cases) {
    const auto p = point_along_layout(cache, 2, c.distance);
    ASSERT_TRUE(p) << c.distance;
    expect_near(p->position, c.position, 1e-9);
    expect_near(p->tangent, c.tangent, 1e-12);
  }
  EXPECT_FALSE(point_along_layout(cache, 3, 1));
  // One tracer asked forward, then back: the same points.
  LayoutTracer tracer(cache, 2);
  for (const auto& c : cases) EXPECT_EQ(tracer.at(c.distance), point_along_layout(cache, 2, c.distance));
  for (const auto* c = std::end(cases); c != std::begin(cases);) {
    --c;
    EXPECT_EQ(tracer.at(c->distance), point_along_layout(cache, 2, c->distance));
  }
}

// Many segments whose lengths do not sum exactly: a point is taken on the segment a walk
// from the start finds (its end, as summed, within 1e-6 of the distance), bit for bit, by a
// fresh tracer and by one asked forward, backward and out of order; on a boundary, just
// past it, before the first segment, after the last and at NaN.
TEST(LayoutPoint, FindsTheSegmentAWalkFinds) {
  std::string data = "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n";
  std::string members;
  std::vector<HorizontalSegment> segments;
  double x = 0.0;
  for (int i = 0; i < 60; ++i) {
    const double length = 0.1 * (i % 7 + 1) + (i % 3 == 0 ? 1e-7 : 0.0);
    const int id = 100 + 3 * i;
    char rest[64];
    std::snprintf(rest, sizeof rest, "%.17g,$,$,%.17g,$,.LINE.", 0.01 * i, length);
    char start[64];
    std::snprintf(start, sizeof start, "%.17g,0.", x);
    data += horizontal_segment(id, start, rest) + alignment_segment(id + 2, id + 1);
    members += (members.empty() ? "#" : ",#") + std::to_string(id + 2);
    x += length;
  }
  data += rel(30, "IFCRELNESTS", 2, members);
  InfraFixture f(data);
  AlignmentCache& cache = f.bctx.alignments;
  const std::vector<HorizontalSegment>& read = cache.horizontal_segments(2);
  ASSERT_EQ(read.size(), 60u);

  const auto walked = [&](double distance) {
    double from = 0.0;
    std::size_t i = 0;
    while (i + 1 < read.size() && !(distance <= from + read[i].length + 1e-6)) from += read[i++].length;
    return evaluate_horizontal_segment(read[i], distance - from);
  };
  std::vector<double> distances = {-1.0, 0.0, 1e9, std::nan("")};
  double end = 0.0;
  for (const HorizontalSegment& s : read) {
    end += s.length;
    for (const double d : {-2e-6, -1e-6, 0.0, 1e-6, 2e-6, 0.05}) distances.push_back(end + d);
  }
  for (const double d : distances) EXPECT_TRUE(same(*point_along_layout(cache, 2, d), walked(d))) << d;
  LayoutTracer tracer(cache, 2);
  for (const double d : distances) EXPECT_TRUE(same(*tracer.at(d), walked(d))) << d;
  for (auto it = distances.rbegin(); it != distances.rend(); ++it) EXPECT_TRUE(same(*tracer.at(*it), walked(*it))) << *it;
  for (std::size_t k = 0; k < distances.size(); ++k) {
    const double d = distances[k * 41 % distances.size()];
    EXPECT_TRUE(same(*tracer.at(d), walked(d))) << d;
  }
}

// Stations that cycle through eight distances falling from the end of a 10 km transition
// towards its middle, asked of one tracer and placed one by one as linear placements are: each
// is one point worked out, and the transition's 4,095 integration steps are traced once for
// the document, however many stations there are and whichever way they run.
TEST(LayoutPoint, BackwardStationsTraceTheTransitionOnce) {
  const auto work = [](int stations) {
    core::ExpansionBudget budget;
    InfraFixture x("#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" +
                       horizontal_segment(10, "0.,0.", "0.,0.,2000.,10000.,$,.SINECURVE.") + alignment_segment(20, 11) +
                       rel(30, "IFCRELNESTS", 2, "#20"),
                   1.0, &budget);
    AlignmentCache& cache = x.bctx.alignments;
    LayoutTracer tracer(cache, 2);
    for (int i = 0; i < stations; ++i) {
      const double d = 10000.0 - 625.0 * (i % 8);
      const auto placed = sample_basis_curve_at_distance(cache, 2, d);
      EXPECT_TRUE(placed && same(*tracer.at(d), {{placed->position.x, placed->position.y}, placed->tangent})) << d;
    }
    EXPECT_EQ(tracer.points_traced(), static_cast<std::size_t>(stations));
    EXPECT_EQ(cache.points_traced(), 4095u);
    return budget.work_used();
  };
  const std::uint64_t one = work(1000);
  const std::uint64_t four = work(4000);
  EXPECT_EQ(four - one, 3000 * core::kWorkPerCurvePoint);
}

// A horizontal layout #2 of a line of 10 along +x and a quarter arc of radius 10 to the left,
// its alignment #1 with a vertical layout rising 0.1 per unit from height 5; curves #60 and
// on lead to it.
std::string alignment(std::string_view curves) {
  return "#1=IFCALIGNMENT('g',$,$,$,$,$,$,$);\n"
         "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n"
         "#3=IFCALIGNMENTVERTICAL('g',$,$,$,$,$,$);\n" +
         horizontal_segment(10, "0.,0.", "0.,$,$,10.,$,.LINE.") +
         horizontal_segment(12, "10.,0.", "0.,10.,10.,15.707963267948966,$,.CIRCULARARC.") +
         "#14=IFCALIGNMENTVERTICALSEGMENT($,$,0.,100.,5.,0.1,$,$,.CONSTANTGRADIENT.);\n" + alignment_segment(20, 11) +
         alignment_segment(21, 13) + alignment_segment(22, 14) + rel(30, "IFCRELNESTS", 2, "#20,#21") +
         rel(31, "IFCRELNESTS", 3, "#22") + rel(32, "IFCRELNESTS", 1, "#2,#3") + std::string(curves);
}

// A chain of `n` gradient or reference curves from #60 to #2.
std::string curve_chain(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string base = i + 1 < n ? "#" + std::to_string(61 + i) : "#2";
    const char* type = i % 2 == 0 ? "IFCGRADIENTCURVE" : "IFCSEGMENTEDREFERENCECURVE";
    out += "#" + std::to_string(60 + i) + "=" + type + "((),.F.," + base + ",$);\n";
  }
  return out;
}

TEST(BasisCurve, SampleAtDistance) {
  InfraFixture x(alignment(curve_chain(7) + "#70=IFCGRADIENTCURVE((),.F.,$,$);\n#71=IFCWALL('g',$,$,$,$,$,$,$);\n"));
  AlignmentCache& cache = x.bctx.alignments;
  const double r = std::sqrt(0.5);
  const double quarter = 15.707963267948966;
  const struct {
    std::uint32_t curve;
    double distance;
    Vec3 position;
    Vec2 tangent;
  } cases[] = {
      {2, 0, {0, 0, 0}, {1, 0}},
      {2, -3, {0, 0, 0}, {1, 0}},
      // At the distance itself, not at a sample of the drawn centreline (they are 2.5 apart).
      {2, 3.6, {3.6, 0, 0}, {1, 0}},
      // Through gradient curves the height comes from the vertical layout at the distance.
      {60, 0, {0, 0, 5}, {1, 0}},
      {60, 10, {10, 0, 6}, {1, 0}},
      {61, 4, {4, 0, 5.4}, {1, 0}},
      // Halfway round the arc, heading along it.
      {2, 10 + quarter / 2, {10 + 10 * r, 10 - 10 * r, 0}, {r, r}},
      // Its end, and anything beyond it.
      {2, 10 + quarter, {20, 10, 0}, {0, 1}},
      {2, 10 + quarter + 1e-7, {20, 10, 0}, {0, 1}},
      {2, 27, {20, 10, 0}, {0, 1}},
  };
  for (const auto& c : cases) {
    const auto sample = sample_basis_curve_at_distance(cache, c.curve, c.distance);
    ASSERT_TRUE(sample) << c.curve << " at " << c.distance;
    expect_near(sample->position, c.position, 1e-9);
    expect_near(sample->tangent, c.tangent, 1e-12);
  }

  for (const std::uint32_t nothing : {70u, 71u, 1u, 3u, 99u}) {
    EXPECT_FALSE(sample_basis_curve_at_distance(cache, nothing, 1)) << nothing;
  }
  // Seven curves on the way to the layout are followed; the eighth instance must be the layout.
  InfraFixture longer(alignment(curve_chain(8)));
  EXPECT_FALSE(sample_basis_curve_at_distance(longer.bctx.alignments, 60, 1));
  EXPECT_TRUE(sample_basis_curve_at_distance(longer.bctx.alignments, 61, 1));
}

// Files measure along the curves of the alignment's representation (a plan curve, a gradient
// curve built on it), not along the layout entity; those curves stand for the layout.
TEST(BasisCurve, CurvesOfTheAlignmentsRepresentation) {
  const std::string representation =
      "#40=IFCCOMPOSITECURVE((),.F.);\n"
      "#41=IFCGRADIENTCURVE((),.F.,#40,$);\n"
      "#42=IFCSHAPEREPRESENTATION($,'Axis','Curve3D',(#41));\n"
      "#43=IFCPRODUCTDEFINITIONSHAPE($,$,(#42));\n"
      "#44=IFCCOMPOSITECURVE((),.F.);\n";  // in no representation
  std::string data = alignment(representation);
  data.replace(data.find("#1=IFCALIGNMENT('g',$,$,$,$,$,$,$)"), 34, "#1=IFCALIGNMENT('g',$,$,$,$,$,#43,$)");
  InfraFixture x(data);
  AlignmentCache& cache = x.bctx.alignments;
  const auto plan = sample_basis_curve_at_distance(cache, 40, 5);
  ASSERT_TRUE(plan);
  expect_near(plan->position, {5, 0, 0}, 1e-12);
  const auto gradient = sample_basis_curve_at_distance(cache, 41, 5);
  ASSERT_TRUE(gradient);
  expect_near(gradient->position, {5, 0, 5.5}, 1e-12);
  EXPECT_FALSE(sample_basis_curve_at_distance(cache, 44, 5));
}

// The document's placements sample alignments: a product placed at a distance along one lands
// at its station, and what is placed relative to it follows.
TEST(BasisCurve, ProductsLandAtTheirStation) {
  const std::string placements =
      "#80=IFCPOINTBYDISTANCEEXPRESSION(IFCNONNEGATIVELENGTHMEASURE(7.5),1.,2.,$,#60);\n"
      "#81=IFCAXIS2PLACEMENTLINEAR(#80,$,$);\n"
      "#82=IFCLINEARPLACEMENT($,#81,$);\n"
      "#83=IFCCARTESIANPOINT((3.,0.,0.));\n"
      "#84=IFCAXIS2PLACEMENT3D(#83,$,$);\n"
      "#85=IFCLOCALPLACEMENT(#82,#84);\n"
      "#86=IFCPOINTBYDISTANCEEXPRESSION(5.,$,$,$,#99);\n"
      "#87=IFCAXIS2PLACEMENTLINEAR(#86,$,$);\n"
      "#88=IFCLINEARPLACEMENT($,#87,$);\n"
      "#89=IFCLOCALPLACEMENT(#88,#84);\n";
  InfraFixture x(alignment(curve_chain(1) + placements));
  PlacementResolver& resolver = x.bctx.placements;
  // At 7.5 along +x, 1 to the left, 2 up from the height 5.75 there.
  const core::Matrix4 at_station = {1, 0, 0, 7.5, 0, 1, 0, 1, 0, 0, 1, 7.75, 0, 0, 0, 1};
  EXPECT_EQ(resolver.resolve_product_placement(82), at_station);
  core::Matrix4 relative = at_station;
  relative[3] += 3;
  EXPECT_EQ(resolver.resolve_product_placement(85), relative);
  // A basis curve that cannot be sampled leaves the linear placement out of the chain.
  const core::Matrix4 local = {1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(resolver.resolve_product_placement(88), core::kIdentity4);
  EXPECT_EQ(resolver.resolve_product_placement(89), local);
}

// A station is measured along the curve in the coordinates the curve is given in, which the
// placement's PlacementRelTo names (the alignment's own placement, as files write it).
TEST(BasisCurve, StationsStandInTheFrameTheyAreRelativeTo) {
  const std::string placements =
      "#90=IFCCARTESIANPOINT((100.,200.,0.));\n"
      "#91=IFCDIRECTION((0.,1.,0.));\n"
      "#92=IFCAXIS2PLACEMENT3D(#90,$,#91);\n"
      "#93=IFCLOCALPLACEMENT($,#92);\n"
      "#94=IFCPOINTBYDISTANCEEXPRESSION(3.6,1.,$,$,#2);\n"
      "#95=IFCAXIS2PLACEMENTLINEAR(#94,$,$);\n"
      "#96=IFCLINEARPLACEMENT(#93,#95,$);\n"
      // A station relative to another station stands in that one's frame, not on it.
      "#97=IFCLINEARPLACEMENT(#96,#95,$);\n"
      "#98=IFCCARTESIANPOINT((3.,0.,0.));\n"
      "#99=IFCAXIS2PLACEMENT3D(#98,$,$);\n"
      "#100=IFCLOCALPLACEMENT(#96,#99);\n"
      // Round a cycle through a local placement: it ends.
      "#101=IFCLINEARPLACEMENT(#102,#95,$);\n"
      "#102=IFCLOCALPLACEMENT(#101,#99);\n";
  InfraFixture x(alignment(placements));
  PlacementResolver& resolver = x.bctx.placements;
  // At 3.6 along +x and 1 to the left, in a frame turned a quarter to the left at (100, 200).
  const core::Matrix4 at_station = {0, -1, 0, 99, 1, 0, 0, 203.6, 0, 0, 1, 0, 0, 0, 0, 1};
  const auto expect_matrix = [](const core::Matrix4& got, const core::Matrix4& want) {
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
  };
  expect_matrix(resolver.resolve_product_placement(96), at_station);
  expect_matrix(resolver.resolve_product_placement(97), at_station);
  core::Matrix4 relative = at_station;
  relative[7] += 3;
  expect_matrix(resolver.resolve_product_placement(100), relative);
  for (const std::uint32_t id : {101u, 102u}) {
    const core::Matrix4 m = resolver.resolve_product_placement(id);
    for (const double v : m) EXPECT_TRUE(std::isfinite(v)) << id;
  }
}

// A 5 km sine curve #11 under layout #2 and, along it, linear placement #42 at `distance`,
// relative to #43, which stands on #42 again.
std::string sine_layout(double distance) {
  char station[96];
  std::snprintf(station, sizeof station, "#40=IFCPOINTBYDISTANCEEXPRESSION(%.17g,$,$,$,#2);\n", distance);
  return horizontal_segment(10, "0.,0.", "0.,$,500.,5000.,$,.SINECURVE.") +
         "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" + alignment_segment(20, 11) +
         rel(30, "IFCRELNESTS", 2, "#20") + station +
         "#41=IFCAXIS2PLACEMENTLINEAR(#40,$,$);\n#42=IFCLINEARPLACEMENT(#43,#41,$);\n"
         "#43=IFCLOCALPLACEMENT(#42,#45);\n#44=IFCCARTESIANPOINT((0.,0.,0.));\n#45=IFCAXIS2PLACEMENT3D(#44,$,$);\n";
}

// Sampling a basis curve counts the points of the layout worked out as curve samples: the one
// asked for, and on a transition the 4095 steps of its table (over its 5 km), traced whole on
// first use.
TEST(BasisCurve, TraceCountsAsCurveSamples) {
  const struct {
    const char* name;
    std::string data;
    double distance;
    std::uint64_t points;
  } cases[] = {
      {"line", alignment(""), 5, 1},
      {"start of a transition", sine_layout(0), 0, 4095 + 1},
      {"far along a transition", sine_layout(0), 4999, 4095 + 1},
  };
  for (const auto& c : cases) {
    core::ExpansionBudget budget(core::ExpansionLimits{1 << 20, 1 << 20});
    InfraFixture x(c.data, 1.0, &budget);
    ASSERT_TRUE(sample_basis_curve_at_distance(x.bctx.alignments, 2, c.distance)) << c.name;
    EXPECT_EQ(budget.work_used(), c.points * core::kWorkPerCurvePoint) << c.name;

    core::ExpansionBudget short_by_one(core::ExpansionLimits{1 << 20, c.points * core::kWorkPerCurvePoint - 1});
    InfraFixture refused(c.data, 1.0, &short_by_one);
    EXPECT_FALSE(sample_basis_curve_at_distance(refused.bctx.alignments, 2, c.distance)) << c.name;
    EXPECT_TRUE(short_by_one.passed()) << c.name;
  }
}

// Products on a linear placement far along a long transition, on a cycle through it: the
// station is traced once and each placement read once, however many products stand there, and
// they stand where a fresh document puts the first.
TEST(BasisCurve, ProductsOnACycleThroughAStationTraceItOnce) {
  const std::string data = sine_layout(4999);
  core::ExpansionBudget budget(core::ExpansionLimits{1 << 20, 1 << 20});
  InfraFixture x(data, 1.0, &budget);
  InfraFixture fresh(data);
  const core::Matrix4 want = fresh.bctx.placements.resolve_product_placement(42);
  for (int product = 0; product < 300; ++product) {
    EXPECT_EQ(x.bctx.placements.resolve_product_placement(42), want);
    // #42 and #43 once each, the trace, and the point.
    EXPECT_EQ(budget.work_used(), 2 + (4095 + 1) * core::kWorkPerCurvePoint);
  }
  EXPECT_EQ(x.bctx.placements.resolve_product_placement(43), fresh.bctx.placements.resolve_product_placement(43));
}

}  // namespace
}  // namespace brelo::ifc
