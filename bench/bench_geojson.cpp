// Reading large generated GeoJSON FeatureCollections: throughput from memory and through the
// command line's file loader, and the heap used at the peak of a read against the file's size.
//
//   bench_geojson --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/load.hpp"
#include "geojson/geojson.hpp"
#include "heap_count.hpp"

namespace {

constexpr std::size_t kTarget = 100'000'000;

enum class Mix { Mixed, Points, OneLine };

// A FeatureCollection of about kTarget bytes. Mixed: parcels (rings of 24 to 87 positions,
// every fifth with a hole), roads (line strings of 10 to 99 positions) and survey points in
// turn, each with a few properties, positions with 7 decimals, as web map exporters write
// them. `spaced` adds the blanks of exporters that print "[ 13.4050123, 52.5200456 ]".
std::string make_collection(Mix mix, bool spaced) {
  std::string out;
  out.reserve(kTarget + 4096);
  const char* sep = spaced ? ", " : ",";
  out += spaced ? "{ \"type\": \"FeatureCollection\", \"features\": [\n" : "{\"type\":\"FeatureCollection\",\"features\":[";
  char buf[256];
  auto position = [&](double lon, double lat) {
    std::snprintf(buf, sizeof buf, spaced ? "[ %.7f, %.7f ]" : "[%.7f,%.7f]", lon, lat);
    out += buf;
  };
  auto ring = [&](double lon0, double lat0, int n, double radius) {
    out += "[";
    for (int k = 0; k <= n; ++k) {
      const int j = k % n;  // closed: the first position again at the end
      if (k > 0) out += sep;
      position(lon0 + radius * ((j * 37) % 101) / 101.0, lat0 + radius * ((j * 53) % 97) / 97.0);
    }
    out += "]";
  };
  for (std::size_t i = 0; out.size() < kTarget; ++i) {
    if (i > 0) out += spaced ? ",\n" : ",";
    const double lon = 13.0 + static_cast<double>(i % 10007) * 1e-4;
    const double lat = 52.0 + static_cast<double>(i % 9973) * 1e-4;
    const int kind = mix == Mix::Points ? 2 : static_cast<int>(i % 3);
    if (mix == Mix::OneLine) {
      // One feature: a single line string of all the positions.
      out += "{\"type\":\"Feature\",\"properties\":{\"name\":\"track\"},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[";
      for (std::size_t k = 0; out.size() < kTarget; ++k) {
        if (k > 0) out += sep;
        position(13.0 + static_cast<double>(k) * 1e-6, 52.0 + static_cast<double>(k % 1000) * 1e-5);
      }
      out += "]}}";
      break;
    }
    std::snprintf(buf, sizeof buf,
                  spaced ? "{ \"type\": \"Feature\", \"properties\": { \"id\": %zu, \"name\": \"%s %zu\", "
                           "\"area\": %.2f, \"landuse\": \"%s\", \"valid\": true }, \"geometry\": { \"type\": "
                         : "{\"type\":\"Feature\",\"properties\":{\"id\":%zu,\"name\":\"%s %zu\",\"area\":%.2f,"
                           "\"landuse\":\"%s\",\"valid\":true},\"geometry\":{\"type\":",
                  i, kind == 0 ? "Parcel" : kind == 1 ? "Road" : "Point", i, static_cast<double>(i % 5000) * 1.75,
                  i % 2 ? "residential" : "agricultural");
    out += buf;
    if (kind == 0) {
      out += spaced ? "\"Polygon\", \"coordinates\": [" : "\"Polygon\",\"coordinates\":[";
      ring(lon, lat, 24 + static_cast<int>(i % 64), 0.001);
      if (i % 5 == 0) {
        out += sep;
        ring(lon + 0.0002, lat + 0.0002, 6, 0.0003);
      }
      out += "]";
    } else if (kind == 1) {
      out += spaced ? "\"LineString\", \"coordinates\": [" : "\"LineString\",\"coordinates\":[";
      const int n = 10 + static_cast<int>(i % 90);
      for (int k = 0; k < n; ++k) {
        if (k > 0) out += sep;
        position(lon + k * 1e-5, lat + (k % 7) * 1e-5);
      }
      out += "]";
    } else {
      out += spaced ? "\"Point\", \"coordinates\": " : "\"Point\",\"coordinates\":";
      std::snprintf(buf, sizeof buf, spaced ? "[ %.7f, %.7f, %.3f ]" : "[%.7f,%.7f,%.3f]", lon, lat,
                    34.0 + static_cast<double>(i % 100) * 0.1);
      out += buf;
    }
    out += spaced ? " } }" : "}}";
  }
  out += spaced ? "\n] }\n" : "]}";
  return out;
}

// Made when first asked for; only one text is held at a time.
const std::string& text_of(Mix mix, bool spaced) {
  static std::string text;
  static int made = -1;
  const int key = static_cast<int>(mix) * 2 + (spaced ? 1 : 0);
  if (made != key) {
    text.clear();
    text.shrink_to_fit();
    text = make_collection(mix, spaced);
    made = key;
  }
  return text;
}

void report(benchmark::State& state, const brelo::core::LandXmlDocument& doc, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["input_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["points"] = static_cast<double>(doc.cg_points.size());
  state.counters["plans"] = static_cast<double>(doc.plan_features.size());
  state.counters["parcels"] = static_cast<double>(doc.parcels.size());
}

// Arguments: the mix, and 1 for the spaced form.
void BM_FromMemory(benchmark::State& state) {
  const auto& text = text_of(static_cast<Mix>(state.range(0)), state.range(1) != 0);
  brelo::core::LandXmlDocument doc;
  for (auto _ : state) {
    auto parsed = brelo::geojson::parse_geojson_str(text);
    if (!parsed) {
      state.SkipWithError(parsed.error().message().c_str());
      return;
    }
    doc = std::move(*parsed);
  }
  report(state, doc, text.size());
}

// Through the command line's loader: the file read whole, checked as UTF-8, then parsed. The
// peak counts the text the loader holds, so it is the whole cost of loading the file.
void BM_FromFile(benchmark::State& state) {
  const auto& text = text_of(static_cast<Mix>(state.range(0)), state.range(1) != 0);
  const auto path = std::filesystem::temp_directory_path() / ("bench_geojson_" + std::to_string(::getpid()) + ".geojson");
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  brelo::core::LandXmlDocument doc;
  std::size_t peak = 0;
  for (auto _ : state) {
    doc = {};
    const std::size_t before = g_live.load();
    g_peak.store(before);
    auto parsed = brelo::app::parse_any(path);
    if (!parsed) {
      state.SkipWithError(parsed.error().message().c_str());
      break;
    }
    peak = g_peak.load() - before;
    doc = std::get<brelo::app::ParsedFile::LandXml>(std::move(parsed->kind)).document;
  }
  std::filesystem::remove(path);
  report(state, doc, text.size());
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_file"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

}  // namespace

BENCHMARK(BM_FromMemory)
    ->ArgsProduct({{static_cast<int>(Mix::Mixed), static_cast<int>(Mix::Points), static_cast<int>(Mix::OneLine)}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_FromFile)
    ->ArgsProduct({{static_cast<int>(Mix::Mixed), static_cast<int>(Mix::Points), static_cast<int>(Mix::OneLine)}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
