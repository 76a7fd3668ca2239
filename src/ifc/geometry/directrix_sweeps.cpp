#include "ifc/geometry/directrix_sweeps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include "core/budget.hpp"
#include "core/polygon.hpp"
#include "ifc/context/alignment_layouts.hpp"
#include "ifc/context/linear_placement.hpp"
#include "ifc/context/placement.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/decode/profiles.hpp"
#include "ifc/geometry/primitives.hpp"
#include "ifc/geometry/rings.hpp"
#include "support/ascii.hpp"

namespace brelo::ifc {

namespace {

// Half of the standard gauge of 1.435 m, for cant layouts that give no rail head distance.
constexpr double kHalfGaugeMetres = 0.7175;
// Gradient and reference curves are built on another curve: at most this many are followed.
constexpr int kMaxCurveChain = 8;
constexpr std::string_view kSweepTooLarge = "a sweep of more than 4,194,304 vertices";

core::Point3 to_point(const Vec3& v) { return {v.x, v.y, v.z}; }

// The ring without a closing copy of its first point, turned counter-clockwise (`ccw`) or
// clockwise; empty when fewer than 3 points are left.
Ring oriented(Ring ring, bool ccw) {
  if (ring.size() >= 2 && ring.front() == ring.back()) ring.pop_back();
  if (ring.size() < 3) return {};
  if ((twice_area(ring) > 0.0) != ccw) std::reverse(ring.begin(), ring.end());
  return ring;
}

// One part of a profile ready to sweep: its rings (the outer one first, counter-clockwise,
// then the holes, clockwise) and its cap, triangles turned counter-clockwise over vertices of
// its own.
struct Section {
  std::vector<Ring> rings;
  std::size_t ring_points = 0;
  std::vector<core::Point3> cap_vertices;
  std::vector<core::Triangle> cap_triangles;
};

std::optional<Section> section_of(const ProfileDef& part) {
  const Outlines outlines = profile_def_to_outlines(part);
  Section s;
  Ring outer = oriented(outlines.outer, true);
  if (outer.empty()) return std::nullopt;
  s.rings.push_back(std::move(outer));
  for (const Ring& hole : outlines.holes) {
    Ring h = oriented(hole, false);
    if (!h.empty()) s.rings.push_back(std::move(h));
  }
  for (const Ring& r : s.rings) s.ring_points += r.size();
  std::vector<std::vector<core::Point3>> holes;
  for (std::size_t k = 1; k < s.rings.size(); ++k) holes.push_back(flat_points(s.rings[k]));
  if (auto cap = core::triangulate_with_holes(flat_points(s.rings.front()), holes)) {
    s.cap_vertices = std::move(cap->vertices);
    s.cap_triangles = std::move(cap->triangles);
    const auto& v = s.cap_vertices;
    for (core::Triangle& t : s.cap_triangles) {
      const auto [a, b, c] = t.indices;
      if (a >= v.size() || b >= v.size() || c >= v.size()) continue;
      t = counter_clockwise(v, t);
    }
  }
  return s;
}

// The profile's axes at each point of the path.
struct Frame {
  Vec3 x;
  Vec3 y;
};

// The rings' stations along the path: one a point, or those of its mitred polyline.
std::vector<Station> stations_of(const SweepPath& path) {
  if (path.mitred) return polyline_stations(path.points, path.tangents, path.closed);
  std::vector<Station> stations;
  stations.reserve(path.points.size());
  for (std::size_t i = 0; i < path.points.size(); ++i) stations.push_back({i, path.tangents[i], Vec3{}, 1.0});
  return stations;
}

std::vector<Frame> frames_along(const SweepPath& path, std::span<const Station> stations, const Vec3& reference) {
  std::vector<Frame> frames;
  frames.reserve(stations.size());
  Vec3 previous{};
  for (const Station& s : stations) {
    const Vec3 t = s.tangent;
    Vec3 x = normalise_or_zero(reference - t * dot(reference, t));
    // Where the reference runs along the directrix it gives no direction across it: the
    // profile keeps the turn it had.
    if (x == Vec3{}) x = normalise_or_zero(previous - t * dot(previous, t));
    if (x == Vec3{}) x = seed_normal(t);
    previous = x;
    Vec3 y = cross(t, x);
    if (!path.rolls.empty() && path.rolls[s.at] != 0.0) {
      x = rotate(x, t, path.rolls[s.at]);
      y = rotate(y, t, path.rolls[s.at]);
    }
    frames.push_back({x, y});
  }
  return frames;
}

// The unit tangents of a polyline (chord_tangents), or the given end tangents at its ends.
std::vector<Vec3> polyline_tangents(std::span<const Vec3> p, const EndTangents& ends) {
  std::vector<Vec3> t = chord_tangents(p, false);
  if (ends.start) t.front() = *ends.start;
  if (ends.end) t.back() = *ends.end;
  return t;
}

// StartParam or EndParam: its value, and whether it is written as a length along the
// directrix rather than a value of the curve's parameter.
struct Param {
  std::optional<double> value;
  bool length = false;
};

Param read_param(const Entity& e, std::size_t i) {
  if (i >= e.args().size()) return {};
  const Value v = e.args()[i];
  Param p;
  p.value = v.unwrapped().number();
  if (v.kind() == ValueKind::Typed) {
    const std::string_view type = v.text();
    p.length = support::ascii_iequals(type, "IfcNonNegativeLengthMeasure") ||
               support::ascii_iequals(type, "IfcLengthMeasure") ||
               support::ascii_iequals(type, "IfcPositiveLengthMeasure");
  }
  return p;
}

// The stretch between a and b (clamped, in either order) of a range [0, total]; none when the
// two give the whole range as 0 and 1, which exporters wrote where both were required.
std::pair<double, double> stretch_of(const Param& start, const Param& end, double total) {
  if (start.value == 0.0 && end.value == 1.0 && total > 1.0) return {0.0, total};
  double a = std::clamp(start.value.value_or(0.0), 0.0, total);
  double b = std::clamp(end.value.value_or(total), 0.0, total);
  if (b < a) std::swap(a, b);
  return {a, b};
}

// The polyline between lengths a <= b measured along it.
std::vector<Vec3> cut_by_length(std::span<const Vec3> points, double a, double b) {
  std::vector<Vec3> out;
  double from = 0.0;
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const double len = length(points[k + 1] - points[k]);
    const double to = from + len;
    const auto at = [&](double s) {
      return len > 0.0 ? points[k] + (points[k + 1] - points[k]) * ((s - from) / len) : points[k];
    };
    if (out.empty() && a <= to) out.push_back(at(std::max(a, from)));
    if (!out.empty()) {
      if (b <= to) {
        out.push_back(at(b));
        break;
      }
      out.push_back(points[k + 1]);
    }
    from = to;
  }
  return out;
}

// Consecutive points that coincide leave a band of no length and a tangent of none.
void drop_repeats(std::vector<Vec3>& points) {
  points.erase(std::unique(points.begin(), points.end()), points.end());
}

// A directrix read as a curve: its polyline, or the stretch of it between the parameters.
std::optional<SweepPath> curve_path(BuildContext& bctx, std::uint32_t directrix, const Param& start, const Param& end) {
  const Ctx& ctx = bctx.ctx;
  DecodeCache& cache = bctx.decode_cache;
  std::vector<Vec3> points;
  bool done = false;
  if ((start.value || end.value) && !start.length && !end.length) {
    auto stretch = directrix_stretch(ctx, cache, directrix, start.value, end.value);
    if (!stretch) return std::nullopt;
    if (*stretch) {
      points = std::move(**stretch);
      done = true;
    }
  }
  if (!done) {
    const auto whole = directrix_points(ctx, cache, directrix);
    if (!whole) return std::nullopt;
    // The path's own copy, and at most as many points again where it is cut by length.
    if (!take_points(ctx, core::times((*whole)->size() + 1, start.length || end.length ? 2 : 1))) {
      return std::nullopt;
    }
    points = **whole;
    if (start.length || end.length) {
      double total = 0.0;
      for (std::size_t k = 1; k < points.size(); ++k) total += length(points[k] - points[k - 1]);
      const auto [a, b] = stretch_of(start, end, total);
      points = b > a ? cut_by_length(points, a, b) : std::vector<Vec3>{};
    }
  }
  const EndTangents ends = directrix_end_tangents(ctx, cache, directrix, points);
  drop_repeats(points);
  SweepPath path;
  path.mitred = true;
  // A curve swept whole round a loop (or a stretch that comes back to its start) has no ends:
  // the profile turns the corner where the loop closes like at any other.
  if (const auto loop = closed_loop(points)) {
    path.tangents = chord_tangents(*loop, true);
    path.closed = true;
    points.pop_back();
  } else {
    path.tangents = polyline_tangents(points, ends);
  }
  path.points = std::move(points);
  return path;
}

// The horizontal layout an alignment curve runs along, and whether it is a curve in space
// (a gradient or reference curve) that takes its heights from the vertical layout.
struct AlignmentCurve {
  std::uint32_t layout;
  bool heights = false;
  bool reference_curve = false;
};

std::optional<AlignmentCurve> alignment_curve(AlignmentCache& cache, std::uint32_t directrix) {
  const EntityTable& table = *cache.ctx().entities;
  AlignmentCurve out{0, false, false};
  std::uint32_t curve = directrix;
  for (int looked = 0; looked < kMaxCurveChain; ++looked) {
    const auto e = table.find(curve);
    if (!e) return std::nullopt;
    const std::string_view type = table.type_upper(e->type());
    const bool in_space = type == "IFCGRADIENTCURVE" || type == "IFCSEGMENTEDREFERENCECURVE";
    // Only the directrix itself decides: a plan curve built on nothing has no heights.
    if (looked == 0) {
      out.heights = in_space;
      out.reference_curve = type == "IFCSEGMENTEDREFERENCECURVE";
    }
    if (const auto layout = cache.horizontal_layout_of(curve)) {
      out.layout = *layout;
      return out;
    }
    if (!in_space) return std::nullopt;
    const auto base = Args(*e).opt_reference(2);
    if (!base || !*base) return std::nullopt;
    // A base that nests segments itself is the layout.
    if (!cache.horizontal_segments(**base).empty()) {
      out.layout = **base;
      return out;
    }
    curve = **base;
  }
  return std::nullopt;
}

// The roll of the rails at each station, as the cant layout of the layout's alignment gives
// it: positive where the left rail stands higher. Empty without a cant layout.
std::vector<double> cant_rolls(BuildContext& bctx, std::uint32_t layout, std::span<const double> stations) {
  const auto rels = bctx.relations.decomposed_by[layout];
  if (rels.empty()) return {};
  const auto rel = bctx.table.find(rels.front());
  const auto owner = rel ? Args(*rel).opt_reference(4).value_or(std::nullopt) : std::nullopt;
  if (!owner) return {};
  const auto cant_layout = bctx.alignments.layout_of(*owner, "IFCALIGNMENTCANT");
  if (!cant_layout) return {};
  const CantProfile& cant = bctx.alignments.cant_profile(*cant_layout);
  if (cant.segments().empty()) return {};
  double head = 2.0 * kHalfGaugeMetres / bctx.length_factor;
  if (const auto given = Args(*bctx.table.find(*cant_layout)).opt_real(7); given && *given && **given > 1e-6) {
    head = **given;
  }
  // The turn is counted from the directrix's start, where it is none by definition.
  const auto roll_at = [&](double s) {
    const auto [left, right] = cant_at(cant, s);
    return std::atan2(left - right, head);
  };
  const double at_start = roll_at(0.0);
  std::vector<double> rolls;
  rolls.reserve(stations.size());
  for (const double s : stations) rolls.push_back(roll_at(s) - at_start);
  return rolls;
}

// A directrix along an alignment: points at the stations where the layout is sampled between
// the two parameters (read as distances along it), evaluated on the segments' own curves.
std::optional<SweepPath> alignment_path(BuildContext& bctx, const AlignmentCurve& curve, const Param& start,
                                        const Param& end, bool with_roll) {
  AlignmentCache& cache = bctx.alignments;
  const std::vector<HorizontalSegment>& segments = cache.horizontal_segments(curve.layout);
  if (segments.empty()) return std::nullopt;
  const double total = cache.segment_ends(curve.layout).back();
  const auto [a, b] = stretch_of(start, end, total);
  SweepPath path;
  if (!(b > a)) return path;

  // The layout's sample stations strictly between the two ends, the start of the layout left
  // out. Many short sweeps along one long layout each look up their own stretch: a scan of
  // every station per sweep would cost the layout's length again for each.
  const std::vector<double>& sampled = cache.sample_stations(curve.layout);
  const auto inside = [&](double s) { return s > a + 1e-6 && s < b - 1e-6; };
  std::vector<double> stations{a};
  if (cache.sample_stations_ordered(curve.layout)) {
    for (auto it = std::upper_bound(sampled.begin() + 1, sampled.end(), a + 1e-6); it != sampled.end() && inside(*it); ++it) {
      stations.push_back(*it);
    }
  } else {
    if (!bctx.ctx.take_work(sampled.size())) return std::nullopt;
    for (std::size_t k = 1; k < sampled.size(); ++k) {
      if (inside(sampled[k])) stations.push_back(sampled[k]);
    }
  }
  stations.push_back(b);

  // Heights change slowly along a vertical layout: a central difference this short gives the
  // gradient of its parabolas exactly and of its arcs closely.
  const double h = 1e-6 * std::max(1.0, total);
  const auto z = [&](double s) { return curve.heights ? z_along_pub(cache, curve.layout, s) : 0.0; };
  LayoutTracer tracer(cache, curve.layout);
  if (!take_points(bctx.ctx, stations.size())) return std::nullopt;
  path.points.reserve(stations.size());
  path.tangents.reserve(stations.size());
  for (const double s : stations) {
    const auto at = tracer.at(s);
    if (!at) return std::nullopt;
    const double gradient = curve.heights ? (z(s + h) - z(s - h)) / (2.0 * h) : 0.0;
    path.points.push_back({at->position.x, at->position.y, z(s)});
    path.tangents.push_back(normalise_or_zero(Vec3{at->tangent.x, at->tangent.y, gradient}));
  }
  // Every point traced takes its step, as on the way to a linear placement.
  if (!bctx.ctx.take_work(core::times(tracer.points_traced(), core::kWorkPerCurvePoint))) return std::nullopt;
  if (with_roll && curve.reference_curve) path.rolls = cant_rolls(bctx, curve.layout, stations);
  return path;
}

}  // namespace

