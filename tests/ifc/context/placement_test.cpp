#include "ifc/context/placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::StepFixture;

// Rows of a matrix with the last row (0, 0, 0, 1).
Matrix4 rows(std::array<double, 4> r0, std::array<double, 4> r1, std::array<double, 4> r2) {
  return {r0[0], r0[1], r0[2], r0[3], r1[0], r1[1], r1[2], r1[3], r2[0], r2[1], r2[2], r2[3], 0, 0, 0, 1};
}

Matrix4 translation(double x, double y, double z) { return rows({1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}); }

TEST(Placement, AxesOfOnePlacement) {
  const double nan = NAN;
  const struct {
    const char* name;
    Axis2Placement placement;
    Matrix4 matrix;
  } cases[] = {
      {"defaults", {{5, 6, 7}}, translation(5, 6, 7)},
      {"unnormalised", {{5, 6, 7}, {0, 0, 2}, {2, 0, 0}}, translation(5, 6, 7)},
      {"ref direction along the axis", {{}, {1, 0, 0}, {1, 0, 0}}, rows({0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0})},
      {"ref direction against the axis", {{}, {0, 0, 1}, {0, 0, -3}}, translation(0, 0, 0)},
      {"zero axis", {{}, {0, 0, 0}, {1, 0, 0}}, translation(0, 0, 0)},
      {"NaN axis and ref direction", {{}, {nan, 0, 0}, {nan, 0, 0}}, translation(0, 0, 0)},
      {"ref direction skew to the axis", {{1, 2, 3}, {0, 0, 1}, {1, 1, 5}},
       rows({std::sqrt(0.5), -std::sqrt(0.5), 0, 1}, {std::sqrt(0.5), std::sqrt(0.5), 0, 2}, {0, 0, 1, 3})},
      {"axis along y", {{}, {0, 3, 0}, {0, 0, 1}}, rows({0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    const Matrix4 m = placement_to_matrix(c.placement);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], c.matrix[i], 1e-15) << c.name << " element " << i;
  }
}

TEST(Placement, NodeMatrixExchangesTheFirstTwoAxes) {
  const core::Matrix4 p = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(node_matrix(p), (core::Matrix4{5, 4, 6, 7, 1, 0, 2, 3, 9, 8, 10, 11, 13, 12, 14, 15}));
  EXPECT_EQ(node_matrix(core::kIdentity4), core::kIdentity4);
}

// Local placements #101.. with RelativePlacements #201.. at distinct rotations and
// translations, and the matrices they make.
class PlacementChain : public ::testing::Test {
 protected:
  static std::string axes() {
    return "#1=IFCDIRECTION((0.,0.,1.));\n"
           "#2=IFCDIRECTION((0.,1.,0.));\n"
           "#3=IFCDIRECTION((1.,0.,0.));\n"
           "#11=IFCCARTESIANPOINT((1.,2.,3.));\n"
           "#12=IFCCARTESIANPOINT((10.,20.,30.));\n"
           "#13=IFCCARTESIANPOINT((100.,0.,0.));\n"
           "#201=IFCAXIS2PLACEMENT3D(#11,#1,#2);\n"
           "#202=IFCAXIS2PLACEMENT3D(#12,#3,#2);\n"
           "#203=IFCAXIS2PLACEMENT3D(#13,$,$);\n"
           "#204=IFCAXIS2PLACEMENT2D(#11,$);\n";
  }
  static Matrix4 p(int n) {
    StepFixture f(axes());
    return placement_to_matrix(*decode_axis2_placement_3d(f.ctx, 200 + n));
  }
};

TEST_F(PlacementChain, ParentTimesLocal) {
  const Matrix4 a = p(1), b = p(2), c = p(3);
  const struct {
    const char* name;
    const char* data;
    Matrix4 matrix;
  } cases[] = {
      {"three", "#101=IFCLOCALPLACEMENT(#102,#201);\n#102=IFCLOCALPLACEMENT(#103,#202);\n#103=IFCLOCALPLACEMENT($,#203);",
       mat_mul(mat_mul(c, b), a)},
      {"two in a cycle", "#101=IFCLOCALPLACEMENT(#102,#201);\n#102=IFCLOCALPLACEMENT(#101,#202);", mat_mul(b, a)},
      {"relative to itself", "#101=IFCLOCALPLACEMENT(#101,#201);", a},
      {"a 2-D placement in the chain", "#101=IFCLOCALPLACEMENT(#102,#201);\n#102=IFCLOCALPLACEMENT($,#204);",
       core::kIdentity4},
      {"relative placement unset", "#101=IFCLOCALPLACEMENT(#102,#201);\n#102=IFCLOCALPLACEMENT($,$);", core::kIdentity4},
      {"dangling parent", "#101=IFCLOCALPLACEMENT(#102,#201);\n#102=IFCLOCALPLACEMENT(#99,#202);", core::kIdentity4},
      {"parent of the wrong kind", "#101=IFCLOCALPLACEMENT('x',#201);", core::kIdentity4},
      {"grid placement as parent", "#101=IFCLOCALPLACEMENT(#102,#201);\n#102=IFCGRIDPLACEMENT($,$,$);", a},
      {"grid placement as the product's", "#101=IFCGRIDPLACEMENT($,$,$);", core::kIdentity4},
      {"linear placement without a sampler", "#101=IFCLINEARPLACEMENT($,$,$);", core::kIdentity4},
      {"dangling", "", core::kIdentity4},
  };
  for (const auto& k : cases) {
    StepFixture f(axes() + k.data);
    PlacementResolver resolver(f.ctx);
    EXPECT_EQ(resolver.resolve_product_placement(101), k.matrix) << k.name;
  }
}

// Remembered placements give what a fresh walk gives, whatever order they are asked in, but on
// a cycle and beyond it: the cycle is opened where the first walk that meets it enters.
TEST_F(PlacementChain, RememberedAsWalked) {
  const std::string data = axes() +
                           "#101=IFCLOCALPLACEMENT(#102,#201);\n#102=IFCLOCALPLACEMENT(#103,#202);\n"
                           "#103=IFCLOCALPLACEMENT($,#203);\n"
                           "#104=IFCLOCALPLACEMENT(#105,#201);\n#105=IFCLOCALPLACEMENT(#104,#202);\n"
                           "#106=IFCLOCALPLACEMENT(#107,#201);\n#107=IFCLOCALPLACEMENT(#108,#203);\n"
                           "#108=IFCLOCALPLACEMENT($,#204);\n"
                           "#109=IFCLOCALPLACEMENT(#104,#203);\n";
  StepFixture f(data);
  const std::uint32_t ids[] = {101, 102, 103, 104, 105, 106, 107, 108, 109};
  std::vector<Matrix4> fresh;
  for (const std::uint32_t id : ids) fresh.push_back(PlacementResolver(f.ctx).resolve_product_placement(id));
  // A cycle depends on where the walk starts; a broken chain is the identity for all of it.
  EXPECT_EQ(fresh[3], mat_mul(p(2), p(1)));
  EXPECT_EQ(fresh[4], mat_mul(p(1), p(2)));
  EXPECT_EQ(fresh[8], mat_mul(mat_mul(p(2), p(1)), p(3)));
  EXPECT_EQ(fresh[5], core::kIdentity4);

  // Entered at #104 (directly or from #109), the cycle is opened there: #105 stands on nothing.
  std::vector<Matrix4> at_104 = fresh;
  at_104[4] = p(2);
  // Entered at #105, #104 stands on nothing, and #109 on it.
  std::vector<Matrix4> at_105 = fresh;
  at_105[3] = p(1);
  at_105[8] = mat_mul(p(1), p(3));
  const struct {
    std::vector<int> order;
    const std::vector<Matrix4>& want;
  } cases[] = {{{0, 1, 2, 3, 4, 5, 6, 7, 8}, at_104},
               {{8, 7, 6, 5, 4, 3, 2, 1, 0}, at_104},
               {{2, 1, 0, 4, 8, 3, 7, 5, 6, 0, 4, 3}, at_105}};
  for (const auto& c : cases) {
    PlacementResolver resolver(f.ctx);
    for (const int k : c.order) EXPECT_EQ(resolver.resolve_product_placement(ids[k]), c.want[k]) << ids[k];
  }
}

// Long chains: the visited set finds a repeat far from the start, and each placement of a
// deep chain is composed once however many products hang below it.
TEST_F(PlacementChain, LongChains) {
  const int n = 2000;
  std::string data = axes();
  for (int i = 0; i < n; ++i) {
    const std::string parent = i + 1 < n ? "#" + std::to_string(1000 + i + 1) : "#1000";
    data += "#" + std::to_string(1000 + i) + "=IFCLOCALPLACEMENT(" + parent + ",#203);\n";
  }
  StepFixture f(data);
  PlacementResolver resolver(f.ctx);
  // A cycle of n translations of 100 along x, entered at #1000: the last stands on nothing.
  EXPECT_EQ(resolver.resolve_product_placement(1000)[3], 100.0 * n);
  EXPECT_EQ(resolver.resolve_product_placement(1000 + n - 1)[3], 100.0);
  EXPECT_EQ(resolver.resolve_product_placement(1000 + n / 2)[3], 100.0 * (n / 2));
}

// A tail of placements running into a cycle, with products hanging on the tail and on the
// cycle. Whatever order they are asked in, each gives bit for bit what a fresh walk gives in
// the file whose cycle is opened where the first walk entered it, the placement that leads
// back there having no parent; the entry itself gives what a fresh walk from it gives. So it
// goes however the cycle repeats its placements (irregularly, every second one, every one).
TEST_F(PlacementChain, CyclesOpenedWhereFirstEntered) {
  const struct {
    const char* name;
    int period;
  } cycles[] = {{"irregular", 0}, {"period 2", 2}, {"period 1", 1}};
  // Both longer than the chains searched without a hash set.
  const int tail = 36;
  const int round = 40;
  // #1000.. the tail, #1036.. the cycle, closing back to #1036; #3000.. one product on each. The
  // placement leading back to `open` has no parent (none: the cycle is whole).
  const auto file = [&](int period, int open) {
    std::string data = axes();
    for (int i = 0; i < tail + round; ++i) {
      const int parent = i + 1 < tail + round ? 1000 + i + 1 : 1000 + tail;
      const int axes_of = period ? 201 + (i % period) : 201 + (i * 7 % 11 == 3 ? 1 : i % 3);
      const std::string parent_text = parent == open && i >= tail ? "$" : "#" + std::to_string(parent);
      data += "#" + std::to_string(1000 + i) + "=IFCLOCALPLACEMENT(" + parent_text + ",#" + std::to_string(axes_of) +
              ");\n";
      data += "#" + std::to_string(3000 + i) + "=IFCLOCALPLACEMENT(#" + std::to_string(1000 + i) + ",#203);\n";
    }
    return data;
  };
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < tail + round; ++i) ids.insert(ids.end(), {std::uint32_t(1000 + i), std::uint32_t(3000 + i)});
  std::vector<std::size_t> forward(ids.size()), backward(ids.size()), scattered(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    forward[k] = k;
    backward[k] = ids.size() - 1 - k;
    scattered[k] = k * 37 % ids.size();
  }
  for (const auto& c : cycles) {
    StepFixture whole(file(c.period, 0));
    for (const auto* order : {&forward, &backward, &scattered}) {
      // Where the first walk meets the cycle: the start of the cycle from the tail, or the
      // placement it starts from (or below its product) on the cycle.
      const int first = static_cast<int>(ids[order->front()] % 1000);
      const int entry = 1000 + std::max(first, tail);
      StepFixture opened(file(c.period, entry));
      PlacementResolver resolver(whole.ctx);
      for (const std::size_t k : *order) {
        const Matrix4 want = ids[k] == std::uint32_t(entry)
                                 ? PlacementResolver(whole.ctx).resolve_product_placement(ids[k])
                                 : PlacementResolver(opened.ctx).resolve_product_placement(ids[k]);
        EXPECT_EQ(resolver.resolve_product_placement(ids[k]), want) << c.name << " #" << ids[k];
        // Asked again, from what is remembered.
        EXPECT_EQ(resolver.resolve_product_placement(ids[k]), want);
      }
    }
  }
}

