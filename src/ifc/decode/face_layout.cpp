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

// How many whole periods a ring runs round.
double turns(const std::vector<Node>& ring, bool in_u, double period) {
  if (period <= 0.0 || ring.size() < 2) return 0.0;
  const double first = in_u ? ring.front().uv.x : ring.front().uv.y;
  const double last = in_u ? ring.back().uv.x : ring.back().uv.y;
  const double closed = wrap_near(first, last, period);
  return std::round((closed - first) / period);
}

// A loop point carried onto its surface, and whether it lies on the surface's axis, where the
// angle round it tells nothing.
struct Carried {
  Node node;
  bool axial = false;
};

bool same_point(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Drops what a ring runs out along and back along the same points: a seam edge written once each
// way to a pole or an apex, or any other stretch the ring retraces, bounds nothing and cuts
// nothing. What is left is each point once, in order, round the ring; nothing at all when the
// ring only retraces itself (a seam from pole to pole).
void drop_folds(std::vector<Carried>& ring) {
  std::vector<Carried> kept;
  kept.reserve(ring.size());
  for (const Carried& c : ring) {
    if (!kept.empty() && same_point(kept.back().node.p, c.node.p)) continue;
    if (kept.size() >= 2 && same_point(kept[kept.size() - 2].node.p, c.node.p)) {
      kept.pop_back();
      continue;
    }
    kept.push_back(c);
  }
  // Round the ring's start: its last point runs on to its first.
  std::size_t first = 0, end = kept.size();
  while (end - first >= 2) {
    if (same_point(kept[first].node.p, kept[end - 1].node.p)) {
      --end;
    } else if (end - first >= 3 && same_point(kept[end - 2].node.p, kept[first].node.p)) {
      --end;
    } else if (end - first >= 3 && same_point(kept[first + 1].node.p, kept[end - 1].node.p)) {
      ++first;
    } else {
      break;
    }
  }
  if (end - first < 2) end = first;
  ring.assign(kept.begin() + static_cast<std::ptrdiff_t>(first), kept.begin() + static_cast<std::ptrdiff_t>(end));
}

// The ring's points laid out in the parameter plane, each within half a period of the one
// before. A point on the axis (a pole, an apex) is a whole row of the plane: the ring runs
// along it from the angle it came in at to the angle it leaves at, two points drawing one
// vertex, so that a face reaching its pole between two meridians covers the wedge between them
// rather than the triangle their ends make. Along the row the ring keeps the face to its left
// as seen from the side it shows, as it does everywhere (a wedge of 270 degrees is not the one
// of 90 beside it); where that would leave the ring running round the axis, which a ring
// through the pole cannot, the loop's own way is taken instead.
std::vector<Node> unroll(const Surface& s, const std::vector<Carried>& ring, bool same_sense) {
  std::vector<Node> out;
  const std::size_t n = ring.size();
  // From a point with an angle, so that every axial point has one on each side.
  std::size_t start = 0;
  while (start < n && ring[start].axial) ++start;
  if (start == n) start = 0;
  // The angle and the height each point with none leaves at: the next point's round the ring
  // that has an angle.
  std::vector<Vec2> leaving(n);
  Vec2 next = ring[start].node.uv;
  for (std::size_t k = n; k-- > 0;) {
    const Carried& c = ring[(start + k) % n];
    if (!c.axial) next = c.node.uv;
    leaving[k] = next;
  }
  out.reserve(n + n / 2);
  std::size_t first_row = 0;
  double first_length = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const Carried& c = ring[(start + k) % n];
    Node node = c.node;
    if (!out.empty()) {
      node.uv.y = wrap_near(node.uv.y, out.back().uv.y, s.period_v);
      node.uv.x = c.axial ? out.back().uv.x : wrap_near(node.uv.x, out.back().uv.x, s.period_u);
    }
    const Vec2 came = out.empty() ? node.uv : out.back().uv;
    out.push_back(node);
    if (!c.axial || out.size() == 1 || !(s.period_u > 0.0)) continue;
    // Between neighbours both below the pole the face lies below the row, and runs along it
    // towards lesser angles if it shows the surface's side; the other way above.
    const double leave = leaving[k].x, here = node.uv.x;
    const bool below = came.y < node.uv.y && wrap_near(leaving[k].y, node.uv.y, s.period_v) < node.uv.y;
    const bool above = came.y > node.uv.y && wrap_near(leaving[k].y, node.uv.y, s.period_v) > node.uv.y;
    double length = wrap_near(leave, here, s.period_u) - here;  // the short way
    if (below || above) {
      const bool towards_less = below == same_sense;
      length = wrap_into(leave - here, 0.0, s.period_u);
      if (towards_less && length > 0.0) length -= s.period_u;
    }
    if (length == 0.0) continue;
    if (first_row == 0) {
      first_row = out.size();
      first_length = length;
    }
    out.push_back({{here + length, node.uv.y}, node.p});
  }
  const double round = turns(out, true, s.period_u);
  if (round != 0.0 && first_row != 0) {
    // The first row the other way round the axis.
    const double back = first_length > 0.0 ? -s.period_u : s.period_u;
    for (std::size_t k = first_row; k < out.size(); ++k) out[k].uv.x += back;
  }
  return out;
}

}  // namespace

