#include "ifc/csg/bsp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <tuple>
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

// Edges not met by the same edge running the other way as often, with corners at one position
// taken as one vertex: 0 for a closed surface without T-junctions.
std::size_t open_edges(const LocalMesh& m) {
  std::map<std::tuple<double, double, double>, std::size_t> ids;
  auto id = [&](std::uint32_t v) {
    const Point3& p = m.vertices[v];
    return ids.try_emplace({p.x, p.y, p.z}, ids.size()).first->second;
  };
  std::map<std::pair<std::size_t, std::size_t>, int> edges;
  for (const core::Triangle& t : m.triangles) {
    for (int k = 0; k < 3; ++k) ++edges[{id(t.indices[k]), id(t.indices[(k + 1) % 3])}];
  }
  std::size_t open = 0;
  for (const auto& [e, n] : edges) {
    const auto back = edges.find({e.second, e.first});
    if (back == edges.end() || back->second != n) ++open;
  }
  return open;
}

void expect_closed(const LocalMesh& m) { EXPECT_EQ(open_edges(m), 0u); }

TEST(BooleanOp, WallMinusBoxes) {
  struct Case {
    std::string name;
    LocalMesh cutter;
    std::size_t triangles;
    double volume;  // positive: the result faces outward
    // Corners that lie off each other by less than the tolerance stay apart by that much.
    bool closed = true;
  };
  const Case cases[] = {
      // Front and back: a rectangle round a hole, 8 triangles each; the four sides and the
      // hole's four sides 2 each.
      {"through", box_mesh({4, -0.1, 1}, {6, 0.3, 2}), 32, 5.6},
      {"flush", box_mesh({4, 0, 1}, {6, 0.2, 2}), 32, 5.6},
      // Within 1e-5 of the wall's faces counts as on them.
      {"flush within tolerance", box_mesh({4, 1e-6, 1}, {6, 0.2 - 1e-6, 2}), 32, 5.6, false},
      // The front with its hole (8), the pocket's four sides and bottom (10), the rest (10).
      {"pocket", box_mesh({4, -0.1, 1}, {6, 0.1, 2}), 28, 5.8},
      // Front and back with the notch (6 each), the top in two (4), the notch's three sides
      // (6), bottom and ends (6).
      {"notch in the top", box_mesh({4, -0.1, 2}, {6, 0.3, 4}), 28, 5.6},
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
    if (c.closed) expect_closed(*r);
  }
}

// The planes of a cutter reach across every face they meet; the pieces they leave on one face
// are put back together, so that a box with a square hole through it has the triangles of
// its faces: two rings of 8, four outer and four inner sides of 2.
TEST(BooleanOp, CutPiecesOfAFaceComeBackTogether) {
  const LocalMesh box = box_mesh({0, 0, 0}, {1, 1, 1});
  const LocalMesh hole = box_mesh({0.25, 0.25, -0.5}, {0.75, 0.75, 1.5});
  const auto tube = boolean_op(kBooleanDifference, ref(box), ref(hole));
  ASSERT_TRUE(tube);
  EXPECT_EQ(tube->triangles.size(), 32u);
  EXPECT_NEAR(volume(*tube), 0.75, 1e-12);
  expect_box(*tube, {{0, 0, 0}, {1, 1, 1}});
  {
    SCOPED_TRACE("tube");
    expect_closed(*tube);
  }

  {
    // Coplanar faces of both operands: a corner of one lies on an edge of the other.
    SCOPED_TRACE("L");
    const auto l = boolean_op(kBooleanUnion, ref(box_mesh({0, 0, 0}, {0.25, 1, 1})), ref(box_mesh({0, 0, 0}, {1, 0.25, 1})));
    ASSERT_TRUE(l);
    // Each bar's faces but where they overlap: the L's two ends (8 each), four sides.
    EXPECT_EQ(l->triangles.size(), 20u);
    expect_closed(*l);
  }
  // The same tube put back together from four bars: union and intersection close as well.
  LocalMesh bars = box_mesh({0, 0, 0}, {0.25, 1, 1});
  for (const LocalMesh& bar : {box_mesh({0.75, 0, 0}, {1, 1, 1}), box_mesh({0, 0, 0}, {1, 0.25, 1}),
                               box_mesh({0, 0.75, 0}, {1, 1, 1})}) {
    auto u = boolean_op(kBooleanUnion, ref(bars), ref(bar));
    ASSERT_TRUE(u);
    bars = std::move(*u);
  }
  EXPECT_NEAR(volume(bars), 0.75, 1e-12);
  expect_box(bars, {{0, 0, 0}, {1, 1, 1}});
  {
    SCOPED_TRACE("bars");
    expect_closed(bars);
  }
  const auto core_of = boolean_op(kBooleanIntersection, ref(box), ref(hole));
  ASSERT_TRUE(core_of);
  EXPECT_EQ(core_of->triangles.size(), 12u);
  EXPECT_NEAR(volume(*core_of), 0.25, 1e-12);
  expect_closed(*core_of);
}

