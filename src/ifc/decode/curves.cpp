#include "ifc/decode/curves.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "ifc/decode/corners.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/decode/face_sets.hpp"
#include "ifc/decode/points.hpp"
#include "support/ascii.hpp"
#include "support/quote.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

namespace {

DecodeError failure(std::string_view type, std::uint32_t id, std::string_view what) {
  return DecodeError::text(support::cited(type, support::Marks::Bare) + " #" + std::to_string(id) + ": " +
                           std::string(what));
}

// "IfcIndexedPolyCurve #{}: {}points list #{} type {} not supported"
DecodeError unsupported_point_list(std::uint32_t curve, std::string_view dims, const Entity& list) {
  return failure("IfcIndexedPolyCurve", curve,
                 std::string(dims) + "points list #" + std::to_string(list.id()) + " type " +
                     support::cited(list.table().type_upper(list.type()), support::Marks::Bare) + " not supported");
}

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Position (0, required), then the `N` required reals from 1, then the placement.
template <std::size_t N>
Decoded<Conic> conic(const Ctx& ctx, const Entity& e, double (&sizes)[N]) {
  const Args args(e);
  const std::uint32_t position = BRELO_TRY(args.require_reference(0));
  for (std::size_t k = 0; k < N; ++k) sizes[k] = BRELO_TRY(args.require_real(k + 1));
  const Entity placement = BRELO_TRY(ctx.entity(position));
  BRELO_TRY(expect_type(placement, {"IfcAxis2Placement3D", "IfcAxis2Placement2D"}));
  // A profile's circles and arcs stand on a 2-D placement: the same frame in the plane z = 0.
  const Axis2Placement p = ctx.entities->type_upper(placement.type()) == "IFCAXIS2PLACEMENT2D"
                               ? BRELO_TRY(decode_axis2_placement_2d(ctx, position))
                               : BRELO_TRY(decode_axis2_placement_3d(ctx, position));
  return Conic{p.location, p.ref_direction, cross(p.axis, p.ref_direction), sizes[0], sizes[N - 1]};
}

Decoded<Conic> circle(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcCircle"}));
  double radius[1];
  return conic(ctx, e, radius);
}

Decoded<Conic> ellipse(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcEllipse"}));
  double axes[2];
  return conic(ctx, e, axes);
}

// The circular arc from a through b to c: centre + cos t u + sin t v for t from 0 to `angle`
// (radians, in (0, 2 pi)), u = a - centre. None when the points are collinear or coincident.
struct Arc {
  Vec3 centre;
  Vec3 u;
  Vec3 v;
  double angle = 0.0;
};

std::optional<Arc> arc_through(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 ab = b - a, ac = c - a;
  const Vec3 w = cross(ab, ac);
  const double w2 = dot(w, w), ab2 = dot(ab, ab), ac2 = dot(ac, ac);
  // Sine of the angle at a below 1e-9: the circle would be too large to place reliably. Written
  // so that a non-finite point also falls back to the chords.
  if (!(w2 > 1e-18 * ab2 * ac2)) return std::nullopt;
  const Vec3 centre = a + (cross(w, ab) * ac2 + cross(ac, w) * ab2) * (1.0 / (2.0 * w2));
  const Vec3 u = a - centre;
  // a, b, c run counter-clockwise about w, so the arc through b turns that way from a to c.
  const Vec3 v = cross(w * (1.0 / std::sqrt(w2)), u);
  const Vec3 e = c - centre;
  double angle = std::atan2(dot(e, v), dot(e, u));
  if (angle <= 0.0) angle += kTwoPi;
  if (!std::isfinite(angle)) return std::nullopt;
  return Arc{centre, u, v, angle};
}

// As many steps as a whole circle's 32 would give an arc of `angle` radians (its size), within
// [least, 32]. Compared as a double first: a huge or NaN angle must not reach the conversion.
int arc_steps(double angle, int least) {
  const double steps = std::ceil(std::fabs(angle) / kTwoPi * 32.0 - 1e-9);
  if (!(steps < 32.0)) return 32;
  return std::max(least, static_cast<int>(steps));
}

Vec3 lift(const Vec3& p) { return p; }
Vec3 lift(const Vec2& p) { return {p.x, p.y, 0.0}; }
template <class P>
P lower(const Vec3& p) {
  if constexpr (std::is_same_v<P, Vec2>) {
    return {p.x, p.y};
  } else {
    return p;
  }
}

bool is_arc(const Value& segment) {
  return segment.kind() == ValueKind::Typed && support::ascii_iequals(segment.text(), "IfcArcIndex");
}

// The 0-based indices of one segment (written 1-based) into `out`, each checked against the
// point count.
Decoded<void> segment_indices(std::uint32_t curve, const Value& segment, std::size_t count,
                              std::vector<std::size_t>& out) {
  const Value list = segment.unwrapped();
  if (list.kind() != ValueKind::List) {
    return std::unexpected(failure("IfcIndexedPolyCurve", curve, "segment not a list (" + list.debug() + ")"));
  }
  out.clear();
  for (const Value element : list.elements()) {
    const Value v = element.unwrapped();
    if (v.kind() != ValueKind::Integer) {
      return std::unexpected(failure("IfcIndexedPolyCurve", curve, "bad segment index " + v.debug()));
    }
    if (v.integer() < 1 || static_cast<std::uint64_t>(v.integer()) > count) {
      return std::unexpected(failure("IfcIndexedPolyCurve", curve,
                                     "segment index " + std::to_string(v.integer()) + " out of range (1.." +
                                         std::to_string(count) + ")"));
    }
    out.push_back(static_cast<std::size_t>(v.integer() - 1));
  }
  return {};
}

// The curve's Segments (attribute 1) drawn over `points`; the points as they are when
// Segments is unset or empty. `parameters`, when given, gets each point's parameter.
template <class P>
Decoded<std::vector<P>> indexed_segments(const Ctx& ctx, DecodeCache& cache, const Entity& e, std::vector<P> points,
                                         std::vector<double>* parameters) {
  const std::uint32_t id = e.id();
  const ValueList args = e.args();
  const Value segments = args.size() > 1 ? args[1].unwrapped() : Value();
  const bool unset = args.size() <= 1 || segments.kind() == ValueKind::Null || segments.kind() == ValueKind::Derived;
  if (!unset && segments.kind() != ValueKind::List) {
    return std::unexpected(failure("IfcIndexedPolyCurve", id, "Segments not a list (" + segments.debug() + ")"));
  }
  if (unset || segments.elements().empty()) {
    // The list decoded for this curve becomes its points.
    if (!take_points(ctx, points.size())) return std::unexpected(over_budget(ctx));
    if (parameters) {
      parameters->clear();
      for (std::size_t k = 0; k < points.size(); ++k) parameters->push_back(static_cast<double>(k));
    }
    return points;
  }

  // Bound the result before drawing it: an arc gives at most 34 points from three indices
  // (its first, then at most 33 steps over its two halves).
  std::size_t bound = 0;
  for (const Value segment : segments.elements()) {
    const Value list = segment.unwrapped();
    if (list.kind() != ValueKind::List) continue;
    bound += is_arc(segment) ? 34 : list.elements().size();
    if (bound > kMaxCurvePoints) return std::unexpected(cache.curves.abort_with(curve_too_large(id)));
  }
  if (!take_points(ctx, bound)) return std::unexpected(over_budget(ctx));

  std::vector<P> out;
  out.reserve(bound);
  if (parameters) {
    parameters->clear();
    parameters->reserve(bound);
  }
  double parameter = 0.0;
  const auto push = [&](const P& p, double step) {
    if (!out.empty()) parameter += step;
    out.push_back(p);
    if (parameters) parameters->push_back(parameter);
  };
  std::optional<std::size_t> last;  // the index the previous segment ended at
  std::vector<std::size_t> indices;
  for (const Value segment : segments.elements()) {
    BRELO_TRY(segment_indices(id, segment, points.size(), indices));
    if (indices.empty()) continue;
    // A segment that starts where the previous one ended shares that point; one that starts
    // elsewhere is reached by a jump that adds nothing to the parameter.
    if (indices.front() != last) push(points[indices.front()], 0.0);
    last = indices.back();
    const std::optional<Arc> through =
        is_arc(segment) && indices.size() == 3
            ? arc_through(lift(points[indices[0]]), lift(points[indices[1]]), lift(points[indices[2]]))
            : std::nullopt;
    if (!through) {
      for (std::size_t k = 1; k < indices.size(); ++k) push(points[indices[k]], 1.0);
      continue;
    }
    // Each half is drawn on its own so that the middle point, a given point of the outline,
    // is a vertex rather than a point the chords pass by.
    const Vec3 to_middle = lift(points[indices[1]]) - through->centre;
    double middle = std::atan2(dot(to_middle, through->v), dot(to_middle, through->u));
    if (middle <= 0.0) middle += kTwoPi;
    middle = std::min(middle, through->angle);
    const auto half = [&](double from, double to, const P& end) {
      const int steps = arc_steps(to - from, 1);
      const double step = (to - from) / static_cast<double>(steps);
      const double parameter_step = step / ctx.plane_angle_factor;
      for (int k = 1; k < steps; ++k) {
        const double t = from + static_cast<double>(k) * step;
        push(lower<P>(through->centre + through->u * std::cos(t) + through->v * std::sin(t)), parameter_step);
      }
      push(end, parameter_step);
    };
    half(0.0, middle, points[indices[1]]);
    half(middle, through->angle, points[indices[2]]);
  }
  return out;
}

constexpr std::string_view kInsideOut = "an offset curve that turns a side inside out";
// Below this share of a side's length, and of the distance, a side offset backwards is one that
// shrank to a point and came out reversed by rounding alone.
constexpr double kReversalSlack = 1e-9;

// `v` without its part along the unit `normal`: in the plane the offset is measured in.
Vec3 in_plane(const Vec3& v, const Vec3& normal) { return v - normal * dot(v, normal); }

// Whether the side from a to b, offset to a' and b', runs backwards: an offset past what the
// side's length and its corners leave room for.
bool inside_out(const Vec3& a, const Vec3& b, const Vec3& a2, const Vec3& b2, const Vec3& normal, double distance) {
  const Vec3 side = in_plane(b - a, normal);
  const double along = dot(in_plane(b2 - a2, normal), side);
  if (!std::isfinite(along)) return true;
  return along < -kReversalSlack * length(side) * (length(side) + std::fabs(distance));
}

// The basis polyline offset by `distance` along ref × (direction of travel), measured in the
// plane normal to `ref`. Each side moves square to itself; where two sides meet, the point goes
// to where their offsets meet (the mitre), and where that would pass kMitreLimit times the
// distance on the outside of the turn, the corner is bevelled: both sides' offset ends are
// kept. A basis that comes back to its start is offset as a loop, its seam a corner like the
// others. None when the offset turns a side inside out.
std::optional<std::vector<Vec3>> offset_polyline(const std::vector<Vec3>& base, const Vec3& ref, double distance) {
  const std::size_t n = base.size();
  const Vec3 normal = normalise_or_zero(ref);
  if (n < 2 || normal == Vec3{}) return base;
  const std::optional<std::span<const Vec3>> loop = closed_loop(base);
  const std::size_t m = loop ? loop->size() : n;  // distinct points; a loop's last repeats its first
  // The unit direction of the side from point k on to the next point that stands apart from it
  // in the plane; none where every later point stands on it (or, round a loop, every point).
  std::vector<std::optional<Vec3>> ahead(m);
  std::vector<std::optional<Vec3>> behind(m);
  const auto side_from = [&](std::size_t k, std::size_t next) -> std::optional<Vec3> {
    const Vec3 t = normalise_or_zero(in_plane(base[next] - base[k], normal));
    if (t == Vec3{} || !std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) return std::nullopt;
    return t;
  };
  // Two passes round a loop carry a side's direction over the seam to points that repeat.
  const std::size_t passes = loop ? 2 : 1;
  std::optional<Vec3> carried;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    for (std::size_t j = m; j-- > 0;) {
      const std::size_t next = j + 1 < m ? j + 1 : (loop ? 0 : m);
      if (next < m || loop) {
        if (const auto t = side_from(j, next % m)) carried = t;
      }
      if (!ahead[j]) ahead[j] = carried;
    }
  }
  carried.reset();
  for (std::size_t pass = 0; pass < passes; ++pass) {
    for (std::size_t j = 0; j < m; ++j) {
      if (j > 0 || loop) {
        const std::size_t previous = j > 0 ? j - 1 : m - 1;
        if (const auto t = side_from(previous, j)) carried = t;
      }
      if (!behind[j]) behind[j] = carried;
    }
  }
  if (!ahead[0] && !behind[m - 1]) return base;  // no side has a direction in the plane

