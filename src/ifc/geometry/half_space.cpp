#include "ifc/geometry/half_space.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/polygon.hpp"
#include "ifc/context/placement.hpp"
#include "ifc/csg/bsp.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/decode/flags.hpp"
#include "ifc/decode/points.hpp"

namespace brelo::ifc {

namespace {

// The smallest extent a half space is sized for, so that tiny operands still get a prism
// far larger than themselves.
constexpr double kMinExtent = 100.0;

struct BasePlane {
  Vec3 location;
  Vec3 normal;  // unit, or zero for a zero-length axis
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

// A square slab of side `side` centred on `centre` in the plane through it with normal `n`,
// `depth` thick on the side s·n, facing outward.
LocalMesh slab(const Vec3& centre, const Vec3& n, double s, double side, double depth) {
  const double c = side / 2.0;
  const Vec3 seed = std::abs(n.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
  const Vec3 v = normalise_or_zero(cross(n, seed));
  const Vec3 u = cross(v, n);
  const Vec3& l = centre;
  const Vec3 corners[4] = {l - u * c + v * c, l - u * c - v * c, l + u * c - v * c, l + u * c + v * c};
  const Vec3 offset = n * (s * depth);

  LocalMesh mesh;
  mesh.vertices.reserve(8);
  for (const Vec3& p : corners) mesh.vertices.push_back(to_point(p));
  for (const Vec3& p : corners) mesh.vertices.push_back(to_point(p + offset));
  mesh.triangles = {{{0, 2, 1}}, {{0, 3, 2}}, {{4, 5, 6}}, {{4, 6, 7}}, {{0, 1, 5}}, {{0, 5, 4}},
                    {{1, 2, 6}}, {{1, 6, 5}}, {{2, 3, 7}}, {{2, 7, 6}}, {{3, 0, 4}}, {{3, 4, 7}}};
  face_outward(mesh);
  return mesh;
}

// Planes closer than this (as the cosine of their normal with the prism's axis) to running
// along the prism cut its cap too far out, by up to a thousand times the boundary's size.
constexpr double kMinTilt = 1e-3;

struct Reach {
  double lo;
  double hi;
};

// The range of (v - origin)·axis over `vertices`, skipping those that are not numbers; none
// when no vertex counts.
std::optional<Reach> span_along(std::span<const core::Point3> vertices, const Vec3& origin, const Vec3& axis) {
  std::optional<Reach> reach;
  for (const core::Point3& v : vertices) {
    const double t = dot(Vec3{v.x, v.y, v.z} - origin, axis);
    if (!std::isfinite(t)) continue;
    if (!reach) {
      reach = Reach{t, t};
    } else {
      reach->lo = std::min(reach->lo, t);
      reach->hi = std::max(reach->hi, t);
    }
  }
  return reach;
}

core::Point3 along(const core::Point3& p, const Vec3& axis, double t) {
  return {p.x + axis.x * t, p.y + axis.y * t, p.z + axis.z * t};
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
std::vector<core::Triangle> cap_triangles(std::span<const core::Point3> bottom, std::span<const Vec2> own,
                                          core::ExpansionBudget* work) {
  auto caps = core::triangulate_with_holes(bottom, {}, work);
  double area2 = ring_area2(bottom);
  if (!caps) {
    std::vector<core::Point3> flat;
    flat.reserve(own.size());
    for (const Vec2& p : own) flat.push_back({p.x, p.y, 0.0});
    caps = core::triangulate_with_holes(flat, {}, work);
    area2 = ring_area2(own);
  }
  if (!caps) return {};
  // The triangulation turns every triangle counter-clockwise.
  if (area2 < 0.0) reverse_winding(caps->triangles);
  return std::move(caps->triangles);
}

// The triangles of a prism whose first n vertices run round one cap and the next n round the
// other, vertex i of one above vertex i of the other: `caps` over the first cap, the same
// reversed over the second, then two per side.
void append_prism_triangles(LocalMesh& mesh, std::span<const core::Triangle> caps, std::uint32_t n) {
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
}

// The prism over `outline` (the boundary placed, `ring` the same in its own plane) along
// `axis`, from outline[i] + near[i]·axis on one cap to outline[i] + far·axis on the other, every
// near[i] on the same side of far; facing outward. Both caps are images of the boundary under
// affine maps, so one triangulation serves both.
LocalMesh prism_along(const Ctx& ctx, std::span<const core::Point3> outline, std::span<const Vec2> ring,
                      const Vec3& axis, std::span<const double> near, double far) {
  const auto n = static_cast<std::uint32_t>(outline.size());
  LocalMesh mesh;
  mesh.vertices.reserve(2 * std::size_t{n});
  for (std::uint32_t i = 0; i < n; ++i) mesh.vertices.push_back(along(outline[i], axis, near[i]));
  for (const core::Point3& p : outline) mesh.vertices.push_back(along(p, axis, far));
  append_prism_triangles(mesh, cap_triangles(outline, ring, ctx.budget), n);
  face_outward(mesh);
  return mesh;
}

// The bounded half space whose plane runs along the prism, cutting its side rather than a cap:
// the prism, long enough for the operand `first` (`reach` along the axis, `f` beyond), meets
// a slab on the material side, centred where the operand faces the plane.
std::optional<LocalMesh> clip_along_the_plane(const Ctx& ctx, const BasePlane& base, double s,
                                              std::span<const core::Point3> outline,
                                              std::span<const Vec2> ring, const Vec3& axis,
                                              std::span<const core::Point3> first, std::optional<Reach> reach,
                                              double f) {
  const std::vector<double> near(outline.size(), (reach ? reach->lo : 0.0) - f);
  const LocalMesh prism = prism_along(ctx, outline, ring, axis, near, (reach ? reach->hi : 0.0) + f);
  // The operand's box and extent, each from all its vertices.
  if (!ctx.take_work(2 * std::uint64_t{first.size()})) return std::nullopt;
  Vec3 centre = base.location;
  double gap = 0.0;
  if (const auto box = core::points_bounds(first)) {
    const Vec3 mid{(box->min.x + box->max.x) / 2.0, (box->min.y + box->max.y) / 2.0,
                   (box->min.z + box->max.z) / 2.0};
    const double height = dot(base.normal, mid - base.location);
    if (std::isfinite(height) && std::isfinite(dot(mid, mid))) {
      centre = mid - base.normal * height;
      gap = std::abs(height);
    }
  }
  const double a = std::max(bounding_extent(first), kMinExtent) * 100.0;
  const LocalMesh cut = slab(centre, base.normal, s, a, a + gap);
  // The file's work, not only this operation's own: a boundary of many points shared by many
  // booleans would otherwise cost each of them its own budget.
  auto meet = boolean_op(kBooleanIntersection, {prism.vertices, prism.triangles}, {cut.vertices, cut.triangles},
                         kBooleanToleranceMetres, ctx.budget);
  if (!meet) return std::nullopt;
  return std::move(*meet);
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
  if (!ctx.take_work(first.size())) return std::nullopt;
  const double a = std::max(bounding_extent(first), kMinExtent) * 100.0;
  return slab(base->location, base->normal, material_sign(args), a, a);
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
  // A plane without a normal bounds nothing.
  if (!(dot(base->normal, base->normal) > 0.0)) return std::nullopt;
  // The operand's extent and reach along the axis, each from all its vertices; the boundary
  // placed, met with the plane, and made the prism's two caps and sides.
  if (!ctx.take_work(2 * std::uint64_t{first.size()} + 8 * std::uint64_t{n})) return std::nullopt;

  // The boundary in the Position's xy plane; the prism runs through it along the Position's z.
  std::vector<core::Point3> outline;
  outline.reserve(n);
  for (const Vec2& p : ring) outline.push_back(core::transform_point(placement, {p.x, p.y, 0.0}));
  const Vec3 origin{placement[3], placement[7], placement[11]};
  const Vec3 axis{placement[2], placement[6], placement[10]};
  const double f = std::max(bounding_extent(first), kMinExtent) * 10.0;
  const auto reach = span_along(first, origin, axis);

  const double tilt = dot(base->normal, axis);
  if (std::abs(tilt) < kMinTilt) return clip_along_the_plane(ctx, *base, s, outline, ring, axis, first, reach, f);

  // Where the line along the axis through each boundary point meets the plane, as a distance
  // along the axis from the Position's xy plane.
  std::vector<double> near(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const core::Point3& b = outline[i];
    near[i] = dot(base->normal, base->location - Vec3{b.x, b.y, b.z}) / tilt;
  }
  // The material lies along the axis (+1) or against it (-1) from the plane.
  const double way = s * tilt > 0.0 ? 1.0 : -1.0;
  const double cap = way > 0.0 ? std::ranges::max(near) : std::ranges::min(near);
  double far = cap + way * f;
  // An operand reaching far past the plane on the material side moves the far cap beyond it.
  if (reach) {
    const double last = way > 0.0 ? reach->hi : reach->lo;
    if (way * (last - cap) > f / 2.0) far = last + way * f;
  }
  return prism_along(ctx, outline, ring, axis, near, far);
}

}  // namespace brelo::ifc
