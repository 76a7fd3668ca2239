#include "ifc/geometry/half_space.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/polygon.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/decode/flags.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/scene/placement.hpp"

namespace brelo::ifc {

namespace {

// The smallest extent a half space is sized for, so that tiny operands still get a prism
// far larger than themselves.
constexpr double kMinExtent = 100.0;

struct BasePlane {
  Vec3 location;
  Vec3 normal;  // unit, or zero for a zero-length axis (a collapsed prism)
};

// BaseSurface (position 0): a present reference to an IfcPlane whose Position decodes.
std::optional<BasePlane> read_base_plane(const Ctx& ctx, const Args& args) {
  const auto ref = args.opt_reference(0);
  if (!ref || !*ref) return std::nullopt;
  const auto plane = ctx.entity(**ref);
  if (!plane || !expect_type(*plane, {"IfcPlane"})) return std::nullopt;
  const auto position = Args(*plane).opt_reference(0);
  if (!position || !*position) return std::nullopt;
  const auto axes = decode_axis2_placement_3d(ctx, **position);
  if (!axes) return std::nullopt;
  return BasePlane{axes->location, normalise_or_zero(axes->axis)};
}

// The side the material lies on, as a multiple of the plane's normal: against it (-1) unless
// AgreementFlag is .F.
double material_sign(const Args& args) { return flag_at(args, 1) ? -1.0 : 1.0; }

core::Point3 to_point(const Vec3& v) { return {v.x, v.y, v.z}; }

// A prism built the other way round faces inward, and a boolean would then keep the side of
// the plane the agreement flag excludes.
void face_outward(LocalMesh& mesh) {
  if (signed_volume(mesh.vertices, mesh.triangles) < 0.0) reverse_winding(mesh.triangles);
}

// Twice the signed area of a ring in the plane of its first two coordinates, measured from
// its first point so that far-off coordinates keep the sign.
template <class P>
double ring_area2(std::span<const P> ring) {
  double area2 = 0.0;
  for (std::size_t i = 1; i + 1 < ring.size(); ++i) {
    const double ax = ring[i].x - ring[0].x, ay = ring[i].y - ring[0].y;
    const double bx = ring[i + 1].x - ring[0].x, by = ring[i + 1].y - ring[0].y;
    area2 += ax * by - bx * ay;
  }
  return area2;
}

// Triangles over the ring `bottom`, in plan view or, where the ring stands upright and covers
// no area in plan, over the same ring drawn in its own plane (`own`). Each triangle runs the
// way the ring does, so that the caps agree with the sides built along the ring.
std::vector<core::Triangle> cap_triangles(std::span<const core::Point3> bottom, std::span<const Vec2> own) {
  auto caps = core::triangulate_with_holes(bottom, {});
  double area2 = ring_area2(bottom);
  if (!caps) {
    std::vector<core::Point3> flat;
    flat.reserve(own.size());
    for (const Vec2& p : own) flat.push_back({p.x, p.y, 0.0});
    caps = core::triangulate_with_holes(flat, {});
    area2 = ring_area2(own);
  }
  if (!caps) return {};
  // The triangulation turns every triangle counter-clockwise.
  if (area2 < 0.0) reverse_winding(caps->triangles);
  return std::move(caps->triangles);
}

}  // namespace

double bounding_extent(std::span<const core::Point3> vertices) {
  const auto box = core::points_bounds(vertices);
  if (!box) return 0.0;
  double extent = 0.0;
  for (const double side : {box->max.x - box->min.x, box->max.y - box->min.y, box->max.z - box->min.z}) {
    if (!std::isnan(side)) extent = std::max(extent, side);
  }
  return extent;
}

std::optional<LocalMesh> tessellate_half_space(const Ctx& ctx, const Entity& solid,
                                               std::span<const core::Point3> first) {
  const Args args(solid);
  const auto base = read_base_plane(ctx, args);
  if (!base) return std::nullopt;
  const double s = material_sign(args);
  const double a = std::max(bounding_extent(first), kMinExtent) * 100.0;
  const double c = a / 2.0;
  const Vec3 n = base->normal;
  const Vec3 seed = std::abs(n.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
  const Vec3 v = normalise_or_zero(cross(n, seed));
  const Vec3 u = cross(v, n);
  const Vec3 l = base->location;
  const Vec3 corners[4] = {l - u * c + v * c, l - u * c - v * c, l + u * c - v * c, l + u * c + v * c};
  const Vec3 depth = n * (s * a);

  LocalMesh mesh;
  mesh.vertices.reserve(8);
  for (const Vec3& p : corners) mesh.vertices.push_back(to_point(p));
  for (const Vec3& p : corners) mesh.vertices.push_back(to_point(p + depth));
  mesh.triangles = {{{0, 2, 1}}, {{0, 3, 2}}, {{4, 5, 6}}, {{4, 6, 7}}, {{0, 1, 5}}, {{0, 5, 4}},
                    {{1, 2, 6}}, {{1, 6, 5}}, {{2, 3, 7}}, {{2, 7, 6}}, {{3, 0, 4}}, {{3, 4, 7}}};
  face_outward(mesh);
  return mesh;
}

std::optional<LocalMesh> tessellate_polygonal_bounded_half_space(const Ctx& ctx, DecodeCache& cache,
                                                                 const Entity& solid,
                                                                 std::span<const core::Point3> first) {
  const Args args(solid);
  const auto base = read_base_plane(ctx, args);
  if (!base) return std::nullopt;
  const double s = material_sign(args);

  const auto position = args.opt_reference(2);
  if (!position || !*position) return std::nullopt;
  const auto axes = decode_axis2_placement_3d(ctx, **position);
  if (!axes) return std::nullopt;
  const core::Matrix4 placement = placement_to_matrix(*axes);

  const auto boundary_ref = args.opt_reference(3);
  if (!boundary_ref || !*boundary_ref) return std::nullopt;
  auto boundary = decode_curve_2d(ctx, cache, **boundary_ref);
  if (!boundary || boundary->size() < 2) return std::nullopt;
  std::vector<Vec2>& ring = *boundary;
  if (ring.front() == ring.back()) ring.pop_back();
  if (ring.size() <= 2) return std::nullopt;
  // Vertex indices are 32 bits; a curve is bounded far below that by the curve decoder.
  const auto n = static_cast<std::uint32_t>(ring.size());

  const double f = std::max(bounding_extent(first), kMinExtent) * 10.0;
  const Vec3 depth = base->normal * (s * f);
  LocalMesh mesh;
  mesh.vertices.reserve(2 * std::size_t{n});
  for (const Vec2& p : ring) mesh.vertices.push_back(core::transform_point(placement, {p.x, p.y, 0.0}));
  for (std::uint32_t i = 0; i < n; ++i) {
    const core::Point3& b = mesh.vertices[i];
    mesh.vertices.push_back({b.x + depth.x, b.y + depth.y, b.z + depth.z});
  }

  const std::vector<core::Triangle> caps = cap_triangles(std::span(mesh.vertices).first(n), ring);
  mesh.triangles.reserve(2 * caps.size() + 2 * std::size_t{n});
  for (const core::Triangle& t : caps) mesh.triangles.push_back({{t.indices[0], t.indices[2], t.indices[1]}});
  for (const core::Triangle& t : caps) {
    mesh.triangles.push_back({{t.indices[0] + n, t.indices[1] + n, t.indices[2] + n}});
  }
  for (std::uint32_t i = 1; i <= n; ++i) {
    const std::uint32_t j = i - 1, k = i % n;
    mesh.triangles.push_back({{j, k, k + n}});
    mesh.triangles.push_back({{j, k + n, j + n}});
  }
  face_outward(mesh);
  return mesh;
}

}  // namespace brelo::ifc
