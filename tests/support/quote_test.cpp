#include "support/quote.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace brelo::support;

TEST(Quote, EscapesLikeMessagesShowThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"Surface 1", R"("Surface 1")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {std::string("\0\t\r\n", 4), R"("\0\t\r\n")"},
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\""},
      {"e\xCC\x81", R"("e\u{301}")"},                  // combining acute
      {"\xE0\xA4\xB9\xE0\xA4\xBF", R"("ह\u{93f}")"},   // spacing combining mark
      {"\xC2\xA0|\xC2\xAD|\xE2\x80\x8B|\xE2\x80\xA8", R"("\u{a0}|\u{ad}|\u{200b}|\u{2028}")"},
      {"\xEE\x80\x80|\xCD\xB8|\xEF\xBF\xBF", R"("\u{e000}|\u{378}|\u{ffff}")"},
      {"\xF3\xA0\x80\x81", R"("\u{e0001}")"},
      // Bytes that are not UTF-8 become U+FFFD, which prints.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(brelo::support::quoted(in), want) << testing::PrintToString(in);
}

TEST(Quote, AppendsToExistingText) {
  std::string out = "unknown unit ";
  append_quoted(out, "f\"t");
  EXPECT_EQ(out, R"(unknown unit "f\"t")");
}

TEST(Cited, CutsLongValuesAtWholeCharacters) {
  const std::string d64(64, '9');
  const std::string e = "\xE2\x80\xA6";  // the ellipsis after a cut
  const std::string cafe = "caf\xC3\xA9";
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string in;
    Marks marks;
    std::string want;
  };
  const Case cases[] = {
      {"", Marks::Backticks, "``"},
      {d64, Marks::Backticks, "`" + d64 + "`"},
      {d64 + "9", Marks::Backticks, "`" + d64 + e + "` (65 bytes)"},
      {d64, Marks::DoubleQuotes, "\"" + d64 + "\""},
      {d64 + "9", Marks::DoubleQuotes, "\"" + d64 + e + "\" (65 bytes)"},
      {d64 + "9", Marks::Bare, d64 + e + " (65 bytes)"},
      // 64 characters of two and three bytes each are whole; the 65th is left out whole.
      {std::string(63, 'a') + euro, Marks::Backticks, "`" + std::string(63, 'a') + euro + "`"},
      {std::string(63, 'a') + euro + euro, Marks::Backticks, "`" + std::string(63, 'a') + euro + e + "` (69 bytes)"},
      {std::string(62, 'a') + cafe, Marks::DoubleQuotes, "\"" + std::string(62, 'a') + "ca" + e + "\" (67 bytes)"},
      // A byte that starts no sequence counts as one character and is never split from the next.
      {std::string(63, 'a') + "\xFF" + euro, Marks::DoubleQuotes,
       "\"" + std::string(63, 'a') + "\xEF\xBF\xBD" + e + "\" (67 bytes)"},
      // Control characters inside the cut are escaped as the marks escape them: in the quoted
      // form here, by the last check before the stream after backticks.
      {std::string(62, 'a') + "\x1b\n" + "tail", Marks::DoubleQuotes,
       "\"" + std::string(62, 'a') + "\\u{1b}\\n" + e + "\" (68 bytes)"},
      {std::string(62, 'a') + "\x1b\n" + "tail", Marks::Backticks,
       "`" + std::string(62, 'a') + "\x1b\n" + e + "` (68 bytes)"},
  };
  for (const auto& [in, marks, want] : cases) {
    EXPECT_EQ(cited(in, marks), want) << testing::PrintToString(in);
  }
}

TEST(Cited, QuotesAMegabyteInALine) {
  const std::string digits(1'900'001, '1');
  std::string out = "bad integer ";
  append_cited(out, digits, Marks::Backticks);
  EXPECT_EQ(out, "bad integer `" + std::string(64, '1') + "\xE2\x80\xA6` (1900001 bytes)");
  // At or under the limit a value is quoted exactly as quoted() quotes it.
  EXPECT_EQ(cited("a\"b\x1b"), quoted("a\"b\x1b"));
}