  // Each point's offset as one point, or two at a bevel: where the side behind ends and where
  // the side ahead starts.
  struct Moved {
    Vec3 end_of_behind;
    Vec3 start_of_ahead;
  };
  std::vector<Moved> moved(m);
  for (std::size_t j = 0; j < m; ++j) {
    const Vec3& p = base[j];
    const std::optional<Vec3>& in = behind[j];
    const std::optional<Vec3>& out = ahead[j];
    if (!in || !out) {
      const Vec3 q = p + cross(normal, in ? *in : *out) * distance;
      moved[j] = {q, q};
      continue;
    }
    const Vec3 n_in = cross(normal, *in), n_out = cross(normal, *out);
    // On the outside of the turn the offset sides part, and a bevel may close them; on the
    // inside they cross, and only the mitre is where they meet. A side that turns straight
    // back has its outside on both hands.
    const double turn = dot(cross(*in, *out), normal);
    const bool outside = turn * distance < 0.0 || (turn == 0.0 && dot(*in, *out) < 0.0);
    if (outside && bevelled(*in, *out)) {
      moved[j] = {p + n_in * distance, p + n_out * distance};
      continue;
    }
    const double denominator = 1.0 + dot(n_in, n_out);
    // Sides that turn straight back leave no point where their offsets meet.
    const Vec3 q = denominator > 0.0 ? p + (n_in + n_out) * (distance / denominator) : p + n_in * distance;
    moved[j] = {q, q};
  }
  // A side whose offset runs against it has been turned inside out by its corners.
  const std::size_t sides = loop ? m : m - 1;
  for (std::size_t j = 0; j < sides; ++j) {
    const std::size_t k = (j + 1) % m;
    if (inside_out(base[j], base[k], moved[j].start_of_ahead, moved[k].end_of_behind, normal, distance)) {
      return std::nullopt;
    }
  }
  std::vector<Vec3> out;
  out.reserve(2 * n);
  for (std::size_t j = 0; j < m; ++j) {
    // A loop's first corner, bevelled, starts where its side ahead starts and ends the loop
    // where its side behind ends.
    if (j > 0 || !loop) {
      out.push_back(moved[j].end_of_behind);
      if (moved[j].start_of_ahead == moved[j].end_of_behind) continue;
    }
    out.push_back(moved[j].start_of_ahead);
  }
  if (loop) {
    if (!(moved[0].start_of_ahead == moved[0].end_of_behind)) out.push_back(moved[0].end_of_behind);
    out.push_back(out.front());
  }
  return out;
}

