#include "ifc/geometry/sweeps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "core/ifc_document.hpp"
#include "core/polygon.hpp"
#include "ifc/context/placement.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/decode/profiles.hpp"
#include "ifc/geometry/primitives.hpp"
#include "ifc/geometry/rings.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

namespace {

constexpr double kFullTurnTolerance = 1e-6;
constexpr double kParallelTangents = 1e-10;
constexpr Vec3 kUp{0.0, 0.0, 1.0};

core::Point3 to_point(const Vec3& v) { return {v.x, v.y, v.z}; }

// Triangles over the ring's positions 0 … n−1 that turn the way the ring runs, so that they
// agree with bands built along it: ear-clipped, or the fan from the first point when clipping
// gives nothing.
std::vector<core::Triangle> ring_cap(std::span<const Vec2> ring) {
  std::vector<double> coords;
  coords.reserve(2 * ring.size());
  for (const Vec2& p : ring) {
    coords.push_back(p.x);
    coords.push_back(p.y);
  }
  std::vector<core::Triangle> cap;
  if (const auto clipped = core::ear_clip(coords, {}, 2); clipped && !clipped->empty() && clipped->size() % 3 == 0) {
    cap.reserve(clipped->size() / 3);
    for (std::size_t k = 0; k < clipped->size(); k += 3) {
      cap.push_back({{static_cast<std::uint32_t>((*clipped)[k]), static_cast<std::uint32_t>((*clipped)[k + 1]),
                      static_cast<std::uint32_t>((*clipped)[k + 2])}});
    }
    // The clipper turns every triangle counter-clockwise.
    if (twice_area(ring) < 0.0) reverse_winding(cap);
    return cap;
  }
  std::vector<std::uint32_t> loop(ring.size());
  for (std::uint32_t i = 0; i < loop.size(); ++i) loop[i] = i;
  return fan_triangulate(loop);
}

// Side walls of one ring from z = 0 to z = h. `outer` rings face away from their inside,
// holes towards theirs; a ring that runs the other way round has its walls turned.
void append_ring_walls(LocalMesh& mesh, std::span<const Vec2> whole, bool outer, double h) {
  if (whole.size() < 2) return;
  const std::span<const Vec2> ring = open_ring(whole);
  if (ring.size() < 3) return;
  append_walls(mesh, ring, ring, outer, h);
}

LocalMesh polygon_prism(const Ctx& ctx, const ProfileDef::Polygon& polygon, double h) {
  // The walls alone, known before the caps are triangulated.
  std::size_t wall_points = 2 * polygon.outer.size();
  for (const Ring& hole : polygon.holes) wall_points += 2 * hole.size();
  if (!budget_fits(ctx, core::mesh_bytes(wall_points, wall_points))) return {};
  const std::vector<core::Point3> outer = flat_points(polygon.outer);
  std::vector<std::vector<core::Point3>> holes;
  holes.reserve(polygon.holes.size());
  for (const Ring& hole : polygon.holes) holes.push_back(flat_points(hole));
  auto caps = core::triangulate_with_holes(outer, holes);
  if (!caps) {
    // Points so far out that their products overflow cannot be triangulated: the profile is
    // out of the range that can be drawn, as a coordinate past it would be.
    const auto overflows = [](const Ring& ring) {
      return std::any_of(ring.begin(), ring.end(), [](const Vec2& p) { return !std::isfinite(p.x * p.x + p.y * p.y); });
    };
    if (overflows(polygon.outer)) ctx.leave_out(core::kCoordinatesOutOfRange);
    return {};
  }
  // Profiles come from decoded curves, bounded far below 2^31 points; the guard keeps the
  // vertex numbers inside 32 bits whatever the caller builds.
  std::size_t total = 2 * caps->vertices.size() + 2 * polygon.outer.size();
  for (const Ring& hole : polygon.holes) total += 2 * hole.size();
  if (total > std::numeric_limits<std::uint32_t>::max()) return {};
  // Both caps, and two wall triangles for each wall vertex at most.
  if (!ctx.take_bytes(core::mesh_bytes(total, 2 * caps->triangles.size() + total))) return {};

  const auto m = static_cast<std::uint32_t>(caps->vertices.size());
  LocalMesh mesh;
  mesh.vertices.reserve(total);
  mesh.vertices.insert(mesh.vertices.end(), caps->vertices.begin(), caps->vertices.end());
  for (const core::Point3& p : caps->vertices) mesh.vertices.push_back({p.x, p.y, h});
  mesh.triangles.reserve(2 * caps->triangles.size() + total);
  // Bottom faces −z and top +z whichever way the triangulation turned its triangles.
  for (core::Triangle& t : caps->triangles) t = counter_clockwise(caps->vertices, t);
  for (const core::Triangle& t : caps->triangles) mesh.triangles.push_back({{t.indices[0], t.indices[2], t.indices[1]}});
  for (const core::Triangle& t : caps->triangles) {
    mesh.triangles.push_back({{t.indices[0] + m, t.indices[1] + m, t.indices[2] + m}});
  }
  append_ring_walls(mesh, polygon.outer, true, h);
  for (const Ring& hole : polygon.holes) append_ring_walls(mesh, hole, false, h);
  return mesh;
}

// The solid of one profile (not a composite) from z = 0 to z = h, standing where the
// profile's placement puts it in the x-y plane.
LocalMesh profile_prism(const Ctx& ctx, const ProfileDef& profile, double h) {
  LocalMesh mesh;
  if (profile.is<ProfileDef::Circle>()) {
    if (!ctx.take_bytes(core::mesh_bytes(2 * kCircleSegments + 2, 4 * kCircleSegments))) return {};
    mesh = tessellate_circle_extrusion(profile.as<ProfileDef::Circle>().radius, h);
    if (mesh.vertices.empty()) ctx.leave_out(core::kCoordinatesOutOfRange);
  } else if (profile.is<ProfileDef::Rectangle>()) {
    if (!ctx.take_bytes(core::mesh_bytes(8, 12))) return {};
    const auto& rect = profile.as<ProfileDef::Rectangle>();
    const double a = std::abs(rect.x_dim) / 2.0, b = std::abs(rect.y_dim) / 2.0;
    mesh = tessellate_axis_aligned_box({-a, -b, 0.0}, 2.0 * a, 2.0 * b, h);
    if (mesh.vertices.empty()) ctx.leave_out(core::kCoordinatesOutOfRange);
  } else if (profile.is<ProfileDef::Polygon>()) {
    mesh = polygon_prism(ctx, profile.as<ProfileDef::Polygon>(), h);
  }
  // A turn in the plane keeps the winding.
  if (!profile.position.is_identity()) {
    for (core::Point3& v : mesh.vertices) {
      const Vec2 q = profile.position.apply({v.x, v.y});
      v.x = q.x;
      v.y = q.y;
    }
  }
  return mesh;
}

// Adds `part` to `mesh`, its triangles renumbered after the vertices already there; nothing
// when the vertex numbers would pass 32 bits.
void append_mesh(LocalMesh& mesh, LocalMesh&& part) {
  if (mesh.vertices.empty()) {
    mesh = std::move(part);
    return;
  }
  if (part.vertices.size() > std::numeric_limits<std::uint32_t>::max() - mesh.vertices.size()) return;
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), part.vertices.begin(), part.vertices.end());
  for (const core::Triangle& t : part.triangles) {
    mesh.triangles.push_back({{t.indices[0] + base, t.indices[1] + base, t.indices[2] + base}});
  }
}

