// The IFC reader end to end on the generated building model of about 300 MB (50,000 walls,
// 20,000 openings, 5,000 windows, 10,000 mapped items, 1,000 linear placements, shared
// property sets, terrain): each phase on its own (STEP parse, scene build, inspect report)
// with its time, its throughput over the file's size and its heap at the peak, then the whole
// read as `inspect` runs it, the text let go once the entity table holds it, with the peak of
// the process's resident memory over it as well (the heap count misses the entity table,
// which lives in mapped memory; read the first repetition's, as later ones reuse memory the
// allocator kept). `brelo inspect` on the model written by ifc_model_writer holds about the
// same at its peak: 301.7 MB → 675 MB resident (2.2 × the file; it was 771 MB while the
// row lists of point coordinates and triangle indices took a value each).
//
// BRELO_IFC_MODEL_BYTES sets another model size (the counts scale with it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/report_ifc.hpp"
#include "heap_count.hpp"
#include "ifc/reader.hpp"
#include "ifc/scene/document.hpp"
#include "ifc/step/file.hpp"
#include "ifc_model.hpp"

namespace {

using namespace brelo;

const std::string& model_text() {
  static const std::string text = [] {
    const char* bytes = std::getenv("BRELO_IFC_MODEL_BYTES");
    const bench::IfcModelCounts counts =
        bytes ? bench::counts_for_bytes(std::strtoull(bytes, nullptr, 10)) : bench::end_to_end_counts();
    return bench::make_ifc_model(counts, 320u << 20);
  }();
  return text;
}

void set_counters(benchmark::State& state, double seconds_per_run, std::size_t peak) {
  const double bytes = static_cast<double>(model_text().size());
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["MB_per_s"] = bytes / 1e6 / seconds_per_run;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_x_file"] = static_cast<double>(peak) / bytes;
}

// Runs `f` once per iteration, timing it and measuring the heap it holds at its peak above
// what was live before it.
template <class F>
void measure(benchmark::State& state, F&& f) {
  std::size_t peak = 0;
  double seconds = 0;
  for (auto _ : state) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    const auto start = std::chrono::steady_clock::now();
    f();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, g_peak.load() - before);
  }
  set_counters(state, seconds / static_cast<double>(state.iterations()), peak);
}

void BM_StepParse(benchmark::State& state) {
  const std::string& text = model_text();
  measure(state, [&] {
    auto file = ifc::parse_step(text);
    if (!file) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(file);
  });
}

void BM_SceneBuild(benchmark::State& state) {
  auto file = ifc::parse_step(model_text());
  if (!file) {
    state.SkipWithError("parse failed");
    return;
  }
  measure(state, [&] {
    auto doc = ifc::build_document(*file);
    benchmark::DoNotOptimize(doc);
  });
}

void BM_Report(benchmark::State& state) {
  auto doc = ifc::parse_ifc_str(model_text());
  if (!doc) {
    state.SkipWithError("read failed");
    return;
  }
  measure(state, [&] {
    std::string report = app::ifc_report("model.ifc", *doc);
    benchmark::DoNotOptimize(report);
  });
}

// As `inspect` reads a file: the text is its own copy, let go once parsed; the peak counts
// the text too, as the process holds it.
void BM_EndToEnd(benchmark::State& state) {
  // Made before the first run is measured, whichever benchmarks the filter picks.
  model_text();
  std::size_t resident = 0;
  measure(state, [&] {
    reset_resident_peak();
    const std::size_t before = resident_bytes("VmRSS:");
    {
      std::optional<std::string> text(model_text());
      auto doc = ifc::parse_ifc_str(*text, [&] { text.reset(); });
      if (!doc) state.SkipWithError("read failed");
      else benchmark::DoNotOptimize(app::ifc_report("model.ifc", *doc));
    }
    resident = std::max(resident, resident_bytes("VmHWM:") - before);
  });
  const double bytes = static_cast<double>(model_text().size());
  state.counters["rss_peak_MB"] = static_cast<double>(resident) / 1e6;
  state.counters["rss_x_file"] = static_cast<double>(resident) / bytes;
}

}  // namespace

BENCHMARK(BM_StepParse)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(BM_SceneBuild)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
BENCHMARK(BM_EndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
