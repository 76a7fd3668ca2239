#include "ifc/infra/referent.hpp"

namespace brelo::ifc {

std::vector<core::IfcGeometry> synth_referent_marker(BuildContext& bctx, const Entity&,
                                                     const core::Matrix4& node_matrix) {
  // One metre, whatever the file's length unit: a millimetre file gets 1000 units, not 1.
  const double h = 1.0 / bctx.length_factor;
  if (!bctx.ctx.take_bytes(core::times(6, core::kPointBytes))) return {};
  const auto segment = [&](core::Point3 from, core::Point3 to) {
    core::Polyline line;
    line.points = {core::transform_point(node_matrix, from), core::transform_point(node_matrix, to)};
    return core::IfcGeometry(std::move(line));
  };
  return {segment({0, -h, 0}, {0, h, 0}), segment({-h, 0, 0}, {h, 0, 0}), segment({0, 0, -h}, {0, 0, h})};
}

}  // namespace brelo::ifc
