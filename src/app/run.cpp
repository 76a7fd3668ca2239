#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/bundle.hpp"
#include "app/cli.hpp"
#include "app/convert.hpp"
#include "app/cpu_limit.hpp"
#include "app/extract.hpp"
#include "app/heap_limit.hpp"
#include "app/inspect.hpp"
#include "app/log_filter.hpp"
#include "app/outcome.hpp"
#include "app/pack.hpp"
#include "app/report_text.hpp"
#include "app/transform.hpp"
#include "app/validate.hpp"
#include "support/forced_exit.hpp"
#include "support/heap_meter.hpp"

namespace brelo::app {

namespace {

// Installed once per run, before anything else; nothing in brelo emits events, so today it only
// decides that none would be written.
LogFilter g_log_filter;

int dispatch(const Command& command) {
  return std::visit(
      [](const auto& args) -> int {
        using T = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<T, InspectArgs>) return run_inspect(args);
        if constexpr (std::is_same_v<T, ValidateArgs>) return run_validate(args);
        if constexpr (std::is_same_v<T, ExtractArgs>) return run_extract(args);
        if constexpr (std::is_same_v<T, PackArgs>) return run_pack(args);
        if constexpr (std::is_same_v<T, ConvertArgs>) return run_convert(args);
        if constexpr (std::is_same_v<T, TransformArgs>) return run_transform(args);
      },
      command);
}

int run_unguarded(std::span<char* const> argv) {
  g_log_filter = log_filter_from_env(std::getenv(kLogFilterVariable));
  const std::vector<std::string_view> args(argv.begin(), argv.end());
  auto parsed = parse_command_line(args);
  if (auto* exit = std::get_if<CliExit>(&parsed)) {
    write_stdout(exit->out);
    if (!exit->err.empty()) write_stderr(exit->err);
    return exit->status;
  }
  const Cli& cli = std::get<Cli>(parsed);
  start_heap_limit(cli.command, cli.heap_limit);
  set_workspace_limit(cli.workspace_limit);
  start_cpu_limit(cli.command, cli.cpu_limit);
  support::catch_stop_signals();
  return dispatch(cli.command);
}

// "error: input needs more than N bytes of memory" when the heap limit refused an allocation,
// else "error: out of memory"; built without the heap that was just refused.
void report_out_of_memory() {
  if (!support::heap_limit_passed()) {
    write_stderr("error: out of memory\n");
    return;
  }
  char line[96];
  const int n = std::snprintf(line, sizeof line, "error: input needs more than %llu bytes of memory\n",
                              static_cast<unsigned long long>(support::heap_limit()));
  write_stderr(std::string_view(line, static_cast<std::size_t>(n)));
}

}  // namespace

int run(std::span<char* const> argv) {
  start_report();
  int status = 1;
  try {
    status = finish_report(run_unguarded(argv));
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
  } catch (const std::length_error&) {
    // A size beyond what a container can hold at all: memory that cannot be had either.
    report_out_of_memory();
  }
  end_cpu_limit();
  end_heap_limit();
  // Every stretch in which a result is put in place ends before the report. A stop signal that
  // still waits (a stretch left by running out of memory) ends the process now, by its signal.
  support::end_forced_exit();
  return status;
}

}  // namespace brelo::app
