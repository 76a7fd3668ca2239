#include "support/text_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace brelo::support;
using namespace std::string_view_literals;

namespace {

// `text` (ASCII) in UTF-16 or UTF-32 of either byte order, with or without its byte order mark.
std::string widened(std::string_view text, int width, bool big_endian, bool mark) {
  std::string out;
  const auto put = [&](char32_t c) {
    for (int k = 0; k < width; ++k) {
      const int shift = 8 * (big_endian ? width - 1 - k : k);
      out += static_cast<char>((c >> shift) & 0xFF);
    }
  };
  if (mark) put(0xFEFF);
  for (char c : text) put(static_cast<unsigned char>(c));
  return out;
}

}  // namespace

TEST(TextEncoding, WideEncodingsAreToldByMarkOrByTheZerosOfAsciiText) {
  const struct {
    std::string head;
    std::string_view encoding;
  } cases[] = {
      {"<?xml version=\"1.0\"?>", ""},
      {"\xEF\xBB\xBF{\"type\"", ""},
      {"ISO-10303-21;", ""},
      {"{}", ""},
      {"", ""},
      {"\xC3\xA9t\xC3\xA9", ""},
      // Two bytes of a text that has no zero byte where UTF-16 would: not wide.
      {"\xFF\xFF\x41\x41", ""},
      {widened("<LandXML>", 2, false, true), "UTF-16"},
      {widened("<LandXML>", 2, true, true), "UTF-16"},
      {widened("<LandXML>", 2, false, false), "UTF-16"},
      {widened("{\"type\"", 2, true, false), "UTF-16"},
      {widened(" \n{", 2, false, false), "UTF-16"},
      {widened("ISO-10303-21;", 4, false, true), "UTF-32"},
      {widened("ISO-10303-21;", 4, true, true), "UTF-32"},
      {widened("[", 4, false, false), "UTF-32"},
      {widened("{", 4, true, false), "UTF-32"},
      // A mark alone is enough: an empty text saved as UTF-16.
      {"\xFF\xFE", "UTF-16"},
      {"\xFE\xFF", "UTF-16"},
  };
  for (const auto& c : cases) EXPECT_EQ(wide_encoding(c.head), c.encoding) << testing::PrintToString(c.head);
  EXPECT_EQ(wide_encoding_refusal("dir/plan.xml", "UTF-16"), "dir/plan.xml is UTF-16; brelo reads UTF-8");
}

TEST(TextEncoding, OnlyALeadingUtf8MarkIsPassedOver) {
  EXPECT_EQ(without_byte_order_mark("\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(without_byte_order_mark("\xEF\xBB\xBF"), "");
  EXPECT_EQ(without_byte_order_mark("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
  EXPECT_EQ(without_byte_order_mark(" \xEF\xBB\xBF{}"), " \xEF\xBB\xBF{}");
  EXPECT_EQ(without_byte_order_mark("\xEF\xBB"), "\xEF\xBB");
}
