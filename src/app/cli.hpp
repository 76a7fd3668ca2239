#pragma once
// The command line of `brelo`: one table of subcommands and arguments drives the parser and
// the generated help, usage and version texts.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brelo::app {

inline constexpr std::string_view kProgramName = "brelo";
inline constexpr std::string_view kVersion = "0.7.2";

// One record per subcommand. Paths keep the bytes that were typed; an option that was not
// given is absent and a flag that was not given is false: the parser fills in no defaults.
struct InspectArgs {
  std::filesystem::path file;
};

struct ValidateArgs {
  std::filesystem::path file;
};

struct ExtractArgs {
  std::filesystem::path file;
  std::filesystem::path out;
  bool force = false;
};

struct PackArgs {
  std::filesystem::path from;
  std::filesystem::path out;
  std::optional<std::int32_t> compression_level;  // not yet clamped to 1..=22
  bool force = false;
  // The most bytes a source file may hold: the workspace's source limit (tests pass less).
  std::uint64_t source_size_limit = 4ull << 30;
};

struct ConvertArgs {
  std::vector<std::filesystem::path> inputs;  // at least one, in command-line order
  std::filesystem::path out;
  std::optional<std::int32_t> compression_level;  // not yet clamped to 1..=22
  bool force = false;
  // As for pack.
  std::uint64_t source_size_limit = 4ull << 30;
};

struct TransformArgs {
  std::filesystem::path file;
  std::uint32_t id = 0;
  std::optional<double> yaw;
  std::optional<double> scale;
  std::optional<double> offset_n;
  std::optional<double> offset_e;
  std::optional<double> offset_up;
  std::optional<std::filesystem::path> out;
};

using Command =
    std::variant<InspectArgs, ValidateArgs, ExtractArgs, PackArgs, ConvertArgs, TransformArgs>;

struct Cli {
  Command command;
  // The hidden option --heap-limit BYTES, given before the subcommand: the heap limit of the
  // command instead of the one taken from its input (tests pass small ones).
  std::optional<std::uint64_t> heap_limit;
  // The hidden option --workspace-limit BYTES, given before the subcommand: what the entries the
  // command reads from a workspace may expand to, instead of the figure from its size on disk.
  std::optional<std::uint64_t> workspace_limit;
  // The hidden option --cpu-limit SECONDS, given before the subcommand: the CPU time the command
  // may take instead of the figure from its input (at least 1).
  std::optional<std::uint64_t> cpu_limit;
};

// The parser's own ending instead of a `Cli`: help or version (status 0, text on standard
// output), or a usage error or a run without arguments (status 2, text on standard error).
struct CliExit {
  int status = 0;
  std::string out;
  std::string err;
};

// `args` are the process arguments, the program path first.
std::variant<Cli, CliExit> parse_command_line(std::span<const std::string_view> args);

// The help of the top level (`subcommand` empty) or of one subcommand, as `--help` prints it.
std::string help_text(std::string_view program, std::string_view subcommand = {});

// Value rules of the command line, shared with the tests. Each returns the value or the
// reason a word was refused ("invalid digit found in string", ...).
std::expected<std::int32_t, std::string> parse_i32_value(std::string_view text);
std::expected<std::uint32_t, std::string> parse_u32_value(std::string_view text);
std::expected<double, std::string> parse_f64_value(std::string_view text);

}  // namespace brelo::app
