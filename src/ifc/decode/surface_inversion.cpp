#include "ifc/decode/surface_inversion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

#include "ifc/decode/edge_curves.hpp"
#include "ifc/decode/spline_bases.hpp"

namespace brelo::ifc::curved {

namespace {

// How far q lies outside [lo, hi] grown by `margin` on every side, along one coordinate.
double outside(double lo, double hi, double q, double margin) { return std::max({lo - margin - q, q - hi - margin, 0.0}); }

double gap2(const Vec2& lo, const Vec2& hi, const Vec2& q, double margin) {
  const double x = outside(lo.x, hi.x, q.x, margin), y = outside(lo.y, hi.y, q.y, margin);
  return x * x + y * y;
}

double gap2(const Vec3& lo, const Vec3& hi, const Vec3& q, double margin) {
  const double x = outside(lo.x, hi.x, q.x, margin), y = outside(lo.y, hi.y, q.y, margin),
               z = outside(lo.z, hi.z, q.z, margin);
  return x * x + y * y + z * z;
}

// The squared distance from q to segment k of a polyline, and where along it (0 to 1) the
// nearest point lies.
template <class P>
double segment_distance2(const std::vector<P>& line, std::size_t k, const P& q, double& at) {
  const P d = line[k + 1] - line[k];
  const double dd = dot(d, d);
  const double t = dd > 0.0 ? std::clamp(dot(q - line[k], d) / dd, 0.0, 1.0) : 0.0;
  const P e = line[k] + d * t - q;
  at = t;
  return dot(e, e);
}

// The parameter of the point of a polyline nearest q, counting 1 per segment: on the first of
// the nearest segments, every segment tested.
template <class P>
double nearest_parameter(const std::vector<P>& line, const P& q) {
  double best = 0.0, best_d = kNone;
  for (std::size_t k = 0; k + 1 < line.size(); ++k) {
    double t = 0.0;
    const double dist = segment_distance2(line, k, q, t);
    if (dist < best_d) {
      best_d = dist;
      best = static_cast<double>(k) + t;
    }
  }
  return best;
}

// Coordinates up to this size keep the bounds of the index far from overflow; a polyline or a
// point past it is searched segment by segment.
constexpr double kIndexedMagnitude = 1e150;

// Segments boxed together at the foot of the index.
constexpr std::size_t kLeafSegments = 8;

// Bounds from boxes are widened by this share of the coordinates' size, and lowered by this
// share of themselves, so that rounding can never make a box look farther than a distance
// computed for a segment in it: the search then always meets the segment the whole scan picks.
constexpr double kBoundSlack = 1e-9;

template <class P>
std::size_t bytes_of(const SegmentIndex<P>& index) {
  std::size_t bytes = index.segments.size() * sizeof(std::uint32_t);
  for (const auto& level : index.levels) bytes += level.size() * sizeof(SegmentBox<P>);
  return bytes;
}

template <class P>
SegmentIndex<P> index_segments(const std::vector<P>& line) {
  SegmentIndex<P> out;
  if (line.size() < 2 || line.size() - 1 > std::numeric_limits<std::uint32_t>::max()) return out;
  for (const P& p : line) {
    if (!finite(p) || !(magnitude(p) <= kIndexedMagnitude)) return out;
    out.magnitude = std::max(out.magnitude, magnitude(p));
  }
  // Segment k is the two points from line[k], side by side in memory.
  const auto compare = [&](std::uint32_t a, std::uint32_t b) { return std::memcmp(&line[a], &line[b], 2 * sizeof(P)); };
  std::vector<std::uint32_t> order(line.size() - 1);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = compare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || compare(order[k - 1], order[k]) != 0) out.segments.push_back(order[k]);
  }
  std::sort(out.segments.begin(), out.segments.end());
  std::vector<SegmentBox<P>> level;
  level.reserve((out.segments.size() + kLeafSegments - 1) / kLeafSegments);
  for (std::size_t first = 0; first < out.segments.size(); first += kLeafSegments) {
    const std::size_t end = std::min(first + kLeafSegments, out.segments.size());
    SegmentBox<P> box{line[out.segments[first]], line[out.segments[first]]};
    for (std::size_t k = first; k < end; ++k) {
      for (const P& p : {line[out.segments[k]], line[out.segments[k] + 1]}) {
        box.lo = lowest(box.lo, p);
        box.hi = highest(box.hi, p);
      }
    }
    level.push_back(box);
  }
  out.levels.push_back(std::move(level));
  while (out.levels.back().size() > 1) {
    const std::vector<SegmentBox<P>>& below = out.levels.back();
    std::vector<SegmentBox<P>> above;
    above.reserve((below.size() + 1) / 2);
    for (std::size_t k = 0; k < below.size(); k += 2) {
      SegmentBox<P> box = below[k];
      if (k + 1 < below.size()) box = {lowest(box.lo, below[k + 1].lo), highest(box.hi, below[k + 1].hi)};
      above.push_back(box);
    }
    out.levels.push_back(std::move(above));
  }
  out.built = true;
  return out;
}

