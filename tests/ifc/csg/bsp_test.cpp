#include "ifc/csg/bsp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "csg/mesh_fixtures.hpp"

namespace brelo::ifc {
namespace {

using core::Aabb;
using core::Point3;
using testing::box_mesh;
using testing::to_node_space;
using testing::volume;

MeshRef ref(const LocalMesh& m) { return {m.vertices, m.triangles}; }

// A wall 10 long, 0.2 thick and 3 high, volume 6.
LocalMesh wall() { return box_mesh({0, 0, 0}, {10, 0.2, 3}); }

void expect_box(const LocalMesh& m, const Aabb& want) { testing::expect_bounds(m.vertices, want); }

TEST(BooleanOp, WallMinusBoxes) {
  struct Case {
    std::string name;
    LocalMesh cutter;
    std::size_t triangles;
    double volume;  // positive: the result faces outward
  };
  const Case cases[] = {
      {"through", box_mesh({4, -0.1, 1}, {6, 0.3, 2}), 68, 5.6},
      {"flush", box_mesh({4, 0, 1}, {6, 0.2, 2}), 60, 5.6},
      // Within 1e-5 of the wall's faces counts as on them.
      {"flush within tolerance", box_mesh({4, 1e-6, 1}, {6, 0.2 - 1e-6, 2}), 60, 5.6},
      {"pocket", box_mesh({4, -0.1, 1}, {6, 0.1, 2}), 70, 5.8},
      {"notch in the top", box_mesh({4, -0.1, 2}, {6, 0.3, 4}), 48, 5.6},
      // No plane of this box cuts the wall.
      {"apart", box_mesh({20, 5, 5}, {21, 6, 6}), 12, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = boolean_op(kBooleanDifference, ref(wall()), ref(c.cutter));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->triangles.size(), c.triangles);
    EXPECT_NEAR(volume(*r), c.volume, 1e-5);
    expect_box(*r, {{0, 0, 0}, {10, 0.2, 3}});
  }
}

TEST(BooleanOp, CutterApartKeepsEveryTriangleWithItsWinding) {
  const LocalMesh w = wall();
  const auto r = boolean_op(kBooleanDifference, ref(w), ref(box_mesh({20, 5, 5}, {21, 6, 6})));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->vertices.size(), 36u);
  // Each result triangle is one of the wall's, its corners in the same cyclic order.
  for (std::size_t t = 0; t < r->triangles.size(); ++t) {
    const auto& idx = r->triangles[t].indices;
    EXPECT_EQ(idx[0], 3 * t);
    bool found = false;
    for (const core::Triangle& wt : w.triangles) {
      for (int rot = 0; rot < 3 && !found; ++rot) {
        found = w.vertices[wt.indices[rot]] == r->vertices[idx[0]] &&
                w.vertices[wt.indices[(rot + 1) % 3]] == r->vertices[idx[1]] &&
                w.vertices[wt.indices[(rot + 2) % 3]] == r->vertices[idx[2]];
      }
    }
    EXPECT_TRUE(found) << "triangle " << t;
  }
}

TEST(BooleanOp, EnclosingCutterLeavesAnEmptyMesh) {
  const auto r = boolean_op(kBooleanDifference, ref(wall()), ref(box_mesh({-1, -1, -1}, {11, 1, 4})));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->vertices.empty());
  EXPECT_TRUE(r->triangles.empty());
}

TEST(BooleanOp, UnionAndIntersection) {
  const LocalMesh a = box_mesh({0, 0, 0}, {2, 2, 2});
  const LocalMesh b = box_mesh({1, 1, 1}, {3, 3, 3});
  const auto u = boolean_op(kBooleanUnion, ref(a), ref(b));
  ASSERT_TRUE(u);
  EXPECT_NEAR(volume(*u), 15.0, 1e-9);
  expect_box(*u, {{0, 0, 0}, {3, 3, 3}});

  const auto i = boolean_op(kBooleanIntersection, ref(a), ref(b));
  ASSERT_TRUE(i);
  EXPECT_EQ(i->triangles.size(), 12u);
  EXPECT_NEAR(volume(*i), 1.0, 1e-9);
  expect_box(*i, {{1, 1, 1}, {2, 2, 2}});
  // Every code above the difference intersects.
  EXPECT_EQ(boolean_op(200, ref(a), ref(b)), i);
}

