#pragma once
// Coordinate-geometry points and survey monuments.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/boxed.hpp"
#include "core/geometry.hpp"
#include "core/metadata.hpp"
#include "core/shared_list.hpp"
#include "core/text.hpp"

namespace brelo::core {

// Files hold points by the hundred thousand, so a point is kept small (128 bytes): its short
// texts inline, its group's name shared with the group's other points, and what few points
// have (features, a symbol) behind a pointer.
struct CgPoint {
  Text id;
  Text name;
  Text code;
  Text desc;
  std::optional<std::uint32_t> m;
  // The origin when the element has no point text; scaled.
  Point3 point;
  SharedList<Feature> features;
  Boxed<DataPointSymbol> symbol;
  // Name of the enclosing CgPoints group.
  Text group;

  bool operator==(const CgPoint&) const = default;
};

struct Monument {
  std::string name;
  std::optional<std::string> desc;
  std::optional<std::string> state;
  std::optional<std::string> monument_type;
  // Id of a point, never resolved.
  std::optional<std::string> pnt_ref;
  Point3 position;

  bool operator==(const Monument&) const = default;
};

}  // namespace brelo::core
