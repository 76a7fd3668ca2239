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

// A B-spline curve, rational or not, as written; none when it cannot be read, with the bound in
// `why` when one is the cause.
std::optional<SplineCurve> decode_spline_curve(const Ctx& ctx, const Entity& e, std::string_view& why);

// The point of `c` at parameter t.
Vec3 spline_point(const SplineCurve& c, double t);

// Which of `points` lies nearest q, the first of the nearest.
std::size_t nearest(const std::vector<Vec3>& points, const Vec3& q);

// The points of curve `id` from `from` to `to`, in its own direction when `along`. Without
// ends, a bounded curve is taken whole (a trimmed curve between its trims). None, with the
// bound in `why` when one is the cause, when it cannot be drawn.
std::optional<std::vector<Vec3>> curve_points(const Ctx& ctx, std::uint32_t id, std::optional<Vec3> from,
                                              std::optional<Vec3> to, bool along, std::string_view& why);

// The points of IfcEdgeCurve `edge` from EdgeStart to EdgeEnd (see sample_edge_curve); none,
// with the bound in `why` when one is the cause, when they cannot be drawn.
std::optional<std::vector<Vec3>> sample_edge(const Ctx& ctx, const Entity& edge, std::string_view& why);

}  // namespace brelo::ifc::curved
