// A shell's corners written as several points drawn at one: within a millionth of the shell's
// size of each other, whatever order they come in, and no farther.
#include "ifc/decode/shell_corners.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/budget.hpp"

namespace brelo::ifc {
namespace {

TEST(ShellCorners, PointsWithinAMillionthOfTheShellAreOne) {
  // A corner written three times, the last 0.9 micrometres from the first, and one written
  // twice 1.1 micrometres apart, in a shell a metre across.
  const Vec3 a{0.25, 0.5, 0.0}, a2{0.25 + 4e-7, 0.5, 0.0}, a3{0.25 + 4e-7, 0.5 + 8e-7, 0.0};
  const Vec3 b{1.0, 0.0, 1.0}, b2{1.0, 1.1e-6, 1.0};
  std::vector<Vec3> points = {a3, b, a, b2, a2, a};
  const ShellCorners gathered = ShellCorners::gather(Ctx{}, points, 1.0);
  std::ranges::reverse(points);
  const ShellCorners reversed = ShellCorners::gather(Ctx{}, points, 1.0);
  for (const ShellCorners* corners : {&gathered, &reversed}) {
    const Vec3 one = corners->at(a);
    EXPECT_TRUE(one == a || one == a2 || one == a3);
    EXPECT_EQ(corners->at(a2), one);
    EXPECT_EQ(corners->at(a3), one);
    EXPECT_EQ(corners->at(b), b);
    EXPECT_EQ(corners->at(b2), b2);
    // A point not among them is drawn where it is.
    EXPECT_EQ(corners->at(Vec3{0.25, 0.5, 1e-7}), (Vec3{0.25, 0.5, 1e-7}));
    EXPECT_EQ(corners->moved(), 2u);
  }
  EXPECT_EQ(gathered.at(a), reversed.at(a));
}

// The two ends of an edge are distinct corners however near: a plate 0.2 micrometres thick in a
// shell a metre across keeps its thickness, while a third point near both, written for one of
// them by another face, is drawn at the first that may take it.
TEST(ShellCorners, TheEndsOfAnEdgeAreNeverOnePoint) {
  const Vec3 low{0.5, 0.5, 0.0}, high{0.5, 0.5, 2e-7}, again{0.5, 0.5, 1e-7}, other{0.5, 0.5 + 4e-7, 2e-7};
  const std::vector<Vec3> points = {high, low, again, other};
  for (const bool kept_apart : {false, true}) {
    std::vector<std::pair<Vec3, Vec3>> ends;
    if (kept_apart) ends = {{low, high}};
    const ShellCorners corners = ShellCorners::gather(Ctx{}, points, 1.0, ends);
    if (!kept_apart) {
      EXPECT_EQ(corners.at(high), corners.at(low));
      EXPECT_EQ(corners.moved(), 3u);
      continue;
    }
    EXPECT_EQ(corners.at(low), low);
    EXPECT_EQ(corners.at(high), high);
    // Gathered in the order of their bits: `again` with `low`, and `other` with `high`, the
    // nearer, though `low` lies within the share of it too and was gathered first.
    EXPECT_EQ(corners.at(again), low);
    EXPECT_EQ(corners.at(other), high);
    EXPECT_EQ(corners.moved(), 2u);
  }
}

TEST(ShellCorners, NothingMovesWithoutASizeOrWithPointsThatAreNoNumbers) {
  const Vec3 a{0, 0, 0}, a2{1e-9, 0, 0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::string what;
    std::vector<Vec3> points;
    double extent;
  } cases[] = {
      {"a shell of no size", {a, a2}, 0.0},
      {"a shell of no finite size", {a, a2}, std::numeric_limits<double>::infinity()},
      {"a corner that is no number", {a, a2, Vec3{nan, 0, 0}}, 1.0},
  };
  for (const auto& c : cases) {
    const ShellCorners corners = ShellCorners::gather(Ctx{}, c.points, c.extent);
    EXPECT_EQ(corners.moved(), 0u) << c.what;
    EXPECT_EQ(corners.at(a2), a2) << c.what;
  }
}

// The gathering takes four steps of the file's work for each distinct point; refused, it
// moves nothing.
TEST(ShellCorners, GatheringTakesTheFilesWork) {
  const std::vector<Vec3> points = {{0, 0, 0}, {1e-9, 0, 0}, {1e-9, 0, 0}, {1, 1, 1}};
  core::ExpansionBudget enough;
  Ctx ctx;
  ctx.budget = &enough;
  EXPECT_EQ(ShellCorners::gather(ctx, points, 1.0).moved(), 1u);
  EXPECT_EQ(enough.work_used(), 12u);
  core::ExpansionBudget short_of_it(core::ExpansionLimits{0, 11});
  ctx.budget = &short_of_it;
  EXPECT_EQ(ShellCorners::gather(ctx, points, 1.0).moved(), 0u);
  EXPECT_TRUE(short_of_it.passed());
}

}  // namespace
}  // namespace brelo::ifc
