/*
 * Reads IFC point, direction and placement entities by id into Vec3 and placement values. Each
 * decoder fetches the entity, checks its type, then reads its attributes. Referenced points and
 * directions are decoded in turn through the same functions. Any failure returns at once as a
 * DecodeError through BRELO_TRY.
 */
#include "ifc/decode/points.hpp"

#include <string>

#include "support/try.hpp"

namespace brelo::ifc {

namespace {

// The first three numbers of attribute 0, or the error for an unset list.
Decoded<Vec3> three_numbers(const Ctx& ctx, std::uint32_t id, std::string_view type, const char* unset) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  if (auto ok = expect_type(e, {type}); !ok) return std::unexpected(std::move(ok).error());
  const Args args(e);
  // A list with fewer than three numbers fills only x, or x and y. The remaining fields stay as a
  // default-made Vec3 holds them, so a 2D point keeps that z.
  const auto list = BRELO_TRY(args.opt_list_real(0, 3));
  // An unset list is an error naming the type and id, e.g. "IfcCartesianPoint #12: empty
  // Coordinates".
  if (!list) return std::unexpected(DecodeError::text(std::string(type) + " #" + std::to_string(id) + unset));
  Vec3 v;
  if (list->size() > 0) v.x = (*list)[0];
  if (list->size() > 1) v.y = (*list)[1];
  if (list->size() > 2) v.z = (*list)[2];
  return v;
}

}  // namespace

Decoded<Vec3> decode_cartesian_point(const Ctx& ctx, std::uint32_t id) {
  return three_numbers(ctx, id, "IfcCartesianPoint", ": empty Coordinates");
}

Decoded<Vec3> decode_direction(const Ctx& ctx, std::uint32_t id) {
  return three_numbers(ctx, id, "IfcDirection", ": empty DirectionRatios");
}

std::optional<Vec2> decode_direction_2d(const Ctx& ctx, std::uint32_t id) {
  const auto v = decode_direction(ctx, id);
  // Any decode error is dropped here, so the caller learns only that there is no direction, not
  // why.
  if (!v) return std::nullopt;
  return Vec2{v->x, v->y};
}

Decoded<Axis1Placement> decode_axis1_placement(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  if (auto ok = expect_type(e, {"IfcAxis1Placement"}); !ok) return std::unexpected(std::move(ok).error());
  const Args args(e);
  Axis1Placement p;
  p.location = BRELO_TRY(decode_cartesian_point(ctx, BRELO_TRY(args.require_reference(0))));
  // When attribute 1 is unset, axis keeps whatever Axis1Placement starts it with.
  if (const auto axis = BRELO_TRY(args.opt_reference(1))) p.axis = BRELO_TRY(decode_direction(ctx, *axis));
  return p;
}

Decoded<Axis2Placement> decode_axis2_placement_3d(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  if (auto ok = expect_type(e, {"IfcAxis2Placement3D"}); !ok) return std::unexpected(std::move(ok).error());
  const Args args(e);
  Axis2Placement p;
  p.location = BRELO_TRY(decode_cartesian_point(ctx, BRELO_TRY(args.require_reference(0))));
  if (const auto axis = BRELO_TRY(args.opt_reference(1))) p.axis = BRELO_TRY(decode_direction(ctx, *axis));
  if (const auto ref = BRELO_TRY(args.opt_reference(2))) p.ref_direction = BRELO_TRY(decode_direction(ctx, *ref));
  return p;
}

Decoded<Axis2Placement> decode_axis2_placement_2d(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  if (auto ok = expect_type(e, {"IfcAxis2Placement2D"}); !ok) return std::unexpected(std::move(ok).error());
  const Args args(e);
  Axis2Placement p;
  p.location = BRELO_TRY(decode_cartesian_point(ctx, BRELO_TRY(args.require_reference(0))));
  if (const auto ref = BRELO_TRY(args.opt_reference(1))) p.ref_direction = BRELO_TRY(decode_direction(ctx, *ref));
  // The placement is forced into the plane: a location or reference direction written with three
  // numbers has its z cleared.
  p.location.z = 0.0;
  p.ref_direction.z = 0.0;
  return p;
}

}  // namespace brelo::ifc
