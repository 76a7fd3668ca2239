#include "app/cli.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace brelo::app {

namespace {

using Path = std::filesystem::path;

enum class Kind { Flag, Path, I32, U32, F64 };

struct ArgDef {
  std::string_view id;  // the field it fills
  char short_name;      // 0: none
  std::string_view long_name;  // empty for a positional
  std::string_view value_name;
  Kind kind;
  bool required;
  bool multiple;  // a positional taking one or more words
  std::string_view help;

  bool positional() const { return long_name.empty(); }
};

struct CommandDef {
  std::string_view name;
  std::string_view about;
  std::span<const ArgDef> args;
};

constexpr std::string_view kAbout =
    "Command-line tool for Brelo workspaces (.bwk) and source files (LandXML, GeoJSON, IFC, "
    "IFCX).";
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";
constexpr std::string_view kCompressionHelp =
    "zstd compression level (1..=22). Defaults to the same level the viewer uses";
constexpr std::string_view kOutputHelp =
    "Output `.bwk` path. Refuses to overwrite an existing file unless `--force` is set";

constexpr ArgDef kInspectArgs[] = {
    {"file", 0, "", "FILE", Kind::Path, true, false, "Path to the file to inspect"},
};

constexpr ArgDef kValidateArgs[] = {
    {"file", 0, "", "FILE", Kind::Path, true, false, "Path to the file to validate"},
};

constexpr ArgDef kExtractArgs[] = {
    {"file", 0, "", "FILE", Kind::Path, true, false, "Path to the `.bwk` file to extract"},
    {"out", 'o', "out", "OUT", Kind::Path, true, false,
     "Directory to write the manifest and sources into. Created if it doesn't exist (one that "
     "another process creates meanwhile counts as existing)"},
    {"force", 'f', "force", "", Kind::Flag, false, false,
     "Overwrite files in a non-empty target directory. Without this flag, `extract` refuses to "
     "write into a directory that already has content — a safety net against blowing away an "
     "unrelated working tree — and replaces nothing that appears in it while `extract` runs: it "
     "fails naming the file and takes back what it had moved. With it, only files are replaced, "
     "and links that come while it runs: a folder, FIFO or device where a file goes, or a file or "
     "link where a folder goes, is refused whenever it came, and a link found where a file goes "
     "before anything moves, each named with its path and what it is. "
     "Only what `extract` put there itself is ever taken back or removed, and what cannot be, "
     "or what another process put in its place, is named. A directory another `extract` is "
     "filling is refused even with this flag"},
};

constexpr ArgDef kPackArgs[] = {
    {"from", 0, "", "FROM", Kind::Path, true, false,
     "Directory containing `manifest.json` and the source files it references (under "
     "`sources/` by convention, matching `extract`'s layout)"},
    {"out", 'o', "out", "OUT", Kind::Path, true, false, kOutputHelp},
    {"compression_level", 0, "compression-level", "COMPRESSION_LEVEL", Kind::I32, false, false,
     kCompressionHelp},
    {"force", 'f', "force", "", Kind::Flag, false, false,
     "Overwrite an existing output file. Without this, `pack` refuses to clobber so a typo "
     "can't blow away a workspace"},
};

constexpr ArgDef kConvertArgs[] = {
    {"inputs", 0, "", "INPUTS", Kind::Path, true, true, "One or more source files to bundle"},
    {"out", 'o', "out", "OUT", Kind::Path, true, false, kOutputHelp},
    {"compression_level", 0, "compression-level", "COMPRESSION_LEVEL", Kind::I32, false, false,
     kCompressionHelp},
    {"force", 'f', "force", "", Kind::Flag, false, false, "Overwrite an existing output file"},
};

constexpr ArgDef kTransformArgs[] = {
    {"file", 0, "", "FILE", Kind::Path, true, false, "Path to the `.bwk` file to modify"},
    {"id", 0, "id", "ID", Kind::U32, true, false,
     "Document id (from `inspect`'s `id` column) to transform"},
    {"yaw", 0, "yaw", "YAW", Kind::F64, false, false,
     "Manual yaw around the anchored centroid, in degrees"},
    {"scale", 0, "scale", "SCALE", Kind::F64, false, false,
     "Manual uniform scale around the anchored centroid. `1.0` = unchanged; clamps don't apply "
     "here, so unusual values pass through"},
    {"offset_n", 0, "offset-n", "OFFSET_N", Kind::F64, false, false,
     "Horizontal northing nudge, metres of reference CRS"},
    {"offset_e", 0, "offset-e", "OFFSET_E", Kind::F64, false, false,
     "Horizontal easting nudge, metres of reference CRS"},
    {"offset_up", 0, "offset-up", "OFFSET_UP", Kind::F64, false, false,
     "Vertical Up nudge, metres of reference CRS"},
    {"out", 'o', "out", "OUT", Kind::Path, false, false,
     "Write the result here. Defaults to overwriting `file` in-place via temp + rename (atomic, "
     "the same way the viewer's Save flow works)"},
};

// In the order of the `Command` alternatives, which is also the order of the help listing.
constexpr CommandDef kCommands[] = {
    {"inspect",
     "Print a summary of a `.bwk` workspace or a source file (`.xml` / `.geojson` / `.ifc` / "
     "`.ifcx`)",
     kInspectArgs},
    {"validate",
     "Parse a file and report success/failure only. For `.bwk`, surfaces structural validation "
     "issues (missing sources, duplicate ids, dangling reference doc id) and exits non-zero if "
     "any are found",
     kValidateArgs},
    {"extract",
     "Extract the manifest and every embedded source from a `.bwk` workspace into a directory. "
     "The mimetype entry is omitted (it's a fixed constant). Only operates on `.bwk` files — "
     "extracting a single-source file is a no-op the parser handles already",
     kExtractArgs},
    {"pack",
     "Bundle a directory of source files (referenced by a `manifest.json`) back into a `.bwk` "
     "workspace — the inverse of `extract`. Useful for scripted edit-then-repack flows: "
     "extract, tweak the manifest or swap a source file, pack",
     kPackArgs},
    {"convert",
     "Bundle one or more source files (LandXML / GeoJSON / IFC / IFCX) into a fresh `.bwk` "
     "workspace, with no manual edits to the manifest needed. The first source becomes the "
     "reference doc; others come in as `Match` and the viewer derives the scene reference on "
     "first open. Useful for scripted pipelines (Civil 3D → .bwk bundle)",
     kConvertArgs},
    {"transform",
     "Apply a manual placement transform (yaw / scale / N / E / Up offsets) to a document "
     "inside a `.bwk`. Operates on the manifest only — source bytes aren't rewritten. Same "
     "fields the viewer's Adjust panel persists, so a transformed `.bwk` loads with the new "
     "placement applied on reopen",
     kTransformArgs},
};

const CommandDef* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// ---- texts ----------------------------------------------------------------------------

// How an argument is named in usage lines and messages.
std::string arg_display(const ArgDef& a) {
  if (a.positional()) {
    std::string s = "<" + std::string(a.value_name) + ">";
    if (a.multiple) s += "...";
    return s;
  }
  std::string s = "--" + std::string(a.long_name);
  if (a.kind != Kind::Flag) s += " <" + std::string(a.value_name) + ">";
  return s;
}

// The left column of the help's argument lists.
std::string arg_label(const ArgDef& a) {
  if (a.positional()) return arg_display(a);
  std::string s = a.short_name ? std::string{'-', a.short_name, ',', ' '} : std::string(4, ' ');
  return s + arg_display(a);
}

std::string top_usage(std::string_view program) {
  return std::string(program) + " <COMMAND>";
}

// "[OPTIONS]" stands for the options that may be left out; what is required follows in
// declaration order.
std::string command_usage(std::string_view program, const CommandDef& c) {
  std::string s = std::string(program) + " " + std::string(c.name);
  bool has_optional = false;
  for (const auto& a : c.args)
    if (!a.positional() && !a.required) has_optional = true;
  if (has_optional) s += " [OPTIONS]";
  for (const auto& a : c.args)
    if (a.required) s += " " + arg_display(a);
  return s;
}

std::string help_usage(std::string_view program) {
  return std::string(program) + " help [COMMAND]";
}

struct Row {
  std::string label;
  std::string_view help;
};

void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows,
                    std::size_t width) {
  out += "\n";
  out += title;
  out += ":\n";
  for (const auto& r : rows) {
    out += "  ";
    out += r.label;
    out.append(width - support::scalar_count(r.label) + 2, ' ');
    out += r.help;
    out += "\n";
  }
}