// nearest_parameter through the index. `cursor` holds the segment of the previous answer,
// tested first: a loop's next point mostly lies near it, and a near answer early rules out most
// boxes. Each segment tested and box opened is a step of the file's work.
template <class P>
double nearest_parameter(const std::vector<P>& line, const SegmentIndex<P>& index, const P& q, std::size_t& cursor,
                         Meter& meter) {
  if (!index.built || !finite(q) || !(magnitude(q) <= kIndexedMagnitude)) {
    meter.tested(line.size() > 1 ? line.size() - 1 : 0);
    return nearest_parameter(line, q);
  }
  constexpr std::size_t kNoSegment = std::numeric_limits<std::size_t>::max();
  std::size_t best = kNoSegment, tested = 0, opened = 0;
  double best_d = kNone, best_t = 0.0;
  const auto test = [&](std::size_t k) {
    double t = 0.0;
    const double d = segment_distance2(line, k, q, t);
    ++tested;
    if (d < best_d || (d == best_d && k < best)) {
      best = k;
      best_d = d;
      best_t = t;
    }
  };
  if (cursor < line.size() - 1) test(cursor);
  const double margin = kBoundSlack * std::max(index.magnitude, magnitude(q));
  const auto bound = [&](const SegmentBox<P>& box) { return gap2(box.lo, box.hi, q, margin) * (1.0 - kBoundSlack); };
  // Each box opened pushes at most its two halves: the stack never holds more than one entry
  // a level and one more.
  std::array<std::pair<std::size_t, std::size_t>, 2 * 64> stack;
  std::size_t depth = 0;
  stack[depth++] = {index.levels.size() - 1, 0};
  while (depth > 0) {
    const auto [level, at] = stack[--depth];
    ++opened;
    if (bound(index.levels[level][at]) > best_d) continue;
    if (level == 0) {
      const std::size_t end = std::min((at + 1) * kLeafSegments, index.segments.size());
      for (std::size_t k = at * kLeafSegments; k < end; ++k) test(index.segments[k]);
      continue;
    }
    const std::vector<SegmentBox<P>>& below = index.levels[level - 1];
    const std::size_t a = 2 * at, b = 2 * at + 1;
    if (b >= below.size()) {
      stack[depth++] = {level - 1, a};
    } else if (bound(below[a]) <= bound(below[b])) {
      // The nearer half last, so that it is opened first.
      stack[depth++] = {level - 1, b};
      stack[depth++] = {level - 1, a};
    } else {
      stack[depth++] = {level - 1, a};
      stack[depth++] = {level - 1, b};
    }
  }
  meter.tested(tested);
  meter.take(opened);
  if (best == kNoSegment) return 0.0;
  cursor = best;
  return static_cast<double>(best) + best_t;
}

// Newton's method on the distance from q, from `start`, staying in the domain (free to run on
// round a direction that closes); `evaluated` counts the surface's points it works out.
Vec2 newton(const Surface& s, const Vec3& q, Vec2 uv, std::uint64_t& evaluated) {
  const double hu = 1e-7 * std::max(1.0, s.u1 - s.u0), hv = 1e-7 * std::max(1.0, s.v1 - s.v0);
  for (int iter = 0; iter < 12; ++iter) {
    evaluated += 3;
    // The point and its step along v share its u, and its step along u shares its v: a
    // B-spline's bases along each line are worked out once for both its points.
    const SurfaceLine u_line = line_of(s, 0, uv.x), v_line = line_of(s, 1, uv.y);
    const Vec3 p = eval_at(s, u_line, v_line);
    const double du_sign = s.period_u > 0.0 || uv.x + hu <= s.u1 ? 1.0 : -1.0;
    const double dv_sign = s.period_v > 0.0 || uv.y + hv <= s.v1 ? 1.0 : -1.0;
    const Vec3 su = (eval_on(s, v_line, uv.x + du_sign * hu) - p) * (du_sign / hu);
    const Vec3 sv = (eval_on(s, u_line, uv.y + dv_sign * hv) - p) * (dv_sign / hv);
    const Vec3 r = q - p;
    const double a = dot(su, su), b = dot(su, sv), c = dot(sv, sv);
    const double det = a * c - b * b;
    if (!(std::abs(det) > 1e-300)) break;
    const double ru = dot(su, r), rv = dot(sv, r);
    const double du = (c * ru - b * rv) / det, dv = (a * rv - b * ru) / det;
    if (!std::isfinite(du) || !std::isfinite(dv)) break;
    const Vec2 next{s.period_u > 0.0 ? uv.x + du : std::clamp(uv.x + du, s.u0, s.u1),
                    s.period_v > 0.0 ? uv.y + dv : std::clamp(uv.y + dv, s.v0, s.v1)};
    const bool done = std::abs(next.x - uv.x) <= 1e-12 * (s.u1 - s.u0) && std::abs(next.y - uv.y) <= 1e-12 * (s.v1 - s.v0);
    uv = next;
    if (done) break;
  }
  return {wrap_into(uv.x, s.u0, s.period_u), wrap_into(uv.y, s.v0, s.period_v)};
}

