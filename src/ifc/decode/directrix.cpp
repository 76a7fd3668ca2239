#include "ifc/decode/directrix.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ifc/decode/curves.hpp"
#include "ifc/decode/flags.hpp"
#include "ifc/decode/points.hpp"
#include "support/ascii.hpp"
#include "support/quote.hpp"
#include "support/try.hpp"

namespace brelo::ifc {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kMaxDegree = 64;
constexpr int kSplineSamples = 65;
constexpr std::string_view kDegreeTooHigh = "a B-spline curve of degree above 64";
// Most points a conic arc is sampled with (sample_conic_arc).
constexpr std::size_t kConicPoints = 33;
// Metres within which a composite's segment starts where the previous one ended.
constexpr double kJointTolerance = 1e-6;

using Points = std::vector<Vec3>;

DecodeError failure(std::string_view type, std::uint32_t id, std::string_view what) {
  return DecodeError::text(support::cited(type, support::Marks::Bare) + " #" + std::to_string(id) + ": " +
                           std::string(what));
}

// The first number of a trimming select list (typed parameter values unwrapped); points
// and anything else in the list are passed over.
std::optional<double> trim_parameter(const ValueList& args, std::size_t i) {
  if (i >= args.size()) return std::nullopt;
  const Value list = args[i].unwrapped();
  if (list.kind() != ValueKind::List) return std::nullopt;
  for (const Value element : list.elements()) {
    if (const auto n = element.unwrapped().number()) return n;
  }
  return std::nullopt;
}

// The first cartesian point of a trimming select list; none when there is none or it cannot
// be read (the trim is then taken as unset, as a list of no use is).
std::optional<Vec3> trim_point(const Ctx& ctx, const ValueList& args, std::size_t i) {
  if (i >= args.size()) return std::nullopt;
  const Value list = args[i].unwrapped();
  if (list.kind() != ValueKind::List) return std::nullopt;
  for (const Value element : list.elements()) {
    const Value v = element.unwrapped();
    if (v.kind() != ValueKind::Reference) continue;
    const auto point = decode_cartesian_point(ctx, v.reference());
    return point ? std::optional<Vec3>(*point) : std::nullopt;
  }
  return std::nullopt;
}

// A conic's trim as an angle in radians: the parameter, in the file's plane-angle unit, or
// the angle of the point on the conic. Where a trim gives both, the parameter counts unless
// the curve names the point as its master representation.
struct ConicTrim {
  std::optional<double> angle;
  bool from_point = false;
};

ConicTrim conic_trim(const Ctx& ctx, const ValueList& args, std::size_t i, const Conic& conic, bool point_first) {
  const std::optional<double> parameter = trim_parameter(args, i);
  if (parameter && !point_first) return {*parameter * ctx.plane_angle_factor, false};
  if (const auto point = trim_point(ctx, args, i)) {
    if (const auto angle = conic_parameter(conic, *point)) return {*angle, true};
  }
  if (parameter) return {*parameter * ctx.plane_angle_factor, false};
  return {};
}

// The parameter where a circle arc of the given sense ends: an arc with SenseAgreement runs
// from `start` towards increasing parameters, one against it towards decreasing ones, so the
// end is moved by whole turns onto that side of the start (less than one turn away, or one
// full turn when the trims differ by whole turns).
double arc_end(double start, double end, bool sense) {
  const double span = end - start;
  if (sense && span < 0.0) return start + (kTwoPi - std::fmod(-span, kTwoPi));
  if (!sense && span > 0.0) return start - (kTwoPi - std::fmod(span, kTwoPi));
  return end;
}

// A line's trim as its parameter: the number given, or the foot of the point given on the
// line, in lengths of the line's vector. Where a trim gives both, the parameter counts unless
// the curve names the point as its master representation; none when neither can be read.
std::optional<double> line_trim(const Ctx& ctx, const ValueList& args, std::size_t i, const Vec3& origin,
                                 const Vec3& along, bool point_first) {
  const std::optional<double> parameter = trim_parameter(args, i);
  if (parameter && !point_first) return parameter;
  if (const auto point = trim_point(ctx, args, i)) {
    const double t = dot(*point - origin, along) / dot(along, along);
    if (std::isfinite(t)) return t;
  }
  return parameter;
}

// A trimmed curve over a conic: the conic and the parameters its arc runs between, in the
// curve's sense.
struct ConicSpan {
  Conic conic;
  double from = 0.0;
  double to = 0.0;
};

bool master_is_point(const Args& args) {
  const auto master = args.opt_enum(4);
  return master && *master && support::ascii_iequals(**master, "CARTESIAN");
}

Decoded<ConicSpan> trimmed_conic(const Ctx& ctx, const Entity& e, const Entity& basis) {
  // Conic parameters are angles in the file's plane-angle unit. Unset trims leave the whole
  // conic, run in the curve's sense; so do two trims at the same point.
  const Args args(e);
  const bool point_first = master_is_point(args);
  const Conic conic = BRELO_TRY(decode_conic(ctx, basis.id()));
  const bool sense = flag_at(args, 3);
  ConicTrim from = conic_trim(ctx, e.args(), 1, conic, point_first);
  ConicTrim to = conic_trim(ctx, e.args(), 2, conic, point_first);
  if (from.from_point && to.from_point && from.angle == to.angle) from = to = {};
  const double t1 = from.angle ? *from.angle : (sense ? 0.0 : kTwoPi);
  const double t2 = to.angle ? *to.angle : (sense ? kTwoPi : 0.0);
  return ConicSpan{conic, t1, arc_end(t1, t2, sense)};
}

Decoded<Points> trimmed_curve(const Ctx& ctx, const Entity& e) {
  BRELO_TRY(expect_type(e, {"IfcTrimmedCurve"}));
  const Args args(e);
  const Entity basis = BRELO_TRY(ctx.entity(BRELO_TRY(args.require_reference(0))));
  const std::string_view basis_type = ctx.entities->type_upper(basis.type());
  const bool point_first = master_is_point(args);

  if (basis_type == "IFCLINE") {
    const Args line(basis);
    const std::uint32_t pnt = BRELO_TRY(line.require_reference(0));
    const std::uint32_t dir = BRELO_TRY(line.require_reference(1));
    const Vec3 origin = BRELO_TRY(decode_cartesian_point(ctx, pnt));
    const Entity vector = BRELO_TRY(ctx.entity(dir));
    BRELO_TRY(expect_type(vector, {"IfcVector"}));
    const Args vector_args(vector);
    const std::uint32_t orientation = BRELO_TRY(vector_args.require_reference(0));
    const double magnitude = BRELO_TRY(vector_args.require_real(1));
    const Vec3 along = BRELO_TRY(decode_direction(ctx, orientation)) * magnitude;
    // A trimmed line is the stretch of its line between the two trims, whichever is written
    // first, and runs the way its sense says: along the line's vector, from the smaller
    // parameter to the larger, or against it. A writer may give the trims in either order for
    // a line run backwards; following the trims' order instead would turn such a segment of a
    // composite outline round and leave the outline crossing itself.
    const double t1 = line_trim(ctx, e.args(), 1, origin, along, point_first).value_or(0.0);
    const double t2 = line_trim(ctx, e.args(), 2, origin, along, point_first).value_or(1.0);
    const bool sense = flag_at(args, 3);
    const double from = sense ? std::min(t1, t2) : std::max(t1, t2);
    const double to = sense ? std::max(t1, t2) : std::min(t1, t2);
    if (!take_points(ctx, 2)) return std::unexpected(over_budget(ctx));
    return Points{origin + along * from, origin + along * to};
  }
  if (basis_type == "IFCCIRCLE" || basis_type == "IFCELLIPSE") {
    const ConicSpan span = BRELO_TRY(trimmed_conic(ctx, e, basis));
    if (!take_points(ctx, kConicPoints)) return std::unexpected(over_budget(ctx));
    return sample_conic_arc(span.conic, span.from, span.to);
  }
  return std::unexpected(DecodeError::text("trimmed curve over " + support::cited(basis_type, support::Marks::Bare) +
                                           " not supported yet"));
}

Decoded<Points> composite_curve(const Ctx& ctx, DecodeCache& cache, const Entity& e) {
  BRELO_TRY(expect_type(e, {"IfcCompositeCurve"}));
  const std::uint32_t id = e.id();
  const auto segments = BRELO_TRY(Args(e).opt_list_reference(0));
  if (!segments) return std::unexpected(failure("IfcCompositeCurve", id, "empty Segments list"));
  struct Part {
    const Points* points;
    bool same_sense;
    bool joined;  // its first point is the previous part's last one and is not repeated
  };
  std::vector<Part> parts;
  parts.reserve(segments->size());
  // A segment's first point is dropped only where it is the previous segment's last point up
  // to rounding, as where a computed arc end meets a given point. Anywhere else it is a point
  // of the curve, and dropping it would cut a corner off the outline. The tolerance is a
  // micrometre in the file's length unit: below any modelled detail, far above the rounding
  // of joints.
  const double joint = kJointTolerance / ctx.length_factor;
  std::optional<Vec3> last;
  std::size_t total = 0;
  for (const std::uint32_t segment_id : *segments) {
    const Entity segment = BRELO_TRY(ctx.entity(segment_id));
    const std::string_view type = ctx.entities->type_upper(segment.type());
    if (type != "IFCCOMPOSITECURVESEGMENT" && type != "IFCREPARAMETRISEDCOMPOSITECURVESEGMENT") continue;
    const Args segment_args(segment);
    const bool same_sense = flag_at(segment_args, 1);
    const auto parent = segment_args.opt_reference(2);
    if (!parent || !*parent) continue;
    const auto points = directrix_points(ctx, cache, **parent);
    if (!points) {
      // A segment that cannot be drawn leaves a gap, unless the failure must end the whole
      // decode (a cycle, a chain too deep, too many points).
      if (cache.curves.aborted()) return std::unexpected(points.error());
      continue;
    }
    if ((*points)->empty()) continue;
    const Vec3& first = same_sense ? (*points)->front() : (*points)->back();
    const bool joined = last && length(first - *last) <= joint;
    last = same_sense ? (*points)->back() : (*points)->front();
    total += (*points)->size() - (joined ? 1 : 0);
    // Checked as the parts are met, before anything is copied: a part shared at every level
    // of a nest must fail here rather than be expanded.
    if (total > kMaxCurvePoints) return std::unexpected(cache.curves.abort_with(curve_too_large(id)));
    parts.push_back({*points, same_sense, joined});
  }
  // Every level of a nest copies its parts whole: each level is taken as it is built.
  if (!take_points(ctx, total)) return std::unexpected(cache.curves.abort_with(over_budget(ctx)));
  Points out;
  out.reserve(total);
  for (const Part& part : parts) {
    const auto skip = static_cast<std::ptrdiff_t>(part.joined ? 1 : 0);
    if (part.same_sense) {
      out.insert(out.end(), part.points->begin() + skip, part.points->end());
    } else {
      out.insert(out.end(), part.points->rbegin() + skip, part.points->rend());
    }
  }
  if (out.size() < 2) return std::unexpected(failure("IfcCompositeCurve", id, "degenerate (<2 points)"));
  return out;
}

// Degree: a non-negative integer, or a finite non-negative real truncated; 1 to 64.
std::optional<int> spline_degree(const ValueList& args) {
  if (args.empty()) return std::nullopt;
  const Value v = args[0].unwrapped();
  double degree = -1.0;
  if (v.kind() == ValueKind::Integer) {
    if (v.integer() < 0) return std::nullopt;
    degree = static_cast<double>(std::min<std::int64_t>(v.integer(), kMaxDegree + 1));
  } else if (v.kind() == ValueKind::Real && std::isfinite(v.real()) && v.real() >= 0.0) {
    degree = std::trunc(v.real());
  } else {
    return std::nullopt;
  }
  if (degree < 1.0 || degree > kMaxDegree) return std::nullopt;
  return static_cast<int>(degree);
}

Decoded<Points> bspline_curve(const Ctx& ctx, const Entity& e, bool with_knots) {
  const std::uint32_t id = e.id();
  const std::string_view name = e.type_name();
  const ValueList values = e.args();
  const auto degree = spline_degree(values);
  if (!degree) {
    DecodeError error = failure("IfcBSplineCurveWithKnots", id, "missing or out-of-range Degree");
    // A degree past the bound is a curve of the schema all the same: the report names it.
    const auto written = values.empty() ? std::nullopt : values[0].unwrapped().number();
    if (written && *written >= kMaxDegree + 1) return std::unexpected(std::move(error).left_out_by(kDegreeTooHigh));
    return std::unexpected(std::move(error));
  }
  const std::size_t p = static_cast<std::size_t>(*degree);

  const auto refs = BRELO_TRY(Args(e).opt_list_reference(1));
  if (!refs) return std::unexpected(failure(name, id, "empty ControlPointsList"));
  Points control;
  control.reserve(refs->size());
  for (const std::uint32_t ref : *refs) control.push_back(BRELO_TRY(decode_cartesian_point(ctx, ref)));
  const std::size_t n = control.size();
  // Every span reads p + 1 control points: fewer cannot be evaluated at all.
  if (n < p + 1) {
    return std::unexpected(failure(name, id,
                                   std::to_string(n) + " control points, degree " + std::to_string(p) +
                                       " needs at least " + std::to_string(p + 1)));
  }

  const std::size_t m = n + p + 1;
  std::vector<double> knots;
  if (with_knots) {
    const auto missing_mults = [&] { return failure(name, id, "missing KnotMultiplicities"); };
    if (values.size() <= 5) return std::unexpected(missing_mults());
    const Value mults = values[5].unwrapped();
    if (mults.kind() != ValueKind::List) return std::unexpected(missing_mults());
    std::vector<double> counts;
    counts.reserve(mults.elements().size());
    for (const Value element : mults.elements()) {
      const Value v = element.unwrapped();
      if (v.kind() == ValueKind::Integer && v.integer() >= 0) {
        counts.push_back(static_cast<double>(v.integer()));
      } else if (v.kind() == ValueKind::Real && std::isfinite(v.real()) && v.real() >= 0.0) {
        counts.push_back(std::trunc(v.real()));
      } else {
        return std::unexpected(missing_mults());
      }
    }
    const auto values_of_knots = read_real_list(values.size() > 6 ? std::optional<Value>(values[6]) : std::nullopt);
    if (!values_of_knots) return std::unexpected(failure(name, id, "missing Knots"));
    if (values_of_knots->size() != counts.size()) {
      return std::unexpected(failure(name, id, "knots/mults length mismatch"));
    }
    // Each multiplicity is checked against the room left before it is expanded, so a
    // hostile count never reaches the allocator.
    knots.reserve(m);
    for (std::size_t k = 0; k < counts.size(); ++k) {
      if (counts[k] > static_cast<double>(m - knots.size())) {
        return std::unexpected(failure(name, id, "knot vector length exceeds n+p+1=" + std::to_string(m)));
      }
      knots.insert(knots.end(), static_cast<std::size_t>(counts[k]), (*values_of_knots)[k]);
    }
  } else {
    knots.reserve(m);
    for (std::size_t k = 0; k < m; ++k) knots.push_back(static_cast<double>(k));
  }
  if (knots.size() != m) {
    return std::unexpected(failure(
        name, id, "knot vector length " + std::to_string(knots.size()) + " ≠ n+p+1=" + std::to_string(m)));
  }

  // With n >= p + 1 and m knots every index below stays inside its list: spans run from p
  // to n - 1, control points from k - p to k, knots up to k + p <= m - 2.
  const double u0 = knots[p];
  const double u1 = knots[n];
  if (!take_points(ctx, kSplineSamples)) return std::unexpected(over_budget(ctx));
  // Each sample looks for its span among all of them, then works out p(p + 1)/2 terms of de
  // Boor's scheme, sixteen of them a step.
  const std::uint64_t terms = core::times(kSplineSamples, p * (p + 1) / 2 / 16);
  if (!ctx.take_work(core::plus(core::times(n + kSplineSamples, core::kWorkPerCurvePoint), terms))) {
    return std::unexpected(over_budget(ctx));
  }
  Points out;
  out.reserve(kSplineSamples);
  std::array<Vec3, kMaxDegree + 1> d;
  for (int s = 0; s < kSplineSamples; ++s) {
    const double u = static_cast<double>(s) * (u1 - u0) * 0.015625 + u0;
    std::size_t k = u >= knots[n] ? n - 1 : p;
    for (std::size_t j = p; j < n; ++j) {
      if (knots[j] <= u && u < knots[j + 1]) {
        k = j;
        break;
      }
    }
    for (std::size_t j = 0; j <= p; ++j) d[j] = control[k - p + j];
    for (std::size_t r = 1; r <= p; ++r) {
      for (std::size_t j = p; j >= r; --j) {
        const std::size_t i = k - p + j;
        const double denominator = knots[i + p - r + 1] - knots[i];
        const double alpha = std::fabs(denominator) < 1e-12 ? 0.0 : (u - knots[i]) / denominator;
        d[j] = d[j] * alpha + d[j - 1] * (1.0 - alpha);
      }
    }
    out.push_back(d[p]);
  }
  return out;
}

Decoded<Points> decode_curve(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  const std::string_view type = ctx.entities->type_upper(e.type());
  if (type == "IFCPOLYLINE") return decode_polyline(ctx, id);
  if (type == "IFCCIRCLE") return decode_circle_as_polyline(ctx, id, 0.0, 6.283185307179586);
  if (type == "IFCELLIPSE") return decode_ellipse_as_polyline(ctx, id);
  if (type == "IFCINDEXEDPOLYCURVE") return decode_indexed_poly_curve(ctx, cache, id);
  if (type == "IFCOFFSETCURVE2D" || type == "IFCOFFSETCURVE3D") return decode_offset_curve_as_polyline(ctx, cache, id);
  if (type == "IFCTRIMMEDCURVE") return trimmed_curve(ctx, e);
  if (type == "IFCCOMPOSITECURVE") return composite_curve(ctx, cache, e);
  if (type == "IFCBSPLINECURVE" || type == "IFCRATIONALBEZIERCURVE") return bspline_curve(ctx, e, false);
  if (type == "IFCBSPLINECURVEWITHKNOTS" || type == "IFCRATIONALBSPLINECURVEWITHKNOTS") {
    return bspline_curve(ctx, e, true);
  }
  return std::unexpected(DecodeError::text("directrix #" + std::to_string(id) + " type " +
                                           support::cited(type, support::Marks::Bare) + " not supported"));
}

// The point at parameter u of a polyline whose points have the non-decreasing parameters
// `at`; u lies within them. A parameter that falls on a point gives that point exactly.
Vec3 point_at(std::span<const Vec3> points, std::span<const double> at, double u) {
  std::size_t k = 0;
  while (k + 1 < points.size() && at[k + 1] <= u) ++k;
  if (at[k] == u || k + 1 == points.size()) return points[k];
  return points[k] + (points[k + 1] - points[k]) * ((u - at[k]) / (at[k + 1] - at[k]));
}

// The part of the polyline between parameters a <= b, both within the polyline's range.
Points cut(std::span<const Vec3> points, std::span<const double> at, double a, double b) {
  Points out;
  if (!(a < b)) return out;
  out.push_back(point_at(points, at, a));
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (a < at[k] && at[k] < b) out.push_back(points[k]);
  }
  out.push_back(point_at(points, at, b));
  return out;
}

