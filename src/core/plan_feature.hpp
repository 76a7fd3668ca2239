#pragma once
// Planimetric features: named polylines.
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"
#include "core/text.hpp"

namespace brelo::core {

struct PlanFeature {
  // Texts that copies share: the plan features made from the lines of one GeoJSON feature all
  // carry that feature's name, description and code. The name is always present, empty when
  // the file gives none.
  Text name = "";
  Text desc;
  std::optional<std::string> state;
  Text feature_code;
  // One polyline per CoordGeom child that gave at least two vertices.
  std::vector<std::vector<Point3>> polylines;

  bool operator==(const PlanFeature&) const = default;
};

}  // namespace brelo::core
