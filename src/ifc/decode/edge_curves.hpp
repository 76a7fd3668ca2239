#pragma once
// Edge curves drawn as points: lines, polylines, conics, B-spline and trimmed curves between
// two points on them, each within the chord tolerance of its curve.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ifc/decode/curved_common.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/step/access.hpp"

namespace brelo::ifc::curved {

// The points of curve f at the parameters `ts` and between them: each stretch whose middle
// strays from its chord by more than kChordRatio of the chord's length is halved, again and
// again, while the points stay within `most` (past it the curve is drawn as it stands) and
// neither half is shorter than `apart`, nor is a stretch whose ends and middle lie within a
// millionth of the samples' extent of each other (one point: its end is drawn only where it
// does not repeat the point before, or where the curve ends). Of the points at `ts`, one closer
// than `apart` to the point kept before it or to the last is left out, the ends never (a curve
// shorter than that is drawn as its ends), but a closed curve keeps points enough to bound
// something whatever its size, and a point is kept where leaving it out would leave two points `widest` or more apart
// in the parameter. `evaluated` counts the points of f worked out; `at`, when given, gets each
// point's parameter. `still`, when given, tells for each stretch between consecutive `ts`
// whether the curve stays at its start along it (but for a negligible distance): such a stretch
// is never halved, and its start stands for it, its end drawn only where the curve ends.
template <class F>
std::vector<Vec3> refine_curve(const F& f, const std::vector<double>& ts, double apart, std::size_t most,
                               std::uint64_t& evaluated, std::vector<double>* at = nullptr,
                               double widest = kNone, const std::vector<char>* still = nullptr) {
  std::vector<Vec3> out;
  if (ts.empty()) return out;
  struct Sample {
    double t;
    Vec3 p;
    bool still = false;  // the stretch to the next sample stays here
  };
  std::vector<Sample> given;
  given.reserve(ts.size());
  for (std::size_t k = 0; k < ts.size(); ++k) {
    given.push_back({ts[k], f(ts[k]), still != nullptr && k + 1 < ts.size() && k < still->size() && (*still)[k] != 0});
  }
  evaluated += ts.size();
  // Points within a millionth of the samples' extent of each other are one point: where a
  // curve's speed falls to nought, its middle by parameter strays from its chord's middle however
  // short the chord, and halving towards that end would only spend the points on one point.
  Vec3 lo = given.front().p, hi = lo;
  for (const Sample& s : given) {
    lo = {std::min(lo.x, s.p.x), std::min(lo.y, s.p.y), std::min(lo.z, s.p.z)};
    hi = {std::max(hi.x, s.p.x), std::max(hi.y, s.p.y), std::max(hi.z, s.p.z)};
  }
  const double same = 1e-6 * length(hi - lo);
  if (apart > 0.0 && given.size() > 2) {
    std::vector<Sample> kept{given.front()};
    for (std::size_t k = 1; k + 1 < given.size(); ++k) {
      const bool spaced = length(given[k].p - kept.back().p) >= apart && length(given.back().p - given[k].p) >= apart;
      if (spaced || std::abs(given[k + 1].t - kept.back().t) >= widest) {
        kept.push_back(given[k]);
      } else {
        // The stretch that now passes over the point left out stays put only where both did.
        kept.back().still = kept.back().still && given[k].still;
      }
    }
    kept.push_back(given.back());
    // A closed curve keeps its points when fewer would be left than bound anything.
    double reach = 0.0;
    for (std::size_t k = 1; k < given.size(); ++k) reach += length(given[k].p - given[k - 1].p);
    const bool closed = length(given.back().p - given.front().p) <= 1e-9 * reach;
    if (kept.size() >= 4 || !closed) given = std::move(kept);
  }
  struct Stretch {
    double a, b;
    Vec3 pa, pb;
  };
  std::vector<Stretch> pending;
  out.reserve(given.size());
  out.push_back(given[0].p);
  if (at != nullptr) at->push_back(given[0].t);
  double last_t = given[0].t;  // the parameter of the last point drawn
  for (std::size_t k = 1; k < given.size(); ++k) {
    if (given[k - 1].still) {
      // Halving a stretch that stays put would only find its rounding, point after point of
      // it, until the points run out; its start was drawn, its end is only if the curve ends
      // there, in place of the start when more than the curve's start was drawn.
      if (k + 1 < given.size()) continue;
      if (out.size() > 1) {
        out.pop_back();
        if (at != nullptr) at->pop_back();
      }
      out.push_back(given[k].p);
      last_t = given[k].t;
      if (at != nullptr) at->push_back(given[k].t);
      continue;
    }
    pending.push_back({given[k - 1].t, given[k].t, given[k - 1].p, given[k].p});
    while (!pending.empty()) {
      const Stretch st = pending.back();
      pending.pop_back();
      const double mid = (st.a + st.b) / 2;
      // Room is kept for the point each waiting stretch ends at and for those still to come.
      if (out.size() + pending.size() + (given.size() - k) + 1 < most && mid != st.a && mid != st.b) {
        const Vec3 pm = f(mid);
        ++evaluated;
        // A whole closed curve has its ends at one point but not its middle, and is halved.
        const bool one_point =
            length(st.pb - st.pa) <= same && length(pm - st.pa) <= same && length(st.pb - pm) <= same;
        if (one_point) {
          // The stretch is its start: its end, when it repeats the point drawn before, is left
          // out, or where the curve ends there drawn in that point's place.
          if (length(st.pb - out.back()) <= same && std::abs(st.b - last_t) < widest) {
            if (!pending.empty() || k + 1 < given.size()) continue;
            if (out.size() > 1) {
              out.pop_back();
              if (at != nullptr) at->pop_back();
            }
          }
          out.push_back(st.pb);
          last_t = st.b;
          if (at != nullptr) at->push_back(st.b);
          continue;
        }
        if (length(pm - (st.pa + st.pb) * 0.5) > kChordRatio * length(st.pb - st.pa) &&
            !(length(pm - st.pa) < apart) && !(length(st.pb - pm) < apart)) {
          pending.push_back({mid, st.b, pm, st.pb});
          pending.push_back({st.a, mid, st.pa, pm});
          continue;
        }
      }
      out.push_back(st.pb);
      last_t = st.b;
      if (at != nullptr) at->push_back(st.b);
    }
  }
  return out;
}

struct SplineCurve {
  int p = 1;
  std::vector<Vec3> points;
  std::vector<double> weights;  // empty: all 1
  std::vector<double> knots;
};

// A B-spline curve, rational or not, as written; none when it cannot be read, with the bound in
// `why` when one is the cause.
std::optional<SplineCurve> decode_spline_curve(const Ctx& ctx, const Entity& e, std::string_view& why);

// The point of `c` at parameter t.
Vec3 spline_point(const SplineCurve& c, double t);

// Which of `points` lies nearest q, the first of the nearest.
std::size_t nearest(const std::vector<Vec3>& points, const Vec3& q);

// The points of curve `id` from `from` to `to`, in its own direction when `along`. Without
// ends, a bounded curve is taken whole (a trimmed curve between its trims). Conics and
// B-splines are drawn with no two points closer than `apart` (see refine_curve); lines,
// polylines and composite curves as written. None, with the bound in `why` when one is the
// cause, when it cannot be drawn. `off`, when given with both ends, gets how far the farther of
// them lies from the nearest point of the curve (a line, conic, polyline or B-spline), kNone where
// that is not known.
std::optional<std::vector<Vec3>> curve_points(const Ctx& ctx, std::uint32_t id, std::optional<Vec3> from,
                                              std::optional<Vec3> to, bool along, std::string_view& why,
                                              double apart = 0.0, double* off = nullptr);

// The points of IfcEdgeCurve `edge` from EdgeStart to EdgeEnd (see sample_edge_curve), no two
// closer than `apart` (see least_apart); none, with the bound in `why` when one is the cause,
// when they cannot be drawn.
// `off`, when given, gets how far its vertex points lie from its curve (see curve_points).
std::optional<std::vector<Vec3>> sample_edge(const Ctx& ctx, const Entity& edge, std::string_view& why, double apart,
                                             double* off = nullptr);

// Whether the points `a` and `b` of two edges running between the same two points are too near
// to be told apart: each point of either within `apart` of a chord of the other (so that either
// drawn for both strays from the other's curve by less than `apart`), and some point of one
// other than its ends closer than `apart` to a point of the other (so that drawn each with its
// own, they would put points closer than that). Told by a walk along both, each point measured
// against the chord the walk has come to and the next ones while they come nearer, and against
// that chord's ends; a curve whose nearest chord lies past a farther one is taken to stray.
// The two must also leave their first point and reach their last alongside, their end chords
// within 60 degrees of each other: the two arcs of a circle smaller than `apart` leave their
// corners opposite ways and bound a hole, however small, not a sliver between two curves.
// `steps` counts the chords measured.
bool run_as_one(const std::vector<Vec3>& a, const std::vector<Vec3>& b, double apart, std::uint64_t& steps);

}  // namespace brelo::ifc::curved