std::string top_help(std::string_view program) {
  std::string out = std::string(kAbout) + "\n\nUsage: " + top_usage(program) + "\n";
  std::vector<Row> commands;
  for (const auto& c : kCommands) commands.push_back({std::string(c.name), c.about});
  commands.push_back({"help", kHelpAbout});
  std::size_t width = 0;
  for (const auto& r : commands) width = std::max(width, r.label.size());
  append_section(out, "Commands", commands, width);
  const std::vector<Row> options = {{"-h, --help", "Print help"},
                                    {"-V, --version", "Print version"}};
  append_section(out, "Options", options, 13);
  return out;
}

std::string command_help(std::string_view program, const CommandDef& c) {
  std::string out = std::string(c.about) + "\n\nUsage: " + command_usage(program, c) + "\n";
  std::vector<Row> positionals, options;
  for (const auto& a : c.args) (a.positional() ? positionals : options).push_back({arg_label(a), a.help});
  options.push_back({"-h, --help", "Print help"});
  // One column for both lists, so that the help texts line up.
  std::size_t width = 0;
  for (const auto* rows : {&positionals, &options})
    for (const auto& r : *rows) width = std::max(width, support::scalar_count(r.label));
  if (!positionals.empty()) append_section(out, "Arguments", positionals, width);
  append_section(out, "Options", options, width);
  return out;
}

