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
  std::unordered_map<std::uint32_t, KnownSurface, support::KeyedHash> surfaces;
  // Edge curve → its samples from EdgeStart to EdgeEnd (none when it cannot be sampled).
  std::unordered_map<std::uint32_t, EdgeSamples, support::KeyedHash> edges;
  // Loops carried onto surfaces, along the loop and against it, for faces showing the surface's
  // side and the other (a loop through a pole runs along it as the side says), on each reading
  // of the surface: surface (the high half) and loop → the ring.
  std::array<std::unordered_map<std::uint64_t, std::vector<Node>, support::KeyedHash>, 4 * kReadings.size()> rings;
  // Faces drawn, by face_key: what faces on one surface bounded by the same loops get alike.
  std::unordered_map<std::string, DrawnFace, support::KeyedHash> faces;
  // A direct-mapped table of the keyed hashes of the loops and faces met lately. Most faces
  // share no loop with another, and keeping what they were given would fill the memo for
  // nothing: a ring or a face is kept when it is met again while its slot still holds it. The
  // hash is keyed, so no file can choose which of its loops push each other out.
  support::RecentHashes<std::size_t{1} << 16> seen;
  // The faces drawn in the shells read lately, by face_key, direct-mapped by the key's keyed
  // hash (the key itself is kept, so that no two faces are ever taken for one).
  static constexpr std::size_t kShellSlots = std::size_t{1} << 12;
  std::vector<InShell> in_shells;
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
  const bool filled = mesh.fill(polygon);
  meter.meshed(mesh.steps());
  if (!meter.flush()) return false;
  if (!filled) {
    name_bound(why, kNotLaidOut);
    return false;
  }
  // A cap's pole is a vertex of it: the cap reaches it.
  if (chart.polar) static_cast<void>(mesh.insert({0.0, 0.0}, eval(s, chart.parameters({0.0, 0.0}))));
  // Filled between its bounds' points, a face of more triangles than one may have is drawn as
  // coarsely as its bounds allow.
  if (mesh.triangle_count() <= cap) {
    // Where its bends are known, a face is split where they ask and nowhere else; without them,
    // its surface's cells are sampled first, so that no bend between far bounds goes unseen.
    const bool bends_known = known_bends.built && !chart.polar;
    std::uint64_t seeding = 0;
    const std::uint64_t seeded = bends_known ? 0 : seed_cells(s, chart, rings, polygon, mesh, seeding);
    if (!meter.take(seeding) || !meter.evaluated(seeded, s.eval_steps)) return false;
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
    const bool refined = mesh.refine(
        [&](Vec2 w) { return eval(s, chart.parameters(w)); }, kChordRatio, kNearShare * size, kLeastSplit * size, cap,
        [&](Vec2 a, Vec2 b) { return crease_crossing(chart, s, a, b); },
        [&](std::uint64_t steps, std::uint64_t points_worked_out) {
          return meter.meshed(steps) && meter.evaluated(points_worked_out, s.eval_steps);
        },
        bends);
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
// or within a millimetre, which the document's points are told apart by (writers' edges of
// faces a few millimetres across stray from their surfaces by half of one), besides what the
// surface's profile or path, drawn as chords, may stray from its curve there. Readings are told
// apart by which lies nearest, not by this: it only bounds how far the nearest may be.
constexpr double kOnSurface = 1.0 / 20.0;
constexpr double kMillimetre = 1e-3;
// Loop points a face's readings are tried at, spread along its loops.
constexpr std::size_t kReadingSamples = 16;
constexpr std::size_t kNoReading = std::numeric_limits<std::size_t>::max();

// How far a loop point at parameters uv of swept surface `s` may lie from it: `slack`, and the
// most a chord of its profile or path there strays from its curve (about kChordRatio of its
// length at its middle; twice that, for the curve bending unevenly).
double allowance(const Surface& s, Vec2 uv, double slack) {
  const bool revolved = s.kind == Kind::Revolution;
  const std::size_t points = revolved ? s.profile.size() : s.path.size();
  const double t = revolved ? wrap_into(uv.y, 0.0, s.period_v) : wrap_into(uv.x, 0.0, s.period_u);
  const auto chord = [&](double at) {
    const auto k = static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(points - 2)));
    return revolved ? length(s.profile[k + 1] - s.profile[k]) : length(s.path[k + 1] - s.path[k]);
  };
  // At a corner, either chord meeting there.
  const double longest = std::max(chord(std::floor(t)), chord(std::ceil(t) - 1.0));
  return slack + 2.0 * kChordRatio * longest;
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
      const double off = length(eval(s, uv) - loop[k]), chords = allowance(s, uv, 0.0);
      fit.close = fit.close && off <= chords + near;
      fit.on = off <= chords + slack;
      fit.farthest = std::max(fit.farthest, off);
    }
    before += loop.size();
  }
  meter.evaluated(evaluated, s.eval_steps);
  return fit;
}