// A conic's polyline offset along the conic's own normals at the parameters its points stand
// at: each point on the true offset curve. None when the offset turns the curve inside out (a
// circle offset inwards past its radius, an ellipse past where it curves most).
std::optional<std::vector<Vec3>> offset_conic(const std::vector<Vec3>& base, const ConicDrawing& drawing,
                                              const Vec3& ref, double distance) {
  const Vec3 normal = normalise_or_zero(ref);
  if (base.size() < 2 || normal == Vec3{}) return base;
  const Conic& c = drawing.conic;
  const std::vector<double>& at = drawing.parameters;
  // The way the polyline runs along the conic's parameter.
  const double sense = at.back() < at.front() ? -1.0 : 1.0;
  std::vector<Vec3> out;
  out.reserve(base.size());
  for (std::size_t k = 0; k < base.size(); ++k) {
    const double t = at[k];
    const Vec3 along = (c.x * (-c.a * std::sin(t)) + c.y * (c.b * std::cos(t))) * sense;
    out.push_back(base[k] + normalise_or_zero(cross(normal, in_plane(along, normal))) * distance);
  }
  for (std::size_t k = 0; k + 1 < base.size(); ++k) {
    if (inside_out(base[k], base[k + 1], out[k], out[k + 1], normal, distance)) return std::nullopt;
  }
  return out;
}

}  // namespace

