#include "ifc/decode/revolved.hpp"

#include "ifc/decode/profiles.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

// g++ 12 at -O2 reports the profile moved into the result as possibly uninitialised: a false
// alarm about the variant's inactive members.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Decoded<RevolvedAreaSolid> decode_revolved_area_solid(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcRevolvedAreaSolid"}));
  return decode_revolved_area_solid_attributes(ctx, cache, Args(e));
}

Decoded<RevolvedAreaSolid> decode_revolved_area_solid_attributes(const Ctx& ctx, DecodeCache& cache,
                                                                 const Args& args) {
  ProfileDef profile = BRELO_TRY(decode_profile_def(ctx, cache, BRELO_TRY(args.require_reference(0))));
  Axis2Placement position;
  if (const auto p = BRELO_TRY(args.opt_reference(1))) position = BRELO_TRY(decode_axis2_placement_3d(ctx, *p));
  const Axis1Placement axis = BRELO_TRY(decode_axis1_placement(ctx, BRELO_TRY(args.require_reference(2))));
  // Files in degrees are common; a revolution read as radians would wind many times round.
  const double angle = BRELO_TRY(args.require_real(3)) * ctx.plane_angle_factor;
  return RevolvedAreaSolid{std::move(profile), position, axis, angle};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace brelo::ifc