// Each placement is read once however the graph runs: a cycle with a product on each of its
// placements, and a chain standing on a grid placement whose grid stands on that placement.
// Each placement read is one step of the file's work.
TEST_F(PlacementChain, EachPlacementReadOnce) {
  const int n = 300;
  std::string cycle = axes();
  for (int i = 0; i < n; ++i) {
    const int parent = 1000 + (i + 1) % n;
    cycle += "#" + std::to_string(1000 + i) + "=IFCLOCALPLACEMENT(#" + std::to_string(parent) + ",#20" +
             std::to_string(1 + i % 3) + ");\n";
    cycle += "#" + std::to_string(3000 + i) + "=IFCLOCALPLACEMENT(#" + std::to_string(1000 + i) + ",#203);\n";
  }
  std::string grid = axes() +
                     "#21=IFCCARTESIANPOINT((0.,0.));\n#22=IFCCARTESIANPOINT((10.,0.));\n"
                     "#23=IFCCARTESIANPOINT((0.,10.));\n#24=IFCPOLYLINE((#21,#22));\n#25=IFCPOLYLINE((#21,#23));\n"
                     "#26=IFCGRIDAXIS('A',#24,.T.);\n#27=IFCGRIDAXIS('1',#25,.T.);\n"
                     "#28=IFCLOCALPLACEMENT(#30,#203);\n"
                     "#29=IFCGRID('0123456789012345678901',$,$,$,$,#28,$,(#26),(#27),$,$);\n"
                     "#30=IFCGRIDPLACEMENT(#31,$);\n#31=IFCVIRTUALGRIDINTERSECTION((#26,#27),$);\n";
  for (int i = 0; i < n; ++i) {
    const std::string parent = i + 1 < n ? "#" + std::to_string(1000 + i + 1) : "#30";
    grid += "#" + std::to_string(1000 + i) + "=IFCLOCALPLACEMENT(" + parent + ",#201);\n";
    grid += "#" + std::to_string(3000 + i) + "=IFCLOCALPLACEMENT(#" + std::to_string(1000 + i) + ",#203);\n";
  }
  const struct {
    const char* name;
    const std::string& data;
    std::uint64_t steps;
  } cases[] = {
      // Each placement of the cycle and each product's.
      {"cycle", cycle, 2 * n},
      // The chain and the products, the grid placement, and the grid's own placement twice: once
      // inside the grid placement's frame (where it stands on nothing), once from the top.
      {"grid", grid, 2 * n + 1 + 2},
  };
  for (const auto& c : cases) {
    StepFixture f(c.data);
    core::ExpansionBudget budget(core::ExpansionLimits{1 << 20, 1 << 20});
    f.ctx.budget = &budget;
    PlacementResolver resolver(f.ctx);
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < n; ++i) {
        resolver.resolve_product_placement(3000 + i);
        resolver.resolve_product_placement(1000 + i);
      }
    }
    if (c.data == grid) resolver.resolve_product_placement(28);
    EXPECT_EQ(budget.work_used(), c.steps) << c.name;
    EXPECT_FALSE(budget.passed()) << c.name;
  }
}

