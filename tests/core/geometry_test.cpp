#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PointsBounds, EmptyListHasNoBox) { EXPECT_FALSE(points_bounds({})); }

TEST(PointsBounds, MinAndMaxPerComponent) {
  const std::vector<Point3> pts{{1, 5, -2}, {3, -1, 0}, {2, 2, 7}};
  EXPECT_EQ(points_bounds(pts), (Aabb{{1, -1, -2}, {3, 5, 7}}));
}

// A NaN anywhere in the list, the first point included, never enters a component that some
// point gives a number; a component that is NaN everywhere stays NaN.
TEST(PointsBounds, NaNComponentsGiveWayToNumbers) {
  const std::vector<Point3> first_nan{{kNaN, 1, 0}, {4, 2, 0}, {3, kNaN, 0}};
  const auto box = points_bounds(first_nan);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->min, (Point3{3, 1, 0}));
  EXPECT_EQ(box->max, (Point3{4, 2, 0}));

  const std::vector<Point3> all_nan_y{{1, kNaN, 0}, {2, kNaN, 5}};
  const auto nan_box = points_bounds(all_nan_y);
  ASSERT_TRUE(nan_box);
  EXPECT_TRUE(std::isnan(nan_box->min.y) && std::isnan(nan_box->max.y));
  EXPECT_EQ(nan_box->min.x, 1);
  EXPECT_EQ(nan_box->max.z, 5);
}

TEST(Join, NaNOnOneSideGivesTheOther) {
  const Aabb a{{kNaN, 0, 0}, {kNaN, 1, 1}};
  const Aabb b{{1, kNaN, -1}, {2, kNaN, 0}};
  EXPECT_EQ(join(a, b), (Aabb{{1, 0, -1}, {2, 1, 1}}));
  EXPECT_EQ(join(b, a), (Aabb{{1, 0, -1}, {2, 1, 1}}));

  std::optional<Aabb> acc;
  join_into(acc, std::nullopt);
  EXPECT_FALSE(acc);
  const Aabb c{{1, 2, 3}, {4, 5, 6}};
  join_into(acc, c);
  EXPECT_EQ(acc, c);
  join_into(acc, Aabb{{0, 3, 3}, {4, 9, 6}});
  EXPECT_EQ(acc, (Aabb{{0, 2, 3}, {4, 9, 6}}));
}

}  // namespace
}  // namespace brelo::core
