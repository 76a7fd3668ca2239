#include "ifc/geometry/shell_facing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "ifc/decode/shell_corners.hpp"
#include "support/folded_product.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Steps of the file's work: a vertex looked among the points met (the few grid cells round it
// probed), a triangle whose solid angle is measured, and the lumps' boxes compared per step.
constexpr std::uint64_t kWorkPerLookup = 4;
constexpr std::uint64_t kWorkPerAngle = 2;
constexpr std::uint64_t kBoxesPerStep = 8;
// What the tests of which lump encloses which may take, per triangle of the shell.
constexpr std::uint64_t kEnclosureStepsPerTriangle = 16;

struct Box {
  core::Point3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  core::Point3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};

  void add(const core::Point3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  double diagonal() const { return std::hypot(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z); }
  double size() const { return lo.x <= hi.x ? diagonal() : -1.0; }
  // Whether `b` lies within this box grown by `margin` on every side.
  bool contains(const Box& b, double margin) const {
    return lo.x - margin <= b.lo.x && lo.y - margin <= b.lo.y && lo.z - margin <= b.lo.z &&
           b.hi.x <= hi.x + margin && b.hi.y <= hi.y + margin && b.hi.z <= hi.z + margin;
  }
};

bool finite(const core::Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A position by the bits of its coordinates, -0 taken as 0.
struct PositionKey {
  std::uint64_t x = 0, y = 0, z = 0;
  bool operator==(const PositionKey&) const = default;
};

PositionKey key_of(const core::Point3& p) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
  return {bits(p.x), bits(p.y), bits(p.z)};
}

// Positions come from the file, so their hash is keyed: a file cannot choose points that all
// meet in one slot, each factor being offset by the process key (or by what came before). Two
// products rather than SipHash, as every vertex of a shell is looked up.
std::uint64_t hash_of(const PositionKey& k) {
  const support::SipKey& seed = support::process_sip_key();
  const std::uint64_t h =
      support::folded_product(k.x ^ seed.k1 ^ 0xe7037ed1a0b428dbull, k.y ^ seed.k0 ^ 0xa0761d6478bd642full);
  return support::folded_product(k.z ^ seed.k1 ^ 0x8ebc6af09c88c6e3ull, h ^ seed.k0);
}

Vec3 vec_of(const core::Point3& p) { return {p.x, p.y, p.z}; }

// Numbers the positions of a shell's vertices. A vertex on a face's bound within `tolerance`
// of a bound's point met before is that point's position; a vertex within a face is the
// position of a point met at exactly its place; any other starts a position at its own point.
// Only the faces' bounds are closed so: a face's own vertices may lie nearer than the
// tolerance to another face's, where a curved face is split beside a bound, and merged they
// would fold the two faces into each other.
//
// Every point is kept by its exact place in an open-addressed table of the points' numbers
// (at most half full), and the bounds' points besides in a CornerGrid. Of the bounds' points
// within a tolerance the first met is taken, so that a vertex looked up again gets the
// position it got first.
//
// The two ends of a side of a face's triangles are distinct points however near: a plate
// thinner than the tolerance keeps its thickness. The places of such ends that lie within two
// tolerances of each other (`apart`: each pair both ways, sorted) are never one position, nor
// positions taken by each other's, and a bound's point that may take no position near it
// starts one of its own. Bounds' points then lie nearer each other than the tolerance, and
// each takes the nearest that it may.
class Positions {
 public:
  Positions(const std::vector<core::Point3>& vertices, const core::Point3& origin, double tolerance,
            std::size_t expected, std::vector<std::pair<PositionKey, PositionKey>> apart)
      : vertices_(vertices),
        slots_(std::bit_ceil(std::max<std::size_t>(2 * expected, 64)), kNone),
        corners_(vec_of(origin), tolerance, expected),
        apart_(std::move(apart)) {
    keys_.reserve(expected);
    points_.reserve(expected);
    for (const auto& [key, _] : apart_) {
      if (apart_keys_.empty() || !(apart_keys_.back() == key)) apart_keys_.push_back(key);
    }
    apart_positions_.assign(apart_keys_.size(), kNone);
  }

  std::uint32_t on_bound(std::uint32_t vertex) {
    const Vec3 p = vec_of(vertices_[vertex]);
    const PositionKey key = key_of(vertices_[vertex]);
    const std::size_t kept_apart = apart_.empty() ? kNone : apart_index(key);
    std::uint32_t near = kNoCorner;
    if (apart_.empty()) {
      near = corners_.near(p);
    } else {
      const auto from = kept_apart == kNone ? apart_.end()
                                            : std::ranges::lower_bound(apart_, key, less,
                                                                       &std::pair<PositionKey, PositionKey>::first);
      const auto may = [&](std::uint32_t corner) {
        for (auto it = from; it != apart_.end() && it->first == key; ++it) {
          ++looked_;
          const std::size_t other = apart_index(it->second);
          if (other != kNone && apart_positions_[other] == corner_positions_[corner]) return false;
        }
        return true;
      };
      near = corners_.near(p, may, looked_);
    }
    std::uint32_t number = kNone;
    if (near != kNoCorner) {
      number = corner_positions_[near];
    } else {
      // No bound's point near that may take it: the point met at this place, if any, becomes one.
      number = within(vertex);
      corners_.add(p);
      corner_positions_.push_back(number);
    }
    if (kept_apart != kNone) apart_positions_[kept_apart] = number;
    return number;
  }

