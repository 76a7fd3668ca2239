/*
 * Tests command-line parsing end to end: the integer and float value parsers, the args record each
 * subcommand fills, usage errors with their exact stderr text and status 2, help and version
 * output, and the program name taken from the first argument. The helpers prepend a program path
 * and split the variant result into Cli or CliExit. If the other alternative comes back, they
 * record a test failure and return a default value so the test can go on. Parse results are
 * compared as whole strings, so any change to wording or spacing in the parser's messages shows up
 * here.
 */
#include "app/cli.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace brelo::app;

namespace {

// The prepended path's last component, "brelo", is the name that appears in usage lines.
std::variant<Cli, CliExit> parse(std::vector<std::string_view> words) {
  words.insert(words.begin(), "/usr/local/bin/brelo");
  return parse_command_line(words);
}

// On an unexpected exit the err text is reported and a default InspectArgs is returned. A caller's
// std::get for another subcommand then throws std::bad_variant_access, which gtest records as a
// failure.
Command parse_ok(std::vector<std::string_view> words) {
  auto result = parse(words);
  if (auto* exit = std::get_if<CliExit>(&result)) {
    ADD_FAILURE() << exit->err;
    return InspectArgs{};
  }
  return std::get<Cli>(result).command;
}

CliExit parse_exit(std::vector<std::string_view> words) {
  auto result = parse(words);
  if (auto* exit = std::get_if<CliExit>(&result)) return *exit;
  ADD_FAILURE() << "parsed without an exit";
  return {};
}

}  // namespace