// The rings one profile (not a composite) turns, placed where the profile stands: the outer
// ring, then a polygon's holes of 3 points or more, open and running against the outer ring so
// that bands built along them by the outer ring's rule face into them.
std::vector<Ring> revolved_rings(const ProfileDef& profile) {
  Ring points;
  std::vector<Ring> holes;
  if (profile.is<ProfileDef::Circle>()) {
    const double r = std::max(profile.as<ProfileDef::Circle>().radius, 0.0);
    points.reserve(kCircleSegments);
    for (std::uint32_t k = 0; k < kCircleSegments; ++k) points.push_back(circle_direction(k) * r);
  } else if (profile.is<ProfileDef::Rectangle>()) {
    const auto& rect = profile.as<ProfileDef::Rectangle>();
    const double a = std::abs(rect.x_dim) / 2.0, b = std::abs(rect.y_dim) / 2.0;
    points = {{-a, -b}, {a, -b}, {a, b}, {-a, b}};
  } else if (profile.is<ProfileDef::Polygon>()) {
    const auto& polygon = profile.as<ProfileDef::Polygon>();
    points = polygon.outer;
    if (points.size() >= 2 && points.front() == points.back()) points.pop_back();
    for (const Ring& hole : polygon.holes) {
      const std::span<const Vec2> open = open_ring(hole);
      if (open.size() >= 3) holes.emplace_back(open.begin(), open.end());
    }
  }
  std::vector<Ring> rings;
  rings.reserve(1 + holes.size());
  rings.push_back(std::move(points));
  for (Ring& hole : holes) rings.push_back(std::move(hole));
  for (Ring& ring : rings) {
    if (!profile.position.is_identity()) {
      for (Vec2& p : ring) p = profile.position.apply(p);
    }
    if (&ring != &rings.front() && runs_like(ring, rings.front())) std::reverse(ring.begin(), ring.end());
  }
  return rings;
}