std::string help_command_help(std::string_view program) {
  return std::string(kHelpAbout) + "\n\nUsage: " + help_usage(program) + "\n";
}

// A word as it appears inside a message: quoted with '…', bytes that are not UTF-8 replaced,
// control characters escaped as in reports (a word may be a file name from a glob).
std::string shown(std::string_view word) { return "'" + support::escaped(support::lossy_utf8(word)) + "'"; }

CliExit usage_error(std::string_view message, const std::string& usage) {
  return {2, "",
          "error: " + std::string(message) + "\n\nUsage: " + usage +
              "\n\nFor more information, try '--help'.\n"};
}

std::string program_name(std::span<const std::string_view> args) {
  if (args.empty()) return std::string(kProgramName);
  const std::string_view path = args.front();
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || support::check_utf8(name)) return std::string(kProgramName);
  return std::string(name);
}

// ---- values ---------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignore_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)? | [+-]? (inf | infinity | nan)
bool is_float_text(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (equals_ignore_case(s, "inf") || equals_ignore_case(s, "infinity") ||
      equals_ignore_case(s, "nan"))
    return true;
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// A word after an option is its value when it does not start with '-', or when it reads as
// a negative number (--yaw -30); anything else starting with '-' is the next option.
bool takes_as_value(std::string_view word) {
  if (word.empty() || word.front() != '-' || word == "-") return true;
  return is_float_text(word);
}

struct Magnitude {
  bool negative = false;
  std::uint64_t value = 0;
  bool overflow = false;  // above 2^32 whatever the sign
};

std::expected<Magnitude, std::string> parse_decimal(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  Magnitude m;
  if (text.front() == '+' || text.front() == '-') {
    m.negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected("invalid digit found in string");
  }
  for (const char c : text) {
    if (!is_digit(c)) return std::unexpected("invalid digit found in string");
    if (!m.overflow) {
      m.value = m.value * 10 + static_cast<std::uint64_t>(c - '0');
      if (m.value > (1ull << 32)) m.overflow = true;
    }
  }
  return m;
}

constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

// Not listed in any help: they are for tests, which pass small limits to show what is refused.
constexpr std::string_view kHeapLimitOption = "--heap-limit";
constexpr std::string_view kWorkspaceLimitOption = "--workspace-limit";
constexpr std::string_view kCpuLimitOption = "--cpu-limit";

// A count of bytes: decimal digits only, up to 2^64 - 1.
std::expected<std::uint64_t, std::string> parse_u64_value(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::unexpected("invalid digit found in string");
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value))
      return std::unexpected(std::string(kTooLarge));
  }
  return value;
}

}  // namespace

std::expected<std::int32_t, std::string> parse_i32_value(std::string_view text) {
  const auto m = parse_decimal(text);
  if (!m) return std::unexpected(m.error());
  if (m->negative) {
    if (m->overflow || m->value > 2147483648ull) return std::unexpected(std::string(kTooSmall));
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(m->value));
  }
  if (m->overflow || m->value > 2147483647ull) return std::unexpected(std::string(kTooLarge));
  return static_cast<std::int32_t>(m->value);
}