  // The corners asked while keeping ends apart.
  std::uint64_t looked() const { return looked_; }

  static bool less(const PositionKey& a, const PositionKey& b) {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
  }

  std::uint32_t within(std::uint32_t vertex) {
    const core::Point3& p = vertices_[vertex];
    const PositionKey key = key_of(p);
    const std::uint64_t hash = hash_of(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t held = slots_[slot];
      if (held == kNone) break;
      if (keys_[held] == key) return held;
    }
    const auto number = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    points_.push_back(p);
    if (2 * keys_.size() > slots_.size()) {
      slots_.assign(2 * slots_.size(), kNone);
      for (std::uint32_t k = 0; k < keys_.size(); ++k) place(k, hash_of(keys_[k]));
    } else {
      place(number, hash);
    }
    return number;
  }

  // Each position's point, taken from the table.
  std::vector<core::Point3> take_points() { return std::move(points_); }

 private:
  void place(std::uint32_t number, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != kNone) slot = (slot + 1) & mask;
    slots_[slot] = number;
  }

  const std::vector<core::Point3>& vertices_;
  std::vector<std::uint32_t> slots_;
  std::vector<PositionKey> keys_;
  std::vector<core::Point3> points_;
  std::size_t apart_index(const PositionKey& key) const {
    const auto it = std::ranges::lower_bound(apart_keys_, key, less);
    return it != apart_keys_.end() && *it == key ? static_cast<std::size_t>(it - apart_keys_.begin()) : kNone;
  }

  CornerGrid corners_;
  // The position of each of the bounds' points in the grid.
  std::vector<std::uint32_t> corner_positions_;
  std::vector<std::pair<PositionKey, PositionKey>> apart_;
  // The places kept apart from others, each once, and the position each was given.
  std::vector<PositionKey> apart_keys_;
  std::vector<std::uint32_t> apart_positions_;
  std::uint64_t looked_ = 0;
};

// The ends of the sides of the faces' triangles that lie apart but within `reach` of each
// other, as pairs of places both ways, sorted and each once.
std::vector<std::pair<PositionKey, PositionKey>> near_ends(const LocalMesh& mesh, std::span<const FaceRun> faces,
                                                           double reach) {
  std::vector<std::pair<PositionKey, PositionKey>> out;
  const double most = reach * reach;
  for (const FaceRun& face : faces) {
    for (std::size_t t = face.first; t < face.end; ++t) {
      const auto& v = mesh.triangles[t].indices;
      const core::Point3* p[3] = {&mesh.vertices[v[0]], &mesh.vertices[v[1]], &mesh.vertices[v[2]]};
      const auto square = [](const core::Point3& a, const core::Point3& b) {
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
      };
      const double d[3] = {square(*p[0], *p[1]), square(*p[1], *p[2]), square(*p[2], *p[0])};
      // Nearly every side is longer than the reach: the three are tested at once.
      if (!(d[0] <= most) && !(d[1] <= most) && !(d[2] <= most)) continue;
      for (int k = 0; k < 3; ++k) {
        if (!(d[k] > 0.0) || !(d[k] <= most)) continue;
        const core::Point3 &a = *p[k], &b = *p[(k + 1) % 3];
        out.emplace_back(key_of(a), key_of(b));
        out.emplace_back(key_of(b), key_of(a));
      }
    }
  }
  const auto before = [](const auto& a, const auto& b) {
    return std::tie(a.first.x, a.first.y, a.first.z, a.second.x, a.second.y, a.second.z) <
           std::tie(b.first.x, b.first.y, b.first.z, b.second.x, b.second.y, b.second.z);
  };
  std::ranges::sort(out, before);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Where a face's vertices lie among the mesh's: a face's vertices are its own and lie together,
// so each is looked up once, by its place among them, rather than at every corner.
struct OwnVertices {
  std::uint32_t lo = kNone, hi = 0;
  bool by_place = false;
};

// Room for marking a face's bounds, kept from face to face.
struct BoundScratch {
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> highs;
  std::vector<std::uint8_t> runs;
};

// Marks in `bound` (from the face's lowest vertex) the vertices of a face's bounds: the ends
// of the sides its triangles do not run exactly twice. Sides with one vertex twice bound
// nothing. The sides are gathered by their lower end, then counted by their higher end within
// each gathering: a pass over them, whatever their order.
void mark_bounds(const LocalMesh& mesh, const FaceRun& face, const OwnVertices& own, BoundScratch& scratch,
                 std::vector<std::uint8_t>& bound) {
  const std::size_t count = std::size_t{own.hi - own.lo} + 1;
  std::vector<std::uint32_t>& starts = scratch.starts;
  std::vector<std::uint32_t>& highs = scratch.highs;
  std::vector<std::uint8_t>& runs = scratch.runs;
  const auto each_side = [&](auto side) {
    for (std::size_t t = face.first; t < face.end; ++t) {
      const auto& v = mesh.triangles[t].indices;
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t a = v[k] - own.lo, b = v[(k + 1) % 3] - own.lo;
        if (a != b) side(std::min(a, b), std::max(a, b));
      }
    }
  };
  starts.assign(count + 1, 0);
  each_side([&](std::uint32_t low, std::uint32_t) { ++starts[low + 1]; });
  for (std::size_t k = 1; k <= count; ++k) starts[k] += starts[k - 1];
  highs.resize(starts[count]);
  each_side([&](std::uint32_t low, std::uint32_t high) { highs[starts[low]++] = high; });
  // Each start has moved on to the next one's: the gathering of `low` ends at starts[low].
  bound.assign(count, 0);
  runs.assign(count, 0);
  for (std::uint32_t low = 0, from = 0; low < count; from = starts[low++]) {
    for (std::uint32_t k = from; k < starts[low]; ++k) {
      if (runs[highs[k]] < 3) ++runs[highs[k]];
    }
    for (std::uint32_t k = from; k < starts[low]; ++k) {
      std::uint8_t& run = runs[highs[k]];
      if (run != 0 && run != 2) bound[low] = bound[highs[k]] = 1;
      run = 0;
    }
  }
}

