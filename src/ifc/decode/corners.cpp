#include "ifc/decode/corners.hpp"

#include <cmath>

namespace brelo::ifc {

namespace {

// A polyline whose end lies this share of its length or less from its start closes.
constexpr double kLoopGap = 1e-6;

}  // namespace

std::optional<std::span<const Vec3>> closed_loop(std::span<const Vec3> points) {
  if (points.size() < 4) return std::nullopt;
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) total += length(points[i] - points[i - 1]);
  const double gap = length(points.back() - points.front());
  if (!std::isfinite(total) || !(total > 0.0) || !(gap <= kLoopGap * total)) return std::nullopt;
  return points.first(points.size() - 1);
}

}  // namespace brelo::ifc
