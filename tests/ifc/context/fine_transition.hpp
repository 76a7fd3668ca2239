#pragma once
// A transition curve as a fine integration finds it, to measure the tracer against.
#include <cmath>

#include "ifc/context/alignment_layouts.hpp"

namespace brelo::ifc::testing {

struct Integrated {
  Vec2 position;
  double heading = 0.0;
};

// The point and heading at `distance` along `s`: classical Runge-Kutta in 20000 steps over the
// heading and the position, the curvature blended as the kind has it.
inline Integrated fine_end(const HorizontalSegment& s, double distance) {
  const int n = 20000;
  const double h = distance / n;
  const auto curvature = [&](double at) {
    return transition_blend(s.kind, at / s.length) * (s.end_curvature - s.start_curvature) + s.start_curvature;
  };
  double x = s.start.x, y = s.start.y, theta = s.start_direction;
  for (int i = 0; i < n; ++i) {
    const double at = i * h;
    // The heading's rate is the curvature alone; the position's, cos and sin of the heading.
    const double k1 = curvature(at), k2 = curvature(at + h / 2), k4 = curvature(at + h);
    const double t1 = theta, t2 = theta + h / 2 * k1, t3 = theta + h / 2 * k2, t4 = theta + h * k2;
    x += h / 6 * (std::cos(t1) + 2 * std::cos(t2) + 2 * std::cos(t3) + std::cos(t4));
    y += h / 6 * (std::sin(t1) + 2 * std::sin(t2) + 2 * std::sin(t3) + std::sin(t4));
    theta += h / 6 * (k1 + 4 * k2 + k4);
  }
  return {{x, y}, theta};
}

}  // namespace brelo::ifc::testing
