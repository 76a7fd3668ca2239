#include "app/heap_limit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "temp_dir.hpp"

namespace brelo::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The command of kind T on `file`, its other arguments left as they are.
template <class T>
Command on(fs::path file) {
  T args;
  args.file = std::move(file);
  return args;
}

// A file's bytes count 128 times and a workspace's bytes on disk 1024 times, each above the
// one floor of 2 GiB: a workspace of up to 2 MiB is held to the floor whatever it holds.
TEST(HeapLimit, FilesAndWorkspacesEachHaveTheirFactorAboveOneFloor) {
  struct Case {
    CommandInput input;
    std::uint64_t limit;
  } cases[] = {
      {{}, kMinHeapBytes},
      {{.file_bytes = 16u << 20}, kMinHeapBytes},
      {{.file_bytes = (16u << 20) + 1}, kMinHeapBytes + 128},
      {{.workspace_bytes = 2u << 20}, kMinHeapBytes},
      {{.workspace_bytes = (2u << 20) + 1}, kMinHeapBytes + 1024},
      {{.workspace_bytes = 10'000'000}, 10'240'000'000},
      {{.file_bytes = 10'000'000, .workspace_bytes = 10'000'000}, 11'520'000'000},
      {{.workspace_bytes = UINT64_MAX / 512}, UINT64_MAX},
      {{.file_bytes = UINT64_MAX / 200, .workspace_bytes = UINT64_MAX / 2000}, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heap_limit_for(c.input), c.limit) << c.input.file_bytes << ' ' << c.input.workspace_bytes;
  }
}

// What each command reads, from the sizes on disk: a `.bwk` is a workspace wherever it is given.
TEST(HeapLimit, CommandInputTellsFilesFromWorkspaces) {
  const TempDir dir("heap-limit");
  const fs::path file = dir.path() / "site.xml";
  const fs::path other = dir.path() / "road.geojson";
  const fs::path bwk = dir.path() / "site.bwk";
  const fs::path pack = dir.path() / "pack";
  fs::create_directory(pack);
  const std::pair<fs::path, std::uint64_t> sizes[] = {
      {file, 3'000'000}, {other, 5}, {bwk, 4'000'000}, {pack / "manifest.json", 7}};
  // Only the sizes count: the files are left sparse.
  for (const auto& [path, bytes] : sizes) {
    std::ofstream{path};
    fs::resize_file(path, bytes);
  }
  const fs::path absent = dir.path() / "absent.bwk";
  ConvertArgs convert;
  convert.inputs = {file, other, absent};
  PackArgs pack_args;
  pack_args.from = pack;
  struct Case {
    Command command;
    CommandInput input;
  } cases[] = {
      {on<InspectArgs>(file), {.file_bytes = 3'000'000}},
      {on<ValidateArgs>(file), {.file_bytes = 3'000'000}},
      {on<InspectArgs>(bwk), {.workspace_bytes = 4'000'000}},
      {on<ValidateArgs>(bwk), {.workspace_bytes = 4'000'000}},
      {on<ExtractArgs>(bwk), {.workspace_bytes = 4'000'000}},
      {on<TransformArgs>(bwk), {.workspace_bytes = 4'000'000}},
      {on<InspectArgs>(absent), {}},
      {convert, {.file_bytes = 3'000'005}},
      {pack_args, {.file_bytes = 7}},
  };
  for (const Case& c : cases) {
    const CommandInput got = command_input(c.command);
    EXPECT_EQ(got, c.input) << c.command.index() << ' ' << got.file_bytes << ' ' << got.workspace_bytes;
  }
  EXPECT_EQ(heap_limit_for(command_input(on<InspectArgs>(bwk))), 4'096'000'000u);
}

}  // namespace
}  // namespace brelo::app
