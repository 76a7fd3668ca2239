// Writing and reading a workspace-sized zstd entry. Writing should cost little more than zstd
// itself (compare BM_WriteZstdEntry with BM_ZstdAlone and, when the tool is installed, with
// BM_ZstdToolLevel6, which runs `zstd -6` on the same bytes); reading back should run at 500 MB/s
// or more. The 200 MB source is generated at start-up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zip/reader.hpp"
#include "zip/writer.hpp"

namespace {

using namespace brelo::zip;

// 200 MiB (200 × 2^20 bytes); every benchmark reports its throughput against this exact figure.
constexpr std::size_t source_size = 200u << 20;
// Compression level shared by the writer's entry options, the plain zstd context and the `zstd -6`
// command, so all three compress the same way.
constexpr int level = 6;
// Writes are fed in 1 MiB slices: 200 of them for the whole source.
constexpr std::size_t slice = 1u << 20;

// LandXML-like text: point records with pseudo-random coordinates, compressing about as real
// survey files do.
const std::string& source() {
  // A function-local static, so the text is generated once, on the first call, and every benchmark
  // reads the same bytes.
  static const std::string text = [] {
    std::string s;
    // The extra 256 bytes cover the last record, which can take the string past source_size before
    // the loop test stops it.
    s.reserve(source_size + 256);
    s += "<?xml version=\"1.0\"?>\n<LandXML version=\"1.2\">\n<CgPoints>\n";
    std::uint64_t x = 88172645463325252ull;
    char line[160];
    for (std::uint64_t i = 0; s.size() < source_size; ++i) {
      // A shift-and-xor step on x; with a fixed seed the sequence, and so the generated text, is
      // the same on every run.
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      // Each coordinate takes a different bit range of x and keeps three decimals: x % 10000000 =
      // 1234567 gives n = 5400000 + 1234.567 = 5401234.567.
      double n = 5400000.0 + static_cast<double>(x % 10000000) / 1000.0;
      double e = 300000.0 + static_cast<double>((x >> 24) % 10000000) / 1000.0;
      double z = 100.0 + static_cast<double>((x >> 48) % 50000) / 1000.0;
      int len = std::snprintf(line, sizeof line,
                              "  <CgPoint name=\"P%llu\" code=\"%s\">%.3f %.3f %.3f</CgPoint>\n",
                              static_cast<unsigned long long>(i), (x & 3) ? "TOPO" : "EDGE", n, e, z);
      s.append(line, static_cast<std::size_t>(len));
    }
    // Cuts the text to exactly source_size, which may end it in the middle of a record.
    s.resize(source_size);
    return s;
  }();
  return text;
}

// Each benchmark uses its own file name under the system temp folder.
std::filesystem::path scratch(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("brelo-bench-zip-") + name);
}

void write_workspace(const std::filesystem::path& path) {
  const std::string& data = source();
  // O_TRUNC makes every call rewrite the archive from empty rather than append to the previous
  // iteration's file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ZipWriter w(fd);
  // The stored mimetype entry comes first, then the zstd entry pledged to the source's size; the
  // && chain stops at the first failing call.
  bool ok = w.start_entry("mimetype", EntryOptions::stored()).has_value() &&
            w.write("application/x.brelo-bwk").has_value() &&
            w.start_entry("sources/0000-bench.xml", EntryOptions::zstd(level, data.size())).has_value();
  for (std::size_t at = 0; ok && at < data.size(); at += slice) {
    ok = w.write(std::string_view(data).substr(at, slice)).has_value();
  }
  ok = ok && w.finish().has_value();
  ::close(fd);
  // Aborts rather than let a failed write be timed as a result.
  if (!ok) std::abort();
}

