#pragma once
// Planimetric features: named polylines.
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"

namespace brelo::core {

struct PlanFeature {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> state;
  std::optional<std::string> feature_code;
  // One polyline per CoordGeom child that gave at least two vertices.
  std::vector<std::vector<Point3>> polylines;

  bool operator==(const PlanFeature&) const = default;
};

}  // namespace brelo::core