Seeds seeds_of(const Surface& s) {
  Seeds out;
  const auto us = span_samples(s.ku, s.nu, s.pu, 2, 16);
  const auto vs = span_samples(s.kv, s.nv, s.pv, 2, 16);
  for (const double u : us) {
    const SurfaceLine column = line_of(s, 0, u);
    for (const double v : vs) {
      out.uv.push_back({u, v});
      out.points.push_back(eval_on(s, column, v));
    }
  }
  Vec3 lo = out.points.front(), hi = lo;
  for (const Vec3& p : out.points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  out.size2 = distance2(lo, hi);
  return out;
}

}  // namespace

Vec2 invert(const SurfaceEntry& entry, const Vec3& q, const std::optional<Vec2>& hint, std::size_t& cursor,
            Meter& meter) {
  const Surface& s = *entry.surface;
  const Seeds& seeds = entry.seeds;
  const Vec3 d = q - s.f.o;
  const double x = dot(d, s.f.x), y = dot(d, s.f.y), z = dot(d, s.f.z);
  const double u = std::atan2(y, x);
  switch (s.kind) {
    case Kind::Cylinder:
    case Kind::Cone:
      return {u, z};
    case Kind::Sphere:
      return {u, std::atan2(z, std::hypot(x, y))};
    case Kind::Torus:
      return {u, std::atan2(z, std::hypot(x, y) - s.r)};
    case Kind::Revolution:
      return {u, nearest_parameter(s.profile, entry.profile_index, Vec2{z, std::hypot(x, y)}, cursor, meter)};
    case Kind::Extrusion: {
      const double v = z / dot(s.dir, s.f.z);
      return {nearest_parameter(s.path, entry.path_index, q - s.dir * v, cursor, meter), v};
    }
    case Kind::Spline: {
      std::uint64_t evaluated = 0;
      if (hint) {
        const Vec2 uv = newton(s, q, *hint, evaluated);
        ++evaluated;
        const bool near = distance2(eval(s, uv), q) <= 1e-8 * seeds.size2;
        if (near) {
          meter.evaluated(evaluated, s.eval_steps);
          return uv;
        }
      }
      // Looking over the seeds costs about a step for each sixteen.
      meter.take(seeds.points.size() / 16);
      const Vec2 uv = newton(s, q, seeds.uv[nearest(seeds.points, q)], evaluated);
      meter.evaluated(evaluated, s.eval_steps);
      return uv;
    }
  }
  return {};
}

std::size_t bytes_of(const SurfaceEntry& e) {
  if (!e.surface) return 0;
  const Surface& s = *e.surface;
  return s.profile.size() * sizeof(Vec2) + (s.path.size() + s.points.size()) * sizeof(Vec3) +
         (s.weights.size() + s.ku.size() + s.kv.size()) * sizeof(double) + e.seeds.uv.size() * sizeof(Vec2) +
         e.seeds.points.size() * sizeof(Vec3) + bytes_of(e.profile_index) + bytes_of(e.path_index) +
         (s.creases[0].size() + s.creases[1].size() + s.cells[0].size() + s.cells[1].size()) * sizeof(double);
}

void prepare_inversion(SurfaceEntry& entry, Meter& meter) {
  if (!entry.surface) return;
  const Surface& s = *entry.surface;
  if (s.kind == Kind::Spline) {
    entry.seeds = seeds_of(s);
    meter.evaluated(entry.seeds.points.size(), s.eval_steps);
  }
  if (s.kind == Kind::Revolution) {
    meter.take(s.profile.size());
    entry.profile_index = index_segments(s.profile);
  }
  if (s.kind == Kind::Extrusion) {
    meter.take(s.path.size());
    entry.path_index = index_segments(s.path);
  }
}

}  // namespace brelo::ifc::curved