// Each text goes through both the i32 and u32 parsers. Leading zeros stay decimal ("010" is 10), a
// plus sign is accepted, and "-0" is 0 for both. 2147483648 through 4294967295 fit only u32.
// Spaces, underscores, hex prefixes and decimal points are refused as invalid digits, and the
// empty string has its own message.
TEST(CliValues, Integers) {
  const struct {
    const char* text;
    std::optional<std::int32_t> i32;
    std::optional<std::uint32_t> u32;
    // Only the i32 refusal text is compared; for u32 only whether a value came back is checked,
    // apart from the "-1" case below.
    const char* reason;  // of the i32 rule when it refuses
  } cases[] = {
      {"0", 0, 0u, ""},
      {"010", 10, 10u, ""},
      {"+7", 7, 7u, ""},
      {"-5", -5, {}, ""},
      {"-0", 0, 0u, ""},
      {"2147483647", 2147483647, 2147483647u, ""},
      {"-2147483648", INT32_MIN, {}, ""},
      {"2147483648", {}, 2147483648u, "number too large to fit in target type"},
      {"-2147483649", {}, {}, "number too small to fit in target type"},
      {"4294967295", {}, 4294967295u, "number too large to fit in target type"},
      {"4294967296", {}, {}, "number too large to fit in target type"},
      {"99999999999999999999999", {}, {}, "number too large to fit in target type"},
      {"3.5", {}, {}, "invalid digit found in string"},
      {"0x10", {}, {}, "invalid digit found in string"},
      {" 5", {}, {}, "invalid digit found in string"},
      {"1_000", {}, {}, "invalid digit found in string"},
      {"-", {}, {}, "invalid digit found in string"},
      {"", {}, {}, "cannot parse integer from empty string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto i = parse_i32_value(c.text);
    EXPECT_EQ(i.has_value(), c.i32.has_value());
    if (i && c.i32) {
      EXPECT_EQ(*i, *c.i32);
    }
    if (!i) {
      EXPECT_EQ(i.error(), c.reason);
    }
    const auto u = parse_u32_value(c.text);
    EXPECT_EQ(u.has_value(), c.u32.has_value());
    if (u && c.u32) {
      EXPECT_EQ(*u, *c.u32);
    }
  }
  // The u32 parser accepts the minus sign and refuses "-1" on range, not as an invalid digit.
  EXPECT_EQ(parse_u32_value("-1").error(), "number too small to fit in target type");
}

// Accepted forms include an optional sign, a leading or trailing dot, and e or E with a signed
// exponent. Out-of-range magnitudes give infinity (1e400) or zero (1e-400) instead of an error,
// and inf or infinity is read in any letter case.
TEST(CliValues, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, double> good[] = {
      {"1", 1.0},       {"-30", -30.0},   {"+2.5", 2.5},  {"1.", 1.0},       {".5", 0.5},
      {"1e3", 1000.0},  {"1E-2", 0.01},   {"-1.5e+2", -150.0},
      {"0.1", 0.1},     {"1e400", inf},   {"1e-400", 0.0},
      {"inf", inf},     {"-Infinity", -inf}, {"+INF", inf},
  };
  for (const auto& [text, want] : good) {
    const auto v = parse_f64_value(text);
    ASSERT_TRUE(v.has_value()) << text;
    // The comparison is exact, so "0.1" and "1E-2" must parse to the same double as the C++
    // literals.
    EXPECT_EQ(*v, want) << text;
  }
  // NaN never compares equal to itself, so it is checked with isnan.
  for (const char* text : {"nan", "NaN", "-nan"}) {
    const auto v = parse_f64_value(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_TRUE(std::isnan(*v)) << text;
  }
  // Every refusal gives the one message: a lone dot, an exponent with no mantissa or no digits,
  // hex floats, a comma, surrounding spaces, a truncated word, a NaN payload, a doubled sign and
  // underscores.
  const char* bad[] = {".", "e5", "1e", "1e+", "0x1p3", "1,5", " 1", "1 ", "infinit", "nan(1)",
                       "--1", "1_0"};
  for (const char* text : bad) {
    const auto v = parse_f64_value(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error(), "invalid float literal") << text;
  }
  EXPECT_EQ(parse_f64_value("").error(), "cannot parse float from empty string");
}

TEST(CliParse, FillsEachSubcommandRecord) {
  {
    const auto c = std::get<ExtractArgs>(parse_ok({"extract", "w.bwk", "-o", "dir", "--force"}));
    EXPECT_EQ(c.file, "w.bwk");
    EXPECT_EQ(c.out, "dir");
    EXPECT_TRUE(c.force);
  }
  {
    // The "--out=w.bwk" form is accepted, and "-5" after --compression-level is taken as its value
    // rather than as an option.
    const auto c = std::get<PackArgs>(parse_ok({"pack", "dir", "--out=w.bwk", "--compression-level", "-5"}));
    EXPECT_EQ(c.from, "dir");
    EXPECT_EQ(c.out, "w.bwk");
    EXPECT_EQ(c.compression_level, -5);
    EXPECT_FALSE(c.force);
  }
  {
    // "-ow.bwk" attaches the value to the short option, inputs may sit on either side of options,
    // and after "--" even "-c.geojson" and "-f" are inputs.
    const auto c = std::get<ConvertArgs>(
        parse_ok({"convert", "a.xml", "-ow.bwk", "b.ifc", "--", "-c.geojson", "-f"}));
    EXPECT_EQ(c.inputs, (std::vector<std::filesystem::path>{"a.xml", "b.ifc", "-c.geojson", "-f"}));
    EXPECT_EQ(c.out, "w.bwk");
    EXPECT_EQ(c.compression_level, std::nullopt);
    EXPECT_FALSE(c.force);
  }
  {
    // The u32 maximum is accepted for --id. "-30" and "-.5" are taken as values, "--scale=nan"
    // yields NaN, and "-" is a plain output path.
    const auto c = std::get<TransformArgs>(parse_ok(
        {"transform", "w.bwk", "--id", "4294967295", "--yaw", "-30", "--scale=nan", "--offset-n",
         "-.5", "--offset-e=1e3", "--offset-up", "inf", "-o", "-"}));
    EXPECT_EQ(c.file, "w.bwk");
    EXPECT_EQ(c.id, 4294967295u);
    EXPECT_EQ(c.yaw, -30.0);
    ASSERT_TRUE(c.scale.has_value());
    EXPECT_TRUE(std::isnan(*c.scale));
    EXPECT_EQ(c.offset_n, -0.5);
    EXPECT_EQ(c.offset_e, 1000.0);
    EXPECT_EQ(c.offset_up, std::numeric_limits<double>::infinity());
    EXPECT_EQ(c.out, std::filesystem::path("-"));
  }
  {
    // "--id=010" is decimal 10, and every optional field the words leave out stays unset.
    const auto c = std::get<TransformArgs>(parse_ok({"transform", "--id=010", "w.bwk"}));
    EXPECT_EQ(c.id, 10u);
    EXPECT_FALSE(c.yaw || c.scale || c.offset_n || c.offset_e || c.offset_up || c.out);
  }
  // Paths keep bytes that are not UTF-8.
  const auto c = std::get<InspectArgs>(parse_ok({"inspect", "caf\xE9.xml"}));
  // native() compares the raw bytes, so the lone \xE9, which is not valid UTF-8, must survive
  // parsing unchanged.
  EXPECT_EQ(c.file.native(), "caf\xE9.xml");
  EXPECT_TRUE(std::holds_alternative<ValidateArgs>(parse_ok({"validate", "x"})));
}

// Each case expects status 2, empty stdout, and the message wrapped with the subcommand's own
// usage line. Among the cases: an option word after -o is not consumed as its value, an empty
// positional counts as missing, "-fo" is refused as one argument, and --scale refuses bytes that
// are not UTF-8, unlike the paths above.
TEST(CliParse, UsageErrors) {
  const struct {
    std::vector<std::string_view> words;
    const char* message;
    const char* usage;
  } cases[] = {
      {{"frobnicate"}, "unrecognized subcommand 'frobnicate'", "brelo <COMMAND>"},
      {{"--bogus"}, "unexpected argument '--bogus' found", "brelo <COMMAND>"},
      {{"--"}, "'brelo' requires a subcommand but one was not provided", "brelo <COMMAND>"},
      {{"inspect", "-V"}, "unexpected argument '-V' found", "brelo inspect <FILE>"},
      {{"inspect"}, "the following required arguments were not provided:\n  <FILE>",
       "brelo inspect <FILE>"},
      {{"inspect", "a", "b"}, "unexpected argument 'b' found", "brelo inspect <FILE>"},
      {{"inspect", ""}, "a value is required for '<FILE>' but none was supplied",
       "brelo inspect <FILE>"},
      {{"extract", "w.bwk"}, "the following required arguments were not provided:\n  --out <OUT>",
       "brelo extract [OPTIONS] <FILE> --out <OUT>"},
      {{"extract", "w.bwk", "--out="}, "a value is required for '--out <OUT>' but none was supplied",
       "brelo extract [OPTIONS] <FILE> --out <OUT>"},
      {{"extract", "w.bwk", "-o"}, "a value is required for '--out <OUT>' but none was supplied",
       "brelo extract [OPTIONS] <FILE> --out <OUT>"},
      {{"extract", "w.bwk", "-o", "--force"},
       "a value is required for '--out <OUT>' but none was supplied",
       "brelo extract [OPTIONS] <FILE> --out <OUT>"},
      {{"extract", "w.bwk", "-o", "a", "--out", "b"},
       "the argument '--out <OUT>' cannot be used multiple times",
       "brelo extract [OPTIONS] <FILE> --out <OUT>"},
      {{"extract", "w.bwk", "-o", "a", "-f", "--force"},
       "the argument '--force' cannot be used multiple times",
       "brelo extract [OPTIONS] <FILE> --out <OUT>"},
      {{"extract", "w.bwk", "-o", "a", "--force=yes"},
       "unexpected value 'yes' for '--force' found; no more were expected",
       "brelo extract [OPTIONS] <FILE> --out <OUT>"},
      {{"extract", "w.bwk", "-o", "a", "-fo"}, "unexpected argument '-fo' found",
       "brelo extract [OPTIONS] <FILE> --out <OUT>"},
      {{"convert", "-o", "w.bwk"},
       "the following required arguments were not provided:\n  <INPUTS>...",
       "brelo convert [OPTIONS] <INPUTS>... --out <OUT>"},
      {{"convert", "a", "-o", "w", "--compression-level", "3.5"},
       "invalid value '3.5' for '--compression-level <COMPRESSION_LEVEL>': invalid digit found "
       "in string",
       "brelo convert [OPTIONS] <INPUTS>... --out <OUT>"},
      {{"pack", "d", "-o", "w", "--compression-level=3000000000"},
       "invalid value '3000000000' for '--compression-level <COMPRESSION_LEVEL>': number too "
       "large to fit in target type",
       "brelo pack [OPTIONS] <FROM> --out <OUT>"},
      {{"pack", "d", "-o", "w", "--compression-level", "0x10"},
       "invalid value '0x10' for '--compression-level <COMPRESSION_LEVEL>': invalid digit found "
       "in string",
       "brelo pack [OPTIONS] <FROM> --out <OUT>"},
      {{"transform", "w.bwk"},
       "the following required arguments were not provided:\n  --id <ID>",
       "brelo transform [OPTIONS] <FILE> --id <ID>"},
      {{"transform", "w.bwk", "--id=-1"},
       "invalid value '-1' for '--id <ID>': number too small to fit in target type",
       "brelo transform [OPTIONS] <FILE> --id <ID>"},
      {{"transform", "w.bwk", "--id", "4294967296"},
       "invalid value '4294967296' for '--id <ID>': number too large to fit in target type",
       "brelo transform [OPTIONS] <FILE> --id <ID>"},
      {{"transform", "w.bwk", "--id", "1", "--yaw", "ten"},
       "invalid value 'ten' for '--yaw <YAW>': invalid float literal",
       "brelo transform [OPTIONS] <FILE> --id <ID>"},
      {{"transform", "w.bwk", "--id", "1", "--yaw", "-x"},
       "a value is required for '--yaw <YAW>' but none was supplied",
       "brelo transform [OPTIONS] <FILE> --id <ID>"},
      {{"transform", "w.bwk", "--id", "1", "--scale=\xFF"}, "invalid UTF-8 was detected",
       "brelo transform [OPTIONS] <FILE> --id <ID>"},
      {{"help", "frobnicate"}, "unrecognized subcommand 'frobnicate'", "brelo help [COMMAND]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const CliExit exit = parse_exit(c.words);
    // Usage errors exit with status 2, unlike the help and version requests below, which exit with
    // 0.
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err, std::string("error: ") + c.message + "\n\nUsage: " + c.usage +
                            "\n\nFor more information, try '--help'.\n");
  }
}

// With no arguments, help goes to stderr with status 2; an explicit -h, --help or help prints it
// to stdout with status 0.
TEST(CliParse, HelpAndVersion) {
  const CliExit none = parse_exit({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, help_text("brelo"));

  for (const auto& words : std::vector<std::vector<std::string_view>>{{"-h"}, {"--help"}, {"help"}}) {
    const CliExit exit = parse_exit(words);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, help_text("brelo"));
    EXPECT_EQ(exit.err, "");
  }
  // Only stdout and status are checked for the version.
  for (const auto& words : std::vector<std::vector<std::string_view>>{{"-V"}, {"--version"}}) {
    const CliExit exit = parse_exit(words);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, "brelo 0.7.2\n");
  }
  // Help wins over missing required arguments, and is the same for -h, --help and `help S`.
  for (const auto& words : std::vector<std::vector<std::string_view>>{
           {"convert", "-h"}, {"convert", "--help"}, {"help", "convert"}, {"convert", "x", "-h", "--bogus"}}) {
    const CliExit exit = parse_exit(words);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, help_text("brelo", "convert"));
  }
  // This pins the column layout of one option line in the transform help.
  EXPECT_TRUE(help_text("brelo", "transform")
                  .find("\n      --offset-up <OFFSET_UP>  Vertical Up nudge, metres of reference CRS\n") !=
              std::string::npos);
}

// The usage name is the last component of the first argument. When that path is not valid UTF-8,
// usage falls back to "brelo".
TEST(CliParse, ProgramNameComesFromThePath) {
  std::vector<std::string_view> args = {"./bin/brelo-dev", "frobnicate"};
  auto exit = std::get<CliExit>(parse_command_line(args));
  EXPECT_NE(exit.err.find("\nUsage: brelo-dev <COMMAND>\n"), std::string::npos);
  args = {"/opt/\xFF/br\xFF", "frobnicate"};
  exit = std::get<CliExit>(parse_command_line(args));
  EXPECT_NE(exit.err.find("\nUsage: brelo <COMMAND>\n"), std::string::npos);
}
