// Reading a large generated TIN surface into a LandXML document: throughput from memory and
// from a file (streamed through the 8 KiB buffer), and the heap used at the peak of a read
// compared with the point and face arrays it produces.
//
//   bench_landxml --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "heap_count.hpp"
#include "landxml/parser.hpp"

namespace {

// A square lattice of side n written as a TIN: n*n points with numeric ids and realistic
// coordinates, 2*(n-1)^2 faces.
std::string make_tin(int n) {
  std::string out;
  out.reserve(static_cast<std::size_t>(n) * n * 110);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\">\n"
      "  <Units><Metric linearUnit=\"meter\" areaUnit=\"squareMeter\" volumeUnit=\"cubicMeter\"/></Units>\n"
      "  <Surfaces>\n    <Surface name=\"Terrain\">\n      <Definition surfType=\"TIN\">\n        <Pnts>\n";
  char line[160];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const int id = r * n + c + 1;
      const double northing = 6780000.0 + r * 1.25 + (c % 7) * 0.001;
      const double easting = 21530000.0 + c * 1.25 + (r % 5) * 0.001;
      const double elevation = 15.0 + ((r * 31 + c * 17) % 1000) * 0.013;
      std::snprintf(line, sizeof line, "<P id=\"%d\">%.3f %.3f %.3f</P>\n", id, northing, easting, elevation);
      out += line;
    }
  }
  out += "        </Pnts>\n        <Faces>\n";
  for (int r = 0; r + 1 < n; ++r) {
    for (int c = 0; c + 1 < n; ++c) {
      const int i = r * n + c + 1;
      const int j = i + n;
      std::snprintf(line, sizeof line, "<F>%d %d %d</F>\n<F>%d %d %d</F>\n", i, i + 1, j + 1, i, j + 1, j);
      out += line;
    }
  }
  out += "        </Faces>\n      </Definition>\n    </Surface>\n  </Surfaces>\n</LandXML>\n";
  return out;
}

// About 1 M points and 2 M faces, a little over 100 MB of text.
constexpr int kSide = 1000;

const std::string& tin_text() {
  static const std::string text = make_tin(kSide);
  return text;
}

void report(benchmark::State& state, const brelo::core::LandXmlDocument& doc, std::size_t bytes) {
  const auto& s = doc.surfaces.at(0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["input_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["points"] = static_cast<double>(s.points.size());
  state.counters["faces"] = static_cast<double>(s.faces.size());
}

void BM_TinFromMemory(benchmark::State& state) {
  const auto& text = tin_text();
  brelo::core::LandXmlDocument doc;
  for (auto _ : state) {
    auto parsed = brelo::landxml::parse_land_xml_bytes(text);
    if (!parsed) {
      state.SkipWithError(parsed.error().message().c_str());
      return;
    }
    // Freeing the previous document is not part of reading this one.
    state.PauseTiming();
    doc = std::move(*parsed);
    parsed = {};
    state.ResumeTiming();
  }
  report(state, doc, text.size());
}

void BM_TinFromFile(benchmark::State& state) {
  const auto& text = tin_text();
  const auto path = std::filesystem::temp_directory_path() / ("bench_landxml_" + std::to_string(::getpid()) + ".xml");
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  brelo::core::LandXmlDocument doc;
  for (auto _ : state) {
    auto parsed = brelo::landxml::parse_land_xml_file(path);
    if (!parsed) {
      state.SkipWithError(parsed.error().message().c_str());
      break;
    }
    state.PauseTiming();
    doc = std::move(*parsed);
    parsed = {};
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  if (!doc.surfaces.empty()) report(state, doc, text.size());
}

// Peak heap of one read, above what was live before it, against the sizes of the arrays the
// read produces (points and faces, and the point-id list beside them).
void BM_TinPeakMemory(benchmark::State& state) {
  const auto& text = tin_text();
  std::size_t peak = 0;
  std::size_t arrays = 0;
  std::size_t ids = 0;
  for (auto _ : state) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    {
      auto parsed = brelo::landxml::parse_land_xml_bytes(text);
      if (!parsed) {
        state.SkipWithError(parsed.error().message().c_str());
        return;
      }
      const auto& s = parsed->surfaces.at(0);
      arrays = s.points.size() * sizeof(brelo::core::Point3) + s.faces.size() * sizeof(brelo::core::Triangle);
      ids = s.point_ids.size() * sizeof(s.point_ids[0]);
      peak = g_peak.load() - before;
    }
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["pts_faces_MB"] = static_cast<double>(arrays) / 1e6;
  state.counters["point_ids_MB"] = static_cast<double>(ids) / 1e6;
  state.counters["peak_per_pts_faces"] = static_cast<double>(peak) / static_cast<double>(arrays);
  state.counters["peak_per_all_arrays"] = static_cast<double>(peak) / static_cast<double>(arrays + ids);
}

}  // namespace

BENCHMARK(BM_TinFromMemory)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TinFromFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TinPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
