#include "ifc/geometry/mapped_items.hpp"

#include <utility>

#include "ifc/decode/operators.hpp"

namespace brelo::ifc {

core::Matrix4 operator_matrix(BuildContext& bctx, std::uint32_t target) {
  const auto [known, added] = bctx.operator_matrices.try_emplace(target, core::kIdentity4);
  if (!added) return known->second;
  const auto t = decode_cartesian_transformation_operator_3d(bctx.ctx, target);
  if (!t) return core::kIdentity4;
  const Vec3 a1 = t->axis1 * t->scale;
  const Vec3 a2 = t->axis2 * t->scale2;
  const Vec3 a3 = t->axis3 * t->scale3;
  const Vec3 o = t->local_origin;
  known->second = {a1.x, a2.x, a3.x, o.x, a1.y, a2.y, a3.y, o.y, a1.z, a2.z, a3.z, o.z, 0, 0, 0, 1};
  return known->second;
}

void instance_mapped_item(BuildContext& bctx, const Entity& item, const core::Matrix4& node_matrix,
                          const std::optional<core::Rgba>& fallback, std::vector<core::IfcGeometry>& out) {
  const Args args(item);
  const auto source = args.require_reference(0);
  if (!source) return;
  const auto target = args.require_reference(1);
  if (!target) return;
  // What a bound left out of the map's items the product loses as well, once for each
  // placement.
  if (const auto lost = bctx.map_left_out.find(*source); lost != bctx.map_left_out.end()) {
    for (const auto& [reason, count] : lost->second) note_left_out(bctx, reason, count);
  }
  const auto entry = bctx.map_prototypes.find(*source);
  // A map without a mesh places nothing, whatever its operator.
  if (entry == bctx.map_prototypes.end() || entry->second.empty()) return;
  // The operator in the exchanged frame of the prototype vertices: rows 0 and 1 exchanged,
  // then columns 0 and 1.
  const core::Matrix4 u = operator_matrix(bctx, *target);
  const core::Matrix4 op = {u[5], u[4], u[6], u[7], u[1], u[0], u[2], u[3], u[9], u[8], u[10], u[11], 0, 0, 0, 1};
  const core::Matrix4 transform = core::mat_mul(node_matrix, op);
  // The prototypes were taken once when built; each placement takes its matrix, and a step.
  if (!bctx.ctx.take_bytes(core::times(entry->second.size(), core::kInstanceBytes)) ||
      !bctx.ctx.take_work(entry->second.size())) {
    return;
  }
  for (const std::size_t index : entry->second) {
    core::Instance instance;
    instance.prototype = index;
    instance.transform = transform;
    if (const auto c = bctx.prototype_colors.find(index); c != bctx.prototype_colors.end()) instance.color = c->second;
    else instance.color = fallback;
    out.emplace_back(std::move(instance));
  }
}

}  // namespace brelo::ifc