Decoded<std::vector<Vec3>> decode_polyline(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcPolyline"}));
  const auto refs = BRELO_TRY(Args(e).opt_list_reference(0));
  if (!refs) return std::unexpected(failure("IfcPolyline", id, "empty Points list"));
  if (!take_points(ctx, refs->size())) return std::unexpected(over_budget(ctx));
  std::vector<Vec3> out;
  out.reserve(refs->size());
  for (const std::uint32_t p : *refs) out.push_back(BRELO_TRY(decode_cartesian_point(ctx, p)));
  return out;
}

Decoded<Conic> decode_conic(const Ctx& ctx, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcCircle", "IfcEllipse"}));
  return ctx.entities->type_upper(e.type()) == "IFCCIRCLE" ? circle(ctx, id) : ellipse(ctx, id);
}

Vec3 conic_point(const Conic& c, double t) { return c.origin + c.x * (c.a * std::cos(t)) + c.y * (c.b * std::sin(t)); }

std::vector<double> conic_samples(double t0, double t1) {
  std::vector<double> out;
  out.reserve(33);
  for (int w = 0; w <= 32; ++w) out.push_back(static_cast<double>(w) * (t1 - t0) * 0.03125 + t0);
  return out;
}

std::vector<double> conic_arc_samples(double t0, double t1) {
  const int steps = arc_steps(t1 - t0, 2);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(steps) + 1);
  for (int w = 0; w <= steps; ++w) {
    out.push_back(w == steps ? t1 : t0 + (t1 - t0) * (static_cast<double>(w) / static_cast<double>(steps)));
  }
  return out;
}

