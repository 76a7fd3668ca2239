#include "ifc/decode/operators.hpp"

#include <utility>

#include "ifc/decode/points.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

std::optional<TransformOperator2D> decode_cartesian_transformation_operator_2d(const Ctx& ctx, std::uint32_t id) {
  const auto e = ctx.entities->find(id);
  if (!e) return std::nullopt;
  const EntityTable& table = *ctx.entities;
  const bool non_uniform = table.is(*e, "IfcCartesianTransformationOperator2DnonUniform");
  if (!non_uniform && !table.is(*e, "IfcCartesianTransformationOperator2D")) return std::nullopt;
  const Args args(*e);
  // The value of an optional reference; none when unset or unreadable.
  const auto ref = [&](std::size_t i) { return args.opt_reference(i).value_or(std::nullopt); };
  TransformOperator2D op;
  if (const auto r = ref(0)) op.axis1 = decode_direction_2d(ctx, *r).value_or(op.axis1);
  if (const auto r = ref(1)) op.axis2 = decode_direction_2d(ctx, *r).value_or(op.axis2);
  if (const auto r = ref(2)) {
    if (const auto p = decode_cartesian_point(ctx, *r)) op.local_origin = {p->x, p->y};
  }
  op.scale = args.opt_real(3).value_or(std::nullopt).value_or(1.0);
  op.scale2 = non_uniform ? args.opt_real(4).value_or(std::nullopt).value_or(op.scale) : op.scale;
  return op;
}

Decoded<TransformOperator3D> decode_cartesian_transformation_operator_3d(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  if (auto ok = expect_type(e, {"IfcCartesianTransformationOperator3D", "IfcCartesianTransformationOperator3DnonUniform"});
      !ok) {
    return std::unexpected(std::move(ok).error());
  }
  const Args args(e);
  TransformOperator3D op;
  if (const auto r = BRELO_TRY(args.opt_reference(0))) op.axis1 = BRELO_TRY(decode_direction(ctx, *r));
  if (const auto r = BRELO_TRY(args.opt_reference(1))) op.axis2 = BRELO_TRY(decode_direction(ctx, *r));
  op.local_origin = BRELO_TRY(decode_cartesian_point(ctx, BRELO_TRY(args.require_reference(2))));
  if (const auto s = BRELO_TRY(args.opt_real(3))) op.scale = *s;
  if (const auto r = BRELO_TRY(args.opt_reference(4))) {
    op.axis3 = BRELO_TRY(decode_direction(ctx, *r));
  } else {
    op.axis3 = cross(op.axis1, op.axis2);
  }
  op.scale2 = op.scale;
  op.scale3 = op.scale;
  if (ctx.entities->is(e, "IfcCartesianTransformationOperator3DnonUniform")) {
    if (const auto s = BRELO_TRY(args.opt_real(5))) op.scale2 = *s;
    if (const auto s = BRELO_TRY(args.opt_real(6))) op.scale3 = *s;
  }
  return op;
}

}  // namespace brelo::ifc
