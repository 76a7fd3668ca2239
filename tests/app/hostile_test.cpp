// Hostile workspaces through the commands that read them. A workspace of about a kilobyte that
// claims huge sizes or inflates like a bomb must leave inspect, validate and extract within
// the memory the entry limits allow; a manifest of 100,000 documents must cost time in
// proportion to their number.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../workspace/workspace_fixtures.hpp"
#include "app/cli.hpp"
#include "app/extract.hpp"
#include "app/inspect.hpp"
#include "app/report_workspace.hpp"
#include "app/validate.hpp"

// The sanitizer runtime reports every allocation to a hook, whatever allocates (our code, zlib
// or zstd). Declared weak: without a sanitizer that check is skipped.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));

namespace brelo::app {
namespace {

using workspace::testing::Bytes;
using workspace::testing::Doc;
using workspace::testing::ForgedEntry;
using workspace::testing::forge;
using workspace::testing::manifest_json;
using workspace::testing::mimetype_entry;
using workspace::testing::open_bytes;
using workspace::testing::TempDir;
using zip::testing::write_file;

namespace fs = std::filesystem;

// The largest single allocation while counting.
std::atomic<bool> counting{false};
std::atomic<std::size_t> largest{0};

void on_malloc(const volatile void*, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  std::size_t big = largest.load();
  while (size > big && !largest.compare_exchange_weak(big, size)) {
  }
}

void on_free(const volatile void*) {}

bool can_count() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  return installed;
}

struct Outcome {
  int status = -1;
  std::string err;
  std::size_t largest_bytes = 0;    // one allocation, sanitizer builds only
  std::int64_t resident_bytes = -1;  // peak resident set, -1 when it cannot be read
};

// The peak resident set size since it was last reset, from /proc; -1 when unknown.
std::int64_t peak_resident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// Lowers the peak resident set size to the present one.
bool reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Runs a command with standard output discarded and standard error captured, and measures its
// memory: the growth of the peak resident set and the largest single allocation.
template <class F>
Outcome measured(F command) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(1), saved_err = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  std::FILE* err_file = std::tmpfile();
  ::dup2(null, 1);
  ::dup2(::fileno(err_file), 2);
  largest = 0;
  const bool resident_known = reset_peak_resident();
  const std::int64_t resident_before = peak_resident();
  counting = true;
  Outcome out;
  out.status = command();
  counting = false;
  if (resident_known && resident_before >= 0) out.resident_bytes = peak_resident() - resident_before;
  out.largest_bytes = largest;
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(null);
  std::rewind(err_file);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, err_file)) > 0) out.err.append(buf, n);
  std::fclose(err_file);
  return out;
}

constexpr std::uint64_t kMiB = 1ull << 20;

// A declared size is believed up to the limit of its entry (64 MiB for the manifest, 4 GiB
// for a source), but only as address space: the memory really used follows the bytes that
// arrive, and a kilobyte inflates to a few tens of MiB at most. (Under the address sanitizer a
// reservation also costs its shadow, an eighth of its size.)
constexpr std::uint64_t kLargestAllocation = workspace::kSourceSizeLimit + 1;
constexpr std::int64_t kResidentGrowth = 256 * kMiB;

ForgedEntry with_declared(ForgedEntry e, std::uint64_t declared) {
  e.uncompressed_size = declared;
  return e;
}

const std::string kSmallLandXml = "<LandXML><CgPoints><CgPoint>1 2 3</CgPoint></CgPoints></LandXML>";

struct Case {
  const char* label;
  Bytes bytes;
};

std::vector<Case> make_tiny_hostile_workspaces() {
  const std::string one_doc = manifest_json({{0, "sources/a.xml"}});
  // Zeros compress into runs of a few bytes per 128 KiB block.
  const std::string zeros(16 * kMiB, '\0');
  std::vector<Case> cases;
  cases.push_back({"manifest declaring 4 GiB",
                   forge({mimetype_entry(), with_declared(ForgedEntry::stored("manifest.json", one_doc), 0xFFFFFFFF)})});
  cases.push_back({"manifest declaring 2^63 through ZIP64",
                   forge({mimetype_entry(), with_declared(ForgedEntry::stored("manifest.json", one_doc), 1ull << 63)},
                         true)});
  cases.push_back({"source declaring just under 4 GiB",
                   forge({mimetype_entry(), ForgedEntry::zstd("manifest.json", one_doc),
                          with_declared(ForgedEntry::stored("sources/a.xml", kSmallLandXml), 0xFFFFFFFF)})});
  cases.push_back({"source declaring 2^63 through ZIP64",
                   forge({mimetype_entry(), ForgedEntry::zstd("manifest.json", one_doc),
                          with_declared(ForgedEntry::stored("sources/a.xml", kSmallLandXml), 1ull << 63)},
                         true)});
  cases.push_back({"source declaring 10 bytes, inflating to 16 MiB",
                   forge({mimetype_entry(), ForgedEntry::zstd("manifest.json", one_doc),
                          with_declared(ForgedEntry::zstd("sources/a.xml", zeros), 10)})});
  cases.push_back({"manifest declaring 10 bytes, inflating to 16 MiB",
                   forge({mimetype_entry(), with_declared(ForgedEntry::zstd("manifest.json", zeros), 10)})});
  return cases;
}

const std::vector<Case>& tiny_hostile_workspaces() {
  static const std::vector<Case> cases = make_tiny_hostile_workspaces();
  return cases;
}