// The position of each corner of the faces' triangles, three a triangle in order, and each
// position's point (see Positions); false when a triangle names a vertex the mesh does not
// have, a corner is no finite point, the corners all lie at one point or the file's work is
// spent. A face whose vertices are not its own has all of them taken as on its bounds.
bool corner_positions(const Ctx& ctx, const LocalMesh& mesh, std::span<const FaceRun> faces,
                      std::uint64_t triangles, std::vector<std::uint32_t>& corners,
                      std::vector<core::Point3>& points) {
  const std::size_t vertices = mesh.vertices.size();
  std::vector<OwnVertices> own_of(faces.size());
  Box box;
  std::uint64_t lookups = 0;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    OwnVertices& own = own_of[f];
    for (std::size_t t = faces[f].first; t < faces[f].end; ++t) {
      for (const std::uint32_t v : mesh.triangles[t].indices) {
        if (v >= vertices || !finite(mesh.vertices[v])) return false;
        own.lo = std::min(own.lo, v);
        own.hi = std::max(own.hi, v);
        box.add(mesh.vertices[v]);
      }
    }
    const std::size_t count = faces[f].end - faces[f].first;
    // A face of one triangle has three vertices of its own.
    own.by_place = count > 1 && std::size_t{own.hi - own.lo} < 3 * count;
    lookups += own.by_place ? std::uint64_t{own.hi - own.lo} + 1 : 3 * count;
  }
  const double tolerance = kShellCornerShare * box.diagonal();
  if (!(tolerance > 0.0) || !std::isfinite(tolerance) || !ctx.take_work(core::times(lookups, kWorkPerLookup))) {
    return false;
  }
  corners.reserve(3 * triangles);
  // Two points of one gathering lie within two tolerances of each other.
  std::vector<std::pair<PositionKey, PositionKey>> apart = near_ends(mesh, faces, 2.0 * tolerance);
  if (!ctx.take_work(apart.size())) return false;
  // Where faces meet edge to edge, about six corners share a position.
  Positions positions(mesh.vertices, box.lo, tolerance, triangles / 2, std::move(apart));
  std::vector<std::uint32_t> known;
  BoundScratch scratch;
  std::vector<std::uint8_t> bound;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const OwnVertices& own = own_of[f];
    if (own.by_place) {
      mark_bounds(mesh, faces[f], own, scratch, bound);
      known.assign(std::size_t{own.hi - own.lo} + 1, kNone);
    }
    for (std::size_t t = faces[f].first; t < faces[f].end; ++t) {
      for (const std::uint32_t v : mesh.triangles[t].indices) {
        if (!own.by_place) {
          corners.push_back(positions.on_bound(v));
          continue;
        }
        std::uint32_t& position = known[v - own.lo];
        if (position == kNone) position = bound[v - own.lo] ? positions.on_bound(v) : positions.within(v);
        corners.push_back(position);
      }
    }
  }
  points = positions.take_points();
  return positions.looked() == 0 || ctx.take_work(positions.looked());
}

