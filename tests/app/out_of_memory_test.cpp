#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../failing_allocations.hpp"
#include "app/run.hpp"
#include "temp_dir.hpp"

using namespace brelo;
namespace fs = std::filesystem;

namespace {

struct TempDir : app::testing::TempDir {
  TempDir() : app::testing::TempDir("memory") {}
};

std::string read_text(const fs::path& path) {
  std::ostringstream out;
  out << std::ifstream(path, std::ios::binary).rdbuf();
  return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One of the process's standard streams sent to a file for as long as this lives.
class Redirect {
 public:
  Redirect(int stream, const fs::path& file) : stream_(stream) {
    std::fflush(nullptr);
    saved_ = ::dup(stream);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, stream);
    ::close(fd);
  }
  ~Redirect() {
    std::fflush(nullptr);
    ::dup2(saved_, stream_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int stream_;
  int saved_;
};

// Runs brelo with `args` in the current folder while every allocation after the first `granted`
// fails; the status and standard error come back, and whether an allocation did fail.
struct RunResult {
  int status = 0;
  bool ran_out = false;
  std::string err;
};

RunResult run_failing_from(std::size_t granted, std::vector<std::string> args) {
  args.insert(args.begin(), "brelo");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  const fs::path err_file = "stderr";
  RunResult run;
  {
    Redirect out(STDOUT_FILENO, "stdout");
    Redirect err(STDERR_FILENO, err_file);
    brelo::testing::fail_allocations_from(granted);
    run.status = app::run(argv);
    run.ran_out = brelo::testing::stop_failing_allocations();
  }
  run.err = read_text(err_file);
  return run;
}

bool says_out_of_memory(const std::string& err) {
  // The entry point's own words, or those of a reader that reports it where it happens.
  return err.ends_with("out of memory\n") || err.ends_with("Cannot allocate memory (os error 12)\n");
}

constexpr const char* kLandXml = R"(<?xml version="1.0"?>
<LandXML xmlns="http://www.landxml.org/schema/LandXML-1.2" version="1.2">
  <Units><Metric linearUnit="meter"/></Units>
  <CgPoints><CgPoint name="P1">5800100.0 600200.0 41.5</CgPoint></CgPoints>
  <Surfaces><Surface name="ground"><Definition surfType="TIN">
    <Pnts><P id="1">0 0 1</P><P id="2">0 10 2</P><P id="3">10 0 3</P></Pnts>
    <Faces><F>1 2 3</F></Faces>
  </Definition></Surface></Surfaces>
</LandXML>
)";

constexpr const char* kGeoJson = R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {"name": "road"},
   "geometry": {"type": "LineString", "coordinates": [[9.93, 52.35], [9.94, 52.36]]}}]}
)";

}  // namespace

// Wherever memory runs out, every subcommand ends with "error: out of memory" (or a reader's own
// report of it) and status 1, never an abort; one that writes a workspace leaves the file it
// would replace as it was and no temporary file, or finishes it and says so with status 0.
TEST(OutOfMemory, EverySubcommandReportsItAndLeavesNoHalfWrittenFile) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  write_text("a.xml", kLandXml);
  write_text("b.geojson", kGeoJson);
  ASSERT_EQ(run_failing_from(SIZE_MAX, {"convert", "a.xml", "b.geojson", "-o", "w.bwk"}).status, 0);
  ASSERT_EQ(run_failing_from(SIZE_MAX, {"extract", "w.bwk", "-o", "folder"}).status, 0);

  struct Case {
    std::vector<std::string> args;
    std::string replaced;  // the file a failure must leave as it was (empty: none)
    std::string removed;   // made afresh by every run
  };
  const std::vector<Case> cases = {
      {{"inspect", "a.xml"}, "", ""},
      {{"inspect", "b.geojson"}, "", ""},
      {{"validate", "a.xml"}, "", ""},
      {{"inspect", "w.bwk"}, "", ""},
      {{"validate", "w.bwk"}, "", ""},
      {{"extract", "w.bwk", "-o", "x"}, "", "x"},
      {{"pack", "folder", "-o", "p.bwk", "--force"}, "p.bwk", ""},
      {{"convert", "a.xml", "b.geojson", "-o", "c.bwk", "--force"}, "c.bwk", ""},
      {{"transform", "t.bwk", "--id", "1", "--yaw", "2.5"}, "t.bwk", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    fs::copy_file("w.bwk", "t.bwk", fs::copy_options::overwrite_existing);
    if (!c.replaced.empty() && c.replaced != "t.bwk") write_text(c.replaced, "OLD");
    const std::string before = c.replaced.empty() ? "" : read_text(c.replaced);

    std::size_t granted = 0;
    for (;; ++granted) {
      if (!c.removed.empty()) fs::remove_all(c.removed);
      const RunResult run = run_failing_from(granted, c.args);
      if (!run.ran_out) {
        EXPECT_EQ(run.status, 0) << run.err;
        break;
      }
      SCOPED_TRACE("allocations granted: " + std::to_string(granted));
      if (run.status != 0) {
        ASSERT_EQ(run.status, 1);
        ASSERT_TRUE(says_out_of_memory(run.err)) << run.err;
        if (!c.replaced.empty()) {
          ASSERT_EQ(read_text(c.replaced), before);
        }
      } else if (!c.replaced.empty()) {
        // Only the last report line was lost, after the workspace was in place.
        ASSERT_NE(read_text(c.replaced), before);
        break;
      }
      for (const auto& entry : fs::directory_iterator(".")) {
        ASSERT_NE(entry.path().extension(), ".tmp") << entry.path();
      }
    }
    EXPECT_GT(granted, 0u);
  }
  fs::current_path(home);
}
