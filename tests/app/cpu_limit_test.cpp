/*
 * Checks the CPU-time limit a command gets. cpu_limit_for turns a byte count and a seconds-per-MiB
 * figure into seconds above a floor, and compression_cpu_seconds_per_mib gives the extra figure
 * for a compression level. command_cpu_limit picks the byte count and the figure for each command
 * from the sizes of its inputs on disk. cpu_limit_line builds the line printed when the limit is
 * passed, and start_cpu_limit and end_cpu_limit are called as a pair around one command, so the
 * SIGXCPU handling is set and then put back.
 */
#include "app/cpu_limit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

using namespace brelo::app;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A convert command writing out.bwk with its compression level left at the default, which the
// expectations below take to be 6.
Command convert(std::vector<fs::path> inputs) {
  ConvertArgs args;
  args.inputs = std::move(inputs);
  args.out = "out.bwk";
  return args;
}

Command transform(fs::path file) {
  TransformArgs args;
  args.file = std::move(file);
  return args;
}

// A pack command from the folder `from`, with the level given so level 22 can be checked.
Command pack(fs::path from, std::int32_t level) {
  PackArgs args;
  args.from = std::move(from);
  args.out = "out.bwk";
  args.compression_level = level;
  return args;
}

// A file of `bytes` that takes no room on disk.
void sparse_file(const fs::path& path, std::uint64_t bytes) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, bytes);
}

}  // namespace

TEST(CpuLimit, FloorThenSecondsForEachMiBRoundedUp) {
  const struct {
    std::uint64_t bytes;
    std::uint64_t seconds_per_mib;
    // Expected seconds: the larger of 60 and bytes times the figure over one MiB, rounded up. So
    // 30 MiB plus one byte at 2 gives 60 and a fraction, hence 61. UINT64_MAX bytes at 2 give
    // exactly 2^45 though the product passes 64 bits, and the last case is held at UINT64_MAX.
    std::uint64_t limit;
  } cases[] = {
      {0, 2, 60},
      {30 * kMiB, 2, 60},
      {30 * kMiB + 1, 2, 61},
      {31 * kMiB, 2, 62},
      {1024 * kMiB, 2, 2048},
      {kMiB + 1, 100, 101},
      {UINT64_MAX, 2, std::uint64_t{1} << 45},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cpu_limit_for(c.bytes, c.seconds_per_mib), c.limit) << c.bytes << " bytes";
  }
}

TEST(CpuLimit, CompressionFigureGrowsWithTheLevelHeldToItsRange) {
  // Levels below 1 count as 1 and levels above 22 as 22, and within that range the figure never
  // falls as the level rises.
  EXPECT_EQ(compression_cpu_seconds_per_mib(0), compression_cpu_seconds_per_mib(1));
  EXPECT_EQ(compression_cpu_seconds_per_mib(99), compression_cpu_seconds_per_mib(22));
  for (std::int32_t level = 2; level <= 22; ++level) {
    EXPECT_GE(compression_cpu_seconds_per_mib(level), compression_cpu_seconds_per_mib(level - 1)) << level;
  }
}

// The input is what the heap limit counts, but a workspace counts by its own figure of its size on
// disk; convert and pack add what their compression level takes.
TEST(CpuLimit, EachCommandCountsItsInput) {
  const brelo::app::testing::TempDir dir("cpu-limit");
  const fs::path big = dir.path() / "big.ifc";
  const fs::path other = dir.path() / "other.xml";
  const fs::path workspace = dir.path() / "site.bwk";
  sparse_file(big, 300 * kMiB);
  sparse_file(other, 100 * kMiB);
  sparse_file(workspace, 10 * kMiB);
  fs::create_directory(dir.path() / "folder");
  sparse_file(dir.path() / "folder" / "manifest.json", 50 * kMiB);

  const std::uint64_t per_input = kCpuSecondsPerInputMiB;
  const std::uint64_t per_workspace = kCpuSecondsPerWorkspaceDiskMiB;
  EXPECT_EQ(command_cpu_limit(InspectArgs{big}), cpu_limit_for(300 * kMiB, per_input));
  EXPECT_EQ(command_cpu_limit(ValidateArgs{other}), cpu_limit_for(100 * kMiB, per_input));
  EXPECT_EQ(command_cpu_limit(InspectArgs{workspace}), cpu_limit_for(10 * kMiB, per_workspace));
  EXPECT_EQ(command_cpu_limit(ValidateArgs{workspace}), cpu_limit_for(10 * kMiB, per_workspace));
  EXPECT_EQ(command_cpu_limit(ExtractArgs{workspace, dir.path() / "out"}), cpu_limit_for(10 * kMiB, per_workspace));
  EXPECT_EQ(command_cpu_limit(transform(workspace)), cpu_limit_for(10 * kMiB, per_workspace));
  // The default level, and level 22.
  EXPECT_EQ(command_cpu_limit(convert({big, other})),
            cpu_limit_for(400 * kMiB, per_input + compression_cpu_seconds_per_mib(6)));
  // Pack counts the files in its folder, here only manifest.json at 50 MiB.
  EXPECT_EQ(command_cpu_limit(pack(dir.path() / "folder", 22)),
            cpu_limit_for(50 * kMiB, per_input + compression_cpu_seconds_per_mib(22)));
  // A file that cannot be looked at counts as empty: the command reports it itself.
  EXPECT_EQ(command_cpu_limit(InspectArgs{dir.path() / "missing.xml"}), kMinCpuSeconds);
}

TEST(CpuLimit, LineNamesTheWorkspaceThatValidateChecks) {
  const struct {
    Command command;
    std::string line;
  } cases[] = {
      {ValidateArgs{"site.bwk"}, "site.bwk: input takes more than 60 s of CPU\n"},
      {ValidateArgs{"a\nb.BWK"}, "a\\x0ab.BWK: input takes more than 60 s of CPU\n"},
      {ValidateArgs{"road.xml"}, "error: input takes more than 60 s of CPU\n"},
      {InspectArgs{"site.bwk"}, "error: input takes more than 60 s of CPU\n"},
      {convert({"road.xml"}), "error: input takes more than 60 s of CPU\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(cpu_limit_line(c.command, 60), c.line);
  EXPECT_EQ(cpu_limit_line(InspectArgs{"x.ifc"}, 1), "error: input takes more than 1 s of CPU\n");
}

// The limit belongs to one command: the signal's handling is what it was before and after.
TEST(CpuLimit, EndPutsBackTheSignalsHandling) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGXCPU, nullptr, &before), 0);
  start_cpu_limit(InspectArgs{"x.ifc"}, 3600);
  struct sigaction during {};
  ASSERT_EQ(sigaction(SIGXCPU, nullptr, &during), 0);
  EXPECT_NE(during.sa_handler, before.sa_handler);
  end_cpu_limit();
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGXCPU, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  // end_cpu_limit also leaves SIGXCPU unblocked for this thread, so a later limit can still
  // deliver it.
  sigset_t blocked;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
  EXPECT_FALSE(sigismember(&blocked, SIGXCPU));
}
