#include "ifc/parametric/stairs.hpp"

#include <cmath>

#include "ifc/parametric/tools.hpp"

namespace brelo::ifc {

namespace {

constexpr core::Rgba kGrey = {0.55f, 0.55f, 0.55f, 1.0f};

std::vector<core::IfcGeometry> one_grey_mesh(core::Mesh mesh, const core::Matrix4& node_matrix) {
  mesh.color = kGrey;
  return one_placed_mesh(std::move(mesh), node_matrix);
}

}  // namespace

std::vector<core::IfcGeometry> synth_parametric_stair_flight(const BuildContext& bctx, const Entity& element,
                                                             const core::Matrix4& node_matrix) {
  const Args args(element);
  // Truncated toward zero; negative and non-number counts are no steps.
  const double count = std::trunc(real_or_none(args, 8).value_or(0.0));
  if (count > static_cast<double>(kMaxRisers)) bctx.ctx.leave_out("a stair flight of more than 100,000 risers");
  if (!(count > 0.0) || count > static_cast<double>(kMaxRisers)) return {};
  const auto n = static_cast<std::uint32_t>(count);
  const double r = real_or_none(args, 10).value_or(0.0);
  const double t = real_or_none(args, 11).value_or(0.0);
  if (!(r > 0.0) || !(t > 0.0)) return {};

  const double width = in_file_units(bctx, 1.0);
  // A box per riser: a few numbers ask for a mesh of any size.
  if (!take_mesh(bctx, 8 * std::uint64_t{n}, 12 * std::uint64_t{n})) return {};
  core::Mesh mesh;
  mesh.vertices.reserve(8 * std::size_t{n});
  mesh.triangles.reserve(12 * std::size_t{n});
  for (std::uint32_t i = 0; i < n; ++i) append_box(mesh, i * t, i * t + t, 0, width, 0, i * r + r);
  return one_grey_mesh(std::move(mesh), node_matrix);
}

std::vector<core::IfcGeometry> synth_parametric_ramp_flight(const BuildContext& bctx, const Entity& element,
                                                            const core::Matrix4& node_matrix) {
  const auto box = find_bounding_box(bctx, element, false, 2);
  if (!box) return {};
  // The ramp runs along local x whichever side of the box is the longer.
  const double run = std::fmax(box->x, box->y);
  const double width = std::fmin(box->x, box->y);
  const double slab = in_file_units(bctx, 0.2);
  // A box no taller than a slab and a bit gives no rise of its own: take the steepest
  // usual ramp, 1 in 12.
  const double rise = box->z > in_file_units(bctx, 0.30000000000000004) ? box->z - slab : run / 12;
  const double d = (rise / std::fmax(run, 1e-9)) * run;

  if (!take_mesh(bctx, 8, kBoxTriangles.size())) return {};
  core::Mesh mesh;
  mesh.vertices = {{0, 0, 0},        {run, 0, d},          {run, width, d},          {0, width, 0},
                   {0, 0, slab},     {run, 0, d + slab},   {run, width, d + slab},   {0, width, slab}};
  mesh.triangles.assign(kBoxTriangles.begin(), kBoxTriangles.end());
  return one_grey_mesh(std::move(mesh), node_matrix);
}

}  // namespace brelo::ifc
