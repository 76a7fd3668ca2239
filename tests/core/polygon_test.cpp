#include "core/polygon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace brelo::core {
namespace {

using Ring = std::vector<Point3>;

Ring ring_xy(std::initializer_list<std::pair<double, double>> points) {
  Ring ring;
  for (const auto& [x, y] : points) ring.push_back({x, y, 0.0});
  return ring;
}

Ring reversed(Ring ring) {
  std::reverse(ring.begin(), ring.end());
  return ring;
}

Ring square(double x0, double y0, double side) {
  return ring_xy({{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}});
}

// A regular n-gon, counter-clockwise; `wobble` alternates the radius to make it concave.
Ring circle(std::size_t n, double cx, double cy, double r, double wobble = 0.0) {
  Ring ring;
  for (std::size_t k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    const double rr = r * (k % 2 == 0 ? 1.0 : 1.0 - wobble);
    ring.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), 0.0});
  }
  return ring;
}

double cross(const Point3& a, const Point3& b, const Point3& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double ring_area(const Ring& ring) {
  double twice = 0.0;
  for (std::size_t v = 0, u = ring.size() - 1; v < ring.size(); u = v++) {
    twice += ring[u].x * ring[v].y - ring[v].x * ring[u].y;
  }
  return std::abs(twice) / 2;
}

// Even-odd rule; the centroids tested never lie on a ring's border.
bool inside(const Ring& ring, double x, double y) {
  bool in = false;
  for (std::size_t v = 0, u = ring.size() - 1; v < ring.size(); u = v++) {
    const Point3& a = ring[u];
    const Point3& b = ring[v];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// What every answer must satisfy: valid indices, counter-clockwise triangles, and between them
// they cover the outer ring without the holes.
void expect_fills(const TriangulatedPolygon& mesh, const Ring& outer,
                  const std::vector<Ring>& holes) {
  double covered = 0.0;
  for (const Triangle& t : mesh.triangles) {
    for (const std::uint32_t i : t.indices) ASSERT_LT(i, mesh.vertices.size());
    const Point3& a = mesh.vertices[t.indices[0]];
    const Point3& b = mesh.vertices[t.indices[1]];
    const Point3& c = mesh.vertices[t.indices[2]];
    const double turn = cross(a, b, c);
    EXPECT_GT(turn, 0.0);
    covered += turn / 2;
    const double cx = (a.x + b.x + c.x) / 3;
    const double cy = (a.y + b.y + c.y) / 3;
    EXPECT_TRUE(inside(outer, cx, cy)) << "centroid " << cx << "," << cy << " outside";
    for (const Ring& hole : holes) {
      EXPECT_FALSE(inside(hole, cx, cy)) << "centroid " << cx << "," << cy << " in a hole";
    }
  }
  double expected = ring_area(outer);
  for (const Ring& hole : holes) expected -= ring_area(hole);
  EXPECT_NEAR(covered, expected, 1e-9 * std::max(1.0, expected));
}

struct Shape {
  std::string name;
  Ring outer;
  std::vector<Ring> holes;
};

std::vector<Shape> shapes() {
  std::vector<Shape> table;
  table.push_back({"convex hexagon", circle(6, 0, 0, 1), {}});
  Ring comb;
  for (int k = 0; k < 10; ++k) {
    comb.push_back({2.0 * k, 0, 0});
    comb.push_back({2.0 * k + 1, 0, 0});
  }
  comb.push_back({20, 0, 0});
  for (int k = 9; k >= 0; --k) {
    comb.push_back({2.0 * k + 2, 10, 0});
    comb.push_back({2.0 * k + 1.5, 2, 0});
    comb.push_back({2.0 * k + 1, 10, 0});
  }
  comb.push_back({0, 10, 0});
  table.push_back({"concave comb", comb, {}});
  table.push_back({"L-shape", ring_xy({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}), {}});
  table.push_back({"square, one hole", square(0, 0, 10), {square(3, 3, 4)}});
  table.push_back({"rectangle, several holes",
                   ring_xy({{0, 0}, {30, 0}, {30, 10}, {0, 10}}),
                   {square(2, 2, 3), circle(12, 15, 5, 3), square(22, 6, 2), square(22, 2, 2)}});
  // The rays to the right of the first two holes meet the third before the outer ring.
  table.push_back({"holes in a row",
                   square(0, 0, 20),
                   {square(2, 9, 2), square(8, 8, 4), square(15, 10, 3)}});
  table.push_back({"collinear vertices",
                   ring_xy({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {1.5, 2}, {0, 2},
                            {0, 1}}),
                   {ring_xy({{1, 0.5}, {1, 1.5}, {2, 1.5}, {2, 1}, {2, 0.5}})}});
  table.push_back({"duplicate vertices",
                   ring_xy({{0, 0}, {2, 0}, {2, 0}, {2, 2}, {1, 3}, {1, 3}, {0, 2}, {0, 0}}),
                   {}});
  // Two squares meeting at (1, 1), which the ring passes twice.
  table.push_back({"self-touching ring",
                   ring_xy({{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}),
                   {}});
  // A hole whose corner touches the outer ring from inside.
  table.push_back({"hole touching the outer ring",
                   square(0, 0, 4),
                   {ring_xy({{1, 1}, {4, 2}, {1, 3}})}});
  table.push_back({"500-gon", circle(500, 50, -20, 100, 0.1), {}});
  std::vector<Ring> many;
  for (int k = 0; k < 12; ++k) {
    many.push_back(circle(9, 40.0 * std::cos(k * 0.5), 40.0 * std::sin(k * 0.5), 4));
  }
  table.push_back({"500-gon, twelve holes", circle(500, 0, 0, 100, 0.05), many});
  return table;
}

TEST(TriangulateWithHoles, FillsEveryShapeInEitherOrientation) {
  for (const Shape& shape : shapes()) {
    for (int variant = 0; variant < 3; ++variant) {
      Shape s = shape;
      if (variant >= 1) s.outer = reversed(s.outer);
      if (variant == 2) {
        for (Ring& hole : s.holes) hole = reversed(hole);
      }
      SCOPED_TRACE(s.name + " variant " + std::to_string(variant));
      const auto mesh = triangulate_with_holes(s.outer, s.holes);
      ASSERT_TRUE(mesh.has_value());
      std::size_t expected_vertices = s.outer.size();
      for (const Ring& hole : s.holes) expected_vertices += hole.size();
      if (s.name == "duplicate vertices") --expected_vertices;  // its closing copy
      EXPECT_EQ(mesh->vertices.size(), expected_vertices);
      expect_fills(*mesh, s.outer, s.holes);
    }
  }
}

// Large shapes take the indexed paths: the tracked corners and the k-d index of the ear test
// where the walks repeat (the comb, the star) and the bridging of many holes through a grid
// of edges (1100 holes).
// Where no vertices are collinear, ear clipping gives n + 2h - 2 triangles.
struct LargeShape {
  std::string name;
  Ring outer;
  std::vector<Ring> holes;
  bool exact_count;
};

std::vector<LargeShape> large_shapes() {
  std::vector<LargeShape> table;
  // Teeth 1 wide and 9 high on a base: after the teeth, a long run of straight corners.
  Ring comb = ring_xy({{0, 0}, {2000, 0}});
  for (int t = 999; t >= 0; --t) {
    const double x = 2.0 * t;
    for (const auto& [px, py] : {std::pair{x + 1, 1.0}, {x + 1, 10.0}, {x, 10.0}, {x, 1.0}}) {
      comb.push_back({px, py, 0});
    }
  }
  table.push_back({"comb of 4002 points", comb, {}, false});
  table.push_back({"star of 4000 points", circle(4000, 0, 0, 100, 0.5), {}, true});
  // Holes on a grid, their sides in line with their neighbours': bridges run along them.
  std::vector<Ring> grid;
  for (int k = 0; k < 300; ++k) grid.push_back(reversed(square(1 + 3.0 * (k % 18), 1 + 3.0 * (k / 18), 2)));
  table.push_back({"300 holes on a grid", square(0, 0, 55), grid, false});
  // Holes moved off the lines, so no three vertices line up; enough of them that the rings'
  // edges and vertices are indexed for bridging.
  std::vector<Ring> jittered;
  for (int k = 0; k < 1100; ++k) {
    const double dx = 0.37 * std::sin(k * 1.7), dy = 0.41 * std::cos(k * 2.3);
    jittered.push_back(circle(5, 2 + 3.0 * (k % 34) + dx, 2 + 3.0 * (k / 34) + dy, 0.9));
  }
  table.push_back({"1100 holes off the lines", circle(7, 52, 52, 85), jittered, true});
  // Holes one above the other: each ray to the right reaches the far outer side.
  std::vector<Ring> column;
  for (int k = 0; k < 200; ++k) column.push_back(square(1, 1 + 3.0 * k, 2));
  table.push_back({"200 holes in a column", ring_xy({{0, 0}, {40, 0}, {40, 601}, {0, 601}}), column, false});
  // Squares of a checkerboard, each touching its diagonal neighbours at a corner.
  std::vector<Ring> board;
  for (int k = 0; k < 200; ++k) {
    const int row = k / 10, col = 2 * (k % 10) + row % 2;
    board.push_back(square(1 + col, 1 + row, 1));
  }
  table.push_back({"200 holes touching at corners", square(0, 0, 22), board, false});
  return table;
}

TEST(TriangulateWithHoles, LargeShapesFillExactly) {
  for (const LargeShape& s : large_shapes()) {
    SCOPED_TRACE(s.name);
    const auto mesh = triangulate_with_holes(s.outer, s.holes);
    ASSERT_TRUE(mesh.has_value());
    expect_fills(*mesh, s.outer, s.holes);
    std::size_t n = s.outer.size();
    for (const Ring& hole : s.holes) n += hole.size();
    if (s.exact_count) {
      EXPECT_EQ(mesh->triangles.size(), n + 2 * s.holes.size() - 2);
    } else {
      EXPECT_LE(mesh->triangles.size(), n + 2 * s.holes.size() - 2);
    }
  }
}

// Every edge of the outer ring and of the holes, between distinct points, is the side of a
// triangle, matched by the positions of its ends: no triangle side passes over a vertex.
// Where the rings are the boundaries of faces of a solid, a vertex passed over leaves a crack
// beside the edges of the faces that meet there.
void expect_edges_are_sides(const TriangulatedPolygon& mesh, const Ring& outer, const std::vector<Ring>& holes) {
  using Key = std::pair<double, double>;
  const auto ordered = [](const Key& a, const Key& b) { return a < b ? std::pair{a, b} : std::pair{b, a}; };
  std::vector<std::pair<Key, Key>> sides;
  for (const Triangle& t : mesh.triangles) {
    for (int k = 0; k < 3; ++k) {
      const Point3& a = mesh.vertices[t.indices[k]];
      const Point3& b = mesh.vertices[t.indices[(k + 1) % 3]];
      sides.push_back(ordered(Key{a.x, a.y}, Key{b.x, b.y}));
    }
  }
  std::sort(sides.begin(), sides.end());
  std::vector<Ring> rings{outer};
  rings.insert(rings.end(), holes.begin(), holes.end());
  for (const Ring& ring : rings) {
    for (std::size_t v = 0, u = ring.size() - 1; v < ring.size(); u = v++) {
      const Key a{ring[u].x, ring[u].y}, b{ring[v].x, ring[v].y};
      if (a == b) continue;
      EXPECT_TRUE(std::binary_search(sides.begin(), sides.end(), ordered(a, b)))
          << "edge (" << a.first << ", " << a.second << ")-(" << b.first << ", " << b.second << ") is no side";
    }
  }
}

Ring rectangle(double x0, double y0, double x1, double y1) { return ring_xy({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }

// Holes bridged along a line their sides lie on: the vertices the bridges pass over are taken
// out of the ring, and the triangles are cut at them again.
TEST(TriangulateWithHoles, RingEdgesAreTriangleSides) {
  // Letters cut into a plate, their tops in one line with the ray that bridges the right-most.
  const std::vector<Ring> letters = {ring_xy({{2, 3}, {3, 3}, {3, 6}, {2.5, 4}, {2, 6}}), rectangle(4, 3, 5, 6),
                                     rectangle(6, 3, 7, 6)};
  std::vector<Ring> grid;
  for (int k = 0; k < 300; ++k) grid.push_back(reversed(square(1 + 3.0 * (k % 18), 1 + 3.0 * (k / 18), 2)));
  const Shape cases[] = {
      {"two holes, their tops in line", square(0, 0, 10), {rectangle(2, 2, 3, 5), rectangle(4, 3, 5, 5)}},
      {"three holes, their tops in line",
       square(0, 0, 10),
       {rectangle(6, 2, 7, 5), rectangle(4, 3, 5, 5), rectangle(2, 1, 3, 5)}},
      {"letters", square(0, 0, 10), letters},
      {"collinear vertices",
       ring_xy({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {1.5, 2}, {0, 2}, {0, 1}}),
       {ring_xy({{1, 0.5}, {1, 1.5}, {2, 1.5}, {2, 1}, {2, 0.5}})}},
      {"300 holes on a grid", square(0, 0, 55), grid},
  };
  for (const Shape& s : cases) {
    SCOPED_TRACE(s.name);
    const auto mesh = triangulate_with_holes(s.outer, s.holes);
    ASSERT_TRUE(mesh.has_value());
    expect_fills(*mesh, s.outer, s.holes);
    expect_edges_are_sides(*mesh, s.outer, s.holes);
  }
}

TEST(TriangulateWithHoles, UnitSquareOpenClosedAndClockwise) {
  const Ring open = square(0, 0, 1);
  Ring closed = open;
  closed.push_back(open.front());
  const auto a = triangulate_with_holes(open, {});
  const auto b = triangulate_with_holes(closed, {});
  const auto c = triangulate_with_holes(reversed(open), {});
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->vertices, open);
  EXPECT_EQ(a->triangles.size(), 2u);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(c->triangles.size(), 2u);
  expect_fills(*a, open, {});
  expect_fills(*c, open, {});
}

TEST(TriangulateWithHoles, ClosingVertexRule) {
  const Ring open = square(0, 0, 1);
  struct Case {
    std::string name;
    Point3 last;
    std::size_t vertices;
    std::size_t triangles;  // 0: not fixed
  };
  const Case cases[] = {
      {"exact copy", {0, 0, 0}, 4, 2},
      {"within 1e-12", {0.9e-12, -0.9e-12, 0.5e-12}, 4, 2},
      {"1e-12 off in x", {1e-12, 0, 0}, 5, 0},
      // The clipper gets the corner twice and merges the copies.
      {"1e-12 off in z", {0, 0, 1e-12}, 5, 2},
      {"same plane point, other z", {0, 0, 7}, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ring ring = open;
    ring.push_back(c.last);
    const auto mesh = triangulate_with_holes(ring, {});
    ASSERT_TRUE(mesh.has_value());
    EXPECT_EQ(mesh->vertices.size(), c.vertices);
    if (c.triangles != 0) {
      EXPECT_EQ(mesh->triangles.size(), c.triangles);
    }
    expect_fills(*mesh, open, {});
  }
}

TEST(TriangulateWithHoles, NoneForUnusableInput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    Ring outer;
    std::vector<Ring> holes;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"two vertices", ring_xy({{0, 0}, {1, 0}}), {}},
      {"closed triangle of two", ring_xy({{0, 0}, {1, 0}, {0, 0}}), {}},
      {"three collinear", ring_xy({{0, 0}, {1, 1}, {2, 2}}), {}},
      {"all on one point", ring_xy({{1, 1}, {1, 1}, {1, 1}, {1, 1}}), {}},
      {"NaN", ring_xy({{0, 0}, {1, 0}, {nan, 1}, {0, 1}}), {}},
      {"NaN closing vertex", ring_xy({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {nan, 0}}), {}},
      {"infinity", ring_xy({{0, 0}, {inf, 0}, {1, 1}}), {}},
      {"NaN in a hole", square(0, 0, 4), {ring_xy({{1, 1}, {2, nan}, {2, 2}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(triangulate_with_holes(c.outer, c.holes).has_value());
  }
}

TEST(TriangulateWithHoles, SquareWithSquareHole) {
  const Ring outer = square(0, 0, 3);
  const Ring hole = square(1, 1, 1);
  const auto mesh = triangulate_with_holes(outer, std::vector<Ring>{hole});
  ASSERT_TRUE(mesh.has_value());
  Ring expected = outer;
  expected.insert(expected.end(), hole.begin(), hole.end());
  EXPECT_EQ(mesh->vertices, expected);
  EXPECT_EQ(mesh->triangles.size(), 8u);
  expect_fills(*mesh, outer, {hole});
}

TEST(TriangulateWithHoles, HoleRings) {
  const Ring outer = square(0, 0, 4);
  const Ring hole = square(1, 1, 2);
  Ring closed_hole = hole;
  closed_hole.push_back(hole.front());
  const auto plain = triangulate_with_holes(outer, std::vector<Ring>{hole});
  ASSERT_TRUE(plain.has_value());
  // An empty hole is no hole; a closed hole loses its closing copy.
  EXPECT_EQ(triangulate_with_holes(outer, std::vector<Ring>{{}, hole, {}}), plain);
  EXPECT_EQ(triangulate_with_holes(outer, std::vector<Ring>{closed_hole}), plain);

  // A one-vertex hole is an inner vertex of the fill.
  const auto steiner = triangulate_with_holes(outer, std::vector<Ring>{ring_xy({{2, 2}})});
  ASSERT_TRUE(steiner.has_value());
  EXPECT_EQ(steiner->vertices.size(), 5u);
  EXPECT_TRUE(std::ranges::any_of(steiner->triangles, [](const Triangle& t) {
    return std::ranges::find(t.indices, 4u) != t.indices.end();
  }));
  expect_fills(*steiner, outer, {});
}

TEST(TriangulateWithHoles, ThirdCoordinateIsCarriedNotUsed) {
  const Ring flat = square(0, 0, 1);
  Ring tilted = flat;
  for (std::size_t k = 0; k < tilted.size(); ++k) tilted[k].z = 10.0 * static_cast<double>(k) - 7;
  const auto a = triangulate_with_holes(flat, {});
  const auto b = triangulate_with_holes(tilted, {});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->vertices, tilted);
  EXPECT_EQ(a->triangles, b->triangles);
}

TEST(EarClip, RefusesMalformedCalls) {
  const std::vector<double> square_xy = {0, 0, 1, 0, 1, 1, 0, 1};
  const std::vector<std::size_t> none;
  EXPECT_FALSE(ear_clip(square_xy, none, 1).has_value());
  EXPECT_FALSE(ear_clip(std::vector<double>{0, 0, 1, 0, 1}, none, 2).has_value());
  EXPECT_FALSE(ear_clip(square_xy, std::vector<std::size_t>{5}, 2).has_value());
  EXPECT_FALSE(ear_clip(square_xy, std::vector<std::size_t>{3, 2}, 2).has_value());
  // Three numbers a vertex: the third is ignored.
  const auto answer = ear_clip(std::vector<double>{0, 0, 9, 1, 0, 9, 1, 1, 9}, none, 3);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 3u);
}

// The plane coordinates of `polygon` repeated `laps` times, as a composite curve repeating a
// circle gives them.
std::vector<double> wound_ring(const Ring& polygon, std::size_t laps) {
  std::vector<double> coords;
  for (std::size_t lap = 0; lap < laps; ++lap) {
    for (const Point3& p : polygon) {
      coords.push_back(p.x);
      coords.push_back(p.y);
    }
  }
  return coords;
}

// A ring that goes round one 16-gon 64 times, as a composite curve repeating a circle gives
// it: ears keep being blocked by the copies of their own corners and the passes keep
// splitting, about the square of the ring's length in steps. With the steps capped the call
// ends, and what the clipper has not filled by then is fanned: counter-clockwise triangles
// over the ring's own vertices, every lap covered, nothing outside the circle.
TEST(EarClip, RingWoundManyTimesEndsWithinItsSteps) {
  constexpr std::size_t kCorners = 16;
  constexpr std::size_t kLaps = 64;
  const Ring polygon = circle(kCorners, 0, 0, 1);
  const std::vector<double> coords = wound_ring(polygon, kLaps);
  const std::size_t n = kCorners * kLaps;
  const double disc = ring_area(polygon);
  struct Case {
    std::size_t step_limit;
    // Only when everything is fanned from one vertex: its copies make two flat triangles a
    // lap, which are dropped.
    std::size_t fan_triangles;
  };
  for (const Case& c : {Case{1, n - 2 * kLaps}, Case{20'000, 0}, Case{200'000, 0}, Case{0, 0}}) {
    SCOPED_TRACE("step limit " + std::to_string(c.step_limit));
    const auto answer = ear_clip(coords, {}, 2, c.step_limit);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->empty());
    ASSERT_EQ(answer->size() % 3, 0u);
    if (c.fan_triangles != 0) {
      EXPECT_EQ(answer->size() / 3, c.fan_triangles);
    }
    double covered = 0.0;
    for (std::size_t k = 0; k < answer->size(); k += 3) {
      const std::size_t a = (*answer)[k], b = (*answer)[k + 1], d = (*answer)[k + 2];
      ASSERT_LT(std::max({a, b, d}), n);
      const double turn = cross({coords[2 * a], coords[2 * a + 1], 0}, {coords[2 * b], coords[2 * b + 1], 0},
                                {coords[2 * d], coords[2 * d + 1], 0});
      EXPECT_GT(turn, 0.0);
      covered += turn / 2;
    }
    // Each lap encloses the disc once; a fan alone covers it exactly that often.
    if (c.fan_triangles != 0) {
      EXPECT_NEAR(covered, static_cast<double>(kLaps) * disc, 1e-9 * static_cast<double>(kLaps));
    } else {
      EXPECT_GE(covered, disc);
    }
  }
}

// The wound ring above against a file's work: the calls of one file draw their steps from one
// count. Two calls fit exactly in twice what one takes, with the triangles of a call without
// it; one step less and the second call ends early and the budget is passed.
TEST(EarClip, CallsDrawTheirStepsFromOneBudget) {
  constexpr std::size_t kCorners = 16;
  constexpr std::size_t kLaps = 64;
  const Ring polygon = circle(kCorners, 0, 0, 1);
  const std::vector<double> coords = wound_ring(polygon, kLaps);
  const auto alone = ear_clip(coords, {}, 2);
  ASSERT_TRUE(alone.has_value());
  ExpansionBudget measure({1, UINT64_MAX});
  ASSERT_EQ(ear_clip(coords, {}, 2, 0, &measure), alone);
  const std::uint64_t one = measure.work_used();
  ASSERT_GT(one, coords.size());

  ExpansionBudget exact({1, 2 * one * kWorkPerClipStep});
  EXPECT_EQ(ear_clip(coords, {}, 2, 0, &exact), alone);
  EXPECT_EQ(ear_clip(coords, {}, 2, 0, &exact), alone);
  EXPECT_FALSE(exact.passed());

  ExpansionBudget short_by_one({1, 2 * one * kWorkPerClipStep - 1});
  EXPECT_EQ(ear_clip(coords, {}, 2, 0, &short_by_one), alone);
  const auto cut = ear_clip(coords, {}, 2, 0, &short_by_one);
  ASSERT_TRUE(cut.has_value());
  EXPECT_TRUE(short_by_one.passed());
  EXPECT_EQ(short_by_one.message(), "document takes more than " + std::to_string(2 * one * kWorkPerClipStep - 1) +
                                        " steps to build");

  // Without a budget passed in, the thread's current one is drawn from.
  ExpansionBudget current({1, UINT64_MAX});
  {
    const BudgetScope scope(current);
    EXPECT_EQ(triangulate_with_holes(polygon, {}).has_value(), true);
    EXPECT_EQ(ear_clip(coords, {}, 2), alone);
  }
  EXPECT_GT(current.work_used(), one);
}

// Holes nested round one centre all bridge along one ray to one vertex, whose copies pile up
// where the later rays look: bridging them takes steps with the cube of their number. The
// steps are counted like the clipping's, so a call out of them leaves the holes not yet joined
// and ends.
TEST(EarClip, BridgingNestedHolesIsCounted) {
  const auto nested = [](std::size_t holes) {
    std::vector<double> coords;
    const auto add = [&](const Ring& ring) {
      for (const Point3& p : ring) {
        coords.push_back(p.x);
        coords.push_back(p.y);
      }
    };
    add(circle(33, 0, 0, static_cast<double>(holes) + 2));
    std::vector<std::size_t> starts;
    for (std::size_t h = 0; h < holes; ++h) {
      starts.push_back(coords.size() / 2);
      add(circle(33, 0, 0, static_cast<double>(holes - h) + 0.5));
    }
    return std::pair(coords, starts);
  };
  std::uint64_t last = 0;
  for (const std::size_t holes : {100, 200, 400}) {
    SCOPED_TRACE(holes);
    const auto [coords, starts] = nested(holes);
    ExpansionBudget measure({1, UINT64_MAX});
    ASSERT_TRUE(ear_clip(coords, starts, 2, 0, &measure).has_value());
    // Twice the holes, more than three times the steps.
    if (last != 0) {
      EXPECT_GT(measure.work_used(), 3 * last);
    }
    last = measure.work_used();
  }
  const auto [coords, starts] = nested(400);
  ExpansionBudget small({1, 100'000});
  const auto answer = ear_clip(coords, starts, 2, 0, &small);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->empty());
  EXPECT_TRUE(small.passed());
}

// Random rings cross themselves, repeat points and fold back; whatever comes out, the clipper
// must end, index only the given vertices and turn every triangle counter-clockwise.
TEST(TriangulateWithHoles, RandomRingsTerminate) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    const bool on_grid = round % 2 == 0;
    std::uniform_int_distribution<int> count(3, round < 380 ? 40 : 400);
    std::uniform_int_distribution<int> grid(0, 6);
    std::uniform_real_distribution<double> real(-100, 100);
    auto random_ring = [&](int n) {
      Ring ring;
      for (int k = 0; k < n; ++k) {
        if (on_grid) {
          ring.push_back({double(grid(rng)), double(grid(rng)), 0});
        } else {
          ring.push_back({real(rng), real(rng), 0});
        }
      }
      return ring;
    };
    const Ring outer = random_ring(count(rng));
    std::vector<Ring> holes;
    for (int h = round % 4; h > 0; --h) holes.push_back(random_ring(count(rng) % 8 + 1));
    SCOPED_TRACE("round " + std::to_string(round));
    const auto mesh = triangulate_with_holes(outer, holes);
    if (!mesh) continue;
    for (const Triangle& t : mesh->triangles) {
      for (const std::uint32_t i : t.indices) ASSERT_LT(i, mesh->vertices.size());
      EXPECT_GT(cross(mesh->vertices[t.indices[0]], mesh->vertices[t.indices[1]],
                      mesh->vertices[t.indices[2]]),
                0.0);
    }
  }
}

// `ring` turned by `degrees` about the origin and moved by (x, y): points on one line come off
// it by the rounding of the turn.
Ring turned(const Ring& ring, double degrees, double x, double y) {
  const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
  Ring out;
  for (const Point3& p : ring) out.push_back({x + c * p.x - s * p.y, y + s * p.x + c * p.y, 0.0});
  return out;
}

// Ear clipping, its triangles of no area flipped, as a triangulation over the rings' points.
TriangulatedPolygon clipped_and_flipped(const Ring& outer, const std::vector<Ring>& holes) {
  TriangulatedPolygon out;
  std::vector<double> coords;
  std::vector<std::size_t> starts;
  out.vertices = outer;
  for (const Ring& hole : holes) {
    starts.push_back(out.vertices.size());
    out.vertices.insert(out.vertices.end(), hole.begin(), hole.end());
  }
  for (const Point3& p : out.vertices) {
    coords.push_back(p.x);
    coords.push_back(p.y);
  }
  auto answer = ear_clip(coords, starts, 2);
  EXPECT_TRUE(answer.has_value());
  if (!answer) return out;
  flip_flat_triangles(coords, 2, *answer);
  for (std::size_t k = 0; k + 2 < answer->size(); k += 3) {
    out.triangles.push_back({{static_cast<std::uint32_t>((*answer)[k]), static_cast<std::uint32_t>((*answer)[k + 1]),
                              static_cast<std::uint32_t>((*answer)[k + 2])}});
  }
  return out;
}

// Vertices on a line but for the rounding of a turn (the points other faces end at along one
// side of a face, the feet of letters cut into a plate) make ears of no area, which clipping
// takes; flipped with the triangles across their longest sides they leave none, and the
// triangles still fill the polygon with every side of its rings a side of one.
TEST(EarClip, FlipsLeaveNoTriangleOfNoArea) {
  Ring side;
  for (int k = 0; k <= 8; ++k) side.push_back({static_cast<double>(k), 0, 0});
  for (const Point3& p : ring_xy({{8, 3}, {4, 1}, {0, 3}})) side.push_back(p);
  const Shape cases[] = {
      {"a side of nine points", side, {}},
      {"letters whose feet lie on one line",
       rectangle(0, 0, 20, 10),
       {rectangle(2, 3, 3, 7), ring_xy({{4, 3}, {4.5, 3}, {4.5, 5}, {5, 4}, {5.5, 5}, {5.5, 3}, {6, 3}, {6, 7}, {5, 5}, {4, 7}}),
        rectangle(8, 3, 9, 7), rectangle(11, 3, 12, 7)}},
  };
  for (const Shape& s : cases) {
    for (const double degrees : {0.0, 13.0, 37.0, 61.0, 141.0, 211.0, 299.0}) {
      SCOPED_TRACE(s.name + ", turned " + std::to_string(degrees) + " degrees");
      const Ring outer = turned(s.outer, degrees, 1000.0, -2000.0);
      std::vector<Ring> holes;
      for (const Ring& hole : s.holes) holes.push_back(turned(hole, degrees, 1000.0, -2000.0));
      const TriangulatedPolygon mesh = clipped_and_flipped(outer, holes);
      expect_fills(mesh, outer, holes);
      expect_edges_are_sides(mesh, outer, holes);
      for (const Triangle& t : mesh.triangles) {
        const Point3 &a = mesh.vertices[t.indices[0]], &b = mesh.vertices[t.indices[1]], &c = mesh.vertices[t.indices[2]];
        const double longest = std::max({std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - b.x, c.y - b.y),
                                         std::hypot(a.x - c.x, a.y - c.y)});
        EXPECT_GT(cross(a, b, c), 1e-9 * longest * longest)
            << "(" << a.x << ", " << a.y << ") (" << b.x << ", " << b.y << ") (" << c.x << ", " << c.y << ")";
      }
    }
  }
}

TEST(EarClip, FlipsChangeNothingOfAMalformedCall) {
  const std::vector<double> square_xy = {0, 0, 1, 0, 1, 1, 0, 1};
  std::vector<std::size_t> outside = {0, 1, 7};
  flip_flat_triangles(square_xy, 2, outside);
  EXPECT_EQ(outside, (std::vector<std::size_t>{0, 1, 7}));
  std::vector<std::size_t> ragged = {0, 1};
  flip_flat_triangles(square_xy, 2, ragged);
  EXPECT_EQ(ragged, (std::vector<std::size_t>{0, 1}));
}

}  // namespace
}  // namespace brelo::core