// Moves each corner's vertex onto its position's point, and lists, in order, the triangles
// that this leaves with two corners at one point where they lay apart: slivers across the
// gap of a corner written twice, which bound nothing once it is closed.
std::vector<std::size_t> weld(LocalMesh& mesh, std::span<const FaceRun> faces,
                              std::span<const std::uint32_t> corners, std::span<const core::Point3> points) {
  std::vector<std::size_t> collapsed;
  std::size_t c = 0;
  for (const FaceRun& face : faces) {
    for (std::size_t t = face.first; t < face.end; ++t, c += 3) {
      const auto& v = mesh.triangles[t].indices;
      const std::uint32_t p[3] = {corners[c], corners[c + 1], corners[c + 2]};
      for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        if (p[k] == p[n] && !(mesh.vertices[v[k]] == mesh.vertices[v[n]])) {
          collapsed.push_back(t);
          break;
        }
      }
    }
  }
  c = 0;
  for (const FaceRun& face : faces) {
    for (std::size_t t = face.first; t < face.end; ++t) {
      for (const std::uint32_t v : mesh.triangles[t].indices) mesh.vertices[v] = points[corners[c++]];
    }
  }
  std::ranges::sort(collapsed);
  return collapsed;
}

// The far end of a side, the face it belongs to, twice, and 1 when it runs to the far end, and
// the corner of its triangle off it.
struct Side {
  std::uint32_t high = 0;
  std::uint32_t face_up = 0;
  std::uint32_t apex = 0;
  std::uint32_t face() const { return face_up >> 1; }
  bool up() const { return (face_up & 1) != 0; }
};

// The segments that more than two triangles run (an even number of them each, as where two
// edges of a shell join the same two corners): segment s's sides are `sides` from `starts[s]`
// to `starts[s + 1]`, each the face running it twice plus 1 when it runs it up, with the corner
// of its triangle off the segment in `apexes`; the segment's two ends are `ends[s]`.
struct SharedSegments {
  std::vector<std::uint32_t> starts{0};
  std::vector<std::uint32_t> sides;
  std::vector<std::uint32_t> apexes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;
};

// The faces each face meets at its edges, each twice plus 1 when the two run the edge the
// same way (one of them is then to be turned for the two to agree): `links` from `offsets[f]`
// to `offsets[f + 1]` for face f. The faces' corners are `corners`, three a triangle, each one
// of `positions`. Only the edges run by exactly two triangles link faces; those run by four,
// six or more are kept in `shared`, to be checked once the faces are turned. False when the
// shell does not close (an edge run once, or an odd number of times) or a face runs one of its
// own edges twice the same way. The sides of the triangles are gathered by their lower end,
// then counted and paired by their higher end within each gathering. A triangle two of whose
// corners meet (at a pole) bounds nothing and is passed over.
bool face_links(std::span<const FaceRun> faces, std::span<const std::uint32_t> corners, std::uint32_t positions,
                std::vector<std::uint32_t>& offsets, std::vector<std::uint32_t>& links, SharedSegments& shared) {
  std::vector<std::uint32_t> starts;
  std::vector<Side> sides;
  {
    // Calls side(low, high, face_up, apex) for each side of each triangle that bounds something.
    const auto each_side = [&](auto side) {
      std::size_t c = 0;
      for (std::size_t f = 0; f < faces.size(); ++f) {
        for (std::size_t t = faces[f].first; t < faces[f].end; ++t, c += 3) {
          const std::uint32_t p[3] = {corners[c], corners[c + 1], corners[c + 2]};
          if (p[0] == p[1] || p[1] == p[2] || p[2] == p[0]) continue;
          for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = p[k], b = p[(k + 1) % 3];
            side(std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(f << 1) | (a < b ? 1u : 0u),
                 p[(k + 2) % 3]);
          }
        }
      }
    };
    starts.assign(std::size_t{positions} + 1, 0);
    each_side([&](std::uint32_t low, std::uint32_t, std::uint32_t, std::uint32_t) { ++starts[low + 1]; });
    for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    sides.resize(starts.back());
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    each_side([&](std::uint32_t low, std::uint32_t high, std::uint32_t face_up, std::uint32_t apex) {
      sides[next[low]++] = {high, face_up, apex};
    });
  }
  // Within the gathering at hand, how many sides end at each higher end, and the first side
  // of an edge of two (or where the next side of a shared segment goes). The edges of two
  // faces are kept, as the first face and the second twice, plus 1 when they run the edge the
  // same way.
  std::vector<std::uint32_t> ending(positions, 0);
  std::vector<std::uint32_t> first(positions, kNone);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> across;
  offsets.assign(faces.size() + 1, 0);
  for (std::uint32_t low = 0; low < positions; ++low) {
    for (std::uint32_t k = starts[low]; k < starts[low + 1]; ++k) ++ending[sides[k].high];
    for (std::uint32_t k = starts[low]; k < starts[low + 1]; ++k) {
      const Side& t = sides[k];
      const std::uint32_t runs = ending[t.high];
      if (runs % 2 != 0) return false;
      std::uint32_t& seen = first[t.high];
      if (runs > 2) {
        if (seen == kNone) {
          seen = static_cast<std::uint32_t>(shared.sides.size());
          shared.sides.resize(std::size_t{seen} + runs);
          shared.apexes.resize(std::size_t{seen} + runs);
          shared.starts.push_back(seen + runs);
          shared.ends.emplace_back(low, t.high);
        }
        shared.apexes[seen] = t.apex;
        shared.sides[seen++] = t.face_up;
        continue;
      }
      if (seen == kNone) {
        seen = k;
        continue;
      }
      const Side& s = sides[seen];
      if (s.face() == t.face()) {
        if (s.up() == t.up()) return false;
        continue;
      }
      across.emplace_back(s.face(), t.face() << 1 | (s.up() == t.up() ? 1u : 0u));
      ++offsets[s.face() + 1];
      ++offsets[t.face() + 1];
    }
    for (std::uint32_t k = starts[low]; k < starts[low + 1]; ++k) {
      ending[sides[k].high] = 0;
      first[sides[k].high] = kNone;
    }
  }
  sides = {};
  starts = {};
  ending = {};
  first = {};
  for (std::size_t k = 1; k < offsets.size(); ++k) offsets[k] += offsets[k - 1];
  links.resize(offsets.back());
  std::vector<std::uint32_t> next(offsets.begin(), offsets.end() - 1);
  for (const auto& [s, t_turn] : across) {
    const std::uint32_t t = t_turn >> 1, turn = t_turn & 1;
    links[next[s]++] = t_turn;
    links[next[t]++] = s << 1 | turn;
  }
  return true;
}