TEST(BooleanOp, OperandWithoutUsableTriangleGivesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const LocalMesh empty;
  const LocalMesh out_of_range{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 3}}}};
  const LocalMesh collinear{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{{0, 1, 2}}, {{0, 0, 1}}}};
  const LocalMesh not_finite{{{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, inf, 0}}, {{{0, 1, 2}}, {{1, 2, 3}}}};
  const LocalMesh w = wall();
  for (const LocalMesh* bad : {&empty, &out_of_range, &collinear, &not_finite}) {
    EXPECT_EQ(boolean_op(kBooleanDifference, ref(w), ref(*bad)), std::unexpected(BooleanFailure::NoPolygons));
    EXPECT_EQ(boolean_op(kBooleanUnion, ref(*bad), ref(w)), std::unexpected(BooleanFailure::NoPolygons));
  }
}

// Node geometry holds x and y exchanged with the local triangle order, so both operands face
// inward there. Cut as they are, a wall minus its opening came out as the opening's two
// slabs, and a flush opening removed the wall.
TEST(SubtractInNodeSpace, WallWithOpeningsKeepsTheWall) {
  struct Case {
    std::string name;
    std::vector<LocalMesh> openings;
    std::size_t triangles;
    double volume;
  };
  const Case cases[] = {
      {"one opening", {box_mesh({4, -0.1, 1}, {6, 0.3, 2})}, 68, 5.6},
      {"flush opening", {box_mesh({4, 0, 1}, {6, 0.2, 2})}, 60, 5.6},
      {"two openings", {box_mesh({1, -0.1, 1}, {3, 0.3, 2}), box_mesh({6, -0.1, 0.5}, {8, 0.3, 2.5})}, 151, 4.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalMesh m = to_node_space(wall());
    for (const LocalMesh& opening : c.openings) {
      const LocalMesh cutter = to_node_space(opening);
      auto r = subtract_in_node_space(ref(m), ref(cutter));
      ASSERT_TRUE(r);
      m = std::move(*r);
    }
    EXPECT_EQ(m.triangles.size(), c.triangles);
    // Still in the node's convention: inward as stored, the wall's volume once exchanged back.
    EXPECT_NEAR(volume(m), -c.volume, 1e-9);
    EXPECT_NEAR(volume(to_node_space(m)), c.volume, 1e-9);
    expect_box(m, {{0, 0, 0}, {0.2, 10, 3}});
  }
}

TEST(SubtractInNodeSpace, CutterApartIsNotApplied) {
  const LocalMesh w = to_node_space(wall());
  const LocalMesh apart = to_node_space(box_mesh({10.5, 0, 0}, {11, 0.2, 3}));
  EXPECT_EQ(subtract_in_node_space(ref(w), ref(apart)), std::unexpected(BooleanFailure::Apart));
  // A cutter touching the wall's end face meets its box: it is applied and removes nothing.
  const LocalMesh touching = to_node_space(box_mesh({10, 0, 0}, {11, 0.2, 3}));
  const auto r = subtract_in_node_space(ref(w), ref(touching));
  ASSERT_TRUE(r);
  EXPECT_NEAR(volume(*r), -6.0, 1e-9);
  EXPECT_EQ(subtract_in_node_space(ref(w), ref(LocalMesh{})), std::unexpected(BooleanFailure::NoPolygons));
}

// A convex solid makes a tree as deep as its face count.
TEST(BooleanOp, DeepTreeOfAManySidedPrism) {
  constexpr std::uint32_t kSides = 2000;
  LocalMesh prism;
  for (std::uint32_t k = 0; k < kSides; ++k) {
    const double t = 2 * M_PI * k / kSides;
    prism.vertices.push_back({std::cos(t), std::sin(t), 0});
  }
  for (std::uint32_t k = 0; k < kSides; ++k) prism.vertices.push_back({prism.vertices[k].x, prism.vertices[k].y, 1});
  for (std::uint32_t k = 0; k < kSides; ++k) {
    const std::uint32_t n = (k + 1) % kSides;
    prism.triangles.push_back({{k, n, n + kSides}});
    prism.triangles.push_back({{k, n + kSides, k + kSides}});
    if (k > 0 && n > 0) {
      prism.triangles.push_back({{0, n, k}});
      prism.triangles.push_back({{kSides, kSides + k, kSides + n}});
    }
  }
  const double whole = volume(prism);
  const auto r = boolean_op(kBooleanDifference, ref(prism), ref(box_mesh({-2, -2, 0.5}, {2, 2, 2})));
  ASSERT_TRUE(r);
  EXPECT_NEAR(volume(*r), whole / 2, 1e-9);
  // Neighbouring corners lie within the 1e-5 of each other's side planes, so the box's faces
  // keep corners a little outside the circle.
  testing::expect_bounds(r->vertices, {{-1, -1, 0}, {1, 1, 0.5}}, 1e-5);
}

// Deterministic operands of every awkward kind: far-off coordinates, coincident and collinear
// corners, faces in common, NaN and infinities, open soups of triangles. None may crash, hang
// or give an index outside its vertices or a coordinate that is not a number. Near 1e12 the
// rounding of a triangle's own corners exceeds the plane tolerance, so a triangle sent down
// the tree with the plane it defines came back to define it again, without end.
TEST(BooleanOp, RandomisedOperandsEndWithValidMeshes) {
  std::mt19937_64 rng(20240526);
  auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (double(rng() >> 11) * 0x1.0p-53); };
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300, 0.0};

  auto random_box = [&](double origin, double scale) {
    // Corners on a coarse grid, so that faces often coincide with the other operand's.
    auto grid = [&] { return origin + scale * std::round(uniform(0, 8)) / 4; };
    Point3 lo{grid(), grid(), grid()}, hi{grid(), grid(), grid()};
    if (pick(4) == 0) hi = {lo.x + scale * 1e-7, hi.y, hi.z};  // a sliver
    return box_mesh(lo, hi);
  };
  auto random_soup = [&](double origin, double scale) {
    LocalMesh m;
    const std::size_t n = 3 + pick(12);
    for (std::size_t i = 0; i < n; ++i) {
      m.vertices.push_back({origin + scale * uniform(0, 1), origin + scale * uniform(0, 1), scale * uniform(0, 1)});
    }
    for (std::size_t t = 0; t < 2 * n; ++t) {
      // Some indices repeat (degenerate triangles), some are out of range.
      m.triangles.push_back({{static_cast<std::uint32_t>(pick(n)), static_cast<std::uint32_t>(pick(n)),
                              static_cast<std::uint32_t>(pick(n + 1))}});
    }
    if (pick(3) == 0) m.vertices[pick(n)].y = specials[pick(std::size(specials))];
    return m;
  };

  std::size_t meshes = 0;
  for (int round = 0; round < 400; ++round) {
    const double origin = round % 5 == 4 ? 1e12 : (round % 2 ? 1e9 : 0.0);
    const double scale = round % 3 ? 10.0 : 1e-3;
    const LocalMesh a = pick(2) ? random_box(origin, scale) : random_soup(origin, scale);
    const LocalMesh b = pick(2) ? random_box(origin, scale) : random_soup(origin, scale);
    const auto op = static_cast<std::uint8_t>(pick(4));
    for (const BooleanResult& r : {boolean_op(op, ref(a), ref(b)), subtract_in_node_space(ref(a), ref(b))}) {
      if (!r) continue;
      ++meshes;
      for (const core::Triangle& t : r->triangles) {
        for (const std::uint32_t i : t.indices) ASSERT_LT(i, r->vertices.size());
      }
      for (const Point3& p : r->vertices) {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
      }
    }
  }
  EXPECT_GT(meshes, 200u);
}

// Two soups of crossing triangles split each other into pieces roughly with the square of
// their size; the operation stops at its budget instead of running for minutes.
TEST(BooleanOp, HostileOperandsStopAtTheBudget) {
  std::mt19937_64 rng(7);
  auto soup = [&] {
    LocalMesh m;
    for (std::uint32_t t = 0; t < 3000; ++t) {
      for (int k = 0; k < 3; ++k) {
        m.vertices.push_back({double(rng() % 1000) / 100, double(rng() % 1000) / 100, double(rng() % 1000) / 100});
      }
      m.triangles.push_back({{3 * t, 3 * t + 1, 3 * t + 2}});
    }
    return m;
  };
  const LocalMesh a = soup(), b = soup();
  EXPECT_EQ(boolean_op(kBooleanUnion, ref(a), ref(b)), std::unexpected(BooleanFailure::OverBudget));
}

}  // namespace
}  // namespace brelo::ifc
