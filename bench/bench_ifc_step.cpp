// Parsing IFC STEP text to the entity table: a generated ~500 MB IFC4 building model and the
// real files of the shared corpus, in MB/s, and the process's peak resident memory during the
// parse against the text's size (the text itself, read whole, is part of the peak).
//
//   bench_ifc_step --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ifc/step/file.hpp"
#include "corpus_files.hpp"
#include "ifc_model.hpp"

namespace {

constexpr std::size_t kTarget = 500'000'000;

const std::string& model() {
  static const std::string text = [] {
    const auto counts = brelo::bench::counts_for_bytes(kTarget);
    return brelo::bench::make_ifc_model(counts, kTarget + kTarget / 8);
  }();
  return text;
}

// Resident memory figures of this process from /proc, in bytes.
std::size_t proc_status(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
  }
  return 0;
}

// Resets the peak resident size to the current one (Linux clear_refs).
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void parse_and_report(benchmark::State& state, const std::vector<const std::string*>& texts) {
  std::size_t bytes = 0;
  for (const auto* t : texts) bytes += t->size();
  std::size_t peak_over = 0;
  std::size_t entities = 0;
  for (auto _ : state) {
    reset_peak();
    const std::size_t before = proc_status("VmRSS:");
    for (const auto* t : texts) {
      auto file = brelo::ifc::parse_step(*t);
      if (!file) state.SkipWithError(file.error().message().c_str());
      else entities += file->table->size();
      peak_over = std::max(peak_over, proc_status("VmHWM:") - before);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["entities"] = static_cast<double>(entities / state.iterations());
  // Peak resident memory of the parse, the text included, per byte of text.
  state.counters["peak_x_file"] = static_cast<double>(peak_over + bytes) / static_cast<double>(bytes);
}

void BM_StepGeneratedModel(benchmark::State& state) {
  const std::string& text = model();
  parse_and_report(state, {&text});
}
BENCHMARK(BM_StepGeneratedModel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StepCorpus(benchmark::State& state) {
  // The two files the reader refuses are left out: a refusal measures nothing.
  static const std::vector<std::string> files = brelo::bench::corpus_files("ifc", {"FormallyIllegal", "header_only"});
  if (files.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  std::vector<const std::string*> texts;
  for (const auto& f : files) texts.push_back(&f);
  parse_and_report(state, texts);
}
BENCHMARK(BM_StepCorpus)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