// The reading of a swept surface, of `readings`, that its face's loops lie nearest, given how
// they lie on the first: an earlier one where a later is not clearly nearer; kNoReading where
// they lie on none.
std::size_t nearest_reading(const std::vector<SurfaceEntry>& readings, const Fit& first,
                            std::span<const std::vector<Vec3>> loops, double slack, Meter& meter) {
  std::size_t best = first.on ? 0 : kNoReading;
  double nearest = first.farthest;
  for (std::size_t r = 1; r < readings.size(); ++r) {
    const Fit fit = fit_of(readings[r], loops, slack, 0.0, meter);
    if (fit.on && (best == kNoReading || fit.farthest < 0.5 * nearest)) {
      best = r;
      nearest = fit.farthest;
    }
  }
  return best;
}

// Whether every point of a face's rings, carried onto swept surface `s`, lies on it.
bool rings_on_surface(const Surface& s, const std::vector<std::vector<Node>>& rings, double slack, Meter& meter) {
  std::uint64_t evaluated = 0;
  bool on = true;
  for (const auto& ring : rings) {
    for (const Node& n : ring) {
      ++evaluated;
      if (!(length(eval(s, n.uv) - n.p) <= allowance(s, n.uv, slack))) on = false;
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
  // not drawn on any of them.
  const std::vector<SurfaceEntry>* readings = &known.readings;
  std::vector<SurfaceEntry> spare;
  std::size_t reading = 0;
  double slack = 0.0;
  const bool checked = swept(*known.readings.front().surface);
  if (checked) {
    // The box of the loops is a pass over their points.
    if (!meter.take(points)) return false;
    const double millimetre = ctx.length_factor > 0.0 ? kMillimetre / ctx.length_factor : 0.0;
    slack = std::max(kOnSurface * loops_size(loops), millimetre);
    const Fit first = fit_of(known.readings.front(), loops, slack, millimetre, meter);
    // Loops that lie on the first reading within a millimetre, besides what its chords stray by,
    // lie on no other any more closely that the document could tell.
    if (!first.close) {
      readings = &all_readings(ctx, surface, known, spare, budget, meter);
      reading = nearest_reading(*readings, first, loops, slack, meter);
    }
    if (!meter.flush()) return false;
    if (reading == kNoReading) {
      name_bound(why, kNotLaidOut);
      return false;
    }
  }
  const SurfaceEntry& entry = (*readings)[reading];
  const std::optional<Surface>& s = entry.surface;
  CurvedFaceMemo& memo = memo_of(budget);
  std::vector<std::vector<Node>> rings;
  rings.reserve(loops.size());
  for (std::size_t k = 0; k < loops.size(); ++k) {
    auto ring = carried_ring(entry, surface, reading, loops[k], k < sources.size() ? &sources[k] : nullptr, same_sense,
                             memo, meter);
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
  const double apart = least_apart(ctx);
  if (const auto equator = whole_surface_ring(*s, rings, apart)) {
    // Drawn as the two caps either side of a ring round its middle, each reaching its pole.
    std::vector<std::vector<Node>> cap{*equator};
    if (!draw_rings(*s, known.bends, same_sense, cap, apart, out, meter, why)) return false;
    std::reverse(cap.front().begin(), cap.front().end());
    return draw_rings(*s, known.bends, same_sense, cap, apart, out, meter, why);
  }
  // Loops that only retrace themselves on a surface they are not the whole of cover nothing
  // of it: the face is drawn as no triangles, as its flat polygon would be, and nothing is
  // wrong with it. Its edges are drawn by the faces beyond them.
  if (std::all_of(rings.begin(), rings.end(), [](const auto& ring) { return ring.size() < 3; })) return true;
  return draw_rings(*s, known.bends, same_sense, rings, apart, out, meter, why);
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

namespace {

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
  if (loops.empty() || loops.front().size() < 2) return turned_back(ctx, budget, {});
  CurvedFaceMemo& memo = memo_of(budget);
  const std::string key = face_key(surface, same_sense, loops.size(), sources);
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
  if (!key.empty()) {
    if (const auto known = memo.faces.find(key); known != memo.faces.end()) {
      std::string_view why;
      if (!append_drawn(known->second, out, budget, meter, why)) return turned_back(ctx, budget, why);
      ++budget.faces_copied;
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
  if (drawn && made > budget.triangles) name_bound(why, kSurfacesTooLarge);
  if (!drawn || ctx.budget_passed() || made > budget.triangles) {
    out.vertices.resize(vertices_before);
    out.triangles.resize(triangles_before);
    return turned_back(ctx, budget, why);
  }
  out.face_starts.push_back(triangles_before);
  budget.triangles -= made;
  ++budget.faces_drawn;
  return note_in_shell();
}

std::uint64_t spline_eval_steps(int pu, int pv) {
  const auto p = static_cast<std::uint64_t>(std::max(pu, 0)), q = static_cast<std::uint64_t>(std::max(pv, 0));
  return 2 + ((p + 1) * (q + 1) + p * (p + 1) / 2 + q * (q + 1) / 2) / 16;
}

}  // namespace brelo::ifc

