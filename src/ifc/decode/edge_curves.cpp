#include "ifc/decode/edge_curves.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ifc/decode/cache.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/decode/flags.hpp"
#include "ifc/decode/points.hpp"
#include "ifc/decode/spline_bases.hpp"

namespace brelo::ifc::curved {

namespace {

// Samples of each knot span of a curved B-spline curve before its chords are tested; a span
// of degree 1 is straight.
constexpr int kStepsPerSpan = 4;
// Trimmed curves over trimmed curves: a file cannot make this chain longer.
constexpr int kMaxTrimDepth = 8;
constexpr std::string_view kCurveDegreeTooHigh = "a B-spline edge curve of degree above 32";
constexpr std::string_view kTrimTooDeep = "trimmed curves nested more than 8 levels deep";

}  // namespace

std::optional<SplineCurve> decode_spline_curve(const Ctx& ctx, const Entity& e, std::string_view& why) {
  const Args args(e);
  SplineCurve c;
  c.p = BRELO_OR_NONE(degree_at(args, 0, why, kCurveDegreeTooHigh));
  const auto refs = args.opt_list_reference(1);
  if (!refs || !*refs || (*refs)->empty()) return std::nullopt;
  // Each edge on the curve decodes its control points again.
  if (!ctx.take_work(core::times((*refs)->size(), core::kWorkPerCurvePoint))) return std::nullopt;
  c.points.reserve((*refs)->size());
  for (const std::uint32_t r : **refs) {
    const auto point = decode_cartesian_point(ctx, r);
    if (!point) return std::nullopt;
    c.points.push_back(*point);
  }
  const std::size_t n = c.points.size();
  if (n < static_cast<std::size_t>(c.p) + 1) return std::nullopt;
  c.knots = BRELO_OR_NONE(knot_vector(args, 5, 6, n + static_cast<std::size_t>(c.p) + 1));
  if (upper(ctx, e) == "IFCRATIONALBSPLINECURVEWITHKNOTS") {
    const auto w = args.at(8);
    const auto weights = w ? read_real_list(*w) : std::nullopt;
    if (!weights || weights->size() != n) return std::nullopt;
    c.weights = *weights;
  }
  return c;
}

Vec3 spline_point(const SplineCurve& c, double t) {
  const std::size_t n = c.points.size();
  const std::size_t span = find_span(c.knots, n, c.p, t);
  double b[kMaxDegree + 1];
  basis(c.knots, span, c.p, t, b);
  Vec3 sum;
  double w = 0.0;
  for (int j = 0; j <= c.p; ++j) {
    const std::size_t i = span - static_cast<std::size_t>(c.p) + static_cast<std::size_t>(j);
    const double wi = b[j] * (c.weights.empty() ? 1.0 : c.weights[i]);
    sum = sum + c.points[i] * wi;
    w += wi;
  }
  return w != 0.0 ? sum * (1.0 / w) : sum;
}

namespace {

// The steps of one point of a B-spline curve besides the point's own: its sum over p + 1
// control points and the p(p + 1)/2 terms of its basis, sixteen of them a step.
std::uint64_t curve_eval_steps(const SplineCurve& c) {
  const auto p = static_cast<std::uint64_t>(c.p);
  return (p + 1 + p * (p + 1) / 2) / 16;
}

// Whether `c` runs straight from its first control point to its last: every control point on
// that line (but for rounding), each no nearer the start than the one before, and no weight
// that is not positive. Such a curve never leaves the line nor turns back on it.
bool runs_straight(const SplineCurve& c) {
  const Vec3 first = c.points.front(), along = c.points.back() - first;
  const double reach = length(along);
  if (!(reach > 0.0)) return false;
  const Vec3 d = along * (1.0 / reach);
  const double slack = 1e-9 * (reach + magnitude(first));
  double before = 0.0;
  for (const Vec3& p : c.points) {
    const Vec3 v = p - first;
    const double at = dot(v, d);
    if (!(length(v - d * at) <= slack) || !(at >= before - slack) || !(at <= reach + slack)) return false;
    before = std::max(before, at);
  }
  return std::all_of(c.weights.begin(), c.weights.end(), [](double w) { return w > 0.0; });
}

// Whether every control point of `c` is its first but for rounding: the curve is that point,
// and its samples would differ only in their last digits, which no face can be laid out on.
bool at_one_point(const SplineCurve& c) {
  const Vec3 first = c.points.front();
  const double slack = 1e-9 * magnitude(first);
  return std::all_of(c.points.begin(), c.points.end(), [&](const Vec3& p) { return magnitude(p - first) <= slack; });
}

// Which knot spans of `c` (by the index k of their first knot) stay at one point: the p + 1
// control points a span is drawn from within a millionth of the control points' extent of each
// other, and no weight that is not positive, so that every point of the span lies among them.
// A writer closes a gap too small to keep this way, a span a billionth of the parameter long
// over a start point written three times. Empty when no span does.
std::vector<char> still_spans(const SplineCurve& c) {
  const std::size_t n = c.points.size();
  const auto p = static_cast<std::size_t>(c.p);
  if (!std::all_of(c.weights.begin(), c.weights.end(), [](double w) { return w > 0.0; })) return {};
  Vec3 lo = c.points.front(), hi = lo;
  for (const Vec3& q : c.points) {
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
  }
  const double same = 1e-6 * length(hi - lo);
  std::vector<char> out;
  // Control points from `from` to i lie within `same` of the one at `from`; a span is told in
  // one step as the walk passes its last control point.
  std::size_t from = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (!(length(c.points[i] - c.points[from]) <= same)) from = i;
    if (i < p || i - from < p || !(c.knots[i + 1] > c.knots[i])) continue;
    if (out.empty()) out.assign(n, 0);
    out[i] = 1;
  }
  return out;
}

// A few points a knot span, then as many more as its chords need, none closer than `apart`
// (see refine_curve); a straight B-spline (degree 1, not rational) at its knots, and one whose
// control points run along a line (see runs_straight) or are one point as its two ends. A span
// that stays at one point (see still_spans) takes no points of its own. `at` gets each point's
// parameter.
std::vector<Vec3> spline_samples(const SplineCurve& c, double apart, std::uint64_t& evaluated,
                                 std::vector<double>& at) {
  const std::size_t n = c.points.size();
  if ((c.p > 1 && runs_straight(c)) || at_one_point(c)) {
    evaluated += 2;
    at = {c.knots[static_cast<std::size_t>(c.p)], c.knots[n]};
    return {spline_point(c, at.front()), spline_point(c, at.back())};
  }
  const bool straight = c.p == 1 && c.weights.empty();
  auto ts = span_samples(c.knots, n, c.p, straight ? 1 : kStepsPerSpan, kMaxEdgePoints - 1);
  if (!straight) {
    const auto point = [&](double t) { return spline_point(c, t); };
    const std::vector<char> still = still_spans(c);
    if (still.empty()) return refine_curve(point, ts, apart, kMaxEdgePoints, evaluated, &at);
    std::erase_if(ts, [&](double t) {
      const std::size_t k = find_span(c.knots, n, c.p, t);
      return still[k] != 0 && c.knots[k] < t && t < c.knots[k + 1];
    });
    // A stretch stays put where it lies within one span that does.
    std::vector<char> stays(ts.size(), 0);
    for (std::size_t k = 0; k + 1 < ts.size(); ++k) {
      const std::size_t span = find_span(c.knots, n, c.p, (ts[k] + ts[k + 1]) / 2);
      stays[k] = still[span] != 0 && c.knots[span] <= ts[k] && ts[k + 1] <= c.knots[span + 1] ? 1 : 0;
    }
    return refine_curve(point, ts, apart, kMaxEdgePoints, evaluated, &at, kNone, &stays);
  }
  std::vector<Vec3> out;
  out.reserve(ts.size());
  for (const double t : ts) out.push_back(spline_point(c, t));
  evaluated += ts.size();
  at = ts;
  return out;
}

// Steps of the search for the point of a curve nearest a point between two parameters: a
// golden section narrows the stretch to 0.618 of itself a step, 12 of them to a three-hundredth
// of it, where the squared distance is all but a parabola, whose lowest point a few steps of
// parabolic interpolation then find to the rounding. At most 20 points of the curve in all.
constexpr int kGoldenSteps = 12;
constexpr int kParabolicSteps = 4;

// How far `q` lies from curve f between parameters lo and hi, where its nearest point is: the
// least distance found (the distance along the stretch falling to that point and rising past
// it), its ends included.
template <class F>
double off_curve(const F& f, const Vec3& q, double lo, double hi, std::uint64_t& evaluated) {
  constexpr double kGolden = 0.6180339887498949;
  const auto d2 = [&](double t) {
    ++evaluated;
    return distance2(f(t), q);
  };
  double a = lo, b = hi, fa = d2(lo), fb = d2(hi);
  double x1 = b - kGolden * (b - a), x2 = a + kGolden * (b - a);
  double f1 = d2(x1), f2 = d2(x2);
  for (int k = 0; k < kGoldenSteps; ++k) {
    if (f1 < f2) {
      b = x2;
      fb = f2;
      x2 = x1;
      f2 = f1;
      x1 = b - kGolden * (b - a);
      f1 = d2(x1);
    } else {
      a = x1;
      fa = f1;
      x1 = x2;
      f1 = f2;
      x2 = a + kGolden * (b - a);
      f2 = d2(x2);
    }
  }
  double best = std::min({fa, fb, f1, f2});
  // The lower of the two inner points between its neighbours.
  double u = f1 < f2 ? a : x1, v = f1 < f2 ? x1 : x2, w = f1 < f2 ? x2 : b;
  double fu = f1 < f2 ? fa : f1, fv = std::min(f1, f2), fw = f1 < f2 ? f2 : fb;
  for (int k = 0; k < kParabolicSteps; ++k) {
    const double p = (v - u) * (fv - fw), r = (v - w) * (fv - fu);
    const double den = p - r;
    if (!(den != 0.0)) break;
    const double t = v - 0.5 * ((v - u) * p - (v - w) * r) / den;
    if (!std::isfinite(t) || !(t > u && t < w) || t == v) break;
    const double ft = d2(t);
    best = std::min(best, ft);
    if (ft < fv) {
      if (t < v) {
        w = v;
        fw = fv;
      } else {
        u = v;
        fu = fv;
      }
      v = t;
      fv = ft;
    } else if (t < v) {
      u = t;
      fu = ft;
    } else {
      w = t;
      fw = ft;
    }
  }
  return std::sqrt(best);
}

// The distance from p to the chord from a to b.
double chord_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = b - a;
  const double reach = dot(ab, ab);
  const double t = reach > 0.0 ? std::clamp(dot(p - a, ab) / reach, 0.0, 1.0) : 0.0;
  return length(p - (a + ab * t));
}

}  // namespace

