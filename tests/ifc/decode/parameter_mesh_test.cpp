#include "ifc/decode/parameter_mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace brelo::ifc {
namespace {

std::optional<double> no_creases(Vec2, Vec2) { return std::nullopt; }
bool unlimited(std::uint64_t, std::uint64_t) { return true; }

// Adds the points of a ring, each its own vertex where `surface` puts it.
template <class Surface>
std::vector<std::uint32_t> ring_of(ParameterMesh& mesh, const std::vector<Vec2>& uv, const Surface& surface) {
  std::vector<std::uint32_t> ring;
  for (const Vec2 p : uv) ring.push_back(mesh.add_point(p, mesh.add_vertex(surface(p)), surface(p)));
  return ring;
}

// The points of the rectangle [x0, x1] x [y0, y1], `per_side` to a side, counter-clockwise
// (clockwise when `backwards`).
std::vector<Vec2> rectangle(double x0, double y0, double x1, double y1, int per_side, bool backwards = false) {
  std::vector<Vec2> out;
  const Vec2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int side = 0; side < 4; ++side) {
    const Vec2 a = corners[side], b = corners[(side + 1) % 4];
    for (int k = 0; k < per_side; ++k) out.push_back(a + (b - a) * (static_cast<double>(k) / per_side));
  }
  if (backwards) std::reverse(out.begin(), out.end());
  return out;
}

const auto kFlat = [](Vec2 p) { return Vec3{p.x, p.y, 0.0}; };

// Twice the area of the triangles in the plane z = 0, counter-clockwise positive.
double flat_area2(const ParameterMesh& mesh) {
  double sum = 0.0;
  for (const auto& [a, b, c] : mesh.triangles()) {
    const Vec3 pa = mesh.vertices()[a], pb = mesh.vertices()[b], pc = mesh.vertices()[c];
    sum += cross(pb - pa, pc - pa).z;
  }
  return sum;
}

