#pragma once
// Tapered swept solids as local meshes in the item's representation coordinates: an extrusion
// whose cross-section changes from SweptArea at its start to EndSweptArea at its depth, and a
// revolution whose cross-section changes along its angle. Corresponding points of the two
// profiles are joined by straight edges, so the two must have the same rings with the same
// number of points each; where they do not, the untapered solid of SweptArea stands in. Meshes
// are taken from the file's budget before they are built, and are empty when it refuses them.
#include <cstdint>
#include <optional>

#include "ifc/context/local_mesh.hpp"
#include "ifc/decode/cache.hpp"
#include "ifc/decode/outlines.hpp"
#include "ifc/decode/revolved.hpp"
#include "ifc/geometry/sweeps.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

struct ExtrudedAreaSolidTapered {
  // The solid with SweptArea as its start profile, read as the untapered extrusion reads it.
  ExtrudedAreaSolid solid;
  // None when EndSweptArea cannot be read.
  std::optional<ProfileDef> end_swept_area;

  bool operator==(const ExtrudedAreaSolidTapered&) const = default;
};

struct RevolvedAreaSolidTapered {
  RevolvedAreaSolid solid;
  std::optional<ProfileDef> end_swept_area;

  bool operator==(const RevolvedAreaSolidTapered&) const = default;
};

// IfcExtrudedAreaSolidTapered: the attributes of the extrusion, then EndSweptArea (4). Fails
// where the untapered reader fails; an EndSweptArea that cannot be read is kept as none.
Decoded<ExtrudedAreaSolidTapered> decode_extruded_area_solid_tapered(const Ctx& ctx, DecodeCache& cache,
                                                                     std::uint32_t id);
// IfcRevolvedAreaSolidTapered: the attributes of the revolution, then EndSweptArea (4).
Decoded<RevolvedAreaSolidTapered> decode_revolved_area_solid_tapered(const Ctx& ctx, DecodeCache& cache,
                                                                     std::uint32_t id);

// SweptArea at z = 0 and EndSweptArea at the depth along the direction, holes included, joined
// by straight faces between corresponding points; closed, facing outward and placed like the
// untapered extrusion. The untapered extrusion when the profiles do not correspond.
LocalMesh tapered_extrusion_mesh(const Ctx& ctx, const ExtrudedAreaSolidTapered& tapered);
// The rings of each profile, holes included as in the untapered revolution, blended linearly
// with the angle from SweptArea to EndSweptArea over the untapered revolution's 24 steps and
// closed by a cap at each end, also after a whole turn. Where only the holes do not
// correspond, the outer rings are tapered alone. The untapered revolution when the outer rings
// do not correspond either or a cap cannot be triangulated.
LocalMesh tapered_revolution_mesh(const Ctx& ctx, const RevolvedAreaSolidTapered& tapered);

// The readers the item tessellation calls: nothing when the item cannot be read.
std::optional<LocalMesh> tessellate_extruded_area_solid_tapered(const Ctx& ctx, DecodeCache& cache,
                                                                std::uint32_t id);
std::optional<LocalMesh> tessellate_revolved_area_solid_tapered(const Ctx& ctx, DecodeCache& cache,
                                                                std::uint32_t id);

}  // namespace brelo::ifc
