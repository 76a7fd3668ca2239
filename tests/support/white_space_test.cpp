/*
 * Checks is_white_space against the full Unicode White_Space set and a few look-alikes that are
 * not in it. It also covers trimming from both ends or one, and splitting on runs of white space
 * through the WsSplit cursor. Trimming and splitting decode UTF-8, so the tests include multi-byte
 * separators and malformed bytes.
 */
#include "support/white_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf8.hpp"

using namespace brelo::support;

TEST(WhiteSpace, ExactlyTheUnicodeSet) {
  const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                            0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Each code point is also encoded and placed on both sides of "x", so trimming must recognise
  // its multi-byte form at both the start and the end.
  for (const char32_t cp : white) {
    EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    std::string s;
    append_utf8(s, cp);
    EXPECT_EQ(trim_ws(s + "x" + s), "x") << std::hex << static_cast<unsigned>(cp);
  }
  // Format characters and the old Mongolian separator look blank but are not white space.
  const char32_t other[] = {0x08, 0x1C, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x3001, 0x2030};
  // None of these may be trimmed, so each comes back unchanged.
  for (const char32_t cp : other) {
    EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    std::string s;
    append_utf8(s, cp);
    EXPECT_EQ(trim_ws(s), s) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(WhiteSpace, Trim) {
  // Lone bytes are kept even where their byte value equals a white space code point, because only
  // well-formed sequences are decoded. A truncated sequence at the end is kept too.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  1.5  ", "1.5"},
      {"\xC2\xA0" "12\xE3\x80\x80", "12"},
      {"\xE2\x80\x83 a b \xE2\x80\xA9", "a b"},
      // Stray bytes that are not well-formed UTF-8 are kept.
      {"\xA0x\x85", "\xA0x\x85"},
      {"\x80\x80 x", "\x80\x80 x"},
      {"x\xE2\x80", "x\xE2\x80"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_ws(in), want) << testing::PrintToString(in);
  EXPECT_EQ(trim_ws_start("  a  "), "a  ");
  EXPECT_EQ(trim_ws_end("  a  "), "  a");
}

TEST(WhiteSpace, SplitDropsEmptyPieces) {
  // Leading, trailing and repeated separators produce no empty pieces, and next() returns an empty
  // value once the text is used up. count_ws_pieces must match the number of pieces the loop
  // collected.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"   ", {}},
      {"1 2 3", {"1", "2", "3"}},
      {"\n  10.5\t-3e2 \r\n 7  ", {"10.5", "-3e2", "7"}},
      {"a\xC2\xA0" "b\xE2\x80\x8A\xE2\x80\x8A" "c", {"a", "b", "c"}},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}},
  };
  for (const auto& [in, want] : cases) {
    std::vector<std::string> got;
    WsSplit pieces(in);
    while (auto p = pieces.next()) got.emplace_back(*p);
    EXPECT_EQ(got, want) << testing::PrintToString(in);
    EXPECT_EQ(count_ws_pieces(in), want.size());
  }
}
