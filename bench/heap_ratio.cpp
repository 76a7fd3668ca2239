// Prints the most heap each input needs, against what the heap limit counts it as, to choose the
// limit's figures from real files:
//   heap_ratio FILE...
// One line per file: the input's bytes (a workspace 64 times its size on disk), the peak of the
// heap meter while `brelo validate` (a workspace: `brelo inspect`) ran on it, and the ratio.
#include <cstdio>
#include <string>
#include <vector>

#include "app/heap_limit.hpp"
#include "app/paths.hpp"
#include "app/run.hpp"
#include "support/heap_meter.hpp"
#include "support/heap_operators.hpp"

int main(int argc, char** argv) {
  using namespace brelo;
  std::freopen("/dev/null", "w", stdout);
  for (int i = 1; i < argc; ++i) {
    const std::string file = argv[i];
    const bool workspace = app::has_extension(file, "bwk");
    const app::Command command = app::InspectArgs{file};
    const std::uint64_t input = app::command_input_bytes(command);
    std::string program = "brelo", verb = workspace ? "inspect" : "validate", path = file;
    std::vector<char*> args = {program.data(), verb.data(), path.data()};
    support::reset_heap_peak();
    const std::uint64_t before = support::heap_live();
    const int status = app::run(args);
    const std::uint64_t peak = support::heap_peak() - before;
    std::fprintf(stderr, "%12llu %14llu %10.2f %s%s\n", static_cast<unsigned long long>(input),
                 static_cast<unsigned long long>(peak),
                 input == 0 ? 0.0 : static_cast<double>(peak) / static_cast<double>(input), file.c_str(),
                 status == 0 ? "" : " (exit 1)");
  }
  return 0;
}
