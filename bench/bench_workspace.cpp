// Writing a workspace with a 200 MB LandXML-like source through write_file (temporary file,
// fsync, rename), and reading the source back with source_bytes, beside the ZIP layer's own
// read_to_vec on the same entry. Reading should cost no more than the ZIP read; the result
// buffer is reserved once at the declared size, so its peak is the content itself (compare
// maximum resident sizes by running one benchmark at a time under /usr/bin/time -v).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "workspace/reader.hpp"
#include "workspace/writer.hpp"
#include "zip/reader.hpp"

namespace {

using namespace brelo;
using namespace brelo::workspace;

constexpr std::size_t kSourceSize = 200u << 20;

const std::vector<std::uint8_t>& source() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::string s;
    s.reserve(kSourceSize + 256);
    s += "<?xml version=\"1.0\"?>\n<LandXML version=\"1.2\">\n<CgPoints>\n";
    std::uint64_t x = 88172645463325252ull;
    char line[160];
    for (std::uint64_t i = 0; s.size() < kSourceSize; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      double n = 5400000.0 + static_cast<double>(x % 10000000) / 1000.0;
      double e = 300000.0 + static_cast<double>((x >> 24) % 10000000) / 1000.0;
      double z = 100.0 + static_cast<double>((x >> 48) % 50000) / 1000.0;
      int len = std::snprintf(line, sizeof line, "  <CgPoint name=\"P%llu\">%.3f %.3f %.3f</CgPoint>\n",
                              static_cast<unsigned long long>(i), n, e, z);
      s.append(line, static_cast<std::size_t>(len));
    }
    s.resize(kSourceSize);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }();
  return bytes;
}

std::filesystem::path scratch() { return std::filesystem::temp_directory_path() / "brelo-bench-workspace.bwk"; }

BwkBuilder builder() {
  BwkBuilder b = BwkBuilder::create();
  DocumentEntry e;
  e.id = 0;
  e.source_filename = BwkBuilder::default_source_filename(0, "big", SourceKind::LandXml);
  e.display_name = "big";
  b.add_document(std::move(e), source());
  return b;
}

void ensure_written() {
  static const bool done = [] {
    if (!builder().write_file(scratch())) std::abort();
    return true;
  }();
  (void)done;
}

void BM_WriteFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    BwkBuilder b = builder();
    state.ResumeTiming();
    auto ok = std::move(b).write_file(scratch());
    if (!ok) state.SkipWithError(ok.error().message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceSize));
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SourceBytes(benchmark::State& state) {
  ensure_written();
  auto archive = BwkArchive::open(zip::ByteSource::open_file(scratch()).value());
  if (!archive) std::abort();
  for (auto _ : state) {
    // Each read stands for one command's, which the workspace's allowance counts afresh.
    archive->meter.expanded = 0;
    auto bytes = archive->source_bytes(0);
    if (!bytes || bytes->size() != kSourceSize) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceSize));
}
BENCHMARK(BM_SourceBytes)->Unit(benchmark::kMillisecond);

void BM_ZipReadToVec(benchmark::State& state) {
  ensure_written();
  auto archive = zip::ZipArchive::open(zip::ByteSource::open_file(scratch()).value());
  if (!archive) std::abort();
  const std::string name = BwkBuilder::default_source_filename(0, "big", SourceKind::LandXml);
  for (auto _ : state) {
    auto entry = archive->open_entry(name);
    auto bytes = zip::read_to_vec(*entry, kSourceSizeLimit + 1);
    if (!bytes || bytes->size() != kSourceSize) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSourceSize));
}
BENCHMARK(BM_ZipReadToVec)->Unit(benchmark::kMillisecond);

}  // namespace
