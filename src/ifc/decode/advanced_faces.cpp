#include "ifc/decode/advanced_faces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/budget.hpp"
#include "core/polygon.hpp"
#include "ifc/decode/cache.hpp"
#include "ifc/decode/curves.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/decode/flags.hpp"
#include "ifc/decode/parameter_mesh.hpp"
#include "ifc/decode/points.hpp"
#include "support/recent_hashes.hpp"
#include "support/siphash.hpp"
namespace brelo::ifc {

namespace {

// Yields the value of an optional, or returns none from the enclosing function.
#define BRELO_OR_NONE(expr)                         \
  __extension__({                                   \
    auto&& brelo_or_none_ = (expr);                 \
    if (!brelo_or_none_) return std::nullopt;       \
    std::move(*brelo_or_none_);                     \
  })

constexpr double kTurn = 2.0 * std::numbers::pi;
// Chords of curved edges and triangles of curved faces stray from their curve or surface by at
// most this share of their own length: an arc is drawn in steps of at most about 0.13 radians.
constexpr double kChordRatio = 1.0 / 60.0;
// The steps of a conic's own angle its arcs are drawn at, a whole turn's (the chord of one
// strays from its circle by 1/61 of its length): arcs of one conic meet at the same points
// whichever vertices they run between.
constexpr double kStepsPerTurn = 48.0;
constexpr double kNone = std::numeric_limits<double>::infinity();
// Samples of each knot span of a curved B-spline curve before its chords are tested; a span
// of degree 1 is straight.
constexpr int kStepsPerSpan = 4;
constexpr int kMaxDegree = 32;
// Trimmed curves over trimmed curves: a file cannot make this chain longer.
constexpr int kMaxTrimDepth = 8;
// A curved face's triangles may stray from its surface by this share of the face's size
// however small they are: bends too fine to see are not chased with ever smaller triangles.
constexpr double kNearShare = 1.0 / 1000.0;
// A face's triangles are split no further than a thousandth of its size: a crease inside a
// face (a B-spline's repeated knot) never comes within the chords' share of its length.
constexpr double kLeastSplit = 1e-3;
// What the report says of geometry the bounds leave out.
constexpr std::string_view kFaceTooLarge = "a curved face of more than 65,536 triangles";
constexpr std::string_view kSurfacesTooLarge = "curved faces past 16,777,216 triangles in all";
constexpr std::string_view kSurfaceDegreeTooHigh = "a B-spline surface of degree above 32";
constexpr std::string_view kCurveDegreeTooHigh = "a B-spline edge curve of degree above 32";
constexpr std::string_view kTrimTooDeep = "trimmed curves nested more than 8 levels deep";

// Notes the first bound that turned something away in `why`; a later one is a consequence.
void name_bound(std::string_view& why, std::string_view reason) {
  if (why.empty()) why = reason;
}

std::string_view upper(const Ctx& ctx, const Entity& e) { return ctx.entities->type_upper(e.type()); }

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

double distance2(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return dot(d, d);
}

// The steps of the faces' loops, taken from the file's work a batch at a time (a call for each
// point would cost about what the point does) and counted in the document's statistics.
class Meter {
 public:
  Meter(const Ctx& ctx, SurfaceBudget& stats) : ctx_(ctx), stats_(stats) {}

  bool carried(std::size_t points) {
    stats_.points_carried += points;
    return take(points);
  }
  bool tested(std::size_t segments) {
    stats_.segments_tested += segments;
    return take(segments);
  }
  bool meshed(std::uint64_t steps) {
    stats_.mesh_steps += steps;
    return take(steps);
  }
  // `points` points of a B-spline surface evaluated, `each` steps apiece.
  bool evaluated(std::uint64_t points, std::uint64_t each) {
    if (points == 0 || each == 0) return true;
    stats_.surface_points_evaluated += points;
    return take(core::times(points, each));
  }
  // False once the file's work is spent; a loop may run on for up to a batch before it hears.
  bool take(std::uint64_t steps) {
    pending_ += steps;
    return pending_ < kBatch || flush();
  }
  bool flush() {
    const bool ok = ctx_.take_work(pending_);
    pending_ = 0;
    return ok;
  }

