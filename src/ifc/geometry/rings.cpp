#include "ifc/geometry/rings.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/polygon.hpp"

namespace brelo::ifc {

namespace {

constexpr double kClosingTolerance = 1e-12;
// A stretch nearer 1 than this is a straight joint whose chords differ by rounding: leaving it
// alone keeps straight sweeps exactly as they were.
constexpr double kNoStretch = 1e-12;

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool budget_fits(const Ctx& ctx, std::uint64_t bytes) {
  if (ctx.budget == nullptr) return true;
  if (ctx.budget->passed()) return false;
  if (bytes <= ctx.budget->bytes_limit() - ctx.budget->bytes_used()) return true;
  ctx.budget->take(bytes);
  return false;
}

Vec3 unit_or(const Vec3& v, const Vec3& fallback) {
  const Vec3 u = normalise_or_zero(v);
  return (u == Vec3{} || !finite(u)) ? fallback : u;
}

double twice_area(std::span<const Vec2> ring) {
  double sum = 0.0;
  for (std::size_t i = 2; i < ring.size(); ++i) {
    const Vec2 u = ring[i - 1] - ring[0], v = ring[i] - ring[0];
    sum += u.x * v.y - u.y * v.x;
  }
  return sum;
}

std::span<const Vec2> open_ring(std::span<const Vec2> ring) {
  if (ring.size() >= 2 && std::abs(ring.front().x - ring.back().x) < kClosingTolerance &&
      std::abs(ring.front().y - ring.back().y) < kClosingTolerance) {
    return ring.first(ring.size() - 1);
  }
  return ring;
}

std::vector<core::Point3> flat_points(std::span<const Vec2> ring) {
  std::vector<core::Point3> points;
  points.reserve(ring.size());
  for (const Vec2& p : ring) points.push_back({p.x, p.y, 0.0});
  return points;
}

core::Triangle counter_clockwise(const std::vector<core::Point3>& v, core::Triangle t) {
  const auto [a, b, c] = t.indices;
  const double turn = (v[b].x - v[a].x) * (v[c].y - v[a].y) - (v[b].y - v[a].y) * (v[c].x - v[a].x);
  if (turn < 0.0) std::swap(t.indices[1], t.indices[2]);
  return t;
}

void append_walls(LocalMesh& mesh, std::span<const Vec2> lower, std::span<const Vec2> upper, bool outer, double h) {
  const double area = twice_area(lower);
  const bool turned = outer ? area < 0.0 : area > 0.0;
  const auto n = static_cast<std::uint32_t>(lower.size());
  const auto b = static_cast<std::uint32_t>(mesh.vertices.size());
  for (const Vec2& p : lower) mesh.vertices.push_back({p.x, p.y, 0.0});
  for (const Vec2& p : upper) mesh.vertices.push_back({p.x, p.y, h});
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::uint32_t j1 = (j + 1) % n;
    core::Triangle first{{b + j, b + j1, b + n + j1}}, second{{b + j, b + n + j1, b + n + j}};
    if (turned) {
      std::swap(first.indices[1], first.indices[2]);
      std::swap(second.indices[1], second.indices[2]);
    }
    mesh.triangles.push_back(first);
    mesh.triangles.push_back(second);
  }
}

Vec3 rotate(const Vec3& v, const Vec3& a, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  return v * c + cross(a, v) * s + a * ((1.0 - c) * dot(a, v));
}

Vec3 seed_normal(const Vec3& t) {
  const Vec3 h = std::abs(t.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
  return normalise_or_zero(h - t * dot(h, t));
}

std::vector<Station> polyline_stations(std::span<const Vec3> points, std::span<const Vec3> tangents, bool closed) {
  const std::size_t n = std::min(points.size(), tangents.size());
  std::vector<Station> stations;
  stations.reserve(n + 1);
  const auto plain = [&](std::size_t i, const Vec3& t) { stations.push_back({i, t, Vec3{}, 1.0}); };
  // A loop's bevelled first corner: its incoming ring, to come last.
  std::optional<Station> closing;
  for (std::size_t i = 0; i < n; ++i) {
    if (!closed && (i == 0 || i + 1 == n)) {
      plain(i, tangents[i]);
      continue;
    }
    const Vec3 before = points[i == 0 ? n - 1 : i - 1], after = points[i + 1 == n ? 0 : i + 1];
    const Vec3 in = normalise_or_zero(points[i] - before);
    const Vec3 out = normalise_or_zero(after - points[i]);
    if (in == Vec3{} || out == Vec3{} || !finite(in) || !finite(out)) {
      plain(i, tangents[i]);
      continue;
    }
    const double half_cos = half_turn_cosine(in, out);
    if (bevelled(in, out)) {
      if (i == 0) {
        closing = Station{i, in, Vec3{}, 1.0};
      } else {
        plain(i, in);
      }
      plain(i, out);
      continue;
    }
    const Vec3 across = normalise_or_zero(out - in);
    const double stretch = 1.0 / half_cos;
    if (across == Vec3{} || !finite(across) || !(stretch - 1.0 > kNoStretch)) {
      plain(i, tangents[i]);
      continue;
    }
    stations.push_back({i, tangents[i], across, stretch});
  }
  if (closing) stations.push_back(*closing);
  return stations;
}

std::vector<Vec3> chord_tangents(std::span<const Vec3> points, bool closed) {
  const std::size_t n = points.size();
  std::vector<Vec3> t(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool first = i == 0, last = i + 1 == n;
    const Vec3 in = first && !closed ? Vec3{} : normalise_or_zero(points[i] - points[first ? n - 1 : i - 1]);
    const Vec3 out = last && !closed ? Vec3{} : normalise_or_zero(points[last ? 0 : i + 1] - points[i]);
    t[i] = normalise_or_zero(in + out);
    if (t[i] == Vec3{}) t[i] = out == Vec3{} ? in : out;
  }
  return t;
}

Vec3 mitred(const Vec3& offset, const Station& station) {
  if (station.stretch == 1.0) return offset;
  return offset + station.across * ((station.stretch - 1.0) * dot(offset, station.across));
}

bool runs_like(std::span<const Vec2> a, std::span<const Vec2> b) {
  const double p = twice_area(a), q = twice_area(b);
  return (p > 0.0 && q > 0.0) || (p < 0.0 && q < 0.0);
}

std::optional<std::vector<core::Triangle>> counter_clockwise_cap(std::span<const Ring> rings) {
  const std::vector<core::Point3> outer = flat_points(rings.front());
  std::vector<std::vector<core::Point3>> holes;
  holes.reserve(rings.size() - 1);
  std::size_t total = rings.front().size();
  for (std::size_t r = 1; r < rings.size(); ++r) {
    holes.push_back(flat_points(rings[r]));
    total += rings[r].size();
  }
  auto caps = core::triangulate_with_holes(outer, holes);
  // The rings are open and of 3 points or more, so the triangulation keeps every point in
  // place; anything else would misnumber the cap against the walls.
  if (!caps || caps->vertices.size() != total || caps->triangles.empty()) return std::nullopt;
  for (core::Triangle& t : caps->triangles) t = counter_clockwise(caps->vertices, t);
  return std::move(caps->triangles);
}

std::optional<std::vector<core::Triangle>> profile_cap(std::span<const Ring> rings) {
  auto cap = counter_clockwise_cap(rings);
  if (cap && twice_area(rings.front()) < 0.0) reverse_winding(*cap);
  return cap;
}

}  // namespace brelo::ifc