// Which faces to turn so that each lump of faces that meet agrees, walked breadth first from
// its first face: of the lump's two sides, each agreeing within itself, the side of fewer
// faces; and the lump of each face, numbered in the order of their first faces. False when a
// lump cannot agree.
bool faces_to_turn(std::span<const std::uint32_t> offsets, std::span<const std::uint32_t> links,
                   std::vector<bool>& turn, std::vector<std::uint32_t>& lump_of, std::uint32_t& lumps) {
  const std::size_t count = offsets.size() - 1;
  constexpr std::uint8_t kUnseen = 2;
  // 0: facing as the lump's first face, 1: against it.
  std::vector<std::uint8_t> side(count, kUnseen);
  std::vector<std::uint32_t> queue;
  queue.reserve(count);
  turn.assign(count, false);
  lump_of.assign(count, 0);
  lumps = 0;
  for (std::size_t root = 0; root < count; ++root) {
    if (side[root] != kUnseen) continue;
    const std::size_t begin = queue.size();
    side[root] = 0;
    queue.push_back(static_cast<std::uint32_t>(root));
    std::size_t against = 0;
    for (std::size_t head = begin; head < queue.size(); ++head) {
      const std::uint32_t f = queue[head];
      against += side[f];
      for (std::uint32_t k = offsets[f]; k < offsets[f + 1]; ++k) {
        const std::uint32_t other = links[k] >> 1;
        const auto want = static_cast<std::uint8_t>(side[f] ^ (links[k] & 1));
        if (side[other] == kUnseen) {
          side[other] = want;
          queue.push_back(other);
        } else if (side[other] != want) {
          return false;
        }
      }
    }
    // On a tie the lump faces as its first face.
    const std::uint8_t turned = 2 * against > queue.size() - begin ? 0 : 1;
    for (std::size_t k = begin; k < queue.size(); ++k) {
      turn[queue[k]] = side[queue[k]] == turned;
      lump_of[queue[k]] = lumps;
    }
    ++lumps;
  }
  return true;
}

// A lump that runs a shared segment more often one way than the other: the lump, how often
// its faces run the segment up less how often down, and one of those faces with the corner of
// its triangle off the segment.
struct LumpRun {
  std::uint32_t lump = 0;
  std::int64_t surplus = 0;
  std::uint32_t face = 0;
  std::uint32_t apex = 0;
};

// Calls on_segment(segment, runs) for each shared segment that some lump runs more often one
// way than the other once the faces are turned as `turn` says, with those lumps.
template <class OnSegment>
void lumps_running_one_way(const SharedSegments& shared, const std::vector<bool>& turn,
                           std::span<const std::uint32_t> lump_of, std::uint32_t lumps, OnSegment on_segment) {
  // Where each lump stands in `runs` while the segment at hand is counted.
  std::vector<std::uint32_t> at(lumps, kNone);
  std::vector<LumpRun> runs;
  for (std::size_t s = 0; s + 1 < shared.starts.size(); ++s) {
    runs.clear();
    for (std::uint32_t k = shared.starts[s]; k < shared.starts[s + 1]; ++k) {
      const std::uint32_t face = shared.sides[k] >> 1;
      const bool up = ((shared.sides[k] & 1) != 0) != turn[face];
      std::uint32_t& slot = at[lump_of[face]];
      if (slot == kNone) {
        slot = static_cast<std::uint32_t>(runs.size());
        runs.push_back({lump_of[face], 0, face, shared.apexes[k]});
      }
      runs[slot].surplus += up ? 1 : -1;
    }
    for (const LumpRun& run : runs) at[run.lump] = kNone;
    std::erase_if(runs, [](const LumpRun& run) { return run.surplus == 0; });
    if (!runs.empty()) on_segment(s, std::span<const LumpRun>(runs));
  }
}

// How nearly two faces that leave a segment the same way must lie on one another: the least
// cosine of the angle between the ways they leave it.
constexpr double kOnOneAnother = 1.0 - 1e-6;

