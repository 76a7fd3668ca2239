// The bundling commands end to end on a generated 100 MB LandXML-like source: convert it into
// a workspace, extract that, pack the extracted directory back, and transform the workspace in
// place. Extract and pack copy each source a slice at a time (bench_peak_memory gives their
// peaks), so time is dominated by zstd and the file system; the command's own reads and writes
// should add little beside the workspace benchmark's write_file and source_bytes.
// Report lines go to /dev/null while a command runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/convert.hpp"
#include "app/extract.hpp"
#include "app/pack.hpp"
#include "app/transform.hpp"

namespace {

using namespace brelo::app;
namespace fs = std::filesystem;

constexpr std::size_t kSourceSize = 100u << 20;

const fs::path& dir() {
  static const fs::path d = [] {
    fs::path p = fs::temp_directory_path() / "brelo-bench-commands";
    fs::remove_all(p);
    fs::create_directories(p);
    std::string s;
    s.reserve(kSourceSize + 256);
    s += "<?xml version=\"1.0\"?>\n<LandXML version=\"1.2\">\n<CgPoints>\n";
    std::uint64_t x = 88172645463325252ull;
    char line[160];
    for (std::uint64_t i = 0; s.size() < kSourceSize; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      const double n = 5400000.0 + static_cast<double>(x % 10000000) / 1000.0;
      const double e = 300000.0 + static_cast<double>((x >> 24) % 10000000) / 1000.0;
      const double z = 100.0 + static_cast<double>((x >> 48) % 50000) / 1000.0;
      const int len = std::snprintf(line, sizeof line, "  <CgPoint name=\"P%llu\">%.3f %.3f %.3f</CgPoint>\n",
                                    static_cast<unsigned long long>(i), n, e, z);
      s.append(line, static_cast<std::size_t>(len));
    }
    s.resize(kSourceSize);
    std::ofstream(p / "big.xml", std::ios::binary) << s;
    return p;
  }();
  return d;
}

// Runs `body` with standard output sent to /dev/null, so that report lines do not mix with
// the benchmark's table.
template <class F>
void quietly(F&& body) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, 1);
  ::close(null);
  body();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
}

void check(benchmark::State& state, const Outcome& outcome) {
  if (!outcome) state.SkipWithError(outcome.error().c_str());
}

// Generates the input on first use, outside any timed loop.
ConvertArgs convert_args(std::optional<std::int32_t> level) {
  return ConvertArgs{{dir() / "big.xml"}, dir() / "big.bwk", level, true};
}

void BM_Convert(benchmark::State& state) {
  const auto args = convert_args(state.range(0) == 0 ? std::nullopt : std::optional(std::int32_t(state.range(0))));
  for (auto _ : state) quietly([&] { check(state, convert_to_bwk(args)); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceSize));
}
BENCHMARK(BM_Convert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Extract(benchmark::State& state) {
  quietly([&] { check(state, convert_to_bwk(convert_args(std::nullopt))); });
  const ExtractArgs args{dir() / "big.bwk", dir() / "extracted", true};
  for (auto _ : state) quietly([&] { check(state, extract_bwk(args)); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceSize));
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Pack(benchmark::State& state) {
  quietly([&] { check(state, convert_to_bwk(convert_args(std::nullopt))); });
  quietly([&] { check(state, extract_bwk(ExtractArgs{dir() / "big.bwk", dir() / "extracted", true})); });
  const PackArgs args{dir() / "extracted", dir() / "packed.bwk", std::nullopt, true};
  for (auto _ : state) quietly([&] { check(state, pack_bwk(args)); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceSize));
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Transform(benchmark::State& state) {
  quietly([&] { check(state, convert_to_bwk(convert_args(std::nullopt))); });
  TransformArgs args;
  args.file = dir() / "big.bwk";
  args.id = 0;
  args.yaw = 12.5;
  for (auto _ : state) quietly([&] { check(state, transform_bwk(args)); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceSize));
}
BENCHMARK(BM_Transform)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
