// The property phase on a model whose property sets are shared: one set of 20 properties and
// one classification related to each of 1,000,000 objects, plus 100,000 sets of 5 properties
// each related to 10 objects. Reports the phase's time and its heap at the peak against the
// text's size: rows are held once per set, so the heap follows the relations, not objects
// × rows.
#include <benchmark/benchmark.h>

#include <string>

#include "heap_count.hpp"
#include "ifc/scene/properties.hpp"
#include "ifc/step/file.hpp"

namespace {

using namespace brelo::ifc;

constexpr int kObjects = 1'000'000;
constexpr int kSmallSets = 100'000;
constexpr std::uint32_t kFirstObject = 10'000'000;

struct Model {
  std::string text;
  StepFile file;
};

std::string ref(std::uint32_t id) { return "#" + std::to_string(id); }

const Model& model() {
  static const Model m = [] {
    Model out;
    std::string& t = out.text;
    t = "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";
    std::string members;
    for (int p = 0; p < 20; ++p) {
      t += ref(100 + p) + "=IFCPROPERTYSINGLEVALUE('Property" + std::to_string(p) +
           "',$,IFCLABEL('A value of some length'),$);\n";
      members += (p ? "," : "") + ref(100 + p);
    }
    t += "#1=IFCPROPERTYSET('0123456789abcdefghijkl',$,'Pset_Common',$,(" + members + "));\n";
    std::string objects;
    for (int o = 0; o < kObjects; ++o) objects += (o ? "," : "") + ref(kFirstObject + o);
    t += "#2=IFCRELDEFINESBYPROPERTIES('0123456789abcdefghijkl',$,$,$,(" + objects + "),#1);\n";
    t += "#3=IFCCLASSIFICATIONREFERENCE($,'Ss_25_10','Curtain walls',$,$,$);\n";
    t += "#4=IFCRELASSOCIATESCLASSIFICATION('0123456789abcdefghijkl',$,$,$,(" + objects + "),#3);\n";
    for (int s = 0; s < kSmallSets; ++s) {
      const std::uint32_t base = 1000 + 10 * s;
      std::string own;
      for (int p = 0; p < 5; ++p) {
        t += ref(base + p) + "=IFCQUANTITYLENGTH('Q" + std::to_string(p) + "',$,$," + std::to_string(s * 0.5 + p) +
             ",$);\n";
        own += (p ? "," : "") + ref(base + p);
      }
      t += ref(base + 5) + "=IFCELEMENTQUANTITY('0123456789abcdefghijkl',$,'Qto',$,$,(" + own + "));\n";
      std::string related;
      for (int o = 0; o < 10; ++o) related += (o ? "," : "") + ref(kFirstObject + (s * 10 + o) % kObjects);
      t += ref(base + 6) + "=IFCRELDEFINESBYPROPERTIES('0123456789abcdefghijkl',$,$,$,(" + related + ")," +
           ref(base + 5) + ");\n";
    }
    t += "ENDSEC;\nEND-ISO-10303-21;\n";
    out.file = std::move(*parse_step(out.text));
    return out;
  }();
  return m;
}

void BM_PropertyPhase(benchmark::State& state) {
  const Model& m = model();
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    auto props = build_element_properties(*m.file.table);
    peak = g_peak.load() - before;
    if (!props) {
      state.SkipWithError("refused");
      return;
    }
    benchmark::DoNotOptimize(props);
  }
  state.counters["text_MB"] = static_cast<double>(m.text.size()) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_PropertyPhase)->Unit(benchmark::kMillisecond);

}  // namespace