// The join of two lumps that close one another on a shared segment, as a link (see face_links):
// a face of each, the second twice plus 1 when one of the two is to be turned, as written, for
// them to agree.
std::pair<std::uint32_t, std::uint32_t> join_of(const LumpRun& a, const LumpRun& b, const std::vector<bool>& turn) {
  const bool against = (a.surplus == b.surplus) != (turn[a.face] != turn[b.face]);
  return {a.face, b.face << 1 | (against ? 1u : 0u)};
}

// Where four lumps run a shared segment once each and two of them leave it lying on one
// another, as two lumps of a shell that touch along a whole rim, each closed there by its own
// face, the two faces on one another: the two other lumps are each closed by one of those,
// taken in the order of the lumps so that every segment of the rim joins the same ones (which
// of the two faces on one another closes which lump changes no lump's shape). False, joining
// nothing, where the four do not lie so.
bool close_touching(std::span<const LumpRun> runs, const core::Point3& from, const core::Point3& to,
                    std::span<const core::Point3> points, const std::vector<bool>& turn,
                    std::vector<std::pair<std::uint32_t, std::uint32_t>>& joins) {
  if (runs.size() != 4) return false;
  const Vec3 along = vec_of(to) - vec_of(from);
  const double span = length(along);
  if (!(span > 0.0)) return false;
  const Vec3 unit = along * (1.0 / span);
  Vec3 ways[4];
  for (std::size_t k = 0; k < 4; ++k) {
    if (runs[k].surplus != 1 && runs[k].surplus != -1) return false;
    const Vec3 off = vec_of(points[runs[k].apex]) - vec_of(from);
    const Vec3 way = off - unit * dot(off, unit);
    const double size = length(way);
    if (!(size > 0.0)) return false;
    ways[k] = way * (1.0 / size);
  }
  std::size_t found = 0, first = 0, second = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = i + 1; j < 4; ++j) {
      if (dot(ways[i], ways[j]) < kOnOneAnother) continue;
      ++found;
      first = i;
      second = j;
    }
  }
  if (found != 1) return false;
  std::size_t rest[2], r = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (k != first && k != second) rest[r++] = k;
  }
  const auto lower = [&](std::size_t a, std::size_t b) { return runs[a].lump < runs[b].lump; };
  if (lower(second, first)) std::swap(first, second);
  if (lower(rest[1], rest[0])) std::swap(rest[0], rest[1]);
  joins.push_back(join_of(runs[rest[0]], runs[first], turn));
  joins.push_back(join_of(runs[rest[1]], runs[second], turn));
  return true;
}

// `offsets` and `links` (see face_links) with the links `more` added, each as the first face
// and the second twice, plus 1 when one of the two is to be turned for them to agree.
void add_links(std::vector<std::uint32_t>& offsets, std::vector<std::uint32_t>& links,
               std::span<const std::pair<std::uint32_t, std::uint32_t>> more) {
  const std::size_t count = offsets.size() - 1;
  std::vector<std::uint32_t> grown(offsets.size(), 0);
  for (std::size_t f = 0; f < count; ++f) grown[f + 1] = offsets[f + 1] - offsets[f];
  for (const auto& [s, t_turn] : more) {
    ++grown[s + 1];
    ++grown[(t_turn >> 1) + 1];
  }
  for (std::size_t k = 1; k < grown.size(); ++k) grown[k] += grown[k - 1];
  std::vector<std::uint32_t> joined(grown.back());
  std::vector<std::uint32_t> next(grown.begin(), grown.end() - 1);
  for (std::size_t f = 0; f < count; ++f) {
    for (std::uint32_t k = offsets[f]; k < offsets[f + 1]; ++k) joined[next[f]++] = links[k];
  }
  for (const auto& [s, t_turn] : more) {
    joined[next[s]++] = t_turn;
    joined[next[t_turn >> 1]++] = s << 1 | (t_turn & 1);
  }
  offsets = std::move(grown);
  links = std::move(joined);
}

// How far within a lump its point is taken, for each unit of its triangle's size.
constexpr double kPointDepth = 1e-5;

// One lump of a closed shell: its faces (`faces` from `first` to `end` in the order of the
// lumps), triangles, volume, box, and a point just off its surface: the middle of its first
// triangle of some area, and the step along that triangle's normal that takes the point into
// the lump when the lump faces out.
struct Lump {
  std::uint32_t first = 0, end = 0;
  std::uint64_t triangles = 0;
  double volume = 0.0;
  Box box;
  bool has_point = false;
  core::Point3 point;
  core::Point3 inward;

  // The point moved into the lump, whichever way it faces.
  core::Point3 within() const {
    const double way = volume < 0.0 ? -1.0 : 1.0;
    return {point.x + way * inward.x, point.y + way * inward.y, point.z + way * inward.z};
  }
};