// A linear placement #3 whose PlacementRelTo #4 stands on it again, and #5 on #4: a cycle
// through a station, with a tail. Whatever order the products are asked in, each gives what a
// fresh walk gives in the file whose cycle is opened where the first walk entered it (#3 from
// itself, #4 from #4 or #5), the placement leading back there having no parent. However often
// they are asked, the station is sampled once and each placement read once; so it is with a
// station on a chain without a cycle.
TEST_F(PlacementChain, LinearPlacementsOnCyclesOpenedWhereFirstEntered) {
  const auto file = [](std::string_view linear_parent, std::string_view local_parent) {
    return axes() +
           "#1=IFCPOINTBYDISTANCEEXPRESSION(12.5,$,$,$,#50);\n#2=IFCAXIS2PLACEMENTLINEAR(#1,$,$);\n"
           "#3=IFCLINEARPLACEMENT(" + std::string(linear_parent) + ",#2,$);\n"
           "#4=IFCLOCALPLACEMENT(" + std::string(local_parent) + ",#201);\n"
           "#5=IFCLOCALPLACEMENT(#4,#202);\n#50=IFCALIGNMENTCURVE($,$,$);\n";
  };
  const auto station = [](std::uint32_t curve, double distance) -> std::optional<BasisCurveSample> {
    if (curve != 50 || distance != 12.5) return std::nullopt;
    return BasisCurveSample{{100, 50, 3}, {0, 1}};
  };
  int samples = 0;
  const auto sampler = [&](std::uint32_t curve, double distance) {
    ++samples;
    return station(curve, distance);
  };
  const struct {
    const char* name;
    std::string whole;
    std::string opened;
    std::vector<std::uint32_t> order;
  } cases[] = {
      {"entered at the station", file("#4", "#3"), file("#4", "$"), {3, 4, 5}},
      {"entered at its frame", file("#4", "#3"), file("$", "#3"), {4, 3, 5}},
      {"entered from the tail", file("#4", "#3"), file("$", "#3"), {5, 3, 4}},
      {"no cycle", file("#4", "$"), file("#4", "$"), {3, 5, 4}},
  };
  for (const auto& c : cases) {
    StepFixture whole(c.whole);
    StepFixture opened(c.opened);
    core::ExpansionBudget budget(core::ExpansionLimits{1 << 20, 1 << 20});
    whole.ctx.budget = &budget;
    PlacementResolver resolver(whole.ctx, sampler);
    samples = 0;
    for (int round = 0; round < 300; ++round) {
      for (const std::uint32_t id : c.order) {
        const Matrix4 want = PlacementResolver(opened.ctx, station).resolve_product_placement(id);
        EXPECT_EQ(resolver.resolve_product_placement(id), want) << c.name << " #" << id;
      }
    }
    EXPECT_EQ(samples, 1) << c.name;
    // #3, #4 and #5, each once.
    EXPECT_EQ(budget.work_used(), 3u) << c.name;
  }
  // The station itself: the sample's point and tangent moved by nothing.
  StepFixture f(file("$", "#3"));
  EXPECT_EQ(PlacementResolver(f.ctx, station).resolve_product_placement(3),
            rows({0, -1, 0, 100}, {1, 0, 0, 50}, {0, 0, 1, 3}));
}

