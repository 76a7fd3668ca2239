// The IFC reader on a generated model of 2,000 tanks written as advanced B-reps, 10,000
// advanced faces in all (cylindrical, planar and bicubic B-spline): the whole read as
// `inspect` runs it, with its throughput over the file's size and the triangles it makes.
// Beside it, one wavy B-spline sheet under 64 and 256 faces within the same four edges, which
// must end within a few times what the largest real model of the corpus takes (read in the
// same run), with the heap each read holds at its peak.
//
//   bench_ifc_advanced_faces --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/report_ifc.hpp"
#include "corpus_files.hpp"
#include "heap_count.hpp"
#include "ifc/reader.hpp"
#include "ifc_model.hpp"

namespace {

using namespace brelo;

const std::string& model_text() {
  static const std::string text = bench::make_ifc_model(bench::advanced_face_counts());
  return text;
}

// Reads `text` as `inspect` does, `state`'s iterations over, with its size, speed and peak heap.
void read_whole(benchmark::State& state, const std::string& text) {
  double seconds = 0;
  std::size_t peak = 0;
  bool read = true;
  for (auto _ : state) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    const auto start = std::chrono::steady_clock::now();
    auto doc = ifc::parse_ifc_str(text);
    read = doc.has_value();
    if (doc) benchmark::DoNotOptimize(app::ifc_report("model.ifc", *doc));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, g_peak.load() - before);
  }
  const double bytes = static_cast<double>(text.size());
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["MB_per_s"] = bytes / 1e6 / (seconds / static_cast<double>(state.iterations()));
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["read"] = read ? 1.0 : 0.0;
}

void BM_AdvancedFacesRead(benchmark::State& state) { read_whole(state, model_text()); }

// The sheet under state.range(0) faces.
void BM_SheetFacesRead(benchmark::State& state) {
  read_whole(state, bench::make_sheet_model(static_cast<std::size_t>(state.range(0))));
}

// The largest IFC file of the corpus, the yardstick of the sheets' times.
void BM_LargestCorpusModel(benchmark::State& state) {
  const auto files = bench::corpus_files("ifc");
  if (files.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  read_whole(state, *std::max_element(files.begin(), files.end(),
                                      [](const std::string& a, const std::string& b) { return a.size() < b.size(); }));
}

}  // namespace

BENCHMARK(BM_AdvancedFacesRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LargestCorpusModel)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_SheetFacesRead)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
