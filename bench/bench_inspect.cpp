// inspect and validate on large inputs: loading a generated LandXML TIN of about 100 MB by its
// extension and writing its report (the load streams the file, so the report adds nothing
// measurable), and the workspace report and structural check of a workspace holding 20,000
// small documents (both read only the ZIP directory and local headers, never a source).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/load.hpp"
#include "app/report_landxml.hpp"
#include "app/report_workspace.hpp"
#include "workspace/reader.hpp"
#include "workspace/writer.hpp"
#include "zip/byte_source.hpp"

namespace {

using namespace brelo;
namespace fs = std::filesystem;

// Prefixing the process id keeps concurrent runs that share one temp directory from overwriting
// each other's inputs; Cleanup rebuilds the same two names to delete them.
fs::path scratch(const char* name) { return fs::temp_directory_path() / (std::to_string(::getpid()) + name); }

const fs::path& tin_file() {
  // The static initializer writes the file once, on the first call, and every later call returns
  // the same path without touching the disk.
  static const fs::path path = [] {
    const fs::path p = scratch("-bench-inspect.xml");
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fputs("<?xml version=\"1.0\"?>\n<LandXML version=\"1.2\">\n<Surfaces><Surface name=\"Bench\">"
               "<Definition surfType=\"TIN\"><Pnts>\n", f);
    const std::size_t points = 1'300'000;
    for (std::size_t id = 1; id <= points; ++id) {
      // Coordinates cycle with the id: easting repeats every 100,000 ids, northing every 7,919 and
      // elevation every 97, so id 1 gives 5000000.731 300001.129 10.510.
      std::fprintf(f, "<P id=\"%zu\">%.3f %.3f %.3f</P>\n", id, 5000000.0 + static_cast<double>(id % 100000) * 0.731,
                   300000.0 + static_cast<double>(id % 7919) * 1.129, 10.5 + static_cast<double>(id % 97) * 0.01);
    }
    std::fputs("</Pnts><Faces>\n", f);
    for (std::size_t n = 1; n <= 2 * points; ++n) {
      // Face n starts at a = n % points + 1 and takes the next two ids, each wrapped back into
      // 1..points; for n = points - 1 this gives points, 1, 2, so no face names a point outside
      // the list.
      const std::size_t a = n % points + 1;
      std::fprintf(f, "<F>%zu %zu %zu</F>\n", a, a % points + 1, (a + 1) % points + 1);
    }
    std::fputs("</Faces></Definition></Surface></Surfaces></LandXML>\n", f);
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_ParseAnyAndReport(benchmark::State& state) {
  const fs::path& path = tin_file();
  std::size_t report_size = 0;
  // Each iteration loads the file through parse_any, which picks the reader from the extension,
  // then reports on the LandXml alternative's document; only the last report's size is kept.
  for (auto _ : state) {
    auto parsed = app::parse_any(path);
    if (!parsed) state.SkipWithError(parsed.error().message().c_str());
    const auto report = app::landxml_report("bench.xml", parsed->as<app::ParsedFile::LandXml>().document);
    report_size = report.size();
    benchmark::DoNotOptimize(report.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
  state.counters["report_bytes"] = static_cast<double>(report_size);
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_ParseAnyAndReport)->Unit(benchmark::kMillisecond)->Iterations(3);

// Shared by the builder and by the items-processed figure of each workspace benchmark, so items
// per second counts documents.
constexpr std::uint32_t kDocuments = 20'000;

const fs::path& many_documents() {
  // Built once: 20,000 entries with distinct ids and display names, one identical one-point
  // LandXML source and the same bounds, compressed at level 1; a failed write aborts, since no
  // workspace benchmark can run without the file.
  static const fs::path path = [] {
    const fs::path p = scratch("-bench-inspect.bwk");
    auto builder = workspace::BwkBuilder::create();
    builder.compression_level = 1;
    const std::string source = "<LandXML><CgPoints><CgPoint>1 2 3</CgPoint></CgPoints></LandXML>";
    for (std::uint32_t id = 0; id < kDocuments; ++id) {
      workspace::DocumentEntry entry;
      entry.id = id;
      entry.display_name = "document number " + std::to_string(id);
      entry.source_filename = workspace::BwkBuilder::default_source_filename(id, entry.display_name,
                                                                            workspace::SourceKind::LandXml);
      entry.bounds = core::Aabb{{1, 2, 3}, {4, 5, 6}};
      builder.add_document(std::move(entry), std::vector<std::uint8_t>(source.begin(), source.end()));
    }
    builder.manifest.reference_doc_id = 0;
    if (!std::move(builder).write_file(p)) std::abort();
    return p;
  }();
  return path;
}

// Opens a fresh byte source and archive on each call, so every timed iteration includes opening
// the ZIP; any failure aborts.
workspace::BwkArchive open_many() {
  auto source = zip::ByteSource::open_file(many_documents());
  if (!source) std::abort();
  auto archive = workspace::BwkArchive::open(std::move(*source));
  if (!archive) std::abort();
  return std::move(*archive);
}

void BM_WorkspaceSummary(benchmark::State& state) {
  // Touching the workspace before the loop keeps its one-time build out of the timed region.
  many_documents();
  for (auto _ : state) {
    auto archive = open_many();
    const auto text = app::workspace_summary("bench.bwk", archive);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDocuments);
}
BENCHMARK(BM_WorkspaceSummary)->Unit(benchmark::kMillisecond);

void BM_ValidateStructure(benchmark::State& state) {
  many_documents();
  for (auto _ : state) {
    auto archive = open_many();
    const auto issues = archive.validate_structure();
    benchmark::DoNotOptimize(issues.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDocuments);
}
BENCHMARK(BM_ValidateStructure)->Unit(benchmark::kMillisecond);

void BM_ParsedTotals(benchmark::State& state) {
  many_documents();
  for (auto _ : state) {
    auto archive = open_many();
    const auto totals = app::parsed_totals(archive);
    if (!totals) state.SkipWithError(totals.error().message().c_str());
    benchmark::DoNotOptimize(totals->cg_points);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDocuments);
}
BENCHMARK(BM_ParsedTotals)->Unit(benchmark::kMillisecond);

struct Cleanup {
  // Its destructor runs at program exit; the error_code overload of remove turns a file that was
  // never created, for a benchmark filtered out, into a no-op.
  ~Cleanup() {
    std::error_code ignored;
    fs::remove(scratch("-bench-inspect.xml"), ignored);
    fs::remove(scratch("-bench-inspect.bwk"), ignored);
  }
} cleanup;

}  // namespace
