// Openings cut out of one element as the scene builder does it, all together: a wall with 200
// window openings through it, a slab with 400 coffers (20 × 20 pockets from below), a slab with
// 50, 500 and 5,000 openings through it on a square grid, and 20,000 walls with one opening
// each (the cost of a single small cut). Meshes are boxes in node space (x and y exchanged,
// triangle order kept). Counters: the final triangle count and the cuts that gave up (should
// be 0). The scaling case cuts a slab with n and with 4n openings.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "ifc/csg/bsp.hpp"
#include "scaling.hpp"

namespace {

using brelo::core::Point3;
using brelo::ifc::LocalMesh;

// A closed box facing outward, then stored as node geometry holds it.
LocalMesh node_box(Point3 lo, Point3 hi) {
  LocalMesh m;
  m.vertices = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  m.triangles = {{{0, 2, 1}}, {{0, 3, 2}}, {{4, 5, 6}}, {{4, 6, 7}}, {{0, 1, 5}}, {{0, 5, 4}},
                 {{1, 2, 6}}, {{1, 6, 5}}, {{2, 3, 7}}, {{2, 7, 6}}, {{3, 0, 4}}, {{3, 4, 7}}};
  for (Point3& p : m.vertices) std::swap(p.x, p.y);
  return m;
}

struct Element {
  LocalMesh body;
  std::vector<LocalMesh> openings;
};

Element wall_with_openings(int count) {
  Element e;
  e.body = node_box({0, 0, 0}, {1.5 * count + 0.5, 0.3, 3.0});
  for (int i = 0; i < count; ++i) {
    e.openings.push_back(node_box({0.5 + 1.5 * i, -0.1, 0.9}, {1.5 + 1.5 * i, 0.4, 2.1}));
  }
  return e;
}

Element slab_with_coffers(int per_side) {
  Element e;
  e.body = node_box({0, 0, 0}, {1.2 * per_side + 0.2, 1.2 * per_side + 0.2, 0.4});
  for (int i = 0; i < per_side; ++i) {
    for (int j = 0; j < per_side; ++j) {
      e.openings.push_back(node_box({0.2 + 1.2 * i, 0.2 + 1.2 * j, -0.1}, {1.2 + 1.2 * i, 1.2 + 1.2 * j, 0.25}));
    }
  }
  return e;
}

// A slab 0.3 thick with `count` openings 0.4 square through it, on a 1 m grid.
Element slab_with_openings(int count) {
  int per_side = 1;
  while (per_side * per_side < count) ++per_side;
  Element e;
  e.body = node_box({0, 0, 0}, {1.0 * per_side + 0.3, 1.0 * per_side + 0.3, 0.3});
  for (int k = 0; k < count; ++k) {
    const double x = 0.5 + (k % per_side), y = 0.5 + (k / per_side);
    e.openings.push_back(node_box({x, y, -0.1}, {x + 0.4, y + 0.4, 0.4}));
  }
  return e;
}

// The element with all its openings cut; false when the cut gave up or changed nothing.
bool cut(const Element& e, LocalMesh& out) {
  std::vector<brelo::ifc::MeshRef> cutters;
  cutters.reserve(e.openings.size());
  for (const LocalMesh& o : e.openings) cutters.push_back({o.vertices, o.triangles});
  auto r = brelo::ifc::subtract_all_in_node_space({e.body.vertices, e.body.triangles}, cutters);
  if (!r) return false;
  out = std::move(*r);
  return true;
}

void cut_all(benchmark::State& state, const Element& e) {
  std::size_t triangles = 0, failed = 0;
  for (auto _ : state) {
    LocalMesh m;
    failed = cut(e, m) ? 0 : 1;
    triangles = m.triangles.size();
    benchmark::DoNotOptimize(m);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["failed_cuts"] = static_cast<double>(failed);
}

void BM_WallWith200Openings(benchmark::State& state) { cut_all(state, wall_with_openings(200)); }
BENCHMARK(BM_WallWith200Openings)->Unit(benchmark::kMillisecond);

void BM_SlabWith400Coffers(benchmark::State& state) { cut_all(state, slab_with_coffers(20)); }
BENCHMARK(BM_SlabWith400Coffers)->Unit(benchmark::kMillisecond);

void BM_SlabWithOpenings(benchmark::State& state) {
  cut_all(state, slab_with_openings(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SlabWithOpenings)->Arg(50)->Arg(500)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Many small hosts, each with one opening: what a model of walls and windows spends per cut.
void BM_WallsWithOneOpening(benchmark::State& state) {
  const Element e = wall_with_openings(1);
  const auto walls = static_cast<std::size_t>(state.range(0));
  std::size_t triangles = 0, failed = 0;
  for (auto _ : state) {
    triangles = failed = 0;
    for (std::size_t k = 0; k < walls; ++k) {
      LocalMesh m;
      if (!cut(e, m)) ++failed;
      triangles += m.triangles.size();
      benchmark::DoNotOptimize(m);
    }
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["failed_cuts"] = static_cast<double>(failed);
}
BENCHMARK(BM_WallsWithOneOpening)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A slab with n and with 4n openings apart: near 4 when each opening costs the same.
void BM_SlabOpeningsScaling(benchmark::State& state) {
  brelo_bench::scaling_case(
      state, static_cast<std::size_t>(state.range(0)),
      [](std::size_t n) { return slab_with_openings(static_cast<int>(n)); },
      [](const Element& e) {
        LocalMesh m;
        cut(e, m);
        return m.triangles.size();
      });
}
BENCHMARK(BM_SlabOpeningsScaling)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