std::vector<Vec3> directrix_tangents(std::span<const Vec3> p, const EndTangents& ends) {
  const std::size_t n = p.size();
  std::vector<Vec3> t(n);
  t[0] = ends.start.value_or(p[1] - p[0]);
  t[n - 1] = ends.end.value_or(p[n - 1] - p[n - 2]);
  for (std::size_t i = 1; i + 1 < n; ++i) t[i] = normalise_or_zero(p[i] - p[i - 1]) + normalise_or_zero(p[i + 1] - p[i]);
  for (Vec3& v : t) v = unit_or(v, kUp);
  return t;
}

// The unit direction of a polyline's first leg, or of its last one run forward; none when all
// its points coincide.
std::optional<Vec3> end_leg(std::span<const Vec3> points, bool last) {
  for (std::size_t k = 1; k < points.size(); ++k) {
    const Vec3 d = last ? points[points.size() - k] - points[points.size() - k - 1] : points[k] - points[0];
    if (d != Vec3{}) return normalise_or_zero(d);
  }
  return std::nullopt;
}

// `normal`, square to the unit tangent `from`, carried on to the unit tangent `to` by parallel
// transport: the frame turns with the tangent and never twists about it. A reversal keeps the
// normal, which stands square to both tangents.
Vec3 transported(const Vec3& normal, const Vec3& from, const Vec3& to) {
  const Vec3 c = cross(from, to);
  const double c_len = length(c);
  if (c_len < kParallelTangents) return normal;
  return rotate(normal, c * (1.0 / c_len), std::acos(std::clamp(dot(from, to), -1.0, 1.0)));
}

// The normal of every ring, carried from the first by parallel transport, and round a loop the
// number of steps of the ring by which the last ring comes back turned against the first.
struct RingNormals {
  std::vector<Vec3> normals;
  std::uint32_t seam_shift = 0;
};

// Round a loop that does not lie in a plane the carried frame comes back turned about the
// tangent. Whole steps of the ring's 24 are taken up where the last ring joins the first (a
// disk turned by a step is the same disk); the rest, at most half a step, is taken out again
// in even shares of the loop's length, so that the tube stays closed and its bands twist as
// little as they can.
RingNormals ring_normals(std::span<const Station> stations, std::span<const Vec3> points, bool loop) {
  RingNormals out;
  std::vector<Vec3>& normals = out.normals;
  normals.reserve(stations.size());
  normals.push_back(seed_normal(stations[0].tangent));
  for (std::size_t i = 1; i < stations.size(); ++i) {
    normals.push_back(transported(normals.back(), stations[i - 1].tangent, stations[i].tangent));
  }
  if (!loop) return out;
  const Vec3 t0 = stations[0].tangent;
  const Vec3 back = transported(normals.back(), stations.back().tangent, t0);
  const double twist = std::atan2(dot(cross(normals[0], back), t0), dot(normals[0], back));
  if (twist == 0.0 || !std::isfinite(twist)) return out;
  const double step = 2.0 * std::numbers::pi / kCircleSegments;
  const double steps = std::round(twist / step);
  const double rest = twist - steps * step;
  out.seam_shift = static_cast<std::uint32_t>(static_cast<std::int64_t>(steps) + kCircleSegments) % kCircleSegments;
  std::vector<double> along(stations.size(), 0.0);
  for (std::size_t i = 1; i < stations.size(); ++i) {
    along[i] = along[i - 1] + length(points[stations[i].at] - points[stations[i - 1].at]);
  }
  const double total = along.back() + length(points[stations[0].at] - points[stations.back().at]);
  if (!(total > 0.0)) return out;
  for (std::size_t i = 1; i < stations.size(); ++i) {
    normals[i] = rotate(normals[i], stations[i].tangent, -rest * along[i] / total);
  }
  return out;
}

}  // namespace

