#include "ifc/csg/bsp.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "core/polygon.hpp"
#include "ifc/decode/vectors.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

constexpr std::uint8_t kCoplanar = 0;
constexpr std::uint8_t kFront = 1;
constexpr std::uint8_t kBack = 2;
constexpr std::uint8_t kSpanning = 3;

constexpr std::size_t kMinPieces = 200'000;
// Up to this many cutters are cut one at a time, as they come: a few cuts cost little, and a
// face filled with all its holes at once is triangulated differently from one filled hole by
// hole, which is what the output has always shown.
constexpr std::size_t kOneAtATime = 8;
// The most cutters of a group cut again one at a time when a face of the group's result could
// not be filled as one.
constexpr std::size_t kRecutGroup = 32;
constexpr std::size_t kPiecesPerPolygon = 50;
// Polygons sorted by a plane, kept whole or cut, in one operation: about a second and a half.
constexpr std::size_t kMaxSorts = 200'000'000;

struct Plane {
  Vec3 normal;
  double w = 0.0;  // normal · p = w for the plane's points
};

// A convex planar polygon: a run of vertices in the operation's pool, owned by this polygon
// alone (polygons are moved, never shared, so a run can be reversed in place).
struct Polygon {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  Plane plane;
  // The face of its operand it lies in: input triangles on one plane share it, and so do the
  // pieces cut from them.
  std::uint32_t face = 0;
  std::uint8_t operand = 0;  // 1 for the first, 2 for the second
  // Cut only by planes that separate cutters, never by a face: however thin, such a piece is
  // part of a face as it stood and no sliver of a near-coincidence.
  bool separated_only = false;
};

// Polygons are held once, in the operation's table; lists and nodes hold their positions.
using PolygonList = std::vector<std::uint32_t>;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// A polygon, corner, node or box a boolean handles other than by sorting it by a plane costs
// about what a vertex a builder makes does.
constexpr std::uint64_t kWorkPerHandled = core::kWorkPerMeshItem;


constexpr double kInf = std::numeric_limits<double>::infinity();

// A plane on a grid: normals to 1e-6, offsets to four times the tolerance. Triangles of one
// face land on one key unless they straddle a grid line, which only leaves a face in two.
struct PlaneKey {
  long long nx, ny, nz, w;
  bool operator==(const PlaneKey&) const = default;
};
// Planes and cells follow the file's coordinates, so their hashes are keyed: a file cannot
// choose faces whose keys all meet in one bucket.
struct PlaneKeyHash {
  std::size_t operator()(const PlaneKey& k) const {
    support::SipWords<1, 3> h(support::process_sip_key());
    for (const long long v : {k.nx, k.ny, k.nz}) h.add(static_cast<std::uint64_t>(v));
    return static_cast<std::size_t>(h.finish(static_cast<std::uint64_t>(k.w)));
  }
};

struct Node {
  bool has_plane = false;
  // The plane parts cutters that lie wholly on either side of it; it bounds no solid.
  bool separator = false;
  Plane plane;
  PolygonList polygons;  // those lying in the node's plane
  std::uint32_t front = kNone;
  std::uint32_t back = kNone;
  // Of a tree of many cutters: the box round the cutters below (kNone elsewhere). A polygon
  // clear of it is outside all of them.
  std::uint32_t region = kNone;
};

// The box round the cutters under a node; `cutter` when it is one cutter's own box.
struct Region {
  core::Aabb box;
  bool cutter = false;
};

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 to_vec(const core::Point3& p) { return {p.x, p.y, p.z}; }

// Whether the first three vertices of a polygon span a plane.
bool spans_plane(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 n = cross(b - a, c - a);
  const double nn = dot(n, n);
  return nn > 0.0 && std::isfinite(nn);
}


// Positions closer than the tolerance welded into one: a position takes the first position
// within the tolerance of it, or becomes one. Positions standing for a cluster therefore lie
// more than the tolerance apart, and one met again exactly (the common case: a corner shared by
// the pieces of a cut) is the only one within reach, found in its own cell. Otherwise the
// cells the tolerance reaches are searched: they are twice the tolerance wide, so that is 8
// cells, not the 27 of cells as wide as the tolerance. The cells are a flat open-addressed table
// and each cell's positions a chain through `next_` in the order they came.
class Welder {
 public:
  // `expected`: about how many positions will be given, to size the table once.
  Welder(double epsilon, std::size_t expected) { reset(epsilon, expected); }

  // Empty again, for another operation, keeping the storage.
  void reset(double epsilon, std::size_t expected) {
    epsilon_ = epsilon;
    width_ = 2 * epsilon;
    positions_.clear();
    next_.clear();
    positions_.reserve(expected);
    next_.reserve(expected);
    std::size_t slots = 64;
    while (slots < expected) slots *= 2;
    slots_.assign(slots, Slot{});
    used_ = 0;
  }

  // None when a coordinate is too large for the grid.
  std::optional<std::uint32_t> id(const Vec3& v) {
    if (!(std::abs(std::floor(v.x / epsilon_)) < 1e15 && std::abs(std::floor(v.y / epsilon_)) < 1e15 &&
          std::abs(std::floor(v.z / epsilon_)) < 1e15)) {
      return std::nullopt;
    }
    const Cell cell = cell_of(v.x, v.y, v.z);
    for (std::uint32_t id = slots_[find(cell)].head; id != kNoId; id = next_[id]) {
      const Vec3& p = positions_[id];
      if (p.x == v.x && p.y == v.y && p.z == v.z) return id;
    }
    // A hair more than the tolerance, so that rounding in the division loses no cell.
    const double reach = epsilon_ * 1.01;
    const Cell lo = cell_of(v.x - reach, v.y - reach, v.z - reach);
    const Cell hi = cell_of(v.x + reach, v.y + reach, v.z + reach);
    std::uint32_t best = kNoId;
    for (long long x = lo.x; x <= hi.x; ++x) {
      for (long long y = lo.y; y <= hi.y; ++y) {
        for (long long z = lo.z; z <= hi.z; ++z) {
          for (std::uint32_t id = slots_[find(Cell{x, y, z})].head; id < best; id = next_[id]) {
            if (length(positions_[id] - v) <= epsilon_) best = id;
          }
        }
      }
    }
    if (best != kNoId) return best;
    const auto id = static_cast<std::uint32_t>(positions_.size());
    positions_.push_back(v);
    next_.push_back(kNoId);
    if ((used_ + 1) * 2 > slots_.size()) grow();
    Slot& slot = slots_[find(cell)];
    if (slot.head == kNoId) {
      slot = Slot{cell, id, id};
      ++used_;
    } else {
      next_[slot.tail] = id;
      slot.tail = id;
    }
    return id;
  }

  const Vec3& position(std::uint32_t id) const { return positions_[id]; }
  std::size_t size() const { return positions_.size(); }

 private:
  static constexpr std::uint32_t kNoId = std::numeric_limits<std::uint32_t>::max();
  struct Cell {
    long long x, y, z;
    bool operator==(const Cell&) const = default;
  };
  struct Slot {
    Cell cell{0, 0, 0};
    std::uint32_t head = kNoId;
    std::uint32_t tail = kNoId;
  };
  Cell cell_of(double x, double y, double z) const {
    return Cell{static_cast<long long>(std::floor(x / width_)), static_cast<long long>(std::floor(y / width_)),
                static_cast<long long>(std::floor(z / width_))};
  }
  static std::size_t hash(const Cell& c) {
    support::SipWords<1, 3> h(support::process_sip_key());
    h.add(static_cast<std::uint64_t>(c.x));
    h.add(static_cast<std::uint64_t>(c.y));
    return static_cast<std::size_t>(h.finish(static_cast<std::uint64_t>(c.z)));
  }
  // The slot holding `c`, or the empty slot where it would go. The table is never more than half
  // full, so the probe ends.
  std::size_t find(const Cell& c) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(c) & mask;; i = (i + 1) & mask) {
      if (slots_[i].head == kNoId || slots_[i].cell == c) return i;
    }
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    for (const Slot& slot : old) {
      if (slot.head != kNoId) slots_[find(slot.cell)] = slot;
    }
  }

  double epsilon_;
  double width_;
  std::vector<Vec3> positions_;
  std::vector<std::uint32_t> next_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// v lies on the segment p-q but for rounding: where a cut ended on an edge. Looser, it would
// straighten the fine polygons of curved faces.
bool on_straight(const Vec3& p, const Vec3& v, const Vec3& q) {
  const Vec3 d = q - p;
  const double dd = dot(d, d);
  if (!(dd > 0.0)) return false;
  const double t = dot(v - p, d) / dd;
  const double scale = std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z), std::abs(q.x), std::abs(q.y), std::abs(q.z)});
  return t > 0.0 && t < 1.0 && length(v - (p + d * t)) <= 1e-9 * std::sqrt(dd) + 1e-14 * scale;
}

// Twice the signed area of a ring in plane coordinates.
double twice_area(std::span<const Vec2> ring) {
  double a = 0.0;
  for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) a += ring[j].x * ring[k].y - ring[k].x * ring[j].y;
  return a;
}