LocalMesh directrix_sweep_mesh(const Ctx& ctx, const ProfileDef& profile, const SweepPath& path,
                               const Vec3& reference, const Axis2Placement& position) {
  if (path.points.size() < (path.closed ? 3 : 2) || path.tangents.size() != path.points.size() ||
      (!path.rolls.empty() && path.rolls.size() != path.points.size())) {
    return {};
  }
  const std::vector<Station> stations = stations_of(path);
  const std::size_t count = stations.size();
  std::vector<Section> sections;
  std::size_t total = 0;
  std::size_t triangles = 0;
  const std::size_t bands = path.closed ? count : count - 1;
  // The rings of the outer outlines alone, known before the caps are triangulated.
  std::size_t outer_points = 0;
  for (const ProfileDef& part : profile_parts(profile)) {
    // Less a closing point, which the ring does not keep.
    if (part.is<ProfileDef::Polygon>()) outer_points += std::max<std::size_t>(part.as<ProfileDef::Polygon>().outer.size(), 1) - 1;
  }
  if (!budget_fits(ctx, core::mesh_bytes(core::times(outer_points, count), 0))) return {};
  for (const ProfileDef& part : profile_parts(profile)) {
    auto s = section_of(part);
    if (!s) continue;
    // Checked part by part, before anything is built: a ring count and a point count that
    // each stay small can still multiply past what one item may draw.
    if (s->ring_points > kMaxSweepVertices / count) {
      ctx.leave_out(kSweepTooLarge);
      return {};
    }
    total += s->ring_points * count + 2 * s->cap_vertices.size();
    if (total > kMaxSweepVertices) {
      ctx.leave_out(kSweepTooLarge);
      return {};
    }
    triangles += 2 * s->ring_points * bands + (path.closed ? 0 : 2 * s->cap_triangles.size());
    sections.push_back(std::move(*s));
  }
  if (sections.empty()) return {};
  // Frames × ring points, known before anything is placed.
  if (!ctx.take_bytes(core::mesh_bytes(total, triangles))) return {};

  const std::vector<Frame> frames = frames_along(path, stations, reference);
  const auto place = [&](std::size_t j, const Vec2& p) {
    return path.points[stations[j].at] + mitred(frames[j].x * p.x + frames[j].y * p.y, stations[j]);
  };
  LocalMesh mesh;
  mesh.vertices.reserve(total);
  for (const Section& s : sections) {
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    const auto stride = static_cast<std::uint32_t>(s.ring_points);
    for (std::size_t j = 0; j < count; ++j) {
      for (const Ring& ring : s.rings) {
        for (const Vec2& p : ring) mesh.vertices.push_back(to_point(place(j, p)));
      }
    }
    // Rings run counter-clockwise about the tangent (holes the other way), so each band
    // faces away from the solid's inside. Round a loop the last ring joins the first.
    std::uint32_t offset = 0;
    for (const Ring& ring : s.rings) {
      const auto n = static_cast<std::uint32_t>(ring.size());
      for (std::uint32_t j = 0; j < bands; ++j) {
        const std::uint32_t a = base + j * stride + offset;
        const std::uint32_t b = j + 1 == count ? base + offset : a + stride;
        for (std::uint32_t q = 0; q < n; ++q) {
          const std::uint32_t q1 = q + 1 == n ? 0 : q + 1;
          mesh.triangles.push_back({{a + q, a + q1, b + q1}});
          mesh.triangles.push_back({{a + q, b + q1, b + q}});
        }
      }
      offset += n;
    }
    // The start cap faces back along the directrix, the end cap forward.
    if (path.closed) continue;
    const std::size_t m = s.cap_vertices.size();
    for (const std::size_t j : {std::size_t{0}, count - 1}) {
      const auto cap_base = static_cast<std::uint32_t>(mesh.vertices.size());
      for (const core::Point3& p : s.cap_vertices) mesh.vertices.push_back(to_point(place(j, {p.x, p.y})));
      for (const core::Triangle& t : s.cap_triangles) {
        const auto [a, b, c] = t.indices;
        if (a >= m || b >= m || c >= m) continue;
        if (j == 0) mesh.triangles.push_back({{cap_base + a, cap_base + c, cap_base + b}});
        else mesh.triangles.push_back({{cap_base + a, cap_base + b, cap_base + c}});
      }
    }
  }
  bake_placement(mesh.vertices, placement_to_matrix(position));
  clear_if_not_finite(ctx, mesh);
  return mesh;
}