// g++ 12 at -O2 reports the profile moved into the result as possibly uninitialised: a false
// alarm about the variant's inactive members.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Decoded<ExtrudedAreaSolid> decode_extruded_area_solid(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcExtrudedAreaSolid"}));
  return decode_extruded_area_solid_attributes(ctx, cache, Args(e));
}

Decoded<ExtrudedAreaSolid> decode_extruded_area_solid_attributes(const Ctx& ctx, DecodeCache& cache,
                                                                 const Args& args) {
  ProfileDef profile = BRELO_TRY(decode_profile_def(ctx, cache, BRELO_TRY(args.require_reference(0))));
  Axis2Placement position;
  if (const auto p = BRELO_TRY(args.opt_reference(1))) position = BRELO_TRY(decode_axis2_placement_3d(ctx, *p));
  Vec3 direction = kUp;
  // Directions are unit vectors by definition: a written length must not stretch the solid.
  if (const auto d = BRELO_TRY(args.opt_reference(2))) direction = unit_or(BRELO_TRY(decode_direction(ctx, *d)), kUp);
  const double depth = BRELO_TRY(args.require_real(3));
  return ExtrudedAreaSolid{std::move(profile), position, direction, depth};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

LocalMesh extrusion_mesh(const Ctx& ctx, const ExtrudedAreaSolid& solid) {
  // A depth past the largest number puts the top cap out of range.
  if (!std::isfinite(solid.depth)) {
    if (std::isinf(solid.depth)) ctx.leave_out(core::kCoordinatesOutOfRange);
    return {};
  }
  const double h = std::max(solid.depth, 0.0);
  LocalMesh mesh;
  for (const ProfileDef& part : profile_parts(solid.swept_area)) {
    // Each part takes its own mesh from the budget: refused, the solid is nothing.
    LocalMesh prism = profile_prism(ctx, part, h);
    if (ctx.budget_passed()) return {};
    append_mesh(mesh, std::move(prism));
  }
  place_extrusion(ctx, mesh, solid);
  return mesh;
}

void place_extrusion(const Ctx& ctx, LocalMesh& mesh, const ExtrudedAreaSolid& solid) {
  // The shear takes the profile's z to the direction, so the solid leans without growing.
  const Vec3 d = unit_or(solid.extruded_direction, kUp);
  const core::Matrix4 shear{1.0, 0.0, d.x, 0.0, 0.0, 1.0, d.y, 0.0, 0.0, 0.0, d.z, 0.0, 0.0, 0.0, 0.0, 1.0};
  // Swept downwards the shear mirrors the solid.
  if (d.z < 0.0) reverse_winding(mesh.triangles);
  bake_placement(mesh.vertices, core::mat_mul(placement_to_matrix(solid.position), shear));
  clear_if_not_finite(ctx, mesh);
}

bool full_turn(double angle) {
  const double two_pi = 2.0 * std::numbers::pi;
  return std::abs(angle) >= two_pi || std::abs(std::abs(angle) - two_pi) < kFullTurnTolerance;
}

RevolutionAxis revolution_axis(const RevolvedAreaSolid& solid) {
  const core::Matrix4 p = placement_to_matrix(solid.position);
  // The axis is given in the Position's frame, like the profile it turns.
  const Vec3 a = unit_or(solid.axis.axis, kUp);
  const Vec3 axis = unit_or(Vec3{p[0] * a.x + p[1] * a.y + p[2] * a.z, p[4] * a.x + p[5] * a.y + p[6] * a.z,
                                 p[8] * a.x + p[9] * a.y + p[10] * a.z},
                            kUp);
  const core::Point3 lp = core::transform_point(p, {solid.axis.location.x, solid.axis.location.y, solid.axis.location.z});
  return {p, axis, Vec3{lp.x, lp.y, lp.z}};
}

LocalMesh revolution_mesh(const Ctx& ctx, const RevolvedAreaSolid& solid) {
  // Each part of a composite turns on its own and faces outward by itself. Parts are never
  // composites, so this goes one level deep.
  if (solid.swept_area.is<ProfileDef::Composite>()) {
    LocalMesh mesh;
    RevolvedAreaSolid part = solid;
    for (const ProfileDef& shape : profile_parts(solid.swept_area)) {
      part.swept_area = shape;
      LocalMesh turned = revolution_mesh(ctx, part);
      if (ctx.budget_passed()) return {};
      append_mesh(mesh, std::move(turned));
    }
    return mesh;
  }
  const double angle = solid.angle;
  if (!std::isfinite(angle)) return {};
  std::vector<Ring> rings = revolved_rings(solid.swept_area);
  if (rings.front().size() <= 2) return {};
  // The bands alone, known before the caps are triangulated.
  std::size_t ring_points = 0;
  for (const Ring& ring : rings) ring_points += ring.size();
  if (!budget_fits(ctx, core::mesh_bytes(kRevolutionSteps * ring_points, 2 * kRevolutionSteps * ring_points))) {
    return {};
  }

  const double two_pi = 2.0 * std::numbers::pi;
  const bool full = full_turn(angle);
  const double step = full ? two_pi / kRevolutionSteps : angle / kRevolutionSteps;
  std::optional<std::vector<core::Triangle>> cap;
  if (!full && rings.size() > 1) {
    cap = profile_cap(rings);
    // A cap that does not keep every point of every ring would not meet the bands.
    if (!cap) rings.resize(1);
  }
  // A concave profile (an L, a channel) needs its caps clipped: a fan would reach outside it.
  if (!full && !cap) cap = ring_cap(rings.front());
  std::span<const core::Triangle> caps;
  if (cap) caps = *cap;
  return turned_part(ctx, rings, {}, revolution_axis(solid), step, full, caps, caps).value_or(LocalMesh{});
}

std::optional<LocalMesh> turned_part(const Ctx& ctx, std::span<const Ring> start, std::span<const Ring> end,
                                     const RevolutionAxis& axis, double step, bool closed,
                                     std::span<const core::Triangle> start_cap,
                                     std::span<const core::Triangle> end_cap) {
  constexpr std::uint32_t steps = kRevolutionSteps;
  std::size_t points = 0;
  for (const Ring& ring : start) points += ring.size();
  // Ring count × points stays far inside 32 bits for any curve the decoders give.
  if (points > std::numeric_limits<std::uint32_t>::max() / (steps + 1)) return std::nullopt;
  const auto m = static_cast<std::uint32_t>(points);
  const std::uint32_t rings = closed ? steps : steps + 1;
  const bool tapered = !end.empty();
  const std::size_t triangles = 2 * std::size_t{steps} * m + (closed ? 0 : start_cap.size() + end_cap.size());
  if (!ctx.take_bytes(core::mesh_bytes(std::size_t{rings} * m, triangles))) return std::nullopt;

  std::vector<Vec3> arms(points);  // q − L of every profile point of the ring being built
  LocalMesh mesh;
  mesh.vertices.reserve(std::size_t{rings} * m);
  for (std::uint32_t k = 0; k < rings; ++k) {
    if (k == 0 || tapered) {
      // The blend runs with the angle; the last ring is the end profile exactly.
      const double t = static_cast<double>(k) / steps;
      std::size_t at = 0;
      for (std::size_t r = 0; r < start.size(); ++r) {
        for (std::size_t i = 0; i < start[r].size(); ++i) {
          const Vec2 pt = !tapered ? start[r][i] : k == steps ? end[r][i] : start[r][i] + (end[r][i] - start[r][i]) * t;
          const core::Point3 q = core::transform_point(axis.placement, {pt.x, pt.y, 0.0});
          arms[at++] = Vec3{q.x, q.y, q.z} - axis.location;
        }
      }
    }
    const double theta = static_cast<double>(k) * step;
    for (const Vec3& arm : arms) mesh.vertices.push_back(to_point(axis.location + rotate(arm, axis.direction, theta)));
  }
  mesh.triangles.reserve(triangles);
  for (std::uint32_t j = 1; j <= steps; ++j) {
    std::uint32_t a = (j - 1) * m, b = (closed && j == steps) ? 0 : j * m;
    for (const Ring& ring : start) {
      const auto n = static_cast<std::uint32_t>(ring.size());
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t i1 = (i + 1) % n;
        mesh.triangles.push_back({{a + i, b + i, b + i1}});
        mesh.triangles.push_back({{a + i, b + i1, a + i1}});
      }
      a += n;
      b += n;
    }
  }
  if (!closed) {
    const std::uint32_t e = steps * m;
    for (const core::Triangle& t : start_cap) mesh.triangles.push_back(t);
    for (const core::Triangle& t : end_cap) {
      mesh.triangles.push_back({{e + t.indices[0], e + t.indices[2], e + t.indices[1]}});
    }
  }
  clear_if_not_finite(ctx, mesh);
  // Which way the surface faces depends on the profile's turn, the angle's sign and the side
  // of the axis the profile lies on; the enclosed volume tells them all apart.
  if (signed_volume(mesh.vertices, mesh.triangles) < 0.0) reverse_winding(mesh.triangles);
  return mesh;
}

