/*
 * Checks the text that `json_f64` and `json_f32` give: the shortest digits that read back to the
 * same value, whole numbers with `.0` unless written with an exponent, and null for NaN and
 * infinities. Exponent form takes over at very small and very large magnitudes. The `append_`
 * forms add the same text to an existing string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/float_text.hpp"

namespace brelo::support {
namespace {

// Both sides of the switch to exponent form: 0.00001 stays decimal while 0.000001 becomes 1e-6,
// and 9999999999999998.0 stays decimal while 1e16 becomes 1e+16. Negative exponents carry no
// padding.
TEST(JsonFloatText, F64Notation) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.00001, "0.00001"},
      {1e16, "1e+16"},
      {9.9e-6, "9.9e-6"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {100.0, "100.0"},
      {1.0, "1.0"},
      {0.25, "0.25"},
      {-3.5, "-3.5"},
      {12345678.9, "12345678.9"},
      {0.000001, "1e-6"},
      {1e-7, "1e-7"},
      {2.5e20, "2.5e+20"},
      {1000000000000000.0, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {-1.5e-300, "-1.5e-300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_f64(c.value), c.text) << c.text;
}

// 0.1f gives 0.1, not the longer digits of its exact double value, because the shortest text is
// chosen for the float.
TEST(JsonFloatText, F32IsShortestForTheFloat) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {2.5f, "2.5"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e-6f, "1e-6"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_f32(c.value), c.text) << c.text;
}

TEST(JsonFloatText, AppendsToText) {
  std::string out = "x=";
  append_json_f64(out, 1e16);
  append_json_f32(out, 0.5f);
  // Nothing separates appended values, so 1e+16 and 0.5 run together.
  EXPECT_EQ(out, "x=1e+160.5");
}

}  // namespace
}  // namespace brelo::support