TEST(HostileWorkspace, KilobyteOfClaimsStaysWithinTheLimits) {
  TempDir dir;
  int n = 0;
  for (const Case& c : tiny_hostile_workspaces()) {
    SCOPED_TRACE(c.label);
    EXPECT_LE(c.bytes.size(), 1024u);
    const fs::path path = dir / ("w" + std::to_string(n++) + ".bwk");
    write_file(path, c.bytes);
    const Outcome outcomes[] = {
        measured([&] { return run_validate(ValidateArgs{path}); }),
        measured([&] { return run_inspect(InspectArgs{path}); }),
        measured([&] { return run_extract(ExtractArgs{path, dir / ("out" + std::to_string(n)), false}); }),
    };
    for (const Outcome& o : outcomes) {
      if (can_count()) {
        EXPECT_LE(o.largest_bytes, kLargestAllocation) << o.err;
      }
      const auto shadow = static_cast<std::int64_t>(o.largest_bytes / 8);
      EXPECT_LE(o.resident_bytes, kResidentGrowth + shadow) << o.err;
    }
  }
}

TEST(HostileWorkspace, KilobyteOfClaimsGivesOneClearFailure) {
  struct Expected {
    int status;
    std::string err;  // "{}" stands for the path
  };
  const std::string manifest_4g = "entry \"manifest.json\" exceeds size limit (4294967295 bytes > 67108864 bytes)\n";
  const std::string manifest_2e63 =
      "entry \"manifest.json\" exceeds size limit (9223372036854775808 bytes > 67108864 bytes)\n";
  const std::string source_2e63 =
      "entry \"sources/a.xml\" exceeds size limit (9223372036854775808 bytes > 4294967296 bytes)\n";
  // Zeros pack far more than 2,000 times: the bombs are cut off one byte past their bound.
  const std::uint64_t zeros_stored = zip::testing::zstd_frame(std::string(16 * kMiB, '\0')).size();
  auto expands = [&](std::string name) {
    const std::uint64_t bound = std::max<std::uint64_t>(2000 * zeros_stored, kMiB);
    return workspace::BwkError(workspace::BwkError::ExpansionTooLarge{name, bound + 1, zeros_stored, 2000})
               .message() + "\n";
  };
  const std::string source_bomb = expands("sources/a.xml");
  const std::string manifest_bomb = expands("manifest.json");
  // validate, inspect, extract; one row per case of tiny_hostile_workspaces().
  const std::vector<std::vector<Expected>> expected = {
      {{1, "{}: " + manifest_4g}, {1, "error: " + manifest_4g}, {1, "error: " + manifest_4g}},
      {{1, "{}: " + manifest_2e63}, {1, "error: " + manifest_2e63}, {1, "error: " + manifest_2e63}},
      // A declaration within the limit is only a claim: the content that arrives is read.
      {{0, ""}, {0, ""}, {0, ""}},
      {{0, ""},
       {0, "warning: could not aggregate parsed stats: " + source_2e63},
       {1, "error: " + source_2e63}},
      // The bombs stay under their size limits, but not under what their stored size allows.
      {{0, ""}, {0, "warning: could not aggregate parsed stats: " + source_bomb}, {1, "error: " + source_bomb}},
      {{1, "{}: " + manifest_bomb}, {1, "error: " + manifest_bomb}, {1, "error: " + manifest_bomb}},
  };
  const auto& cases = tiny_hostile_workspaces();
  ASSERT_EQ(cases.size(), expected.size());
  TempDir dir;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].label);
    const fs::path path = dir / ("w" + std::to_string(n) + ".bwk");
    write_file(path, cases[n].bytes);
    const Outcome got[] = {
        measured([&] { return run_validate(ValidateArgs{path}); }),
        measured([&] { return run_inspect(InspectArgs{path}); }),
        measured([&] { return run_extract(ExtractArgs{path, dir / ("x" + std::to_string(n)), false}); }),
    };
    for (std::size_t k = 0; k < 3; ++k) {
      std::string want = expected[n][k].err;
      if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, path.string());
      EXPECT_EQ(got[k].status, expected[n][k].status) << k;
      EXPECT_EQ(got[k].err, want) << k;
    }
  }
}

// Inspect reads each document once, by a lookup made once: 100,000 documents, each with its own
// source, are counted in time proportional to their number.
TEST(HostileWorkspace, HundredThousandDocumentsAreInspectedInLinearTime) {
  constexpr std::uint32_t kDocuments = 100000;
  std::vector<Doc> docs;
  std::vector<ForgedEntry> sources;
  for (std::uint32_t id = 0; id < kDocuments; ++id) {
    docs.push_back({id, "s/" + std::to_string(id)});
    sources.push_back(ForgedEntry::stored("s/" + std::to_string(id), kSmallLandXml));
  }
  std::vector<ForgedEntry> entries{mimetype_entry(), ForgedEntry::zstd("manifest.json", manifest_json(docs))};
  for (auto& s : sources) entries.push_back(std::move(s));
  auto archive = open_bytes(forge(entries, true));
  ASSERT_TRUE(archive) << archive.error().message();
  ASSERT_EQ(archive->manifest.documents.size(), kDocuments);
  EXPECT_TRUE(archive->validate_structure().empty());
  const std::string summary = workspace_summary("w.bwk", *archive);
  EXPECT_NE(summary.find("Documents:   100000 (100000 LandXML, 0 GeoJSON, 0 IFC)"), std::string::npos);
  auto totals = parsed_totals(*archive);
  ASSERT_TRUE(totals) << totals.error().message();
  EXPECT_EQ(totals->cg_points, kDocuments);
}

}  // namespace
}  // namespace brelo::app