LocalMesh swept_disk_mesh(const Ctx& ctx, std::span<const Vec3> directrix, double radius, double inner_radius,
                          const EndTangents& ends) {
  const std::size_t count = directrix.size();
  if (count < 2 || !(radius > 0.0)) return {};
  const bool hollow = inner_radius > 0.0 && inner_radius < radius;
  const std::uint32_t segments = kCircleSegments, stride = hollow ? 2 * segments : segments;
  // A bevelled corner takes two rings, so there are at most twice as many rings as points.
  if (count > (std::numeric_limits<std::uint32_t>::max() - 2) / stride / 2) return {};

  // A loop has no ends: its closing point is a corner like the others.
  const std::optional<std::span<const Vec3>> loop = closed_loop(directrix);
  const std::span<const Vec3> points = loop ? *loop : directrix;
  // Stations × ring points, and the walls between them. Every point stands at least one
  // ring, so the mesh of one ring a point is taken before the stations are worked out (they
  // cost a few times the directrix themselves), and what bevelled corners add once they are.
  const std::size_t centres = hollow || loop ? 0 : 2;
  const auto triangle_count = [&](std::size_t stations) {
    const std::size_t bands = loop ? stations : stations - 1;
    const std::size_t walls = (hollow ? 2 : 1) * 2 * std::size_t{segments} * bands;
    const std::size_t end_caps = loop ? 0 : 2 * std::size_t{segments} * (hollow ? 2 : 1);
    return walls + end_caps;
  };
  const auto mesh_size = [&](std::size_t stations) {
    return core::mesh_bytes(std::size_t{stride} * stations + centres, triangle_count(stations));
  };
  const std::uint64_t least = mesh_size(points.size());
  if (!ctx.take_bytes(least)) return {};
  const std::vector<Station> stations = loop ? polyline_stations(points, chord_tangents(points, true), true)
                                             : polyline_stations(points, directrix_tangents(points, ends));
  const auto n = static_cast<std::uint32_t>(stations.size());
  const std::uint64_t exact = mesh_size(n);
  if (exact > least && !ctx.take_bytes(exact - least)) return {};
  const auto [normals, seam_shift] = ring_normals(stations, points, loop.has_value());
  LocalMesh mesh;
  mesh.vertices.reserve(std::size_t{stride} * n + centres);
  mesh.triangles.reserve(triangle_count(n));
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vec3 t = stations[i].tangent;
    const Vec3 binormal = cross(t, normals[i]);
    const Vec3 centre = points[stations[i].at];
    for (const double r : {radius, inner_radius}) {
      for (std::uint32_t k = 0; k < segments; ++k) {
        const Vec2 d = circle_direction(k);
        mesh.vertices.push_back(to_point(centre + mitred((normals[i] * d.x + binormal * d.y) * r, stations[i])));
      }
      if (!hollow) break;
    }
  }

  // The rings turn counter-clockwise about the tangent, so going round a band against that
  // turn faces the tube away from the directrix. Round a loop the last ring joins the first.
  // Point k of the last ring of a loop meets point k + seam_shift of the first.
  // The inner wall of a hollow tube is built the same way and faces the other way.
  const std::uint32_t in = segments, bands = loop ? n : n - 1;
  const auto walls = [&](std::uint32_t from, bool outer) {
    for (std::uint32_t i = 0; i < bands; ++i) {
      const bool seam = i + 1 == n;
      const std::uint32_t a = stride * i + from, b = (seam ? 0 : stride * (i + 1)) + from, s = seam ? seam_shift : 0;
      for (std::uint32_t k = 0; k < segments; ++k) {
        const std::uint32_t k1 = (k + 1) % segments, m = (k + s) % segments, m1 = (k1 + s) % segments;
        if (outer) {
          mesh.triangles.push_back({{a + k, b + m1, b + m}});
          mesh.triangles.push_back({{a + k, a + k1, b + m1}});
        } else {
          mesh.triangles.push_back({{a + k, b + m, b + m1}});
          mesh.triangles.push_back({{a + k, b + m1, a + k1}});
        }
      }
    }
  };
  walls(0, true);
  const std::uint32_t e = stride * (n - 1);
  if (hollow) {
    walls(in, false);
    if (!loop) {
      for (std::uint32_t k = 0; k < segments; ++k) {
        const std::uint32_t k1 = (k + 1) % segments;
        mesh.triangles.push_back({{k, in + k, in + k1}});
        mesh.triangles.push_back({{k, in + k1, k1}});
      }
      for (std::uint32_t k = 0; k < segments; ++k) {
        const std::uint32_t k1 = (k + 1) % segments;
        mesh.triangles.push_back({{e + k, e + in + k1, e + in + k}});
        mesh.triangles.push_back({{e + k, e + k1, e + in + k1}});
      }
    }
  } else if (!loop) {
    const std::uint32_t c0 = segments * n, c1 = c0 + 1;
    mesh.vertices.push_back(to_point(directrix[0]));
    mesh.vertices.push_back(to_point(directrix[count - 1]));
    for (std::uint32_t k = 0; k < segments; ++k) mesh.triangles.push_back({{c0, (k + 1) % segments, k}});
    for (std::uint32_t k = 0; k < segments; ++k) mesh.triangles.push_back({{c1, e + k, e + (k + 1) % segments}});
  }
  clear_if_not_finite(ctx, mesh);
  return mesh;
}