std::optional<std::vector<Node>> carry_loop(const SurfaceEntry& entry, const std::vector<Vec3>& loop,
                                            std::span<const LoopRepeat> repeats, bool same_sense, Meter& meter) {
  const Surface& s = *entry.surface;
  std::vector<Carried> points;
  points.reserve(loop.size());
  std::optional<Vec2> hint;
  std::size_t cursor = std::numeric_limits<std::size_t>::max();
  // Only round an axis does a point have no angle. A point as near the axis as a vertex
  // written once for each edge of a corner may lie off it (a millionth of the loop's size) is
  // on it.
  const bool turning = s.kind != Kind::Spline && s.kind != Kind::Extrusion;
  Vec3 lo{kNone, kNone, kNone}, hi{-kNone, -kNone, -kNone};
  for (const Vec3& q : loop) {
    lo = lowest(lo, q);
    hi = highest(hi, q);
  }
  const double near_axis = loop.empty() ? 0.0 : 1e-6 * length(hi - lo);
  // The parameters as carried: what a repeated stretch takes.
  std::vector<Vec2> carried;
  if (!repeats.empty()) carried.reserve(loop.size());
  auto next_repeat = repeats.begin();
  std::size_t copy_from = 0, copy_left = 0;
  for (const Vec3& q : loop) {
    const std::size_t k = points.size();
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
      uv.x = run_on_ends(s, q - s.dir * uv.y, uv.x);
      if (!meter.carried(1)) return std::nullopt;
    }
    if (!repeats.empty()) carried.push_back(uv);
    const Vec3 d = q - s.f.o;
    const double off_axis = std::hypot(dot(d, s.f.x), dot(d, s.f.y));
    const bool axial = turning && (off_axis <= 1e-9 * (1.0 + length(d)) || off_axis <= near_axis);
    points.push_back({{uv, q}, axial});
    hint = uv;
  }
  // Folding, repeats and the passes below are one more pass over the points each.
  if (!meter.take(3 * points.size())) return std::nullopt;
  drop_folds(points);
  return unroll(s, points, same_sense);
}

