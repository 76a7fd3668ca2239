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