std::vector<Vec3> filleted_polyline(const Ctx& ctx, std::span<const Vec3> points, double radius) {
  // The copy, and at most a whole arc's 33 points for every corner.
  if (!ctx.take_bytes(core::times(core::times(points.size(), 34) + 2, core::kPointBytes))) return {};
  std::vector<Vec3> p(points.begin(), points.end());
  if (!(radius > 0.0) || !std::isfinite(radius)) return p;
  p.erase(std::unique(p.begin(), p.end()), p.end());
  // A loop is rounded at every corner, where it closes too, and has no end legs: each corner
  // may take half of both its legs. Its rounded form starts where the first arc does.
  const bool loop = closed_loop(p).has_value();
  const std::size_t n = loop ? p.size() - 1 : p.size();
  if (n < 3) return p;
  std::vector<Vec3> out;
  out.reserve(n);
  if (!loop) out.push_back(p[0]);
  for (std::size_t i = loop ? 0 : 1; i < (loop ? n : n - 1); ++i) {
    const Vec3 a = p[i] - p[i == 0 ? n - 1 : i - 1], b = p[i + 1] - p[i];
    const double la = length(a), lb = length(b);
    const Vec3 in = a * (1.0 / la), dir = b * (1.0 / lb);
    const double c = std::clamp(dot(in, dir), -1.0, 1.0);
    const Vec3 towards = normalise_or_zero(dir - in * c);
    const double tan_half = std::tan(std::acos(c) / 2.0);
    if (towards == Vec3{} || !(tan_half > 0.0) || !std::isfinite(tan_half)) {
      out.push_back(p[i]);
      continue;
    }
    const bool first_leg = !loop && i == 1, last_leg = !loop && i + 2 == n;
    const double room = std::min(first_leg ? la : la / 2.0, last_leg ? lb : lb / 2.0);
    const double r = std::min(radius, room / tan_half);
    const Vec3 from = p[i] - in * (r * tan_half);
    // From the centre the arc starts at -towards and sets off along the incoming leg.
    const Conic arc{from + towards * r, towards * -1.0, in, r, r};
    // An arc that takes a whole leg starts where the polyline or the arc before it ended,
    // but for rounding (which grows with the coordinates): that point is not repeated.
    const double rounding = 1e-9 * r + 1e-12 * length(p[i]);
    for (const Vec3& q : sample_conic_arc(arc, 0.0, std::acos(c))) {
      if (out.empty() || length(q - out.back()) > rounding) out.push_back(q);
    }
  }
  // The last arc may end at the polyline's end, or a loop's at its start: that point as it is.
  const Vec3 end = loop ? out.front() : p[n - 1];
  const double scale = loop ? length(p[1] - p[0]) : length(p[n - 1] - p[n - 2]);
  if (length(end - out.back()) > 1e-9 * scale + 1e-12 * length(end)) {
    out.push_back(end);
  } else {
    out.back() = end;
  }
  return out;
}

std::optional<LocalMesh> tessellate_extruded_area_solid(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const auto solid = decode_extruded_area_solid(ctx, cache, id);
  if (!solid) return std::nullopt;
  return extrusion_mesh(ctx, *solid);
}

std::optional<LocalMesh> tessellate_revolved_area_solid(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const auto solid = decode_revolved_area_solid(ctx, cache, id);
  if (!solid) return std::nullopt;
  return revolution_mesh(ctx, *solid);
}

std::optional<LocalMesh> tessellate_swept_disk(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const auto e = ctx.entity(id);
  if (!e || !expect_type(*e, {"IfcSweptDiskSolid", "IfcSweptDiskSolidPolygonal"})) return std::nullopt;
  const Args args(*e);
  const auto directrix = args.require_reference(0);
  const auto radius = args.require_real(1);
  const auto inner = args.opt_real(2);
  if (!directrix || !radius || !inner) return std::nullopt;
  std::optional<double> fillet;
  if (expect_type(*e, {"IfcSweptDiskSolidPolygonal"})) {
    if (const auto f = args.opt_real(5); f && *f && **f > 0.0) fillet = **f;
  }
  const auto sweep = [&](std::span<const Vec3> points) {
    EndTangents ends = directrix_end_tangents(ctx, cache, *directrix, points);
    if (!fillet) return swept_disk_mesh(ctx, points, *radius, inner->value_or(0.0), ends);
    // The rounded polyline still leaves along its first leg and arrives along its last, also
    // where an arc takes a whole end leg and the end chord would be one of its steps.
    if (!ends.start) ends.start = end_leg(points, false);
    if (!ends.end) ends.end = end_leg(points, true);
    return swept_disk_mesh(ctx, filleted_polyline(ctx, points, *fillet), *radius, inner->value_or(0.0), ends);
  };
  // StartParam and EndParam bound the stretch of the directrix that is swept. One that cannot
  // be read counts as unset, and a directrix whose parameterisation is not followed is swept
  // whole.
  const auto param = [&](std::size_t i) -> std::optional<double> {
    const auto v = args.opt_real(i);
    return v ? *v : std::nullopt;
  };
  const std::optional<double> start = param(3), end = param(4);
  if (start || end) {
    const auto stretch = directrix_stretch(ctx, cache, *directrix, start, end);
    if (!stretch) return std::nullopt;
    if (*stretch) return sweep(**stretch);
  }
  const auto points = directrix_points(ctx, cache, *directrix);
  if (!points) return std::nullopt;
  return sweep(**points);
}

}  // namespace brelo::ifc