// Gives `lump` its point on the triangle a, b, c (see Lump), unless the triangle has no area.
void place_point(const core::Point3& a, const core::Point3& b, const core::Point3& c, Lump& lump) {
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const double twice_area = std::hypot(nx, ny, nz);
  if (!(twice_area > 0.0) || !std::isfinite(twice_area)) return;
  // The triangle's size (the root of its area) times the depth, against the normal, which
  // points out of a lump that faces out.
  const double step = -kPointDepth * std::sqrt(twice_area) / twice_area;
  lump.has_point = true;
  lump.point = {(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0, (a.z + b.z + c.z) / 3.0};
  lump.inward = {step * nx, step * ny, step * nz};
}

// How often the closed surface of `lump` winds round `q`: the solid angle its triangles span
// seen from q, over a whole sphere's, is about 1 or -1 within it (as it faces out or in) and 0
// outside it, whatever its shape.
double winding(const LocalMesh& mesh, std::span<const FaceRun> faces, std::span<const std::uint32_t> order,
               const Lump& lump, const core::Point3& q) {
  double sum = 0.0;
  for (std::uint32_t k = lump.first; k < lump.end; ++k) {
    const FaceRun& face = faces[order[k]];
    for (std::size_t t = face.first; t < face.end; ++t) {
      const auto [i, j, l] = mesh.triangles[t].indices;
      const core::Point3 &pa = mesh.vertices[i], &pb = mesh.vertices[j], &pc = mesh.vertices[l];
      const double ax = pa.x - q.x, ay = pa.y - q.y, az = pa.z - q.z;
      const double bx = pb.x - q.x, by = pb.y - q.y, bz = pb.z - q.z;
      const double cx = pc.x - q.x, cy = pc.y - q.y, cz = pc.z - q.z;
      const double la = std::sqrt(ax * ax + ay * ay + az * az), lb = std::sqrt(bx * bx + by * by + bz * bz),
                   lc = std::sqrt(cx * cx + cy * cy + cz * cz);
      const double det = ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
      const double dot = la * lb * lc + (ax * bx + ay * by + az * bz) * lc + (ax * cx + ay * cy + az * cz) * lb +
                         (bx * cx + by * cy + bz * cz) * la;
      sum += 2.0 * std::atan2(det, dot);
    }
  }
  return sum / (4.0 * std::numbers::pi);
}

// Which lumps to turn outward: each that encloses a negative volume, unless another lump
// encloses it; one that another encloses is turned as the outermost lump round it is. The
// lumps are taken from the largest box down, so that the first lump found round one is the
// outermost. A lump is tested only where that can turn it: one of negative volume against
// every larger lump, one of positive volume against the larger lumps turned. A lump encloses
// another when its box, grown by kShellCornerShare of its diagonal, holds the other's (a void
// whose ends lie in the faces of the lump round it has its box a rounding beyond that lump's
// wherever the shell is placed) and it winds round the other's point, taken just
// within the other rather than on its surface: a void's ends may lie in a plate's faces, and
// a point on them is wound round half.
// The tests take at most kEnclosureStepsPerTriangle for each triangle of the shell; a lump
// left untested past them is taken as enclosed by none. False when the file's work is spent.
bool lumps_to_turn(const Ctx& ctx, const LocalMesh& mesh, std::span<const FaceRun> faces,
                   std::span<const std::uint32_t> order, std::span<const Lump> lumps, std::uint64_t triangles,
                   std::vector<bool>& turn) {
  const std::size_t count = lumps.size();
  turn.assign(count, false);
  bool any_negative = false;
  for (std::size_t k = 0; k < count; ++k) any_negative = any_negative || lumps[k].volume < 0.0;
  if (!any_negative) return true;
  if (count == 1) {
    turn[0] = true;
    return true;
  }
  std::vector<std::uint32_t> by_size(count);
  for (std::uint32_t k = 0; k < count; ++k) by_size[k] = k;
  std::ranges::stable_sort(by_size, [&](std::uint32_t a, std::uint32_t b) { return lumps[a].box.size() > lumps[b].box.size(); });
  std::uint64_t left = core::times(triangles, kEnclosureStepsPerTriangle);
  std::uint64_t boxes = 0;
  const auto spend = [&](std::uint64_t steps) {
    if (steps > left) {
      left = 0;
      return false;
    }
    left -= steps;
    return true;
  };
  bool any_turned = false;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t a = by_size[k];
    const Lump& inner = lumps[a];
    const bool negative = inner.volume < 0.0;
    std::uint32_t around = kNone;
    if (inner.has_point && (negative || any_turned)) {
      for (std::size_t j = 0; j < k && left > 0; ++j) {
        const std::uint32_t b = by_size[j];
        if (!negative && !turn[b]) continue;
        if (++boxes % kBoxesPerStep == 0 && !spend(1)) break;
        const Lump& outer = lumps[b];
        if (!outer.box.contains(inner.box, kShellCornerShare * outer.box.diagonal())) continue;
        const std::uint64_t steps = core::times(outer.triangles, kWorkPerAngle);
        if (!spend(steps)) break;
        if (!ctx.take_work(steps)) return false;
        if (std::abs(winding(mesh, faces, order, outer, inner.within())) > 0.5) {
          around = b;
          break;
        }
      }
    }
    turn[a] = around == kNone ? negative : static_cast<bool>(turn[around]);
    any_turned = any_turned || turn[a];
  }
  return ctx.take_work(boxes / kBoxesPerStep);
}

}  // namespace

