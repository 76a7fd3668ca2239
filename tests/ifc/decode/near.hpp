#pragma once
// Comparisons of sampled points, which match their exact values only up to rounding.
#include <gtest/gtest.h>

#include "ifc/decode/vectors.hpp"

namespace brelo::ifc::testing {

inline void expect_near(Vec2 got, Vec2 want, double tolerance = 1e-12) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
}

inline void expect_near(Vec3 got, Vec3 want, double tolerance = 1e-12) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

}  // namespace brelo::ifc::testing
