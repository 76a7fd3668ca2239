// Triangle de-duplication of a finished document: 10,000,000 triangles in 10,000 meshes of
// 1,000 each, half of them repeating a triangle of an earlier mesh, in triangles per second
// and the heap the key set takes at its peak (bytes per triangle).
//
//   bench_ifc_dedupe --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <vector>

#include "heap_count.hpp"
#include "ifc/scene/dedupe.hpp"

namespace {

constexpr std::size_t kMeshes = 10000;
constexpr std::size_t kPerMesh = 1000;

// A strip of triangles per mesh; every second mesh lies where the one before it does.
brelo::core::IfcNode make_root() {
  brelo::core::IfcNode root;
  for (std::size_t m = 0; m < kMeshes; ++m) {
    brelo::core::Mesh mesh;
    const double y = static_cast<double>(m / 2) * 0.5;
    for (std::size_t i = 0; i <= kPerMesh / 2; ++i) {
      mesh.vertices.push_back({static_cast<double>(i) * 0.25, y, 0.0});
      mesh.vertices.push_back({static_cast<double>(i) * 0.25, y + 0.25, 0.1});
    }
    for (std::uint32_t i = 0; i + 2 < mesh.vertices.size() && mesh.triangles.size() < kPerMesh; ++i) {
      mesh.triangles.push_back({{i, i + 1, i + 2}});
    }
    brelo::core::IfcNode child;
    child.geometries.push_back(std::move(mesh));
    root.children.push_back(std::move(child));
  }
  return root;
}

void BM_DedupeTenMillion(benchmark::State& state) {
  std::size_t peak = 0;
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    brelo::core::IfcNode root = make_root();
    const std::size_t before = g_live.load();
    g_peak.store(before);
    state.ResumeTiming();
    brelo::ifc::TriangleKeySet keys;
    keys.reserve(brelo::ifc::mesh_triangle_count(root));
    brelo::ifc::dedupe_node_triangles(root, keys);
    kept = keys.size();
    peak = g_peak.load() - before;
    state.PauseTiming();
    root = {};
    state.ResumeTiming();
  }
  const double triangles = static_cast<double>(kMeshes * kPerMesh);
  state.counters["triangles/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["bytes/tri"] = static_cast<double>(peak) / triangles;
}
BENCHMARK(BM_DedupeTenMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
