#include "ifc/decode/face_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>

namespace brelo::ifc::curved {

namespace {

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

}  // namespace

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

namespace {

// How many whole periods a ring runs round.
double turns(const std::vector<Node>& ring, bool in_u, double period) {
  if (period <= 0.0 || ring.size() < 2) return 0.0;
  const double first = in_u ? ring.front().uv.x : ring.front().uv.y;
  const double last = in_u ? ring.back().uv.x : ring.back().uv.y;
  const double closed = wrap_near(first, last, period);
  return std::round((closed - first) / period);
}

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace brelo::ifc::curved