// A chain of stations each standing on a local placement on the next, deeper than the
// resolutions nested one in another: what is cut short is not remembered, but each station is
// still sampled once, however many products stand on the chain.
TEST_F(PlacementChain, StationsSampledOnceBeyondTheNestingBound) {
  std::string data = axes() + "#1=IFCPOINTBYDISTANCEEXPRESSION(12.5,$,$,$,#50);\n#2=IFCAXIS2PLACEMENTLINEAR(#1,$,$);\n"
                              "#50=IFCALIGNMENTCURVE($,$,$);\n";
  const int levels = 12;
  for (int i = 0; i < levels; ++i) {
    const std::string parent = i + 1 < levels ? "#" + std::to_string(2000 + i) : "$";
    data += "#" + std::to_string(1000 + i) + "=IFCLINEARPLACEMENT(" + parent + ",#2,$);\n";
    data += "#" + std::to_string(2000 + i) + "=IFCLOCALPLACEMENT(#" + std::to_string(1000 + i + 1) + ",#203);\n";
  }
  StepFixture f(data);
  int samples = 0;
  PlacementResolver resolver(f.ctx, [&samples](std::uint32_t, double) {
    ++samples;
    return std::optional(BasisCurveSample{{1, 0, 0}, {1, 0}});
  });
  const Matrix4 first = resolver.resolve_product_placement(1000);
  for (int round = 0; round < 300; ++round) EXPECT_EQ(resolver.resolve_product_placement(1000), first);
  EXPECT_LE(samples, levels);
}

