#pragma once
// Coordinate-geometry points and survey monuments.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.hpp"
#include "core/metadata.hpp"

namespace brelo::core {

struct CgPoint {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> code;
  std::optional<std::string> desc;
  std::optional<std::uint32_t> m;
  // The origin when the element has no point text; scaled.
  Point3 point;
  std::vector<Feature> features;
  std::optional<DataPointSymbol> symbol;
  // Name of the enclosing CgPoints group.
  std::optional<std::string> group;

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