std::size_t nearest(const std::vector<Vec3>& points, const Vec3& q) {
  std::size_t best = 0;
  double best_d = kNone;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double d = distance2(points[k], q);
    if (d < best_d) {
      best_d = d;
      best = k;
    }
  }
  return best;
}

namespace {

// How far an edge's two ends lie from its curve, sampled as `samples` at parameters `at` (none
// for a polyline, which is its samples): for each end, its distance to the curve between the
// samples either side of the one nearest it.
template <class F>
double ends_off(const F& f, const std::vector<Vec3>& samples, const std::vector<double>& at, const Vec3& from,
                std::size_t i, const Vec3& to, std::size_t j, std::uint64_t& evaluated) {
  const std::size_t n = samples.size();
  const auto off = [&](const Vec3& q, std::size_t k) {
    const std::size_t before = k > 0 ? k - 1 : k, after = k + 1 < n ? k + 1 : k;
    if (at.size() != n) {
      return std::min(chord_distance(q, samples[before], samples[k]), chord_distance(q, samples[k], samples[after]));
    }
    return off_curve(f, q, std::min(at[before], at[after]), std::max(at[before], at[after]), evaluated);
  };
  return std::max(off(from, i), off(to, j));
}

// The samples of a curve from the one nearest `from` to the one nearest `to`, travelling
// along the samples (against them unless `along`); round a closed curve past its end, and the
// whole of it when both are the same sample. The ends are `from` and `to` themselves, and
// between ends farther apart than `apart` a sample closer than that to one is left out.
// `off`, when given, gets how far they lie from curve f, which the samples are of at the
// parameters `at` (see ends_off).
template <class F>
std::vector<Vec3> stretch(std::vector<Vec3> samples, const Vec3& from, const Vec3& to, bool along, double apart,
                          const F& f, std::vector<double> at, double* off, std::uint64_t& evaluated) {
  if (!along) {
    std::reverse(samples.begin(), samples.end());
    std::reverse(at.begin(), at.end());
  }
  if (samples.size() < 2) return {from, to};
  const std::size_t n = samples.size();
  const bool closed = distance2(samples.front(), samples.back()) <= 1e-20 + 1e-12 * distance2(samples.front(), samples[n / 2]);
  std::size_t i = nearest(samples, from), j = nearest(samples, to);
  if (off != nullptr) *off = ends_off(f, samples, at, from, i, to, j, evaluated);
  if (closed && i == n - 1) i = 0;
  if (closed && j == 0) j = n - 1;
  std::vector<Vec3> out;
  if (j > i) {
    out.assign(samples.begin() + static_cast<std::ptrdiff_t>(i), samples.begin() + static_cast<std::ptrdiff_t>(j) + 1);
  } else if (closed) {
    out.assign(samples.begin() + static_cast<std::ptrdiff_t>(i), samples.end());
    out.insert(out.end(), samples.begin() + 1, samples.begin() + static_cast<std::ptrdiff_t>(j) + 1);
  } else {
    // An open curve whose points run the other way: the vertices are the truth.
    out.assign(samples.begin() + static_cast<std::ptrdiff_t>(j), samples.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    std::reverse(out.begin(), out.end());
  }
  if (out.size() < 2) return {from, to};
  out.front() = from;
  out.back() = to;
  if (!(apart > 0.0) || length(to - from) < apart) return out;
  std::size_t first = 1, last = out.size() - 1;
  while (first < last && length(out[first] - from) < apart) ++first;
  while (last > first && length(out[last - 1] - to) < apart) --last;
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(last), out.end() - 1);
  out.erase(out.begin() + 1, out.begin() + static_cast<std::ptrdiff_t>(first));
  return out;
}

// A conic from `from` to `to` by angle, increasing when `along`; a whole turn when they are
// one point. Between them it passes the whole steps of its own angle (see steps_per_turn),
// none within a quarter step of either end or closer than `apart` to one, and as many more
// points as its chords need (an ellipse's sharp ends) while none comes closer than `apart`.
// But whatever its size, no two of its points are nearly half a turn apart or more (within a
// twentieth of a turn, past any rounding of its ends): a chord of half a turn runs through the
// conic's middle, and one of more runs the other way round it, so that a face on a cylinder or
// a cone about it could not be told which way round it reaches.
// `off`, when given, gets how far `from` and `to` lie from the conic.
std::vector<Vec3> conic_arc(const Conic& c, const Vec3& from, const Vec3& to, bool along, double apart,
                            std::uint64_t& evaluated, double* off) {
  const auto t0 = conic_parameter(c, from);
  const auto t1 = conic_parameter(c, to);
  if (!t0 || !t1) return {from, to};
  if (off != nullptr) {
    // A point's angle in the conic's frame is its nearest point's on a circle and near it on an
    // ellipse: sought within a tenth of a turn either side.
    const auto point = [&](double t) { return conic_point(c, t); };
    constexpr double kReach = kTurn / 10;
    *off = std::max(off_curve(point, from, *t0 - kReach, *t0 + kReach, evaluated),
                    off_curve(point, to, *t1 - kReach, *t1 + kReach, evaluated));
  }
  double sweep = along ? *t1 - *t0 : *t0 - *t1;
  sweep = std::fmod(sweep, kTurn);
  if (sweep < 0.0) sweep += kTurn;
  if (from == to || sweep < 1e-12) sweep = kTurn;
  if (!along) sweep = -sweep;
  const double step = kTurn / steps_per_turn(std::min(std::abs(c.a), std::abs(c.b)), apart), end = *t0 + sweep;
  std::vector<double> ts{*t0};
  if (sweep > 0.0) {
    for (double k = std::ceil((*t0 + step / 4) / step); k * step < end - step / 4; ++k) ts.push_back(k * step);
  } else {
    for (double k = std::floor((*t0 - step / 4) / step); k * step > end + step / 4; --k) ts.push_back(k * step);
  }
  ts.push_back(end);
  std::vector<Vec3> out = refine_curve([&](double t) { return conic_point(c, t); }, ts, apart, kMaxEdgePoints,
                                       evaluated, nullptr, 0.45 * kTurn);
  out.front() = from;
  out.back() = to;
  return out;
}

// A point of a trimming select: its cartesian point, else its parameter placed on the basis.
std::optional<Vec3> trim_point(const Ctx& ctx, const Args& args, std::size_t i, const Entity& basis,
                              std::string_view& why) {
  const auto v = args.at(i);
  if (!v) return std::nullopt;
  const Value list = v->unwrapped();
  if (list.kind() != ValueKind::List) return std::nullopt;
  std::optional<double> parameter;
  for (const Value element : list.elements()) {
    const Value u = element.unwrapped();
    if (u.kind() == ValueKind::Reference) {
      if (const auto p = decode_cartesian_point(ctx, u.reference())) return *p;
    } else if (const auto n = u.number(); n && !parameter) {
      parameter = *n;
    }
  }
  if (!parameter) return std::nullopt;
  const std::string_view type = upper(ctx, basis);
  if (type == "IFCCIRCLE" || type == "IFCELLIPSE") {
    const auto c = decode_conic(ctx, basis.id());
    if (!c) return std::nullopt;
    return conic_point(*c, *parameter * ctx.plane_angle_factor);
  }
  if (type == "IFCLINE") {
    const Args line(basis);
    const auto pnt = line.require_reference(0);
    const auto dir = line.require_reference(1);
    if (!pnt || !dir) return std::nullopt;
    const auto origin = decode_cartesian_point(ctx, *pnt);
    const auto vector = ctx.entity(*dir);
    if (!origin || !vector) return std::nullopt;
    const Args vargs(*vector);
    const auto orientation = vargs.require_reference(0);
    const auto magnitude = vargs.require_real(1);
    if (!orientation || !magnitude) return std::nullopt;
    const auto d = decode_direction(ctx, *orientation);
    if (!d) return std::nullopt;
    return *origin + normalise_or_zero(*d) * (*parameter * *magnitude);
  }
  if (type == "IFCBSPLINECURVEWITHKNOTS" || type == "IFCRATIONALBSPLINECURVEWITHKNOTS") {
    const auto c = decode_spline_curve(ctx, basis, why);
    if (!c) return std::nullopt;
    return spline_point(*c, *parameter);
  }
  return std::nullopt;
}

// How far `from` and `to` lie from IfcLine `line`, the whole line through its point along its
// direction; none when it cannot be read.
std::optional<double> line_off(const Ctx& ctx, const Entity& line, const Vec3& from, const Vec3& to) {
  const Args args(line);
  const auto pnt = args.require_reference(0);
  const auto vector = args.require_reference(1);
  if (!pnt || !vector) return std::nullopt;
  const auto origin = decode_cartesian_point(ctx, *pnt);
  const auto v = ctx.entity(*vector);
  if (!origin || !v) return std::nullopt;
  const auto orientation = Args(*v).require_reference(0);
  if (!orientation) return std::nullopt;
  const auto d = decode_direction(ctx, *orientation);
  if (!d) return std::nullopt;
  const Vec3 u = normalise_or_zero(*d);
  if (u == Vec3{}) return std::nullopt;
  const auto off = [&](const Vec3& q) {
    const Vec3 w = q - *origin;
    return length(w - u * dot(w, u));
  };
  return std::max(off(from), off(to));
}

}  // namespace