// Past the file's work, the walk stops and the file is being refused.
TEST_F(PlacementChain, WalksDrawOnTheFilesWork) {
  std::string data = axes();
  for (int i = 0; i < 10; ++i) {
    const std::string parent = i + 1 < 10 ? "#" + std::to_string(1000 + i + 1) : "$";
    data += "#" + std::to_string(1000 + i) + "=IFCLOCALPLACEMENT(" + parent + ",#203);\n";
  }
  for (const std::uint64_t work : {10, 9}) {
    StepFixture f(data);
    core::ExpansionBudget budget(core::ExpansionLimits{1 << 20, work});
    f.ctx.budget = &budget;
    const Matrix4 m = PlacementResolver(f.ctx).resolve_product_placement(1000);
    EXPECT_EQ(m[3], work == 10 ? 1000.0 : 0.0) << work;
    EXPECT_EQ(budget.passed(), work == 9) << work;
  }
}

// A grid whose placement turns its x toward the world's y and stands at (10, 20, 3): U axes A
// (x = 0) and B (x = 6) run toward +y, V axes 1 (y = 0) and 2 (y = 8) toward +x, all drawn
// short of the crossings, plus B run backwards (SameSense false) and a bare line along y = 0
// as W axes. Axis X, a copy of A, belongs to no grid.
constexpr std::string_view kGrid =
    "#1=IFCCARTESIANPOINT((0.,1.));\n#2=IFCCARTESIANPOINT((0.,7.));\n#3=IFCCARTESIANPOINT((6.,1.));\n"
    "#4=IFCCARTESIANPOINT((6.,7.));\n#5=IFCCARTESIANPOINT((1.,0.));\n#6=IFCCARTESIANPOINT((5.,0.));\n"
    "#7=IFCCARTESIANPOINT((1.,8.));\n#8=IFCCARTESIANPOINT((5.,8.));\n"
    "#11=IFCPOLYLINE((#1,#2));\n#12=IFCPOLYLINE((#3,#4));\n#13=IFCPOLYLINE((#5,#6));\n#14=IFCPOLYLINE((#7,#8));\n"
    "#15=IFCLINE(#5,#16);\n#16=IFCVECTOR(#17,3.);\n#17=IFCDIRECTION((1.,0.));\n"
    "#21=IFCGRIDAXIS('A',#11,.T.);\n#22=IFCGRIDAXIS('B',#12,.T.);\n#23=IFCGRIDAXIS('1',#13,.T.);\n"
    "#24=IFCGRIDAXIS('2',#14,.T.);\n#25=IFCGRIDAXIS('B-',#12,.F.);\n#26=IFCGRIDAXIS('L',#15,.T.);\n"
    "#27=IFCGRIDAXIS('X',#11,.T.);\n"
    "#30=IFCCARTESIANPOINT((10.,20.,3.));\n#31=IFCAXIS2PLACEMENT3D(#30,$,#33);\n#32=IFCLOCALPLACEMENT($,#31);\n"
    "#33=IFCDIRECTION((0.,1.,0.));\n"
    "#40=IFCGRID('0123456789012345678901',$,$,$,$,#32,$,(#21,#22),(#23,#24),(#25,#26),$);\n"
    "#51=IFCVIRTUALGRIDINTERSECTION((#21,#23),$);\n#52=IFCVIRTUALGRIDINTERSECTION((#22,#23),());\n"
    "#53=IFCVIRTUALGRIDINTERSECTION((#21,#24),(0.,0.));\n#54=IFCVIRTUALGRIDINTERSECTION((#22,#24),(0.5,-1.,2.));\n"
    "#55=IFCVIRTUALGRIDINTERSECTION((#25,#23),(0.5,0.));\n#56=IFCVIRTUALGRIDINTERSECTION((#22,#26),$);\n"
    "#57=IFCVIRTUALGRIDINTERSECTION((#21,#22),$);\n#58=IFCVIRTUALGRIDINTERSECTION((#27,#23),$);\n"
    "#70=IFCDIRECTION((0.,-2.));\n";

