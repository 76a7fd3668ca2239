#include "ifc/infra/alignment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "context/fine_transition.hpp"
#include "infra/infra_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::alignment_segment;
using testing::horizontal_segment;
using testing::InfraFixture;
using testing::rel;

// An alignment along +x: two lines of 10 then, for the cant tests, one line of `more`.
std::string straight_alignment(std::string_view decomposition = "IFCRELAGGREGATES") {
  return "#1=IFCALIGNMENT('g',$,$,$,$,$,$,$);\n"
         "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" +
         horizontal_segment(10, "0.,0.", "0.,$,$,10.,$,.LINE.") + horizontal_segment(12, "10.,0.", "0.,$,$,10.,$,.LINE.") +
         alignment_segment(20, 11) + alignment_segment(21, 13) + rel(30, "IFCRELNESTS", 2, "#20,#21") +
         rel(31, decomposition, 1, "#2");
}

std::vector<core::Point3> points_of(const core::IfcGeometry& g) { return std::get<core::Polyline>(g).points; }

TEST(AlignmentPolylines, Centreline) {
  const std::string vertical = "#3=IFCALIGNMENTVERTICAL('g',$,$,$,$,$,$);\n"
                               "#40=IFCALIGNMENTVERTICALSEGMENT($,$,0.,100.,1.,0.1,$,$,.CONSTANTGRADIENT.);\n" +
                               alignment_segment(41, 40) + rel(42, "IFCRELNESTS", 3, "#41") +
                               rel(43, "IFCRELAGGREGATES", 1, "#3");
  {
    InfraFixture x(straight_alignment() + vertical);
    const auto lines = synth_alignment_polylines(x.bctx, x.entity(1), core::kIdentity4);
    ASSERT_EQ(lines.size(), 1u);
    const auto points = points_of(lines[0]);
    // 5 + 4 records at stations 0, 2.5, ..., 20; heights on the gradient; x and y exchanged.
    ASSERT_EQ(points.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
      const double station = 2.5 * static_cast<double>(i);
      EXPECT_EQ(points[i].x, 0.0);
      EXPECT_NEAR(points[i].y, station, 1e-12);
      EXPECT_NEAR(points[i].z, 1.0 + 0.1 * station, 1e-12);
    }
  }
  {
    // Placed by the node matrix: a translation of (100, 200, 5).
    InfraFixture x(straight_alignment());
    const core::Matrix4 m = {1, 0, 0, 100, 0, 1, 0, 200, 0, 0, 1, 5, 0, 0, 0, 1};
    const auto points = points_of(synth_alignment_polylines(x.bctx, x.entity(1), m).at(0));
    EXPECT_EQ(points.front(), (core::Point3{100, 200, 5}));
    EXPECT_EQ(points.back(), (core::Point3{100, 220, 5}));
  }
  // Layouts nested under the alignment, as IFC4x3 files write them, serve as well.
  InfraFixture nested(straight_alignment("IFCRELNESTS"));
  EXPECT_EQ(points_of(synth_alignment_polylines(nested.bctx, nested.entity(1), core::kIdentity4).at(0)).size(), 9u);
  // No horizontal layout, or one without segments: nothing.
  InfraFixture bare("#1=IFCALIGNMENT('g',$,$,$,$,$,$,$);\n#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" +
                    rel(31, "IFCRELAGGREGATES", 1, "#2"));
  EXPECT_TRUE(synth_alignment_polylines(bare.bctx, bare.entity(1), core::kIdentity4).empty());
  InfraFixture none("#1=IFCALIGNMENT('g',$,$,$,$,$,$,$);\n");
  EXPECT_TRUE(synth_alignment_polylines(none.bctx, none.entity(1), core::kIdentity4).empty());
}

