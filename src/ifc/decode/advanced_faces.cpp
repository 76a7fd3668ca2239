#include "ifc/decode/advanced_faces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ifc/decode/curved_common.hpp"
#include "ifc/decode/curved_surfaces.hpp"
#include "ifc/decode/edge_curves.hpp"
#include "ifc/decode/face_layout.hpp"
#include "ifc/decode/parameter_mesh.hpp"
#include "ifc/decode/surface_bends.hpp"
#include "ifc/decode/surface_inversion.hpp"
#include "support/recent_hashes.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

using namespace curved;

namespace {

// A curved face's triangles may stray from its surface by this share of the face's size
// however small they are: bends too fine to see are not chased with ever smaller triangles.
constexpr double kNearShare = 1.0 / 1000.0;
// A face's triangles are split no further than a thousandth of its size: a crease inside a
// face (a B-spline's repeated knot) never comes within the chords' share of its length.
constexpr double kLeastSplit = 1e-3;
// What the report says of geometry the bounds leave out.
constexpr std::string_view kSurfacesTooLarge = "curved faces past 16,777,216 triangles in all";
constexpr std::string_view kNotLaidOut = "curved faces whose loops cannot be laid out on their surfaces";

// A face as drawn on its surface, or that it cannot be drawn there and the bound that is the
// cause, if one is.
struct DrawnFace {
  bool drawn = false;
  SurfaceTriangles mesh;
  std::string_view left_out;
};

// A surface read, ready for its faces: in its readings (see decode_surface_readings), what its
// inversion starts from, and how far it bends. The first entry names the bound that turned the
// surface away, when one did. A swept surface's first reading is read alone until a face lies
// off it: most writers place the profile as the schema has it, and the others would take up to
// three times the surface's memory and work more for nothing.
struct KnownSurface {
  std::vector<SurfaceEntry> readings;
  bool all_read = false;
  SurfaceBends bends;
};

// A face drawn in a shell: a face drawn alike later in the same shell is there already.
struct InShell {
  std::string key;
  std::size_t shell = 0;
};

// A face's drawing in its surface's own frame: its vertices there, and for each the point of
// the face's loops (counted through them all) it is, or kInterior; its triangles.
struct ShapeDrawing {
  static constexpr std::uint32_t kInterior = 0xffffffffu;
  std::vector<Vec3> vertices;
  std::vector<std::uint32_t> loop_point;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// A face of the shell being read, drawn as a shape the memo holds: that shape's key, the frame
// it was drawn or moved into, how many vertices it gave, and whether it was moved there.
struct ShellFace {
  std::string shape;
  Frame frame;
  std::size_t vertices = 0;
  bool moved = false;
};

// The faces shell number `shell` drew so far, and whether each drew as a ShellFace. Their keys
// are held up to kBytes: a shell past them is finished by itself, as any other.
struct ShellFaces {
  static constexpr std::size_t kBytes = std::size_t{16} << 20;
  std::size_t shell = 0;
  bool whole = true;
  double quantum = 0.0;
  std::vector<ShellFace> faces;
  std::size_t bytes = 0;

  void note(ShellFace face) {
    bytes += sizeof face + face.shape.size();
    if (!whole || bytes > kBytes) {
      whole = false;
      faces = {};
      return;
    }
    faces.push_back(std::move(face));
  }
};

// An edge curve's samples from EdgeStart to EdgeEnd, or none and the bound that is the cause.
struct EdgeSamples {
  std::optional<std::vector<Vec3>> points;
  std::string_view left_out;
  // How far its vertex points lie from its curve (kNone where not known).
  double off = kNone;
  // The least distance between points they were sampled at (see least_apart).
  double apart = 0.0;
};

}  // namespace

struct CurvedFaceMemo {
  // Surfaces and edge samples kept at most, past B-spline nets (which the file's budget
  // bounds); past it a surface or edge is read again at each use, as it would be without the
  // memo. A few thousand distinct surfaces of revolution on one long profile must not keep
  // gigabytes of copies of it.
  static constexpr std::size_t kByteBudget = std::size_t{128} << 20;

  // Node-based maps: an entry stays where it is while others are added.
  std::unordered_map<std::uint32_t, KnownSurface, support::KeyedHash> surfaces;
  // Edge curve → its samples from EdgeStart to EdgeEnd (none when it cannot be sampled).
  std::unordered_map<std::uint32_t, EdgeSamples, support::KeyedHash> edges;
  // Loops carried onto surfaces, along the loop and against it, for faces showing the surface's
  // side and the other (a loop through a pole runs along it as the side says), on each reading
  // of the surface: surface (the high half) and loop → the ring.
  std::array<std::unordered_map<std::uint64_t, std::vector<Node>, support::KeyedHash>, 4 * kReadings.size()> rings;
  // Faces drawn, by face_key: what faces on one surface bounded by the same loops get alike.
  std::unordered_map<std::string, DrawnFace, support::KeyedHash> faces;
  // Faces drawn, by shape_key: what faces of the same shape elsewhere get, moved.
  std::unordered_map<std::string, ShapeDrawing, support::KeyedHash> shapes;
  // A direct-mapped table of the keyed hashes of the loops and faces met lately. Most faces
  // share no loop with another, and keeping what they were given would fill the memo for
  // nothing: a ring or a face is kept when it is met again while its slot still holds it. The
  // hash is keyed, so no file can choose which of its loops push each other out.
  support::RecentHashes<std::size_t{1} << 16> seen;
  // The faces drawn in the shells read lately, by face_key, direct-mapped by the key's keyed
  // hash (the key itself is kept, so that no two faces are ever taken for one).
  static constexpr std::size_t kShellSlots = std::size_t{1} << 12;
  std::vector<InShell> in_shells;
  // The faces of the shell being read, and shells finished, by shell_key: what shells of the
  // same faces moved elsewhere are finished as.
  ShellFaces shell_faces;
  std::unordered_map<std::string, FinishedShell, support::KeyedHash> shells;
  std::size_t bytes = 0;