// A wall 51 m long with 50 windows cut one after another, as openings are: each cut leaves its
// hole and nothing across the rest of the wall, so the triangles stay near those of 51 boxes.
TEST(BooleanOp, WallWithFiftyOpeningsStaysSmall) {
  for (const bool node_space : {false, true}) {
    SCOPED_TRACE(node_space);
    LocalMesh m = box_mesh({0, 0, 0}, {51, 0.3, 3});
    for (int i = 0; i < 50; ++i) {
      const LocalMesh opening = box_mesh({0.5 + i, -0.1, 1}, {1.3 + i, 0.4, 2.2});
      auto r = node_space ? subtract_in_node_space(ref(to_node_space(m)), ref(to_node_space(opening)))
                          : boolean_op(kBooleanDifference, ref(m), ref(opening));
      ASSERT_TRUE(r);
      m = node_space ? to_node_space(*r) : std::move(*r);
    }
    EXPECT_LE(m.triangles.size(), 2u * 51 * 12);
    EXPECT_NEAR(volume(m), 51 * 0.3 * 3 - 50 * 0.8 * 0.3 * 1.2, 1e-9);
    expect_box(m, {{0, 0, 0}, {51, 0.3, 3}});
    expect_closed(m);
  }
}

// Twice its area over its longest side: how thick a triangle is.
double thickness(const LocalMesh& m, const core::Triangle& t) {
  const Point3 a = m.vertices[t.indices[0]], b = m.vertices[t.indices[1]], c = m.vertices[t.indices[2]];
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
  auto length = [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); };
  const double longest = std::max({length(ux, uy, uz), length(vx, vy, vz), length(c.x - b.x, c.y - b.y, c.z - b.z)});
  return length(cx, cy, cz) / longest;
}

