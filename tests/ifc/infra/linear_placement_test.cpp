#include "ifc/infra/linear_placement.hpp"

#include <gtest/gtest.h>

#include <string>

#include "decode/near.hpp"
#include "infra/infra_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::alignment_segment;
using testing::expect_near;
using testing::horizontal_segment;
using testing::InfraFixture;
using testing::rel;

TEST(SamplePair, NearestSample) {
  // A line of 10: samples 2.5 apart.
  const HorizontalSegment line{{0, 0}, 0, 0, 0, 10, HorizontalSegmentKind::Line};
  const struct {
    double distance;
    double p, q;
  } cases[] = {{0, 0, 2.5}, {3.6, 2.5, 5}, {3.75, 5, 7.5}, {10, 7.5, 10}, {12, 7.5, 10}, {-1, 0, 2.5}};
  for (const auto& c : cases) {
    const SegmentPair pair = sample_pair(line, c.distance);
    EXPECT_EQ(pair.p, (Vec2{c.p, 0})) << c.distance;
    EXPECT_EQ(pair.q, (Vec2{c.q, 0})) << c.distance;
  }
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
  const struct {
    std::uint32_t curve;
    double distance;
    Vec3 position;
    Vec2 tangent;
  } cases[] = {
      {2, 0, {0, 0, 0}, {1, 0}},
      {2, -3, {0, 0, 0}, {1, 0}},
      {2, 3.6, {2.5, 0, 0}, {1, 0}},
      // Through gradient curves the height comes from the vertical layout at the distance.
      {60, 0, {0, 0, 5}, {1, 0}},
      // The end of a segment picks its last pair, so its second-to-last sample.
      {60, 10, {7.5, 0, 6}, {1, 0}},
      {61, 4, {5, 0, 5.4}, {1, 0}},
  };
  for (const auto& c : cases) {
    const auto sample = sample_basis_curve_at_distance(cache, c.curve, c.distance);
    ASSERT_TRUE(sample) << c.curve << " at " << c.distance;
    expect_near(sample->position, c.position, 1e-12);
    expect_near(sample->tangent, c.tangent, 1e-12);
  }
  // The arc's 8 samples: at its end the pair is the last two, and the tangent their chord.
  const auto arc = sample_horizontal_segment(cache.horizontal_segments(2)[1]);
  ASSERT_EQ(arc.size(), 8u);
  const Vec2 chord = (arc[7] - arc[6]) * (1 / length(arc[7] - arc[6]));
  for (const double total : {10 + 15.707963267948966, 10 + 15.707963267948966 + 1e-7}) {
    const auto at_end = sample_basis_curve_at_distance(cache, 2, total);
    ASSERT_TRUE(at_end);
    expect_near(at_end->position, {arc[6].x, arc[6].y, 0}, 1e-12);
    expect_near(at_end->tangent, chord, 1e-12);
  }
  const auto beyond = sample_basis_curve_at_distance(cache, 2, 27);
  ASSERT_TRUE(beyond);
  expect_near(beyond->position, {arc[7].x, arc[7].y, 0}, 1e-12);
  expect_near(beyond->tangent, chord, 1e-12);
  expect_near(arc[7], {20, 10}, 1e-9);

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

}  // namespace
}  // namespace brelo::ifc
