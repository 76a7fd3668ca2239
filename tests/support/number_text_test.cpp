/*
 * Checks four kinds of text that numbers become: fixed decimals, the shortest display, a debug
 * form that always shows it is a float, and padding. It also checks byte sizes in binary units.
 * Each test runs a table of cases through one function, and the failure message prints the input
 * value. NaN, infinity and negative zero appear in most tables, so each format's handling of them
 * is checked.
 */
#include "support/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace brelo::support;

namespace {
// Shared by every table below: negating kNaN still prints "NaN" with no sign, while -kInf keeps
// its minus.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// Rounds the binary value actually stored, not the decimal literal: 1.005 is stored just below, so
// it gives "1.00", while 0.125 is an exact tie and goes to the even digit 2. A value that rounds
// to zero, or negative zero itself, keeps its minus sign.
TEST(NumberText, FixedRoundsTheExactValueTiesToEven) {
  const struct {
    double value;
    int decimals;
    const char* want;
  } cases[] = {
      {0.125, 2, "0.12"},  // exact tie, to even
      {0.375, 2, "0.38"},  // exact tie, to even
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-1.5, 0, "-2"},
      {1.005, 2, "1.00"},  // 1.00499999999999989...
      {2.675, 2, "2.67"},
      {0.1, 20, "0.10000000000000000555"},
      {1234.5678, 3, "1234.568"},
      {1e21, 1, "1000000000000000000000.0"},
      {-0.0, 3, "-0.000"},
      {-0.0001, 2, "-0.00"},
      {0.0, 0, "0"},
      {kNaN, 3, "NaN"},
      {-kNaN, 3, "NaN"},
      {kInf, 1, "inf"},
      {-kInf, 1, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.want) << c.value;
  // The largest double has 309 integer digits, so one decimal gives 309 + 1 for the point + 1 =
  // 311 characters, with no exponent.
  EXPECT_EQ(fixed(std::numeric_limits<double>::max(), 1).size(), 311u);
}

// Gives the fewest digits that read back to the same double, written out in full: 1e23 becomes a 1
// followed by 23 zeros, never "1e23".
TEST(NumberText, DisplayIsShortestWithoutExponent) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {123.456, "123.456"},
      {1e16, "10000000000000000"},
      {1e23, "100000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(display_f64(value), want) << value;
  // The smallest subnormal needs 323 zeros after the point before its single digit, as the
  // expected string is built.
  const std::string tiny = display_f64(5e-324);
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}

// Integral values keep ".0", and magnitudes of 1e16 or more, or below 1e-4, switch to an exponent
// with no plus sign and no padding. 9999999999999998.0 stays positional and 1e-4 prints as
// "0.0001".
TEST(NumberText, DebugKeepsAFractionOrAnExponent) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},       {0.25, "0.25"},     {-3.5, "-3.5"},    {0.0, "0.0"},
      {-0.0, "-0.0"},     {1e16, "1e16"},     {1.5e16, "1.5e16"}, {9999999999999998.0, "9999999999999998.0"},
      {2.5e-5, "2.5e-5"}, {1e-4, "0.0001"},   {1e300, "1e300"},  {-1e-300, "-1e-300"},
      {kNaN, "NaN"},      {kInf, "inf"},      {-kInf, "-inf"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(debug_f64(value), want) << value;
}

// Widths count Unicode scalars, not bytes: a two-byte character padded to 3 gets two spaces. Text
// already at or past the width comes back whole and is never cut.
TEST(NumberText, PaddingCountsScalarsAndNeverCuts) {
  EXPECT_EQ(pad_right("ab", 4), "ab  ");
  EXPECT_EQ(pad_left("ab", 4), "  ab");
  EXPECT_EQ(pad_right("\xC3\xBC", 3), "\xC3\xBC  ");
  EXPECT_EQ(pad_left("\xE6\x97\xA5\xE6\x9C\xAC", 3), " \xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(pad_right("abcdef", 3), "abcdef");
  EXPECT_EQ(pad_left("abcdef", 3), "abcdef");
  EXPECT_EQ(pad_left("", 0), "");
}

// Below 1024 bytes the count is shown whole. Above that it gets one decimal with ties to even, and
// TiB is the largest unit, so 2^60 shows as 1048576.0 TiB. The largest 64-bit value is
// 16777215.99... TiB and rounds up to 16777216.0.
TEST(NumberText, HumanSize) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1280, "1.2 KiB"},  // 1.25, tie to even
      {1792, "1.8 KiB"},  // 1.75, tie to even
      {1048575, "1024.0 KiB"},  // the unit is chosen before rounding
      {1048576, "1.0 MiB"},
      {5ull << 30, "5.0 GiB"},
      {1ull << 40, "1.0 TiB"},
      {1ull << 60, "1048576.0 TiB"},
      {~0ull, "16777216.0 TiB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(human_size(bytes), want) << bytes;
}
