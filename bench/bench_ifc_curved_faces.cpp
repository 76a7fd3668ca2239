// What curved faces cost to draw, per triangle, on three generated models read whole as
// `inspect` reads them:
//   Tanks/2000    the advanced-face model (2,000 tanks of a cylinder, two disks and two bicubic
//                 B-spline patches; 10.7 MB)
//   Spheres/2450  2,450 spheres of radius 1 m, each two hemispheres in one closed shell (1.9 MB)
//   Spheres/200   200 of them, the run to count instructions on:
//     valgrind --tool=callgrind bench_ifc_curved_faces --benchmark_filter=Spheres/200
//   (instructions per triangle: callgrind's total, less a run of --benchmark_filter=none, over
//   the triangles counter).
// Each reports the triangles drawn, a shape's share of them, the time per triangle and the heap
// the read holds at its peak.
//
//   bench_ifc_curved_faces --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include "core/ifc_document.hpp"
#include "heap_count.hpp"
#include "ifc/reader.hpp"
#include "ifc_model.hpp"

namespace {

using namespace brelo;

// Reads `text`, `state`'s iterations over, with its triangles (over `shapes`) and peak heap.
void read_counting(benchmark::State& state, const std::string& text, std::size_t shapes) {
  double seconds = 0;
  std::size_t peak = 0, triangles = 0;
  for (auto _ : state) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    const auto start = std::chrono::steady_clock::now();
    auto doc = ifc::parse_ifc_str(text);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, g_peak.load() - before);
    if (!doc) {
      state.SkipWithError("read failed");
      return;
    }
    triangles = core::triangle_count(*doc);
  }
  const double per_read = seconds / static_cast<double>(state.iterations());
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["tris_per_shape"] = static_cast<double>(triangles) / static_cast<double>(shapes);
  state.counters["ns_per_tri"] = triangles ? per_read * 1e9 / static_cast<double>(triangles) : 0.0;
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}

void BM_Tanks(benchmark::State& state) {
  static const std::string text = bench::make_ifc_model(bench::advanced_face_counts());
  read_counting(state, text, bench::advanced_face_counts().advanced_breps);
}

void BM_Spheres(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  read_counting(state, bench::make_sphere_model(count), count);
}

}  // namespace

BENCHMARK(BM_Tanks)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Spheres)->Arg(2450)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