// The outer ring and the holes are filled between their own points, every one of them a
// corner, whichever way the rings run and however many points lie on one straight side.
TEST(ParameterMesh, FillsBetweenEveryRingPoint) {
  struct Case {
    const char* name;
    int per_side;
    bool backwards;
    bool hole;
    double area;
  };
  const Case cases[] = {{"corners only", 1, false, false, 12.0},     {"points on straight sides", 50, false, false, 12.0},
                        {"clockwise", 50, true, false, 12.0},        {"hole", 7, false, true, 11.0},
                        {"many on a side", 4000, false, false, 12.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterMesh mesh({1.0, 1.0});
    std::vector<std::vector<std::uint32_t>> rings{ring_of(mesh, rectangle(0, 0, 4, 3, c.per_side, c.backwards), kFlat)};
    if (c.hole) rings.push_back(ring_of(mesh, rectangle(1, 1, 2, 2, 3, true), kFlat));
    ASSERT_TRUE(mesh.fill(rings));
    std::set<std::uint32_t> corners;
    for (const auto& t : mesh.triangles()) corners.insert(t.begin(), t.end());
    std::size_t points = 0;
    for (const auto& ring : rings) points += ring.size();
    EXPECT_EQ(corners.size(), points);
    // Counter-clockwise, once over the region: no triangle turns the other way.
    EXPECT_NEAR(flat_area2(mesh) / 2.0, c.area, 1e-9);
    for (const auto& [a, b, t] : mesh.triangles()) {
      EXPECT_GT(cross(mesh.vertices()[b] - mesh.vertices()[a], mesh.vertices()[t] - mesh.vertices()[a]).z, 0.0);
    }
  }
}

// Rings that bound no area are refused.
TEST(ParameterMesh, RefusesRingsWithoutArea) {
  ParameterMesh mesh({1.0, 1.0});
  const std::vector<std::vector<std::uint32_t>> rings{ring_of(mesh, {{0, 0}, {1, 0}, {2, 0}, {1, 0.0}}, kFlat)};
  EXPECT_FALSE(mesh.fill(rings));
}

// A band round a closed surface between two rings, laid out as a face's region is: down the side
// of one ring a whole period, along a cut to the other ring, up that one's side and back along
// the cut, the cut's points laid evenly along the line between its ends. Every point of the cut
// lies on that line but for rounding: placing one must not lose its way between the triangles
// either side of the line, each of which, reckoned with rounding, may put it beyond the other.
TEST(ParameterMesh, FillsBandsCutAlongALineAskew) {
  constexpr double kPi = std::numbers::pi, kTau = 2 * kPi;
  constexpr int kRingPoints = 48;
  for (const double width : {kPi / 3, kPi / 2, kPi, 1.5 * kPi}) {
    for (int k = -100; k < 100; k += 2) {
      const double rise = k * 0.0013;
      const auto cut_points = static_cast<int>(width / 0.0736);
      std::vector<Vec2> band;
      for (int i = 0; i < kRingPoints; ++i) band.push_back({0.0, -kTau * i / kRingPoints});
      for (const auto& [from, to] : {std::pair{Vec2{0.0, -kTau}, Vec2{width, rise - kTau}},
                                    std::pair{Vec2{width, rise}, Vec2{0.0, 0.0}}}) {
        for (int i = 0; i < cut_points; ++i) band.push_back(from + (to - from) * (static_cast<double>(i) / cut_points));
        if (from.x == 0.0) {
          for (int i = 0; i < kRingPoints; ++i) band.push_back({width, rise - kTau + kTau * i / kRingPoints});
        }
      }
      ParameterMesh mesh({1.0, 0.25});
      const std::vector<std::vector<std::uint32_t>> rings{ring_of(mesh, band, kFlat)};
      ASSERT_TRUE(mesh.fill(rings)) << "width " << width << ", rise " << rise;
      EXPECT_NEAR(flat_area2(mesh) / 2.0, width * kTau, 1e-9) << "width " << width << ", rise " << rise;
    }
  }
}

// A bowl z = u^2 + v^2 over [-1, 1] x [-1, 1] between 32 points a side: refined until no
// triangle's centre strays from it by more than 1/60 of the triangle's size, and its area
// that of the bowl.
TEST(ParameterMesh, RefinesWithinItsRatio) {
  const auto bowl = [](Vec2 p) { return Vec3{p.x, p.y, p.x * p.x + p.y * p.y}; };
  ParameterMesh mesh({1.0, 1.0});
  const auto uv = rectangle(-1, -1, 1, 1, 32);
  const std::vector<std::vector<std::uint32_t>> rings{ring_of(mesh, uv, bowl)};
  ASSERT_TRUE(mesh.fill(rings));
  ASSERT_TRUE(mesh.refine(bowl, 1.0 / 60.0, 0.0, 1e-6, 65536, no_creases, unlimited));
  EXPECT_GT(mesh.vertices().size(), 2 * uv.size());
  double area = 0.0;
  for (const auto& [a, b, c] : mesh.triangles()) {
    const Vec3 pa = mesh.vertices()[a], pb = mesh.vertices()[b], pc = mesh.vertices()[c];
    area += length(cross(pb - pa, pc - pa)) / 2.0;
    const Vec3 centre = (pa + pb + pc) * (1.0 / 3.0);
    const double longest = std::max({length(pb - pa), length(pc - pb), length(pa - pc)});
    // The gap down the z axis, times the cosine of the bowl's slope: the distance from it.
    const double slope = std::sqrt(1.0 + 4.0 * (centre.x * centre.x + centre.y * centre.y));
    EXPECT_LE(std::abs(centre.z - (centre.x * centre.x + centre.y * centre.y)) / slope, longest / 60.0);
  }
  // The bowl's area by the midpoint rule on a fine grid.
  double truth = 0.0;
  constexpr int kCells = 2000;
  for (int i = 0; i < kCells; ++i) {
    for (int j = 0; j < kCells; ++j) {
      const double x = -1.0 + (i + 0.5) * 2.0 / kCells, y = -1.0 + (j + 0.5) * 2.0 / kCells;
      truth += std::sqrt(1.0 + 4.0 * x * x + 4.0 * y * y) * (2.0 / kCells) * (2.0 / kCells);
    }
  }
  EXPECT_NEAR(area, truth, truth * 2e-3);
}

// A point put in later (a cap's pole) splits the triangle it falls in; one on a point or
// outside the region is refused.
TEST(ParameterMesh, InsertsAPointInside) {
  ParameterMesh mesh({1.0, 1.0});
  const std::vector<std::vector<std::uint32_t>> rings{ring_of(mesh, rectangle(-1, -1, 1, 1, 1), kFlat)};
  ASSERT_TRUE(mesh.fill(rings));
  EXPECT_TRUE(mesh.insert({0.25, 0.0}, {0.25, 0.0, 0.0}));
  EXPECT_EQ(mesh.triangles().size(), 4u);
  EXPECT_FALSE(mesh.insert({0.25, 0.0}, {0.25, 0.0, 0.0}));
  EXPECT_FALSE(mesh.insert({3.0, 0.0}, {3.0, 0.0, 0.0}));
  EXPECT_NEAR(flat_area2(mesh) / 2.0, 4.0, 1e-12);
}

// How far a triangle strays at worst from z = f(x, y) drawn over the parameters (x, y), at the
// points of a fine lattice over it, as a share of its tolerance (1/60 of its longest side).
template <class Surface>
double worst_stray(const ParameterMesh& mesh, const Surface& f) {
  double worst = 0.0;
  for (const auto& [a, b, c] : mesh.triangles()) {
    const Vec3 pa = mesh.vertices()[a], pb = mesh.vertices()[b], pc = mesh.vertices()[c];
    const Vec3 n = normalise_or_zero(cross(pb - pa, pc - pa));
    const double longest = std::max({length(pb - pa), length(pc - pb), length(pa - pc)});
    constexpr int kSteps = 16;
    for (int i = 0; i <= kSteps; ++i) {
      for (int j = 0; i + j <= kSteps; ++j) {
        const double l1 = static_cast<double>(i) / kSteps, l2 = static_cast<double>(j) / kSteps;
        const Vec3 q = pa * (1.0 - l1 - l2) + pb * l1 + pc * l2;
        worst = std::max(worst, std::abs(dot(f({q.x, q.y}) - q, n)) / (longest / 60.0));
      }
    }
  }
  return worst;
}

// The top of a 2 x 2 box bulging as a quadratic Bezier patch whose middle control point is
// raised 0.6 (z = 0.15 x (2 - x) y (2 - y)), first drawn as the four triangles about its middle
// point. Tested at their centres and sides' middles, they pass, though the surface lies farther
// off them between those points (0.0375, past 1/60 of 2); bounded by the surface's derivatives
// (|z_xx|, |z_yy| at most 0.3, |z_xy| 0.6, |z_xxy|, |z_xyy| 0.6, projected on each triangle's
// normal), every triangle comes within its tolerance. A flat surface, bounded by nothing, is
// not split at all.
TEST(ParameterMesh, BendsBoundTheStrayEverywhere) {
  const auto top = [](Vec2 p) { return Vec3{p.x, p.y, 0.15 * p.x * (2 - p.x) * p.y * (2 - p.y)}; };
  const auto bends = [](Vec2, Vec2, const Vec3& n, const Vec3&) -> std::optional<std::array<double, 8>> {
    const double z = std::abs(n.z);
    return std::array<double, 8>{INFINITY, 0.3 * z, 0.6 * z, 0.3 * z, 0.0, 0.6 * z, 0.6 * z, 0.0};
  };
  struct Case {
    const char* name;
    bool bounded;
    bool within;
  };
  for (const Case& c : {Case{"tested at points", false, false}, Case{"bounded", true, true}}) {
    SCOPED_TRACE(c.name);
    ParameterMesh mesh({1.0, 1.0});
    const std::vector<std::vector<std::uint32_t>> rings{ring_of(mesh, rectangle(0, 0, 2, 2, 1), top)};
    ASSERT_TRUE(mesh.fill(rings));
    ASSERT_TRUE(mesh.insert({1.0, 1.0}, top({1.0, 1.0})));
    ASSERT_TRUE(mesh.refine(top, 1.0 / 60.0, 0.0, 1e-6, 65536, no_creases, unlimited,
                            c.bounded ? ParameterMesh::BendsOver(bends) : ParameterMesh::BendsOver()));
    EXPECT_EQ(worst_stray(mesh, top) <= 1.0, c.within) << worst_stray(mesh, top);
  }
  const auto flat = [](Vec2 p) { return Vec3{p.x, p.y, 0.0}; };
  const auto none = [](Vec2, Vec2, const Vec3&, const Vec3&) -> std::optional<std::array<double, 8>> {
    return std::array<double, 8>{};
  };
  ParameterMesh mesh({1.0, 1.0});
  const std::vector<std::vector<std::uint32_t>> rings{ring_of(mesh, rectangle(0, 0, 8, 8, 4), flat)};
  ASSERT_TRUE(mesh.fill(rings));
  const std::size_t filled = mesh.triangle_count();
  ASSERT_TRUE(mesh.refine(flat, 1.0 / 60.0, 0.0, 1e-6, 65536, no_creases, unlimited, none));
  EXPECT_EQ(mesh.triangle_count(), filled);
}

}  // namespace
}  // namespace brelo::ifc
