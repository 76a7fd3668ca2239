/*
 * Checks check_utf8, which returns nothing for valid input and otherwise an error. The error gives
 * the end of the valid data, the bad sequence's length and a message. It also checks lossy_utf8's
 * replacement of each bad subpart, and that append_utf8, next_scalar and scalar_count agree on the
 * same text. check_utf8 skips long ASCII runs in blocks, so one test places a fault at every
 * offset of a run.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace brelo::support;

namespace {

struct Utf8Case {
  std::string bytes;
  // When valid_up_to is set, an empty error_len means the input ended in the middle of a sequence
  // rather than holding a bad byte.
  std::optional<std::size_t> valid_up_to;  // none: the input is valid
  std::optional<std::uint8_t> error_len;
  std::string message;
};

}  // namespace

TEST(Utf8, CheckReportsWhereValidDataEnds) {
  // Overlong forms, surrogates, values past U+10FFFF and lead bytes that can never start a
  // sequence fail at their first byte with length 1, because the byte after the lead is already
  // out of range. error_len counts the lead plus the continuation bytes accepted before the fault:
  // "x\xE2\x82x" gives 2. A sequence cut off by the end of input gets no length and a different
  // message. In the last case, 16 ASCII bytes and one two-byte character put "z" at index 18 and
  // the bad byte at 19.
  const Utf8Case cases[] = {
      {"", {}, {}, ""},
      {"plain ascii", {}, {}, ""},
      {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", {}, {}, ""},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", {}, {}, ""},  // U+FFFF and U+10FFFF
      {"ab\x80", 2, 1, "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC0\x80", 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC1\xBF", 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE0\x80\x80", 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xED\xA0\x80", 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF0\x80\x80\x80", 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF4\x90\x80\x80", 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF5\x80", 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xFF", 0, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xE2\x82x", 1, 2, "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xF0\x9F\x98\x41", 0, 3, "invalid utf-8 sequence of 3 bytes from index 0"},
      {"a\xE2\x82", 1, {}, "incomplete utf-8 byte sequence from index 1"},
      {"a\xF0", 1, {}, "incomplete utf-8 byte sequence from index 1"},
      {"0123456789abcdef\xC3\xA9z\xFE", 19, 1, "invalid utf-8 sequence of 1 bytes from index 19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto error = check_utf8(c.bytes);
    // A row without valid_up_to expects success, and its other fields are not read.
    if (!c.valid_up_to) {
      EXPECT_FALSE(error.has_value());
      continue;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->valid_up_to, *c.valid_up_to);
    EXPECT_EQ(error->error_len, c.error_len);
    EXPECT_EQ(error->message(), c.message);
  }
}

// Long ASCII runs are skipped many bytes at a time: a fault is found wherever it stands
// in or after such a run, and a valid sequence anywhere in it is let through.
TEST(Utf8, CheckFindsAFaultAtEveryOffsetOfALongRun) {
  // Offsets 0 to 199 place the bad byte at the start, inside and at the tail of a block for any
  // skip width up to 200. Replacing it with a two-byte sequence then checks that a valid
  // multi-byte character anywhere in the run is not taken for a fault.
  for (std::size_t at = 0; at < 200; ++at) {
    std::string bytes(200, 'a');
    bytes[at] = '\xFF';
    const auto error = check_utf8(bytes);
    ASSERT_TRUE(error.has_value()) << at;
    EXPECT_EQ(error->valid_up_to, at);
    bytes.replace(at, 1, "\xC3\xA9");
    EXPECT_FALSE(check_utf8(bytes).has_value()) << at;
  }
}

// Each maximal subpart, the longest start of some valid sequence, becomes one replacement
// character. A truncated four-byte start gives one, and the ASCII byte that interrupts it is kept.
// A lead whose next byte is not allowed for it gives one per byte: "\xE0\x80" gives two.
TEST(Utf8, LossyReplacesEachMaximalSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"fine \xC3\xA9", "fine \xC3\xA9"},
      // The worked example of the Unicode standard (maximal subparts).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\xE0\x80", r + r},
      {"\xED\xA0\x80", r + r + r},
      {"ok\xF0\x9F\x98", "ok" + r},
      {"\xF0\x9F\x98\x41", r + "A"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(lossy_utf8(in), want) << testing::PrintToString(in);
}

TEST(Utf8, EncodeDecodeAndCount) {
  // One code point at each edge of the 1-, 2-, 3- and 4-byte encodings, plus the highest scalar.
  const char32_t points[] = {0x41, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  std::string text;
  for (const char32_t cp : points) append_utf8(text, cp);
  EXPECT_FALSE(check_utf8(text).has_value());
  EXPECT_EQ(scalar_count(text), std::size(points));
  std::size_t i = 0;
  // next_scalar advances i past each decoded scalar, so i ends exactly at the end of the text.
  for (const char32_t cp : points) EXPECT_EQ(next_scalar(text, i), cp);
  EXPECT_EQ(i, text.size());
}
