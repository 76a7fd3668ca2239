// Filling large planar faces: an outline of many vertices with many holes, as the caps of
// detailed extrusions give them, and a self-crossing ring that drives the clipper through all
// of its fallback passes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

#include "core/polygon.hpp"

namespace {

using brelo::core::Point3;
using Ring = std::vector<Point3>;

// A concave outline: a circle whose radius wanders, with a little survey jitter, sampled at
// n vertices, counter-clockwise.
Ring wavy_outline(std::size_t n, double radius, std::mt19937& rng) {
  std::uniform_real_distribution<double> noise(-0.001, 0.001);
  Ring ring;
  ring.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    const double r = radius * (1.0 + 0.1 * std::sin(37 * a) + noise(rng));
    ring.push_back({r * std::cos(a), r * std::sin(a), 0.0});
  }
  return ring;
}

Ring small_circle(std::size_t n, double cx, double cy, double r) {
  Ring ring;
  for (std::size_t k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0.0});
  }
  return ring;
}

// 9,000 outline vertices and 100 holes of 10 vertices on a 10 x 10 grid: 10,000 vertices.
void BM_OutlineWithHoles(benchmark::State& state) {
  std::mt19937 rng(7);
  const Ring outer = wavy_outline(9000, 1000.0, rng);
  std::vector<Ring> holes;
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col < 10; ++col) {
      holes.push_back(small_circle(10, -540.0 + 120.0 * col, -540.0 + 120.0 * row, 30.0));
    }
  }
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto mesh = brelo::core::triangulate_with_holes(outer, holes);
    triangles = mesh ? mesh->triangles.size() : 0;
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_OutlineWithHoles)->Unit(benchmark::kMillisecond);

void BM_Outline(benchmark::State& state) {
  std::mt19937 rng(11);
  const auto n = static_cast<std::size_t>(state.range(0));
  const Ring outer = wavy_outline(n, 1000.0, rng);
  for (auto _ : state) {
    auto mesh = brelo::core::triangulate_with_holes(outer, {});
    benchmark::DoNotOptimize(mesh);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Outline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Random points joined in random order: nearly every edge crosses others.
void BM_SelfCrossingRing(benchmark::State& state) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> coord(-100.0, 100.0);
  Ring outer;
  for (std::int64_t k = 0; k < state.range(0); ++k) outer.push_back({coord(rng), coord(rng), 0.0});
  for (auto _ : state) {
    auto mesh = brelo::core::triangulate_with_holes(outer, {});
    benchmark::DoNotOptimize(mesh);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelfCrossingRing)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