  bool room_for(std::size_t more) const { return more <= kByteBudget - std::min(bytes, kByteBudget); }
};

namespace {

// Whether the surface is swept, and so may be read in more than one way.
bool swept(const Surface& s) { return s.kind == Kind::Revolution || s.kind == Kind::Extrusion; }

CurvedFaceMemo& memo_of(SurfaceBudget& budget) {
  if (!budget.memo) budget.memo = std::make_shared<CurvedFaceMemo>();
  return *budget.memo;
}

// Surface `id` read in its first `most` readings and readied for its faces; the bound that
// turned it away, if one did, in `why`, and what the entries keep in `bytes`.
std::vector<SurfaceEntry> ready_readings(const Ctx& ctx, std::uint32_t id, std::size_t most, std::string_view& why,
                                         std::size_t& bytes, Meter& meter) {
  std::vector<Surface> readings = decode_surface_readings(ctx, id, why, most);
  std::vector<SurfaceEntry> out(readings.size());
  for (std::size_t k = 0; k < readings.size(); ++k) {
    Surface& surface = readings[k];
    surface.creases = creases_of(surface);
    surface.cells = cells_of(surface);
    meter.take(surface.profile.size() + surface.path.size() + surface.ku.size() + surface.kv.size());
    // A B-spline's ends were compared at a few points each way to tell whether it closes.
    meter.evaluated(surface.kind == Kind::Spline ? 4 * kClosingSamples : 0, surface.eval_steps);
    out[k].surface = std::move(surface);
    prepare_inversion(out[k], meter);
    bytes += bytes_of(out[k]);
  }
  return out;
}

// Surface `id` as decoded once for the document, in its first reading; decoded into `scratch`
// instead when the memo has no room for it. A B-spline's bends are read while the memo has room
// for them.
KnownSurface& surface_of(const Ctx& ctx, std::uint32_t id, SurfaceBudget& budget, KnownSurface& scratch,
                         Meter& meter) {
  CurvedFaceMemo& memo = memo_of(budget);
  if (const auto known = memo.surfaces.find(id); known != memo.surfaces.end()) return known->second;
  ++budget.surfaces_decoded;
  std::string_view why;
  std::size_t bytes = 0;
  scratch.readings = ready_readings(ctx, id, 1, why, bytes, meter);
  if (scratch.readings.empty()) scratch.readings.emplace_back();
  SurfaceEntry& entry = scratch.readings.front();
  entry.left_out = why;
  // Only a swept surface has readings besides its first.
  scratch.all_read = !entry.surface || !swept(*entry.surface);
  // A B-spline net was taken from the budget when it was read: it is kept whatever its size,
  // or the next face would read it and take it again.
  const bool charged = entry.surface && entry.surface->kind == Kind::Spline;
  if (!charged && !memo.room_for(bytes)) return scratch;
  if (!charged) memo.bytes += bytes;
  if (charged && memo.room_for(bend_bytes(*entry.surface))) {
    std::uint64_t steps = 0;
    scratch.bends = bends_of(*entry.surface, steps);
    meter.take(steps);
    memo.bytes += bend_bytes(*entry.surface);
  }
  return memo.surfaces.emplace(id, std::move(scratch)).first->second;
}

// Every reading of surface `id` that `known` holds the first of: kept in `known` where it is the
// memo's and the memo has room for them (or is the face's own), else read into `spare` for the
// face at hand.
const std::vector<SurfaceEntry>& all_readings(const Ctx& ctx, std::uint32_t id, KnownSurface& known,
                                              std::vector<SurfaceEntry>& spare, SurfaceBudget& budget,
                                              Meter& meter) {
  if (known.all_read) return known.readings;
  std::string_view why;
  std::size_t bytes = 0;
  std::vector<SurfaceEntry> read = ready_readings(ctx, id, kReadings.size(), why, bytes, meter);
  CurvedFaceMemo& memo = memo_of(budget);
  const auto kept = memo.surfaces.find(id);
  const bool in_memo = kept != memo.surfaces.end() && &kept->second == &known;
  const std::size_t more = bytes - std::min(bytes, read.empty() ? 0 : bytes_of(read.front()));
  if (in_memo && !memo.room_for(more)) {
    spare = std::move(read);
    return spare;
  }
  if (in_memo) memo.bytes += more;
  // The first reading is read alike again: the one known already stays, with what was kept of it.
  if (!read.empty()) {
    known.readings.insert(known.readings.end(), std::make_move_iterator(read.begin() + 1),
                          std::make_move_iterator(read.end()));
  }
  known.all_read = true;
  return known.readings;
}

// What an entry of the memo's maps takes besides its ring or mesh, in round figures.
constexpr std::size_t kMemoEntryBytes = 128;

// A face's loop carried onto its surface `surface` (decoded as `entry`, its reading `reading`): a
// loop that faces on the surface share is kept from the second face that carries it for the
// others.
std::optional<std::vector<Node>> carried_ring(const SurfaceEntry& entry, std::uint32_t surface, std::size_t reading,
                                              const std::vector<Vec3>& loop, const LoopSource* source, bool same_sense,
                                              CurvedFaceMemo& memo, Meter& meter) {
  if (source == nullptr) return carry_loop(entry, loop, {}, same_sense, meter);
  if (source->loop == 0) return carry_loop(entry, loop, source->repeats, same_sense, meter);
  const std::uint64_t key = std::uint64_t{surface} << 32 | source->loop;
  const std::size_t way = (source->forward ? 0 : 1) + (same_sense ? 0 : 2) + 4 * reading;
  auto& rings = memo.rings[way];
  if (const auto known = rings.find(key); known != rings.end()) {
    // Copying the ring for the face is a pass over it like carrying it.
    if (!meter.take(known->second.size())) return std::nullopt;
    return known->second;
  }
  auto ring = carry_loop(entry, loop, source->repeats, same_sense, meter);
  if (!ring || !memo.seen.met_again(support::keyed_hash(key) ^ (way * 0x9e3779b97f4a7c15u))) return ring;
  const std::size_t bytes = kMemoEntryBytes + ring->size() * sizeof(Node);
  if (!memo.room_for(bytes)) return ring;
  memo.bytes += bytes;
  rings.emplace(key, *ring);
  return ring;
}

// The side of the equal-sided triangles a sphere's grid is laid in: a triangle with sides
// `side` on a sphere of radius r strays from it by side² / 6r at its middle, which the chord
// rule allows up to side / 60, so side is r / 10 (a triangle the rows' rounding leaves past it
// is split as any other). None (0) where that comes within twice the floor.
double grid_side(const Surface& s, double apart) {
  const double side = 6.0 * kChordRatio * s.r;
  return side > 2.0 * apart ? side : 0.0;
}

// The point of sphere `s` at `w` of its cap's chart about a pole: the angle round the pole is
// w's own direction and the distance from it w's length, so that one square root and one sine
// and cosine give the point, where the parameters would take an arc tangent, a length and two
// sines and cosines.
Vec3 on_sphere_cap(const Surface& s, const Chart& chart, Vec2 w) {
  const double rho = std::sqrt(w.x * w.x + w.y * w.y);
  if (!(rho > 0.0)) return s.f.o + s.f.z * (chart.north ? s.r : -s.r);
  const double across = s.r * std::sin(rho), height = s.r * std::cos(rho);
  return s.f.o + (s.f.x * w.x + s.f.y * w.y) * (across / rho) + s.f.z * (chart.north ? height : -height);
}

// How far sphere `s` lies off a small triangle whose corners lie on it, over the triangle: the
// plane cuts the sphere in a circle through the corners, and the cap over that circle rises
// r - d from it, d the plane's distance from the centre. Only for a triangle well within a
// quarter of the sphere (its sides under r / 2, the plane over r / 2 from the centre), whose
// surface is that cap's and not the rest of the sphere's beyond the circle.
auto sphere_bulge(const Surface& s) {
  return [&s](const std::array<Vec3, 3>& p, const std::array<Vec2, 3>&, const Vec3& normal) -> std::optional<double> {
    const double limit = 0.25 * s.r * s.r;
    if (!(distance2(p[0], p[1]) < limit && distance2(p[1], p[2]) < limit && distance2(p[2], p[0]) < limit)) {
      return std::nullopt;
    }
    const double d = std::abs(dot(p[0] - s.f.o, normal));
    if (!(d > 0.5 * s.r)) return std::nullopt;
    return s.r - d;
  };
}

// How far a cylinder, cone or torus lies off a triangle whose corners lie on it, over the
// triangle, from the spans of its parameters alone: the surface's distance from the triangle's
// plane is a function of u and v that vanishes at the corners, so over the triangle it is at
// most an eighth of its second derivatives' form over the spans (as an arc strays from its chord
// by an eighth of its bend times its length squared). Along the normal a cylinder bends only
// round its axis, by its radius times the normal's share square to the axis, and not at all
// along it, so that a triangle as long as the face is along the axis is as good as a short one;
// a cone bends round its axis by its widest radius over the triangle, and u against v by its
// slope; a torus besides round its tube, by its minor radius. No point of the surface is worked
// out. Only in the parameter plane itself: a chart about an apex has no spans of u and v.
auto turned_bulge(const Surface& s) {
  return [&s](const std::array<Vec3, 3>&, const std::array<Vec2, 3>& uv,
              const Vec3& normal) -> std::optional<double> {
    const double lo_u = std::min({uv[0].x, uv[1].x, uv[2].x}), hi_u = std::max({uv[0].x, uv[1].x, uv[2].x});
    const double lo_v = std::min({uv[0].y, uv[1].y, uv[2].y}), hi_v = std::max({uv[0].y, uv[1].y, uv[2].y});
    const double hu = hi_u - lo_u, hv = hi_v - lo_v;
    const double along = dot(normal, s.f.z);
    const double across = std::sqrt(std::max(0.0, 1.0 - along * along));
    double bent = 0.0;
    if (s.kind == Kind::Cylinder) {
      bent = across * s.r * hu * hu;
    } else if (s.kind == Kind::Cone) {
      const double widest = std::max(std::abs(s.r + lo_v * s.slope), std::abs(s.r + hi_v * s.slope));
      bent = across * (widest * hu * hu + 2.0 * s.slope * hu * hv);
    } else if (s.kind == Kind::Torus) {
      bent = across * ((std::abs(s.r) + s.r2) * hu * hu + 2.0 * s.r2 * hu * hv) + s.r2 * hv * hv;
    } else {
      return std::nullopt;
    }
    if (!std::isfinite(bent)) return std::nullopt;
    return bent / 8.0;
  };
}

// A face drawn within its rings, carried onto its surface: laid out, filled and refined (as its
// bends ask, where they are known) with no point put in closer than `apart` to those about it,
// and appended to `out`; false, with the bound that is the cause in `why`, when it cannot be.
bool draw_rings(const Surface& s, const SurfaceBends& known_bends, bool same_sense,
                const std::vector<std::vector<Node>>& rings, double apart, SurfaceTriangles& out, Meter& meter,
                std::string_view& why) {
  std::size_t points = 0;
  for (const auto& ring : rings) points += ring.size();
  // The passes below over every ring point (turns, boxes, placing) take one step a point.
  if (!meter.take(points)) return false;
  const std::size_t cap = kMaxSurfaceFaceTriangles;
  std::uint64_t evaluated = 0;
  std::vector<std::vector<std::uint32_t>> polygon;
  Chart chart;
  ParameterMesh mesh(stretch_of(s, rings, evaluated));
  mesh.set_apart(apart);
  const bool placed = place_rings(s, same_sense, rings, mesh, polygon, chart, evaluated);
  // About a pole the chart is about as long each way as the surface.
  if (chart.polar) mesh.set_stretch({1.0, 1.0});
  if (!meter.evaluated(evaluated, s.eval_steps)) return false;
  if (!placed) {
    name_bound(why, kNotLaidOut);
    return false;
  }
  // A sphere's cap is laid on the sphere's own grid, its triangles made directly, and only the
  // band between the grid and the ring is filled and split as any face is.
  const double side = s.kind == Kind::Sphere ? grid_side(s, apart) : 0.0;
  const auto grid = side > 0.0 ? lay_cap_grid(s, chart, polygon, side, cap / 2, mesh) : std::nullopt;
  if (grid) {
    polygon.push_back(grid->rim);
    // The grid's points and triangles, each about a step.
    if (!meter.take(grid->triangles.size())) return false;
  }
  const bool filled = mesh.fill(polygon) && (!grid || mesh.fill_hole(grid->triangles));
  meter.meshed(mesh.steps());
  if (!meter.flush()) return false;
  if (!filled) {
    name_bound(why, kNotLaidOut);
    return false;
  }
  // A cap's pole is a vertex of it: the cap reaches it.
  if (chart.polar && !grid) static_cast<void>(mesh.insert({0.0, 0.0}, eval(s, chart.parameters({0.0, 0.0}))));
  // Filled between its bounds' points, a face of more triangles than one may have is drawn as
  // coarsely as its bounds allow.
  if (mesh.triangle_count() <= cap) {
    // Where its bends are known, a face is split where they ask and nowhere else; without them,
    // its surface's cells are sampled first, so that no bend between far bounds goes unseen.
    const bool bends_known = known_bends.built && !chart.polar;
    std::uint64_t seeding = 0;
    const std::uint64_t seeded = bends_known ? 0 : seed_cells(s, chart, rings, polygon, mesh, seeding);
    if (!meter.take(seeding) || !meter.evaluated(seeded, s.eval_steps)) return false;
    // A sphere's face is laid on its own grid at the size the chord rule asks, its triangles
    // then within the rule as they are, rather than split a generation at a time from its
    // bounds; a part too small for the floor is left to the splitting, as before.
    if (side > 0.0 && !grid) {
      std::uint64_t gridding = 0;
      const std::uint64_t laid = seed_grid(s, chart, rings, polygon, side, mesh, gridding);
      // A grid point costs a row's share of a sine and cosine, about a step.
      if (!meter.take(gridding + laid)) return false;
    }
    // The face's size, by its box in its surface's own frame, which turns as the face is
    // placed: a face is split alike wherever it is turned.
    Vec3 lo{kNone, kNone, kNone}, hi{-kNone, -kNone, -kNone};
    for (const Vec3& p : mesh.vertices()) {
      const Vec3 d = p - s.f.o;
      const Vec3 q{dot(d, s.f.x), dot(d, s.f.y), dot(d, s.f.z)};
      lo = lowest(lo, q);
      hi = highest(hi, q);
    }
    const double size = length(hi - lo);
    ParameterMesh::BendsOver bends;
    if (bends_known) {
      bends = [&](Vec2 from, Vec2 to, const Vec3& n, const Vec3& origin) -> std::optional<std::array<double, 8>> {
        const auto over = bends_over(known_bends, s, from, to, n, origin);
        if (!over) return std::nullopt;
        const Bends& b = *over;
        return std::array<double, 8>{b.off,      b.second[0], b.second[1], b.second[2],
                                     b.third[0], b.third[1],  b.third[2],  b.third[3]};
      };
    }
    const bool sphere_cap = s.kind == Kind::Sphere && chart.polar && std::abs(std::abs(chart.pole_v) - kTurn / 4) == 0.0;
    // Only in a cap's chart about a pole do corners near each other on the sphere bound a
    // triangle near them: in the parameter plane, three points round a pole may span its row.
    const bool turned_surface = s.kind == Kind::Cylinder || s.kind == Kind::Cone || s.kind == Kind::Torus;
    const ParameterMesh::Bulge bulge = sphere_cap                          ? ParameterMesh::Bulge(sphere_bulge(s))
                                       : turned_surface && !chart.polar ? ParameterMesh::Bulge(turned_bulge(s))
                                                                         : ParameterMesh::Bulge();
    const bool refined = mesh.refine(
        [&](Vec2 w) { return sphere_cap ? on_sphere_cap(s, chart, w) : eval(s, chart.parameters(w)); }, kChordRatio,
        kNearShare * size, kLeastSplit * size, cap, [&](Vec2 a, Vec2 b) { return crease_crossing(chart, s, a, b); },
        [&](std::uint64_t steps, std::uint64_t points_worked_out) {
          return meter.meshed(steps) && meter.evaluated(points_worked_out, s.eval_steps);
        },
        bends, bulge);
    if (!refined) return false;
  }
  const std::vector<Vec3>& vertices = mesh.vertices();
  if (!std::all_of(vertices.begin(), vertices.end(), [](const Vec3& p) { return finite(p); })) {
    name_bound(why, kNotLaidOut);
    return false;
  }
  const auto triangles = mesh.triangles();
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

// The ring a face whose loops retrace themselves and bound nothing is drawn within: such a
// face (a sphere written as one face round a seam from pole to pole) is its whole surface,
// which closes round its poles. A ring round the surface's middle then, counter-clockwise about
// its axis, in the steps a circle of its size is drawn in (see steps_per_turn); none for any
// other face.
std::optional<std::vector<Node>> whole_surface_ring(const Surface& s, const std::vector<std::vector<Node>>& rings,
                                                    double apart) {
  const bool bounds_nothing =
      !rings.empty() && std::all_of(rings.begin(), rings.end(), [](const auto& ring) { return ring.size() < 3; });
  if (!bounds_nothing) return std::nullopt;
  double middle = 0.0, radius = s.r;
  if (s.kind == Kind::Revolution && s.period_v <= 0.0) {
    // Where the profile lies farthest from its axis, both its ends on it.
    const double reach = std::max(std::abs(s.profile.front().y), std::abs(s.profile.back().y));
    std::size_t widest = 0;
    for (std::size_t k = 0; k < s.profile.size(); ++k) {
      if (std::abs(s.profile[k].y) > std::abs(s.profile[widest].y)) widest = k;
    }
    if (!(reach <= 1e-9 * std::abs(s.profile[widest].y))) return std::nullopt;
    middle = static_cast<double>(widest);
    radius = std::abs(s.profile[widest].y);
  } else if (s.kind != Kind::Sphere) {
    return std::nullopt;
  }
  const double steps = steps_per_turn(std::abs(radius), apart);
  std::vector<Node> ring;
  ring.reserve(static_cast<std::size_t>(steps));
  for (int k = 0; k < static_cast<int>(steps); ++k) {
    const Vec2 uv{kTurn * k / steps, middle};
    ring.push_back({uv, eval(s, uv)});
  }
  return ring;
}

// A loop point lies on a swept surface when it lies within this share of its face's size of it,
// or within kSlackTimes the slack of its shell (how far the shell's vertex points lie off their
// edges' curves: writers' edges of faces a few millimetres across stray from their surfaces by as
// much as their vertices stray from their curves), besides what the surface's profile or path,
// drawn as chords, may stray from its curve there. Both are the file's own lengths, so that a
// face lies on its surface or off it alike at any unit and size. Readings are told apart by which
// lies nearest, not by this: it only bounds how far the nearest may be.
constexpr double kOnSurface = 1.0 / 20.0;
constexpr double kSlackTimes = 2.0;
// Loop points a face's readings are tried at, spread along its loops.
constexpr std::size_t kReadingSamples = 16;
constexpr std::size_t kNoReading = std::numeric_limits<std::size_t>::max();

// How far a loop point at parameters uv of swept surface `s` may lie from it: `slack`, and the
// most a chord of its profile or path there strays from its curve (about kChordRatio of its
// length at its middle; twice that, for the curve bending unevenly), but no more than `most`
// for that: a chord far longer than the face (a profile's end joined straight to a curve placed
// far off) would otherwise hold any face near it.
double allowance(const Surface& s, Vec2 uv, double slack, double most) {
  const bool revolved = s.kind == Kind::Revolution;
  const std::size_t points = revolved ? s.profile.size() : s.path.size();
  const double t = revolved ? wrap_into(uv.y, 0.0, s.period_v) : wrap_into(uv.x, 0.0, s.period_u);
  const auto chord = [&](double at) {
    const auto k = static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(points - 2)));
    return revolved ? length(s.profile[k + 1] - s.profile[k]) : length(s.path[k + 1] - s.path[k]);
  };
  // At a corner, either chord meeting there.
  const double longest = std::max(chord(std::floor(t)), chord(std::ceil(t) - 1.0));
  return slack + std::min(2.0 * kChordRatio * longest, most);
}

// How a face's loops lie on one reading of its surface, judged at a few of their points spread
// along them.
struct Fit {
  bool on = true;     // each within its allowance
  bool close = true;  // each within `near` besides what the surface's chords stray by
  double farthest = 0.0;
};

Fit fit_of(const SurfaceEntry& entry, std::span<const std::vector<Vec3>> loops, double slack, double near,
           Meter& meter) {
  const Surface& s = *entry.surface;
  std::size_t total = 0;
  for (const auto& loop : loops) total += loop.size();
  const std::size_t stride = std::max<std::size_t>((total + kReadingSamples - 1) / kReadingSamples, 1);
  Fit fit;
  std::uint64_t evaluated = 0;
  std::size_t cursor = std::numeric_limits<std::size_t>::max(), before = 0;
  for (const auto& loop : loops) {
    for (std::size_t k = (stride - before % stride) % stride; fit.on && k < loop.size(); k += stride) {
      const Vec2 uv = invert(entry, loop[k], std::nullopt, cursor, meter);
      ++evaluated;
      const double off = length(eval(s, uv) - loop[k]), chords = allowance(s, uv, 0.0, slack);
      fit.close = fit.close && off <= chords + near;
      fit.on = off <= chords + slack;
      fit.farthest = std::max(fit.farthest, off);
    }
    before += loop.size();
  }
  meter.evaluated(evaluated, s.eval_steps);
  return fit;
}

// The readings of a swept surface, of `readings`, that its face's loops lie on, in the order a face
// is tried on them, given how they lie on the first: the nearest first (an earlier one where a later
// is not clearly nearer), then the others they lie on as they come. Empty where they lie on none.
std::vector<std::size_t> readings_in_turn(const std::vector<SurfaceEntry>& readings, const Fit& first,
                                          std::span<const std::vector<Vec3>> loops, double slack, Meter& meter) {
  std::vector<std::size_t> on;
  if (first.on) on.push_back(0);
  std::size_t best = first.on ? 0 : kNoReading;
  double nearest = first.farthest;
  for (std::size_t r = 1; r < readings.size(); ++r) {
    const Fit fit = fit_of(readings[r], loops, slack, 0.0, meter);
    if (!fit.on) continue;
    on.push_back(r);
    if (best == kNoReading || fit.farthest < 0.5 * nearest) {
      best = r;
      nearest = fit.farthest;
    }
  }
  if (best != kNoReading) {
    const auto at = std::find(on.begin(), on.end(), best);
    std::rotate(on.begin(), at, at + 1);
  }
  return on;
}

// Whether every point of a face's rings, carried onto swept surface `s`, lies on it, and so does
// the surface halfway between each two points that follow each other round a ring. Points each on
// the surface are not enough: a profile placed far from its face and trimmed at points beside it
// runs out and back between them, and a loop whose points lie by its two ends would be drawn out
// there. Halfway along a step of the ring the surface may stray from the step's chord by the bend
// of the edge itself, up to half the step.
bool rings_on_surface(const Surface& s, const std::vector<std::vector<Node>>& rings, double slack, Meter& meter) {
  std::uint64_t evaluated = 0;
  bool on = true;
  const auto near_of = [&](Vec2 t, Vec2 from) {
    if (s.period_u > 0.0) t.x += s.period_u * std::round((from.x - t.x) / s.period_u);
    if (s.period_v > 0.0) t.y += s.period_v * std::round((from.y - t.y) / s.period_v);
    return t;
  };
  for (const auto& ring : rings) {
    for (std::size_t k = 0; on && k < ring.size(); ++k) {
      const Node& n = ring[k];
      const Node& next = ring[(k + 1) % ring.size()];
      const Vec2 middle = (n.uv + near_of(next.uv, n.uv)) * 0.5;
      evaluated += 2;
      if (!(length(eval(s, n.uv) - n.p) <= allowance(s, n.uv, slack, slack))) on = false;
      const double step = length(next.p - n.p);
      if (!(length(eval(s, middle) - (n.p + next.p) * 0.5) <= allowance(s, middle, slack, slack) + 0.5 * step)) on = false;
    }
  }
  meter.evaluated(evaluated, s.eval_steps);
  return on;
}

// The diagonal of the box of a face's loops.
double loops_size(std::span<const std::vector<Vec3>> loops) {
  Vec3 lo{kNone, kNone, kNone}, hi{-kNone, -kNone, -kNone};
  for (const auto& loop : loops) {
    for (const Vec3& p : loop) {
      lo = lowest(lo, p);
      hi = highest(hi, p);
    }
  }
  return length(hi - lo);
}

// One face drawn on reading `reading` of its surface, `entry`, within its loops; false, maybe with
// some of it appended, when it cannot be laid out there (the bound that is the cause in `why`).
// A swept surface's reading is `checked`: the face's rings, carried onto it, must lie on it.
bool draw_on_reading(const Ctx& ctx, std::uint32_t surface, const SurfaceEntry& entry, std::size_t reading,
                     const SurfaceBends& bends, bool checked, double slack, bool same_sense,
                     std::span<const std::vector<Vec3>> loops, std::span<const LoopSource> sources,
                     SurfaceTriangles& out, SurfaceBudget& budget, Meter& meter, std::string_view& why) {
  const std::optional<Surface>& s = entry.surface;
  CurvedFaceMemo& memo = memo_of(budget);
  std::vector<std::vector<Node>> rings;
  rings.reserve(loops.size());
  for (std::size_t k = 0; k < loops.size(); ++k) {
    const LoopSource* source = k < sources.size() ? &sources[k] : nullptr;
    // A loop carried for a shell drawn to its own floor is not kept: its points are that
    // shell's, and a shell of another size sharing the loop would draw it with others.
    auto ring = budget.apart >= 0.0 ? carry_loop(entry, loops[k], source != nullptr ? source->repeats : std::vector<LoopRepeat>{},
                                                 same_sense, meter)
                                    : carried_ring(entry, surface, reading, loops[k], source, same_sense, memo, meter);
    if (!ring) return false;
    rings.push_back(std::move(*ring));
  }
  if (checked && !rings_on_surface(*s, rings, slack, meter)) {
    name_bound(why, kNotLaidOut);
    return false;
  }
  // A loop that only retraces itself bounds nothing beside loops that do.
  if (std::any_of(rings.begin(), rings.end(), [](const auto& ring) { return ring.size() >= 3; })) {
    std::erase_if(rings, [](const auto& ring) { return ring.size() < 3; });
  }
  const double apart = least_apart(ctx, budget);
  if (const auto equator = whole_surface_ring(*s, rings, apart)) {
    // Drawn as the two caps either side of a ring round its middle, each reaching its pole.
    std::vector<std::vector<Node>> cap{*equator};
    if (!draw_rings(*s, bends, same_sense, cap, apart, out, meter, why)) return false;
    std::reverse(cap.front().begin(), cap.front().end());
    return draw_rings(*s, bends, same_sense, cap, apart, out, meter, why);
  }
  // Loops that only retrace themselves on a surface they are not the whole of cover nothing
  // of it: the face is drawn as no triangles, as its flat polygon would be, and nothing is
  // wrong with it. Its edges are drawn by the faces beyond them.
  if (std::all_of(rings.begin(), rings.end(), [](const auto& ring) { return ring.size() < 3; })) return true;
  return draw_rings(*s, bends, same_sense, rings, apart, out, meter, why);
}

// One face drawn on its surface, as append_surface_face does it, leaving what it appended
// when it fails and the bound that is the cause in `why`.
bool draw_surface_face(const Ctx& ctx, std::uint32_t surface, bool same_sense, std::span<const std::vector<Vec3>> loops,
                       std::span<const LoopSource> sources, SurfaceTriangles& out, SurfaceBudget& budget, Meter& meter,
                       std::string_view& why) {
  KnownSurface scratch;
  KnownSurface& known = surface_of(ctx, surface, budget, scratch, meter);
  if (!known.readings.front().surface) {
    name_bound(why, known.readings.front().left_out);
    return false;
  }
  std::size_t points = 0;
  for (const auto& loop : loops) {
    if (!std::all_of(loop.begin(), loop.end(), [](const Vec3& p) { return finite(p); })) {
      name_bound(why, kNotLaidOut);
      return false;
    }
    points += loop.size();
  }
  // A swept surface is read the way its face's loops lie on; a face on none of its readings is
  // not drawn on any of them. One that cannot be laid out on the reading its loops lie nearest is
  // tried on the others they lie on before it is given up: a profile that only touches the face's
  // rim (revolved about an axis it lies square to, it is the rim and nothing more) holds the rim
  // as well as the surface the face is on.
  const std::vector<SurfaceEntry>* readings = &known.readings;
  std::vector<SurfaceEntry> spare;
  std::vector<std::size_t> order{0};
  const bool checked = swept(*known.readings.front().surface);
  bool all_read = !checked;
  double slack = 0.0;
  Fit first;
  if (checked) {
    // The box of the loops is a pass over their points.
    if (!meter.take(points)) return false;
    const double size = loops_size(loops), file = kSlackTimes * budget.shell_slack;
    slack = std::max(kOnSurface * size, file);
    const double near = std::max(kNearShare * size, file);
    first = fit_of(known.readings.front(), loops, slack, near, meter);
    // Loops that lie on the first reading within the file's slack or what the face's drawing
    // strays by anyway, besides what its chords stray by, lie on no other any more closely that
    // the drawing could tell: the others are read only if the face cannot be laid out there.
    if (!first.close) {
      readings = &all_readings(ctx, surface, known, spare, budget, meter);
      order = readings_in_turn(*readings, first, loops, slack, meter);
      all_read = true;
    }
  }
  if (!meter.flush()) return false;
  const std::size_t vertices = out.vertices.size(), triangles = out.triangles.size();
  for (std::size_t turn = 0; turn < order.size(); ++turn) {
    const std::size_t reading = order[turn];
    if (draw_on_reading(ctx, surface, (*readings)[reading], reading, known.bends, checked, slack, same_sense, loops,
                        sources, out, budget, meter, why)) {
      return true;
    }
    out.vertices.resize(vertices);
    out.triangles.resize(triangles);
    if (!meter.flush()) return false;
    if (turn + 1 == order.size() && !all_read) {
      all_read = true;
      readings = &all_readings(ctx, surface, known, spare, budget, meter);
      for (const std::size_t r : readings_in_turn(*readings, first, loops, slack, meter)) {
        if (r != 0) order.push_back(r);
      }
      if (!meter.flush()) return false;
    }
  }
  name_bound(why, kNotLaidOut);
  return false;
}

// The frame a face's shape is told in: a surface of turn's own; a B-spline's first control
// point, its axes the file's (a net is the same only moved, never turned); none for a swept
// surface, whose readings its loops choose.
std::optional<Frame> shape_frame(const Surface& s) {
  switch (s.kind) {
    case Kind::Cylinder:
    case Kind::Cone:
    case Kind::Sphere:
    case Kind::Torus:
      return s.f;
    case Kind::Spline:
      if (s.points.empty()) return std::nullopt;
      return Frame{s.points.front()};
    case Kind::Revolution:
    case Kind::Extrusion:
      return std::nullopt;
  }
  return std::nullopt;
}

Vec3 into_frame(const Frame& f, const Vec3& p) {
  const Vec3 d = p - f.o;
  return {dot(d, f.x), dot(d, f.y), dot(d, f.z)};
}

Vec3 out_of_frame(const Frame& f, const Vec3& q) { return f.o + f.x * q.x + f.y * q.y + f.z * q.z; }

// What names a face's shape: its surface in its own frame (kind, sizes; a B-spline's degrees,
// knots, weights and net), its sense, and its loops' points there, each in steps of `quantum`
// (as its bits where there is none): faces drawn from the same key are the same drawing moved.
// Points written alike in two places differ in their last digits once told in their frames,
// by the rounding of their places; a thousandth of the floor is far below anything drawn, and
// the moved drawing takes its loops' points as they are.
std::string shape_key(const Surface& s, const Frame& f, bool same_sense, std::span<const std::vector<Vec3>> loops,
                      double quantum) {
  std::string key;
  const auto add = [&](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
  const auto add_coordinate = [&](double x) {
    const double steps = quantum > 0.0 ? x / quantum : kNone;
    if (std::abs(steps) < 0x1p62) {
      add(static_cast<std::int64_t>(std::llround(steps)));
    } else {
      add(x);
    }
  };
  const auto add_point = [&](const Vec3& q) {
    add_coordinate(q.x);
    add_coordinate(q.y);
    add_coordinate(q.z);
  };
  std::size_t points = 0;
  for (const auto& loop : loops) points += loop.size();
  key.reserve(64 + 24 * points + (s.kind == Kind::Spline ? 24 * s.points.size() + 8 * (s.ku.size() + s.kv.size() + s.weights.size()) : 0));
  // The step follows the floor the face is drawn to, which names the drawing too.
  add(quantum);
  add(static_cast<std::uint8_t>(s.kind));
  add(static_cast<std::uint8_t>(same_sense));
  add(s.r);
  add(s.r2);
  add(s.slope);
  add(s.period_u);
  add(s.period_v);
  if (s.kind == Kind::Spline) {
    add(s.pu);
    add(s.pv);
    add(s.nu);
    add(s.nv);
    add(s.u0);
    add(s.u1);
    add(s.v0);
    add(s.v1);
    for (const auto* list : {&s.ku, &s.kv, &s.weights}) {
      add(list->size());
      for (const double value : *list) add(value);
    }
    for (const Vec3& p : s.points) add_point(into_frame(f, p));
  }
  add(loops.size());
  for (const auto& loop : loops) {
    add(loop.size());
    for (const Vec3& p : loop) add_point(into_frame(f, p));
  }
  return key;
}

// Keeps a face's drawing (the vertices and triangles from `vertices`, `triangles` on in `out`)
// in its surface's frame, each vertex that is one of its loops' points marked as that point.
void keep_shape(CurvedFaceMemo& memo, const std::string& key, const Frame& f, std::span<const std::vector<Vec3>> loops,
                const SurfaceTriangles& out, std::size_t vertices, std::size_t triangles) {
  const std::size_t new_vertices = out.vertices.size() - vertices, new_triangles = out.triangles.size() - triangles;
  const std::size_t bytes = kMemoEntryBytes + key.size() + new_vertices * (sizeof(Vec3) + sizeof(std::uint32_t)) +
                            new_triangles * sizeof(out.triangles[0]);
  if (!memo.room_for(bytes)) return;
  std::size_t points = 0;
  for (const auto& loop : loops) points += loop.size();
  // The loops' points by their bits, each its first place through the loops.
  const auto bits_of = [](const Vec3& p) {
    std::string_view bytes(reinterpret_cast<const char*>(&p), sizeof p);
    return support::keyed_hash(bytes);
  };
  std::unordered_map<std::uint64_t, std::uint32_t> place;
  place.reserve(points);
  std::vector<const Vec3*> flat;
  flat.reserve(points);
  for (const auto& loop : loops) {
    for (const Vec3& p : loop) {
      place.try_emplace(bits_of(p), static_cast<std::uint32_t>(flat.size()));
      flat.push_back(&p);
    }
  }
  ShapeDrawing shape;
  shape.vertices.reserve(new_vertices);
  shape.loop_point.reserve(new_vertices);
  for (std::size_t k = vertices; k < out.vertices.size(); ++k) {
    const Vec3& p = out.vertices[k];
    const auto at = place.find(bits_of(p));
    const bool on_loop = at != place.end() && std::memcmp(flat[at->second], &p, sizeof p) == 0;
    shape.loop_point.push_back(on_loop ? at->second : ShapeDrawing::kInterior);
    shape.vertices.push_back(into_frame(f, p));
  }
  const auto base = static_cast<std::uint32_t>(vertices);
  shape.triangles.reserve(new_triangles);
  for (std::size_t k = triangles; k < out.triangles.size(); ++k) {
    const auto [a, b, c] = out.triangles[k];
    shape.triangles.push_back({a - base, b - base, c - base});
  }
  memo.bytes += bytes;
  memo.shapes.emplace(key, std::move(shape));
}

// Appends a face's triangles, their corners numbered from `base` among `out`'s vertices, as one
// more face of `out`, and takes them from the budget.
void append_face_triangles(std::span<const std::array<std::uint32_t, 3>> triangles, std::uint32_t base,
                           SurfaceTriangles& out, SurfaceBudget& budget) {
  const std::size_t first = out.triangles.size();
  out.triangles.resize(first + triangles.size());
  for (std::size_t k = 0; k < triangles.size(); ++k) {
    const auto [a, b, c] = triangles[k];
    out.triangles[first + k] = {a + base, b + base, c + base};
  }
  out.face_starts.push_back(first);
  budget.triangles -= triangles.size();
}

// A face drawn as `shape` moved into frame `f`, its loops' points taken from `loops` as they
// are, within the document's budget of triangles.
bool append_moved(const ShapeDrawing& shape, const Frame& f, std::span<const std::vector<Vec3>> loops,
                  SurfaceTriangles& out, SurfaceBudget& budget, Meter& meter) {
  if (shape.triangles.size() > budget.triangles) return false;
  if (!meter.take(shape.vertices.size() + shape.triangles.size()) || !meter.flush()) return false;
  std::vector<const Vec3*> flat;
  for (const auto& loop : loops) {
    for (const Vec3& p : loop) flat.push_back(&p);
  }
  const auto base = static_cast<std::uint32_t>(out.vertices.size());
  for (std::size_t k = 0; k < shape.vertices.size(); ++k) {
    const std::uint32_t at = shape.loop_point[k];
    out.vertices.push_back(at < flat.size() ? *flat[at] : out_of_frame(f, shape.vertices[k]));
  }
  append_face_triangles(shape.triangles, base, out, budget);
  return true;
}

// Where the rotation of `cycle` that is least, element by element, starts: the same cycle
// written from another of its elements gives the same rotation. Linear in its length.
std::size_t least_rotation(std::span<const std::uint64_t> cycle) {
  const std::size_t n = cycle.size();
  std::size_t i = 0, j = 1, k = 0;
  while (i < n && j < n && k < n) {
    const std::uint64_t a = cycle[(i + k) % n], b = cycle[(j + k) % n];
    if (a == b) {
      ++k;
      continue;
    }
    if (a > b) {
      i += k + 1;
    } else {
      j += k + 1;
    }
    if (i == j) ++j;
    k = 0;
  }
  return std::min(i, j);
}

// What names a face's drawing: its surface, its sense and what bounds it, each loop by its
// edges round it (from the least of them, so that a loop written from another edge names the
// same drawing), or a poly loop by the loop itself; the holes in an order of their own. Empty
// when a loop comes from nowhere known: such a face is drawn for itself alone.
std::string face_key(std::uint32_t surface, bool same_sense, std::size_t loops, std::span<const LoopSource> sources) {
  if (sources.size() != loops) return {};
  const auto add = [](std::string& key, std::uint64_t value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  std::vector<std::string> parts;
  parts.reserve(loops);
  for (const LoopSource& source : sources) {
    std::string part;
    if (!source.edges.empty()) {
      const std::size_t n = source.edges.size(), first = least_rotation(source.edges);
      part.reserve(1 + 8 * n);
      part.push_back('E');
      for (std::size_t k = 0; k < n; ++k) add(part, source.edges[(first + k) % n]);
    } else if (source.loop != 0) {
      part.push_back(source.forward ? 'T' : 'F');
      add(part, source.loop);
    } else {
      return {};
    }
    parts.push_back(std::move(part));
  }
  std::sort(parts.begin() + 1, parts.end());
  std::string key;
  add(key, std::uint64_t{surface} << 1 | (same_sense ? 1 : 0));
  for (const std::string& part : parts) {
    // Each part's length first: no two lists of parts make one key.
    add(key, part.size());
    key += part;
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
// budget of triangles. One that could not be drawn names its bound again in `why`, for the
// item now reading it.
bool append_drawn(const DrawnFace& face, SurfaceTriangles& out, SurfaceBudget& budget, Meter& meter,
                  std::string_view& why) {
  const SurfaceTriangles& mesh = face.mesh;
  if (!face.drawn) {
    why = face.left_out;
    return false;
  }
  if (mesh.triangles.size() > budget.triangles) {
    why = kSurfacesTooLarge;
    return false;
  }
  if (!meter.take(mesh.vertices.size() + mesh.triangles.size()) || !meter.flush()) return false;
  const auto base = static_cast<std::uint32_t>(out.vertices.size());
  out.vertices.insert(out.vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
  append_face_triangles(mesh.triangles, base, out, budget);
  return true;
}

}  // namespace

std::optional<std::vector<Vec3>> sample_edge_curve(const Ctx& ctx, const Entity& edge, bool forward,
                                                   SurfaceBudget& shared, double* off) {
  CurvedFaceMemo& memo = memo_of(shared);
  const double apart = least_apart(ctx, shared);
  auto known = memo.edges.find(edge.id());
  const auto bytes_of = [](const EdgeSamples& s) { return s.points ? s.points->size() * sizeof(Vec3) : 0; };
  // An edge met before in a shell of another size was sampled to that shell's floor: it is
  // sampled again, and kept for this one.
  if (known != memo.edges.end() && known->second.apart != apart) {
    memo.bytes -= std::min(memo.bytes, bytes_of(known->second));
    memo.edges.erase(known);
    known = memo.edges.end();
  }
  if (known == memo.edges.end()) {
    ++shared.edges_sampled;
    EdgeSamples sampled;
    sampled.apart = apart;
    sampled.points = sample_edge(ctx, edge, sampled.left_out, apart, &sampled.off);
    if (off != nullptr) *off = sampled.off;
    const std::size_t bytes = bytes_of(sampled);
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
  if (off != nullptr) *off = known->second.off;
  std::vector<Vec3> points = *known->second.points;
  if (!forward) std::reverse(points.begin(), points.end());
  return points;
}

std::optional<std::vector<Vec3>> sample_edge_curve(const Ctx& ctx, const Entity& edge, bool forward) {
  std::string_view why;
  auto points = sample_edge(ctx, edge, why, least_apart(ctx));
  if (!points) {
    ctx.leave_out(why);
    return std::nullopt;
  }
  if (!forward) std::reverse(points->begin(), points->end());
  return points;
}

namespace {

// A face whose loops lie on no reading of its surface, drawn from its own edges where it is a strip
// between two of them: a loop of four edges, two opposite ones straight (each a point of the
// loop), the face ruled between the other two, each point of one joined to the points of the
// other about as far along it. So exporters write a swept face whose surface they place away from
// it: its edge curve swept along its straight edges is the strip between that curve and its copy
// at their other ends. Triangles in the loop's own turn, which is the face's, are appended to
// `out`; false, with nothing appended, for any other face.
bool ruled_between_edges(std::span<const std::vector<Vec3>> loops, std::span<const LoopSource> sources,
                         SurfaceTriangles& out, SurfaceBudget& budget, Meter& meter) {
  if (loops.size() != 1 || sources.size() != 1 || sources.front().starts.size() != 4) return false;
  const std::vector<Vec3>& loop = loops.front();
  const std::vector<std::size_t>& starts = sources.front().starts;
  const std::size_t n = loop.size();
  if (n < 4 || std::any_of(starts.begin(), starts.end(), [n](std::size_t k) { return k >= n; })) return false;
  // The points each edge gives the loop: from its start up to the next one's, the end its own.
  const auto given = [&](std::size_t e) { return (starts[(e + 1) % 4] + n - starts[e % 4]) % n; };
  std::size_t first = 4;
  for (std::size_t e = 0; e < 2 && first == 4; ++e) {
    if (given(e + 1) == 1 && given(e + 3) == 1 && given(e) >= 1 && given(e + 2) >= 1 && given(e) + given(e + 2) >= 3) {
      first = e;
    }
  }
  if (first == 4 || given(0) + given(1) + given(2) + given(3) != n) return false;
  // The two curves, each with its end: one along the loop, the other against it, so that both
  // run from the same straight edge to the other.
  const auto curve = [&](std::size_t e, bool against) {
    std::vector<Vec3> points;
    points.reserve(given(e) + 1);
    for (std::size_t k = 0; k <= given(e); ++k) points.push_back(loop[(starts[e] + k) % n]);
    if (against) std::reverse(points.begin(), points.end());
    return points;
  };
  const std::vector<Vec3> a = curve(first, false), b = curve(first + 2, true);
  if (!meter.take(2 * (a.size() + b.size()))) return false;
  const auto lengths = [](const std::vector<Vec3>& c) {
    std::vector<double> at(c.size(), 0.0);
    for (std::size_t k = 1; k < c.size(); ++k) at[k] = at[k - 1] + length(c[k] - c[k - 1]);
    return at;
  };
  const std::vector<double> la = lengths(a), lb = lengths(b);
  if (!(la.back() > 0.0) || !(lb.back() > 0.0)) return false;
  const std::size_t triangles = a.size() + b.size() - 2;
  if (triangles > budget.triangles) return false;
  const auto base = static_cast<std::uint32_t>(out.vertices.size());
  const auto na = static_cast<std::uint32_t>(a.size());
  out.vertices.insert(out.vertices.end(), a.begin(), a.end());
  out.vertices.insert(out.vertices.end(), b.begin(), b.end());
  out.face_starts.push_back(out.triangles.size());
  // The loop runs along a and back along b: a triangle runs a's side forwards and b's backwards.
  std::size_t i = 0, j = 0;
  while (i + 1 < a.size() || j + 1 < b.size()) {
    const bool along_a =
        j + 1 == b.size() || (i + 1 < a.size() && la[i + 1] / la.back() <= lb[j + 1] / lb.back());
    const auto ai = base + static_cast<std::uint32_t>(i), bj = base + na + static_cast<std::uint32_t>(j);
    if (along_a) {
      out.triangles.push_back({ai, ai + 1, bj});
      ++i;
    } else {
      out.triangles.push_back({ai, bj + 1, bj});
      ++j;
    }
  }
  budget.triangles -= triangles;
  return true;
}

// A face turned back, which its caller draws as the flat polygon of its loops: the bound that is
// the cause names itself for the item reading it, and the face is counted.
bool turned_back(const Ctx& ctx, SurfaceBudget& budget, std::string_view why) {
  ctx.leave_out(why);
  ctx.fall_back(why);
  ++budget.faces_flat;
  return false;
}

}  // namespace

bool append_surface_face(const Ctx& ctx, std::uint32_t surface, bool same_sense,
                         std::span<const std::vector<Vec3>> loops, std::span<const LoopSource> sources,
                         SurfaceTriangles& out, SurfaceBudget& budget) {
  CurvedFaceMemo& memo = memo_of(budget);
  // A face of the shell being read that draws otherwise than as a shape the memo holds, one face
  // of its own, leaves the shell to be finished by itself.
  struct Noting {
    ShellFaces* faces = nullptr;
    std::size_t before = 0;
    ~Noting() {
      if (faces != nullptr && faces->faces.size() == before) faces->whole = false;
    }
  };
  ShellFaces* const noted =
      memo.shell_faces.shell == budget.shells && budget.shells != 0 ? &memo.shell_faces : nullptr;
  const Noting noting{noted, noted != nullptr ? noted->faces.size() : 0};
  if (loops.empty() || loops.front().size() < 2) return turned_back(ctx, budget, {});
  std::string key = face_key(surface, same_sense, loops.size(), sources);
  // A face of a shell drawn to a floor of its own is another drawing than the same face drawn to
  // the file's: the floor is a part of the key, of a length no loop's part has.
  if (!key.empty() && budget.apart >= 0.0) {
    const std::uint64_t part = sizeof budget.apart;
    key.append(reinterpret_cast<const char*>(&part), sizeof part);
    key.append(reinterpret_cast<const char*>(&budget.apart), sizeof budget.apart);
  }
  InShell* in_shell = nullptr;
  if (!key.empty()) {
    if (memo.in_shells.empty()) memo.in_shells.resize(CurvedFaceMemo::kShellSlots);
    in_shell = &memo.in_shells[support::keyed_hash(key) & (CurvedFaceMemo::kShellSlots - 1)];
    if (budget.shells != 0 && in_shell->shell == budget.shells && in_shell->key == key) {
      ++budget.faces_repeated;
      return true;
    }
  }
  if (budget.triangles == 0) return turned_back(ctx, budget, kSurfacesTooLarge);
  Meter meter(ctx, budget);
  const auto note_in_shell = [&] {
    if (in_shell != nullptr) *in_shell = {key, budget.shells};
    return true;
  };
  // A face its surface misses is drawn from its own edges where they make a strip, and named all
  // the same; else it is turned back.
  const auto from_edges = [&](std::string_view why) {
    if (why != kNotLaidOut || ctx.budget_passed() || !ruled_between_edges(loops, sources, out, budget, meter) ||
        !meter.flush()) {
      return turned_back(ctx, budget, why);
    }
    ctx.leave_out(why);
    ctx.fall_back(why);
    ++budget.faces_flat;
    return note_in_shell();
  };
  if (!key.empty()) {
    if (const auto known = memo.faces.find(key); known != memo.faces.end()) {
      std::string_view why;
      if (!append_drawn(known->second, out, budget, meter, why)) return from_edges(why);
      ++budget.faces_copied;
      return note_in_shell();
    }
  }
  // A face of a shape drawn before elsewhere is that drawing moved. Only a surface the memo
  // holds is looked at: one it has no room for would be read twice.
  std::string shape;
  std::optional<Frame> frame;
  {
    KnownSurface scratch;
    const KnownSurface& known = surface_of(ctx, surface, budget, scratch, meter);
    const auto& first = known.readings.front().surface;
    if (&known != &scratch && first) frame = shape_frame(*first);
    // Telling the face's points in the frame is a pass over them, as sampling its edges was.
    if (frame) shape = shape_key(*first, *frame, same_sense, loops, 1e-3 * least_apart(ctx, budget));
    if (noted != nullptr) noted->quantum = 1e-3 * least_apart(ctx, budget);
  }
  if (!shape.empty()) {
    if (const auto known = memo.shapes.find(shape); known != memo.shapes.end()) {
      if (!append_moved(known->second, *frame, loops, out, budget, meter)) {
        return turned_back(ctx, budget, ctx.budget_passed() ? std::string_view() : kSurfacesTooLarge);
      }
      ++budget.faces_moved;
      if (noted != nullptr) noted->note({std::move(shape), *frame, known->second.vertices.size(), true});
      return note_in_shell();
    }
  }
  const std::size_t vertices_before = out.vertices.size();
  const std::size_t triangles_before = out.triangles.size();
  std::string_view why;
  const bool drawn = draw_surface_face(ctx, surface, same_sense, loops, sources, out, budget, meter, why);
  const std::size_t made = out.triangles.size() - triangles_before;
  // Work spent on a face is spent whether or not it is drawn; once the file's is, the file is
  // refused and nothing drawn is kept.
  if (meter.flush() && !key.empty() && memo.seen.met_again(support::keyed_hash(key))) {
    keep_drawn(memo, key, drawn, why, out, vertices_before, triangles_before);
  }
  if (drawn && !shape.empty() && !ctx.budget_passed() && memo.seen.met_again(support::keyed_hash(shape))) {
    keep_shape(memo, shape, *frame, loops, out, vertices_before, triangles_before);
  }
  if (drawn && made > budget.triangles) name_bound(why, kSurfacesTooLarge);
  if (!drawn || ctx.budget_passed() || made > budget.triangles) {
    out.vertices.resize(vertices_before);
    out.triangles.resize(triangles_before);
    return from_edges(why);
  }
  out.face_starts.push_back(triangles_before);
  budget.triangles -= made;
  ++budget.faces_drawn;
  if (noted != nullptr && !shape.empty() && memo.shapes.contains(shape)) {
    noted->note({std::move(shape), *frame, out.vertices.size() - vertices_before, false});
  }
  return note_in_shell();
}

void begin_shell(SurfaceBudget& budget) {
  ShellFaces& faces = memo_of(budget).shell_faces;
  faces.shell = budget.shells;
  faces.whole = true;
  faces.quantum = 0.0;
  faces.faces.clear();
  faces.bytes = 0;
}

std::string shell_key(const SurfaceBudget& budget, std::size_t faces, std::size_t vertices, std::size_t face_runs,
                      bool moved_only) {
  if (!budget.memo || budget.shells == 0) return {};
  const ShellFaces& noted = budget.memo->shell_faces;
  if (noted.shell != budget.shells || !noted.whole || noted.faces.empty() || noted.faces.size() != faces ||
      faces != face_runs || !(noted.quantum > 0.0)) {
    return {};
  }
  std::size_t drawn = 0, bytes = 64;
  for (const ShellFace& face : noted.faces) {
    if (moved_only && !face.moved) return {};
    drawn += face.vertices;
    bytes += face.shape.size() + 16 * 8;
  }
  if (drawn != vertices) return {};
  // The faces are told in the first one's frame, which must be turned and moved, no more, for
  // the shells named alike to be one moved rigidly: a frame that stretches, shears or mirrors
  // (which would turn every face inside out) names no shell.
  const Frame& f = noted.faces.front().frame;
  const auto square = [](const Vec3& a, const Vec3& b, double want) { return std::abs(dot(a, b) - want) <= 1e-12; };
  if (!square(f.x, f.x, 1.0) || !square(f.y, f.y, 1.0) || !square(f.z, f.z, 1.0) || !square(f.x, f.y, 0.0) ||
      !square(f.y, f.z, 0.0) || !square(f.z, f.x, 0.0) || !(dot(cross(f.x, f.y), f.z) > 0.0)) {
    return {};
  }
  std::string key;
  key.reserve(bytes);
  const auto add = [&](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
  // Places in steps of the shapes' own quantum; directions in steps far below anything drawn, so
  // that a turn written alike in two places, rounded in its last digits, names one shell.
  const auto add_steps = [&](double x, double quantum) {
    const double steps = x / quantum;
    if (!(std::abs(steps) < 0x1p62)) return false;
    add(static_cast<std::int64_t>(std::llround(steps)));
    return true;
  };
  constexpr double kTurnStep = 1e-12;
  add(faces);
  for (const ShellFace& face : noted.faces) {
    add(face.shape.size());
    key += face.shape;
    const Vec3 at = into_frame(f, face.frame.o);
    bool told = add_steps(at.x, noted.quantum) && add_steps(at.y, noted.quantum) && add_steps(at.z, noted.quantum);
    for (const Vec3* axis : {&face.frame.x, &face.frame.y, &face.frame.z}) {
      told = told && add_steps(dot(*axis, f.x), kTurnStep) && add_steps(dot(*axis, f.y), kTurnStep) &&
             add_steps(dot(*axis, f.z), kTurnStep);
    }
    if (!told) return {};
  }
  return key;
}

const FinishedShell* find_shell(const SurfaceBudget& budget, const std::string& key) {
  if (!budget.memo || key.empty()) return nullptr;
  const auto known = budget.memo->shells.find(key);
  return known != budget.memo->shells.end() ? &known->second : nullptr;
}

void keep_shell(SurfaceBudget& budget, const std::string& key, FinishedShell shell) {
  CurvedFaceMemo& memo = memo_of(budget);
  if (key.empty() || memo.shells.contains(key)) return;
  // Most shells are met once: one is kept when it is met again, as faces are.
  if (!memo.seen.met_again(support::keyed_hash(key) ^ 0x5bd1e9955bd1e995u)) return;
  const std::size_t bytes = kMemoEntryBytes + key.size() + shell.triangles.size() * sizeof(shell.triangles[0]);
  if (!memo.room_for(bytes)) return;
  memo.bytes += bytes;
  memo.shells.emplace(key, std::move(shell));
}

std::uint64_t spline_eval_steps(int pu, int pv) {
  const auto p = static_cast<std::uint64_t>(std::max(pu, 0)), q = static_cast<std::uint64_t>(std::max(pv, 0));
  return 2 + ((p + 1) * (q + 1) + p * (p + 1) / 2 + q * (q + 1) / 2) / 16;
}

}  // namespace brelo::ifc

