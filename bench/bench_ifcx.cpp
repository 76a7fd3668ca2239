// Reading IFCX text into the scene tree: a generated ~100 MB model (a site, storeys, elements
// with a transform, a class, properties and a triangle mesh of their own or inherited from a
// type), composed and built whole, in MB/s.
//
// The JSON tree alone is measured beside it, for the share the tree takes; and the real IFCX
// files of the shared corpus.
//
//   bench_ifcx --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/ifc_document.hpp"
#include "corpus_files.hpp"
#include "ifc/ifcx/reader.hpp"
#include "support/json_document.hpp"

namespace {

constexpr std::size_t kTarget = 100'000'000;

void append_number(std::string& out, double v) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%.6f", v);
  out.append(buf, static_cast<std::size_t>(n));
}

// A box-like mesh of 24 points and 6 quads, displaced a little per element so numbers vary.
void append_mesh(std::string& out, std::size_t seed) {
  out += R"("usd::usdgeom::mesh": {"points": [)";
  for (int k = 0; k < 24; ++k) {
    if (k > 0) out += ',';
    out += '[';
    append_number(out, (k & 1) * 0.25 + static_cast<double>(seed % 97) * 0.001);
    out += ',';
    append_number(out, ((k >> 1) & 1) * 3.5 + static_cast<double>(k) * 0.01);
    out += ',';
    append_number(out, ((k >> 2) & 1) * 2.7);
    out += ']';
  }
  out += R"(], "faceVertexIndices": [)";
  for (int k = 0; k < 24; ++k) {
    if (k > 0) out += ',';
    out += std::to_string(k);
  }
  out += R"(], "faceVertexCounts": [4,4,4,4,4,4]})";
}

const std::string& model() {
  static const std::string text = [] {
    std::string out;
    out.reserve(kTarget + kTarget / 16);
    out += R"({"header": {"ifcxVersion": "ifcx_alpha", "author": "bench"}, "data": [)";
    out += R"({"path": "site", "attributes": {"bsi::ifc::class": {"code": "IfcSite"}}})";
    for (int t = 0; t < 50; ++t) {
      out += R"(,{"path": "type-)" + std::to_string(t) + R"(", "attributes": {"bsi::ifc::class": {"code": "IfcWallType"}, )";
      append_mesh(out, static_cast<std::size_t>(t));
      out += R"(, "bsi::ifc::presentation::diffuseColor": [0.8, 0.7, 0.6]}})";
    }
    std::size_t element = 0;
    for (int storey = 0; out.size() < kTarget; ++storey) {
      const std::string sp = "storey-" + std::to_string(storey);
      out += R"(,{"path": "site", "children": {")" + sp + R"(": ")" + sp + R"("}})";
      out += R"(,{"path": ")" + sp + R"(", "attributes": {"bsi::ifc::class": {"code": "IfcBuildingStorey"}, )"
             R"("usd::xformop": {"transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,)" +
             std::to_string(storey * 3) + R"(,1]]}}})";
      out += R"(,{"path": ")" + sp + R"(", "children": {)";
      const std::size_t first = element;
      for (int e = 0; e < 1000; ++e, ++element) {
        if (e > 0) out += ',';
        out += "\"e" + std::to_string(element) + "\": \"el-" + std::to_string(element) + '"';
      }
      out += "}}";
      for (std::size_t e = first; e < element; ++e) {
        out += R"(,{"path": "el-)" + std::to_string(e) + '"';
        if (e % 4 == 0) out += R"(, "inherits": {"type": "type-)" + std::to_string(e % 50) + "\"}";
        out += R"(, "attributes": {"bsi::ifc::class": {"code": "IfcWall"}, "usd::xformop": {"transform": )"
               R"([[1,0,0,0],[0,1,0,0],[0,0,1,0],[)";
        append_number(out, static_cast<double>(e % 1000) * 1.5);
        out += ",0,0,1]]}, \"bsi::ifc::prop::IsExternal\": ";
        out += e % 3 == 0 ? "true" : "false";
        out += R"(, "bsi::ifc::prop::Name": "Wall )" + std::to_string(e) + '"';
        if (e % 4 != 0) {
          out += ", ";
          append_mesh(out, e);
        }
        out += "}}";
      }
    }
    out += "]}";
    return out;
  }();
  return text;
}

void read_and_report(benchmark::State& state, const std::vector<const std::string*>& texts) {
  std::size_t bytes = 0;
  for (const auto* t : texts) bytes += t->size();
  std::uint64_t triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (const auto* t : texts) {
      auto doc = brelo::ifc::parse_ifcx(*t);
      if (!doc) {
        state.SkipWithError(doc.error().message().c_str());
        return;
      }
      triangles += brelo::core::triangle_count(*doc);
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_IfcxGeneratedModel(benchmark::State& state) { read_and_report(state, {&model()}); }
BENCHMARK(BM_IfcxGeneratedModel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_IfcxJsonTreeOnly(benchmark::State& state) {
  const std::string& text = model();
  for (auto _ : state) {
    auto doc = brelo::support::json::parse_document(text);
    benchmark::DoNotOptimize(doc);
  }
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(text.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IfcxJsonTreeOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_IfcxCorpus(benchmark::State& state) {
  static const std::vector<std::string> files = brelo::bench::corpus_files("ifcx");
  if (files.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  std::vector<const std::string*> texts;
  for (const auto& f : files) texts.push_back(&f);
  read_and_report(state, texts);
}
BENCHMARK(BM_IfcxCorpus)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace
