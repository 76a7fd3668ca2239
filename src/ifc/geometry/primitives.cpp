#include "ifc/geometry/primitives.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/ifc_document.hpp"
#include "core/polygon.hpp"
#include "ifc/context/placement.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/geometry/shell_facing.hpp"
#include "support/memory.hpp"

namespace brelo::ifc {

namespace {

constexpr core::Triangle kBoxTriangles[12] = {
    {{0, 2, 1}}, {{0, 3, 2}}, {{4, 5, 6}}, {{4, 6, 7}}, {{0, 1, 5}}, {{0, 5, 4}},
    {{1, 2, 6}}, {{1, 6, 5}}, {{2, 3, 7}}, {{2, 7, 6}}, {{3, 0, 4}}, {{3, 4, 7}}};

// The clamping rule of the round primitives: anything but a positive number is 0 (NaN too).
double positive_or_zero(double v) { return v > 0.0 ? v : 0.0; }

bool finite(const core::Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Vertex numbers are 32 bits: a mesh that would pass them is not grown.
bool fits_more(const LocalMesh& mesh, std::size_t more) {
  return more <= std::numeric_limits<std::uint32_t>::max() - mesh.vertices.size();
}

// One triangle of a 1-based face-set loop, made 0-based, or none when an index names no
// coordinate (0, or beyond the list).
std::optional<core::Triangle> zero_based(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::size_t count) {
  for (const std::uint32_t i : {a, b, c}) {
    if (i == 0 || i > count) return std::nullopt;
  }
  return core::Triangle{{a - 1, b - 1, c - 1}};
}

// The 24 points of a circle about the z axis at height z, from +x counter-clockwise.
void append_circle(std::vector<core::Point3>& vertices, double r, double z) {
  for (std::uint32_t k = 0; k < kCircleSegments; ++k) {
    const Vec2 d = circle_direction(k);
    vertices.push_back({r * d.x, r * d.y, z});
  }
}

std::vector<core::Point3> to_points(const std::vector<Vec3>& coordinates) {
  std::vector<core::Point3> points;
  points.reserve(coordinates.size());
  for (const Vec3& c : coordinates) points.push_back({c.x, c.y, c.z});
  return points;
}

// A loop's own plane: origin at its first point, (u, v, n) right-handed with n the loop's
// Newell normal, so that counter-clockwise in (u, v) turns about n, the way the loop runs.
struct LoopFrame {
  Vec3 o;
  Vec3 u;
  Vec3 v;
};

// None when the loop has no plane (all points on a line).
std::optional<LoopFrame> own_plane(std::span<const Vec3> loop) {
  // Newell normal, measured from the first point so far-off coordinates keep their precision.
  const Vec3 o = loop[0];
  Vec3 normal;
  for (std::size_t i = 1; i + 1 < loop.size(); ++i) normal = normal + cross(loop[i] - o, loop[i + 1] - o);
  const Vec3 n = normalise_or_zero(normal);
  if (n == Vec3{}) return std::nullopt;
  const Vec3 seed = std::abs(n.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
  const Vec3 u = normalise_or_zero(seed - n * dot(seed, n));
  return LoopFrame{o, u, cross(n, u)};
}

// Appends the (u, v) coordinates of each point.
void project(const LoopFrame& frame, std::span<const Vec3> points, std::vector<double>& coords) {
  for (const Vec3& p : points) {
    coords.push_back(dot(p - frame.o, frame.u));
    coords.push_back(dot(p - frame.o, frame.v));
  }
}

// Two points of a face's loop closer than this share of the loop's reach (its extent or its
// largest coordinate, whichever is more) are one point computed twice. An edge curve drawn
// over a knot span that has shrunk to a point gives thousands of copies of that point, each
// off the others by a unit or two in the last place: the face needs one of them.
constexpr double kSamePointShare = 0x1p-40;

// The loop's points less each one within rounding of the point kept before it, and less the
// last ones within rounding of the first (a closing copy).
std::vector<Vec3> without_repeats(std::span<const Vec3> loop) {
  std::vector<Vec3> out;
  if (loop.empty()) return out;
  Vec3 lo = loop[0], hi = loop[0];
  for (const Vec3& p : loop) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // The extent is at most twice the largest coordinate, and overflows only past it.
  const double reach = std::max({std::abs(lo.x), std::abs(lo.y), std::abs(lo.z), std::abs(hi.x), std::abs(hi.y),
                                 std::abs(hi.z)});
  const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  const double same = kSamePointShare * (std::isfinite(extent) ? std::max(reach, extent) : reach);
  const auto one = [same](const Vec3& a, const Vec3& b) {
    return std::abs(a.x - b.x) <= same && std::abs(a.y - b.y) <= same && std::abs(a.z - b.z) <= same;
  };
  out.reserve(loop.size());
  for (const Vec3& p : loop) {
    if (out.empty() || !one(out.back(), p)) out.push_back(p);
  }
  while (out.size() > 1 && one(out.back(), out.front())) out.pop_back();
  return out;
}

// Ear clipping's triangles as positions into its coordinates, or none when it failed. A face's
// triangles of no area are flipped away: a face's edges are shared with its neighbours, and
// the document, which matches triangles by their corners rounded to millimetres, takes one that
// retraces a side for the neighbour's triangle on that side.
std::optional<std::vector<std::size_t>> clip(std::span<const double> coords, std::span<const std::size_t> hole_starts) {
  auto answer = core::ear_clip(coords, hole_starts, 2);
  if (!answer || answer->empty() || answer->size() % 3 != 0) return std::nullopt;
  core::flip_flat_triangles(coords, 2, *answer);
  return answer;
}

// Gives back to a face without holes the sides of its loop that ear clipping left out. Where
// a loop crosses itself close by (a straight edge and a curve leaving one corner at a shallow
// angle, drawn finely enough to cross), the clipper cuts the crossing off with one triangle and
// drops the small lobe beyond it: the face then no longer runs the sides it shares with its
// neighbours there, and the shell opens. What the loop of `n` points runs (counter-clockwise,
// as the triangles turn) less what the triangles run is then a few closed paths round what was
// dropped; each side of them is closed by a triangle from one point of them, kept the way the
// loop runs, so that every side of the loop is run once and every other side as often one way
// as the other. A triangulation of all n points, n - 2 triangles, drops nothing and is left as
// it is.
void keep_every_side(std::size_t n, std::vector<std::size_t>& triangles) {
  if (n < 3 || triangles.size() == 3 * (n - 2)) return;
  // Each side by its ends, lower first, and +1 where the loop runs it from the lower, -1 back;
  // the triangles' sides count against it.
  std::vector<std::pair<std::uint64_t, int>> sides;
  sides.reserve(n + triangles.size());
  const auto add = [&](std::size_t from, std::size_t to, int way) {
    if (from == to) return;
    const std::uint64_t key = std::uint64_t{std::min(from, to)} << 32 | std::max(from, to);
    sides.emplace_back(key, from < to ? way : -way);
  };
  for (std::size_t k = 0; k < n; ++k) add(k, (k + 1) % n, 1);
  for (std::size_t k = 0; k + 2 < triangles.size(); k += 3) {
    for (std::size_t i = 0; i < 3; ++i) add(triangles[k + i], triangles[k + (i + 1) % 3], -1);
  }
  std::ranges::sort(sides);
  // The sides left over, each as often as it is left, the way it is still to be run.
  std::vector<std::pair<std::size_t, std::size_t>> left;
  for (std::size_t k = 0; k < sides.size();) {
    int net = 0;
    std::size_t end = k;
    for (; end < sides.size() && sides[end].first == sides[k].first; ++end) net += sides[end].second;
    const std::size_t lo = sides[k].first >> 32, hi = sides[k].first & 0xffffffffu;
    for (int r = 0; r < std::abs(net); ++r) left.emplace_back(net > 0 ? lo : hi, net > 0 ? hi : lo);
    k = end;
  }
  if (left.empty()) return;
  std::size_t pivot = n;
  for (const auto& [from, to] : left) pivot = std::min({pivot, from, to});
  for (const auto& [from, to] : left) {
    if (from == pivot || to == pivot) continue;
    triangles.insert(triangles.end(), {pivot, from, to});
  }
}

// The (u, v) coordinates of a face's points in the own plane of its outer loop: `points` holds
// the outer loop up to the first of `hole_starts`, then each hole from its start to the next.
// False when the outer loop has no plane (all points on a line).
bool flatten(std::span<const Vec3> points, std::span<const std::size_t> hole_starts, std::vector<double>& coords) {
  const auto frame = own_plane(points.first(hole_starts.empty() ? points.size() : hole_starts[0]));
  if (!frame) return false;
  coords.clear();
  coords.reserve(2 * points.size());
  project(*frame, points, coords);
  return true;
}

// Calls visit(f, holes) for each face f of `count` with the inner loops naming it. Inner loops
// come in face order; one naming an earlier face than the one at hand is out of order and is
// passed over rather than put on the wrong face.
template <class Hole, class Visit>
void for_each_face(std::size_t count, std::span<const Hole> inner, Visit visit) {
  std::size_t next = 0;
  for (std::size_t f = 0; f < count; ++f) {
    while (next < inner.size() && inner[next].face < f) ++next;
    std::size_t end = next;
    while (end < inner.size() && inner[end].face == f) ++end;
    visit(f, inner.subspan(next, end - next));
    next = end;
  }
}

// Whether the fan from the first point covers the loop of 2-D points once: no fan triangle
// turns against the loop. Then the loop is star-shaped from its first point (a convex loop
// always is) and the fan is a triangulation. A turn by less than 1e-5 radians counts as
// none: points a file writes on a straight edge are off it by its rounding, and a fan over
// them is no less right than the clipper's triangles.
bool fan_covers(std::span<const double> coords) {
  constexpr double kFlat = 1e-5;
  const std::size_t n = coords.size() / 2;
  const double x0 = coords[0], y0 = coords[1];
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const double ax = coords[2 * k] - x0, ay = coords[2 * k + 1] - y0;
    const double bx = coords[2 * k + 2] - x0, by = coords[2 * k + 3] - y0;
    const double turn = ax * by - ay * bx;
    if (turn < 0.0 && turn * turn > kFlat * kFlat * (ax * ax + ay * ay) * (bx * bx + by * by)) return false;
  }
  return true;
}

// A loop's points by its 1-based indices; false when an index names no coordinate.
bool gather(std::span<const Vec3> coordinates, std::span<const std::uint32_t> loop, std::vector<Vec3>& points) {
  for (const std::uint32_t i : loop) {
    if (i == 0 || i > coordinates.size()) return false;
    points.push_back(coordinates[i - 1]);
  }
  return true;
}

// The work space of one face set's faces, reused from face to face.
struct FaceScratch {
  std::vector<Vec3> points;
  std::vector<std::uint32_t> indices;  // the 1-based index of each point
  std::vector<double> coords;
  std::vector<std::size_t> hole_starts;
};

// One face of a polygonal face set over the set's 0-based vertices. The fan where it covers
// a face without voids, so triangles and convex faces keep it; else ear clipping in the face's
// own plane with the voids cut out, wound like the outer loop. The fan (with the triangles over
// a missing coordinate dropped) where clipping cannot run or fails; a void naming a missing
// coordinate is left out.
void append_indexed_face(LocalMesh& mesh, std::span<const Vec3> coordinates, std::span<const std::uint32_t> face,
                         std::span<const IndexedInnerLoop> voids, FaceScratch& s) {
  const std::size_t count = coordinates.size();
  auto fan = [&] {
    for (const core::Triangle& t : fan_triangulate(face)) {
      const auto [a, b, c] = t.indices;
      if (const auto zb = zero_based(a, b, c, count)) mesh.triangles.push_back(*zb);
    }
  };
  if (face.size() <= 3 && voids.empty()) {
    fan();
    return;
  }
  s.points.clear();
  s.hole_starts.clear();
  if (!gather(coordinates, face, s.points)) {
    fan();
    return;
  }
  s.indices.assign(face.begin(), face.end());
  for (const IndexedInnerLoop& inner : voids) {
    const std::size_t start = s.points.size();
    if (!gather(coordinates, inner.indices, s.points)) {
      s.points.resize(start);
      continue;
    }
    s.hole_starts.push_back(start);
    s.indices.insert(s.indices.end(), inner.indices.begin(), inner.indices.end());
  }
  if (!flatten(s.points, s.hole_starts, s.coords)) {
    fan();
    return;
  }
  if (s.hole_starts.empty() && fan_covers(s.coords)) {
    fan();
    return;
  }
  const auto clipped = clip(s.coords, s.hole_starts);
  if (!clipped) {
    fan();
    return;
  }
  for (std::size_t k = 0; k < clipped->size(); k += 3) {
    mesh.triangles.push_back({{s.indices[(*clipped)[k]] - 1, s.indices[(*clipped)[k + 1]] - 1,
                               s.indices[(*clipped)[k + 2]] - 1}});
  }
}

}  // namespace

Vec2 circle_direction(std::uint32_t k) {
  const double theta = static_cast<double>(k) * 2.0 * std::numbers::pi / kCircleSegments;
  return {std::cos(theta), std::sin(theta)};
}

bool clear_if_not_finite(LocalMesh& mesh) {
  if (std::all_of(mesh.vertices.begin(), mesh.vertices.end(), [](const core::Point3& p) { return finite(p); })) {
    return false;
  }
  mesh.vertices.clear();
  mesh.triangles.clear();
  return true;
}

void clear_if_not_finite(const Ctx& ctx, LocalMesh& mesh) {
  if (clear_if_not_finite(mesh)) ctx.leave_out(core::kCoordinatesOutOfRange);
}

LocalMesh tessellate_axis_aligned_box(const core::Point3& corner, double a, double b, double c) {
  const auto [x0, y0, z0] = corner;
  LocalMesh mesh;
  mesh.vertices = {{x0, y0, z0},         {x0 + a, y0, z0},         {x0 + a, y0 + b, z0},
                   {x0, y0 + b, z0},     {x0, y0, z0 + c},         {x0 + a, y0, z0 + c},
                   {x0 + a, y0 + b, z0 + c}, {x0, y0 + b, z0 + c}};
  mesh.triangles.assign(std::begin(kBoxTriangles), std::end(kBoxTriangles));
  // A negative length mirrors the box; two of them turn it and leave it facing outward.
  if (((a < 0.0) + (b < 0.0) + (c < 0.0)) % 2 == 1) reverse_winding(mesh.triangles);
  clear_if_not_finite(mesh);
  return mesh;
}

LocalMesh tessellate_circle_extrusion(double radius, double height) {
  const double r = positive_or_zero(radius), h = positive_or_zero(height);
  constexpr std::uint32_t n = kCircleSegments;
  LocalMesh mesh;
  mesh.vertices.reserve(2 * n + 2);
  append_circle(mesh.vertices, r, 0.0);
  append_circle(mesh.vertices, r, h);
  mesh.vertices.push_back({0.0, 0.0, 0.0});
  mesh.vertices.push_back({0.0, 0.0, h});
  mesh.triangles.reserve(4 * n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t k1 = (k + 1) % n;
    mesh.triangles.push_back({{2 * n, k1, k}});
    mesh.triangles.push_back({{2 * n + 1, n + k, n + k1}});
    mesh.triangles.push_back({{k, k1, n + k}});
    mesh.triangles.push_back({{k1, n + k1, n + k}});
  }
  clear_if_not_finite(mesh);
  return mesh;
}

LocalMesh tessellate_cone(double radius, double height) {
  const double r = positive_or_zero(radius), h = positive_or_zero(height);
  constexpr std::uint32_t n = kCircleSegments;
  LocalMesh mesh;
  mesh.vertices.reserve(n + 2);
  append_circle(mesh.vertices, r, 0.0);
  mesh.vertices.push_back({0.0, 0.0, 0.0});
  mesh.vertices.push_back({0.0, 0.0, h});
  mesh.triangles.reserve(2 * n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t k1 = (k + 1) % n;
    mesh.triangles.push_back({{n, k1, k}});
    mesh.triangles.push_back({{k, k1, n + 1}});
  }
  clear_if_not_finite(mesh);
  return mesh;
}

LocalMesh tessellate_sphere(double radius) {
  const double r = positive_or_zero(radius);
  constexpr std::uint32_t around = 16, bands = 16;
  LocalMesh mesh;
  mesh.vertices.reserve((bands + 1) * around);
  for (std::uint32_t a = 0; a <= bands; ++a) {
    const double phi = static_cast<double>(a) * std::numbers::pi / bands;
    for (std::uint32_t j = 0; j < around; ++j) {
      const double psi = static_cast<double>(j) * 2.0 * std::numbers::pi / around;
      mesh.vertices.push_back(
          {r * std::sin(phi) * std::cos(psi), r * std::sin(phi) * std::sin(psi), r * std::cos(phi)});
    }
  }
  mesh.triangles.reserve(2 * bands * around);
  for (std::uint32_t c = 0; c < bands; ++c) {
    for (std::uint32_t j = 0; j < around; ++j) {
      const std::uint32_t j1 = (j + 1) % around;
      const std::uint32_t up = around * c, down = around * (c + 1);
      // Rings turn counter-clockwise about +z and run from the top down: (up j, down j,
      // down j', up j') goes round the quad as seen from outside.
      mesh.triangles.push_back({{up + j, down + j1, up + j1}});
      mesh.triangles.push_back({{up + j, down + j, down + j1}});
    }
  }
  clear_if_not_finite(mesh);
  return mesh;
}

LocalMesh tessellate_rectangular_pyramid(double x, double y, double h) {
  const double a = std::abs(x) / 2.0, b = std::abs(y) / 2.0;
  LocalMesh mesh;
  mesh.vertices = {{-a, -b, 0.0}, {a, -b, 0.0}, {a, b, 0.0}, {-a, b, 0.0}, {0.0, 0.0, std::max(h, 0.0)}};
  mesh.triangles = {{{0, 2, 1}}, {{0, 3, 2}}, {{0, 1, 4}}, {{1, 2, 4}}, {{2, 3, 4}}, {{3, 0, 4}}};
  clear_if_not_finite(mesh);
  return mesh;
}

std::vector<core::Triangle> fan_triangulate(std::span<const std::uint32_t> loop) {
  std::vector<core::Triangle> triangles;
  if (loop.size() < 3) return triangles;
  triangles.reserve(loop.size() - 2);
  for (std::size_t k = 1; k + 1 < loop.size(); ++k) triangles.push_back({{loop[0], loop[k], loop[k + 1]}});
  return triangles;
}

LocalMesh polygonal_face_set_to_mesh(const PolygonalFaceSet& set) {
  LocalMesh mesh;
  mesh.vertices = to_points(set.coordinates);
  FaceScratch scratch;
  for_each_face(set.faces.size(), std::span<const IndexedInnerLoop>(set.inner_loops),
                [&](std::size_t f, std::span<const IndexedInnerLoop> voids) {
                  append_indexed_face(mesh, set.coordinates, set.faces[f], voids, scratch);
                });
  return mesh;
}

LocalMesh triangulated_face_set_to_mesh(const TriangulatedFaceSet& set) {
  LocalMesh mesh;
  mesh.vertices = to_points(set.coordinates);
  const std::size_t count = mesh.vertices.size();
  mesh.triangles.reserve(set.triangles.size());
  for (const auto& [a, b, c] : set.triangles) {
    if (const auto zb = zero_based(a, b, c, count)) mesh.triangles.push_back(*zb);
  }
  return mesh;
}

core::Matrix4 decode_position(const Ctx& ctx, std::uint32_t placement) {
  const auto axes = decode_axis2_placement_3d(ctx, placement);
  return axes ? placement_to_matrix(*axes) : core::kIdentity4;
}

void bake_placement(std::span<core::Point3> vertices, const core::Matrix4& m) {
  for (core::Point3& v : vertices) v = core::transform_point(m, v);
}

void append_face_loop(LocalMesh& mesh, std::span<const Vec3> written, std::span<const InnerLoop> holes) {
  if (written.size() <= 2) return;
  // A file already refused builds no further face: a shell may list thousands.
  if (const core::ExpansionBudget* budget = core::current_budget(); budget != nullptr && budget->passed()) return;
  // A face with a coordinate that is no finite number has no shape to show.
  const auto all_finite = [](std::span<const Vec3> points) {
    return std::all_of(points.begin(), points.end(), [](const Vec3& p) { return finite(p); });
  };
  if (!all_finite(written)) return;
  const std::vector<Vec3> kept = without_repeats(written);
  const std::span<const Vec3> loop(kept);
  if (loop.size() <= 2) return;
  // The holes that can cut: 3 or more points, each a number; they follow the outer loop.
  std::vector<Vec3> with_holes;
  std::vector<std::size_t> hole_starts;
  for (const InnerLoop& hole : holes) {
    if (hole.points.size() < 3 || !all_finite(hole.points)) continue;
    const std::vector<Vec3> ring = without_repeats(hole.points);
    if (ring.size() < 3) continue;
    if (with_holes.empty()) with_holes.assign(loop.begin(), loop.end());
    hole_starts.push_back(with_holes.size());
    with_holes.insert(with_holes.end(), ring.begin(), ring.end());
  }
  const std::span<const Vec3> points = hole_starts.empty() ? loop : std::span<const Vec3>(with_holes);
  std::vector<double> coords;
  std::optional<std::vector<std::size_t>> clipped;
  if (flatten(points, hole_starts, coords)) clipped = clip(coords, hole_starts);
  if (clipped && hole_starts.empty()) keep_every_side(loop.size(), *clipped);
  // The fan covers the outer loop alone: the holes' points are only added when cut.
  if (!fits_more(mesh, clipped ? points.size() : loop.size())) return;
  const auto b = static_cast<std::uint32_t>(mesh.vertices.size());
  if (clipped) {
    for (const Vec3& p : points) mesh.vertices.push_back({p.x, p.y, p.z});
    for (std::size_t k = 0; k < clipped->size(); k += 3) {
      mesh.triangles.push_back({{b + static_cast<std::uint32_t>((*clipped)[k]),
                                 b + static_cast<std::uint32_t>((*clipped)[k + 1]),
                                 b + static_cast<std::uint32_t>((*clipped)[k + 2])}});
    }
    return;
  }
  for (const Vec3& p : loop) mesh.vertices.push_back({p.x, p.y, p.z});
  const auto n = static_cast<std::uint32_t>(loop.size());
  for (std::uint32_t k = 1; k + 1 < n; ++k) mesh.triangles.push_back({{b, b + k, b + k + 1}});
}

void append_brep_faces(const Ctx& ctx, LocalMesh& mesh, FacetedBrep brep) {
  // Where each face's triangles lie: the flat faces' as each is filled, then the curved faces'
  // from where their block goes.
  std::vector<FaceRun> runs(brep.faces.size() + brep.surfaces.face_starts.size());
  for_each_face(brep.faces.size(), std::span<const InnerLoop>(brep.inner_loops),
                [&](std::size_t f, std::span<const InnerLoop> holes) {
                  runs[f].first = mesh.triangles.size();
                  append_face_loop(mesh, brep.faces[f], holes);
                  runs[f].end = mesh.triangles.size();
                });
  const std::size_t flat = brep.faces.size();
  const std::size_t curved_base = mesh.triangles.size();
  SurfaceTriangles& curved = brep.surfaces;
  if (!curved.triangles.empty() && fits_more(mesh, curved.vertices.size())) {
    const auto b = static_cast<std::uint32_t>(mesh.vertices.size());
    // Curved faces come by the million: grown one at a time, the lists would be copied again
    // and again on the way.
    support::reserve_bulk_more(mesh.vertices, curved.vertices.size());
    support::reserve_bulk_more(mesh.triangles, curved.triangles.size());
    for (const Vec3& p : curved.vertices) mesh.vertices.push_back({p.x, p.y, p.z});
    for (const auto& [x, y, z] : curved.triangles) mesh.triangles.push_back({{b + x, b + y, b + z}});
  }
  const std::size_t curved_end = mesh.triangles.size();
  const std::vector<std::size_t>& starts = curved.face_starts;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t next = k + 1 < starts.size() ? starts[k + 1] : curved.triangles.size();
    runs[flat + k] = {std::min(curved_base + starts[k], curved_end), std::min(curved_base + next, curved_end)};
  }
  // The faces are all in the mesh: their loops and curved triangles are let go before the
  // shells are looked over, whose tables take about as much memory again.
  brep.faces = {};
  brep.inner_loops = {};
  curved.vertices = {};
  curved.triangles = {};
  // Each face set of a surface model is a shell of its own; a B-rep's faces are one.
  std::vector<std::size_t> collapsed;
  if (brep.sets.size() <= 1) {
    collapsed = face_shell_one_way(ctx, mesh, runs);
  } else {
    brep.sets.push_back({flat, starts.size()});
    std::vector<FaceRun> shell;
    for (std::size_t s = 0; s + 1 < brep.sets.size(); ++s) {
      const FaceSetStart& from = brep.sets[s];
      const FaceSetStart& to = brep.sets[s + 1];
      shell.clear();
      for (std::size_t f = from.faces; f < std::min(to.faces, flat); ++f) shell.push_back(runs[f]);
      for (std::size_t k = from.curved_faces; k < std::min(to.curved_faces, starts.size()); ++k) {
        shell.push_back(runs[flat + k]);
      }
      const std::vector<std::size_t> more = face_shell_one_way(ctx, mesh, shell);
      collapsed.insert(collapsed.end(), more.begin(), more.end());
    }
    std::ranges::sort(collapsed);
  }
  // The slivers across cracks the shells closed bound nothing: they go once no run is needed.
  if (collapsed.empty()) return;
  std::size_t kept = collapsed.front();
  for (std::size_t t = kept, k = 0; t < mesh.triangles.size(); ++t) {
    if (k < collapsed.size() && collapsed[k] == t) {
      ++k;
      continue;
    }
    mesh.triangles[kept++] = mesh.triangles[t];
  }
  mesh.triangles.resize(kept);
}

void append_brep_faces(const Ctx& ctx, LocalMesh& mesh, FacetedBrep brep, SurfaceBudget& budget) {
  const std::string key = std::move(brep.shell);
  if (key.empty() || !brep.faces.empty() || !brep.sets.empty()) return append_brep_faces(ctx, mesh, std::move(brep));
  const SurfaceTriangles& drawn = brep.surfaces;
  const std::size_t vertices = mesh.vertices.size(), triangles = mesh.triangles.size();
  if (const FinishedShell* known = find_shell(budget, key)) {
    // Copying the finished shell is a step for each vertex and triangle, as moving a face is.
    if (known->drawn_vertices != drawn.vertices.size() || !fits_more(mesh, drawn.vertices.size()) ||
        !ctx.take_work(core::plus(drawn.vertices.size(), known->triangles.size()))) {
      return append_brep_faces(ctx, mesh, std::move(brep));
    }
    support::reserve_bulk_more(mesh.vertices, drawn.vertices.size());
    support::reserve_bulk_more(mesh.triangles, known->triangles.size());
    for (const Vec3& p : drawn.vertices) mesh.vertices.push_back({p.x, p.y, p.z});
    const auto b = static_cast<std::uint32_t>(vertices);
    for (const auto& [x, y, z] : known->triangles) mesh.triangles.push_back({{b + x, b + y, b + z}});
    ++budget.shells_moved;
    return;
  }
  // The faces' vertices and triangles as drawn, to tell whether finishing the shell moved any
  // point or dropped any triangle.
  const std::vector<Vec3> before = drawn.vertices;
  const std::size_t drawn_triangles = drawn.triangles.size();
  append_brep_faces(ctx, mesh, std::move(brep));
  const std::size_t count = mesh.vertices.size() - vertices;
  if (ctx.budget_passed() || count != before.size() || mesh.triangles.size() - triangles != drawn_triangles ||
      (ctx.left_out != nullptr && !ctx.left_out->empty()) || (ctx.fell_back != nullptr && !ctx.fell_back->empty())) {
    return;
  }
  const auto same = [](const core::Point3& p, const Vec3& q) {
    return std::bit_cast<std::uint64_t>(p.x) == std::bit_cast<std::uint64_t>(q.x) &&
           std::bit_cast<std::uint64_t>(p.y) == std::bit_cast<std::uint64_t>(q.y) &&
           std::bit_cast<std::uint64_t>(p.z) == std::bit_cast<std::uint64_t>(q.z);
  };
  for (std::size_t k = 0; k < count; ++k) {
    if (!same(mesh.vertices[vertices + k], before[k])) return;
  }
  FinishedShell shell;
  shell.drawn_vertices = count;
  shell.triangles.reserve(drawn_triangles);
  const auto b = static_cast<std::uint32_t>(vertices);
  for (std::size_t t = triangles; t < mesh.triangles.size(); ++t) {
    const auto [x, y, z] = mesh.triangles[t].indices;
    shell.triangles.push_back({x - b, y - b, z - b});
  }
  keep_shell(budget, key, std::move(shell));
}

}  // namespace brelo::ifc