bool inside_ring(std::span<const Vec2> ring, const Vec2& p) {
  bool inside = false;
  for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
    const Vec2 a = ring[j], b = ring[k];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// The pieces of one face of an operand, all facing one way, that the operation cut.
struct FaceGroup {
  Vec3 normal;
  PolygonList pieces;
  std::vector<std::uint32_t> ids;     // welded vertex of each corner, piece after piece
  std::vector<std::uint32_t> starts;  // where each piece's corners begin in ids
  std::vector<std::vector<std::uint32_t>> loops;
  std::uint8_t operands = 0;  // of the pieces, as bits
  bool merged = false;
};

// Plane coordinates for a face: u and v across it, u × v along `normal`.
struct Frame {
  Vec3 u, v;
  explicit Frame(const Vec3& n) {
    const double ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
    const Vec3 axis = ax <= ay && ax <= az ? Vec3{1, 0, 0} : (ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
    u = normalise_or_zero(cross(n, axis));
    v = cross(n, u);
  }
  Vec2 at(const Vec3& p) const { return {dot(p, u), dot(p, v)}; }
};

// The boundary of the union of a group's pieces as closed loops of welded vertices, each with
// the face on its left seen from the front; false when the pieces do not make a plain region
// (overlapping pieces, two loops through one vertex, an open chain, or too much work). Edges of
// neighbouring pieces cancel; where one piece's edge runs past a corner of another (the cut
// that made the corner stopped at the edge), the edge is first split at that corner.
// Working space of trace_loops, kept from face to face and operation to operation: a model
// cuts tens of thousands of small hosts, and allocating afresh for each face cost more than
// the tracing.
struct TraceScratch {
  std::vector<std::uint32_t> verts, cell_start, in_cell, fill, next;
  std::vector<Vec2> flat;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::vector<std::pair<double, std::uint32_t>> on_edge;
  std::vector<std::uint64_t> keys;
  std::vector<int> count;
  std::vector<std::uint8_t> done;
};

bool trace_loops(FaceGroup& g, const Welder& welder, double epsilon, std::vector<std::uint32_t>& local,
                 TraceScratch& t, std::uint64_t& handled) {
  std::vector<std::uint32_t>& verts = t.verts;
  verts.clear();
  for (const std::uint32_t id : g.ids) {
    if (local[id] != kNone) continue;
    local[id] = static_cast<std::uint32_t>(verts.size());
    verts.push_back(id);
  }
  struct Reset {
    std::vector<std::uint32_t>& local;
    const std::vector<std::uint32_t>& verts;
    ~Reset() {
      for (const std::uint32_t id : verts) local[id] = kNone;
    }
  } reset{local, verts};

  const Frame frame(g.normal);
  std::vector<Vec2>& flat = t.flat;
  flat.resize(verts.size());
  Vec2 lo{kInf, kInf}, hi{-kInf, -kInf};
  for (std::size_t k = 0; k < verts.size(); ++k) {
    flat[k] = frame.at(welder.position(verts[k]));
    lo = {std::min(lo.x, flat[k].x), std::min(lo.y, flat[k].y)};
    hi = {std::max(hi.x, flat[k].x), std::max(hi.y, flat[k].y)};
  }
  // A grid of about one vertex a cell finds the vertices near an edge.
  const double side = std::max({(hi.x - lo.x) / std::sqrt(double(verts.size())),
                                (hi.y - lo.y) / std::sqrt(double(verts.size())), 4 * epsilon});
  const auto nx = static_cast<std::size_t>((hi.x - lo.x) / side) + 1, ny = static_cast<std::size_t>((hi.y - lo.y) / side) + 1;
  if (!(nx * ny <= 4 * verts.size() + 16)) return false;
  auto cell_x = [&](double x) { return std::min(nx - 1, static_cast<std::size_t>(std::max(0.0, (x - lo.x) / side))); };
  auto cell_y = [&](double y) { return std::min(ny - 1, static_cast<std::size_t>(std::max(0.0, (y - lo.y) / side))); };
  // The vertices of cell c are in_cell[cell_start[c] .. cell_start[c + 1]), in order.
  std::vector<std::uint32_t>& cell_start = t.cell_start;
  std::vector<std::uint32_t>& in_cell = t.in_cell;
  cell_start.assign(nx * ny + 1, 0);
  in_cell.resize(verts.size());
  for (std::uint32_t k = 0; k < verts.size(); ++k) ++cell_start[cell_y(flat[k].y) * nx + cell_x(flat[k].x) + 1];
  for (std::size_t c = 0; c < nx * ny; ++c) cell_start[c + 1] += cell_start[c];
  t.fill.assign(cell_start.begin(), cell_start.end() - 1);
  for (std::uint32_t k = 0; k < verts.size(); ++k) in_cell[t.fill[cell_y(flat[k].y) * nx + cell_x(flat[k].x)]++] = k;

  std::size_t work = 0;
  const std::size_t work_limit = 64 * (g.ids.size() + verts.size()) + 1'000'000;
  // The vertices looked at near the edges, then each edge and vertex once more.
  struct Count {
    std::uint64_t& handled;
    const std::size_t& work;
    const TraceScratch& t;
    ~Count() { handled += work + t.edges.size() + t.verts.size(); }
  } count_work{handled, work, t};
  auto& edges = t.edges;
  auto& on_edge = t.on_edge;
  edges.clear();
  auto add = [&](std::uint32_t a, std::uint32_t b) {
    if (a != b) edges.emplace_back(a, b);
  };
  for (std::size_t piece = 0; piece < g.starts.size(); ++piece) {
    const std::size_t begin = g.starts[piece];
    const std::size_t end = piece + 1 < g.starts.size() ? g.starts[piece + 1] : g.ids.size();
    for (std::size_t k = begin; k < end; ++k) {
      const std::uint32_t a = local[g.ids[k]], b = local[g.ids[k + 1 < end ? k + 1 : begin]];
      if (a == b) continue;
      const Vec2 pa = flat[a], pb = flat[b];
      const Vec3 qa = welder.position(verts[a]), qb = welder.position(verts[b]);
      on_edge.clear();
      // Row by row, the cells the edge passes within the tolerance.
      const std::size_t row0 = cell_y(std::min(pa.y, pb.y) - epsilon), row1 = cell_y(std::max(pa.y, pb.y) + epsilon);
      for (std::size_t row = row0; row <= row1; ++row) {
        double x0 = std::min(pa.x, pb.x), x1 = std::max(pa.x, pb.x);
        if (pa.y != pb.y) {
          const double y0 = lo.y + side * double(row) - epsilon, y1 = lo.y + side * double(row + 1) + epsilon;
          const double t0 = std::clamp((y0 - pa.y) / (pb.y - pa.y), 0.0, 1.0);
          const double t1 = std::clamp((y1 - pa.y) / (pb.y - pa.y), 0.0, 1.0);
          const double xa = pa.x + (pb.x - pa.x) * t0, xb = pa.x + (pb.x - pa.x) * t1;
          x0 = std::min(xa, xb);
          x1 = std::max(xa, xb);
        }
        for (std::size_t col = cell_x(x0 - epsilon), last = cell_x(x1 + epsilon); col <= last; ++col) {
          const std::size_t cell = row * nx + col;
          for (std::uint32_t at = cell_start[cell]; at < cell_start[cell + 1]; ++at) {
            const std::uint32_t m = in_cell[at];
            if (++work > work_limit) return false;
            if (m == a || m == b) continue;
            const Vec3 qm = welder.position(verts[m]);
            if (!on_straight(qa, qm, qb)) continue;
            on_edge.emplace_back(dot(qm - qa, qb - qa), m);
          }
        }
      }
      std::sort(on_edge.begin(), on_edge.end());
      std::uint32_t from = a;
      for (const auto& [t, m] : on_edge) {
        add(from, m);
        from = m;
      }
      add(from, b);
    }
  }

  // How often each directed edge occurs: keys sorted, counts beside them.
  std::vector<std::uint64_t>& keys = t.keys;
  keys.clear();
  for (const auto& [a, b] : edges) keys.push_back((std::uint64_t{a} << 32) | b);
  std::sort(keys.begin(), keys.end());
  std::vector<int>& count = t.count;
  count.clear();
  std::size_t distinct = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k > 0 && keys[k] == keys[distinct - 1]) {
      ++count.back();
      continue;
    }
    keys[distinct++] = keys[k];
    count.push_back(1);
  }
  keys.resize(distinct);
  auto count_of = [&](std::uint32_t a, std::uint32_t b) -> int* {
    const std::uint64_t key = (std::uint64_t{a} << 32) | b;
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    return at != keys.end() && *at == key ? &count[static_cast<std::size_t>(at - keys.begin())] : nullptr;
  };
  std::vector<std::uint32_t>& next = t.next;
  next.assign(verts.size(), kNone);
  for (auto [a, b] : edges) {
    int* const ab = count_of(a, b);
    int* const ba = count_of(b, a);
    int net = *ab - (ba ? *ba : 0);
    *ab = 0;  // both ways taken
    if (ba) *ba = 0;
    if (net < 0) {
      std::swap(a, b);
      net = -net;
    }
    if (net == 0) continue;
    if (net > 1 || next[a] != kNone) return false;
    next[a] = b;
  }
  std::vector<std::uint8_t>& done = t.done;
  done.assign(verts.size(), 0);
  for (std::uint32_t start = 0; start < verts.size(); ++start) {
    if (next[start] == kNone || done[start]) continue;
    std::vector<std::uint32_t> loop;
    for (std::uint32_t k = start; !done[k]; k = next[k]) {
      if (next[k] == kNone) return false;
      done[k] = true;
      loop.push_back(verts[k]);
    }
    if (next[local[loop.back()]] != start) return false;
    g.loops.push_back(std::move(loop));
  }
  return !g.loops.empty();
}

// A group's loops without the corners that lie on a straight run (the ends of cuts that stopped
// at a face's edge) unless another face needs them, filled by ear clipping. False when the
// filling does not cover the pieces' area.
bool fill_loops(const FaceGroup& g, const Welder& welder, const std::vector<std::uint8_t>& essential,
                std::span<const Vec3> pool, std::span<const Polygon> polygons, double epsilon,
                std::vector<std::uint32_t>& ids, std::vector<core::Triangle>& triangles, std::uint64_t& handled,
                std::uint64_t allowance) {
  const Frame frame(g.normal);
  double pieces_area = 0.0;
  std::vector<Vec2> ring;
  for (const std::uint32_t i : g.pieces) {
    ring.clear();
    for (std::uint32_t k = 0; k < polygons[i].count; ++k) ring.push_back(frame.at(pool[polygons[i].first + k]));
    pieces_area += twice_area(ring);
    handled += polygons[i].count;
  }
  double perimeter = 0.0;
  std::vector<std::vector<std::uint32_t>> outers, holes;
  std::vector<std::vector<Vec2>> outer_rings, hole_rings;
  std::vector<double> outer_areas;
  for (const auto& loop : g.loops) {
    const std::size_t n = loop.size();
    handled += 3 * n;
    auto pos = [&](std::size_t k) { return welder.position(loop[k % n]); };
    for (std::size_t k = 0; k < n; ++k) perimeter += length(pos(k + 1) - pos(k));
    auto straight = [&](std::size_t k) { return !essential[loop[k]] && on_straight(pos(k + n - 1), pos(k), pos(k + 1)); };
    std::size_t begin = 0;
    while (begin < n && straight(begin)) ++begin;
    if (begin == n) continue;
    std::vector<std::uint32_t> kept;
    for (std::size_t s = 0; s < n; ++s) {
      const std::size_t k = (begin + s) % n;
      if (s > 0 && !essential[loop[k]] && on_straight(welder.position(kept.back()), pos(k), pos(k + 1))) continue;
      kept.push_back(loop[k]);
    }
    if (kept.size() < 3) continue;
    std::vector<Vec2> flat;
    for (const std::uint32_t id : kept) flat.push_back(frame.at(welder.position(id)));
    const double area = twice_area(flat);
    if (area > 0.0) {
      outers.push_back(std::move(kept));
      outer_rings.push_back(std::move(flat));
      outer_areas.push_back(area);
    } else {
      holes.push_back(std::move(kept));
      hole_rings.push_back(std::move(flat));
    }
  }
  std::vector<std::vector<std::size_t>> holes_of(outers.size());
  // Finding each hole's outline walks the outlines: past a bound, the pieces stay as they are.
  std::size_t outer_corners = 0;
  for (const auto& ring_points : outer_rings) outer_corners += ring_points.size();
  if (outers.size() > 1 && holes.size() * outer_corners > 50'000'000) return false;
  for (std::size_t h = 0; h < holes.size(); ++h) {
    std::size_t best = outers.size();
    for (std::size_t o = 0; o < outers.size(); ++o) {
      if (best == outers.size() || outer_areas[o] < outer_areas[best]) {
        handled += outer_rings[o].size();
        if (inside_ring(outer_rings[o], hole_rings[h][0])) best = o;
      } else {
        // An outline passed over for its area is a step too: thousands of holes and outlines
        // in one plane would otherwise cost their product uncounted.
        ++handled;
      }
    }
    if (handled > allowance) return false;
    if (best == outers.size()) return false;
    holes_of[best].push_back(h);
  }
  double filled = 0.0;
  std::vector<core::Point3> outer;
  std::vector<std::vector<core::Point3>> inner;
  std::vector<std::uint32_t> order;
  for (std::size_t o = 0; o < outers.size(); ++o) {
    outer.clear();
    inner.clear();
    order = outers[o];
    for (const Vec2& p : outer_rings[o]) outer.push_back({p.x, p.y, 0.0});
    for (const std::size_t h : holes_of[o]) {
      auto& ring_points = inner.emplace_back();
      for (const Vec2& p : hole_rings[h]) ring_points.push_back({p.x, p.y, 0.0});
      order.insert(order.end(), holes[h].begin(), holes[h].end());
    }
    const auto filling = core::triangulate_with_holes(outer, inner);
    if (!filling || filling->vertices.size() != order.size()) return false;
    const auto base = static_cast<std::uint32_t>(ids.size());
    ids.insert(ids.end(), order.begin(), order.end());
    for (const core::Triangle& t : filling->triangles) {
      const auto& v = filling->vertices;
      const auto [a, b, c] = t.indices;
      filled += (v[b].x - v[a].x) * (v[c].y - v[a].y) - (v[b].y - v[a].y) * (v[c].x - v[a].x);
      triangles.push_back({{base + a, base + b, base + c}});
    }
  }
  return std::abs(filled - pieces_area) <= 1e-9 * std::abs(pieces_area) + 2 * epsilon * perimeter;
}