std::expected<std::uint32_t, std::string> parse_u32_value(std::string_view text) {
  const auto m = parse_decimal(text);
  if (!m) return std::unexpected(m.error());
  if (m->negative) {
    if (m->overflow || m->value != 0) return std::unexpected(std::string(kTooSmall));
    return 0u;
  }
  if (m->overflow || m->value > 4294967295ull) return std::unexpected(std::string(kTooLarge));
  return static_cast<std::uint32_t>(m->value);
}

std::expected<double, std::string> parse_f64_value(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse float from empty string");
  if (!is_float_text(text)) return std::unexpected("invalid float literal");
  // The grammar is checked above; strtod in the C locale then gives the nearest double,
  // overflowing to infinity and underflowing to zero.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

namespace {

// ---- parsing --------------------------------------------------------------------------

using Value = std::variant<std::monostate, std::string, std::int32_t, std::uint32_t, double>;

struct Matches {
  const CommandDef* def = nullptr;
  std::vector<std::vector<Value>> values;  // per argument of `def`, in command-line order

  const std::vector<Value>& of(std::string_view id) const {
    for (std::size_t i = 0; i < def->args.size(); ++i)
      if (def->args[i].id == id) return values[i];
    throw std::logic_error("no argument named " + std::string(id));
  }
  // The typed accessors stop the program on a mismatch with the table: that is a
  // programming error, never a user's.
  template <typename T>
  std::optional<T> opt(std::string_view id) const {
    const auto& v = of(id);
    if (v.empty()) return std::nullopt;
    return std::get<T>(v.front());
  }
  template <typename T>
  T one(std::string_view id) const {
    const auto v = opt<T>(id);
    if (!v) throw std::logic_error("required argument missing: " + std::string(id));
    return *v;
  }
  Path path(std::string_view id) const { return Path(one<std::string>(id)); }
  std::optional<Path> opt_path(std::string_view id) const {
    const auto v = opt<std::string>(id);
    if (!v) return std::nullopt;
    return Path(*v);
  }
  bool flag(std::string_view id) const { return !of(id).empty(); }
  std::vector<Path> paths(std::string_view id) const {
    std::vector<Path> out;
    for (const auto& v : of(id)) out.emplace_back(std::get<std::string>(v));
    return out;
  }
};

Command to_command(const Matches& m) {
  const std::string_view name = m.def->name;
  if (name == "inspect") return InspectArgs{m.path("file")};
  if (name == "validate") return ValidateArgs{m.path("file")};
  if (name == "extract") return ExtractArgs{m.path("file"), m.path("out"), m.flag("force")};
  if (name == "pack")
    return PackArgs{m.path("from"), m.path("out"), m.opt<std::int32_t>("compression_level"),
                    m.flag("force")};
  if (name == "convert")
    return ConvertArgs{m.paths("inputs"), m.path("out"),
                       m.opt<std::int32_t>("compression_level"), m.flag("force")};
  if (name == "transform")
    return TransformArgs{m.path("file"),
                         m.one<std::uint32_t>("id"),
                         m.opt<double>("yaw"),
                         m.opt<double>("scale"),
                         m.opt<double>("offset_n"),
                         m.opt<double>("offset_e"),
                         m.opt<double>("offset_up"),
                         m.opt_path("out")};
  throw std::logic_error("no command named " + std::string(name));
}

struct Parser {
  std::string program;
  std::span<const std::string_view> words;  // after the subcommand name
  const CommandDef& def;
  Matches matches{&def, std::vector<std::vector<Value>>(def.args.size())};

  CliExit error(std::string_view message) const {
    return usage_error(message, command_usage(program, def));
  }

  // Checks a value by its argument's type and stores it; a message on failure.
  std::optional<CliExit> store(std::size_t index, std::string_view word) {
    const ArgDef& a = def.args[index];
    auto& slot = matches.values[index];
    if (!slot.empty() && !a.multiple)
      return error("the argument '" + arg_display(a) + "' cannot be used multiple times");
    if (a.kind == Kind::Path) {
      if (word.empty())
        return error("a value is required for '" + arg_display(a) + "' but none was supplied");
      slot.emplace_back(std::string(word));
      return std::nullopt;
    }
    if (support::check_utf8(word)) return error("invalid UTF-8 was detected");
    const auto invalid = [&](const std::string& reason) {
      return error("invalid value " + shown(word) + " for '" + arg_display(a) + "': " + reason);
    };
    switch (a.kind) {
      case Kind::I32: {
        const auto v = parse_i32_value(word);
        if (!v) return invalid(v.error());
        slot.emplace_back(*v);
        break;
      }
      case Kind::U32: {
        const auto v = parse_u32_value(word);
        if (!v) return invalid(v.error());
        slot.emplace_back(*v);
        break;
      }
      case Kind::F64: {
        const auto v = parse_f64_value(word);
        if (!v) return invalid(v.error());
        slot.emplace_back(*v);
        break;
      }
      case Kind::Flag:
      case Kind::Path:
        break;
    }
    return std::nullopt;
  }

  std::variant<Cli, CliExit> run() {
    std::size_t next_positional = 0;
    bool options_ended = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string_view word = words[i];
      const bool option_like = !options_ended && word.size() > 1 && word.front() == '-';
      if (!option_like) {
        // The positional that takes this word: the next single one, or the list.
        while (next_positional < def.args.size() &&
               (!def.args[next_positional].positional() ||
                (!def.args[next_positional].multiple &&
                 !matches.values[next_positional].empty())))
          ++next_positional;
        if (next_positional == def.args.size())
          return error("unexpected argument " + shown(word) + " found");
        if (auto e = store(next_positional, word)) return *e;
        continue;
      }
      if (word == "--") {
        options_ended = true;
        continue;
      }

      // An option: --name, --name=value, -x or -xvalue.
      std::string_view name;
      std::optional<std::string_view> attached;
      const ArgDef* found = nullptr;
      bool is_help = false;
      if (word.starts_with("--")) {
        name = word.substr(2);
        if (const auto eq = name.find('='); eq != std::string_view::npos) {
          attached = name.substr(eq + 1);
          name = name.substr(0, eq);
        }
        if (name == "help") is_help = true;
        for (const auto& a : def.args)
          if (!a.positional() && a.long_name == name) found = &a;
        if (!found && !is_help)
          return error("unexpected argument " + shown(word.substr(0, 2 + name.size())) + " found");
      } else {
        const char c = word[1];
        if (c == 'h') is_help = true;
        for (const auto& a : def.args)
          if (a.short_name != 0 && a.short_name == c) found = &a;
        if (!found && !is_help) return error("unexpected argument " + shown(word) + " found");
        if (word.size() > 2) {
          // Flags are never clustered, so text after a flag's letter is not an option.
          if (is_help || found->kind == Kind::Flag)
            return error("unexpected argument " + shown(word) + " found");
          attached = word.substr(2);
        }
      }
      if (is_help || found->kind == Kind::Flag) {
        const std::string display = is_help ? "--help" : arg_display(*found);
        if (attached)
          return error("unexpected value " + shown(*attached) + " for '" + display +
                       "' found; no more were expected");
        if (is_help) return CliExit{0, command_help(program, def), ""};
        const auto index = static_cast<std::size_t>(found - def.args.data());
        if (!matches.values[index].empty())
          return error("the argument '" + display + "' cannot be used multiple times");
        matches.values[index].emplace_back(std::monostate{});
        continue;
      }
      std::string_view value;
      if (attached) {
        value = *attached;
      } else if (i + 1 < words.size() && takes_as_value(words[i + 1])) {
        value = words[++i];
      } else {
        return error("a value is required for '" + arg_display(*found) +
                     "' but none was supplied");
      }
      if (auto e = store(static_cast<std::size_t>(found - def.args.data()), value)) return *e;
    }

    std::string missing;
    for (std::size_t k = 0; k < def.args.size(); ++k)
      if (def.args[k].required && matches.values[k].empty())
        missing += "\n  " + arg_display(def.args[k]);
    if (!missing.empty())
      return error("the following required arguments were not provided:" + missing);
    return Cli{to_command(matches), std::nullopt, std::nullopt, std::nullopt};
  }
};

std::variant<Cli, CliExit> parse_help_command(const std::string& program,
                                              std::span<const std::string_view> words) {
  const std::string usage = help_usage(program);
  if (words.empty()) return CliExit{0, top_help(program), ""};
  const std::string_view name = words.front();
  if (name.size() > 1 && name.front() == '-')
    return usage_error("unexpected argument " + shown(name) + " found", usage);
  if (words.size() > 1)
    return usage_error("unexpected argument " + shown(words[1]) + " found", usage);
  if (name == "help") return CliExit{0, help_command_help(program), ""};
  const CommandDef* c = find_command(name);
  if (!c) return usage_error("unrecognized subcommand " + shown(name), usage);
  return CliExit{0, command_help(program, *c), ""};
}

}  // namespace