// Exporters round, so a cutter meant to be flush with a slab's top and bottom lies a fraction
// of a micrometre off them. With a tolerance of 1e-5 in the file's unit (10 nm in millimetres)
// these faces did not coincide: a cutter ending just inside the slab left a skin of no
// thickness over the cut, which kept the slab's whole box. The tolerance is a length.
TEST(BooleanOp, CutterOffTheFacesByRoundingCutsAMillimetreSlab) {
  EXPECT_DOUBLE_EQ(boolean_tolerance(1.0), 1e-5);
  EXPECT_DOUBLE_EQ(boolean_tolerance(0.001), 1e-2);
  EXPECT_DOUBLE_EQ(boolean_tolerance(0.3048), 1e-5 / 0.3048);
  for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) EXPECT_EQ(boolean_tolerance(bad), 1e-5);

  // A slab 6 m by 3 m, 300 mm thick, in millimetres; the cutter takes off its last metre.
  const LocalMesh slab = box_mesh({0, 0, 0}, {6000, 3000, 300});
  for (const double off : {1e-3, -1e-3, 1.5e-4, -1.5e-4, 1.5e-3, -1.5e-3}) {
    SCOPED_TRACE(off);
    const LocalMesh cutter = box_mesh({5000, -100, off}, {7000, 3100, 300 - off});
    for (const bool node_space : {false, true}) {
      const auto r = node_space ? subtract_in_node_space(ref(to_node_space(slab)), ref(to_node_space(cutter)),
                                                         boolean_tolerance(0.001))
                                : boolean_op(kBooleanDifference, ref(slab), ref(cutter), boolean_tolerance(0.001));
      ASSERT_TRUE(r);
      const LocalMesh m = node_space ? to_node_space(*r) : *r;
      // Corners within the tolerance of a face stay where they are: the hole's sides may reach
      // a micrometre past the slab.
      testing::expect_bounds(m.vertices, {{0, 0, 0}, {5000, 3000, 300}}, 2e-3);
      EXPECT_NEAR(volume(m), 5000.0 * 3000 * 300, 2e-3 * 5000 * 3000);
      for (const core::Triangle& t : m.triangles) EXPECT_GT(thickness(m, t), 1e-3);
    }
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
      {"one opening", {box_mesh({4, -0.1, 1}, {6, 0.3, 2})}, 32, 5.6},
      {"flush opening", {box_mesh({4, 0, 1}, {6, 0.2, 2})}, 32, 5.6},
      // Front and back with two holes (14 each), four sides, two holes' sides.
      {"two openings", {box_mesh({1, -0.1, 1}, {3, 0.3, 2}), box_mesh({6, -0.1, 0.5}, {8, 0.3, 2.5})}, 52, 4.8},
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
  // Neighbouring corners lie within the 1e-5 of each other's side planes, so the box's faces
  // keep corners a little outside the circle, and the volume is right to the tolerance times
  // the side's area.
  EXPECT_NEAR(volume(*r), whole / 2, 1e-5 * 2 * M_PI * 0.5);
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

// The operations of a file share its work budget: each takes what it cost. At exactly that
// cost the operation gives the mesh it gives unbounded; one piece less and it stops, the
// budget passed with its message, and every later operation gives up before it starts.
TEST(BooleanWork, OperationsShareTheFilesBudget) {
  const LocalMesh w = wall();
  const LocalMesh cutter = box_mesh({1, -0.1, 1}, {2, 0.3, 2});
  const LocalMesh cutters[] = {cutter, box_mesh({4, -0.1, 1}, {5, 0.3, 2})};
  const auto node_wall = to_node_space(w);
  const std::vector<LocalMesh> node_cutters = {to_node_space(cutters[0]), to_node_space(cutters[1])};
  const MeshRef node_refs[] = {ref(node_cutters[0]), ref(node_cutters[1])};
  const struct {
    std::string_view name;
    std::function<BooleanResult(core::ExpansionBudget*)> op;
  } cases[] = {
      {"boolean_op", [&](core::ExpansionBudget* b) { return boolean_op(kBooleanDifference, ref(w), ref(cutter),
                                                                       kBooleanToleranceMetres, b); }},
      {"subtract_in_node_space", [&](core::ExpansionBudget* b) {
         return subtract_in_node_space(ref(node_wall), node_refs[0], kBooleanToleranceMetres, b); }},
      {"subtract_all_in_node_space", [&](core::ExpansionBudget* b) {
         return subtract_all_in_node_space(ref(node_wall), node_refs, kBooleanToleranceMetres, b); }},
  };
  for (const auto& c : cases) {
    const BooleanResult unbounded = c.op(nullptr);
    ASSERT_TRUE(unbounded) << c.name;
    core::ExpansionBudget measure(core::ExpansionLimits{1, UINT64_MAX});
    ASSERT_EQ(c.op(&measure), unbounded) << c.name;
    const std::uint64_t cost = measure.work_used();
    ASSERT_GT(cost, 0u) << c.name;

    core::ExpansionBudget exact(core::ExpansionLimits{1, cost});
    EXPECT_EQ(c.op(&exact), unbounded) << c.name;
    EXPECT_FALSE(exact.passed()) << c.name;
    EXPECT_EQ(exact.work_used(), cost) << c.name;

    // A group of cutters cut one at a time keeps the cuts made before the budget ran out; the
    // file is refused all the same.
    core::ExpansionBudget short_by_one(core::ExpansionLimits{1, cost - 1});
    EXPECT_NE(c.op(&short_by_one), unbounded) << c.name;
    EXPECT_TRUE(short_by_one.passed()) << c.name;
    EXPECT_EQ(short_by_one.message(), "document takes more than " + std::to_string(cost - 1) + " steps to build")
        << c.name;

    // Twice the cost fits two operations; the third has nothing left.
    core::ExpansionBudget twice(core::ExpansionLimits{1, 2 * cost});
    EXPECT_TRUE(c.op(&twice)) << c.name;
    EXPECT_TRUE(c.op(&twice)) << c.name;
    EXPECT_FALSE(twice.passed()) << c.name;
    EXPECT_NE(c.op(&twice), unbounded) << c.name;
    EXPECT_TRUE(twice.passed()) << c.name;
  }
}

// An operation over its own budget is given up as ever, the file's budget not passed: its cost
// is taken, and the file goes on.
TEST(BooleanWork, AnOperationOverItsOwnBudgetLeavesTheFilesBudget) {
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
  core::ExpansionBudget budget(core::ExpansionLimits{1, 100'000'000});
  EXPECT_EQ(boolean_op(kBooleanUnion, ref(a), ref(b), kBooleanToleranceMetres, &budget),
            std::unexpected(BooleanFailure::OverBudget));
  EXPECT_FALSE(budget.passed());
  // Its own budget of pieces, the last cut making two, and its sortings.
  EXPECT_GE(budget.work_used(), piece_budget(6000));
  EXPECT_TRUE(boolean_op(kBooleanDifference, ref(wall()), ref(box_mesh({1, -0.1, 1}, {2, 0.3, 2})),
                         kBooleanToleranceMetres, &budget));
}

// The box from `lo` to `hi` turned by `angle` about the vertical through its centre.
LocalMesh turned_box(Point3 lo, Point3 hi, double angle) {
  LocalMesh m = box_mesh(lo, hi);
  const double cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2, c = std::cos(angle), s = std::sin(angle);
  for (Point3& p : m.vertices) {
    const double x = p.x - cx, y = p.y - cy;
    p = {cx + c * x - s * y, cy + s * x + c * y, p.z};
  }
  return m;
}

// Openings cut together give the solid that cutting them one after another gives: the same
// box and volume, closed, and no more triangles. Openings apart from one another share one
// operation; those that overlap or touch go to later ones.
TEST(SubtractAllInNodeSpace, SameSolidAsCuttingOneAtATime) {
  struct Case {
    std::string name;
    LocalMesh host;
    std::vector<LocalMesh> openings;
    double volume;  // of the host with its openings, outward
    bool closed = true;
  };
  std::vector<Case> cases;
  {
    // A slab 0.3 thick, 6 × 6 openings 0.4 square through it on a 1 m grid.
    Case c{"slab with openings through", box_mesh({0, 0, 0}, {6.3, 6.3, 0.3}), {}, 6.3 * 6.3 * 0.3 - 36 * 0.16 * 0.3, false};
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) c.openings.push_back(box_mesh({0.5 + i, 0.5 + j, -0.1}, {0.9 + i, 0.9 + j, 0.4}));
    }
    cases.push_back(std::move(c));
  }
  {
    // Pockets from below, 0.25 deep into a slab 0.4 thick.
    Case c{"slab with coffers", box_mesh({0, 0, 0}, {5.0, 5.0, 0.4}), {}, 5.0 * 5.0 * 0.4 - 16 * 1.0 * 0.25, false};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        c.openings.push_back(box_mesh({0.2 + 1.2 * i, 0.2 + 1.2 * j, -0.1}, {1.2 + 1.2 * i, 1.2 + 1.2 * j, 0.25}));
      }
    }
    cases.push_back(std::move(c));
  }
  // Windows 0.4 wide through the wall between heights z0 and z1, starting at each x given:
  // enough of them that the openings are cut together, not one at a time.
  auto low_row = [](std::vector<LocalMesh> openings, std::vector<double> xs, double z0, double z1) {
    for (const double x : xs) openings.push_back(box_mesh({x, -0.1, z0}, {x + 0.4, 0.3, z1}));
    return openings;
  };
  // The wall (volume 6): openings through, one cutting off its end, one notching its top, a
  // door reaching below its bottom.
  cases.push_back({"wall with openings at its edges",
                   wall(),
                   low_row({box_mesh({1, -0.1, 1}, {2, 0.3, 2}), box_mesh({9.5, -0.1, -1}, {11, 0.3, 4}),
                            box_mesh({3, -0.1, 2.5}, {4, 0.3, 3.5}), box_mesh({5, -0.1, -0.5}, {6, 0.3, 2}),
                            box_mesh({7, -0.1, 1}, {8, 0.3, 2})},
                           {0.2, 2.3, 4.3, 6.3, 8.3}, 0.2, 0.6),
                   6.0 - 0.2 * (1 + 1.5 + 0.5 + 2 + 1 + 5 * 0.16)});
  {
    // Diamonds: every opening turned 45° about the vertical, so no plane is the host's.
    Case c{"slab with turned openings", box_mesh({0, 0, 0}, {4.0, 4.0, 0.3}), {}, 4.0 * 4.0 * 0.3 - 16 * 0.16 * 0.3};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        c.openings.push_back(turned_box({0.3 + i, 0.3 + j, -0.1}, {0.7 + i, 0.7 + j, 0.4}, std::numbers::pi / 4));
      }
    }
    cases.push_back(std::move(c));
  }
  // Overlapping and touching openings cannot share an operation, yet give the same solid.
  cases.push_back({"overlapping openings",
                   wall(),
                   low_row({box_mesh({1, -0.1, 1}, {3, 0.3, 2}), box_mesh({2, -0.1, 1.5}, {4, 0.3, 2.5}),
                            box_mesh({6, -0.1, 1}, {7, 0.3, 2}), box_mesh({2.5, -0.1, 0.5}, {3.5, 0.3, 1.2})},
                           {0.2, 1.2, 4.5, 5.5, 7.5, 8.5}, 0.1, 0.4),
                   6.0 - 0.2 * (2 + 2 - 0.5 + 1 + 0.7 - 0.1 + 6 * 0.12), false});
  cases.push_back({"touching openings",
                   wall(),
                   low_row({box_mesh({1, -0.1, 1}, {2, 0.3, 2}), box_mesh({2, -0.1, 1}, {3, 0.3, 2}),
                            box_mesh({3, -0.1, 1}, {4, 0.3, 2.5})},
                           {0.2, 1.2, 4.5, 5.5, 7.5, 8.5}, 0.1, 0.4),
                   6.0 - 0.2 * (1 + 1 + 1.5 + 6 * 0.12), false});
  cases.push_back({"one opening inside another",
                   wall(),
                   low_row({box_mesh({1, -0.1, 1}, {3, 0.3, 2}), box_mesh({1.5, -0.2, 1.2}, {2.5, 0.4, 1.8})},
                           {0.2, 1.2, 3.5, 4.5, 5.5, 7.5, 8.5}, 0.1, 0.4),
                   6.0 - 0.2 * (2 + 7 * 0.12), false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalMesh host = to_node_space(c.host);
    std::vector<LocalMesh> openings;
    for (const LocalMesh& o : c.openings) openings.push_back(to_node_space(o));

    LocalMesh one_by_one = host;
    for (const LocalMesh& o : openings) {
      auto r = subtract_in_node_space(ref(one_by_one), ref(o));
      ASSERT_TRUE(r || r.error() == BooleanFailure::Apart);
      if (r) one_by_one = std::move(*r);
    }
    std::vector<MeshRef> cutters;
    for (const LocalMesh& o : openings) cutters.push_back(ref(o));
    const auto together = subtract_all_in_node_space(ref(host), cutters);
    ASSERT_TRUE(together);

    EXPECT_NEAR(volume(to_node_space(one_by_one)), c.volume, 1e-9);
    EXPECT_NEAR(volume(to_node_space(*together)), c.volume, 1e-9);
    const auto want = core::points_bounds(one_by_one.vertices);
    ASSERT_TRUE(want);
    expect_box(*together, *want);
    // Closed wherever cutting one at a time gives a closed mesh (it leaves T-junctions where
    // openings overlap, touch or stand in rows sharing the planes of their sides).
    EXPECT_EQ(open_edges(one_by_one) == 0, c.closed);
    if (c.closed) expect_closed(*together);
    // No more triangles, unless for corners kept where one at a time leaves a T-junction.
    if (open_edges(*together) >= open_edges(one_by_one)) {
      EXPECT_LE(together->triangles.size(), one_by_one.triangles.size());
    }
  }
}

