#include "ifc/geometry/representation.hpp"

namespace brelo::ifc {

std::vector<core::IfcGeometry> resolve_geometry_for_entity(BuildContext&, const Entity&, const core::Matrix4&) {
  return {};
}

}  // namespace brelo::ifc