std::string help_text(std::string_view program, std::string_view subcommand) {
  if (subcommand.empty()) return top_help(program);
  if (subcommand == "help") return help_command_help(program);
  const CommandDef* c = find_command(subcommand);
  if (!c) throw std::logic_error("no command named " + std::string(subcommand));
  return command_help(program, *c);
}

std::variant<Cli, CliExit> parse_command_line(std::span<const std::string_view> args) {
  const std::string program = program_name(args);
  if (args.size() <= 1) return CliExit{2, "", top_help(program)};
  const std::string usage = top_usage(program);

  // Only help, version and the hidden limits may come before the subcommand.
  std::size_t i = 1;
  bool options_ended = false;
  std::optional<std::uint64_t> heap_limit;
  std::optional<std::uint64_t> workspace_limit;
  std::optional<std::uint64_t> cpu_limit;
  struct Limit {
    std::string_view option;
    std::string_view value_name;
    std::uint64_t least;
    std::optional<std::uint64_t>* target;
  };
  const Limit limits[] = {{kHeapLimitOption, "BYTES", 0, &heap_limit},
                          {kWorkspaceLimitOption, "BYTES", 0, &workspace_limit},
                          {kCpuLimitOption, "SECONDS", 1, &cpu_limit}};
  for (; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (options_ended || word.size() <= 1 || word.front() != '-') break;
    if (word == "--") {
      options_ended = true;
      continue;
    }
    const auto limit = std::ranges::find_if(limits, [&](const Limit& l) {
      return word == l.option || (word.starts_with(l.option) && word[l.option.size()] == '=');
    });
    if (limit != std::end(limits)) {
      std::string_view value;
      if (word.size() > limit->option.size()) {
        value = word.substr(limit->option.size() + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      auto number = parse_u64_value(value);
      if (number && *number < limit->least)
        number = std::unexpected(std::to_string(*number) + " is not in " + std::to_string(limit->least) +
                                 "..=" + std::to_string(UINT64_MAX));
      if (!number)
        return usage_error("invalid value " + shown(value) + " for '" + std::string(limit->option) + " <" +
                               std::string(limit->value_name) + ">': " + number.error(),
                           usage);
      *limit->target = *number;
      continue;
    }
    if (word == "-h" || word == "--help") return CliExit{0, top_help(program), ""};
    if (word == "-V" || word == "--version")
      return CliExit{0, std::string(kProgramName) + " " + std::string(kVersion) + "\n", ""};
    for (const std::string_view flag : {"--help=", "--version="})
      if (word.starts_with(flag))
        return usage_error("unexpected value " + shown(word.substr(flag.size())) + " for '" +
                               std::string(flag.substr(0, flag.size() - 1)) +
                               "' found; no more were expected",
                           usage);
    const std::size_t eq = word.find('=');
    const std::string_view name =
        word.starts_with("--") && eq != std::string_view::npos ? word.substr(0, eq) : word;
    return usage_error("unexpected argument " + shown(name) + " found", usage);
  }
  if (i == args.size())
    return usage_error("'" + program + "' requires a subcommand but one was not provided", usage);

  const std::string_view name = args[i];
  const auto rest = args.subspan(i + 1);
  if (name == "help") return parse_help_command(program, rest);
  const CommandDef* def = find_command(name);
  if (!def) return usage_error("unrecognized subcommand " + shown(name), usage);
  auto parsed = Parser{program, rest, *def}.run();
  if (auto* cli = std::get_if<Cli>(&parsed)) {
    cli->heap_limit = heap_limit;
    cli->workspace_limit = workspace_limit;
    cli->cpu_limit = cpu_limit;
  }
  return parsed;
}

}  // namespace brelo::app