// A transition of a consistent layout meets the segment after it: that segment starts at the
// transition's true end and heading, and the centreline runs on from the transition's last
// point to the next segment's second one, 2.5 further along its line, to within a millimetre.
// Before, every step advanced along the heading after its turn, and the line jumped 4.2 cm
// sideways at the end of a 100 m clothoid to R 300.
TEST(AlignmentPolylines, TransitionsMeetTheNextSegment) {
  using Kind = HorizontalSegmentKind;
  const struct {
    Kind kind;
    const char* name;
    double length, end_radius;
  } cases[] = {
      {Kind::Clothoid, "CLOTHOID", 100, 300},       {Kind::BlossCurve, "BLOSSCURVE", 100, -300},
      {Kind::Clothoid, "CLOTHOID", 200, 50},        {Kind::CosineCurve, "COSINECURVE", 100, 300},
      {Kind::SineCurve, "SINECURVE", 100, -300},    {Kind::HelmertCurve, "HELMERTCURVE", 100, 300},
      {Kind::VienneseBend, "VIENNESEBEND", 100, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " to " + std::to_string(c.end_radius));
    const HorizontalSegment s{{0.0, 0.0}, 0.0, 0.0, 1.0 / c.end_radius, c.length, c.kind};
    const testing::Integrated truth = testing::fine_end(s, c.length);
    char next[160];
    std::snprintf(next, sizeof next, "%.12f,%.12f", truth.position.x, truth.position.y);
    char rest[160];
    std::snprintf(rest, sizeof rest, "%.15f,$,$,10.,$,.LINE.", truth.heading);
    const std::string data = "#1=IFCALIGNMENT('g',$,$,$,$,$,$,$);\n"
                             "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" +
                             horizontal_segment(10, "0.,0.",
                                                "0.,$," + std::to_string(c.end_radius) + "," +
                                                    std::to_string(c.length) + ",$,." + c.name + ".") +
                             horizontal_segment(12, next, rest) + alignment_segment(20, 11) + alignment_segment(21, 13) +
                             rel(30, "IFCRELNESTS", 2, "#20,#21") + rel(31, "IFCRELAGGREGATES", 1, "#2");
    InfraFixture x(data);
    const auto points = points_of(synth_alignment_polylines(x.bctx, x.entity(1), core::kIdentity4).at(0));
    const std::size_t last = static_cast<std::size_t>(c.length / 2) - 1;  // the transition's last point
    ASSERT_EQ(points.size(), last + 1 + 4);
    // Plan coordinates come out exchanged: (y, x).
    const double jump_x = points[last + 1].y - points[last].y, jump_y = points[last + 1].x - points[last].x;
    EXPECT_LE(std::hypot(jump_x - 2.5 * std::cos(truth.heading), jump_y - 2.5 * std::sin(truth.heading)), 1e-3);
  }
}

// One straight line of 80.5 (41 samples, so stations at a tenth and at the half) with a cant
// layout over its whole length.
std::string canted(std::string_view rail_head, std::string_view cant_type) {
  return "#1=IFCALIGNMENT('g',$,$,$,$,$,$,$);\n"
         "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" +
         horizontal_segment(10, "0.,0.", "0.,$,$,80.5,$,.LINE.") + alignment_segment(20, 11) +
         rel(30, "IFCRELNESTS", 2, "#20") + "#4=IFCALIGNMENTCANT('g',$,$,$,$,$,$," + std::string(rail_head) + ");\n" +
         "#50=IFCALIGNMENTCANTSEGMENT($,$,0.,80.5,0.,0.1,$,$," + std::string(cant_type) + ");\n" +
         alignment_segment(51, 50) + rel(52, "IFCRELNESTS", 4, "#51") + rel(31, "IFCRELNESTS", 1, "#2,#4");
}