namespace {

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
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const Node& n = ring[k];
      // The two ends of a row along a pole draw one vertex.
      const bool row = k > 0 && same_point(n.p, ring[k - 1].p);
      const std::uint32_t vertex = row ? static_cast<std::uint32_t>(mesh.vertices().size() - 1) : mesh.add_vertex(n.p);
      points.push_back(mesh.add_point(chart.place(n.uv + shift), vertex, eval(s, n.uv)));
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
    } else if (s.kind == Kind::Revolution && s.period_v <= 0.0) {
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
  // Round a surface that closes across the band too (a torus), the other ring has a copy a
  // period off on either side: the band lies to the left of the first ring's travel as seen
  // from the side the face shows, and that is the side its other ring is taken on.
  const int across = 1 - axis;
  const double across_period = period_of(s, across);
  const double a_middle = coordinate(middle_of(a), across);
  if (across_period > 0.0) {
    const double left = (axis == 0 ? 1.0 : -1.0) * a_turns * (same_sense ? 1.0 : -1.0);
    const double gap_now = coordinate(middle_of(far_side), across) - a_middle;
    const double wanted = wrap_into(gap_now * left, 0.0, across_period) * left;
    for (Node& n : far_side) n.uv = n.uv + along_axis(across, wanted - gap_now);
  }

  // The seam from the first ring's point to the other's, drawn on the surface: its points are
  // one vertex each, met from both sides of the cut.
  const std::vector<Vec2> seam = line_on_surface(s, a.front().uv, far_side.front().uv, mesh.apart(), evaluated);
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
  Vec2 centre = a.front().uv + ahead * 0.5;
  if (across == 0) {
    centre.x = (a_middle + coordinate(middle_of(far_side), across)) / 2;
  } else {
    centre.y = (a_middle + coordinate(middle_of(far_side), across)) / 2;
  }
  for (std::size_t k = 0; k < rings.size(); ++k) {
    if (std::find(round.begin(), round.end(), k) != round.end()) continue;
    out.push_back(add_ring(rings[k], periods_towards(s, middle_of(rings[k]), centre)));
  }
  return true;
}

namespace {

// The value of `cuts` strictly between lo and hi (by more than rounding) nearest `mid`.
std::optional<double> value_between(const Cuts& cuts, double lo, double hi, double mid) {
  const double margin = kCreaseMargin * (hi - lo);
  std::optional<double> best;
  const std::int64_t at = cuts.rank(mid, true);
  for (const std::int64_t g : {at, at - 1}) {
    if (!cuts.holds(g)) continue;
    const double c = cuts.value(g);
    if (!(c > lo + margin) || !(c < hi - margin)) continue;
    if (!best || std::abs(c - mid) < std::abs(*best - mid)) best = c;
  }
  return best;
}

}  // namespace

std::optional<double> crease_crossing(const Chart& chart, const Surface& s, Vec2 a, Vec2 b) {
  const auto& creases = s.creases;
  if (chart.polar) {
    const double ra = std::hypot(a.x, a.y), rb = std::hypot(b.x, b.y);
    if (creases[1].empty() || !(std::abs(rb - ra) > 0.0)) return std::nullopt;
    // Circles of the radii between the ends', the one nearest the middle's.
    const double va = chart.parameters(a).y, vb = chart.parameters(b).y;
    const auto v = value_between(cuts_of(s, creases[1], 1), std::min(va, vb), std::max(va, vb), (va + vb) / 2);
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
    const auto c = value_between(cuts_of(s, creases[static_cast<std::size_t>(axis)], axis), std::min(ca, cb),
                                 std::max(ca, cb), (ca + cb) / 2);
    if (!c) continue;
    const double t = (*c - ca) / (cb - ca);
    if (!best || std::abs(t - 0.5) < std::abs(*best - 0.5)) best = t;
  }
  return best;
}