namespace {

// Reads the escaped form back: `\x` and two lower-case hex digits is one byte, any other
// backslash itself.
std::string unescaped(std::string_view shown) {
  const auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\\' && shown.size() - i >= 4 && shown[i + 1] == 'x' && hex(shown[i + 2]) >= 0 &&
        hex(shown[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex(shown[i + 2]) * 16 + hex(shown[i + 3])));
      i += 3;
    } else {
      out.push_back(shown[i]);
    }
  }
  return out;
}

}  // namespace

TEST(Escaped, ShowsEachByteOfAControlCharacterAsHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Surface 1", "Surface 1"},
      // Printable text, non-ASCII included, is left as it is, quotes and lone backslashes too.
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xE2\x86\x92 \xC2\xA0", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xE2\x86\x92 \xC2\xA0"},
      {R"(C:\FEI\BT-191 "90%"\x64\xAB\x1\)", R"(C:\FEI\BT-191 "90%"\x5cx64\xAB\x1\)"},
      {R"(\\server\share)", R"(\\server\share)"},
      // C0, tab and line feed included, and DEL.
      {"\x1b]0;title\x07", R"(\x1b]0;title\x07)"},
      {std::string("a\0b", 3), R"(a\x00b)"},
      {"\t\r\n\x1f\x7f", R"(\x09\x0d\x0a\x1f\x7f)"},
      {"line 1\nline 2", R"(line 1\x0aline 2)"},
      // C1 as UTF-8 (U+0080, U+0085, U+009B, U+009F), one escape per byte.
      {"\xC2\x80|\xC2\x85|\xC2\x9B|\xC2\x9F", R"(\xc2\x80|\xc2\x85|\xc2\x9b|\xc2\x9f)"},
      // Bytes that are not UTF-8: 0x80-0x9F escaped, others left.
      {"\x9B" "31m|\x80|\xFF|\xC2", R"(\x9b31m|\x80|)" "\xFF|\xC2"},
      // ... and a byte 0x80-0x9F inside a valid sequence is no control character (U+201B).
      {"\xE2\x80|\xE2\x80\x9B", "\xE2" R"(\x80|)" "\xE2\x80\x9B"},
      {"\xC2\xC2\x85", "\xC2" R"(\xc2\x85)"},
      // A backslash before what reads as an escape is one.
      {R"(\x1b)", R"(\x5cx1b)"},
      {"\\\x1b", R"(\\x1b)"},
      {R"(\\x41)", R"(\\x5cx41)"},
      {R"(\x)", R"(\x)"},
      {R"(\xg0)", R"(\xg0)"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(escaped(in), want) << testing::PrintToString(in);
    EXPECT_EQ(unescaped(escaped(in)), in) << testing::PrintToString(in);
    // Nothing is left for the streams' last check.
    EXPECT_FALSE(has_controls(escaped(in), false)) << testing::PrintToString(in);
    EXPECT_EQ(escaped_controls(escaped(in), false), escaped(in)) << testing::PrintToString(in);
  }
}

TEST(Escaped, AppendsToExistingText) {
  std::string out = "Project:     ";
  append_escaped(out, "a\nb");
  EXPECT_EQ(out, R"(Project:     a\x0ab)");
}

TEST(EscapedControls, LeavesBackslashesAndLineFeedsWhenAsked) {
  struct Case {
    std::string in;
    bool keep_line_feeds;
    std::string want;
  };
  const Case cases[] = {
      {"File: a\n\n", true, "File: a\n\n"},
      {"name\x1b[2J\r\n", true, "name\\x1b[2J\\x0d\n"},
      {"name\x1b[2J\r\n", false, R"(name\x1b[2J\x0d\x0a)"},
      {R"(\x1b "\u{1b}")", false, R"(\x1b "\u{1b}")"},
      {"\xC2\x85\x9B\xE2\x86\x92", true, R"(\xc2\x85\x9b)" "\xE2\x86\x92"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escaped_controls(c.in, c.keep_line_feeds), c.want) << testing::PrintToString(c.in);
    EXPECT_EQ(has_controls(c.in, c.keep_line_feeds), c.in != c.want) << testing::PrintToString(c.in);
  }
}