std::optional<std::vector<Vec3>> curve_points(const Ctx& ctx, std::uint32_t id, std::optional<Vec3> from,
                                              std::optional<Vec3> to, bool along, std::string_view& why, double apart,
                                              double* off) {
  auto e = ctx.entity(id);
  if (!e) return std::nullopt;
  bool trimmed = false;  // the ends are a trimmed curve's trims, not an edge's vertices
  for (int depth = 0; upper(ctx, *e) == "IFCTRIMMEDCURVE"; ++depth) {
    if (depth >= kMaxTrimDepth) {
      name_bound(why, kTrimTooDeep);
      return std::nullopt;
    }
    const Args args(*e);
    const auto basis_id = args.require_reference(0);
    if (!basis_id) return std::nullopt;
    const auto basis = ctx.entity(*basis_id);
    if (!basis) return std::nullopt;
    if (!from || !to) {
      from = trim_point(ctx, args, 1, *basis, why);
      to = trim_point(ctx, args, 2, *basis, why);
      if (!from || !to) return std::nullopt;
      trimmed = true;
    }
    along = along == flag_at(args, 3);
    e = basis;
  }
  const std::string_view type = upper(ctx, *e);
  if (type == "IFCLINE") {
    if (!from || !to) return std::nullopt;
    if (off != nullptr && !trimmed) *off = line_off(ctx, *e, *from, *to).value_or(kNone);
    // Between its trims a line runs along its vector where its sense agrees, against it where
    // not, whichever trim is written first; between an edge's vertices, from one to the other.
    if (trimmed) {
      const auto vector = Args(*e).require_reference(1);
      const auto v = vector ? ctx.entities->find(*vector) : std::nullopt;
      const auto orientation = v ? Args(*v).require_reference(0) : Decoded<std::uint32_t>(0u);
      const auto d = v && orientation ? decode_direction(ctx, *orientation) : Decoded<Vec3>(Vec3{});
      if (d && (dot(*to - *from, *d) < 0.0) == along) std::swap(*from, *to);
    }
    return std::vector<Vec3>{*from, *to};
  }
  if (type == "IFCCIRCLE" || type == "IFCELLIPSE") {
    const auto c = decode_conic(ctx, e->id());
    if (!c) return std::nullopt;
    if (!from || !to) from = to = conic_point(*c, 0.0);
    std::uint64_t evaluated = 0;
    auto arc = conic_arc(*c, *from, *to, along, apart, evaluated, trimmed ? nullptr : off);
    if (!ctx.take_work(core::times(evaluated, core::kWorkPerCurvePoint))) return std::nullopt;
    return arc;
  }
  std::vector<Vec3> samples;
  std::vector<double> at;
  std::optional<SplineCurve> spline;
  if (type == "IFCPOLYLINE") {
    // Drawn straight between its points, as a poly loop is: each point costs what one of a
    // loop does, taken from the file's budget as it is decoded and from its work here. The
    // bound is known from the list before any point is decoded.
    if (const auto listed = Args(*e).opt_list_reference(0); listed && *listed && (*listed)->size() > kMaxCurvePoints) {
      name_bound(why, kCurveTooLarge);
      return std::nullopt;
    }
    auto points = decode_polyline(ctx, e->id());
    if (!points || points->size() < 2) return std::nullopt;
    if (!ctx.take_work(core::times(points->size(), core::kWorkPerCurvePoint))) return std::nullopt;
    samples = std::move(*points);
  } else if (type == "IFCBSPLINECURVEWITHKNOTS" || type == "IFCRATIONALBSPLINECURVEWITHKNOTS") {
    spline = decode_spline_curve(ctx, *e, why);
    if (!spline) return std::nullopt;
    std::uint64_t evaluated = 0;
    samples = spline_samples(*spline, apart, evaluated, at);
    if (!ctx.take_work(core::times(evaluated, core::kWorkPerCurvePoint + curve_eval_steps(*spline)))) {
      return std::nullopt;
    }
  } else if (!from && !to) {
    // Composite and other curves as the other curve readers draw them.
    DecodeCache cache;
    auto points = decode_directrix_polyline(ctx, cache, id);
    if (!points) name_bound(why, points.error().left_out());
    if (!points || points->size() < 2) return std::nullopt;
    if (!along) std::reverse(points->begin(), points->end());
    return std::move(*points);
  } else {
    return std::nullopt;
  }
  if (!from || !to) {
    if (!along) std::reverse(samples.begin(), samples.end());
    return samples;
  }
  // A polyline's points are as written, those by its vertices too.
  std::uint64_t evaluated = 0;
  const auto point = [&](double t) { return spline ? spline_point(*spline, t) : Vec3{}; };
  auto out = stretch(std::move(samples), *from, *to, along, type == "IFCPOLYLINE" ? 0.0 : apart, point, std::move(at),
                     trimmed ? nullptr : off, evaluated);
  const std::uint64_t steps = core::kWorkPerCurvePoint + (spline ? curve_eval_steps(*spline) : 0);
  if (evaluated > 0 && !ctx.take_work(core::times(evaluated, steps))) {
    return std::nullopt;
  }
  return out;
}

