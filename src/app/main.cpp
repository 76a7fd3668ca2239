#include <csignal>
#include <cstdio>
#include <cstdlib>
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
#include "app/transform.hpp"
#include "app/validate.hpp"

namespace brelo {

namespace {

// Installed once, before anything else runs; nothing in brelo emits events, so today it only
// decides that none would be written.
app::LogFilter g_log_filter;

void write_all(std::FILE* stream, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

int dispatch(const app::Command& command) {
  return std::visit(
      [](const auto& args) -> int {
        using T = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<T, app::InspectArgs>) return app::run_inspect(args);
        if constexpr (std::is_same_v<T, app::ValidateArgs>) return app::run_validate(args);
        if constexpr (std::is_same_v<T, app::ExtractArgs>) return app::run_extract(args);
        if constexpr (std::is_same_v<T, app::PackArgs>) return app::run_pack(args);
        if constexpr (std::is_same_v<T, app::ConvertArgs>) return app::run_convert(args);
        if constexpr (std::is_same_v<T, app::TransformArgs>) return app::run_transform(args);
      },
      command);
}

}  // namespace

int main(int argc, char** argv) {
  // Report lines reach a reader as soon as each is finished, and error lines are never held
  // back, so both streams keep their order on one terminal.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // A reader that goes away (brelo inspect x | head) ends the program quietly, even when the
  // parent started us with SIGPIPE ignored.
  std::signal(SIGPIPE, SIG_DFL);

  g_log_filter = app::log_filter_from_env(std::getenv(app::kLogFilterVariable));

  std::vector<std::string_view> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

  auto parsed = app::parse_command_line(args);
  if (auto* exit = std::get_if<app::CliExit>(&parsed)) {
    write_all(stdout, exit->out);
    write_all(stderr, exit->err);
    return exit->status;
  }
  return dispatch(std::get<app::Cli>(parsed).command);
}

}  // namespace brelo

int main(int argc, char** argv) { return brelo::main(argc, argv); }