// The frame of a crossing at `at` whose x runs along (x, y) in the plane.
Matrix4 crossing(double x, double y, std::array<double, 3> at) {
  return rows({x, -y, 0, at[0]}, {y, x, 0, at[1]}, {0, 0, 1, at[2]});
}

TEST(Placement, GridPlacementStandsOnItsCrossing) {
  const Matrix4 grid = rows({0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 1, 3});
  const struct {
    const char* name;
    const char* data;
    Matrix4 matrix;
  } cases[] = {
      // Without a direction, x runs along the first axis.
      {"A × 1", "#101=IFCGRIDPLACEMENT($,#51,$);", mat_mul(grid, crossing(0, 1, {0, 0, 0}))},
      // B moved 0.5 to its left (−x), 2 moved 1 to its right (−y), and 2 up.
      {"B × 2 with offsets", "#101=IFCGRIDPLACEMENT(#32,#54,$);", mat_mul(grid, crossing(0, 1, {5.5, 7, 2}))},
      {"IFC4: toward a second crossing", "#101=IFCGRIDPLACEMENT(#51,#52);", grid},
      {"toward a direction", "#101=IFCGRIDPLACEMENT($,#53,#70);", mat_mul(grid, crossing(0, -1, {0, 8, 0}))},
      // B run backwards: its left is +x.
      {"against the sense", "#101=IFCGRIDPLACEMENT($,#55,$);", mat_mul(grid, crossing(0, -1, {6.5, 0, 0}))},
      {"on a bare line", "#101=IFCGRIDPLACEMENT($,#56,$);", mat_mul(grid, crossing(0, 1, {6, 0, 0}))},
      {"an axis of no grid", "#101=IFCGRIDPLACEMENT($,#58,$);", crossing(0, 1, {0, 0, 0})},
      {"parallel axes", "#101=IFCGRIDPLACEMENT($,#57,$);", core::kIdentity4},
      {"as a parent", "#101=IFCLOCALPLACEMENT(#102,#103);\n#102=IFCGRIDPLACEMENT($,#54,$);\n"
       "#103=IFCAXIS2PLACEMENT3D(#104,$,$);\n#104=IFCCARTESIANPOINT((1.,0.,0.));",
       mat_mul(mat_mul(grid, crossing(0, 1, {5.5, 7, 2})), translation(1, 0, 0))},
  };
  for (const auto& c : cases) {
    StepFixture f(std::string(kGrid) + c.data);
    PlacementResolver resolver(f.ctx);
    const Matrix4 m = resolver.resolve_product_placement(101);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], c.matrix[i], 1e-12) << c.name << " element " << i;
  }
}