std::vector<Vec3> sample_conic(const Conic& c, double t0, double t1) {
  std::vector<Vec3> out;
  out.reserve(33);
  for (const double t : conic_samples(t0, t1)) out.push_back(conic_point(c, t));
  return out;
}

std::vector<Vec3> sample_conic_arc(const Conic& c, double t0, double t1) {
  const std::vector<double> at = conic_arc_samples(t0, t1);
  std::vector<Vec3> out;
  out.reserve(at.size());
  for (const double t : at) out.push_back(conic_point(c, t));
  return out;
}

std::optional<double> conic_parameter(const Conic& c, const Vec3& point) {
  // Solves point - origin = a cos t x + b sin t y for t, the axes as written: not necessarily
  // of unit length.
  const Vec3 d = point - c.origin;
  const double t = std::atan2(dot(d, c.y) / (c.b * dot(c.y, c.y)), dot(d, c.x) / (c.a * dot(c.x, c.x)));
  if (!std::isfinite(t)) return std::nullopt;
  return t;
}

Decoded<std::vector<Vec3>> decode_circle_as_polyline(const Ctx& ctx, std::uint32_t id, double t0, double t1) {
  const Conic c = BRELO_TRY(circle(ctx, id));
  if (!take_points(ctx, 33)) return std::unexpected(over_budget(ctx));
  return sample_conic(c, t0, t1);
}

Decoded<std::vector<Vec3>> decode_ellipse_as_polyline(const Ctx& ctx, std::uint32_t id) {
  const Conic c = BRELO_TRY(ellipse(ctx, id));
  if (!take_points(ctx, 33)) return std::unexpected(over_budget(ctx));
  return sample_conic(c, 0.0, 2.0 * std::numbers::pi);
}

Decoded<std::vector<Vec3>> decode_indexed_poly_curve(const Ctx& ctx, DecodeCache& cache, std::uint32_t id,
                                                     std::vector<double>* parameters) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcIndexedPolyCurve"}));
  const Entity list = BRELO_TRY(ctx.entity(BRELO_TRY(Args(e).require_reference(0))));
  if (ctx.entities->type_upper(list.type()) != "IFCCARTESIANPOINTLIST3D") {
    return std::unexpected(unsupported_point_list(id, "", list));
  }
  return indexed_segments(ctx, cache, e, BRELO_TRY(decode_cartesian_point_list_3d(ctx, list.id())), parameters);
}

