// Prints the most heap each input needs, against what the limits count it as, to choose the
// limits' figures from real files:
//   heap_ratio FILE...
// One line per file: the input's bytes, the peak of the heap meter while `brelo validate` ran on
// it, and the ratio. For a workspace the line gives its bytes on disk and, each with its figure
// per byte on disk, the peak while `brelo inspect` ran on it, then the document bytes and the
// steps of work its sources take together (each source parsed once, as inspect does, with a
// budget that only counts).
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/heap_limit.hpp"
#include "app/paths.hpp"
#include "app/run.hpp"
#include "core/budget.hpp"
#include "support/heap_meter.hpp"
#include "support/heap_operators.hpp"
#include "workspace/parser_inspect.hpp"
#include "workspace/reader.hpp"
#include "zip/byte_source.hpp"

namespace {

using namespace brelo;

double per(std::uint64_t figure, std::uint64_t bytes) {
  return bytes == 0 ? 0.0 : static_cast<double>(figure) / static_cast<double>(bytes);
}

// What the sources of the workspace at `path` take from a budget that refuses nothing; false
// when the workspace or one of its sources cannot be read.
bool source_figures(const std::string& path, core::ExpansionBudget& budget) {
  auto source = zip::ByteSource::open_file(path);
  if (!source) return false;
  auto archive = workspace::BwkArchive::open(std::move(*source));
  if (!archive) return false;
  std::set<std::pair<int, std::string>> parsed;
  bool ok = true;
  for (const auto& doc : archive->manifest.documents) {
    if (!parsed.emplace(static_cast<int>(doc.kind), doc.source_filename).second) continue;
    if (!workspace::parse_document(*archive, doc, budget)) ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::freopen("/dev/null", "w", stdout);
  for (int i = 1; i < argc; ++i) {
    const std::string file = argv[i];
    const bool workspace = app::has_extension(file, "bwk");
    std::string program = "brelo", verb = workspace ? "inspect" : "validate", path = file;
    std::vector<char*> args = {program.data(), verb.data(), path.data()};
    support::reset_heap_peak();
    const std::uint64_t before = support::heap_live();
    const int status = app::run(args);
    const std::uint64_t peak = support::heap_peak() - before;
    if (!workspace) {
      const std::uint64_t input = app::file_bytes_or_zero(file);
      std::fprintf(stderr, "%12llu %14llu %10.2f %s%s\n", static_cast<unsigned long long>(input),
                   static_cast<unsigned long long>(peak), per(peak, input), file.c_str(),
                   status == 0 ? "" : " (exit 1)");
      continue;
    }
    const std::uint64_t disk = app::file_bytes_or_zero(file);
    core::ExpansionBudget budget;
    const bool read = source_figures(file, budget);
    std::fprintf(stderr, "%10llu %12llu %8.1f %12llu %8.1f %12llu %8.1f %s%s%s\n", static_cast<unsigned long long>(disk),
                 static_cast<unsigned long long>(peak), per(peak, disk),
                 static_cast<unsigned long long>(budget.bytes_used()), per(budget.bytes_used(), disk),
                 static_cast<unsigned long long>(budget.work_used()), per(budget.work_used(), disk), file.c_str(),
                 status == 0 ? "" : " (exit 1)", read ? "" : " (a source not read)");
  }
  return 0;
}
