// The most memory `extract` and `pack` hold, on a workspace of two large sources: a 114 MB
// LandXML TIN and a 100 MB GeoJSON. Both copy each source a slice at a time, so their peaks
// should not grow with a source's size. Each command runs in a child process of its own and
// its peak is the child's maximum resident size (wait4), beside that of a child that runs
// nothing (`baseline_MiB`, what the benchmark process itself holds when it forks). The inputs
// are kept in $TMPDIR/brelo-bench-peak, to time the `brelo` binary on them with /usr/bin/time -v:
//   brelo extract $TMPDIR/brelo-bench-peak/two.bwk -o OUT --force
//   brelo pack $TMPDIR/brelo-bench-peak/extracted -o OUT.bwk --force
// Report lines go to /dev/null while a command runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/extract.hpp"
#include "app/pack.hpp"
#include "workspace/writer.hpp"

namespace {

using namespace brelo;
using namespace brelo::app;
namespace fs = std::filesystem;

constexpr std::size_t kTinSize = 114'000'000;
constexpr std::size_t kGeoJsonSize = 100'000'000;

// xorshift64: the same figures on every run.
struct Figures {
  std::uint64_t x = 88172645463325252ull;
  std::uint64_t next() {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  }
};

// A TIN of points on a grid with noisy heights, two faces a point.
std::vector<std::uint8_t> landxml_tin(std::size_t size) {
  std::string s;
  s.reserve(size + 4096);
  s += "<?xml version=\"1.0\"?>\n<LandXML version=\"1.2\">\n<Units><Metric linearUnit=\"meter\"/></Units>\n"
       "<Surfaces>\n<Surface name=\"ground\">\n<Definition surfType=\"TIN\">\n<Pnts>\n";
  // Points take about half the text, faces the rest.
  const std::size_t points = size / 95;
  const std::size_t width = 1000;
  Figures f;
  char line[160];
  for (std::size_t i = 0; i < points; ++i) {
    const double n = 5400000.0 + static_cast<double>(i / width) * 2.0;
    const double e = 300000.0 + static_cast<double>(i % width) * 2.0;
    const double z = 100.0 + static_cast<double>(f.next() % 50000) / 1000.0;
    const int len = std::snprintf(line, sizeof line, "<P id=\"%zu\">%.3f %.3f %.3f</P>\n", i + 1, n, e, z);
    s.append(line, static_cast<std::size_t>(len));
  }
  s += "</Pnts>\n<Faces>\n";
  const std::string end = "</Faces>\n</Definition>\n</Surface>\n</Surfaces>\n</LandXML>\n";
  for (std::size_t i = 0; s.size() + 64 + end.size() < size; ++i) {
    const std::size_t row = (i / 2) / (width - 1) % (points / width - 1);
    const std::size_t col = (i / 2) % (width - 1);
    const std::size_t a = row * width + col + 1;
    const int len = i % 2 == 0 ? std::snprintf(line, sizeof line, "<F>%zu %zu %zu</F>\n", a, a + 1, a + width)
                               : std::snprintf(line, sizeof line, "<F>%zu %zu %zu</F>\n", a + 1, a + width + 1, a + width);
    s.append(line, static_cast<std::size_t>(len));
  }
  s += end;
  return {s.begin(), s.end()};
}

// Survey points as a FeatureCollection.
std::vector<std::uint8_t> geojson_points(std::size_t size) {
  std::string s;
  s.reserve(size + 256);
  s += "{\"type\": \"FeatureCollection\", \"features\": [\n";
  Figures f;
  char line[200];
  for (std::size_t i = 0; s.size() + 200 < size; ++i) {
    const std::uint64_t x = f.next();
    const double lon = 10.0 + static_cast<double>(x % 1000000) / 1e7;
    const double lat = 59.0 + static_cast<double>((x >> 20) % 1000000) / 1e7;
    const double z = 100.0 + static_cast<double>((x >> 40) % 50000) / 1000.0;
    const int len = std::snprintf(line, sizeof line,
                                  "%s{\"type\": \"Feature\", \"properties\": {\"id\": %zu}, \"geometry\": "
                                  "{\"type\": \"Point\", \"coordinates\": [%.7f, %.7f, %.3f]}}\n",
                                  i == 0 ? "" : ",", i, lon, lat, z);
    s.append(line, static_cast<std::size_t>(len));
  }
  s += "]}\n";
  return {s.begin(), s.end()};
}

// Runs `body` in a child process with standard output sent to /dev/null: its exit status (0 when
// the body succeeded) and its maximum resident size in KiB.
template <class F>
std::pair<int, long> in_child(F&& body) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return {-1, 0};
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return {-1, 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
}

// The inputs, made once in a child, so that this process never holds them.
const fs::path& dir() {
  static const fs::path d = [] {
    const fs::path p = fs::temp_directory_path() / "brelo-bench-peak";
    fs::remove_all(p);
    fs::create_directories(p);
    const auto [status, kib] = in_child([&] {
      auto builder = workspace::BwkBuilder::create();
      workspace::DocumentEntry tin;
      tin.id = 0;
      tin.display_name = "ground";
      tin.kind = workspace::SourceKind::LandXml;
      tin.source_filename = workspace::BwkBuilder::default_source_filename(0, "ground", tin.kind);
      builder.add_document(std::move(tin), landxml_tin(kTinSize));
      workspace::DocumentEntry points;
      points.id = 1;
      points.display_name = "points";
      points.kind = workspace::SourceKind::GeoJson;
      points.source_filename = workspace::BwkBuilder::default_source_filename(1, "points", points.kind);
      builder.add_document(std::move(points), geojson_points(kGeoJsonSize));
      return std::move(builder).write_file(p / "two.bwk").has_value() &&
             extract_bwk(ExtractArgs{p / "two.bwk", p / "extracted", true}).has_value();
    });
    (void)kib;
    if (status != 0) std::fprintf(stderr, "could not make the inputs in %s\n", p.c_str());
    return p;
  }();
  return d;
}

void report(benchmark::State& state, std::pair<int, long> ran, long baseline) {
  if (ran.first != 0) state.SkipWithError("the command failed");
  state.counters["peak_MiB"] = static_cast<double>(ran.second) / 1024.0;
  state.counters["baseline_MiB"] = static_cast<double>(baseline) / 1024.0;
}

long baseline() { return in_child([] { return true; }).second; }

void BM_ExtractPeak(benchmark::State& state) {
  const ExtractArgs args{dir() / "two.bwk", dir() / "out", true};
  for (auto _ : state) report(state, in_child([&] { return extract_bwk(args).has_value(); }), baseline());
}
BENCHMARK(BM_ExtractPeak)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PackPeak(benchmark::State& state) {
  const PackArgs args{dir() / "extracted", dir() / "packed.bwk", std::nullopt, true};
  for (auto _ : state) report(state, in_child([&] { return pack_bwk(args).has_value(); }), baseline());
}
BENCHMARK(BM_PackPeak)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