Decoded<std::vector<Vec3>> decode_offset_curve_as_polyline(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  BRELO_TRY(expect_type(e, {"IfcOffsetCurve2D", "IfcOffsetCurve3D"}));
  const Args args(e);
  const std::uint32_t basis = BRELO_TRY(args.require_reference(0));
  const double distance = BRELO_TRY(args.require_real(1));
  Vec3 ref{0.0, 0.0, 1.0};
  if (ctx.entities->type_upper(e.type()) == "IFCOFFSETCURVE3D") {
    // A reference direction that cannot be read leaves the default, as for a 2-D curve.
    if (const auto r = args.opt_reference(3); r && *r) {
      if (const auto d = decode_direction(ctx, **r)) ref = *d;
    }
  }
  const std::vector<Vec3>& base = *BRELO_TRY(directrix_points(ctx, cache, basis));
  if (!take_points(ctx, base.size())) return std::unexpected(over_budget(ctx));
  // A circle or an ellipse is offset along its own normals, so that its points stand on the
  // true offset curve; the corners of its polyline are only where it was sampled.
  std::optional<ConicDrawing> conic = directrix_conic(ctx, basis);
  if (conic && conic->parameters.size() != base.size()) conic.reset();
  auto points = conic ? offset_conic(base, *conic, ref, distance) : offset_polyline(base, ref, distance);
  if (!points) {
    return std::unexpected(failure(e.type_name(), id, "the offset turns a side of its basis inside out")
                               .left_out_by(kInsideOut));
  }
  // Bevelled corners add a point each.
  if (points->size() > base.size() && !take_points(ctx, points->size() - base.size())) {
    return std::unexpected(over_budget(ctx));
  }
  return std::move(*points);
}

namespace {

Decoded<std::vector<Vec2>> decode_curve_2d_unmemoised(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  std::vector<Vec2> out;
  if (ctx.entities->type_upper(e.type()) == "IFCINDEXEDPOLYCURVE") {
    BRELO_TRY(expect_type(e, {"IfcIndexedPolyCurve"}));
    const Entity list = BRELO_TRY(ctx.entity(BRELO_TRY(Args(e).require_reference(0))));
    const std::string_view list_type = ctx.entities->type_upper(list.type());
    if (list_type == "IFCCARTESIANPOINTLIST2D") {
      out = BRELO_TRY(decode_cartesian_point_list_2d(ctx, list.id()));
      out = BRELO_TRY(indexed_segments(ctx, cache, e, std::move(out), nullptr));
    } else if (list_type == "IFCCARTESIANPOINTLIST3D") {
      // Arcs are drawn in the plane of their three points before z is dropped.
      const auto points = BRELO_TRY(
          indexed_segments(ctx, cache, e, BRELO_TRY(decode_cartesian_point_list_3d(ctx, list.id())), nullptr));
      out.reserve(points.size());
      for (const Vec3& p : points) out.push_back({p.x, p.y});
    } else {
      return std::unexpected(unsupported_point_list(id, "2D ", list));
    }
    if (out.size() > kMaxCurvePoints) return std::unexpected(curve_too_large(id));
    return out;
  }
  // Polylines and every other curve go through the memoised 3-D decode.
  const std::vector<Vec3>* points = BRELO_TRY(directrix_points(ctx, cache, id));
  if (!take_points(ctx, points->size())) return std::unexpected(over_budget(ctx));
  out.reserve(points->size());
  for (const Vec3& p : *points) out.push_back({p.x, p.y});
  return out;
}

}  // namespace

Decoded<std::vector<Vec2>> decode_curve_2d(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const auto known = cache.curves_2d.find(id);
  const Decoded<std::vector<Vec2>>& decoded = known != cache.curves_2d.end()
                                                  ? known->second
                                                  : cache.curves_2d.emplace(id, decode_curve_2d_unmemoised(ctx, cache, id)).first->second;
  // A failure handed out again names its bound again, for the item now reading it.
  if (!decoded) ctx.leave_out(decoded.error());
  return decoded;
}

}  // namespace brelo::ifc
