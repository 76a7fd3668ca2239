// Length scaling and bounds of a LandXML-shaped document holding a 5-million-point surface
// (120 MB of coordinates), walks over an IFC scene tree of 1 million nodes, and CRS-name
// resolution.
#include <benchmark/benchmark.h>

#include "core/coord.hpp"
#include "core/document.hpp"
#include "core/ifc_document.hpp"

namespace {

using namespace brelo::core;

constexpr std::size_t kPoints = 5'000'000;

// x cycles every 100000 points, y every 7919 and z every 97, so the points vary across the
// surface.
LandXmlDocument big_document() {
  LandXmlDocument d;
  Surface s;
  s.points.reserve(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i)
    s.points.push_back({5e6 + double(i % 100000) * 0.731, 3e5 + double(i % 7919) * 1.129,
                        10.5 + double(i % 97) * 0.01});
  d.surfaces.push_back(std::move(s));
  return d;
}

// Scaling by 0.3048 and then by its reciprocal brings the coordinates back near their start each
// iteration, so they do not drift over many runs. Each iteration passes over every point twice,
// hence the 2 in the bytes processed.
void BM_ScaleDocument(benchmark::State& state) {
  LandXmlDocument d = big_document();
  for (auto _ : state) {
    scale_linear_in_place(d, 0.3048);
    scale_linear_in_place(d, 1.0 / 0.3048);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 2 * kPoints * sizeof(Point3));
}
BENCHMARK(BM_ScaleDocument)->Unit(benchmark::kMillisecond);

void BM_BoundsAll(benchmark::State& state) {
  const LandXmlDocument d = big_document();
  for (auto _ : state) benchmark::DoNotOptimize(bounds_all(d));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kPoints * sizeof(Point3));
}
BENCHMARK(BM_BoundsAll)->Unit(benchmark::kMillisecond);

// 1000 storeys of 1000 elements, each element a 12-triangle mesh of 8 vertices.
IfcDocument big_tree() {
  IfcDocument doc;
  // One project, 1000 storeys of 1000 elements each: 1 + 1000 + 1,000,000 = 1,001,001 nodes, the
  // count the walk benchmarks report as items.
  IfcNode& project = doc.roots.emplace_back();
  project.children.reserve(1000);
  for (int s = 0; s < 1000; ++s) {
    IfcNode& storey = project.children.emplace_back();
    storey.children.reserve(1000);
    for (int e = 0; e < 1000; ++e) {
      IfcNode& element = storey.children.emplace_back();
      Mesh mesh;
      // The bits of c pick the corner: bit 0 adds 1 to x, bit 1 adds 1 to y, bit 2 sets z. For
      // example, c = 5 gives (e + 1, s, 1).
      for (int c = 0; c < 8; ++c)
        mesh.vertices.push_back({double(e) + (c & 1), double(s) + ((c >> 1) & 1), double(c >> 2)});
      // All 12 triangles repeat the same indices; only their count matters here.
      mesh.triangles.assign(12, Triangle{{0, 1, 2}});
      element.geometries.push_back(std::move(mesh));
    }
  }
  return doc;
}

void BM_IfcTreeWalks(benchmark::State& state) {
  IfcDocument doc = big_tree();
  // The matrix exchanges x and y. It is symmetric, so reading it by rows or by columns gives the
  // same result. Applying it twice restores the tree.
  const Matrix4 swap = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (auto _ : state) {
    apply_affine_in_place(doc.roots[0], swap, true);
    // A factor of 1.0 leaves the coordinates as they are but still walks every node.
    scale_linear_in_place(doc.roots[0], 1.0);
    benchmark::DoNotOptimize(triangle_count(doc));
    benchmark::DoNotOptimize(bounds(doc.roots[0], doc.prototypes));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 1'001'001);
}
BENCHMARK(BM_IfcTreeWalks)->Unit(benchmark::kMillisecond);

void BM_IfcTreeCopyAndFree(benchmark::State& state) {
  const IfcDocument doc = big_tree();
  for (auto _ : state) {
    // The copy is destroyed at the end of each iteration, so both the copy and the freeing are
    // timed.
    IfcDocument copy = doc;
    benchmark::DoNotOptimize(copy.roots.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 1'001'001);
}
BENCHMARK(BM_IfcTreeCopyAndFree)->Unit(benchmark::kMillisecond);

void BM_ResolveCrsName(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(resolve_crs_name("WGS 84 / UTM zone 33N"));
    benchmark::DoNotOptimize(resolve_crs_name("GDA2020 / MGA zone 56"));
    benchmark::DoNotOptimize(resolve_crs_name("Some Local Grid 1984 (modified)"));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 3);
}
BENCHMARK(BM_ResolveCrsName);

}  // namespace