// The points of an IfcLine between two values of its parameter: Pnt + u × Magnitude × the unit
// Orientation of its IfcVector.
Decoded<Points> line_between(const Ctx& ctx, const Entity& line, double start, double end) {
  const Args args(line);
  const Vec3 origin = BRELO_TRY(decode_cartesian_point(ctx, BRELO_TRY(args.require_reference(0))));
  const Entity vector = BRELO_TRY(ctx.entity(BRELO_TRY(args.require_reference(1))));
  BRELO_TRY(expect_type(vector, {"IfcVector"}));
  const Args vector_args(vector);
  const Vec3 orientation = BRELO_TRY(decode_direction(ctx, BRELO_TRY(vector_args.require_reference(0))));
  const double magnitude = BRELO_TRY(vector_args.require_real(1));
  const Vec3 step = normalise_or_zero(orientation) * magnitude;
  if (end < start) std::swap(start, end);
  return Points{origin + step * start, origin + step * end};
}

// Exporters that had to write both parameters of a bounded curve wrote 0 and 1 for the whole of
// it, whatever the curve's own parameterisation: read so only where the curve runs further.
bool whole_curve_written(std::optional<double> start, std::optional<double> end, double range) {
  return start == 0.0 && end == 1.0 && range > 1.0;
}

// The unit direction at parameter t of a conic.
Vec3 conic_direction(const Conic& c, double t) {
  return normalise_or_zero(c.x * (-c.a * std::sin(t)) + c.y * (c.b * std::cos(t)));
}