// A grid placed on a column that stands on that grid: the walk ends, and asking again gives
// the same.
TEST(Placement, GridPlacedOnItsOwnCrossing) {
  StepFixture f(std::string(kGrid) +
                "#41=IFCGRID('0123456789012345678902',$,$,$,$,#80,$,(#91),(#92),$,$);\n"
                "#80=IFCLOCALPLACEMENT(#101,#31);\n#91=IFCGRIDAXIS('C',#11,.T.);\n#92=IFCGRIDAXIS('3',#13,.T.);\n"
                "#93=IFCVIRTUALGRIDINTERSECTION((#91,#92),$);\n#101=IFCGRIDPLACEMENT($,#93,$);\n");
  PlacementResolver resolver(f.ctx);
  const Matrix4 first = resolver.resolve_product_placement(101);
  EXPECT_EQ(resolver.resolve_product_placement(101), first);
  EXPECT_EQ(resolver.resolve_product_placement(80), resolver.resolve_product_placement(80));
  // Met again inside its own frame, the crossing adds nothing: the grid stands where #31 puts it.
  const Matrix4 on_31 = rows({0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 1, 3});
  const Matrix4 want = mat_mul(on_31, crossing(0, 1, {0, 0, 0}));
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(first[i], want[i], 1e-12) << i;
  // Entered at the grid's own placement, the cycle is still cut at the grid, not where it was
  // entered: #80 stands on the grid placement that stands on #80 once.
  PlacementResolver entered_below(f.ctx);
  const Matrix4 below = entered_below.resolve_product_placement(80);
  const Matrix4 want_below = mat_mul(want, on_31);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(below[i], want_below[i], 1e-12) << i;
  const Matrix4 grid = entered_below.resolve_product_placement(101);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(grid[i], want[i], 1e-12) << i;
}