std::optional<LocalMesh> tessellate_directrix_sweep(BuildContext& bctx, const Entity& item) {
  const Ctx& ctx = bctx.ctx;
  const Args args(item);
  const std::string_view type = bctx.table.type_upper(item.type());
  const auto area = args.require_reference(0);
  const auto directrix = args.require_reference(2);
  const auto placed = args.opt_reference(1);
  const auto reference_id = args.require_reference(5);
  if (!area || !directrix || !placed || !reference_id) return std::nullopt;
  const auto profile = decode_profile_def(ctx, bctx.decode_cache, *area);
  if (!profile) return std::nullopt;
  Axis2Placement position;
  if (*placed) {
    const auto p = decode_axis2_placement_3d(ctx, **placed);
    if (!p) return std::nullopt;
    position = *p;
  }

  // The profile's x axis: the fixed reference, or the normal of the surface the directrix
  // lies on.
  Vec3 reference;
  if (type == "IFCSURFACECURVESWEPTAREASOLID") {
    const auto surface = bctx.table.find(*reference_id);
    if (!surface || !bctx.table.is(*surface, "IFCPLANE")) return std::nullopt;
    const auto plane_position = Args(*surface).require_reference(0);
    if (!plane_position) return std::nullopt;
    const auto plane = decode_axis2_placement_3d(ctx, *plane_position);
    if (!plane) return std::nullopt;
    reference = normalise_or_zero(plane->axis);
  } else {
    const auto direction = decode_direction(ctx, *reference_id);
    if (!direction) return std::nullopt;
    reference = normalise_or_zero(*direction);
  }

  const Param start = read_param(item, 3), end = read_param(item, 4);
  std::optional<SweepPath> path;
  const auto along = alignment_curve(bctx.alignments, *directrix);
  if (along) path = alignment_path(bctx, *along, start, end, type == "IFCDIRECTRIXDERIVEDREFERENCESWEPTAREASOLID");
  if (!path) path = curve_path(bctx, *directrix, start, end);
  if (!path) return std::nullopt;
  LocalMesh mesh = directrix_sweep_mesh(ctx, *profile, *path, reference, position);
  // A placement that mirrors turns the surface inside out.
  if (signed_volume(mesh.vertices, mesh.triangles) < 0.0) reverse_winding(mesh.triangles);
  return mesh;
}

}  // namespace brelo::ifc