TEST(AlignmentPolylines, Rails) {
  const struct {
    const char* name;
    std::string data;
    double factor;
    double half_gauge, tenth, half;
  } cases[] = {
      {"linear", canted("1.5", ".LINEARTRANSITION."), 1.0, 0.75, 0.01, 0.05},
      {"bloss", canted("$", ".BLOSSCURVE."), 1.0, 0.7175, 0.0028, 0.05},
      {"zero head distance", canted("0.", "$"), 1.0, 0.7175, 0.01, 0.05},
      // The standard gauge is a length in metres, whatever unit the file counts in.
      {"millimetres", canted("$", ".CONSTANTCANT."), 0.001, 717.5, 0.01, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InfraFixture x(c.data, c.factor);
    const auto lines = synth_alignment_polylines(x.bctx, x.entity(1), core::kIdentity4);
    ASSERT_EQ(lines.size(), 3u);
    const auto centre = points_of(lines[0]);
    const auto left = points_of(lines[1]);
    const auto right = points_of(lines[2]);
    ASSERT_EQ(centre.size(), 41u);
    ASSERT_EQ(left.size(), 41u);
    ASSERT_EQ(right.size(), 41u);
    // The left rail lies at local +y, which the exchange makes the first coordinate.
    for (std::size_t i = 0; i < 41; ++i) {
      EXPECT_NEAR(left[i].x, c.half_gauge, 1e-12);
      EXPECT_NEAR(right[i].x, -c.half_gauge, 1e-12);
      EXPECT_EQ(left[i].y, centre[i].y);
      EXPECT_EQ(right[i].z, 0.0);
    }
    EXPECT_NEAR(left[4].z, c.tenth, 1e-12);
    EXPECT_NEAR(left[20].z, c.half, 1e-12);
    EXPECT_NEAR(left[40].z, 0.1, 1e-12);
  }
  // A cant layout without segments adds no rails.
  InfraFixture x(straight_alignment() + "#4=IFCALIGNMENTCANT('g',$,$,$,$,$,$,$);\n" + rel(32, "IFCRELNESTS", 1, "#4"));
  EXPECT_EQ(synth_alignment_polylines(x.bctx, x.entity(1), core::kIdentity4).size(), 1u);
}

// Three hundred alignments, each with a horizontal layout of its own, nest one vertical and one
// cant layout: those two are read once, and each alignment is drawn as it is alone.
TEST(AlignmentPolylines, SharedLayoutsReadOnce) {
  constexpr int kAlignments = 300;
  std::string data = "#3=IFCALIGNMENTVERTICAL('g',$,$,$,$,$,$);\n"
                     "#40=IFCALIGNMENTVERTICALSEGMENT($,$,0.,5.,1.,0.1,0.1,$,.CONSTANTGRADIENT.);\n"
                     "#41=IFCALIGNMENTVERTICALSEGMENT($,$,5.,5.,1.5,0.1,-0.1,$,.PARABOLICARC.);\n" +
                     alignment_segment(42, 40) + alignment_segment(43, 41) + rel(44, "IFCRELNESTS", 3, "#42,#43") +
                     "#4=IFCALIGNMENTCANT('g',$,$,$,$,$,$,1.5);\n"
                     "#50=IFCALIGNMENTCANTSEGMENT($,$,0.,10.,0.,0.1,$,$,.LINEARTRANSITION.);\n" +
                     alignment_segment(51, 50) + rel(52, "IFCRELNESTS", 4, "#51");
  const auto alignment_id = [](int k) { return 1000 + 10 * k; };
  for (int k = 0; k < kAlignments; ++k) {
    const int a = alignment_id(k);
    const std::string id = "#" + std::to_string(a);
    data += id + "=IFCALIGNMENT('g',$,$,$,$,$,$,$);\n#" + std::to_string(a + 1) + "=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" +
            horizontal_segment(a + 2, "0.," + std::to_string(k) + ".", "0.,$,$,10.,$,.LINE.") + alignment_segment(a + 4, a + 3) +
            rel(a + 5, "IFCRELNESTS", a + 1, "#" + std::to_string(a + 4)) +
            rel(a + 6, "IFCRELNESTS", a, "#" + std::to_string(a + 1) + ",#3,#4");
  }
  InfraFixture shared(data);
  std::vector<std::vector<core::IfcGeometry>> lines;
  for (int k = 0; k < kAlignments; ++k) {
    lines.push_back(synth_alignment_polylines(shared.bctx, shared.entity(static_cast<std::uint32_t>(alignment_id(k))), core::kIdentity4));
    ASSERT_EQ(lines.back().size(), 3u);
  }
  // Each horizontal layout, and the vertical and cant layouts once.
  EXPECT_EQ(shared.bctx.alignments.layout_reads(), static_cast<std::size_t>(kAlignments) + 2);
  for (const int k : {0, 1, 150, kAlignments - 1}) {
    SCOPED_TRACE(k);
    InfraFixture alone(data);
    EXPECT_EQ(synth_alignment_polylines(alone.bctx, alone.entity(static_cast<std::uint32_t>(alignment_id(k))), core::kIdentity4),
              lines[static_cast<std::size_t>(k)]);
    EXPECT_EQ(alone.bctx.alignments.layout_reads(), 3u);
  }
}

// The samples of the layout and the centreline's points are taken before they are built: the
// polyline is drawn with exactly what it takes left, and with a byte less nothing is.
TEST(AlignmentPolylines, TakenBeforeBuilding) {
  const std::string data = straight_alignment();
  core::ExpansionBudget budget(core::ExpansionLimits{UINT64_MAX, 1});
  std::uint64_t used = 0;
  {
    InfraFixture x(data, 1.0, &budget);
    const auto lines = synth_alignment_polylines(x.bctx, x.entity(1), core::kIdentity4);
    ASSERT_EQ(lines.size(), 1u);
    used = budget.bytes_used();
    // Five samples of each line, and the nine points of the centreline.
    EXPECT_EQ(used, core::times(5 + 5 + 9, core::kPointBytes));
  }
  budget = core::ExpansionBudget(core::ExpansionLimits{used, 1});
  {
    InfraFixture x(data, 1.0, &budget);
    EXPECT_EQ(synth_alignment_polylines(x.bctx, x.entity(1), core::kIdentity4).size(), 1u);
    EXPECT_FALSE(budget.passed());
  }
  budget = core::ExpansionBudget(core::ExpansionLimits{used - 1, 1});
  {
    InfraFixture x(data, 1.0, &budget);
    EXPECT_TRUE(synth_alignment_polylines(x.bctx, x.entity(1), core::kIdentity4).empty());
    EXPECT_TRUE(budget.passed());
  }
}

}  // namespace
}  // namespace brelo::ifc
