#include "ifc/geometry/sweeps.hpp"

// Placeholder bodies: the meshes are filled in next.
namespace brelo::ifc {

Decoded<ExtrudedAreaSolid> decode_extruded_area_solid(const Ctx&, DecodeCache&, std::uint32_t) {
  return std::unexpected(DecodeError::text("not built yet"));
}
LocalMesh extrusion_mesh(const ExtrudedAreaSolid&) { return {}; }
LocalMesh revolution_mesh(const RevolvedAreaSolid&) { return {}; }
std::optional<LocalMesh> tessellate_extruded_area_solid(const Ctx&, DecodeCache&, std::uint32_t) { return {}; }
std::optional<LocalMesh> tessellate_revolved_area_solid(const Ctx&, DecodeCache&, std::uint32_t) { return {}; }
std::optional<LocalMesh> tessellate_swept_disk(const Ctx&, DecodeCache&, std::uint32_t) { return {}; }

}  // namespace brelo::ifc
