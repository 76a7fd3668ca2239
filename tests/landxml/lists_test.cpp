#include "landxml/lists.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace brelo::landxml {
namespace {

using core::Pair;
using core::Point3;

constexpr Leftover kReject = Leftover::reject("expected pairs in <PntList2D>");

struct PairCase {
  const char* text;
  Leftover leftover;
  std::vector<Pair> pairs;  // when it succeeds
  const char* error;        // the message when it fails
};

void check_pairs(std::span<const PairCase> cases) {
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Pair> out;
    auto result = append_pairs(c.text, c.leftover, out);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(out, c.pairs);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

TEST(Lists, PairsFollowTheirLeftoverPolicy) {
  using Case = PairCase;
  const Case cases[] = {
      {"1 2 3 4", Leftover::drop(), {{1, 2}, {3, 4}}, nullptr},
      {"1 2 3 4", kReject, {{1, 2}, {3, 4}}, nullptr},
      {"1 2 3 4", Leftover::expected_values(), {{1, 2}, {3, 4}}, nullptr},
      // The leftover number is never parsed when dropped, nor any number when refused.
      {"1 2 3 4 5", Leftover::drop(), {{1, 2}, {3, 4}}, nullptr},
      {"1 2 3 4 x", Leftover::drop(), {{1, 2}, {3, 4}}, nullptr},
      {"1 2 x", kReject, {}, "invalid number: \"1 2 x\" (expected pairs in <PntList2D>)"},
      {"1 2 x", Leftover::expected_values(), {}, "expected 2 values in <P>, found 3"},
      {"\n 1\t2 3 ", kReject, {}, "invalid number: \"\\n 1\\t2 3 \" (expected pairs in <PntList2D>)"},
      // A bad number in a whole group fails whatever the policy, naming the token.
      {"1 2 x 4", Leftover::drop(), {}, "invalid number: \"x\" (invalid float literal)"},
      {"1 2 3 1,5", kReject, {}, "invalid number: \"1,5\" (invalid float literal)"},
      // Blank lists add nothing; any Unicode white space separates.
      {"", kReject, {}, nullptr},
      {" \t\n ", Leftover::expected_values(), {}, nullptr},
      {"1\u00a02\u20033\r\n4", kReject, {{1, 2}, {3, 4}}, nullptr},
      {"-3.5 101.2", kReject, {{-3.5, 101.2}}, nullptr},
  };
  check_pairs(cases);
}

TEST(Lists, PairsAppendAfterWhatIsThere) {
  std::vector<Pair> out{{9, 9}};
  ASSERT_TRUE(append_pairs("1 2", Leftover::drop(), out));
  ASSERT_TRUE(append_pairs("3 4", Leftover::drop(), out));
  EXPECT_EQ(out, (std::vector<Pair>{{9, 9}, {1, 2}, {3, 4}}));
}

TEST(Lists, PointsAreReadInThePointOrder) {
  struct Case {
    const char* text;
    bool three;  // PntList3D, else PntList2D
    PointFormat format;
    std::vector<Point3> points;
    const char* error;
  };
  const Case cases[] = {
      {"1 2 3 4 5 6", true, PointFormat::Default, {{1, 2, 3}, {4, 5, 6}}, nullptr},
      {"10 20 5", true, PointFormat::Xyz, {{20, 10, 5}}, nullptr},
      {"1 2 3 4", true, PointFormat::Default, {}, "expected 3 values in <P>, found 4"},
      {"1 2 3 4 5 6 7", true, PointFormat::Default, {}, "expected 6 values in <P>, found 7"},
      {"1 2 3 4 x 6", true, PointFormat::Default, {}, "invalid number: \"x\" (invalid float literal)"},
      {"3 4", false, PointFormat::Default, {{3, 4, 0}}, nullptr},
      {"3 4 6 8", false, PointFormat::Xyz, {{4, 3, 0}, {8, 6, 0}}, nullptr},
      {"1 2 3", false, PointFormat::Default, {}, "expected 2 values in <P>, found 3"},
      {"", false, PointFormat::Default, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Point3> out;
    auto result = c.three ? append_points_3d(c.text, Leftover::expected_values(), c.format, out)
                          : append_points_2d(c.text, Leftover::expected_values(), c.format, out);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(out, c.points);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

TEST(Lists, ASignThatEndsALineJoinsTheNextNumber) {
  using Case = PairCase;
  const Case cases[] = {
      {"91.193 -\n70.029 91.2 -1", kReject, {{91.193, -70.029}, {91.2, -1}}, nullptr},
      {"1 +\n2", kReject, {{1, 2}}, nullptr},
      {"1 - \r\n  2", kReject, {{1, -2}}, nullptr},
      {"1 -\r2", kReject, {{1, -2}}, nullptr},
      {"1 -\u2028\n2", kReject, {{1, -2}}, nullptr},
      // A sign and a number wrapped onto the next line take the sign of each.
      {"1 -\n-2", kReject, {}, "invalid number: \"--2\" (invalid float literal)"},
      {"1 -\nx", kReject, {}, "invalid number: \"-x\" (invalid float literal)"},
      // Elsewhere a lone sign is a token of its own, as it always was.
      {"1 - 2", kReject, {}, "invalid number: \"1 - 2\" (expected pairs in <PntList2D>)"},
      {"1 - 2 3", kReject, {}, "invalid number: \"-\" (invalid float literal)"},
      {"1 2 -\n", kReject, {}, "invalid number: \"1 2 -\\n\" (expected pairs in <PntList2D>)"},
      {"1 2 3 -\n", Leftover::drop(), {}, "invalid number: \"-\" (invalid float literal)"},
      {"-\n 5 -\n\n6", Leftover::expected_values(), {{-5, -6}}, nullptr},
      {"1 -\n2 3", Leftover::expected_values(), {}, "expected 2 values in <P>, found 3"},
  };
  check_pairs(cases);
  std::vector<Point3> points;
  ASSERT_TRUE(append_points_3d("1 2 -\n3 4 +\n5 6", Leftover::expected_values(), PointFormat::Xyz, points));
  EXPECT_EQ(points, (std::vector<Point3>{{2, 1, -3}, {5, 4, 6}}));
  points.clear();
  ASSERT_TRUE(append_points_2d("7 -\n8", Leftover::expected_values(), PointFormat::Default, points));
  EXPECT_EQ(points, (std::vector<Point3>{{7, -8, 0}}));
}

TEST(Lists, DroppedPointLeftoversAreNotRead) {
  std::vector<Point3> out;
  ASSERT_TRUE(append_points_3d("1 2 3 4 x", Leftover::drop(), PointFormat::Default, out));
  EXPECT_EQ(out, (std::vector<Point3>{{1, 2, 3}}));
}

}  // namespace
}  // namespace brelo::landxml