 private:
  static constexpr std::uint64_t kBatch = std::uint64_t{1} << 14;
  const Ctx& ctx_;
  SurfaceBudget& stats_;
  std::uint64_t pending_ = 0;
};

// ---------------------------------------------------------------------------------------------
// B-spline bases

// Knots repeated by their multiplicities; none unless the vector has exactly `length` entries.
std::optional<std::vector<double>> knot_vector(const Args& args, std::size_t mults_at, std::size_t knots_at,
                                               std::size_t length) {
  const auto mults_value = args.at(mults_at);
  const auto knots_value = args.at(knots_at);
  if (!mults_value || !knots_value) return std::nullopt;
  const auto mults = read_real_list(*mults_value);
  const auto knots = read_real_list(*knots_value);
  if (!mults || !knots || mults->size() != knots->size()) return std::nullopt;
  std::vector<double> out;
  out.reserve(length);
  for (std::size_t k = 0; k < knots->size(); ++k) {
    const double m = (*mults)[k];
    if (!(m >= 0.0) || m > static_cast<double>(length - out.size())) return std::nullopt;
    out.insert(out.end(), static_cast<std::size_t>(m), (*knots)[k]);
  }
  if (out.size() != length) return std::nullopt;
  for (std::size_t k = 1; k < out.size(); ++k) {
    if (!(out[k] >= out[k - 1])) return std::nullopt;
  }
  return out;
}

// The degree at `i`; none when it cannot be read or passes kMaxDegree, which `too_high`
// names in `why`.
std::optional<int> degree_at(const Args& args, std::size_t i, std::string_view& why, std::string_view too_high) {
  const auto v = args.at(i);
  if (!v) return std::nullopt;
  const auto n = v->unwrapped().number();
  if (n && *n > kMaxDegree) name_bound(why, too_high);
  if (!n || !(*n >= 1.0) || *n > kMaxDegree) return std::nullopt;
  return static_cast<int>(*n);
}

// The knot span holding t: the last k in [p, n) with knots[k] <= t, clamped to the domain.
std::size_t find_span(const std::vector<double>& knots, std::size_t n, int p, double t) {
  const auto first = static_cast<std::size_t>(p);
  if (!(t > knots[first])) return first;
  if (t >= knots[n]) {
    std::size_t k = n - 1;
    while (k > first && knots[k] >= knots[n]) --k;
    return k;
  }
  const auto it = std::upper_bound(knots.begin() + static_cast<std::ptrdiff_t>(first),
                                   knots.begin() + static_cast<std::ptrdiff_t>(n), t);
  return static_cast<std::size_t>(it - knots.begin()) - 1;
}

// The p + 1 basis functions that do not vanish at t in `span`.
void basis(const std::vector<double>& knots, std::size_t span, int p, double t, double* out) {
  double left[kMaxDegree + 1];
  double right[kMaxDegree + 1];
  out[0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = t - knots[span + 1 - static_cast<std::size_t>(j)];
    right[j] = knots[span + static_cast<std::size_t>(j)] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double den = right[r + 1] + left[j - r];
      const double temp = den != 0.0 ? out[r] / den : 0.0;
      out[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    out[j] = saved;
  }
}

// Distinct parameter values spanning each non-empty knot span of [knots[p], knots[n]] in
// `steps` equal parts, the ends included.
std::vector<double> span_samples(const std::vector<double>& knots, std::size_t n, int p, int steps,
                                 std::size_t most) {
  std::vector<double> out;
  const auto first = static_cast<std::size_t>(p);
  std::size_t spans = 0;
  for (std::size_t k = first; k < n; ++k) spans += knots[k + 1] > knots[k] ? 1 : 0;
  if (spans == 0) return {knots[first]};
  if (spans > most) {
    // More spans than samples: evenly in the parameter instead.
    for (std::size_t k = 0; k <= most; ++k) {
      out.push_back(knots[first] + (knots[n] - knots[first]) * static_cast<double>(k) / static_cast<double>(most));
    }
    return out;
  }
  const std::size_t per = std::clamp<std::size_t>(most / spans, 1, static_cast<std::size_t>(steps));
  out.reserve(spans * per + 1);
  for (std::size_t k = first; k < n; ++k) {
    if (!(knots[k + 1] > knots[k])) continue;
    for (std::size_t s = 0; s < per; ++s) {
      out.push_back(knots[k] + (knots[k + 1] - knots[k]) * static_cast<double>(s) / static_cast<double>(per));
    }
  }
  out.push_back(knots[n]);
  return out;
}

// The points of curve f at the parameters `ts` and between them: each stretch whose middle
// strays from its chord by more than kChordRatio of the chord's length is halved, again and
// again, while the points stay within `most` (past it the curve is drawn as it stands).
// `evaluated` counts the points of f worked out; `at`, when given, gets each point's parameter.
template <class F>
std::vector<Vec3> refine_curve(const F& f, const std::vector<double>& ts, std::size_t most, std::uint64_t& evaluated,
                               std::vector<double>* at = nullptr) {
  std::vector<Vec3> out;
  if (ts.empty()) return out;
  struct Stretch {
    double a, b;
    Vec3 pa, pb;
  };
  std::vector<Stretch> pending;
  out.reserve(ts.size());
  Vec3 before = f(ts[0]);
  ++evaluated;
  out.push_back(before);
  if (at != nullptr) at->push_back(ts[0]);
  for (std::size_t k = 1; k < ts.size(); ++k) {
    const Vec3 after = f(ts[k]);
    ++evaluated;
    pending.push_back({ts[k - 1], ts[k], before, after});
    while (!pending.empty()) {
      const Stretch st = pending.back();
      pending.pop_back();
      const double mid = (st.a + st.b) / 2;
      // Room is kept for the point each waiting stretch ends at and for those still to come.
      if (out.size() + pending.size() + (ts.size() - k) + 1 < most && mid != st.a && mid != st.b) {
        const Vec3 pm = f(mid);
        ++evaluated;
        if (length(pm - (st.pa + st.pb) * 0.5) > kChordRatio * length(st.pb - st.pa)) {
          pending.push_back({mid, st.b, pm, st.pb});
          pending.push_back({st.a, mid, st.pa, pm});
          continue;
        }
      }
      out.push_back(st.pb);
      if (at != nullptr) at->push_back(st.b);
    }
    before = after;
  }
  return out;
}

struct SplineCurve {
  int p = 1;
  std::vector<Vec3> points;
  std::vector<double> weights;  // empty: all 1
  std::vector<double> knots;
};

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

// The steps of one point of a B-spline curve besides the point's own: its sum over p + 1
// control points and the p(p + 1)/2 terms of its basis, sixteen of them a step.
std::uint64_t curve_eval_steps(const SplineCurve& c) {
  const auto p = static_cast<std::uint64_t>(c.p);
  return (p + 1 + p * (p + 1) / 2) / 16;
}

// A few points a knot span, then as many more as its chords need; a straight B-spline (degree
// 1, not rational) at its knots.
std::vector<Vec3> spline_samples(const SplineCurve& c, std::uint64_t& evaluated) {
  const std::size_t n = c.points.size();
  const bool straight = c.p == 1 && c.weights.empty();
  const auto ts = span_samples(c.knots, n, c.p, straight ? 1 : kStepsPerSpan, kMaxEdgePoints - 1);
  if (!straight) return refine_curve([&](double t) { return spline_point(c, t); }, ts, kMaxEdgePoints, evaluated);
  std::vector<Vec3> out;
  out.reserve(ts.size());
  for (const double t : ts) out.push_back(spline_point(c, t));
  evaluated += ts.size();
  return out;
}

// ---------------------------------------------------------------------------------------------
// Curves between two points on them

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

// The samples of a curve from the one nearest `from` to the one nearest `to`, travelling
// along the samples (against them unless `along`); round a closed curve past its end, and the
// whole of it when both are the same sample. The ends are `from` and `to` themselves.
std::vector<Vec3> stretch(std::vector<Vec3> samples, const Vec3& from, const Vec3& to, bool along) {
  if (!along) std::reverse(samples.begin(), samples.end());
  if (samples.size() < 2) return {from, to};
  const std::size_t n = samples.size();
  const bool closed = distance2(samples.front(), samples.back()) <= 1e-20 + 1e-12 * distance2(samples.front(), samples[n / 2]);
  std::size_t i = nearest(samples, from), j = nearest(samples, to);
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
  return out;
}

// A conic from `from` to `to` by angle, increasing when `along`; a whole turn when they are
// one point. Between them it passes the whole steps of its own angle, none within a quarter
// step of either end, and as many more points as its chords need (an ellipse's sharp ends).
std::vector<Vec3> conic_arc(const Conic& c, const Vec3& from, const Vec3& to, bool along, std::uint64_t& evaluated) {
  const auto t0 = conic_parameter(c, from);
  const auto t1 = conic_parameter(c, to);
  if (!t0 || !t1) return {from, to};
  double sweep = along ? *t1 - *t0 : *t0 - *t1;
  sweep = std::fmod(sweep, kTurn);
  if (sweep < 0.0) sweep += kTurn;
  if (from == to || sweep < 1e-12) sweep = kTurn;
  if (!along) sweep = -sweep;
  const double step = kTurn / kStepsPerTurn, end = *t0 + sweep;
  std::vector<double> ts{*t0};
  if (sweep > 0.0) {
    for (double k = std::ceil((*t0 + step / 4) / step); k * step < end - step / 4; ++k) ts.push_back(k * step);
  } else {
    for (double k = std::floor((*t0 - step / 4) / step); k * step > end + step / 4; --k) ts.push_back(k * step);
  }
  ts.push_back(end);
  std::vector<Vec3> out = refine_curve([&](double t) { return conic_point(c, t); }, ts, kMaxEdgePoints, evaluated);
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

// The points of curve `id` from `from` to `to`, in its own direction when `along`. Without
// ends, a bounded curve is taken whole (a trimmed curve between its trims). None, with the
// bound in `why` when one is the cause, when it cannot be drawn.
std::optional<std::vector<Vec3>> curve_points(const Ctx& ctx, std::uint32_t id, std::optional<Vec3> from,
                                              std::optional<Vec3> to, bool along, std::string_view& why) {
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
    auto arc = conic_arc(*c, *from, *to, along, evaluated);
    if (!ctx.take_work(core::times(evaluated, core::kWorkPerCurvePoint))) return std::nullopt;
    return arc;
  }
  std::vector<Vec3> samples;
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
    const auto c = decode_spline_curve(ctx, *e, why);
    if (!c) return std::nullopt;
    std::uint64_t evaluated = 0;
    samples = spline_samples(*c, evaluated);
    if (!ctx.take_work(core::times(evaluated, core::kWorkPerCurvePoint + curve_eval_steps(*c)))) return std::nullopt;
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
  return stretch(std::move(samples), *from, *to, along);
}

std::optional<Vec3> vertex_point(const Ctx& ctx, std::uint32_t id) {
  const auto vertex = ctx.entity(id);
  if (!vertex) return std::nullopt;
  const auto geometry = Args(*vertex).require_reference(0);
  if (!geometry) return std::nullopt;
  const auto p = decode_cartesian_point(ctx, *geometry);
  if (!p) return std::nullopt;
  return *p;
}

// ---------------------------------------------------------------------------------------------
// Surfaces

enum class Kind { Cylinder, Cone, Sphere, Torus, Revolution, Extrusion, Spline };

struct Frame {
  Vec3 o;
  Vec3 x{1.0, 0.0, 0.0};
  Vec3 y{0.0, 1.0, 0.0};
  Vec3 z{0.0, 0.0, 1.0};
};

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

struct Surface {
  Kind kind = Kind::Cylinder;
  Frame f;
  double r = 0.0;       // radius; the torus's major radius
  double r2 = 0.0;      // the torus's minor radius
  double slope = 0.0;   // the cone's radius gained per unit of height
  std::vector<Vec2> profile;  // revolution: (height along the axis, distance from it)
  std::vector<Vec3> path;     // extrusion: the swept curve, placed
  Vec3 dir;                   // extrusion: unit direction
  // B-spline surface.
  int pu = 1, pv = 1;
  std::size_t nu = 0, nv = 0;
  std::vector<Vec3> points;  // nu × nv, u major
  std::vector<double> weights;
  std::vector<double> ku, kv;
  std::uint64_t eval_steps = 0;  // of one point (spline_eval_steps); the other kinds take none
  // Where it bends sharply, along u and along v (see creases_of), found once for all its faces.
  std::array<std::vector<double>, 2> creases;
  // Parameter space.
  double period_u = 0.0, period_v = 0.0;
  double u0 = -kNone, u1 = kNone, v0 = -kNone, v1 = kNone;
};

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

Vec3 spline_surface_point(const Surface& s, double u, double v) {
  const std::size_t su = find_span(s.ku, s.nu, s.pu, u);
  const std::size_t sv = find_span(s.kv, s.nv, s.pv, v);
  double bu[kMaxDegree + 1];
  double bv[kMaxDegree + 1];
  basis(s.ku, su, s.pu, u, bu);
  basis(s.kv, sv, s.pv, v, bv);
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
      const Vec2 hr = lerp_profile(s.profile, v);
      return s.f.o + s.f.z * hr.x + around(s.f, u) * hr.y;
    }
    case Kind::Extrusion:
      return lerp_path(s.path, u) + s.dir * v;
    case Kind::Spline:
      return spline_surface_point(s, std::clamp(u, s.u0, s.u1), std::clamp(v, s.v0, s.v1));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// The nearest point of a polyline (a revolved profile, an extrusion's path)

bool finite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
double magnitude(const Vec2& p) { return std::max(std::abs(p.x), std::abs(p.y)); }
double magnitude(const Vec3& p) { return std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}); }
Vec2 lowest(const Vec2& a, const Vec2& b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
Vec3 lowest(const Vec3& a, const Vec3& b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec2 highest(const Vec2& a, const Vec2& b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
Vec3 highest(const Vec3& a, const Vec3& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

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
struct SegmentBox {
  P lo, hi;
};

// The segments of a polyline boxed in a tree, built once for its surface, so that the segment
// nearest a point is found without testing them all: a face of thousands of loop points on a
// profile of thousands would otherwise take millions of tests, and again for every face. The
// answer is the one nearest_parameter gives, to the bit: the same distances, computed alike,
// and the first segment of the least one.
template <class P>
struct SegmentIndex {
  // Each distinct segment (its two ends, bit for bit) at its first occurrence, in order: a
  // later copy is exactly as far from any point and loses to the first.
  std::vector<std::uint32_t> segments;
  // The boxes of kLeafSegments consecutive entries of `segments`, then of pairs of those, level
  // by level up to one.
  std::vector<std::vector<SegmentBox<P>>> levels;
  double magnitude = 0.0;  // largest coordinate of the polyline
  bool built = false;      // false: the polyline is searched segment by segment
};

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

// Newton's method on the distance from q, from `start`, staying in the domain; `evaluated`
// counts the surface's points it works out.
Vec2 newton(const Surface& s, const Vec3& q, Vec2 uv, std::uint64_t& evaluated) {
  const double hu = 1e-7 * std::max(1.0, s.u1 - s.u0), hv = 1e-7 * std::max(1.0, s.v1 - s.v0);
  for (int iter = 0; iter < 12; ++iter) {
    evaluated += 3;
    const Vec3 p = eval(s, uv);
    const double du_sign = uv.x + hu <= s.u1 ? 1.0 : -1.0;
    const double dv_sign = uv.y + hv <= s.v1 ? 1.0 : -1.0;
    const Vec3 su = (eval(s, {uv.x + du_sign * hu, uv.y}) - p) * (du_sign / hu);
    const Vec3 sv = (eval(s, {uv.x, uv.y + dv_sign * hv}) - p) * (dv_sign / hv);
    const Vec3 r = q - p;
    const double a = dot(su, su), b = dot(su, sv), c = dot(sv, sv);
    const double det = a * c - b * b;
    if (!(std::abs(det) > 1e-300)) break;
    const double ru = dot(su, r), rv = dot(sv, r);
    const double du = (c * ru - b * rv) / det, dv = (a * rv - b * ru) / det;
    if (!std::isfinite(du) || !std::isfinite(dv)) break;
    const Vec2 next{std::clamp(uv.x + du, s.u0, s.u1), std::clamp(uv.y + dv, s.v0, s.v1)};
    const bool done = std::abs(next.x - uv.x) <= 1e-12 * (s.u1 - s.u0) && std::abs(next.y - uv.y) <= 1e-12 * (s.v1 - s.v0);
    uv = next;
    if (done) break;
  }
  return uv;
}

// Samples of a B-spline surface for the first guess of its inversion.
struct Seeds {
  std::vector<Vec2> uv;
  std::vector<Vec3> points;
  double size2 = 0.0;  // squared diagonal of their box
};

Seeds seeds_of(const Surface& s) {
  Seeds out;
  const auto us = span_samples(s.ku, s.nu, s.pu, 2, 16);
  const auto vs = span_samples(s.kv, s.nv, s.pv, 2, 16);
  for (const double u : us) {
    for (const double v : vs) {
      out.uv.push_back({u, v});
      out.points.push_back(eval(s, {u, v}));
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

// A decoded surface and what its inversion starts from, which depends on it alone: the seeds
// of a B-spline surface, the index of a revolved profile's or an extrusion's path's segments.
struct SurfaceEntry {
  std::optional<Surface> surface;
  // The bound that turned the surface away, named again at each face on it.
  std::string_view left_out;
  Seeds seeds;
  SegmentIndex<Vec2> profile_index;
  SegmentIndex<Vec3> path_index;
};

// The parameters of a point. `hint`, the previous point's, seeds a B-spline's search, and
// `cursor`, the previous point's nearest segment, a profile's or a path's.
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
  return s;
}

// Surface `id`, or none, with the bound in `why` when one is the cause.
std::optional<Surface> decode_surface(const Ctx& ctx, std::uint32_t id, std::string_view& why) {
  const auto e = ctx.entity(id);
  if (!e) return std::nullopt;
  const std::string_view type = upper(ctx, *e);
  const Args args(*e);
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
  if (type == "IFCSURFACEOFREVOLUTION" || type == "IFCSURFACEOFLINEAREXTRUSION") {
    const auto profile_id = args.require_reference(0);
    const auto position_id = args.opt_reference(1);
    if (!profile_id || !position_id) return std::nullopt;
    const Frame place = BRELO_OR_NONE(position_frame(ctx, *position_id));
    std::vector<Vec3> curve = BRELO_OR_NONE(profile_points(ctx, *profile_id, why));
    for (Vec3& p : curve) p = to_world(place, p);
    if (type == "IFCSURFACEOFREVOLUTION") {
      const auto axis_id = args.require_reference(2);
      if (!axis_id) return std::nullopt;
      const auto axis = decode_axis1_placement(ctx, *axis_id);
      if (!axis) return std::nullopt;
      s.kind = Kind::Revolution;
      s.f.o = to_world(place, axis->location);
      s.f.z = normalise_or_zero(place.x * axis->axis.x + place.y * axis->axis.y + place.z * axis->axis.z);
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
      s.v0 = 0.0;
      s.v1 = static_cast<double>(s.profile.size() - 1);
      return s;
    }
    const auto dir_id = args.require_reference(2);
    const auto depth = args.require_real(3);
    if (!dir_id || !depth) return std::nullopt;
    const auto dir = decode_direction(ctx, *dir_id);
    if (!dir) return std::nullopt;
    s.kind = Kind::Extrusion;
    s.f = place;
    s.dir = normalise_or_zero(place.x * dir->x + place.y * dir->y + place.z * dir->z);
    if (!(std::abs(dot(s.dir, s.f.z)) > 1e-9)) return std::nullopt;
    s.path = std::move(curve);
    s.period_u = 0.0;
    s.u0 = 0.0;
    s.u1 = static_cast<double>(s.path.size() - 1);
    return s;
  }
  if (type == "IFCBSPLINESURFACEWITHKNOTS" || type == "IFCRATIONALBSPLINESURFACEWITHKNOTS") {
    return decode_spline_surface(ctx, *e, why);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Tessellation in the parameter space

// A point of a loop: where it lies on the surface and, for a loop point, where it is exactly.
struct Node {
  Vec2 uv;
  Vec3 p;
};

double wrap_near(double t, double near, double period) {
  if (period <= 0.0) return t;
  return t + period * std::round((near - t) / period);
}

// Whether `r`, a stretch of `loop`, repeats an earlier one point for point, after `done`
// points were carried.
bool repeats_earlier(const std::vector<Vec3>& loop, const LoopRepeat& r, std::size_t done) {
  return r.at == done && r.count > 0 && r.from < r.at && r.count <= r.at - r.from && r.count <= loop.size() - r.at &&
         std::equal(loop.begin() + static_cast<std::ptrdiff_t>(r.from),
                    loop.begin() + static_cast<std::ptrdiff_t>(r.from + r.count),
                    loop.begin() + static_cast<std::ptrdiff_t>(r.at), [](const Vec3& a, const Vec3& b) {
                      return std::memcmp(&a, &b, sizeof a) == 0;
                    });
}

// A loop carried into parameter space, each point within half a period of the one before.
// Where the radius vanishes (a pole, a point on the axis) the angle is that of the next point
// round the loop that has one. A stretch repeating an earlier one takes that one's parameters
// rather than being carried again. None when the file's work is spent.
std::optional<std::vector<Node>> carry_loop(const SurfaceEntry& entry, const std::vector<Vec3>& loop,
                                            std::span<const LoopRepeat> repeats, Meter& meter) {
  const Surface& s = *entry.surface;
  std::vector<Node> nodes;
  nodes.reserve(loop.size());
  std::optional<Vec2> hint;
  std::size_t cursor = std::numeric_limits<std::size_t>::max();
  std::vector<bool> no_angle;
  no_angle.reserve(loop.size());
  // The parameters as carried, before they are kept within half a period of the point before:
  // what a repeated stretch takes.
  std::vector<Vec2> carried;
  if (!repeats.empty()) carried.reserve(loop.size());
  auto next_repeat = repeats.begin();
  std::size_t copy_from = 0, copy_left = 0;
  for (const Vec3& q : loop) {
    const std::size_t k = nodes.size();
    while (copy_left == 0 && next_repeat != repeats.end() && next_repeat->at <= k) {
      if (repeats_earlier(loop, *next_repeat, k)) {
        copy_from = next_repeat->from;
        copy_left = next_repeat->count;
        // Copying the stretch is a pass over it.
        if (!meter.take(copy_left)) return std::nullopt;
      }
      ++next_repeat;
    }
    Vec2 uv;
    if (copy_left > 0) {
      uv = carried[copy_from++];
      --copy_left;
    } else {
      uv = invert(entry, q, hint, cursor, meter);
      if (!meter.carried(1)) return std::nullopt;
    }
    if (!repeats.empty()) carried.push_back(uv);
    const Vec3 d = q - s.f.o;
    const bool axial = s.period_u > 0.0 && std::hypot(dot(d, s.f.x), dot(d, s.f.y)) <= 1e-9 * (1.0 + length(d));
    if (!nodes.empty()) {
      uv.x = wrap_near(uv.x, nodes.back().uv.x, s.period_u);
      uv.y = wrap_near(uv.y, nodes.back().uv.y, s.period_v);
    }
    no_angle.push_back(axial);
    nodes.push_back({uv, q});
    hint = uv;
  }
  // One pass backwards round the ring, from the first point that has an angle, hands each
  // point without one the angle of the next that has one.
  if (const auto first = std::find(no_angle.begin(), no_angle.end(), false); first != no_angle.end()) {
    double next = nodes[static_cast<std::size_t>(first - no_angle.begin())].uv.x;
    for (std::size_t k = nodes.size(); k-- > 0;) {
      if (no_angle[k]) {
        nodes[k].uv.x = next;
      } else {
        next = nodes[k].uv.x;
      }
    }
  }
  for (std::size_t k = 1; k < nodes.size(); ++k) {
    nodes[k].uv.x = wrap_near(nodes[k].uv.x, nodes[k - 1].uv.x, s.period_u);
  }
  // The closing copy of the first point adds nothing to the ring.
  if (nodes.size() > 1 && distance2(nodes.front().p, nodes.back().p) == 0.0) nodes.pop_back();
  return nodes;
}

// How many whole periods a ring runs round.
double turns(const std::vector<Node>& ring, bool in_u, double period) {
  if (period <= 0.0 || ring.size() < 2) return 0.0;
  const double first = in_u ? ring.front().uv.x : ring.front().uv.y;
  const double last = in_u ? ring.back().uv.x : ring.back().uv.y;
  const double closed = wrap_near(first, last, period);
  return std::round((closed - first) / period);
}

// One coordinate of a parameter point: u for axis 0, v for axis 1.
double coordinate(Vec2 p, int axis) { return axis == 0 ? p.x : p.y; }
double period_of(const Surface& s, int axis) { return axis == 0 ? s.period_u : s.period_v; }
Vec2 along_axis(int axis, double d) { return axis == 0 ? Vec2{d, 0.0} : Vec2{0.0, d}; }

// The ring from its point `start` on, each point within half a period of the one before (the
// ring runs on past its first point, as it runs round the surface), the other way round when
// `backwards`.
std::vector<Node> from_point(const Surface& s, const std::vector<Node>& ring, std::size_t start, bool backwards) {
  const std::size_t n = ring.size();
  std::vector<Node> out;
  out.reserve(n);
  out.push_back(ring[start]);
  for (std::size_t k = 1; k < n; ++k) {
    Node q = ring[backwards ? (start + n - k) % n : (start + k) % n];
    q.uv.x = wrap_near(q.uv.x, out.back().uv.x, s.period_u);
    q.uv.y = wrap_near(q.uv.y, out.back().uv.y, s.period_v);
    out.push_back(q);
  }
  return out;
}

// The middle of a ring's box in the parameter plane.
Vec2 middle_of(const std::vector<Node>& ring) {
  Vec2 lo{kNone, kNone}, hi{-kNone, -kNone};
  for (const Node& n : ring) {
    lo = lowest(lo, n.uv);
    hi = highest(hi, n.uv);
  }
  return (lo + hi) * 0.5;
}

// The whole periods along each periodic axis that move `from` nearest `to`.
Vec2 periods_towards(const Surface& s, Vec2 from, Vec2 to) {
  Vec2 shift;
  if (s.period_u > 0.0) shift.x = s.period_u * std::round((to.x - from.x) / s.period_u);
  if (s.period_v > 0.0) shift.y = s.period_v * std::round((to.y - from.y) / s.period_v);
  return shift;
}

// Where the surface bends sharply, along u and along v: the corners of a revolved profile or
// an extrusion's path, drawn as polylines, and a B-spline's knots repeated to its degree.
std::array<std::vector<double>, 2> creases_of(const Surface& s) {
  std::array<std::vector<double>, 2> out;
  const auto corners = [](std::size_t points) {
    std::vector<double> values;
    for (std::size_t k = 1; k + 1 < points; ++k) values.push_back(static_cast<double>(k));
    return values;
  };
  const auto repeated = [](const std::vector<double>& knots, int degree, double lo, double hi) {
    std::vector<double> values;
    for (std::size_t k = 0; k < knots.size();) {
      std::size_t end = k + 1;
      while (end < knots.size() && knots[end] == knots[k]) ++end;
      if (static_cast<int>(end - k) >= degree && knots[k] > lo && knots[k] < hi) values.push_back(knots[k]);
      k = end;
    }
    return values;
  };
  if (s.kind == Kind::Revolution) out[1] = corners(s.profile.size());
  if (s.kind == Kind::Extrusion) out[0] = corners(s.path.size());
  if (s.kind == Kind::Spline) {
    out[0] = repeated(s.ku, s.pu, s.u0, s.u1);
    out[1] = repeated(s.kv, s.pv, s.v0, s.v1);
  }
  return out;
}

// The points of the straight parameter line from `a` to `b` that its drawing on the surface
// needs between them: where it crosses a crease, and as many more as its chords need (see
// refine_curve).
std::vector<Vec2> line_on_surface(const Surface& s, Vec2 a, Vec2 b, std::uint64_t& evaluated) {
  const auto& creases = s.creases;
  std::vector<double> ts{0.0, 1.0};
  for (int axis = 0; axis < 2; ++axis) {
    const double ca = coordinate(a, axis), cb = coordinate(b, axis);
    if (!(ca != cb)) continue;
    const double lo = std::min(ca, cb), hi = std::max(ca, cb);
    const auto& values = creases[static_cast<std::size_t>(axis)];
    for (auto it = std::upper_bound(values.begin(), values.end(), lo); it != values.end() && *it < hi; ++it) {
      if (ts.size() >= kMaxEdgePoints / 2) break;
      ts.push_back((*it - ca) / (cb - ca));
    }
  }
  std::sort(ts.begin(), ts.end());
  std::vector<double> at;
  refine_curve([&](double t) { return eval(s, a + (b - a) * t); }, ts, kMaxEdgePoints, evaluated, &at);
  std::vector<Vec2> out;
  for (std::size_t k = 1; k + 1 < at.size(); ++k) out.push_back(a + (b - a) * at[k]);
  return out;
}

// How a face's region is laid out for its triangulation: in its surface's parameter plane,
// or, for a cap round a pole (a sphere's, a cone's apex, where a revolved profile meets its
// axis), in the plane about the pole: the point at angle u and distance |v - pole| from it,
// where the pole is one point as it is on the surface and the cap needs no seam.
struct Chart {
  bool polar = false;
  double pole_v = 0.0;
  bool north = true;  // the cap lies towards greater v

  Vec2 place(Vec2 uv) const {
    if (!polar) return uv;
    const double rho = north ? pole_v - uv.y : uv.y - pole_v;
    return {rho * std::cos(uv.x), rho * std::sin(uv.x)};
  }
  Vec2 parameters(Vec2 w) const {
    if (!polar) return w;
    const double rho = std::hypot(w.x, w.y);
    return {std::atan2(w.y, w.x), north ? pole_v - rho : pole_v + rho};
  }
  // Counter-clockwise about a southern pole is clockwise in the parameter plane.
  bool turned() const { return polar && !north; }
};

// The region a face's rings bound on its surface, as rings of mesh points (the outer ring
// first): holes moved by whole periods beside the ring they lie in; a band running round a
// periodic direction between two rings cut open along a seam from one to the other; a cap
// round a pole laid out about the pole. False when the rings bound nothing of the kind.
bool place_rings(const Surface& s, bool same_sense, const std::vector<std::vector<Node>>& rings, ParameterMesh& mesh,
                 std::vector<std::vector<std::uint32_t>>& out, Chart& chart, std::uint64_t& evaluated) {
  const auto add_ring = [&](const std::vector<Node>& ring, Vec2 shift) {
    std::vector<std::uint32_t> points;
    points.reserve(ring.size());
    for (const Node& n : ring) {
      points.push_back(mesh.add_point(chart.place(n.uv + shift), mesh.add_vertex(n.p), eval(s, n.uv)));
    }
    evaluated += ring.size();
    return points;
  };
  std::vector<std::size_t> round;
  int axis = -1;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    const bool in_u = turns(rings[k], true, s.period_u) != 0.0, in_v = turns(rings[k], false, s.period_v) != 0.0;
    if (!in_u && !in_v) continue;
    const int a = in_u ? 0 : 1;
    if ((in_u && in_v) || (axis >= 0 && axis != a)) return false;
    axis = a;
    round.push_back(k);
  }
  if (round.empty()) {
    if (rings.empty() || rings.front().size() < 3) return false;
    const Vec2 centre = middle_of(rings.front());
    out.push_back(add_ring(rings.front(), {}));
    for (std::size_t k = 1; k < rings.size(); ++k) {
      out.push_back(add_ring(rings[k], periods_towards(s, middle_of(rings[k]), centre)));
    }
    return true;
  }
  const double period = period_of(s, axis);
  const std::vector<Node>& a_ring = rings[round.front()];
  const double a_turns = turns(a_ring, axis == 0, period);
  if (round.size() > 2 || std::abs(a_turns) != 1.0) return false;

  if (round.size() == 1) {
    // One ring round the axis bounds a cap: it lies to the left of the ring's travel as seen
    // from the side the face shows. A cone or a revolved profile closes only where it meets
    // its axis.
    if (axis != 0) return false;
    chart.polar = true;
    chart.north = (a_turns > 0.0) == same_sense;
    if (s.kind == Kind::Sphere) {
      chart.pole_v = chart.north ? s.v1 : s.v0;
    } else if (s.kind == Kind::Cone) {
      chart.pole_v = -s.r / s.slope;
      chart.north = chart.pole_v > a_ring.front().uv.y;
    } else if (s.kind == Kind::Revolution) {
      const double reach = std::max(std::abs(s.profile.front().y), std::abs(s.profile.back().y));
      const bool at_first = std::abs(s.profile.front().y) <= 1e-9 * (1.0 + reach);
      const bool at_last = std::abs(s.profile.back().y) <= 1e-9 * (1.0 + reach);
      if (!at_first && !at_last) return false;
      chart.north = at_last && (chart.north || !at_first);
      chart.pole_v = chart.north ? s.v1 : s.v0;
    } else {
      return false;
    }
    for (const auto& ring : rings) {
      for (const Node& n : ring) {
        if (!((chart.north ? chart.pole_v - n.uv.y : n.uv.y - chart.pole_v) >= 0.0)) return false;
      }
      out.push_back(add_ring(ring, {}));
    }
    return true;
  }

  // The cut runs from a point of the ring to its copy a period on, along a line that must
  // miss every hole: the point taken is the one farthest from the holes (a few tried).
  std::vector<std::pair<double, double>> holes;  // each hole's reach along the axis
  for (std::size_t k = 0; k < rings.size(); ++k) {
    if (std::find(round.begin(), round.end(), k) != round.end()) continue;
    double lo = kNone, hi = -kNone;
    for (const Node& n : rings[k]) {
      lo = std::min(lo, coordinate(n.uv, axis));
      hi = std::max(hi, coordinate(n.uv, axis));
    }
    if (!(hi - lo < std::abs(period))) return false;
    holes.emplace_back(lo, hi);
  }
  std::size_t cut = 0;
  if (!holes.empty()) {
    double best = 0.0;
    const std::size_t stride = std::max<std::size_t>(1, a_ring.size() / 64);
    for (std::size_t k = 0; k < a_ring.size(); k += stride) {
      const double c = coordinate(a_ring[k].uv, axis);
      double clear = kNone;
      for (const auto& [lo, hi] : holes) {
        const double mid = (lo + hi) / 2, at = wrap_near(c, mid, period);
        clear = std::min(clear, std::abs(at - mid) - (hi - lo) / 2);
      }
      if (clear > best) {
        best = clear;
        cut = k;
      }
    }
    if (!(best > 0.0)) return false;
  }
  const std::vector<Node> a = from_point(s, a_ring, cut, false);
  const double start = coordinate(a.front().uv, axis);
  const Vec2 ahead = along_axis(axis, a_turns * period);

  // The other ring closes the band on the other side of the cut: from its point nearest the
  // cut, round against the first ring's way.
  const std::vector<Node>& b_ring = rings[round.back()];
  std::size_t nearest_cut = 0;
  double gap = kNone;
  for (std::size_t k = 0; k < b_ring.size(); ++k) {
    const double d = std::abs(wrap_near(coordinate(b_ring[k].uv, axis), start, period) - start);
    if (d < gap) {
      gap = d;
      nearest_cut = k;
    }
  }
  const bool backwards = turns(b_ring, axis == 0, period) == a_turns;
  std::vector<Node> far_side = from_point(s, b_ring, nearest_cut, backwards);
  const Vec2 shift = along_axis(axis, wrap_near(coordinate(far_side.front().uv, axis), start, period) -
                                          coordinate(far_side.front().uv, axis));
  for (Node& n : far_side) n.uv = n.uv + shift;

  // The seam from the first ring's point to the other's, drawn on the surface: its points are
  // one vertex each, met from both sides of the cut.
  const std::vector<Vec2> seam = line_on_surface(s, a.front().uv, far_side.front().uv, evaluated);
  std::vector<std::uint32_t> seam_vertices;
  seam_vertices.reserve(seam.size());
  for (const Vec2 uv : seam) seam_vertices.push_back(mesh.add_vertex(eval(s, uv)));
  const auto vertex = [&](std::uint32_t v) { return mesh.vertices()[v]; };

  std::vector<std::uint32_t> outer = add_ring(a, {});
  const auto a_vertex = static_cast<std::uint32_t>(mesh.vertices().size() - a.size());
  const Vec3 a_fit = eval(s, a.front().uv);
  outer.push_back(mesh.add_point(a.front().uv + ahead, a_vertex, a_fit));
  for (std::size_t k = 0; k < seam.size(); ++k) {
    outer.push_back(mesh.add_point(seam[k] + ahead, seam_vertices[k], vertex(seam_vertices[k])));
  }
  const auto first = static_cast<std::uint32_t>(mesh.vertices().size());
  const Vec3 first_fit = eval(s, far_side.front().uv);
  outer.push_back(mesh.add_point(far_side.front().uv + ahead, mesh.add_vertex(far_side.front().p), first_fit));
  for (std::size_t k = 1; k < far_side.size(); ++k) {
    outer.push_back(mesh.add_point(far_side[k].uv + ahead, mesh.add_vertex(far_side[k].p), eval(s, far_side[k].uv)));
  }
  evaluated += far_side.size() + 1;
  outer.push_back(mesh.add_point(far_side.front().uv, first, first_fit));
  for (std::size_t k = seam.size(); k-- > 0;) {
    outer.push_back(mesh.add_point(seam[k], seam_vertices[k], vertex(seam_vertices[k])));
  }
  out.push_back(std::move(outer));
  // Holes are moved into the band the cut opens.
  const Vec2 centre = a.front().uv + ahead * 0.5;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    if (std::find(round.begin(), round.end(), k) != round.end()) continue;
    out.push_back(add_ring(rings[k], periods_towards(s, middle_of(rings[k]), centre)));
  }
  return true;
}

// The value of `values` strictly between lo and hi (by more than rounding) nearest `mid`.
std::optional<double> value_between(const std::vector<double>& values, double lo, double hi, double mid) {
  const double margin = 1e-9 * (hi - lo);
  std::optional<double> best;
  const auto it = std::lower_bound(values.begin(), values.end(), mid);
  for (const auto c : {it, it == values.begin() ? values.end() : std::prev(it)}) {
    if (c == values.end() || !(*c > lo + margin) || !(*c < hi - margin)) continue;
    if (!best || std::abs(*c - mid) < std::abs(*best - mid)) best = *c;
  }
  return best;
}

// Where along the side from a to b of the chart (0 to 1) it crosses a crease, the one nearest
// its middle; none when it crosses none. In the polar chart a crease of v is a circle about
// the pole.
std::optional<double> crease_crossing(const Chart& chart, const std::array<std::vector<double>, 2>& creases, Vec2 a,
                                      Vec2 b) {
  if (chart.polar) {
    const double ra = std::hypot(a.x, a.y), rb = std::hypot(b.x, b.y);
    if (creases[1].empty() || !(std::abs(rb - ra) > 0.0)) return std::nullopt;
    // Circles of the radii between the ends', the one nearest the middle's.
    const double va = chart.parameters(a).y, vb = chart.parameters(b).y;
    const auto v = value_between(creases[1], std::min(va, vb), std::max(va, vb), (va + vb) / 2);
    if (!v) return std::nullopt;
    const double r = std::abs(*v - chart.pole_v);
    // |a + (b - a) t| = r.
    const Vec2 d = b - a;
    const double qa = dot(d, d), qb = 2 * dot(a, d), qc = dot(a, a) - r * r;
    const double disc = qb * qb - 4 * qa * qc;
    if (!(qa > 0.0) || !(disc >= 0.0)) return std::nullopt;
    std::optional<double> best;
    for (const double t : {(-qb - std::sqrt(disc)) / (2 * qa), (-qb + std::sqrt(disc)) / (2 * qa)}) {
      if (t > 0.0 && t < 1.0 && (!best || std::abs(t - 0.5) < std::abs(*best - 0.5))) best = t;
    }
    return best;
  }
  std::optional<double> best;
  for (int axis = 0; axis < 2; ++axis) {
    const double ca = coordinate(a, axis), cb = coordinate(b, axis);
    if (!(cb != ca)) continue;
    const auto c = value_between(creases[static_cast<std::size_t>(axis)], std::min(ca, cb), std::max(ca, cb), (ca + cb) / 2);
    if (!c) continue;
    const double t = (*c - ca) / (cb - ca);
    if (!best || std::abs(t - 0.5) < std::abs(*best - 0.5)) best = t;
  }
  return best;
}

// The middles of the cells that the values of `cuts` (ascending) cut [lo, hi] into, at most
// `most` of them: past that, every k-th value is taken, found by its place in the list, so
// that a face covering a profile of a million corners looks at `most` of them, not all. Each
// value looked at is a step.
std::vector<double> cell_middles(std::span<const double> cuts, double lo, double hi, std::size_t most,
                                 std::uint64_t& steps) {
  const auto first = std::upper_bound(cuts.begin(), cuts.end(), lo);
  const auto end = std::lower_bound(first, cuts.end(), hi);
  const auto inside = static_cast<std::size_t>(end - first);
  std::vector<double> edges{lo};
  const std::size_t taken = std::min(inside, most - 1);
  for (std::size_t k = 0; k < taken; ++k) {
    const double cut = first[static_cast<std::ptrdiff_t>(taken == inside ? k : (k + 1) * inside / (taken + 1))];
    if (cut > edges.back()) edges.push_back(cut);
  }
  edges.push_back(hi);
  steps += edges.size();
  std::vector<double> out;
  for (std::size_t k = 0; k + 1 < edges.size(); ++k) out.push_back((edges[k] + edges[k + 1]) / 2);
  return out;
}

// The middles of [lo, hi] cut into steps of `step` (at most `most`, evenly).
std::vector<double> step_middles(double lo, double hi, double step, std::size_t most) {
  const double wanted = std::ceil((hi - lo) / step - 1e-9);
  const auto count = static_cast<std::size_t>(std::clamp(std::isfinite(wanted) ? wanted : 1.0, 1.0, static_cast<double>(most)));
  std::vector<double> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(lo + (hi - lo) * (static_cast<double>(k) + 0.5) / static_cast<double>(count));
  return out;
}

// Puts a point of the surface in the middle of each cell of its own make that the face covers
// (4,096 at most), row by row, each found by walking from the one before: a face with few,
// straight bounds over a surface that bends all over (a B-spline), or whose profile turns
// corners between its bounds (a revolved or extruded polyline), would otherwise be sampled
// only at a few points of large triangles, and bends between them would pass unseen. Returns
// the points worked out.
std::uint64_t seed_cells(const Surface& s, const Chart& chart, const std::vector<std::vector<Node>>& rings,
                         const std::vector<std::vector<std::uint32_t>>& polygon, ParameterMesh& mesh,
                         std::uint64_t& steps) {
  if (s.kind != Kind::Spline && s.kind != Kind::Revolution && s.kind != Kind::Extrusion) return 0;
  Vec2 lo{kNone, kNone}, hi{-kNone, -kNone};
  if (chart.polar) {
    // A cap covers every angle, from its rings to its pole.
    lo = {-std::numbers::pi, chart.pole_v};
    hi = {std::numbers::pi, chart.pole_v};
    for (const auto& ring : rings) {
      for (const Node& n : ring) {
        lo.y = std::min(lo.y, n.uv.y);
        hi.y = std::max(hi.y, n.uv.y);
      }
    }
  } else {
    for (const auto& ring : polygon) {
      for (const std::uint32_t p : ring) {
        lo = lowest(lo, mesh.point_uv(p));
        hi = highest(hi, mesh.point_uv(p));
      }
    }
  }
  lo = highest(lo, Vec2{s.u0, s.v0});
  hi = lowest(hi, Vec2{s.u1, s.v1});
  if (!(hi.x > lo.x) || !(hi.y > lo.y)) return 0;
  // The cells: a B-spline's knot spans; a revolved profile's segments by the steps of a turn
  // round it; an extruded path's segments, each once along its straight lines.
  constexpr std::size_t kMostCells = 64;
  std::vector<double> us, vs;
  if (s.kind == Kind::Spline) {
    us = cell_middles(s.ku, lo.x, hi.x, kMostCells, steps);
    vs = cell_middles(s.kv, lo.y, hi.y, kMostCells, steps);
  } else if (s.kind == Kind::Revolution) {
    us = step_middles(lo.x, hi.x, kTurn / kStepsPerTurn, kMostCells);
    vs = cell_middles(s.creases[1], lo.y, hi.y, kMostCells, steps);
  } else {
    us = cell_middles(s.creases[0], lo.x, hi.x, kMostCells, steps);
    vs = {(lo.y + hi.y) / 2};
  }
  std::uint32_t hint = 0;
  std::uint64_t evaluated = 0;
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t k = 0; k < vs.size(); ++k) {
      // Back and forth, so that each point is next to the one before.
      const double v = i % 2 ? vs[vs.size() - 1 - k] : vs[k];
      const Vec2 uv{us[i], v};
      ++evaluated;
      static_cast<void>(mesh.insert_near(chart.place(uv), eval(s, uv), hint));
    }
  }
  return evaluated;
}

// How far the surface moves for a unit step of u and of v about the rings' points: the
// parameter plane stretched by these gives its triangles about the shapes they take on the
// surface, which the triangulation judges them by.
Vec2 stretch_of(const Surface& s, const std::vector<std::vector<Node>>& rings, std::uint64_t& evaluated) {
  std::size_t total = 0;
  Vec2 lo{kNone, kNone}, hi{-kNone, -kNone};
  for (const auto& ring : rings) {
    total += ring.size();
    for (const Node& n : ring) {
      lo = lowest(lo, n.uv);
      hi = highest(hi, n.uv);
    }
  }
  const double hu = 1e-6 * std::max(1.0, hi.x - lo.x), hv = 1e-6 * std::max(1.0, hi.y - lo.y);
  const std::size_t stride = std::max<std::size_t>(1, total / 16);
  double su = 0.0, sv = 0.0;
  std::size_t k = 0;
  for (const auto& ring : rings) {
    for (const Node& n : ring) {
      if (k++ % stride != 0) continue;
      // Stepping back where a step on would leave a B-spline's domain, where it stops.
      const double du = n.uv.x + hu <= s.u1 ? hu : -hu, dv = n.uv.y + hv <= s.v1 ? hv : -hv;
      const Vec3 p = eval(s, n.uv);
      su += length(eval(s, {n.uv.x + du, n.uv.y}) - p) / hu;
      sv += length(eval(s, {n.uv.x, n.uv.y + dv}) - p) / hv;
      evaluated += 3;
    }
  }
  if (!(su > 0.0) || !std::isfinite(su)) su = std::isfinite(sv) && sv > 0.0 ? sv : 1.0;
  if (!(sv > 0.0) || !std::isfinite(sv)) sv = su;
  // Only the ratio counts; held within bounds that keep the plane's numbers well apart.
  return {1.0, std::clamp(sv / su, 1e-6, 1e6)};
}

std::size_t bytes_of(const SurfaceEntry& e) {
  if (!e.surface) return 0;
  const Surface& s = *e.surface;
  return s.profile.size() * sizeof(Vec2) + (s.path.size() + s.points.size()) * sizeof(Vec3) +
         (s.weights.size() + s.ku.size() + s.kv.size()) * sizeof(double) + e.seeds.uv.size() * sizeof(Vec2) +
         e.seeds.points.size() * sizeof(Vec3) + bytes_of(e.profile_index) + bytes_of(e.path_index) +
         (s.creases[0].size() + s.creases[1].size()) * sizeof(double);
}

// A face as drawn on its surface, or that it cannot be drawn there and the bound that is the
// cause, if one is.
struct DrawnFace {
  bool drawn = false;
  SurfaceTriangles mesh;
  std::string_view left_out;
};

// An edge curve's samples from EdgeStart to EdgeEnd, or none and the bound that is the cause.
struct EdgeSamples {
  std::optional<std::vector<Vec3>> points;
  std::string_view left_out;
};

}  // namespace

struct CurvedFaceMemo {
  // Surfaces and edge samples kept at most, past B-spline nets (which the file's budget
  // bounds); past it a surface or edge is read again at each use, as it would be without the
  // memo. A few thousand distinct surfaces of revolution on one long profile must not keep
  // gigabytes of copies of it.
  static constexpr std::size_t kByteBudget = std::size_t{128} << 20;

  // Node-based maps: an entry stays where it is while others are added.
  std::unordered_map<std::uint32_t, SurfaceEntry, support::KeyedHash> surfaces;
  // Edge curve → its samples from EdgeStart to EdgeEnd (none when it cannot be sampled).
  std::unordered_map<std::uint32_t, EdgeSamples, support::KeyedHash> edges;
  // Loops carried onto surfaces, along the loop and against it: surface (the high half) and
  // loop → the ring.
  std::array<std::unordered_map<std::uint64_t, std::vector<Node>, support::KeyedHash>, 2> rings;
  // Faces drawn, by face_key: what faces on one surface bounded by the same loops get alike.
  std::unordered_map<std::string, DrawnFace, support::KeyedHash> faces;
  // A direct-mapped table of the keyed hashes of the loops and faces met lately. Most faces
  // share no loop with another, and keeping what they were given would fill the memo for
  // nothing: a ring or a face is kept when it is met again while its slot still holds it. The
  // hash is keyed, so no file can choose which of its loops push each other out.
  support::RecentHashes<std::size_t{1} << 16> seen;
  std::size_t bytes = 0;

  bool room_for(std::size_t more) const { return more <= kByteBudget - std::min(bytes, kByteBudget); }
};

namespace {

CurvedFaceMemo& memo_of(SurfaceBudget& budget) {
  if (!budget.memo) budget.memo = std::make_shared<CurvedFaceMemo>();
  return *budget.memo;
}

// Surface `id` as decoded once for the document; decoded into `scratch` instead when the memo
// has no room for it.
const SurfaceEntry& surface_of(const Ctx& ctx, std::uint32_t id, SurfaceBudget& budget, SurfaceEntry& scratch,
                               Meter& meter) {
  CurvedFaceMemo& memo = memo_of(budget);
  if (const auto known = memo.surfaces.find(id); known != memo.surfaces.end()) return known->second;
  ++budget.surfaces_decoded;
  scratch.surface = decode_surface(ctx, id, scratch.left_out);
  if (scratch.surface) {
    scratch.surface->creases = creases_of(*scratch.surface);
    meter.take(scratch.surface->profile.size() + scratch.surface->path.size() + scratch.surface->ku.size() +
               scratch.surface->kv.size());
  }
  if (scratch.surface && scratch.surface->kind == Kind::Spline) {
    scratch.seeds = seeds_of(*scratch.surface);
    meter.evaluated(scratch.seeds.points.size(), scratch.surface->eval_steps);
  }
  if (scratch.surface && scratch.surface->kind == Kind::Revolution) {
    meter.take(scratch.surface->profile.size());
    scratch.profile_index = index_segments(scratch.surface->profile);
  }
  if (scratch.surface && scratch.surface->kind == Kind::Extrusion) {
    meter.take(scratch.surface->path.size());
    scratch.path_index = index_segments(scratch.surface->path);
  }
  const std::size_t bytes = bytes_of(scratch);
  // A B-spline net was taken from the budget when it was read: it is kept whatever its size,
  // or the next face would read it and take it again.
  const bool charged = scratch.surface && scratch.surface->kind == Kind::Spline;
  if (!charged && !memo.room_for(bytes)) return scratch;
  if (!charged) memo.bytes += bytes;
  return memo.surfaces.emplace(id, std::move(scratch)).first->second;
}

// What an entry of the memo's maps takes besides its ring or mesh, in round figures.
constexpr std::size_t kMemoEntryBytes = 128;

// A face's loop carried onto its surface `surface` (decoded as `entry`): a loop that faces on
// the surface share is kept from the second face that carries it for the others.
std::optional<std::vector<Node>> carried_ring(const SurfaceEntry& entry, std::uint32_t surface,
                                              const std::vector<Vec3>& loop, const LoopSource* source,
                                              CurvedFaceMemo& memo, Meter& meter) {
  if (source == nullptr) return carry_loop(entry, loop, {}, meter);
  if (source->loop == 0) return carry_loop(entry, loop, source->repeats, meter);
  const std::uint64_t key = std::uint64_t{surface} << 32 | source->loop;
  auto& rings = memo.rings[source->forward ? 0 : 1];
  if (const auto known = rings.find(key); known != rings.end()) {
    // Copying the ring for the face is a pass over it like carrying it.
    if (!meter.take(known->second.size())) return std::nullopt;
    return known->second;
  }
  auto ring = carry_loop(entry, loop, source->repeats, meter);
  if (!ring || !memo.seen.met_again(support::keyed_hash(key) ^ (source->forward ? 0 : ~std::uint64_t{0}))) return ring;
  const std::size_t bytes = kMemoEntryBytes + ring->size() * sizeof(Node);
  if (!memo.room_for(bytes)) return ring;
  memo.bytes += bytes;
  rings.emplace(key, *ring);
  return ring;
}

// One face drawn on its surface, as append_surface_face does it, leaving what it appended
// when it fails and the bound that is the cause in `why`.
bool draw_surface_face(const Ctx& ctx, std::uint32_t surface, bool same_sense, std::span<const std::vector<Vec3>> loops,
                       std::span<const LoopSource> sources, SurfaceTriangles& out, SurfaceBudget& budget, Meter& meter,
                       std::string_view& why) {
  SurfaceEntry scratch;
  const SurfaceEntry& entry = surface_of(ctx, surface, budget, scratch, meter);
  const std::optional<Surface>& s = entry.surface;
  if (!s) {
    name_bound(why, entry.left_out);
    return false;
  }
  for (const auto& loop : loops) {
    if (!std::all_of(loop.begin(), loop.end(), [](const Vec3& p) { return finite(p); })) return false;
  }
  CurvedFaceMemo& memo = memo_of(budget);
  std::vector<std::vector<Node>> rings;
  rings.reserve(loops.size());
  std::size_t points = 0;
  for (std::size_t k = 0; k < loops.size(); ++k) {
    auto ring = carried_ring(entry, surface, loops[k], k < sources.size() ? &sources[k] : nullptr, memo, meter);
    if (!ring) return false;
    points += ring->size();
    rings.push_back(std::move(*ring));
  }
  // The passes below over every ring point (turns, boxes, placing) take one step a point.
  if (!meter.take(points)) return false;
  const std::size_t cap = kMaxSurfaceFaceTriangles;
  // Filled between its points, a ring of n points makes n - 2 triangles at the least: one past
  // the face's bound is known before it is filled.
  if (points > cap + 2) {
    name_bound(why, kFaceTooLarge);
    return false;
  }
  std::uint64_t evaluated = 0;
  std::vector<std::vector<std::uint32_t>> polygon;
  Chart chart;
  ParameterMesh mesh(stretch_of(*s, rings, evaluated));
  const bool placed = place_rings(*s, same_sense, rings, mesh, polygon, chart, evaluated);
  // About a pole the chart is about as long each way as the surface.
  if (chart.polar) mesh.set_stretch({1.0, 1.0});
  if (!meter.evaluated(evaluated, s->eval_steps) || !placed) return false;
  const bool filled = mesh.fill(polygon);
  meter.meshed(mesh.steps());
  if (!filled || !meter.flush()) return false;
  if (mesh.triangle_count() > cap) {
    name_bound(why, kFaceTooLarge);
    return false;
  }
  // A cap's pole is a vertex of it: the cap reaches it.
  if (chart.polar) static_cast<void>(mesh.insert({0.0, 0.0}, eval(*s, chart.parameters({0.0, 0.0}))));
  std::uint64_t seeding = 0;
  const std::uint64_t seeded = seed_cells(*s, chart, rings, polygon, mesh, seeding);
  if (!meter.take(seeding) || !meter.evaluated(seeded, s->eval_steps)) return false;
  Vec3 lo{kNone, kNone, kNone}, hi{-kNone, -kNone, -kNone};
  for (const Vec3& p : mesh.vertices()) {
    lo = lowest(lo, p);
    hi = highest(hi, p);
  }
  const auto& creases = s->creases;
  const double size = length(hi - lo);
  const bool refined = mesh.refine([&](Vec2 w) { return eval(*s, chart.parameters(w)); }, kChordRatio,
                                   kNearShare * size, kLeastSplit * size, cap,
                                   [&](Vec2 a, Vec2 b) { return crease_crossing(chart, creases, a, b); }, [&](std::uint64_t steps, std::uint64_t points_worked_out) {
                                     return meter.meshed(steps) && meter.evaluated(points_worked_out, s->eval_steps);
                                   });
  if (!refined) return false;
  const std::vector<Vec3>& vertices = mesh.vertices();
  if (!std::all_of(vertices.begin(), vertices.end(), [](const Vec3& p) { return finite(p); })) return false;
  const auto triangles = mesh.triangles();
  if (triangles.size() > cap) return false;
  const auto base = static_cast<std::uint32_t>(out.vertices.size());
  out.vertices.insert(out.vertices.end(), vertices.begin(), vertices.end());
  // Counter-clockwise in the parameter plane, a triangle faces along the surface's normal;
  // the face's sense turns it.
  for (const auto& [a, b, c] : triangles) {
    if (same_sense != chart.turned()) {
      out.triangles.push_back({base + a, base + b, base + c});
    } else {
      out.triangles.push_back({base + a, base + c, base + b});
    }
  }
  return true;
}

// What names a face's drawing: its surface, its sense and where each of its loops comes from.
// Empty when a loop comes from nowhere known: such a face is drawn for itself alone.
std::string face_key(std::uint32_t surface, bool same_sense, std::size_t loops, std::span<const LoopSource> sources) {
  if (sources.size() != loops) return {};
  std::string key;
  key.reserve(5 + 5 * loops);
  const auto add = [&](std::uint32_t value, bool flag) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
    key.push_back(flag ? 'T' : 'F');
  };
  add(surface, same_sense);
  for (const LoopSource& source : sources) {
    if (source.loop == 0) return {};
    add(source.loop, source.forward);
  }
  return key;
}

// Keeps what drawing a face gave (the vertices and triangles from `vertices`, `triangles` on
// in `out`) for the faces drawn alike, when the memo has room.
void keep_drawn(CurvedFaceMemo& memo, const std::string& key, bool drawn, std::string_view why,
                const SurfaceTriangles& out, std::size_t vertices, std::size_t triangles) {
  const std::size_t new_vertices = drawn ? out.vertices.size() - vertices : 0;
  const std::size_t new_triangles = drawn ? out.triangles.size() - triangles : 0;
  const std::size_t bytes = kMemoEntryBytes + key.size() + new_vertices * sizeof(Vec3) +
                            new_triangles * sizeof(out.triangles[0]);
  // Known before the drawing is copied: a face too large to keep is not copied for nothing.
  if (!memo.room_for(bytes)) return;
  DrawnFace face{drawn, {}, drawn ? std::string_view() : why};
  if (drawn) {
    const auto base = static_cast<std::uint32_t>(vertices);
    face.mesh.vertices.assign(out.vertices.begin() + static_cast<std::ptrdiff_t>(vertices), out.vertices.end());
    face.mesh.triangles.reserve(new_triangles);
    for (std::size_t k = triangles; k < out.triangles.size(); ++k) {
      const auto [a, b, c] = out.triangles[k];
      face.mesh.triangles.push_back({a - base, b - base, c - base});
    }
  }
  memo.bytes += bytes;
  memo.faces.emplace(key, std::move(face));
}

// A face drawn as one drawn alike before it: a copy of that drawing, within the document's
// budget of triangles. One that could not be drawn names its bound again, for the item now
// reading it.
bool append_drawn(const Ctx& ctx, const DrawnFace& face, SurfaceTriangles& out, SurfaceBudget& budget, Meter& meter) {
  const SurfaceTriangles& mesh = face.mesh;
  if (!face.drawn) {
    ctx.leave_out(face.left_out);
    return false;
  }
  if (mesh.triangles.size() > budget.triangles) {
    ctx.leave_out(kSurfacesTooLarge);
    return false;
  }
  if (!meter.take(mesh.vertices.size() + mesh.triangles.size()) || !meter.flush()) return false;
  const auto base = static_cast<std::uint32_t>(out.vertices.size());
  out.vertices.insert(out.vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
  const std::size_t first = out.triangles.size();
  out.triangles.resize(first + mesh.triangles.size());
  for (std::size_t k = 0; k < mesh.triangles.size(); ++k) {
    const auto [a, b, c] = mesh.triangles[k];
    out.triangles[first + k] = {a + base, b + base, c + base};
  }
  out.face_starts.push_back(first);
  budget.triangles -= mesh.triangles.size();
  return true;
}

// The points of IfcEdgeCurve `edge` from EdgeStart to EdgeEnd (see sample_edge_curve); none,
// with the bound in `why` when one is the cause, when they cannot be drawn.
std::optional<std::vector<Vec3>> sample_edge(const Ctx& ctx, const Entity& edge, std::string_view& why) {
  const Args args(edge);
  const auto start = args.require_reference(0);
  const auto end = args.require_reference(1);
  const auto geometry = args.require_reference(2);
  if (!start || !end || !geometry) return std::nullopt;
  const auto from = vertex_point(ctx, *start);
  const auto to = vertex_point(ctx, *end);
  if (!from || !to) return std::nullopt;
  auto points = curve_points(ctx, *geometry, *from, *to, flag_at(args, 3), why);
  if (!points || points->size() < 2) return std::nullopt;
  if (!std::all_of(points->begin(), points->end(), [](const Vec3& p) { return finite(p); })) return std::nullopt;
  return points;
}

}  // namespace

std::optional<std::vector<Vec3>> sample_edge_curve(const Ctx& ctx, const Entity& edge, bool forward,
                                                   SurfaceBudget& shared) {
  CurvedFaceMemo& memo = memo_of(shared);
  auto known = memo.edges.find(edge.id());
  if (known == memo.edges.end()) {
    ++shared.edges_sampled;
    EdgeSamples sampled;
    sampled.points = sample_edge(ctx, edge, sampled.left_out);
    const std::size_t bytes = sampled.points ? sampled.points->size() * sizeof(Vec3) : 0;
    if (!memo.room_for(bytes)) {
      if (!sampled.points) ctx.leave_out(sampled.left_out);
      if (sampled.points && !forward) std::reverse(sampled.points->begin(), sampled.points->end());
      return std::move(sampled.points);
    }
    memo.bytes += bytes;
    known = memo.edges.emplace(edge.id(), std::move(sampled)).first;
  }
  // An edge that could not be sampled names its bound at every use, for the item reading it.
  if (!known->second.points) {
    ctx.leave_out(known->second.left_out);
    return std::nullopt;
  }
  std::vector<Vec3> points = *known->second.points;
  if (!forward) std::reverse(points.begin(), points.end());
  return points;
}

std::optional<std::vector<Vec3>> sample_edge_curve(const Ctx& ctx, const Entity& edge, bool forward) {
  std::string_view why;
  auto points = sample_edge(ctx, edge, why);
  if (!points) {
    ctx.leave_out(why);
    return std::nullopt;
  }
  if (!forward) std::reverse(points->begin(), points->end());
  return points;
}

bool append_surface_face(const Ctx& ctx, std::uint32_t surface, bool same_sense,
                         std::span<const std::vector<Vec3>> loops, std::span<const LoopSource> sources,
                         SurfaceTriangles& out, SurfaceBudget& budget) {
  if (loops.empty() || loops.front().size() < 2) return false;
  if (budget.triangles == 0) {
    ctx.leave_out(kSurfacesTooLarge);
    return false;
  }
  Meter meter(ctx, budget);
  CurvedFaceMemo& memo = memo_of(budget);
  const std::string key = face_key(surface, same_sense, loops.size(), sources);
  if (!key.empty()) {
    if (const auto known = memo.faces.find(key); known != memo.faces.end()) {
      return append_drawn(ctx, known->second, out, budget, meter);
    }
  }
  const std::size_t vertices_before = out.vertices.size();
  const std::size_t triangles_before = out.triangles.size();
  std::string_view why;
  const bool drawn = draw_surface_face(ctx, surface, same_sense, loops, sources, out, budget, meter, why);
  if (!drawn) ctx.leave_out(why);
  const std::size_t made = out.triangles.size() - triangles_before;
  // Work spent on a face is spent whether or not it is drawn; once the file's is, the file is
  // refused and nothing drawn is kept.
  if (meter.flush() && !key.empty() && memo.seen.met_again(support::keyed_hash(key))) {
    keep_drawn(memo, key, drawn, why, out, vertices_before, triangles_before);
  }
  if (drawn && made > budget.triangles) ctx.leave_out(kSurfacesTooLarge);
  if (!drawn || ctx.budget_passed() || made > budget.triangles) {
    out.vertices.resize(vertices_before);
    out.triangles.resize(triangles_before);
    return false;
  }
  out.face_starts.push_back(triangles_before);
  budget.triangles -= made;
  return true;
}

std::uint64_t spline_eval_steps(int pu, int pv) {
  const auto p = static_cast<std::uint64_t>(std::max(pu, 0)), q = static_cast<std::uint64_t>(std::max(pv, 0));
  return 1 + ((p + 1) * (q + 1) + p * (p + 1) / 2 + q * (q + 1) / 2) / 16;
}

#undef BRELO_OR_NONE

}  // namespace brelo::ifc
