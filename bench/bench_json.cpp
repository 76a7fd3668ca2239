// Throughput of the JSON document tree over a generated GeoJSON-like FeatureCollection of
// about 100 MB (polygons and points with longitude/latitude coordinates and a few
// properties), plus the typed manifest reader and the pretty writer on a large manifest.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/json_document.hpp"
#include "workspace/manifest.hpp"

namespace {

using namespace brelo;

// A fixed linear congruential sequence, so that every run parses the same text.
struct Lcg {
  // The seed and the constants below fix the whole sequence; unsigned arithmetic wraps modulo
  // 2^64, so the update is well defined.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits over 2^53 give a double in [0, 1), so rng.next() * 20.0 stays below 20.
    return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
  }
};

const std::string& feature_collection() {
  static const std::string text = [] {
    // The loop checks the size only between features, so the text ends at most one feature past
    // 100 MiB; the extra 1 MiB reserved covers that feature and the closing brackets.
    constexpr std::size_t kTarget = 100u << 20;
    std::string s;
    s.reserve(kTarget + (1u << 20));
    s += "{\"type\": \"FeatureCollection\", \"name\": \"bench\", \"features\": [\n";
    Lcg rng;
    char buf[256];
    std::size_t id = 0;
    while (s.size() < kTarget) {
      if (id > 0) s += ",\n";
      ++id;
      const double lon = 5.0 + rng.next() * 20.0;
      const double lat = 45.0 + rng.next() * 10.0;
      int n = std::snprintf(buf, sizeof buf,
                            "{\"type\": \"Feature\", \"id\": %zu, \"properties\": {\"name\": \"parcel %zu\", "
                            "\"area\": %.2f, \"owner\": \"Caf\\u00e9 \\\"Nord\\\"\", \"flag\": %s}, ",
                            id, id, rng.next() * 10000.0, id % 2 ? "true" : "null");
      s.append(buf, static_cast<std::size_t>(n));
      // Every fifth feature (ids 5, 10, ...) is a Point with three coordinates and closes its own
      // braces before continue skips the polygon branch.
      if (id % 5 == 0) {
        n = std::snprintf(buf, sizeof buf,
                          "\"geometry\": {\"type\": \"Point\", \"coordinates\": [%.9f, %.9f, %.3f]}}",
                          lon, lat, rng.next() * 500.0);
        s.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      s += "\"geometry\": {\"type\": \"Polygon\", \"coordinates\": [[";
      // 8 to 31 vertices, since rng.next() is below 1: 8 + 24 * 0.99 truncates to 31.
      const int vertices = 8 + static_cast<int>(rng.next() * 24.0);
      for (int v = 0; v < vertices; ++v) {
        n = std::snprintf(buf, sizeof buf, "%s[%.9f, %.9f]", v ? ", " : "",
                          lon + rng.next() * 0.01, lat + rng.next() * 0.01);
        s.append(buf, static_cast<std::size_t>(n));
      }
      s += "]]}}";
    }
    s += "\n]}\n";
    return s;
  }();
  return text;
}

void BM_DocumentTree(benchmark::State& state) {
  const std::string& text = feature_collection();
  std::size_t nodes = 0;
  for (auto _ : state) {
    auto doc = support::json::parse_document(text);
    // Returning stops the run at the first failed parse, so no counters are set.
    if (!doc) {
      state.SkipWithError(doc.error().text().c_str());
      return;
    }
    nodes = doc->node_count();
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_DocumentTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Visiting every coordinate, as a GeoJSON reader does after parsing.
void BM_DocumentWalkCoordinates(benchmark::State& state) {
  const std::string& text = feature_collection();
  // Parsed once outside the loop, so only the walk is timed.
  auto doc = support::json::parse_document(text);
  if (!doc) {
    state.SkipWithError(doc.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    double sum = 0.0;
    for (const support::json::Value f : doc->root().find("features")->elements()) {
      const auto coords = f.find("geometry")->find("coordinates");
      if (!coords) continue;
      for (const support::json::Value a : coords->elements()) {
        // Point coordinates are a flat array of numbers; polygon coordinates are rings of pairs,
        // walked two levels deeper, where value_or(0.0) counts a non-number as zero.
        if (a.is_number()) {
          sum += *a.to_f64();
          continue;
        }
        for (const support::json::Value b : a.elements())
          for (const support::json::Value c : b.elements()) sum += c.to_f64().value_or(0.0);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DocumentWalkCoordinates)->Unit(benchmark::kMillisecond);

// 20,000 entries, each with bounds shifted by its index, a yaw of 0.1 * i and three hidden entity
// ids, give the writer numbers, strings and arrays for every entry.
workspace::Manifest large_manifest() {
  workspace::Manifest m;
  m.bwk_version = 2;
  m.brelo_version = "0.7.2";
  m.created_at = "2024-01-01T00:00:00Z";
  for (std::uint32_t i = 0; i < 20000; ++i) {
    workspace::DocumentEntry d;
    d.id = i;
    d.source_filename = "sources/" + std::to_string(i) + "-doc.xml";
    d.display_name = "document " + std::to_string(i);
    d.bounds = core::Aabb{{6700000.125 + i, 400000.5, 12.25}, {6700100.875 + i, 400200.75, 88.5}};
    d.manual_yaw_deg = 0.1 * i;
    d.hidden_ifc_entities = {i, i + 1, i + 2};
    m.documents.push_back(std::move(d));
  }
  return m;
}

void BM_ManifestWriteRead(benchmark::State& state) {
  const workspace::Manifest m = large_manifest();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Each iteration writes the pretty text and reads it back, timing both directions together.
    const std::string text = m.to_json_pretty();
    auto back = workspace::Manifest::from_json(text);
    if (!back) {
      state.SkipWithError(back.error().text().c_str());
      return;
    }
    bytes = text.size();
    benchmark::DoNotOptimize(back);
  }
  // Throughput uses the text size of the last iteration for every iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["manifest_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ManifestWriteRead)->Unit(benchmark::kMillisecond);

}  // namespace
