#pragma once
// IfcRevolvedAreaSolid: a profile swept about an axis, as the record the sweep code turns
// into a mesh. Lengths stay in the file's unit; the angle is in radians.
#include <cstdint>

#include "ifc/decode/cache.hpp"
#include "ifc/decode/outlines.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc {

struct RevolvedAreaSolid {
  ProfileDef swept_area;
  // The identity placement when Position is unset.
  Axis2Placement position;
  // In the Position's frame, like the profile.
  Axis1Placement axis;
  // Angle times the file's plane-angle factor.
  double angle = 0.0;
  bool operator==(const RevolvedAreaSolid&) const = default;
};

// The profile goes through `cache` like every other profile.
Decoded<RevolvedAreaSolid> decode_revolved_area_solid(const Ctx& ctx, DecodeCache& cache, std::uint32_t id);
// SweptArea, Position, Axis and Angle of a record whose type the caller has checked: the
// untapered revolution and its tapered subtype read them alike.
Decoded<RevolvedAreaSolid> decode_revolved_area_solid_attributes(const Ctx& ctx, DecodeCache& cache,
                                                                 const Args& args);

}  // namespace brelo::ifc