// Working space of merge_faces, kept from operation to operation (see TraceScratch).
struct MergeScratch {
  // Steps of the last operation's merge, and how many it may take before it gives up.
  std::uint64_t handled = 0;
  std::uint64_t allowance = UINT64_MAX;
  Welder welder{1.0, 0};
  TraceScratch trace;
  std::vector<FaceGroup> groups;
  PolygonList whole, alone;
  std::vector<Vec3> face_normal;
  std::vector<std::uint8_t> has_normal, essential;
  std::vector<std::uint32_t> group_of, whole_ids, local, ids, output;
  std::vector<core::Triangle> triangles;
  std::size_t unmerged = 0;  // groups of the last operation left in their pieces
};

// The mesh of a result: polygons the operation did not cut keep their triangles as they came;
// the pieces it cut from one face of an operand are put back together into that face's region,
// holes and all, and filled by ear clipping once. Each face brings its own vertices. A group
// whose pieces do not make a plain region is fanned piece by piece as it came.
std::optional<LocalMesh> merge_faces(std::span<const Vec3> pool, std::span<const Polygon> polygons,
                                     const PolygonList& list, std::span<const std::uint8_t> near, std::size_t faces,
                                     double epsilon, bool reversed, MergeScratch& scratch) {
  const std::size_t inputs = near.size();
  std::uint64_t& handled = scratch.handled;
  const auto over = [&] { return handled > scratch.allowance; };
  std::size_t vertex_bound = 0;
  for (const std::uint32_t i : list) vertex_bound += polygons[i].count;
  if (vertex_bound > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  // The polygons sorted into faces, the uncut ones among them once more, then each corner
  // welded and written out.
  handled += 3 * list.size() + 2 * vertex_bound;

  PolygonList& whole = scratch.whole;
  whole.clear();
  scratch.unmerged = 0;
  // Groups are kept from operation to operation with their storage; the first `count` are
  // this operation's.
  std::vector<FaceGroup>& kept_groups = scratch.groups;
  std::size_t count = 0;
  auto new_group = [&](const Vec3& normal) {
    if (count == kept_groups.size()) kept_groups.emplace_back();
    FaceGroup& g = kept_groups[count++];
    g.normal = normal;
    g.pieces.clear();
    g.ids.clear();
    g.starts.clear();
    g.loops.clear();
    g.operands = 0;
    g.merged = false;
  };
  // By face number: the normal of its first piece, and the group of its pieces facing that
  // way (2 × face) or the other (2 × face + 1).
  std::vector<Vec3>& face_normal = scratch.face_normal;
  std::vector<std::uint8_t>& has_normal = scratch.has_normal;
  std::vector<std::uint32_t>& group_of = scratch.group_of;
  face_normal.resize(faces);
  has_normal.assign(faces, 0);
  group_of.assign(2 * faces, kNone);
  for (const std::uint32_t i : list) {
    const Polygon& p = polygons[i];
    if (i < inputs) {
      whole.push_back(i);
      continue;
    }
    if (!has_normal[p.face]) {
      has_normal[p.face] = 1;
      face_normal[p.face] = p.plane.normal;
    }
    const std::size_t key = 2 * std::size_t{p.face} + (dot(face_normal[p.face], p.plane.normal) > 0.0 ? 0 : 1);
    if (group_of[key] == kNone) {
      group_of[key] = static_cast<std::uint32_t>(count);
      new_group(p.plane.normal);
    }
    kept_groups[group_of[key]].pieces.push_back(i);
    kept_groups[group_of[key]].operands |= p.operand;
  }
  const std::span<FaceGroup> groups(kept_groups.data(), count);
  // An uncut triangle that went down the tree lies where the cuts are: a corner of a piece of
  // the other operand's face on its plane may lie on its edge, so it joins its face's pieces.
  // (Pieces of its own operand's face end their cuts on its edges only where they are straight.)
  PolygonList& alone = scratch.alone;
  alone.clear();
  for (const std::uint32_t i : whole) {
    const Polygon& p = polygons[i];
    if (near[i] && has_normal[p.face]) {
      const std::size_t key = 2 * std::size_t{p.face} + (dot(face_normal[p.face], p.plane.normal) > 0.0 ? 0 : 1);
      if (group_of[key] != kNone && (groups[group_of[key]].operands & ~p.operand)) {
        groups[group_of[key]].pieces.push_back(i);
        continue;
      }
    }
    alone.push_back(i);
  }
  std::swap(whole, alone);

  if (over()) return std::nullopt;
  // Welding joins the copies of one corner that different cuts computed, which differ by
  // rounding only; anything further apart stays where the operation put it. Of the uncut
  // polygons only corners within the pieces' box can meet a piece; they come first, so that
  // their positions stand for their clusters.
  double scale = 0.0;
  core::Aabb reach{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
  std::size_t corners = 0;
  for (const FaceGroup& g : groups) {
    for (const std::uint32_t i : g.pieces) {
      corners += polygons[i].count;
      for (std::uint32_t k = 0; k < polygons[i].count; ++k) {
        const Vec3& v = pool[polygons[i].first + k];
        scale = std::max({scale, std::abs(v.x), std::abs(v.y), std::abs(v.z)});
        reach.min = {std::min(reach.min.x, v.x), std::min(reach.min.y, v.y), std::min(reach.min.z, v.z)};
        reach.max = {std::max(reach.max.x, v.x), std::max(reach.max.y, v.y), std::max(reach.max.z, v.z)};
      }
    }
  }
  const double weld = std::max(epsilon * 1e-4, scale * 1e-12);
  // Pieces share most of their corners: about half as many positions as corners.
  Welder& welder = scratch.welder;
  welder.reset(weld, groups.empty() ? 0 : corners / 2);
  bool weldable = true;
  std::vector<std::uint32_t>& whole_ids = scratch.whole_ids;
  whole_ids.clear();
  for (const std::uint32_t i : whole) {
    for (std::uint32_t k = 0; k < polygons[i].count && weldable && !groups.empty(); ++k) {
      const Vec3& v = pool[polygons[i].first + k];
      if (v.x < reach.min.x - weld || v.x > reach.max.x + weld || v.y < reach.min.y - weld ||
          v.y > reach.max.y + weld || v.z < reach.min.z - weld || v.z > reach.max.z + weld) {
        continue;
      }
      const auto id = welder.id(v);
      if (id) whole_ids.push_back(*id);
      weldable = id.has_value();
    }
  }
  for (FaceGroup& g : groups) {
    for (const std::uint32_t i : g.pieces) {
      g.starts.push_back(static_cast<std::uint32_t>(g.ids.size()));
      for (std::uint32_t k = 0; k < polygons[i].count && weldable; ++k) {
        const auto id = welder.id(pool[polygons[i].first + k]);
        if (id) g.ids.push_back(*id);
        weldable = id.has_value();
      }
    }
  }

  std::vector<std::uint8_t>& essential = scratch.essential;
  essential.assign(welder.size(), 0);
  if (weldable) {
    for (const std::uint32_t id : whole_ids) essential[id] = 1;
    std::vector<std::uint32_t>& local = scratch.local;
    local.assign(welder.size(), kNone);
    for (FaceGroup& g : groups) {
      g.merged = trace_loops(g, welder, epsilon, local, scratch.trace, handled);
      if (over()) return std::nullopt;
      if (!g.merged) {
        g.loops.clear();
        for (const std::uint32_t id : g.ids) essential[id] = 1;
        continue;
      }
    }
    // A corner of one face's outline must stay in every face it lies on.
    for (const FaceGroup& g : groups) {
      for (const auto& loop : g.loops) {
        const std::size_t n = loop.size();
        handled += n;
        for (std::size_t k = 0; k < n; ++k) {
          if (!on_straight(welder.position(loop[(k + n - 1) % n]), welder.position(loop[k]),
                           welder.position(loop[(k + 1) % n]))) {
            essential[loop[k]] = 1;
          }
        }
      }
    }
  }

  LocalMesh mesh;
  auto fan = [&](std::uint32_t i) {
    const Polygon& p = polygons[i];
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    for (std::uint32_t k = 0; k < p.count; ++k) {
      const Vec3& v = pool[p.first + k];
      mesh.vertices.push_back({v.x, v.y, v.z});
    }
    for (std::uint32_t m = 1; m + 1 < p.count; ++m) {
      mesh.triangles.push_back(reversed ? core::Triangle{{base, base + m + 1, base + m}}
                                        : core::Triangle{{base, base + m, base + m + 1}});
    }
  };
  for (const std::uint32_t i : whole) fan(i);
  std::vector<std::uint32_t>& ids = scratch.ids;
  std::vector<core::Triangle>& triangles = scratch.triangles;
  // By welded vertex: its position in the mesh while one face is written, kNone otherwise.
  std::vector<std::uint32_t>& output = scratch.output;
  output.assign(welder.size(), kNone);
  for (const FaceGroup& g : groups) {
    ids.clear();
    triangles.clear();
    const bool filled_ok = g.merged && fill_loops(g, welder, essential, pool, polygons, epsilon, ids, triangles,
                                                  handled, scratch.allowance);
    handled += triangles.size();
    if (over()) return std::nullopt;
    if (!filled_ok) ++scratch.unmerged;
    if (!filled_ok) {
      for (const std::uint32_t i : g.pieces) fan(i);
      continue;
    }
    auto vertex = [&](std::uint32_t k) {
      std::uint32_t& at = output[ids[k]];
      if (at == kNone) {
        at = static_cast<std::uint32_t>(mesh.vertices.size());
        const Vec3& v = welder.position(ids[k]);
        mesh.vertices.push_back({v.x, v.y, v.z});
      }
      return at;
    };
    for (const core::Triangle& t : triangles) {
      const std::uint32_t a = vertex(t.indices[0]), b = vertex(t.indices[1]), c = vertex(t.indices[2]);
      mesh.triangles.push_back(reversed ? core::Triangle{{a, c, b}} : core::Triangle{{a, b, c}});
    }
    for (const std::uint32_t id : ids) output[id] = kNone;
  }
  return mesh;
}

// The state of one boolean operation: the vertex pool, the polygons, the nodes of both trees,
// scratch space and the counts against the budget.
class Bsp {
 public:
  Bsp(std::size_t budget, double epsilon) : epsilon_(epsilon), budget_(budget) { face_slots_.assign(64, FaceSlot{}); }

  // Ready for another operation, keeping the storage of this one: a model cuts tens of
  // thousands of small hosts, and allocating afresh for each cost more than the cutting.
  // `work_left`: what is left of the file's work budget, in steps (see work()).
  void reset(std::size_t budget, std::uint64_t work_left, double epsilon) {
    epsilon_ = epsilon;
    budget_ = budget;
    work_left_ = work_left;
    pool_.clear();
    polygons_.clear();
    for (Node& node : nodes_) recycle(std::move(node.polygons));
    nodes_.clear();
    regions_.clear();
    face_slots_.assign(64, FaceSlot{});
    faces_ = 0;
    inputs_ = 0;
    near_.clear();
    pieces_ = 0;
    sorts_ = 0;
    handled_ = 0;
    over_ = false;
  }

  // Whether the storage kept is more than a small operation needs: better given back than
  // held through the rest of the read.
  bool large() const {
    constexpr std::size_t kKept = 1024;
    return pool_.capacity() > kKept || polygons_.capacity() > kKept || nodes_.capacity() > kKept ||
           face_slots_.capacity() > 2 * kKept || face_count_.capacity() > kKept;
  }

  bool over() const { return over_ || work() > work_left_; }
  // What the operation has cost so far against the file's work budget, in steps: the pieces
  // it cut, its sortings, and the polygons, corners, nodes and boxes it handled besides. A
  // sorting costs a few nanoseconds where a piece costs a microsecond or more, but without the
  // sortings many operations that sort a deep tree and cut nothing would each take seconds for
  // free.
  std::uint64_t work() const {
    return pieces_ * core::kWorkPerPiece + sorts_ * core::kWorkPerSort + handled_ * kWorkPerHandled;
  }
  // Of the last to_mesh: how many faces were left in the pieces the operation cut.
  std::size_t unmerged() const { return merge_.unmerged; }

  // Room for the polygons of `triangles` input triangles, asked for once: reserving per
  // operand would copy everything read so far for each of many cutters.
  void reserve(std::size_t triangles) {
    pool_.reserve(3 * triangles);
    polygons_.reserve(triangles);
  }

  // One polygon per usable triangle, in triangle order; `reversed` takes every triangle with
  // its winding reversed. Triangles on one plane (within the tolerance, as far as a grid of
  // planes tells) get one face number, whichever operand they belong to. `operand` is 1 for
  // the first operand, 2 for the second (every cutter of a batch is the second).
  PolygonList mesh_to_polygons(MeshRef mesh, bool reversed, std::uint8_t operand) {
    PolygonList out;
    out.reserve(mesh.triangles.size());
    handle(mesh.triangles.size());
    const std::size_t n = mesh.vertices.size();
    for (const core::Triangle& t : mesh.triangles) {
      auto [i, j, k] = t.indices;
      if (i >= n || j >= n || k >= n) continue;
      if (reversed) std::swap(j, k);
      const Vec3 a = to_vec(mesh.vertices[i]), b = to_vec(mesh.vertices[j]), c = to_vec(mesh.vertices[k]);
      // A NaN would classify as lying in every plane and an infinity splits into NaNs.
      if (!finite(a) || !finite(b) || !finite(c) || !spans_plane(a, b, c)) continue;
      const Vec3 normal = normalise_or_zero(cross(b - a, c - a));
      const double w = dot(normal, a);
      if (!std::isfinite(w)) continue;
      const PlaneKey key{std::llround(normal.x * 1e6), std::llround(normal.y * 1e6), std::llround(normal.z * 1e6),
                         std::abs(w / epsilon_) < 1e15 ? std::llround(w / (4 * epsilon_)) : 0};
      const std::uint32_t face = face_of(key);
      const Vec3 run[3] = {a, b, c};
      if (!add_polygon(run, Plane{normal, w}, face, operand, out)) break;
    }
    return out;
  }

  // Marks the polygons made so far as the operands' own: anything added later is a piece.
  void seal_inputs() {
    inputs_ = polygons_.size();
    handle(inputs_);
    near_.assign(inputs_, 0);
  }

  std::uint32_t new_node() {
    nodes_.emplace_back();
    nodes_.back().polygons = spare();
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  // Extends the tree under `root` by `list`. A node without a plane takes the plane of the
  // first polygon given to it (of many, the first in build order: see count_faces), and that
  // polygon stays in the node: sent through the split it
  // could, with rounding, land on one side and define the same plane again one level down,
  // for ever.
  void build(std::uint32_t root, PolygonList list) {
    const bool ranked = list.size() > kKeepOrder;
    PolygonList counted;  // the polygons whose faces were counted, to clear the counts after
    if (ranked) {
      count_faces(list, 1);
      counted = list;
    }
    std::vector<Work> stack;
    stack.push_back({root, std::move(list)});
    PolygonList coplanar_back;
    while (!stack.empty() && !over_) {
      Work work = std::move(stack.back());
      stack.pop_back();
      if (work.list.empty()) continue;
      std::size_t taken = work.list.size();  // where the polygon the node took its plane from was
      if (!nodes_[work.node].has_plane) {
        taken = ranked ? first_in_build_order(work.list) : 0;
        nodes_[work.node].has_plane = true;
        nodes_[work.node].plane = polygons_[work.list[taken]].plane;
        nodes_[work.node].polygons.push_back(work.list[taken]);
      }
      const Plane plane = nodes_[work.node].plane;
      PolygonList front = spare(), back = spare();
      coplanar_back.clear();
      for (std::size_t i = 0; i < work.list.size() && !over_; ++i) {
        if (i == taken) continue;
        split(plane, work.list[i], nodes_[work.node].polygons, coplanar_back, front, back);
      }
      recycle(std::move(work.list));
      PolygonList& own = nodes_[work.node].polygons;
      own.insert(own.end(), coplanar_back.begin(), coplanar_back.end());
      push_child(stack, work.node, &Node::back, std::move(back));
      push_child(stack, work.node, &Node::front, std::move(front));
    }
    if (ranked) count_faces(counted, 0);
  }

  // A tree takes the plane of the first polygon that comes to a node, and in a mesh's own order
  // the sides of a prism over a long outline come round it one after another: over a star each
  // side's plane parts what the next ones sort again, a chain as deep as the outline, and
  // sorting down it costs the square of the outline's length. A tree of many polygons
  // therefore takes at each node the polygon first in another order: the faces with the most
  // polygons first (an extrusion's caps), the rest face by face in an order fixed by a seed.
  // Taken at random the planes part the others the way a quicksort's pivots do, about n log n
  // sortings in all. The lists keep the mesh's order, which keeps their walks through memory
  // short; the seed is fixed, so one file gives one result.
  //
  // Sets (1) or clears (0) the counts by face of the polygons of `list`.
  void count_faces(const PolygonList& list, int set) {
    handle(list.size());
    std::vector<std::uint32_t>& count = face_count_;
    if (count.size() < faces_) count.resize(faces_, 0);
    for (const std::uint32_t i : list) count[polygons_[i].face] = set ? count[polygons_[i].face] + 1 : 0;
  }

  // The position in `list` of the polygon first in build order (see count_faces).
  std::size_t first_in_build_order(const PolygonList& list) {
    handle(list.size());
    std::size_t best = 0;
    std::uint64_t best_rank = UINT64_MAX;
    std::uint32_t best_face = kNone;
    for (std::size_t k = 0; k < list.size(); ++k) {
      const std::uint32_t face = polygons_[list[k]].face;
      if (face == best_face) continue;  // an earlier polygon of the face ranks the same
      // Faces of one count apart at random: the bits below the count are the face's hash.
      const std::uint64_t rank = (std::uint64_t{~face_count_[face]} << 32) | (mixed(face) >> 32);
      if (rank < best_rank) {
        best = k;
        best_rank = rank;
        best_face = face;
      }
    }
    return best;
  }

  // A tree over cutters whose boxes (box_of their polygons) do not meet, and whose polygons
  // are consumed: planes in the gaps between the boxes part them, a half on each side, down to
  // one cutter and its own tree. Cutters that no such plane parts (boxes round one another like
  // the blades of a pinwheel) share one tree, which serves as their solids do not meet. Each
  // node has the box round its cutters, so a polygon goes only as far down as it reaches a
  // cutter, and each of the host's faces meets only the cutters that reach it.
  std::uint32_t build_cutters(std::vector<PolygonList>& cutters, std::span<const core::Aabb> boxes) {
    struct Part {
      std::uint32_t node;
      std::vector<std::uint32_t> members;
    };
    const std::uint32_t root = new_node();
    std::vector<Part> stack(1, Part{root, {}});
    for (std::uint32_t i = 0; i < cutters.size(); ++i) stack.back().members.push_back(i);
    while (!stack.empty() && !over_) {
      Part part = std::move(stack.back());
      stack.pop_back();
      std::vector<std::uint32_t>& members = part.members;
      // Its box, and three sortings along the axes in search of a gap.
      handle(4 * members.size());
      core::Aabb box = boxes[members.front()];
      for (const std::uint32_t m : members) box = core::join(box, boxes[m]);
      nodes_[part.node].region = static_cast<std::uint32_t>(regions_.size());
      regions_.push_back(Region{box, members.size() == 1});

      int best_axis = -1;
      std::size_t best_k = 0, best_balance = members.size();
      double best_w = 0.0;
      for (int axis = 0; axis < 3 && members.size() > 1; ++axis) {
        sort_along(members, boxes, axis);
        double reach = -kInf;
        for (std::size_t k = 1; k < members.size(); ++k) {
          reach = std::max(reach, along(boxes[members[k - 1]].max, axis));
          const double next = along(boxes[members[k]].min, axis);
          const std::size_t balance = 2 * k > members.size() ? 2 * k - members.size() : members.size() - 2 * k;
          if (reach < next && balance < best_balance) {
            best_axis = axis;
            best_k = k;
            best_balance = balance;
            best_w = reach + (next - reach) / 2;
          }
        }
      }
      if (best_axis < 0) {
        regions_.back().cutter = true;
        PolygonList all;
        for (const std::uint32_t m : members) all.insert(all.end(), cutters[m].begin(), cutters[m].end());
        handle(all.size());
        build(part.node, std::move(all));
        continue;
      }
      sort_along(members, boxes, best_axis);
      Vec3 normal{0, 0, 0};
      (best_axis == 0 ? normal.x : best_axis == 1 ? normal.y : normal.z) = 1.0;
      const std::uint32_t back = new_node(), front = new_node();
      Node& node = nodes_[part.node];
      node.has_plane = true;
      node.separator = true;
      node.plane = Plane{normal, best_w};
      node.back = back;
      node.front = front;
      stack.push_back(Part{front, {members.begin() + static_cast<std::ptrdiff_t>(best_k), members.end()}});
      members.resize(best_k);
      stack.push_back(Part{back, std::move(members)});
    }
    return root;
  }

  // Turns the solid of the tree under `root` inside out. Only planes take part in clipping, so
  // the polygons the nodes hold are left as they are.
  void invert(std::uint32_t root) {
    walk(root, [&](Node& node) {
      node.plane = flipped(node.plane);
      std::swap(node.front, node.back);
    });
  }

  // Every polygon of `list` turned to face the other way, in place.
  void flip(const PolygonList& list) {
    handle(list.size());
    for (const std::uint32_t i : list) {
      Polygon& p = polygons_[i];
      std::reverse(pool_.begin() + p.first, pool_.begin() + p.first + p.count);
      p.plane = flipped(p.plane);
    }
  }

  // The box of the polygons of `list`, widened by the tolerance.
  core::Aabb box_of(const PolygonList& list) {
    handle(list.size());
    core::Aabb box{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
    for (const std::uint32_t i : list) widen(box, polygons_[i]);
    box.min = {box.min.x - epsilon_, box.min.y - epsilon_, box.min.z - epsilon_};
    box.max = {box.max.x + epsilon_, box.max.y + epsilon_, box.max.z + epsilon_};
    return box;
  }

  // The parts of `list` outside the solid of the tree under `root`, which lies within `box`
  // (inside out when `inverted`: then it is everything outside the box and more). A polygon
  // clear of the box is outside the solid, or inside its inverse, and is kept whole or dropped
  // without going down the tree: the tree's planes would only cut it into pieces.
  PolygonList clip(std::uint32_t root, PolygonList list, const core::Aabb& box, bool inverted) {
    handle(list.size());
    PolygonList near, clear;
    for (const std::uint32_t i : list) {
      const bool meeting = meets(box, polygons_[i]);
      (meeting ? near : clear).push_back(i);
      if (meeting && i < inputs_) near_[i] = 1;
    }
    PolygonList out = clip_polygons(root, std::move(near));
    if (!inverted) out.insert(out.end(), clear.begin(), clear.end());
    return out;
  }

  // The parts of `list` outside the solid bounded by the tree under `root`: the pieces
  // reaching a front leaf in front-to-back order, those reaching a back leaf dropped.
  PolygonList clip_polygons(std::uint32_t root, PolygonList list) {
    PolygonList out = spare();
    std::vector<Work> stack;
    stack.push_back({root, std::move(list)});
    PolygonList coplanar_front, coplanar_back;
    while (!stack.empty() && !over_) {
      Work work = std::move(stack.back());
      stack.pop_back();
      const Node& node = nodes_[work.node];
      if (node.region != kNone && !enter_region(regions_[node.region], work.list, out)) {
        recycle(std::move(work.list));
        continue;
      }
      if (!node.has_plane) {
        out.insert(out.end(), work.list.begin(), work.list.end());
        recycle(std::move(work.list));
        continue;
      }
      // Polygons a separator sends to one side whole are handled without a sorting.
      if (node.separator) handle(work.list.size());
      PolygonList front = spare(), back = spare();
      coplanar_front.clear();
      coplanar_back.clear();
      for (const std::uint32_t p : work.list) {
        if (node.separator) {
          // A polygon that reaches the cutters of one side only goes there whole: cut in two,
          // it would only have to come back together.
          const bool to_front = meets(regions_[nodes_[node.front].region].box, polygons_[p]);
          const bool to_back = meets(regions_[nodes_[node.back].region].box, polygons_[p]);
          if (!to_front || !to_back) {
            (to_front ? front : to_back ? back : out).push_back(p);
            continue;
          }
        }
        split(node.plane, p, coplanar_front, coplanar_back, front, back, node.separator);
        if (over_) break;
      }
      recycle(std::move(work.list));
      front.insert(front.end(), coplanar_front.begin(), coplanar_front.end());
      back.insert(back.end(), coplanar_back.begin(), coplanar_back.end());
      // The stack is last in, first out: the back half goes on first so that everything the
      // front half yields comes out before it.
      if (node.back != kNone && !back.empty()) {
        stack.push_back({node.back, std::move(back)});
      } else {
        recycle(std::move(back));
      }
      if (node.front != kNone) {
        if (!front.empty()) {
          stack.push_back({node.front, std::move(front)});
          continue;
        }
      } else {
        out.insert(out.end(), front.begin(), front.end());
      }
      recycle(std::move(front));
    }
    return out;
  }

  // The result mesh over the polygons of `list`: see merge_faces. `reversed` gives every
  // triangle the opposite winding.
  std::optional<LocalMesh> to_mesh(const PolygonList& list, bool reversed) {
    PolygonList kept = spare();
    handle(list.size());
    for (const std::uint32_t i : list) {
      if (i < inputs_ || polygons_[i].separated_only || !sliver(polygons_[i])) kept.push_back(i);
    }
    merge_.handled = 0;
    merge_.allowance = over() ? 0 : work_left_ - work();
    auto mesh = merge_faces(pool_, polygons_, kept, near_, faces_, epsilon_, reversed, merge_);
    handle(merge_.handled);
    recycle(std::move(kept));
    if (over()) return std::nullopt;
    return mesh;
  }

 private:
  struct Work {
    std::uint32_t node;
    PolygonList list;
  };

  static Plane flipped(const Plane& p) { return {p.normal * -1.0, -p.w}; }

  // Up to this many polygons make a tree in the order they come: in any order they cost little,
  // and the triangles of small operations stay what they were.
  static constexpr std::size_t kKeepOrder = 1024;

  // A fixed pseudo-random number for `v` (splitmix64's finaliser), the same wherever it runs.
  static std::uint64_t mixed(std::uint64_t v) {
    std::uint64_t z = v + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  struct FaceSlot {
    PlaneKey key{0, 0, 0, 0};
    std::uint32_t face = kNone;
  };

  // The face number of a plane key, numbered in the order keys first come. The table is an
  // open-addressed one, never more than half full.
  std::uint32_t face_of(const PlaneKey& key) {
    if ((faces_ + 1) * 2 > face_slots_.size()) {
      std::vector<FaceSlot> old = std::move(face_slots_);
      face_slots_.assign(old.size() * 2, FaceSlot{});
      for (const FaceSlot& slot : old) {
        if (slot.face != kNone) face_slots_[free_slot(slot.key)] = slot;
      }
    }
    FaceSlot& slot = face_slots_[free_slot(key)];
    if (slot.face == kNone) slot = FaceSlot{key, static_cast<std::uint32_t>(faces_++)};
    return slot.face;
  }

  // The slot holding `key`, or the empty one where it would go.
  std::size_t free_slot(const PlaneKey& key) const {
    std::uint64_t h = PlaneKeyHash{}(key);
    h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    const std::size_t mask = face_slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
      if (face_slots_[i].face == kNone || face_slots_[i].key == key) return i;
    }
  }

  static double along(const core::Point3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

  static void sort_along(std::vector<std::uint32_t>& members, std::span<const core::Aabb> boxes, int axis) {
    std::sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) {
      const double la = along(boxes[a].min, axis), lb = along(boxes[b].min, axis);
      return la < lb || (la == lb && a < b);
    });
  }

  // Leaves in `list` the polygons that meet the region's box and moves the rest to `out`: they
  // are outside every cutter below. An operand's triangle that reaches one cutter's box goes
  // down its tree. False when nothing is left.
  bool enter_region(const Region& region, PolygonList& list, PolygonList& out) {
    handle(list.size());
    std::size_t kept = 0;
    for (const std::uint32_t i : list) {
      if (!meets(region.box, polygons_[i])) {
        out.push_back(i);
        continue;
      }
      if (region.cutter && i < inputs_) near_[i] = 1;
      list[kept++] = i;
    }
    list.resize(kept);
    return kept > 0;
  }

  void widen(core::Aabb& box, const Polygon& p) const {
    for (std::uint32_t k = 0; k < p.count; ++k) {
      const Vec3& v = pool_[p.first + k];
      box.min = {std::min(box.min.x, v.x), std::min(box.min.y, v.y), std::min(box.min.z, v.z)};
      box.max = {std::max(box.max.x, v.x), std::max(box.max.y, v.y), std::max(box.max.z, v.z)};
    }
  }

  bool meets(const core::Aabb& box, const Polygon& p) const {
    core::Aabb own{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
    widen(own, p);
    return !(own.max.x < box.min.x || box.max.x < own.min.x || own.max.y < box.min.y || box.max.y < own.min.y ||
             own.max.z < box.min.z || box.max.z < own.min.z);
  }

  // Whether a polygon is thinner than the tolerance: twice its area over the greatest distance
  // between two of its corners. Such a piece is what is left between two faces meant to
  // coincide, and drawn it is a face of no thickness standing off the solid.
  //
  // The greatest distance is looked for between every two corners only when bounds of it do
  // not decide: it is at least the greatest from the first corner, and at most the diagonal of
  // the corners' box (each difference of coordinates, and so each sum of squares, rounds to no
  // more than the box's).
  bool sliver(const Polygon& p) {
    const Vec3* run = pool_.data() + p.first;
    Vec3 twice_area{0, 0, 0};
    for (std::uint32_t k = 0; k + 1 < p.count; ++k) {
      twice_area = twice_area + cross(run[k] - run[0], run[k + 1] - run[0]);
    }
    const double area = std::sqrt(dot(twice_area, twice_area));
    handled_ += p.count;
    if (p.count > kFewCorners) {
      double from_first = 0.0;
      Vec3 lo = run[0], hi = run[0];
      for (std::uint32_t m = 1; m < p.count; ++m) {
        from_first = std::max(from_first, dot(run[m] - run[0], run[m] - run[0]));
        lo = {std::min(lo.x, run[m].x), std::min(lo.y, run[m].y), std::min(lo.z, run[m].z)};
        hi = {std::max(hi.x, run[m].x), std::max(hi.y, run[m].y), std::max(hi.z, run[m].z)};
      }
      if (area <= epsilon_ * std::sqrt(from_first)) return true;
      if (area > epsilon_ * std::sqrt(dot(hi - lo, hi - lo))) return false;
      handled_ += std::uint64_t{p.count} * (p.count - 1) / 2;
    }
    double diameter2 = 0.0;
    for (std::uint32_t k = 0; k < p.count; ++k) {
      for (std::uint32_t m = k + 1; m < p.count; ++m) diameter2 = std::max(diameter2, dot(run[m] - run[k], run[m] - run[k]));
    }
    return area <= epsilon_ * std::sqrt(diameter2);
  }
  static constexpr std::uint32_t kFewCorners = 8;

  // Counts `n` steps against the file's work; past what is left the operation stops.
  void handle(std::uint64_t n) {
    handled_ += n;
    if (work() > work_left_) over_ = true;
  }

  // Lists are made and dropped at every node a walk passes; their storage is reused.
  PolygonList spare() {
    if (spares_.empty()) return {};
    PolygonList list = std::move(spares_.back());
    spares_.pop_back();
    return list;
  }
  // Lists made outside spare() come back here too, so the spares are bounded: kept from
  // operation to operation, they would otherwise grow with every one.
  void recycle(PolygonList list) {
    if (list.capacity() == 0 || spares_.size() >= kMaxSpares) return;
    list.clear();
    spares_.push_back(std::move(list));
  }
  static constexpr std::size_t kMaxSpares = 256;

  // Queues `list` for the child `side` of `node`, made when missing; an empty list is dropped.
  void push_child(std::vector<Work>& stack, std::uint32_t node, std::uint32_t Node::*side, PolygonList list) {
    if (list.empty()) {
      recycle(std::move(list));
      return;
    }
    if (nodes_[node].*side == kNone) {
      const std::uint32_t child = new_node();
      nodes_[node].*side = child;
    }
    stack.push_back({nodes_[node].*side, std::move(list)});
  }

  // Calls `visit` on every node of the tree under `root`, parents before children.
  template <class F>
  void walk(std::uint32_t root, F&& visit) {
    std::vector<std::uint32_t> stack{root};
    while (!stack.empty()) {
      const std::uint32_t n = stack.back();
      stack.pop_back();
      ++handled_;
      visit(nodes_[n]);
      if (nodes_[n].back != kNone) stack.push_back(nodes_[n].back);
      if (nodes_[n].front != kNone) stack.push_back(nodes_[n].front);
    }
  }

  // Appends a polygon over `run` to the table and its position to `out`; false (and over
  // budget) when the table or the pool would outgrow 32-bit positions.
  bool add_polygon(std::span<const Vec3> run, const Plane& plane, std::uint32_t face, std::uint8_t operand,
                   PolygonList& out) {
    if (pool_.size() + run.size() >= kNone || polygons_.size() + 1 >= kNone) {
      over_ = true;
      return false;
    }
    out.push_back(static_cast<std::uint32_t>(polygons_.size()));
    polygons_.push_back(Polygon{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(run.size()),
                                plane, face, operand});
    pool_.insert(pool_.end(), run.begin(), run.end());
    return true;
  }

  // Appends a piece of a split polygon, unless its first three vertices span no plane. The
  // piece keeps the plane of the polygon it was cut from: a plane recomputed from a sliver's
  // corners can tilt far enough to put the piece on the wrong side of later planes.
  void add_piece(const std::vector<Vec3>& run, const Plane& plane, std::uint32_t face, std::uint8_t operand,
                 bool separated_only, PolygonList& out) {
    if (run.size() < 3 || !spans_plane(run[0], run[1], run[2])) return;
    for (const Vec3& v : run) {
      if (!finite(v)) return;
    }
    if (add_polygon(run, plane, face, operand, out)) polygons_.back().separated_only = separated_only;
  }

  std::uint8_t classify(const Plane& plane, const Vec3& v) const {
    const double t = dot(plane.normal, v) - plane.w;
    return t < -epsilon_ ? kBack : (t > epsilon_ ? kFront : kCoplanar);
  }

  // Sorts polygon `index` by `plane` into the four lists, cutting it in two when it spans
  // the plane.
  void split(const Plane& plane, std::uint32_t index, PolygonList& coplanar_front, PolygonList& coplanar_back,
             PolygonList& front, PolygonList& back, bool separator = false) {
    const Polygon& whole = polygons_[index];
    // A corner past a triangle's three is one more step.
    if (whole.count > 3) handled_ += whole.count - 3;
    if (++sorts_ > kMaxSorts || work() > work_left_) over_ = true;
    const Vec3* run = pool_.data() + whole.first;
    std::uint8_t type = kCoplanar;
    for (std::uint32_t i = 0; i < whole.count; ++i) type |= classify(plane, run[i]);
    switch (type) {
      case kCoplanar:
        (dot(plane.normal, whole.plane.normal) > 0.0 ? coplanar_front : coplanar_back).push_back(index);
        return;
      case kFront:
        front.push_back(index);
        return;
      case kBack:
        back.push_back(index);
        return;
      default:
        break;
    }
    // Cutting appends to the pool and the table, which may move them.
    const Polygon polygon = whole;
    classes_.resize(polygon.count);
    for (std::uint32_t i = 0; i < polygon.count; ++i) classes_[i] = classify(plane, pool_[polygon.first + i]);
    pieces_ += 2;
    if (pieces_ > budget_ || work() > work_left_) over_ = true;
    f_.clear();
    b_.clear();
    for (std::uint32_t i = 0; i < polygon.count; ++i) {
      const std::uint32_t j = (i + 1) % polygon.count;
      const std::uint8_t ci = classes_[i], cj = classes_[j];
      const Vec3 vi = pool_[polygon.first + i], vj = pool_[polygon.first + j];
      if (ci != kBack) f_.push_back(vi);
      if (ci != kFront) b_.push_back(vi);
      if ((ci | cj) == kSpanning) {
        const Vec3 d = vj - vi;
        const double denom = dot(plane.normal, d);
        if (std::abs(denom) < 1e-20) continue;
        const double t = (plane.w - dot(plane.normal, vi)) / denom;
        const Vec3 v = vi + d * t;
        f_.push_back(v);
        b_.push_back(v);
      }
    }
    const bool separated_only = separator && (index < inputs_ || polygon.separated_only);
    add_piece(f_, polygon.plane, polygon.face, polygon.operand, separated_only, front);
    add_piece(b_, polygon.plane, polygon.face, polygon.operand, separated_only, back);
  }

  std::vector<Vec3> pool_;
  std::vector<Polygon> polygons_;
  std::vector<Node> nodes_;
  std::vector<Region> regions_;
  std::vector<PolygonList> spares_;
  std::vector<std::uint8_t> classes_;
  std::vector<Vec3> f_, b_;
  double epsilon_;
  // Face numbers by plane, shared by both operands: where their faces lie on one plane, the
  // pieces of both come back together.
  std::vector<FaceSlot> face_slots_;
  std::size_t faces_ = 0;
  std::vector<std::uint32_t> face_count_;  // count_faces's counts, all zero between builds
  MergeScratch merge_;
  std::size_t inputs_ = 0;  // polygons_ below this are the operands' triangles
  std::vector<std::uint8_t> near_;  // by input polygon: it went down the other operand's tree
  std::size_t budget_;
  std::uint64_t work_left_ = UINT64_MAX;
  std::size_t pieces_ = 0;  // made by cutting polygons in two
  std::size_t sorts_ = 0;   // polygons sorted by a plane
  std::uint64_t handled_ = 0;  // polygons, corners, nodes and boxes handled otherwise
  bool over_ = false;
};

// The operation on two meshes; `reversed` reads both operands and writes the result with
// every triangle's winding reversed.
// The state of this thread's operations, each starting where the last one's storage was left,
// given back after a large one, or, while a Hold lasts, once it ends.
class ReusedBsp {
 public:
  ReusedBsp(std::size_t budget, std::uint64_t work_left, double tolerance) : bsp_(state()) {
    bsp_.reset(budget, work_left, tolerance);
  }
  ~ReusedBsp() {
    if (holds() == 0) give_back();
  }
  ReusedBsp(const ReusedBsp&) = delete;
  ReusedBsp& operator=(const ReusedBsp&) = delete;
  Bsp& operator*() { return bsp_; }

  // Keeps the storage from one operation to the next for its lifetime: the cuts of one host
  // one after another each need about as much, and storage given back and taken again for
  // each of them cost more than the cutting (the allocator hands the pages back each time).
  class Hold {
   public:
    Hold() { ++holds(); }
    ~Hold() {
      if (--holds() == 0) give_back();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };

 private:
  static Bsp& state() {
    thread_local Bsp bsp(0, kBooleanToleranceMetres);
    return bsp;
  }
  static int& holds() {
    thread_local int count = 0;
    return count;
  }
  static void give_back() {
    if (state().large()) state() = Bsp(0, kBooleanToleranceMetres);
  }
  Bsp& bsp_;
};

// What is left of the file's work budget; nothing once the file is being refused.
std::uint64_t work_left(const core::ExpansionBudget* work) { return work == nullptr ? UINT64_MAX : work->work_left(); }

// Takes what the operation cost from the file's work budget when it ends, however it ends.
// An operation stopped by the file's budget has cost more than was left, and the file is
// refused; one stopped by its own budget is given up as ever, its cost taken.
class WorkCharge {
 public:
  WorkCharge(const Bsp& bsp, core::ExpansionBudget* work) : bsp_(bsp), work_(work) {}
  ~WorkCharge() {
    if (work_ != nullptr) work_->take_work(bsp_.work());
  }
  WorkCharge(const WorkCharge&) = delete;
  WorkCharge& operator=(const WorkCharge&) = delete;

 private:
  const Bsp& bsp_;
  core::ExpansionBudget* work_;
};

BooleanResult run(std::uint8_t op, MeshRef first, MeshRef second, bool reversed, double tolerance,
                  core::ExpansionBudget* work) {
  if (work != nullptr && work->passed()) return std::unexpected(BooleanFailure::OverBudget);
  const std::size_t input = first.triangles.size() + second.triangles.size();
  ReusedBsp reused(piece_budget(input), work_left(work), tolerance);
  Bsp& bsp = *reused;
  const WorkCharge charge(bsp, work);
  bsp.reserve(input);
  PolygonList pa = bsp.mesh_to_polygons(first, reversed, 1);
  PolygonList pb = bsp.mesh_to_polygons(second, reversed, 2);
  if (bsp.over()) return std::unexpected(BooleanFailure::OverBudget);
  if (pa.empty() || pb.empty()) return std::unexpected(BooleanFailure::NoPolygons);

  bsp.seal_inputs();

  // The trees only sort: each operand's own polygons are clipped by the other's tree, so that
  // nothing is cut by the planes of its own operand.
  const core::Aabb box_a = bsp.box_of(pa), box_b = bsp.box_of(pb);
  const std::uint32_t a = bsp.new_node();
  bsp.build(a, pa);
  const std::uint32_t b = bsp.new_node();
  bsp.build(b, pb);

  // A's polygons outside B, and B's outside A without those lying on A's faces: the union of
  // the two as they stand, `a_inverted` when A's tree has been turned inside out.
  const auto joined = [&](bool a_inverted) {
    PolygonList a1 = bsp.clip(b, std::move(pa), box_b, false);
    PolygonList b1 = bsp.clip(a, std::move(pb), box_a, a_inverted);
    bsp.flip(b1);
    PolygonList b2 = bsp.clip(a, std::move(b1), box_a, a_inverted);
    bsp.flip(b2);
    a1.insert(a1.end(), b2.begin(), b2.end());
    return a1;
  };

  PolygonList result;
  if (op == kBooleanUnion) {
    result = joined(false);
  } else if (op == kBooleanDifference) {
    // A minus B is the inside-out of (A inside out) joined with B.
    bsp.invert(a);
    bsp.flip(pa);
    result = joined(true);
    bsp.flip(result);
  } else {
    bsp.invert(a);
    bsp.flip(pa);
    PolygonList b1 = bsp.clip(a, std::move(pb), box_a, true);
    bsp.invert(b);
    bsp.flip(b1);
    PolygonList a1 = bsp.clip(b, std::move(pa), box_b, true);
    PolygonList b2 = bsp.clip(a, std::move(b1), box_a, true);
    result = std::move(a1);
    result.insert(result.end(), b2.begin(), b2.end());
    bsp.flip(result);
  }
  if (bsp.over()) return std::unexpected(BooleanFailure::OverBudget);
  auto mesh = bsp.to_mesh(result, reversed);
  if (!mesh) return std::unexpected(BooleanFailure::OverBudget);
  return std::move(*mesh);
}

// Closed boxes: sharing a face, an edge or a corner counts as meeting.
bool boxes_meet(const core::Aabb& a, const core::Aabb& b) {
  return !(a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y || b.max.y < a.min.y ||
           a.max.z < b.min.z || b.max.z < a.min.z);
}

// `mesh` minus every one of `cutters` in one operation, in node space (see run): the cutters'
// boxes must not meet one another, so that their solids are apart and each of the host's
// polygons is clipped by the trees of the cutters it reaches only. Cutters without a usable
// triangle are left out.
BooleanResult run_cutters(MeshRef mesh, std::span<const MeshRef> cutters, double tolerance,
                          core::ExpansionBudget* work, bool& all_merged) {
  if (work != nullptr && work->passed()) return std::unexpected(BooleanFailure::OverBudget);
  std::size_t input = mesh.triangles.size();
  for (const MeshRef& c : cutters) input += c.triangles.size();
  ReusedBsp reused(piece_budget(input), work_left(work), tolerance);
  Bsp& bsp = *reused;
  const WorkCharge charge(bsp, work);
  bsp.reserve(input);
  PolygonList pa = bsp.mesh_to_polygons(mesh, true, 1);
  PolygonList pb;
  std::vector<PolygonList> each;
  for (const MeshRef& c : cutters) {
    PolygonList list = bsp.mesh_to_polygons(c, true, 2);
    if (list.empty()) continue;
    pb.insert(pb.end(), list.begin(), list.end());
    each.push_back(std::move(list));
  }
  if (bsp.over()) return std::unexpected(BooleanFailure::OverBudget);
  if (pa.empty() || each.empty()) return std::unexpected(BooleanFailure::NoPolygons);

  bsp.seal_inputs();
  const core::Aabb box_a = bsp.box_of(pa);
  std::vector<core::Aabb> boxes;
  boxes.reserve(each.size());
  for (const PolygonList& list : each) boxes.push_back(bsp.box_of(list));
  const std::uint32_t a = bsp.new_node();
  bsp.build(a, pa);
  const std::uint32_t b = bsp.build_cutters(each, boxes);

  // As in run's difference: the host turned inside out joined with the cutters, turned back.
  bsp.invert(a);
  bsp.flip(pa);
  PolygonList result = bsp.clip_polygons(b, std::move(pa));
  PolygonList b1 = bsp.clip(a, std::move(pb), box_a, true);
  bsp.flip(b1);
  PolygonList b2 = bsp.clip(a, std::move(b1), box_a, true);
  bsp.flip(b2);
  result.insert(result.end(), b2.begin(), b2.end());
  bsp.flip(result);
  if (bsp.over()) return std::unexpected(BooleanFailure::OverBudget);
  auto out = bsp.to_mesh(result, true);
  if (!out) return std::unexpected(BooleanFailure::OverBudget);
  all_merged = bsp.unmerged() == 0;
  return std::move(*out);
}

core::Aabb widened(core::Aabb box, double by) {
  box.min = {box.min.x - by, box.min.y - by, box.min.z - by};
  box.max = {box.max.x + by, box.max.y + by, box.max.z + by};
  return box;
}

// A box without NaN: a side that is NaN (every vertex NaN there) meets everything, as boxes_meet
// takes it, and so does an infinite one.
core::Aabb without_nan(core::Aabb box) {
  for (double* lo : {&box.min.x, &box.min.y, &box.min.z}) {
    if (std::isnan(*lo)) *lo = -kInf;
  }
  for (double* hi : {&box.max.x, &box.max.y, &box.max.z}) {
    if (std::isnan(*hi)) *hi = kInf;
  }
  return box;
}

bool within(const core::Aabb& inner, const core::Aabb& outer) {
  return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
         inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

double min_along(const core::Aabb& b, int axis) { return axis == 0 ? b.min.x : axis == 1 ? b.min.y : b.min.z; }

// A tree of boxes over `boxes` (without NaN), halved by count at the median of the boxes' lower
// corners along the axis where those spread most, so that it is as deep as the log of their
// number. Parents come before their children; `leaf_of` gets each box's leaf. `steps`: one for
// each box placed at each level.
std::vector<CutterNode> build_index(std::span<const core::Aabb> boxes, std::vector<std::uint32_t>& leaf_of,
                                    std::uint64_t& steps) {
  const auto n = static_cast<std::uint32_t>(boxes.size());
  std::vector<CutterNode> nodes;
  leaf_of.assign(n, kNone);
  if (n == 0) return nodes;
  nodes.reserve(2 * std::size_t{n} - 1);
  std::vector<std::uint32_t> items(n);
  for (std::uint32_t i = 0; i < n; ++i) items[i] = i;
  struct Range {
    std::uint32_t node, begin, end;
  };
  nodes.push_back(CutterNode{boxes[0], 0, 0, kNone, false});
  std::vector<Range> stack{{0, 0, n}};
  while (!stack.empty()) {
    const Range r = stack.back();
    stack.pop_back();
    steps += r.end - r.begin;
    if (r.end - r.begin == 1) {
      CutterNode& leaf = nodes[r.node];
      leaf.leaf = true;
      leaf.left = items[r.begin];
      leaf.box = boxes[items[r.begin]];
      leaf_of[items[r.begin]] = r.node;
      continue;
    }
    int axis = 0;
    double widest = -1.0;
    for (int k = 0; k < 3; ++k) {
      double lo = kInf, hi = -kInf;
      for (std::uint32_t at = r.begin; at < r.end; ++at) {
        lo = std::min(lo, min_along(boxes[items[at]], k));
        hi = std::max(hi, min_along(boxes[items[at]], k));
      }
      if (hi - lo > widest) {
        widest = hi - lo;
        axis = k;
      }
    }
    const std::uint32_t mid = r.begin + (r.end - r.begin) / 2;
    std::nth_element(items.begin() + r.begin, items.begin() + mid, items.begin() + r.end,
                     [&](std::uint32_t a, std::uint32_t b) {
                       const double la = min_along(boxes[a], axis), lb = min_along(boxes[b], axis);
                       return la < lb || (la == lb && a < b);
                     });
    const auto left = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back(CutterNode{boxes[0], 0, 0, r.node, false});
    nodes.push_back(CutterNode{boxes[0], 0, 0, r.node, false});
    nodes[r.node].left = left;
    nodes[r.node].right = left + 1;
    stack.push_back({left, r.begin, mid});
    stack.push_back({left + 1, mid, r.end});
  }
  for (std::size_t k = nodes.size(); k-- > 0;) {
    if (!nodes[k].leaf) nodes[k].box = core::join(nodes[nodes[k].left].box, nodes[nodes[k].right].box);
  }
  return nodes;
}

// Calls `leaf` with the box of every leaf of `index` whose box meets `box`, going down only
// into nodes that meet it and that `enter` lets in; `visits` gets one for each node looked at.
template <class Enter, class Leaf>
void search_index(std::span<const CutterNode> index, const core::Aabb& box, std::vector<std::uint32_t>& stack,
                  std::uint64_t& visits, Enter&& enter, Leaf&& leaf) {
  if (index.empty()) return;
  stack.assign(1, 0);
  while (!stack.empty()) {
    const std::uint32_t at = stack.back();
    stack.pop_back();
    ++visits;
    const CutterNode& node = index[at];
    if (!enter(at) || !boxes_meet(node.box, box)) continue;
    if (node.leaf) {
      leaf(node.left);
      continue;
    }
    stack.push_back(node.right);
    stack.push_back(node.left);
  }
}

// Takes `steps` from the file's work; false once the file is being refused.
bool take(core::ExpansionBudget* work, std::uint64_t steps) { return work == nullptr || work->take_work(steps); }

// Greedy grouping over `boxes` (without NaN) and their index: each box's group is the first
// that no earlier box meeting it holds. An earlier box exactly like it, and every box meeting
// that one, meets it too; so the groups up to that box's own are taken, and only boxes in later
// groups need looking at: `top` keeps, for each node, one more than the latest group of the
// boxes placed below it.
std::optional<CutterGroups> first_fit(std::span<const core::Aabb> boxes, std::span<const CutterNode> index,
                                      std::span<const std::uint32_t> leaf_of, std::uint64_t steps,
                                      core::ExpansionBudget* work, CutterCounts* counts) {
  const auto n = static_cast<std::uint32_t>(boxes.size());
  const std::uint64_t left = work_left(work);
  // The latest earlier box exactly like each one: boxes sorted by their corners, then order.
  std::vector<std::uint32_t> twin(n, kNone), by_box(n);
  for (std::uint32_t i = 0; i < n; ++i) by_box[i] = i;
  const auto corners = [&](std::uint32_t i) {
    const core::Aabb& b = boxes[i];
    return std::tuple(b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
  };
  std::sort(by_box.begin(), by_box.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto ca = corners(a), cb = corners(b);
    return ca < cb || (ca == cb && a < b);
  });
  for (std::uint32_t k = 1; k < n; ++k) {
    if (boxes[by_box[k]] == boxes[by_box[k - 1]]) twin[by_box[k]] = by_box[k - 1];
  }
  steps += n;

  std::vector<std::uint32_t> group(n, 0), seen(n, kNone), top(index.size(), 0), stack;
  std::uint64_t visits = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t from = twin[i] == kNone ? 0 : group[twin[i]] + 1;
    search_index(
        index, boxes[i], stack, visits, [&](std::uint32_t node) { return top[node] > from; },
        [&](std::uint32_t j) { seen[group[j]] = i; });
    std::uint32_t g = from;
    while (seen[g] == i) ++g;
    group[i] = g;
    for (std::uint32_t node = leaf_of[i]; node != kNone && top[node] <= g; node = index[node].parent) top[node] = g + 1;
    if (steps + visits + i > left) break;
  }
  steps += visits + n;
  if (counts != nullptr) counts->tested += visits;
  if (!take(work, steps)) return std::nullopt;

  CutterGroups out;
  std::uint32_t groups = 0;
  for (const std::uint32_t g : group) groups = std::max(groups, g + 1);
  out.starts.assign(std::size_t{groups} + 1, 0);
  for (const std::uint32_t g : group) ++out.starts[g + 1];
  for (std::uint32_t g = 0; g < groups; ++g) out.starts[g + 1] += out.starts[g];
  out.members.resize(n);
  std::vector<std::uint32_t> fill(out.starts.begin(), out.starts.end() - 1);
  for (std::uint32_t i = 0; i < n; ++i) out.members[fill[group[i]]++] = i;
  return out;
}

}  // namespace

std::size_t piece_budget(std::size_t input_polygons) {
  return std::max(kMinPieces, kPiecesPerPolygon * input_polygons);
}

double boolean_tolerance(double length_factor) {
  const double tolerance = kBooleanToleranceMetres / length_factor;
  return length_factor > 0.0 && std::isfinite(tolerance) && tolerance > 0.0 ? tolerance : kBooleanToleranceMetres;
}

BooleanResult boolean_op(std::uint8_t op, MeshRef first, MeshRef second, double tolerance,
                         core::ExpansionBudget* work) {
  return run(op, first, second, false, tolerance, work);
}

BooleanResult subtract_in_node_space(MeshRef mesh, MeshRef cutter, double tolerance, core::ExpansionBudget* work) {
  if (!take(work, mesh.vertices.size() + cutter.vertices.size())) return std::unexpected(BooleanFailure::OverBudget);
  const auto mesh_box = core::points_bounds(mesh.vertices);
  const auto cutter_box = core::points_bounds(cutter.vertices);
  if (!mesh_box || !cutter_box) return std::unexpected(BooleanFailure::NoPolygons);
  if (!boxes_meet(*mesh_box, *cutter_box)) return std::unexpected(BooleanFailure::Apart);
  return run(kBooleanDifference, mesh, cutter, true, tolerance, work);
}

std::optional<CutterGroups> group_apart(std::span<const core::Aabb> boxes, core::ExpansionBudget* work,
                                        CutterCounts* counts) {
  std::vector<core::Aabb> whole(boxes.begin(), boxes.end());
  for (core::Aabb& box : whole) box = without_nan(box);
  std::vector<std::uint32_t> leaf_of;
  std::uint64_t steps = whole.size();
  const std::vector<CutterNode> index = build_index(whole, leaf_of, steps);
  return first_fit(whole, index, leaf_of, steps, work, counts);
}

PreparedCutters prepare_cutters(std::span<const MeshRef> cutters, double tolerance, core::ExpansionBudget* work) {
  PreparedCutters p;
  p.cutters = cutters;
  p.tolerance = tolerance;
  std::uint64_t steps = 0;
  for (std::uint32_t i = 0; i < cutters.size(); ++i) {
    steps += cutters[i].vertices.size() + 1;
    const auto box = core::points_bounds(cutters[i].vertices);
    if (!box) continue;
    p.live.push_back(i);
    p.own.push_back(*box);
    // Cutters closer than the tolerance would share planes: they go to different groups.
    p.widened.push_back(without_nan(widened(*box, 2 * tolerance)));
  }
  // A few are cut one at a time, and neither grouped nor looked up.
  if (p.live.size() > kOneAtATime) p.index = build_index(p.widened, p.leaf_of, steps);
  p.over = !take(work, steps);
  return p;
}

bool reaches_cutter(const PreparedCutters& cutters, const core::Aabb& box, core::ExpansionBudget* work) {
  const core::Aabb wanted = without_nan(box);
  if (cutters.index.empty()) {
    if (!take(work, cutters.own.size())) return false;
    return std::ranges::any_of(cutters.own, [&](const core::Aabb& own) { return boxes_meet(own, wanted); });
  }
  bool found = false;
  std::uint64_t visits = 0;
  std::vector<std::uint32_t> stack;
  search_index(cutters.index, wanted, stack, visits, [&](std::uint32_t) { return !found; },
               [&](std::uint32_t k) { found = found || boxes_meet(cutters.own[k], wanted); });
  return take(work, visits) && found;
}

BooleanResult subtract_all_in_node_space(MeshRef mesh, PreparedCutters& set, core::ExpansionBudget* work) {
  const ReusedBsp::Hold hold;
  if (set.over || !take(work, mesh.vertices.size())) {
    set.over = true;
    return std::unexpected(BooleanFailure::OverBudget);
  }
  const auto mesh_box = core::points_bounds(mesh.vertices);
  if (!mesh_box) return std::unexpected(BooleanFailure::NoPolygons);
  const double tolerance = set.tolerance;
  LocalMesh current;
  bool cut = false;
  MeshRef host = mesh;
  // Whether the host changed since its box was last worked out.
  bool moved = false;
  auto apply = [&](BooleanResult r) {
    if (!r) return;
    current = std::move(*r);
    host = MeshRef{current.vertices, current.triangles};
    cut = true;
    moved = true;
  };
  if (set.live.size() <= kOneAtATime) {
    for (const std::uint32_t i : set.live) apply(subtract_in_node_space(host, set.cutters[i], tolerance, work));
    return cut ? BooleanResult(std::move(current)) : std::unexpected(BooleanFailure::Apart);
  }

  // The cutters whose boxes come near the host's box widened (`reach`), of the groups from
  // `first_group` on, in the order of their groups: the others cannot reach the host as it
  // stands and are set aside before any group is looked at. Should the host as cut leave that
  // box (rounding, or a host that is not closed), those of the groups still to come are found
  // again for its new box.
  std::vector<std::uint32_t> near, stack;
  core::Aabb reach{};
  const auto sort_by_rank = [&] {
    std::sort(near.begin(), near.end(), [&](std::uint32_t a, std::uint32_t b) { return set.rank[a] < set.rank[b]; });
  };
  const auto find_near = [&](const core::Aabb& host_box, std::uint32_t first_group) {
    reach = without_nan(widened(host_box, 2 * tolerance));
    near.clear();
    std::uint64_t visits = 0;
    search_index(set.index, reach, stack, visits, [](std::uint32_t) { return true; },
                 [&](std::uint32_t k) { near.push_back(k); });
    set.counts.tested += visits;
    if (set.groups) {
      const std::uint32_t from = set.groups->starts[first_group];
      std::erase_if(near, [&](std::uint32_t k) { return set.rank[k] < from; });
      sort_by_rank();
    }
    return take(work, visits + near.size());
  };
  const auto over = [&] {
    set.over = true;
    return cut ? BooleanResult(std::move(current)) : std::unexpected(BooleanFailure::OverBudget);
  };
  if (!find_near(*mesh_box, 0)) return over();
  set.counts.set_aside += set.live.size() - near.size();
  if (near.empty()) return std::unexpected(BooleanFailure::Apart);
  if (!set.groups) {
    set.groups = first_fit(set.widened, set.index, set.leaf_of, 0, work, &set.counts);
    if (!set.groups) return over();
    const CutterGroups& groups = *set.groups;
    set.rank.assign(set.live.size(), 0);
    set.group_of.assign(set.live.size(), 0);
    for (std::uint32_t g = 0; g + 1 < groups.starts.size(); ++g) {
      for (std::uint32_t r = groups.starts[g]; r < groups.starts[g + 1]; ++r) {
        set.rank[groups.members[r]] = r;
        set.group_of[groups.members[r]] = g;
      }
    }
    sort_by_rank();
  }

  std::optional<core::Aabb> host_box = mesh_box;
  std::uint32_t next_group = 0;
  std::vector<MeshRef> batch;
  std::size_t k = 0;
  while (k < near.size()) {
    // As one cut at a time would: a cutter apart from the host as it now stands cuts nothing.
    if (moved) {
      moved = false;
      if (!take(work, host.vertices.size())) return over();
      host_box = core::points_bounds(host.vertices);
      if (!host_box) break;
      if (!within(without_nan(*host_box), reach)) {
        if (!find_near(*host_box, next_group)) return over();
        k = 0;
        continue;
      }
    }
    const std::uint32_t group = set.group_of[near[k]];
    next_group = group + 1;
    batch.clear();
    for (; k < near.size() && set.group_of[near[k]] == group; ++k) {
      if (boxes_meet(*host_box, set.own[near[k]])) batch.push_back(set.cutters[set.live[near[k]]]);
    }
    if (batch.size() <= kOneAtATime) {
      for (const MeshRef& c : batch) apply(subtract_in_node_space(host, c, tolerance, work));
      continue;
    }
    bool all_merged = true;
    auto r = run_cutters(host, batch, tolerance, work, all_merged);
    // A face whose region, all its openings cut, touches itself at a corner cannot be filled as
    // one and stays in the pieces the cut made; cut one at a time, it is filled part by part.
    // So a small group is cut again one at a time when that happens; a large one keeps its
    // pieces rather than cost the square of its size.
    if ((r && (all_merged || batch.size() > kRecutGroup)) || (!r && r.error() != BooleanFailure::OverBudget)) {
      apply(std::move(r));
      continue;
    }
    // Past the budget together, each cutter still gets its own chance.
    for (const MeshRef& c : batch) apply(subtract_in_node_space(host, c, tolerance, work));
  }
  if (!cut) return std::unexpected(BooleanFailure::Apart);
  return current;
}

BooleanResult subtract_all_in_node_space(MeshRef mesh, std::span<const MeshRef> cutters, double tolerance,
                                         core::ExpansionBudget* work) {
  if (mesh.vertices.empty()) return std::unexpected(BooleanFailure::NoPolygons);
  PreparedCutters prepared = prepare_cutters(cutters, tolerance, work);
  return subtract_all_in_node_space(mesh, prepared, work);
}

}  // namespace brelo::ifc