// A few openings are cut one at a time: the very mesh cutting them in turn gives.
TEST(SubtractAllInNodeSpace, FewOpeningsGiveTheMeshOfCuttingInTurn) {
  const LocalMesh host = to_node_space(wall());
  std::vector<LocalMesh> openings;
  for (int i = 0; i < 8; ++i) openings.push_back(to_node_space(box_mesh({0.5 + i, -0.1, 1}, {1.0 + i, 0.3, 2})));
  LocalMesh one_by_one = host;
  std::vector<MeshRef> cutters;
  for (const LocalMesh& o : openings) {
    auto r = subtract_in_node_space(ref(one_by_one), ref(o));
    ASSERT_TRUE(r);
    one_by_one = std::move(*r);
    cutters.push_back(ref(o));
  }
  const auto together = subtract_all_in_node_space(ref(host), cutters);
  ASSERT_TRUE(together);
  EXPECT_EQ(*together, one_by_one);
}

TEST(SubtractAllInNodeSpace, NothingToCut) {
  const LocalMesh w = to_node_space(wall());
  const LocalMesh apart = to_node_space(box_mesh({10.5, 0, 0}, {11, 0.2, 3}));
  const LocalMesh far = to_node_space(box_mesh({20, 0, 0}, {21, 0.2, 3}));
  const LocalMesh unusable{{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{{0, 1, 2}}}};
  const std::vector<MeshRef> cutters{ref(apart), ref(far), ref(LocalMesh{}), ref(unusable)};
  EXPECT_EQ(subtract_all_in_node_space(ref(w), cutters), std::unexpected(BooleanFailure::Apart));
  EXPECT_EQ(subtract_all_in_node_space(ref(w), {}), std::unexpected(BooleanFailure::Apart));
  EXPECT_EQ(subtract_all_in_node_space(ref(LocalMesh{}), cutters), std::unexpected(BooleanFailure::NoPolygons));
}

