#include "app/run.hpp"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/cli.hpp"
#include "app/convert.hpp"
#include "app/extract.hpp"
#include "app/inspect.hpp"
#include "app/log_filter.hpp"
#include "app/pack.hpp"
#include "app/report_text.hpp"
#include "app/transform.hpp"
#include "app/validate.hpp"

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
  return dispatch(std::get<Cli>(parsed).command);
}

}  // namespace

int run(std::span<char* const> argv) {
  try {
    return run_unguarded(argv);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
    // A size beyond what a container can hold at all: memory that cannot be had either.
  }
  // A literal: reporting must not need the memory that just ran out.
  write_stderr("error: out of memory\n");
  return 1;
}

}  // namespace brelo::app
