// Chairs drawn from short arcs: 600 mapped instances of one chair of 10 extruded profiles, each
// outlined by 60 trimmed arcs of 0.2 to 2 degrees (the shape of a restaurant's Revit export).
// Reports the triangles one chair costs and the read's throughput over the file's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/ifc_document.hpp"
#include "ifc/reader.hpp"
#include "ifc_model.hpp"

namespace {

using namespace brelo;

constexpr std::size_t kChairs = 600;

const std::string& chairs_text() {
  static const std::string text = bench::make_chair_model(kChairs);
  return text;
}

void BM_ChairsRead(benchmark::State& state) {
  const std::string& text = chairs_text();
  double seconds = 0;
  std::size_t triangles = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto doc = ifc::parse_ifc_str(text);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!doc) {
      state.SkipWithError("read failed");
      return;
    }
    triangles = core::triangle_count(*doc);
  }
  const double bytes = static_cast<double>(text.size());
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["MB_per_s"] = bytes / 1e6 / (seconds / static_cast<double>(state.iterations()));
  state.counters["tris_per_chair"] = static_cast<double>(triangles) / static_cast<double>(kChairs);
}

}  // namespace

BENCHMARK(BM_ChairsRead)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
