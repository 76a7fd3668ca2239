#pragma once
// A product's or representation's geometry list in one line, for table tests.
#include <string>
#include <variant>
#include <vector>

#include "core/ifc_document.hpp"

namespace brelo::ifc::testing {

// "M3" (mesh of 3 triangles), "P2" (polyline of 2 points) or "I0" (instance of prototype 0),
// separated by blanks.
inline std::string kinds(const std::vector<core::IfcGeometry>& out) {
  std::string s;
  for (const auto& g : out) {
    if (!s.empty()) s += ' ';
    if (const auto* m = std::get_if<core::Mesh>(&g)) s += "M" + std::to_string(m->triangles.size());
    else if (const auto* p = std::get_if<core::Polyline>(&g)) s += "P" + std::to_string(p->points.size());
    else s += "I" + std::to_string(std::get<core::Instance>(g).prototype);
  }
  return s;
}

}  // namespace brelo::ifc::testing
