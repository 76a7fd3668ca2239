#include "ifc/decode/curved_surfaces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "ifc/decode/cache.hpp"
#include "ifc/decode/edge_curves.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/decode/spline_bases.hpp"

namespace brelo::ifc::curved {

namespace {

constexpr std::string_view kSurfaceDegreeTooHigh = "a B-spline surface of degree above 32";

// An orthonormal right-handed frame of a placement: z along its axis, x its reference
// direction made square to z.
std::optional<Frame> frame_of(const Axis2Placement& a) {
  Frame f;
  f.o = a.location;
  f.z = normalise_or_zero(a.axis);
  if (f.z == Vec3{}) return std::nullopt;
  Vec3 x = a.ref_direction - f.z * dot(a.ref_direction, f.z);
  if (dot(x, x) < 1e-20) x = std::abs(f.z.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} - f.z * f.z.x : Vec3{0.0, 1.0, 0.0} - f.z * f.z.y;
  f.x = normalise_or_zero(x);
  f.y = cross(f.z, f.x);
  return f;
}

std::optional<Frame> position_frame(const Ctx& ctx, std::optional<std::uint32_t> id) {
  if (!id) return Frame{};
  const auto a = decode_axis2_placement_3d(ctx, *id);
  if (!a) return std::nullopt;
  return frame_of(*a);
}

Vec3 to_world(const Frame& f, const Vec3& p) { return f.o + f.x * p.x + f.y * p.y + f.z * p.z; }

Vec2 lerp_profile(const std::vector<Vec2>& p, double t) {
  const double c = std::clamp(t, 0.0, static_cast<double>(p.size() - 1));
  const std::size_t k = std::min(static_cast<std::size_t>(c), p.size() - 2);
  const double f = c - static_cast<double>(k);
  return p[k] + (p[k + 1] - p[k]) * f;
}

Vec3 lerp_path(const std::vector<Vec3>& p, double t) {
  const double c = std::clamp(t, 0.0, static_cast<double>(p.size() - 1));
  const std::size_t k = std::min(static_cast<std::size_t>(c), p.size() - 2);
  const double f = c - static_cast<double>(k);
  return p[k] + (p[k + 1] - p[k]) * f;
}

Vec3 around(const Frame& f, double u) { return f.x * std::cos(u) + f.y * std::sin(u); }

// The sum of the control points under the bases `bu` of span `su` along u and `bv` of span
// `sv` along v, by their weights. Rows of points share one side's bases; the sums are made
// alike whichever side is shared, so that a point comes out the same by any path. Inlined into
// each caller: called, it makes the general evaluation it serves a few per cent dearer.
[[gnu::always_inline]] inline Vec3 spline_sum(const Surface& s, std::size_t su, const double* bu, std::size_t sv,
                                              const double* bv) {
  Vec3 sum;
  double w = 0.0;
  for (int a = 0; a <= s.pu; ++a) {
    const std::size_t i = su - static_cast<std::size_t>(s.pu) + static_cast<std::size_t>(a);
    for (int b = 0; b <= s.pv; ++b) {
      const std::size_t j = sv - static_cast<std::size_t>(s.pv) + static_cast<std::size_t>(b);
      const std::size_t k = i * s.nv + j;
      const double wk = bu[a] * bv[b] * (s.weights.empty() ? 1.0 : s.weights[k]);
      sum = sum + s.points[k] * wk;
      w += wk;
    }
  }
  return w != 0.0 ? sum * (1.0 / w) : sum;
}

Vec3 spline_surface_point(const Surface& s, double u, double v) {
  const std::size_t su = find_span(s.ku, s.nu, s.pu, u);
  const std::size_t sv = find_span(s.kv, s.nv, s.pv, v);
  double bu[kMaxDegree + 1];
  double bv[kMaxDegree + 1];
  basis(s.ku, su, s.pu, u, bu);
  basis(s.kv, sv, s.pv, v, bv);
  return spline_sum(s, su, bu, sv, bv);
}

// A B-spline's parameter along `axis` as eval reads it: wrapped round a closed direction,
// clamped to the domain of an open one.
double spline_parameter(const Surface& s, int axis, double t) {
  if (axis == 0) return s.period_u > 0.0 ? wrap_into(t, s.u0, s.period_u) : std::clamp(t, s.u0, s.u1);
  return s.period_v > 0.0 ? wrap_into(t, s.v0, s.period_v) : std::clamp(t, s.v0, s.v1);
}

}  // namespace

Vec3 eval(const Surface& s, Vec2 uv) {
  const double u = uv.x, v = uv.y;
  switch (s.kind) {
    case Kind::Cylinder:
      return s.f.o + around(s.f, u) * s.r + s.f.z * v;
    case Kind::Cone:
      return s.f.o + around(s.f, u) * (s.r + v * s.slope) + s.f.z * v;
    case Kind::Sphere:
      return s.f.o + around(s.f, u) * (s.r * std::cos(v)) + s.f.z * (s.r * std::sin(v));
    case Kind::Torus:
      return s.f.o + around(s.f, u) * (s.r + s.r2 * std::cos(v)) + s.f.z * (s.r2 * std::sin(v));
    case Kind::Revolution: {
      const Vec2 hr = lerp_profile(s.profile, wrap_into(v, 0.0, s.period_v));
      return s.f.o + s.f.z * hr.x + around(s.f, u) * hr.y;
    }
    case Kind::Extrusion: {
      const auto end = static_cast<double>(s.path.size() - 1);
      if (!(s.period_u > 0.0) && u < 0.0) return s.path.front() + s.run_before * u + s.dir * v;
      if (!(s.period_u > 0.0) && u > end) return s.path.back() + s.run_after * (u - end) + s.dir * v;
      return lerp_path(s.path, wrap_into(u, 0.0, s.period_u)) + s.dir * v;
    }
    case Kind::Spline:
      return spline_surface_point(s, spline_parameter(s, 0, u), spline_parameter(s, 1, v));
  }
  return {};
}

SurfaceLine line_of(const Surface& s, int axis, double held) {
  SurfaceLine line;
  line.axis = axis;
  line.held = held;
  if (s.kind != Kind::Spline) return line;
  const double t = spline_parameter(s, axis, held);
  const std::vector<double>& knots = axis == 0 ? s.ku : s.kv;
  const int p = axis == 0 ? s.pu : s.pv;
  line.span = find_span(knots, axis == 0 ? s.nu : s.nv, p, t);
  basis(knots, line.span, p, t, line.basis.data());
  return line;
}

Vec3 eval_on(const Surface& s, const SurfaceLine& line, double t) {
  if (s.kind != Kind::Spline) return eval(s, line.axis == 0 ? Vec2{line.held, t} : Vec2{t, line.held});
  const int other = 1 - line.axis;
  const double along = spline_parameter(s, other, t);
  const std::vector<double>& knots = other == 0 ? s.ku : s.kv;
  const int p = other == 0 ? s.pu : s.pv;
  const std::size_t span = find_span(knots, other == 0 ? s.nu : s.nv, p, along);
  double b[kMaxDegree + 1];
  basis(knots, span, p, along, b);
  return line.axis == 0 ? spline_sum(s, line.span, line.basis.data(), span, b)
                        : spline_sum(s, span, b, line.span, line.basis.data());
}

Vec3 eval_at(const Surface& s, const SurfaceLine& u_line, const SurfaceLine& v_line) {
  if (s.kind != Kind::Spline) return eval(s, {u_line.held, v_line.held});
  return spline_sum(s, u_line.span, u_line.basis.data(), v_line.span, v_line.basis.data());
}

namespace {

// Two points of a surface's curve closer than this share of its size are one: a closed profile
// or B-spline written with rounded coordinates still closes.
constexpr double kClosing = 1e-7;

// Whether a polyline ends where it starts, within kClosing of its size.
bool closes(const std::vector<Vec3>& points) {
  Vec3 lo = points.front(), hi = lo;
  for (const Vec3& p : points) {
    lo = lowest(lo, p);
    hi = highest(hi, p);
  }
  return distance2(points.front(), points.back()) <= kClosing * kClosing * distance2(lo, hi);
}

// The points of a profile's curve. A profile is closed where its curve is: some writers call a
// revolved arc a closed profile.
std::optional<std::vector<Vec3>> profile_points(const Ctx& ctx, std::uint32_t profile_id, std::string_view& why) {
  const auto profile = ctx.entity(profile_id);
  if (!profile) return std::nullopt;
  const std::string_view type = upper(ctx, *profile);
  if (type != "IFCARBITRARYOPENPROFILEDEF" && type != "IFCARBITRARYCLOSEDPROFILEDEF") return std::nullopt;
  const auto curve = Args(*profile).require_reference(2);
  if (!curve) return std::nullopt;
  auto points = curve_points(ctx, *curve, std::nullopt, std::nullopt, true, why);
  if (!points || points->size() < 2) return std::nullopt;
  return points;
}

// The period of a profile or path of `points` counted one a segment: its segments' count where
// it closes, else none.
double polyline_period(const std::vector<Vec3>& points) {
  return points.size() > 3 && closes(points) ? static_cast<double>(points.size() - 1) : 0.0;
}

// Whether the B-spline surface's two ends along `axis` are one curve, by their points at a few
// parameters across: a surface so written closes in that direction whatever its flags say.
bool spline_closes(const Surface& s, int axis) {
  Vec3 lo = s.points.front(), hi = lo;
  for (const Vec3& p : s.points) {
    lo = lowest(lo, p);
    hi = highest(hi, p);
  }
  const double tolerance2 = kClosing * kClosing * std::max(distance2(lo, hi), 1e-300);
  // Each end is a line of the surface: its bases along the axis worked out once for it.
  const SurfaceLine start = line_of(s, axis, axis == 0 ? s.u0 : s.v0);
  const SurfaceLine end = line_of(s, axis, axis == 0 ? s.u1 : s.v1);
  const double from = axis == 0 ? s.v0 : s.u0, to = axis == 0 ? s.v1 : s.u1;
  for (int k = 0; k < kClosingSamples; ++k) {
    const double t = static_cast<double>(k) / (kClosingSamples - 1);
    const double across = from + (to - from) * t;
    if (!(distance2(eval_on(s, start, across), eval_on(s, end, across)) <= tolerance2)) return false;
  }
  return true;
}

std::optional<Surface> decode_spline_surface(const Ctx& ctx, const Entity& e, std::string_view& why) {
  const Args args(e);
  Surface s;
  s.kind = Kind::Spline;
  s.pu = BRELO_OR_NONE(degree_at(args, 0, why, kSurfaceDegreeTooHigh));
  s.pv = BRELO_OR_NONE(degree_at(args, 1, why, kSurfaceDegreeTooHigh));
  const auto rows_value = args.at(2);
  if (!rows_value) return std::nullopt;
  const Value rows = rows_value->unwrapped();
  if (rows.kind() != ValueKind::List) return std::nullopt;
  s.nu = rows.elements().size();
  // The net is kept for the whole read (see CurvedFaceMemo): taken from the budget before it
  // is read, as many points as its rows list.
  std::uint64_t listed = 0;
  for (const Value row_value : rows.elements()) {
    const Value row = row_value.unwrapped();
    if (row.kind() != ValueKind::List) return std::nullopt;
    listed += row.elements().size();
  }
  if (!take_points(ctx, listed)) return std::nullopt;
  for (const Value row_value : rows.elements()) {
    const Value row = row_value.unwrapped();
    if (row.kind() != ValueKind::List) return std::nullopt;
    if (s.nv == 0) s.nv = row.elements().size();
    if (row.elements().size() != s.nv) return std::nullopt;
    for (const Value ref : row.elements()) {
      const Value r = ref.unwrapped();
      if (r.kind() != ValueKind::Reference) return std::nullopt;
      const auto p = decode_cartesian_point(ctx, r.reference());
      if (!p) return std::nullopt;
      s.points.push_back(*p);
    }
  }
  if (s.nu < static_cast<std::size_t>(s.pu) + 1 || s.nv < static_cast<std::size_t>(s.pv) + 1) return std::nullopt;
  s.ku = BRELO_OR_NONE(knot_vector(args, 7, 9, s.nu + static_cast<std::size_t>(s.pu) + 1));
  s.kv = BRELO_OR_NONE(knot_vector(args, 8, 10, s.nv + static_cast<std::size_t>(s.pv) + 1));
  const bool rational = upper(ctx, e) == "IFCRATIONALBSPLINESURFACEWITHKNOTS";
  if (rational) {
    const auto w = args.at(12);
    if (!w) return std::nullopt;
    const Value lists = w->unwrapped();
    if (lists.kind() != ValueKind::List || lists.elements().size() != s.nu) return std::nullopt;
    for (const Value row : lists.elements()) {
      const auto weights = read_real_list(row);
      if (!weights || weights->size() != s.nv) return std::nullopt;
      s.weights.insert(s.weights.end(), weights->begin(), weights->end());
    }
  }
  s.u0 = s.ku[static_cast<std::size_t>(s.pu)];
  s.u1 = s.ku[s.nu];
  s.v0 = s.kv[static_cast<std::size_t>(s.pv)];
  s.v1 = s.kv[s.nv];
  if (!(s.u1 > s.u0) || !(s.v1 > s.v0)) return std::nullopt;
  s.eval_steps = spline_eval_steps(s.pu, s.pv);
  if (spline_closes(s, 0)) s.period_u = s.u1 - s.u0;
  if (spline_closes(s, 1)) s.period_v = s.v1 - s.v0;
  return s;
}

// Whether a frame moves what it places at all.
bool moves(const Frame& f) {
  return f.o != Vec3{} || f.x != Vec3{1.0, 0.0, 0.0} || f.y != Vec3{0.0, 1.0, 0.0} || f.z != Vec3{0.0, 0.0, 1.0};
}

Vec3 turned(const Frame& f, const Vec3& d) { return f.x * d.x + f.y * d.y + f.z * d.z; }

// The surface of revolution of `curve` (placed already) about `axis` given in frame `axis_in`.
std::optional<Surface> revolution(const std::vector<Vec3>& curve, const Axis1Placement& axis, const Frame& axis_in) {
  Surface s;
  s.period_u = kTurn;
  s.kind = Kind::Revolution;
  s.f.o = to_world(axis_in, axis.location);
  s.f.z = normalise_or_zero(turned(axis_in, axis.axis));
  if (s.f.z == Vec3{}) return std::nullopt;
  // The angle is counted from the half-plane of the profile's first point off the axis.
  Vec3 radial;
  for (const Vec3& p : curve) {
    const Vec3 d = p - s.f.o;
    radial = d - s.f.z * dot(d, s.f.z);
    if (dot(radial, radial) > 1e-18 * (1.0 + dot(d, d))) break;
  }
  Axis2Placement a{s.f.o, s.f.z, radial};
  s.f = BRELO_OR_NONE(frame_of(a));
  s.profile.reserve(curve.size());
  for (const Vec3& p : curve) {
    const Vec3 d = p - s.f.o;
    s.profile.push_back({dot(d, s.f.z), std::hypot(dot(d, s.f.x), dot(d, s.f.y))});
  }
  s.period_v = polyline_period(curve);
  if (s.period_v == 0.0) {
    s.v0 = 0.0;
    s.v1 = static_cast<double>(s.profile.size() - 1);
  }
  return s;
}

// The surface of linear extrusion of `curve` (placed already, in the plane of `plane`) along
// `dir`.
std::optional<Surface> extrusion(std::vector<Vec3> curve, const Frame& plane, const Vec3& dir) {
  Surface s;
  s.kind = Kind::Extrusion;
  s.f = plane;
  s.dir = normalise_or_zero(dir);
  if (!(std::abs(dot(s.dir, s.f.z)) > 1e-9)) return std::nullopt;
  s.period_u = polyline_period(curve);
  if (s.period_u == 0.0) {
    s.u0 = 0.0;
    s.u1 = static_cast<double>(curve.size() - 1);
  }
  s.path = std::move(curve);
  if (s.period_u == 0.0) {
    for (std::size_t k = 0; k + 1 < s.path.size(); ++k) {
      const Vec3 d = s.path[k + 1] - s.path[k];
      if (dot(d, d) > 0.0) {
        s.run_before = d;
        break;
      }
    }
    for (std::size_t k = s.path.size(); k-- > 1;) {
      const Vec3 d = s.path[k] - s.path[k - 1];
      if (dot(d, d) > 0.0) {
        s.run_after = d;
        break;
      }
    }
  }
  return s;
}

// A swept surface in each of its readings (see decode_surface_readings).
std::vector<Surface> swept_readings(const Ctx& ctx, const Args& args, bool revolved, std::size_t most,
                                    std::string_view& why) {
  std::vector<Surface> out;
  const auto profile_id = args.require_reference(0);
  const auto position_id = args.opt_reference(1);
  if (!profile_id || !position_id) return out;
  const auto place = position_frame(ctx, *position_id);
  if (!place) return out;
  const auto local = profile_points(ctx, *profile_id, why);
  if (!local) return out;
  std::optional<Axis1Placement> axis;
  std::optional<Vec3> dir;
  if (revolved) {
    const auto axis_id = args.require_reference(2);
    if (!axis_id) return out;
    const auto decoded = decode_axis1_placement(ctx, *axis_id);
    if (!decoded) return out;
    axis = *decoded;
  } else {
    const auto dir_id = args.require_reference(2);
    if (!dir_id || !args.require_real(3)) return out;
    const auto decoded = decode_direction(ctx, *dir_id);
    if (!decoded) return out;
    dir = *decoded;
  }
  // The profile placed and as written differ where the Position moves anything; the axis or the
  // direction where the Position moves it.
  const bool profile_differs = moves(*place);
  const bool axis_differs = revolved ? to_world(*place, axis->location) != axis->location ||
                                           turned(*place, axis->axis) != axis->axis
                                     : turned(*place, *dir) != *dir;
  std::vector<Vec3> placed = *local;
  for (Vec3& p : placed) p = to_world(*place, p);
  for (const auto& [profile_placed, axis_placed] : kReadings) {
    if (out.size() >= most) break;
    if ((!profile_placed && !profile_differs) || (!axis_placed && !axis_differs)) continue;
    const std::vector<Vec3>& curve = profile_placed ? placed : *local;
    const Frame axis_in = axis_placed ? *place : Frame{};
    // A profile written in place lies in the plane of its Position's axes through its start:
    // the Position still tells the plane, where it does not place the profile.
    Frame plane = *place;
    if (!profile_placed) plane.o = curve.front();
    auto s = revolved ? revolution(curve, *axis, axis_in) : extrusion(curve, plane, turned(axis_in, *dir));
    if (s) out.push_back(std::move(*s));
  }
  return out;
}

std::optional<Surface> decode_single_surface(const Ctx& ctx, const Entity& e, std::string_view type,
                                             std::string_view& why) {
  const Args args(e);
  Surface s;
  s.period_u = kTurn;
  if (type == "IFCCYLINDRICALSURFACE" || type == "IFCCONICALSURFACE" || type == "IFCSPHERICALSURFACE" ||
      type == "IFCTOROIDALSURFACE") {
    const auto position = args.require_reference(0);
    const auto radius = args.require_real(1);
    if (!position || !radius || !(*radius > 0.0)) return std::nullopt;
    s.f = BRELO_OR_NONE(position_frame(ctx, *position));
    s.r = *radius;
    if (type == "IFCCYLINDRICALSURFACE") {
      s.kind = Kind::Cylinder;
    } else if (type == "IFCCONICALSURFACE") {
      const auto angle = args.require_real(2);
      if (!angle) return std::nullopt;
      const double a = *angle * ctx.plane_angle_factor;
      if (!(a > 0.0) || !(a < std::numbers::pi / 2)) return std::nullopt;
      s.kind = Kind::Cone;
      s.slope = std::tan(a);
    } else if (type == "IFCSPHERICALSURFACE") {
      s.kind = Kind::Sphere;
      s.v0 = -std::numbers::pi / 2;
      s.v1 = std::numbers::pi / 2;
    } else {
      const auto minor = args.require_real(2);
      if (!minor || !(*minor > 0.0)) return std::nullopt;
      s.kind = Kind::Torus;
      s.r2 = *minor;
      s.period_v = kTurn;
    }
    return s;
  }
  if (type == "IFCBSPLINESURFACEWITHKNOTS" || type == "IFCRATIONALBSPLINESURFACEWITHKNOTS") {
    return decode_spline_surface(ctx, e, why);
  }
  return std::nullopt;
}

}  // namespace

std::vector<Surface> decode_surface_readings(const Ctx& ctx, std::uint32_t id, std::string_view& why,
                                             std::size_t most) {
  const auto e = ctx.entity(id);
  if (!e || most == 0) return {};
  const std::string_view type = upper(ctx, *e);
  if (type == "IFCSURFACEOFREVOLUTION" || type == "IFCSURFACEOFLINEAREXTRUSION") {
    return swept_readings(ctx, Args(*e), type == "IFCSURFACEOFREVOLUTION", most, why);
  }
  std::vector<Surface> out;
  if (auto s = decode_single_surface(ctx, *e, type, why)) out.push_back(std::move(*s));
  return out;
}

std::optional<Surface> decode_surface(const Ctx& ctx, std::uint32_t id, std::string_view& why) {
  std::vector<Surface> readings = decode_surface_readings(ctx, id, why, 1);
  if (readings.empty()) return std::nullopt;
  return std::move(readings.front());
}

std::array<std::vector<double>, 2> creases_of(const Surface& s) {
  std::array<std::vector<double>, 2> out;
  // A closed profile's start is a corner like any other.
  const auto corners = [](std::size_t points, bool closed) {
    std::vector<double> values;
    for (std::size_t k = closed ? 0 : 1; k + 1 < points; ++k) values.push_back(static_cast<double>(k));
    return values;
  };
  // Knots repeated `least` times or more strictly inside the domain, and its start where it
  // closes.
  const auto repeated = [](const std::vector<double>& knots, int least, double lo, double hi, bool closed) {
    std::vector<double> values;
    if (closed) values.push_back(lo);
    for (std::size_t k = 0; k < knots.size();) {
      std::size_t end = k + 1;
      while (end < knots.size() && knots[end] == knots[k]) ++end;
      if (static_cast<int>(end - k) >= least && knots[k] > lo && knots[k] < hi) values.push_back(knots[k]);
      k = end;
    }
    return values;
  };
  if (s.kind == Kind::Revolution) out[1] = corners(s.profile.size(), s.period_v > 0.0);
  if (s.kind == Kind::Extrusion) out[0] = corners(s.path.size(), s.period_u > 0.0);
  if (s.kind == Kind::Spline) {
    out[0] = repeated(s.ku, s.pu, s.u0, s.u1, s.period_u > 0.0);
    out[1] = repeated(s.kv, s.pv, s.v0, s.v1, s.period_v > 0.0);
  }
  return out;
}

std::array<std::vector<double>, 2> cells_of(const Surface& s) {
  std::array<std::vector<double>, 2> out;
  if (s.kind != Kind::Spline) return out;
  for (int axis = 0; axis < 2; ++axis) {
    const std::vector<double>& knots = axis == 0 ? s.ku : s.kv;
    const double lo = axis == 0 ? s.u0 : s.v0, hi = axis == 0 ? s.u1 : s.v1;
    std::vector<double>& values = out[static_cast<std::size_t>(axis)];
    if (period_of(s, axis) > 0.0) values.push_back(lo);
    for (const double k : knots) {
      if (k > lo && k < hi && (values.empty() || k > values.back())) values.push_back(k);
    }
  }
  return out;
}

double period_base(const Surface& s, int axis) {
  if (s.kind != Kind::Spline) return 0.0;
  return axis == 0 ? s.u0 : s.v0;
}

double run_on_ends(const Surface& s, const Vec3& q, double u) {
  if (s.kind != Kind::Extrusion || s.period_u > 0.0 || s.path.size() < 2) return u;
  const auto end = static_cast<double>(s.path.size() - 1);
  const auto along = [&](const Vec3& from, const Vec3& d) {
    const double dd = dot(d, d);
    return dd > 0.0 ? dot(q - from, d) / dd : 0.0;
  };
  if (u <= 0.0) return std::min(along(s.path.front(), s.run_before), 0.0);
  if (u >= end) return end + std::max(along(s.path.back(), s.run_after), 0.0);
  return u;
}

double wrap_into(double t, double base, double period) {
  if (!(period > 0.0)) return t;
  double r = t - period * std::floor((t - base) / period);
  // Rounding may leave r a hair past either end.
  if (r >= base + period) r -= period;
  return std::max(r, base);
}

namespace {

// Periods counted on either side of a list's first, at most: far past any face's reach, and
// short of what a rank's arithmetic could overflow.
constexpr double kMostPeriods = 1e12;

}  // namespace

std::int64_t Cuts::rank(double x, bool strict) const {
  const auto bound = [&](double r) {
    const auto it = strict ? std::lower_bound(values.begin(), values.end(), r) : std::upper_bound(values.begin(), values.end(), r);
    return static_cast<std::int64_t>(it - values.begin());
  };
  if (!(period > 0.0) || values.empty()) return bound(x);
  const double k = std::clamp(std::floor((x - base) / period), -kMostPeriods, kMostPeriods);
  if (!std::isfinite(k)) return 0;
  return static_cast<std::int64_t>(k) * static_cast<std::int64_t>(values.size()) + bound(x - k * period);
}

double Cuts::value(std::int64_t g) const {
  if (!(period > 0.0)) return values[static_cast<std::size_t>(g)];
  const auto n = static_cast<std::int64_t>(values.size());
  std::int64_t k = g / n, j = g % n;
  if (j < 0) {
    j += n;
    --k;
  }
  return values[static_cast<std::size_t>(j)] + static_cast<double>(k) * period;
}

bool Cuts::holds(std::int64_t g) const {
  if (values.empty()) return false;
  return period > 0.0 || (g >= 0 && g < static_cast<std::int64_t>(values.size()));
}

Cuts cuts_of(const Surface& s, const std::vector<double>& values, int axis) {
  return {values, period_of(s, axis), period_base(s, axis)};
}

std::vector<Vec2> line_on_surface(const Surface& s, Vec2 a, Vec2 b, double apart, std::uint64_t& evaluated) {
  const auto& creases = s.creases;
  std::vector<double> ts{0.0, 1.0};
  for (int axis = 0; axis < 2; ++axis) {
    const double ca = coordinate(a, axis), cb = coordinate(b, axis);
    if (!(ca != cb)) continue;
    const double lo = std::min(ca, cb), hi = std::max(ca, cb);
    // A crease at an end, but for the rounding of the end's parameters (a ring's point on a
    // profile's corner, carried from a placed point), is the end: a point put beside it would
    // be one with it.
    const double margin = kCreaseMargin * (hi - lo);
    const Cuts cuts = cuts_of(s, creases[static_cast<std::size_t>(axis)], axis);
    for (std::int64_t g = cuts.rank(lo, false), end = cuts.rank(hi, true); g < end && cuts.holds(g); ++g) {
      if (ts.size() >= kMaxEdgePoints / 2) break;
      const double c = cuts.value(g);
      if (c > lo + margin && c < hi - margin) ts.push_back((c - ca) / (cb - ca));
    }
  }
  std::sort(ts.begin(), ts.end());
  std::vector<double> at;
  refine_curve([&](double t) { return eval(s, a + (b - a) * t); }, ts, apart, kMaxEdgePoints, evaluated, &at);
  std::vector<Vec2> out;
  for (std::size_t k = 1; k + 1 < at.size(); ++k) out.push_back(a + (b - a) * at[k]);
  return out;
}

}  // namespace brelo::ifc::curved