bool same_point(const Vec3& a, const Vec3& b) {
  const double scale = std::max({1.0, std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  return length(a - b) <= 1e-9 * scale;
}

// Coordinates `index` (1-based) of an IfcCartesianPointList3D's CoordList, read alone.
std::optional<Vec3> listed_point(const ValueList& coords, std::int64_t index) {
  if (index < 1 || static_cast<std::uint64_t>(index) > coords.size()) return std::nullopt;
  const Value triple = coords[static_cast<std::size_t>(index - 1)].unwrapped();
  if (triple.kind() != ValueKind::List || triple.elements().size() < 3) return std::nullopt;
  double xyz[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const auto n = triple.elements()[k].unwrapped().number();
    if (!n) return std::nullopt;
    xyz[k] = *n;
  }
  return Vec3{xyz[0], xyz[1], xyz[2]};
}

// The direction at `point` of the arc an indexed poly curve starts (or ends) with, when its
// first (last) segment is an IfcArcIndex and the point lies on that arc's circle.
std::optional<Vec3> indexed_arc_direction(const Ctx& ctx, const Entity& curve, const Vec3& point, bool at_end) {
  const ValueList args = curve.args();
  if (args.size() < 2 || args[0].kind() != ValueKind::Reference) return std::nullopt;
  const Value segments = args[1].unwrapped();
  if (segments.kind() != ValueKind::List || segments.elements().empty()) return std::nullopt;
  const ValueList all = segments.elements();
  const Value segment = all[at_end ? all.size() - 1 : 0];
  if (segment.kind() != ValueKind::Typed || !support::ascii_iequals(segment.text(), "IfcArcIndex")) return std::nullopt;
  const Value indices = segment.unwrapped();
  if (indices.kind() != ValueKind::List || indices.elements().size() != 3) return std::nullopt;
  const auto list = ctx.entities->find(args[0].reference());
  if (!list || ctx.entities->type_upper(list->type()) != "IFCCARTESIANPOINTLIST3D" || list->args().empty()) {
    return std::nullopt;
  }
  const Value coords = list->args()[0].unwrapped();
  if (coords.kind() != ValueKind::List) return std::nullopt;
  Vec3 p[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const Value index = indices.elements()[k].unwrapped();
    if (index.kind() != ValueKind::Integer) return std::nullopt;
    const auto q = listed_point(coords.elements(), index.integer());
    if (!q) return std::nullopt;
    p[k] = *q;
  }
  // The circle through the three points: its centre a + (|u|² v × w + |v|² w × u) / 2|w|².
  const Vec3 u = p[1] - p[0], v = p[2] - p[0], w = cross(u, v);
  const double w2 = dot(w, w);
  if (!(w2 > 1e-18 * dot(u, u) * dot(v, v))) return std::nullopt;
  const Vec3 centre = p[0] + (cross(v, w) * dot(u, u) + cross(w, u) * dot(v, v)) * (0.5 / w2);
  const Vec3 arm = point - centre;
  const double radius = length(p[0] - centre);
  const double scale = std::max(1.0, radius);
  if (std::fabs(length(arm) - radius) > 1e-9 * scale || std::fabs(dot(arm, normalise_or_zero(w))) > 1e-9 * scale) {
    return std::nullopt;
  }
  return normalise_or_zero(cross(w, arm));
}

// The segment a composite's polyline starts (`at_end`: ends) with: the first (last) one drawn,
// found for both ends at the first ask.
std::optional<CompositeEnd> composite_end(const Ctx& ctx, DecodeCache& cache, const Entity& composite, bool at_end) {
  const auto [known, added] = cache.composite_ends.try_emplace(composite.id());
  std::array<std::optional<CompositeEnd>, 2>& ends = known->second;
  if (!added) return ends[at_end ? 1 : 0];
  const auto segments = Args(composite).opt_list_reference(0);
  if (segments && *segments) {
    const std::size_t count = (*segments)->size();
    for (const bool last : {false, true}) {
      for (std::size_t k = 0; k < count; ++k) {
        const auto segment = ctx.entities->find((**segments)[last ? count - 1 - k : k]);
        if (!segment) break;
        const std::string_view segment_type = ctx.entities->type_upper(segment->type());
        if (segment_type != "IFCCOMPOSITECURVESEGMENT" && segment_type != "IFCREPARAMETRISEDCOMPOSITECURVESEGMENT") {
          continue;
        }
        const Args segment_args(*segment);
        const auto parent = segment_args.opt_reference(2);
        if (!parent || !*parent) continue;
        const auto points = directrix_points(ctx, cache, **parent);
        if (!points || (*points)->empty()) continue;
        ends[last ? 1 : 0] = CompositeEnd{**parent, flag_at(segment_args, 1)};
        break;
      }
    }
  }
  return ends[at_end ? 1 : 0];
}

// The curve's own direction (either sense) at `point`, one end of its polyline (`at_end`: the
// last point): found on the conic, line or end arc of an indexed poly curve that end lies on,
// through trimmed curves and the first or last drawn segment of composites. None where the polyline's end chord is the best
// there is (polylines, B-splines, offset curves) or where the point is not where the walk
// expects it.
std::optional<Vec3> direction_at_end(const Ctx& ctx, DecodeCache& cache, std::uint32_t id, const Vec3& point,
                                     bool at_end) {
  for (unsigned depth = 0; depth < kMaxCurveDepth; ++depth) {
    const auto e = ctx.entity(id);
    if (!e) return std::nullopt;
    const std::string_view type = ctx.entities->type_upper(e->type());
    if (type == "IFCCIRCLE" || type == "IFCELLIPSE") {
      const auto conic = decode_conic(ctx, id);
      if (!conic) return std::nullopt;
      const auto t = conic_parameter(*conic, point);
      if (!t) return std::nullopt;
      const Vec3 on = conic->origin + conic->x * (conic->a * std::cos(*t)) + conic->y * (conic->b * std::sin(*t));
      if (!same_point(on, point)) return std::nullopt;
      return conic_direction(*conic, *t);
    }
    if (type == "IFCLINE") {
      const Args args(*e);
      const auto vector_id = args.require_reference(1);
      const auto vector = vector_id ? ctx.entities->find(*vector_id) : std::nullopt;
      if (!vector) return std::nullopt;
      const auto orientation = Args(*vector).require_reference(0);
      const auto direction = orientation ? decode_direction(ctx, *orientation) : Decoded<Vec3>(Vec3{});
      if (!direction) return std::nullopt;
      return normalise_or_zero(*direction);
    }
    if (type == "IFCINDEXEDPOLYCURVE") return indexed_arc_direction(ctx, *e, point, at_end);
    if (type == "IFCTRIMMEDCURVE") {
      const auto basis = Args(*e).require_reference(0);
      if (!basis) return std::nullopt;
      id = *basis;
      continue;
    }
    if (type != "IFCCOMPOSITECURVE") return std::nullopt;
    const auto end = composite_end(ctx, cache, *e, at_end);
    if (!end) return std::nullopt;
    const auto points = directrix_points(ctx, cache, end->curve);
    if (!points || (*points)->empty()) return std::nullopt;
    if (!end->same_sense) at_end = !at_end;
    if (!same_point(at_end ? (*points)->back() : (*points)->front(), point)) return std::nullopt;
    id = end->curve;
  }
  return std::nullopt;
}

// `direction` turned to run the way the chord does; none when it runs across the chord rather
// than along it (the walk then found something other than this end's curve).
std::optional<Vec3> along_chord(std::optional<Vec3> direction, const Vec3& chord) {
  const Vec3 c = normalise_or_zero(chord);
  if (!direction || *direction == Vec3{} || c == Vec3{}) return std::nullopt;
  const double d = dot(*direction, c);
  if (std::fabs(d) < 0.5) return std::nullopt;
  return d > 0.0 ? *direction : *direction * -1.0;
}

}  // namespace

Decoded<std::optional<std::vector<Vec3>>> directrix_stretch(const Ctx& ctx, DecodeCache& cache, std::uint32_t id,
                                                            std::optional<double> start, std::optional<double> end) {
  const Entity e = BRELO_TRY(ctx.entity(id));
  const std::string_view type = ctx.entities->type_upper(e.type());
  if (type == "IFCCIRCLE" || type == "IFCELLIPSE") {
    const Conic conic = BRELO_TRY(decode_conic(ctx, id));
    const double factor = ctx.plane_angle_factor;
    double t0 = start ? *start * factor : 0.0;
    double t1 = end ? *end * factor : kTwoPi;
    if (t1 < t0) std::swap(t0, t1);
    if (!take_points(ctx, kConicPoints)) return std::unexpected(over_budget(ctx));
    // Past a whole turn the conic would only run over itself again.
    return sample_conic_arc(conic, t0, std::min(t1, t0 + kTwoPi));
  }
  if (type == "IFCLINE") {
    // Unbounded: only the stretch between two parameters can be drawn.
    if (!start || !end) return std::nullopt;
    if (!take_points(ctx, 2)) return std::unexpected(over_budget(ctx));
    return BRELO_TRY(line_between(ctx, e, *start, *end));
  }
  const Points* points = nullptr;
  std::vector<double> at;
  Points indexed;
  if (type == "IFCPOLYLINE") {
    points = BRELO_TRY(directrix_points(ctx, cache, id));
    at.reserve(points->size());
    for (std::size_t k = 0; k < points->size(); ++k) at.push_back(static_cast<double>(k));
  } else if (type == "IFCINDEXEDPOLYCURVE") {
    indexed = BRELO_TRY(decode_indexed_poly_curve(ctx, cache, id, &at));
    points = &indexed;
  } else {
    return std::nullopt;
  }
  if (points->empty()) return Points{};
  // The stretch is a copy: at most the whole curve and the two points where it is cut.
  if (!take_points(ctx, points->size() + 2)) return std::unexpected(over_budget(ctx));
  if (whole_curve_written(start, end, at.back() - at.front())) return *points;
  const auto clamp = [&](double u) { return std::max(at.front(), std::min(u, at.back())); };
  double a = clamp(start.value_or(at.front()));
  double b = clamp(end.value_or(at.back()));
  if (b < a) std::swap(a, b);
  return cut(*points, at, a, b);
}

std::optional<ConicDrawing> directrix_conic(const Ctx& ctx, std::uint32_t id) {
  const auto e = ctx.entity(id);
  if (!e) return std::nullopt;
  const std::string_view type = ctx.entities->type_upper(e->type());
  if (type == "IFCCIRCLE" || type == "IFCELLIPSE") {
    const auto conic = decode_conic(ctx, id);
    if (!conic) return std::nullopt;
    return ConicDrawing{*conic, conic_samples(0.0, kTwoPi)};
  }
  if (type != "IFCTRIMMEDCURVE") return std::nullopt;
  const auto basis_id = Args(*e).require_reference(0);
  const auto basis = basis_id ? ctx.entities->find(*basis_id) : std::nullopt;
  if (!basis) return std::nullopt;
  const std::string_view basis_type = ctx.entities->type_upper(basis->type());
  if (basis_type != "IFCCIRCLE" && basis_type != "IFCELLIPSE") return std::nullopt;
  const auto span = trimmed_conic(ctx, *e, *basis);
  if (!span) return std::nullopt;
  return ConicDrawing{span->conic, conic_arc_samples(span->from, span->to)};
}

EndTangents directrix_end_tangents(const Ctx& ctx, DecodeCache& cache, std::uint32_t id,
                                   std::span<const Vec3> points) {
  const std::size_t n = points.size();
  if (n < 2) return {};
  return {along_chord(direction_at_end(ctx, cache, id, points[0], false), points[1] - points[0]),
          along_chord(direction_at_end(ctx, cache, id, points[n - 1], true), points[n - 1] - points[n - 2])};
}

Decoded<const std::vector<Vec3>*> directrix_points(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  auto got = cache.curves.get(id, [&]() -> Decoded<Points> {
    auto points = decode_curve(ctx, cache, id);
    if (points && points->size() > kMaxCurvePoints) {
      return std::unexpected(cache.curves.abort_with(curve_too_large(id)));
    }
    // A curve the budget refused fails every curve built on it, not just its own segment.
    if (!points && ctx.budget_passed()) return std::unexpected(cache.curves.abort_with(std::move(points).error()));
    return points;
  });
  // A failure the memo hands out again names its bound again, for the item now reading it.
  if (!got) ctx.leave_out(got.error());
  return got;
}

Decoded<std::vector<Vec3>> decode_directrix_polyline(const Ctx& ctx, DecodeCache& cache, std::uint32_t id) {
  const std::vector<Vec3>* points = BRELO_TRY(directrix_points(ctx, cache, id));
  if (!take_points(ctx, points->size())) return std::unexpected(over_budget(ctx));
  return *points;
}

}  // namespace brelo::ifc