void BM_WriteZstdEntry(benchmark::State& state) {
  const auto path = scratch("write.bwk");
  // Generates the source before timing starts, so the first iteration does not pay for it.
  source();
  for (auto _ : state) write_workspace(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_size));
  // The size of the archive left by the last iteration, reported in decimal megabytes.
  state.counters["compressed_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteZstdEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// zstd alone, streaming the same slices with the same pledge, output discarded.
void BM_ZstdAlone(benchmark::State& state) {
  const std::string& data = source();
  ZSTD_CCtx* c = ZSTD_createCCtx();
  // Eight times zstd's recommended output size; the output is overwritten each call and never
  // kept.
  std::vector<char> out(ZSTD_CStreamOutSize() * 8);
  for (auto _ : state) {
    // Resetting parameters as well as the session means the level and the pledge must be set again
    // before every iteration.
    ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setPledgedSrcSize(c, data.size());
    for (std::size_t at = 0; at < data.size(); at += slice) {
      ZSTD_inBuffer in{data.data() + at, std::min(slice, data.size() - at), 0};
      // True only for the final slice; with 200 equal slices that is the one starting at 199 MiB.
      bool last = at + slice >= data.size();
      for (;;) {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        std::size_t rc = ZSTD_compressStream2(c, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(rc)) std::abort();
        // With ZSTD_e_end a return of 0 means the frame is fully flushed; with ZSTD_e_continue the
        // slice is done once all its input is consumed.
        if (last ? rc == 0 : in.pos == in.size) break;
      }
    }
  }
  ZSTD_freeCCtx(c);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_size));
}
BENCHMARK(BM_ZstdAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The zstd command-line tool on the same bytes, for the ratio the writer is held to.
void BM_ZstdToolLevel6(benchmark::State& state) {
  // A non-zero status from the shell means `zstd` is not on the path, so the benchmark is skipped
  // instead of failing.
  if (std::system("command -v zstd >/dev/null 2>&1") != 0) {
    state.SkipWithError("zstd tool not installed");
    return;
  }
  const auto in = scratch("tool.xml");
  const auto out = scratch("tool.xml.zst");
  {
    int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The input file is written once, before timing, so only the tool's run is measured.
    if (::write(fd, source().data(), source().size()) != static_cast<ssize_t>(source().size())) std::abort();
    ::close(fd);
  }
  // -f lets every iteration overwrite the previous output and -q keeps the tool silent; the paths
  // are quoted for the shell.
  const std::string command = "zstd -q -f -6 '" + in.string() + "' -o '" + out.string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_size));
  std::filesystem::remove(in);
  std::filesystem::remove(out);
}
BENCHMARK(BM_ZstdToolLevel6)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ReadZstdEntryToVector(benchmark::State& state) {
  const auto path = scratch("read.bwk");
  write_workspace(path);
  for (auto _ : state) {
    // The archive is reopened in every iteration, so opening and locating the entry are part of
    // the measured time.
    auto archive = ZipArchive::open(*ByteSource::open_file(path));
    auto reader = archive->open_entry("sources/0000-bench.xml");
    // The second argument, 2^32 + 1, is far above the 200 MiB entry.
    auto bytes = read_to_vec(*reader, (std::uint64_t{1} << 32) + 1);
    if (!bytes || bytes->size() != source_size) std::abort();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_size));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadZstdEntryToVector)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ReadZstdEntryStreaming(benchmark::State& state) {
  const auto path = scratch("stream.bwk");
  write_workspace(path);
  // One 1 MiB buffer, reused by every read of every iteration.
  std::vector<std::uint8_t> buffer(1u << 20);
  for (auto _ : state) {
    auto archive = ZipArchive::open(*ByteSource::open_file(path));
    auto reader = archive->open_entry("sources/0000-bench.xml");
    std::uint64_t total = 0;
    for (;;) {
      auto n = reader->read(buffer);
      if (!n) std::abort();
      // The loop takes a read of zero bytes as the end of the entry.
      if (*n == 0) break;
      total += *n;
    }
    // Aborts unless exactly source_size bytes came back.
    if (total != source_size) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source_size));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadZstdEntryStreaming)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