// Each box joins the first group that no earlier box meeting it holds, in order: what grouping
// by every pair of boxes gives, for boxes apart, touching, overlapping, nested, identical, with
// sides that are NaN or infinite.
TEST(GroupApart, FirstGroupNoEarlierMeetingBoxHolds) {
  const auto by_every_pair = [](std::span<const Aabb> boxes) {
    const auto meet = [](const Aabb& a, const Aabb& b) {
      return !(a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y || b.max.y < a.min.y ||
               a.max.z < b.min.z || b.max.z < a.min.z);
    };
    std::vector<std::uint32_t> group(boxes.size());
    std::uint32_t groups = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      std::vector<bool> taken(boxes.size() + 1, false);
      for (std::size_t j = 0; j < i; ++j) {
        if (meet(boxes[i], boxes[j])) taken[group[j]] = true;
      }
      while (taken[group[i]]) ++group[i];
      groups = std::max(groups, group[i] + 1);
    }
    CutterGroups out;
    out.starts.push_back(0);
    for (std::uint32_t g = 0; g < groups; ++g) {
      for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        if (group[i] == g) out.members.push_back(i);
      }
      out.starts.push_back(static_cast<std::uint32_t>(out.members.size()));
    }
    return out;
  };
  std::mt19937_64 rng(11);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Corners on a coarse grid, so that boxes often touch, coincide or nest.
    const int span = 2 + round % 12;
    std::vector<Aabb> boxes;
    const std::size_t n = rng() % 120;
    for (std::size_t k = 0; k < n; ++k) {
      if (!boxes.empty() && rng() % 4 == 0) {
        boxes.push_back(boxes[rng() % boxes.size()]);
        continue;
      }
      double c[6];
      for (int a = 0; a < 3; ++a) {
        const double lo = double(rng() % span), hi = lo + double(rng() % 3);
        c[a] = lo;
        c[a + 3] = hi;
      }
      Aabb b{{c[0], c[1], c[2]}, {c[3], c[4], c[5]}};
      if (rng() % 40 == 0) b.min.y = b.max.y = nan;
      if (rng() % 40 == 0) b.max.z = inf;
      boxes.push_back(b);
    }
    CutterCounts counts;
    const auto groups = group_apart(boxes, nullptr, &counts);
    ASSERT_TRUE(groups);
    EXPECT_EQ(*groups, by_every_pair(boxes));
  }
}