namespace {

std::optional<Vec3> vertex_point(const Ctx& ctx, std::uint32_t id) {
  const auto vertex = ctx.entity(id);
  if (!vertex) return std::nullopt;
  const auto geometry = Args(*vertex).require_reference(0);
  if (!geometry) return std::nullopt;
  const auto p = decode_cartesian_point(ctx, *geometry);
  if (!p) return std::nullopt;
  return *p;
}

// The distance squared from p to the chord from a to b.
double chord_distance2(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab = b - a;
  const double reach = dot(ab, ab);
  const double t = reach > 0.0 ? std::clamp(dot(p - a, ab) / reach, 0.0, 1.0) : 0.0;
  return distance2(p, a + ab * t);
}

// Whether each point of `a` lies within `apart` (squared: `apart2`) of a chord of `b`, walking
// along `b` as `a` runs; `closer` is set where one of them but its ends lies closer than `apart`
// to an end of that chord.
bool keeps_near(const std::vector<Vec3>& a, const std::vector<Vec3>& b, double apart2, bool& closer,
                std::uint64_t& steps) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Vec3& p = a[i];
    double d = chord_distance2(p, b[j], b[j + 1]);
    ++steps;
    while (j + 2 < b.size()) {
      const double next = chord_distance2(p, b[j + 1], b[j + 2]);
      ++steps;
      if (next > d) break;
      d = next;
      ++j;
    }
    if (!(d <= apart2)) return false;
    if (i > 0 && i + 1 < a.size() && (distance2(p, b[j]) < apart2 || distance2(p, b[j + 1]) < apart2)) closer = true;
  }
  return true;
}

}  // namespace