// Axes drawn as polylines of hundreds of points, crossed through the index of their pieces:
// the crossing is still the first in the first axis's order, on its own pieces or beyond its
// open ends, and each pair of offsets gets its own.
TEST(Placement, GridCrossingOfLongPolylines) {
  std::string data;
  int next = 1000;
  const auto polyline = [&](int id, const std::vector<std::array<double, 2>>& points) {
    std::string list;
    for (const auto& [x, y] : points) {
      data += "#" + std::to_string(next) + "=IFCCARTESIANPOINT((" + std::to_string(x) + "," + std::to_string(y) + "));\n";
      list += (list.empty() ? "#" : ",#") + std::to_string(next++);
    }
    data += "#" + std::to_string(id) + "=IFCPOLYLINE((" + list + "));\n";
  };
  // A: a zigzag along x, up to y = 1 at odd x. V: a straight run up x = 50.5. U: down x = 20.5,
  // across y = -50, up x = 80.5. F: a straight run up x = 250.5, beyond A's end.
  std::vector<std::array<double, 2>> zigzag, up, u, far;
  for (int i = 0; i < 200; ++i) zigzag.push_back({double(i), double(i % 2)});
  for (int i = 0; i < 200; ++i) up.push_back({50.5, i - 100.0});
  for (int i = 0; i < 150; ++i) u.push_back({20.5, 100.0 - i});
  for (int i = 0; i <= 60; ++i) u.push_back({20.5 + i, -50.0});
  for (int i = 1; i <= 150; ++i) u.push_back({80.5, -50.0 + i});
  for (int i = 0; i < 200; ++i) far.push_back({250.5, i - 100.0});
  polyline(11, zigzag);
  polyline(12, up);
  polyline(13, u);
  polyline(14, far);
  data += "#21=IFCGRIDAXIS('A',#11,.T.);\n#22=IFCGRIDAXIS('V',#12,.T.);\n#23=IFCGRIDAXIS('U',#13,.T.);\n"
          "#24=IFCGRIDAXIS('F',#14,.T.);\n#25=IFCGRIDAXIS('A-',#11,.F.);\n"
          "#51=IFCVIRTUALGRIDINTERSECTION((#21,#22),$);\n#52=IFCVIRTUALGRIDINTERSECTION((#21,#22),(0.,1.));\n"
          "#53=IFCVIRTUALGRIDINTERSECTION((#21,#23),$);\n#54=IFCVIRTUALGRIDINTERSECTION((#25,#23),$);\n"
          "#55=IFCVIRTUALGRIDINTERSECTION((#21,#24),$);\n"
          "#101=IFCGRIDPLACEMENT(#51,$);\n#102=IFCGRIDPLACEMENT(#52,$);\n#103=IFCGRIDPLACEMENT(#53,$);\n"
          "#104=IFCGRIDPLACEMENT(#54,$);\n#105=IFCGRIDPLACEMENT(#55,$);\n";
  const double r = std::sqrt(0.5);
  const struct {
    const char* name;
    std::uint32_t placement;
    Matrix4 matrix;
  } cases[] = {
      {"zigzag across a run", 101, crossing(r, r, {50.5, 0.5, 0})},
      // V moved 1 to its left (−x) meets the piece of A that falls.
      {"run moved by its offset", 102, crossing(r, -r, {49.5, 0.5, 0})},
      {"first of two crossings", 103, crossing(r, r, {20.5, 0.5, 0})},
      {"first of two crossings, A run backwards", 104, crossing(-r, -r, {80.5, 0.5, 0})},
      {"beyond the open end of A", 105, crossing(r, r, {250.5, 52.5, 0})},
  };
  StepFixture f(data);
  PlacementResolver resolver(f.ctx);
  for (const auto& c : cases) {
    const Matrix4 m = resolver.resolve_product_placement(c.placement);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], c.matrix[i], 1e-9) << c.name << " element " << i;
  }
}

TEST(Placement, LinearPlacement) {
  StepFixture f(
      "#1=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(12.5),2.,$,$,#50);\n"
      "#2=IFCAXIS2PLACEMENTLINEAR(#1,$,$);\n"
      "#3=IFCLINEARPLACEMENT($,#2,$);\n"
      "#4=IFCPOINTBYDISTANCEEXPRESSION(12.5,1.,3.,4.,#50);\n"
      "#5=IFCAXIS2PLACEMENTLINEAR(#4,$,$);\n"
      "#6=IFCLINEARPLACEMENT($,#5,$);\n"
      "#7=IFCPOINTBYDISTANCEEXPRESSION(12.5,2.,$,$,$);\n"
      "#8=IFCAXIS2PLACEMENTLINEAR(#7,$,$);\n"
      "#9=IFCLINEARPLACEMENT($,#8,$);\n"
      "#10=IFCPOINTBYDISTANCEEXPRESSION(7.,2.,$,$,#50);\n"
      "#11=IFCAXIS2PLACEMENTLINEAR(#10,$,$);\n"
      "#12=IFCLINEARPLACEMENT($,#11,$);\n"
      "#13=IFCLINEARPLACEMENT($,#1,$);\n"
      "#50=IFCALIGNMENTCURVE($,$,$);\n");
  const auto sampler = [](std::uint32_t curve, double distance) -> std::optional<BasisCurveSample> {
    if (curve != 50 || distance != 12.5) return std::nullopt;
    return BasisCurveSample{{100, 50, 3}, {0, 1}};
  };
  PlacementResolver resolver(f.ctx, sampler);
  const struct {
    std::uint32_t id;
    Matrix4 matrix;
  } cases[] = {
      {3, rows({0, -1, 0, 98}, {1, 0, 0, 50}, {0, 0, 1, 3})},
      // Longitudinal along the tangent, lateral to its left, vertical up.
      {6, rows({0, -1, 0, 99}, {1, 0, 0, 54}, {0, 0, 1, 6})},
      {9, core::kIdentity4},   // no basis curve
      {12, core::kIdentity4},  // no sample
      {13, core::kIdentity4},  // RelativePlacement of another type
  };
  for (const auto& c : cases) EXPECT_EQ(resolver.resolve_product_placement(c.id), c.matrix) << c.id;
}

}  // namespace
}  // namespace brelo::ifc