// Grouping and cutting look at work that grows with the cutters, not their square: identical
// openings through a wall each make a group of their own and skip the groups before; openings
// apart from every mesh of an element are set aside for each mesh without being grouped; a
// slab's openings apart from one another make one group, each looked up in a tree of them.
TEST(GroupApart, WorkGrowsLinearly) {
  const auto wall_with_same_openings = [](std::size_t n) {
    const LocalMesh host = to_node_space(wall());
    const LocalMesh opening = to_node_space(box_mesh({4, -0.1, 1}, {6, 0.3, 2}));
    const std::vector<MeshRef> cutters(n, ref(opening));
    PreparedCutters prepared = prepare_cutters(cutters);
    const auto r = subtract_all_in_node_space(ref(host), prepared);
    EXPECT_TRUE(r);
    if (r) {
      EXPECT_NEAR(volume(to_node_space(*r)), 5.6, 1e-9);
    }
    EXPECT_TRUE(prepared.groups);
    EXPECT_EQ(prepared.groups ? prepared.groups->starts.size() - 1 : 0, n);
    EXPECT_EQ(prepared.counts.set_aside, 0u);
    return prepared.counts.tested;
  };
  const std::uint64_t same = wall_with_same_openings(40);
  EXPECT_LE(wall_with_same_openings(160), 4 * same + 8);

  const auto meshes_apart = [](std::size_t n, std::size_t meshes) {
    const LocalMesh host = to_node_space(wall());
    const LocalMesh opening = to_node_space(box_mesh({20, 20, 20}, {21, 21, 21}));
    const std::vector<MeshRef> cutters(n, ref(opening));
    PreparedCutters prepared = prepare_cutters(cutters);
    for (std::size_t m = 0; m < meshes; ++m) {
      EXPECT_EQ(subtract_all_in_node_space(ref(host), prepared), std::unexpected(BooleanFailure::Apart));
    }
    EXPECT_FALSE(prepared.groups);
    EXPECT_EQ(prepared.counts.set_aside, n * meshes);
    return prepared.counts.tested;
  };
  EXPECT_EQ(meshes_apart(100, 50), 50u);
  EXPECT_EQ(meshes_apart(400, 200), 200u);

  const auto grid = [](std::size_t per_side) {
    std::vector<Aabb> boxes;
    for (std::size_t i = 0; i < per_side; ++i) {
      for (std::size_t j = 0; j < per_side; ++j) {
        boxes.push_back(Aabb{{double(i), double(j), 0}, {i + 0.5, j + 0.5, 1}});
      }
    }
    CutterCounts counts;
    const auto groups = group_apart(boxes, nullptr, &counts);
    EXPECT_TRUE(groups);
    EXPECT_EQ(groups ? groups->starts.size() - 1 : 0, 1u);
    return counts.tested;
  };
  // Each box is looked up in a tree of them: a few boxes for each level.
  for (const std::size_t per_side : {10, 40}) {
    const double n = double(per_side * per_side);
    EXPECT_LE(double(grid(per_side)), 3 * n * std::log2(n)) << per_side;
  }
}