bool run_as_one(const std::vector<Vec3>& a, const std::vector<Vec3>& b, double apart, std::uint64_t& steps) {
  if (a.size() < 2 || b.size() < 2 || !(apart > 0.0)) return false;
  // The cosine of the widest angle between end chords taken as alongside.
  constexpr double kAlongside = 0.5;
  const auto alongside = [](const Vec3& u, const Vec3& v) {
    const double uu = dot(u, u), vv = dot(v, v);
    return uu > 0.0 && vv > 0.0 && dot(u, v) > kAlongside * std::sqrt(uu * vv);
  };
  if (!alongside(a[1] - a[0], b[1] - b[0]) || !alongside(a.back() - a[a.size() - 2], b.back() - b[b.size() - 2])) {
    return false;
  }
  const double apart2 = apart * apart;
  bool closer = false;
  return keeps_near(a, b, apart2, closer, steps) && keeps_near(b, a, apart2, closer, steps) && closer;
}

std::optional<std::vector<Vec3>> sample_edge(const Ctx& ctx, const Entity& edge, std::string_view& why, double apart,
                                             double* off) {
  const Args args(edge);
  const auto start = args.require_reference(0);
  const auto end = args.require_reference(1);
  const auto geometry = args.require_reference(2);
  if (!start || !end || !geometry) return std::nullopt;
  const auto from = vertex_point(ctx, *start);
  const auto to = vertex_point(ctx, *end);
  if (!from || !to) return std::nullopt;
  if (off != nullptr) *off = kNone;
  auto points = curve_points(ctx, *geometry, *from, *to, flag_at(args, 3), why, apart, off);
  if (!points || points->size() < 2) return std::nullopt;
  if (!std::all_of(points->begin(), points->end(), [](const Vec3& p) { return finite(p); })) return std::nullopt;
  return points;
}

}  // namespace brelo::ifc::curved