namespace {

// The middles of the cells that the values of `cuts` cut [lo, hi] into, at most `most` of
// them: past that, every k-th value is taken, found by its place in the list, so that a face
// covering a profile of a million corners looks at `most` of them, not all. Each value looked
// at is a step.
std::vector<double> cell_middles(const Cuts& cuts, double lo, double hi, std::size_t most, std::uint64_t& steps) {
  const std::int64_t first = cuts.rank(lo, false);
  const std::int64_t end = std::max(first, cuts.rank(hi, true));
  const auto inside = cuts.values.empty() ? std::size_t{0} : static_cast<std::size_t>(end - first);
  std::vector<double> edges{lo};
  const std::size_t taken = std::min(inside, most - 1);
  for (std::size_t k = 0; k < taken; ++k) {
    const std::size_t at = taken == inside ? k : (k + 1) * inside / (taken + 1);
    const double cut = cuts.value(first + static_cast<std::int64_t>(at));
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
  // A direction that closes has no ends.
  if (s.period_u <= 0.0) {
    lo.x = std::max(lo.x, s.u0);
    hi.x = std::min(hi.x, s.u1);
  }
  if (s.period_v <= 0.0) {
    lo.y = std::max(lo.y, s.v0);
    hi.y = std::min(hi.y, s.v1);
  }
  if (!(hi.x > lo.x) || !(hi.y > lo.y)) return 0;
  // The cells: a B-spline's knot spans; a revolved profile's segments by the steps of a turn
  // round it; an extruded path's segments, each once along its straight lines.
  constexpr std::size_t kMostCells = 64;
  std::vector<double> us, vs;
  if (s.kind == Kind::Spline) {
    us = cell_middles(cuts_of(s, s.cells[0], 0), lo.x, hi.x, kMostCells, steps);
    vs = cell_middles(cuts_of(s, s.cells[1], 1), lo.y, hi.y, kMostCells, steps);
  } else if (s.kind == Kind::Revolution) {
    us = step_middles(lo.x, hi.x, kTurn / kStepsPerTurn, kMostCells);
    vs = cell_middles(cuts_of(s, s.creases[1], 1), lo.y, hi.y, kMostCells, steps);
  } else {
    us = cell_middles(cuts_of(s, s.creases[0], 0), lo.x, hi.x, kMostCells, steps);
    vs = {(lo.y + hi.y) / 2};
  }
  std::uint32_t hint = 0;
  std::uint64_t evaluated = 0;
  // The walks and the looks round each seed for points too near it are steps.
  const std::uint64_t before = mesh.steps();
  for (std::size_t i = 0; i < us.size(); ++i) {
    // A column of cells shares its u: a B-spline's bases along it are worked out once.
    const SurfaceLine column = line_of(s, 0, us[i]);
    for (std::size_t k = 0; k < vs.size(); ++k) {
      // Back and forth, so that each point is next to the one before.
      const double v = i % 2 ? vs[vs.size() - 1 - k] : vs[k];
      const Vec2 uv{us[i], v};
      ++evaluated;
      static_cast<void>(mesh.insert_near(chart.place(uv), eval_on(s, column, v), hint));
    }
  }
  steps += mesh.steps() - before;
  return evaluated;
}

std::uint64_t seed_grid(const Surface& s, const Chart& chart, const std::vector<std::vector<Node>>& rings,
                        const std::vector<std::vector<std::uint32_t>>& polygon, double side, ParameterMesh& mesh,
                        std::uint64_t& steps) {
  if (s.kind != Kind::Sphere || !(s.r > 0.0) || !(side > 0.0) || !(side < s.r)) return 0;
  // Rows this far apart along the surface make equal-sided triangles with points `side` apart.
  const double row_step = side * (std::sqrt(3.0) / 2.0) / s.r;
  double lo_u = kNone, hi_u = -kNone, lo_v = kNone, hi_v = -kNone;
  for (const auto& ring : rings) {
    for (const Node& n : ring) {
      lo_v = std::min(lo_v, n.uv.y);
      hi_v = std::max(hi_v, n.uv.y);
    }
  }
  if (chart.polar) {
    // A cap's rows are circles about its pole, out to half a row short of its nearest ring.
    lo_u = 0.0;
    hi_u = kTurn;
    if (chart.north) {
      hi_v = chart.pole_v;
    } else {
      lo_v = chart.pole_v;
    }
  } else {
    for (const auto& ring : polygon) {
      for (const std::uint32_t p : ring) {
        lo_u = std::min(lo_u, mesh.point_uv(p).x);
        hi_u = std::max(hi_u, mesh.point_uv(p).x);
      }
    }
  }
  if (!(hi_v - lo_v > row_step) || !(hi_u > lo_u) || !std::isfinite(hi_u - lo_u) || !std::isfinite(hi_v - lo_v)) {
    return 0;
  }
  // Most points a face may be given (each makes two triangles).
  constexpr std::size_t kMostPoints = kMaxSurfaceFaceTriangles / 2;
  // A cap's rows from its pole out to half a row short of its nearest ring; a face's other rows
  // evenly between its rings' reach along v.
  const double reach = std::min((hi_v - lo_v) / row_step, 4096.0);
  const auto rows = static_cast<std::size_t>(chart.polar ? std::ceil(reach - 0.5) : std::round(reach));
  std::uint32_t hint = 0;
  std::uint64_t placed = 0;
  const std::uint64_t before = mesh.steps();
  const bool whole_turn = chart.polar || hi_u - lo_u >= kTurn;
  for (std::size_t row = 1; row < rows && placed < kMostPoints; ++row) {
    const std::size_t k = rows - row;
    const double v = chart.polar ? (chart.north ? hi_v - row_step * static_cast<double>(k)
                                                : lo_v + row_step * static_cast<double>(k))
                                 : lo_v + (hi_v - lo_v) * static_cast<double>(k) / static_cast<double>(rows);
    const double across = s.r * std::cos(v), height = s.r * std::sin(v);
    if (!(across > 0.5 * side)) continue;
    const double wanted = std::ceil((hi_u - lo_u) * across / side);
    if (!(wanted >= 1.0)) continue;
    const auto count = static_cast<std::size_t>(std::min(wanted, static_cast<double>(kMostPoints)));
    const double du = (hi_u - lo_u) / static_cast<double>(count);
    // A whole turn has `count` points round it; a stretch of one, its points inside its ends.
    const std::size_t first = whole_turn ? 0 : 1;
    const double shift = (k % 2 != 0) ? 0.5 * du : 0.0;
    const double u0 = lo_u + shift + du * static_cast<double>(first);
    // The columns' cosines and sines by turning a step at a time: one sine and cosine a row.
    const double step_c = std::cos(du), step_s = std::sin(du);
    double c = std::cos(u0), sn = std::sin(u0);
    const double rho = chart.polar ? (chart.north ? chart.pole_v - v : v - chart.pole_v) : 0.0;
    for (std::size_t j = first; j < count && placed < kMostPoints; ++j) {
      const double u = lo_u + shift + du * static_cast<double>(j);
      if (!whole_turn && !(u < hi_u)) break;
      const Vec3 p = s.f.o + (s.f.x * c + s.f.y * sn) * across + s.f.z * height;
      const Vec2 w = chart.polar ? Vec2{rho * c, rho * sn} : Vec2{u, v};
      ++placed;
      static_cast<void>(mesh.insert_near(w, p, hint, 0.5 * side));
      const double next_c = c * step_c - sn * step_s;
      sn = sn * step_c + c * step_s;
      c = next_c;
    }
  }
  steps += mesh.steps() - before;
  return placed;
}

std::optional<CapGrid> lay_cap_grid(const Surface& s, const Chart& chart,
                                    const std::vector<std::vector<std::uint32_t>>& polygon, double side,
                                    std::size_t most, ParameterMesh& mesh) {
  if (s.kind != Kind::Sphere || !chart.polar || polygon.size() != 1 || polygon.front().size() < 3) return std::nullopt;
  if (std::abs(chart.pole_v) != kTurn / 4 || !(s.r > 0.0) || !(side > 0.0) || !(side < s.r)) return std::nullopt;
  // How near the ring comes to the pole in the chart, along its sides as well as at its points.
  const auto& ring = polygon.front();
  double nearest = kNone;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const Vec2 a = mesh.point_uv(ring[k]), b = mesh.point_uv(ring[(k + 1) % ring.size()]);
    const Vec2 d = b - a;
    const double along = dot(d, d) > 0.0 ? std::clamp(-dot(a, d) / dot(d, d), 0.0, 1.0) : 0.0;
    nearest = std::min(nearest, length(a + d * along));
  }
  const double row_step = side * (std::sqrt(3.0) / 2.0) / s.r;
  const double reach = nearest / row_step - 0.5;
  if (!(reach >= 2.0) || !(reach < 65536.0)) return std::nullopt;
  const auto rows = static_cast<std::size_t>(reach);
  // Each circle's points, and how many triangles the circles make between them.
  std::vector<std::size_t> counts(rows + 1, 1);
  std::size_t triangles = 0;
  for (std::size_t k = 1; k <= rows; ++k) {
    const double around = kTurn * s.r * std::sin(row_step * static_cast<double>(k)) / side;
    counts[k] = static_cast<std::size_t>(std::clamp(std::ceil(around), 3.0, static_cast<double>(most)));
    triangles += counts[k - 1] + counts[k] - (k == 1 ? 1 : 0);
    if (triangles > most) return std::nullopt;
  }
  const double height = chart.north ? s.r : -s.r;
  std::vector<std::uint32_t> previous, current;
  const Vec3 pole = s.f.o + s.f.z * height;
  previous.push_back(mesh.add_point({0.0, 0.0}, mesh.add_vertex(pole), pole));
  CapGrid grid;
  grid.triangles.reserve(triangles);
  double previous_shift = 0.0;
  for (std::size_t k = 1; k <= rows; ++k) {
    const double rho = row_step * static_cast<double>(k);
    const std::size_t n = counts[k];
    const double step = kTurn / static_cast<double>(n), shift = (k % 2 != 0) ? 0.5 : 0.0;
    const double across = s.r * std::sin(rho), up = height * std::cos(rho);
    // The columns' cosines and sines by turning a step at a time: one sine and cosine a circle.
    const double step_c = std::cos(step), step_s = std::sin(step);
    double c = std::cos(shift * step), sn = std::sin(shift * step);
    current.clear();
    for (std::size_t j = 0; j < n; ++j) {
      const Vec3 p = s.f.o + (s.f.x * c + s.f.y * sn) * across + s.f.z * up;
      current.push_back(mesh.add_point({rho * c, rho * sn}, mesh.add_vertex(p), p));
      const double next_c = c * step_c - sn * step_s;
      sn = sn * step_c + c * step_s;
      c = next_c;
    }
    // The band between the circle within and this one, zipped round by the angles its points
    // come at: each triangle takes the next point of whichever circle comes next.
    const std::size_t m = previous.size();
    if (m == 1) {
      for (std::size_t j = 0; j < n; ++j) grid.triangles.push_back({previous[0], current[j], current[(j + 1) % n]});
    } else {
      const double inner_step = 1.0 / static_cast<double>(m), outer_step = 1.0 / static_cast<double>(n);
      std::size_t i = 0, j = 0;
      while (i < m || j < n) {
        const double next_inner = (static_cast<double>(i + 1) + previous_shift) * inner_step;
        const double next_outer = (static_cast<double>(j + 1) + shift) * outer_step;
        if (j < n && (i == m || next_outer <= next_inner)) {
          grid.triangles.push_back({previous[i % m], current[j % n], current[(j + 1) % n]});
          ++j;
        } else {
          grid.triangles.push_back({previous[i % m], current[j % n], previous[(i + 1) % m]});
          ++i;
        }
      }
    }
    previous_shift = shift;
    std::swap(previous, current);
  }
  grid.rim = previous;
  return grid;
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
      const SurfaceLine u_line = line_of(s, 0, n.uv.x), v_line = line_of(s, 1, n.uv.y);
      const Vec3 p = eval_at(s, u_line, v_line);
      su += length(eval_on(s, v_line, n.uv.x + du) - p) / hu;
      sv += length(eval_on(s, u_line, n.uv.y + dv) - p) / hv;
      evaluated += 3;
    }
  }
  if (!(su > 0.0) || !std::isfinite(su)) su = std::isfinite(sv) && sv > 0.0 ? sv : 1.0;
  if (!(sv > 0.0) || !std::isfinite(sv)) sv = su;
  // Only the ratio counts; held within bounds that keep the plane's numbers well apart.
  return {1.0, std::clamp(sv / su, 1e-6, 1e6)};
}

}  // namespace brelo::ifc::curved