std::vector<std::size_t> face_shell_one_way(const Ctx& ctx, LocalMesh& mesh, std::span<const FaceRun> faces) {
  if (faces.empty() || faces.size() >= kNone / 2) return {};
  std::uint64_t triangles = 0;
  for (const FaceRun& face : faces) {
    if (face.end < face.first || face.end > mesh.triangles.size()) return {};
    triangles += face.end - face.first;
  }
  // Each triangle's corners looked up, and its three sides gathered and paired.
  if (triangles == 0 || 3 * triangles >= kNone ||
      !ctx.take_work(core::plus(faces.size(), core::times(triangles, 9)))) {
    return {};
  }
  std::vector<std::size_t> collapsed;
  std::vector<std::uint32_t> offsets, links;
  SharedSegments shared;
  std::vector<core::Point3> points;
  {
    std::vector<std::uint32_t> corners;
    if (!corner_positions(ctx, mesh, faces, triangles, corners, points)) return {};
    collapsed = weld(mesh, faces, corners, points);
    if (!face_links(faces, corners, static_cast<std::uint32_t>(points.size()), offsets, links, shared)) {
      return collapsed;
    }
  }
  std::vector<bool> turn;
  std::vector<std::uint32_t> lump_of;
  std::uint32_t count = 0;
  if (!ctx.take_work(core::plus(links.size(), shared.sides.size())) ||
      !faces_to_turn(offsets, links, turn, lump_of, count)) {
    return collapsed;
  }
  if (!shared.sides.empty()) {
    // A segment run by more than two faces pairs none of them: each lump that closes on its
    // own runs it as often one way as the other, whichever way it is turned. A lump that runs
    // it more often one way is closed by the one other lump that runs it as much more the
    // other way, and the two are joined. Two lumps that touch along a rim, each closed there
    // by its own face lying on the other's, are joined each with one of those faces (see
    // close_touching). With more lumps to choose from, which closes which is not known and
    // the shell is left as it is.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> joins;
    bool unknown = false;
    lumps_running_one_way(shared, turn, lump_of, count, [&](std::size_t segment, std::span<const LumpRun> runs) {
      if (runs.size() == 2 && (runs[0].surplus == runs[1].surplus || runs[0].surplus == -runs[1].surplus)) {
        joins.push_back(join_of(runs[0], runs[1], turn));
        return;
      }
      const auto [from, to] = shared.ends[segment];
      if (!close_touching(runs, points[from], points[to], points, turn, joins)) unknown = true;
    });
    if (unknown) return collapsed;
    // Joined, the two lumps' faces agree on the segment as their links say, and every lump
    // runs every shared segment as often one way as the other.
    if (!joins.empty()) {
      add_links(offsets, links, joins);
      if (!ctx.take_work(core::plus(links.size(), shared.sides.size())) ||
          !faces_to_turn(offsets, links, turn, lump_of, count)) {
        return collapsed;
      }
    }
  }
  offsets = {};
  links = {};
  shared = {};
  points = {};
  // The faces in the order of their lumps, and each lump's volume once its faces agree, its
  // box and a point just within it.
  std::vector<Lump> lumps(count);
  for (const std::uint32_t l : lump_of) ++lumps[l].end;
  for (std::uint32_t l = 0, at = 0; l < count; ++l) {
    lumps[l].first = at;
    at += lumps[l].end;
    lumps[l].end = lumps[l].first;
  }
  std::vector<std::uint32_t> order(faces.size());
  const std::span<core::Triangle> all(mesh.triangles);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    Lump& lump = lumps[lump_of[f]];
    order[lump.end++] = static_cast<std::uint32_t>(f);
    const std::span<core::Triangle> own = all.subspan(faces[f].first, faces[f].end - faces[f].first);
    if (turn[f]) reverse_winding(own);
    lump.volume += signed_volume(mesh.vertices, own);
    lump.triangles += own.size();
    // A lump's box and point serve only to tell whether another lump encloses it.
    if (count < 2) continue;
    for (const core::Triangle& t : own) {
      const core::Point3 &a = mesh.vertices[t.indices[0]], &b = mesh.vertices[t.indices[1]],
                         &c = mesh.vertices[t.indices[2]];
      lump.box.add(a);
      lump.box.add(b);
      lump.box.add(c);
      if (!lump.has_point) place_point(a, b, c, lump);
    }
  }
  std::vector<bool> outward;
  if (!lumps_to_turn(ctx, mesh, faces, order, lumps, triangles, outward)) return collapsed;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (outward[lump_of[f]]) reverse_winding(all.subspan(faces[f].first, faces[f].end - faces[f].first));
  }
  return collapsed;
}

}  // namespace brelo::ifc
