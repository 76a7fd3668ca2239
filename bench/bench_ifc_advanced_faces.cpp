// The IFC reader on a generated model of 2,000 tanks written as advanced B-reps, 10,000
// advanced faces in all (cylindrical, planar and bicubic B-spline): the whole read as
// `inspect` runs it, with its throughput over the file's size and the triangles it makes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/report_ifc.hpp"
#include "ifc/reader.hpp"
#include "ifc_model.hpp"

namespace {

using namespace brelo;

const std::string& model_text() {
  static const std::string text = bench::make_ifc_model(bench::advanced_face_counts());
  return text;
}

void BM_AdvancedFacesRead(benchmark::State& state) {
  const std::string& text = model_text();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto doc = ifc::parse_ifc_str(text);
    if (!doc) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(app::ifc_report("model.ifc", *doc));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double bytes = static_cast<double>(text.size());
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["MB_per_s"] = bytes / 1e6 / (seconds / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_AdvancedFacesRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