// Cutters prepared once for every mesh of an element leave each mesh, however often it is
// listed, the solid the file gives: the host's volume less that of the openings within it, and
// the very mesh cutters prepared for that mesh alone give. Cutters that cannot reach a mesh are
// set aside for it.
TEST(SubtractAllInNodeSpace, PreparedOnceForEveryMesh) {
  struct Host {
    LocalMesh mesh;
    double volume;  // less the openings within it, outward
  };
  struct Case {
    std::string name;
    std::vector<LocalMesh> openings;
    std::vector<Host> hosts;  // cut in turn with the same prepared cutters
    std::uint64_t set_aside;
  };
  // Windows 0.4 wide and 1 high through a wall from x0, one a metre: enough to be cut together.
  const auto windows = [](double x0, int n) {
    std::vector<LocalMesh> out;
    for (int i = 0; i < n; ++i) out.push_back(box_mesh({x0 + 0.5 + i, -0.1, 1}, {x0 + 0.9 + i, 0.3, 2}));
    return out;
  };
  const auto joined = [](std::vector<LocalMesh> a, const std::vector<LocalMesh>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The wall (volume 6) and one like it 20 further along x.
  const LocalMesh near_wall = wall(), far_wall = box_mesh({20, 0, 0}, {30, 0.2, 3});
  const double ten_windows = 6.0 - 10 * 0.4 * 0.2 * 1;
  // Three openings overlapping in turn and six windows: 6.5 m² of the wall's face.
  const double overlapped = 6.0 - 0.2 * (2 + 2 - 0.5 + 0.7 - 0.1 + 6 * 0.4);
  const Case cases[] = {
      {"openings apart", windows(0, 10),
       {{near_wall, ten_windows}, {near_wall, ten_windows}, {near_wall, ten_windows}},
       0},
      {"overlapping openings",
       joined({box_mesh({1, -0.1, 1}, {3, 0.3, 2}), box_mesh({2, -0.1, 1.5}, {4, 0.3, 2.5}),
               box_mesh({2.5, -0.1, 0.5}, {3.5, 0.3, 1.2})},
              windows(4, 6)),
       {{near_wall, overlapped}, {near_wall, overlapped}},
       0},
      {"identical openings", std::vector<LocalMesh>(12, box_mesh({4, -0.1, 1}, {6, 0.3, 2})),
       {{near_wall, 5.6}, {near_wall, 5.6}},
       0},
      {"one opening not reaching the host", joined(windows(0, 10), {box_mesh({20, 20, 20}, {21, 21, 21})}),
       {{near_wall, ten_windows}, {near_wall, ten_windows}},
       2},
      {"openings of two hosts", joined(windows(0, 10), windows(20, 10)),
       {{near_wall, ten_windows}, {far_wall, ten_windows}, {near_wall, ten_windows}, {far_wall, ten_windows}},
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LocalMesh> openings;
    for (const LocalMesh& o : c.openings) openings.push_back(to_node_space(o));
    std::vector<MeshRef> cutters;
    for (const LocalMesh& o : openings) cutters.push_back(ref(o));
    PreparedCutters prepared = prepare_cutters(cutters);
    for (const Host& h : c.hosts) {
      const LocalMesh host = to_node_space(h.mesh);
      const auto r = subtract_all_in_node_space(ref(host), prepared);
      ASSERT_TRUE(r);
      EXPECT_NEAR(volume(to_node_space(*r)), h.volume, 1e-9);
      const auto alone = subtract_all_in_node_space(ref(host), cutters);
      ASSERT_TRUE(alone);
      EXPECT_EQ(*r, *alone);
    }
    EXPECT_EQ(prepared.counts.set_aside, c.set_aside);
  }
}

// A file's work that runs out while grouping stops the cut and is passed.
TEST(GroupApart, StopsAtTheFilesWork) {
  std::vector<Aabb> boxes(1000, Aabb{{0, 0, 0}, {1, 1, 1}});
  core::ExpansionBudget budget(core::ExpansionLimits{1, 500});
  EXPECT_FALSE(group_apart(boxes, &budget));
  EXPECT_TRUE(budget.passed());
}

}  // namespace
}  // namespace brelo::ifc
