#include "ifc/geometry/shell_facing.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Marks an edge whose two runs are paired already: a third is one too many.
constexpr std::uint32_t kPaired = kNone - 1;

// A position by the bits of its coordinates, -0 taken as 0: the faces of a shell meet at the
// points of edges sampled once, equal to the bit whichever face lists them.
struct PositionKey {
  std::uint64_t x = 0, y = 0, z = 0;
  bool operator==(const PositionKey&) const = default;
};

PositionKey key_of(const core::Point3& p) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
  return {bits(p.x), bits(p.y), bits(p.z)};
}

// Positions come from the file, so their hash is keyed: a file cannot choose points that all
// meet in one slot.
std::uint64_t hash_of(const PositionKey& k) {
  support::SipWords<1, 3> h(support::process_sip_key());
  h.add(k.x);
  h.add(k.y);
  return h.finish(k.z);
}

// Numbers the positions of vertices, equal positions one number: an open-addressed table of
// the positions' numbers, kept at most half full, and each number's position. Sized at first
// for `expected` positions, it grows past them.
class Positions {
 public:
  Positions(const std::vector<core::Point3>& vertices, std::size_t expected)
      : vertices_(vertices), slots_(std::bit_ceil(std::max<std::size_t>(2 * expected, 64)), kNone) {
    keys_.reserve(expected);
  }

  std::uint32_t of(std::uint32_t vertex) {
    const PositionKey key = key_of(vertices_[vertex]);
    const std::uint64_t hash = hash_of(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t held = slots_[slot];
      if (held == kNone) break;
      if (keys_[held] == key) return held;
    }
    const auto number = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    if (2 * keys_.size() > slots_.size()) {
      grow();
    } else {
      place(number, hash);
    }
    return number;
  }

  std::uint32_t count() const { return static_cast<std::uint32_t>(keys_.size()); }

 private:
  void place(std::uint32_t number, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != kNone) slot = (slot + 1) & mask;
    slots_[slot] = number;
  }

  void grow() {
    slots_.assign(2 * slots_.size(), kNone);
    for (std::uint32_t number = 0; number < keys_.size(); ++number) place(number, hash_of(keys_[number]));
  }

  const std::vector<core::Point3>& vertices_;
  std::vector<std::uint32_t> slots_;
  std::vector<PositionKey> keys_;
};

// The position of each corner of the faces' triangles, three a triangle in order, and how many
// positions there are; false when a triangle names a vertex the mesh does not have. A face's
// vertices are its own and lie together: each is looked up once, by its place among them,
// rather than at every corner.
bool corner_positions(const LocalMesh& mesh, std::span<const FaceRun> faces, std::uint64_t triangles,
                      std::vector<std::uint32_t>& corners, std::uint32_t& count) {
  const std::size_t vertices = mesh.vertices.size();
  corners.reserve(3 * triangles);
  // Where faces meet edge to edge, about six corners share a position.
  Positions positions(mesh.vertices, triangles / 2);
  std::vector<std::uint32_t> own;
  for (const FaceRun& face : faces) {
    std::uint32_t lo = kNone, hi = 0;
    for (std::size_t t = face.first; t < face.end; ++t) {
      for (const std::uint32_t v : mesh.triangles[t].indices) {
        if (v >= vertices) return false;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    // A face of one triangle has three vertices of its own.
    const bool by_place = face.end > face.first + 1 && std::size_t{hi - lo} < 3 * (face.end - face.first);
    if (by_place) own.assign(std::size_t{hi - lo} + 1, kNone);
    for (std::size_t t = face.first; t < face.end; ++t) {
      for (const std::uint32_t v : mesh.triangles[t].indices) {
        if (!by_place) {
          corners.push_back(positions.of(v));
          continue;
        }
        std::uint32_t& known = own[v - lo];
        if (known == kNone) known = positions.of(v);
        corners.push_back(known);
      }
    }
  }
  count = positions.count();
  return true;
}

// The far end of a side, the face it belongs to, twice, and 1 when it runs to the far end.
struct Side {
  std::uint32_t high = 0;
  std::uint32_t face_up = 0;
  std::uint32_t face() const { return face_up >> 1; }
  bool up() const { return (face_up & 1) != 0; }
};

// The faces each face meets at its edges, each twice plus 1 when the two run the edge the
// same way (one of them is then to be turned for the two to agree): `links` from `offsets[f]`
// to `offsets[f + 1]` for face f. False when the shell does not close (an edge run once, or
// three times or more) or a face runs one of its own edges twice the same way. The sides of
// the triangles are gathered by their lower end, then paired by their higher end within each
// gathering. A triangle two of whose corners meet (at a pole) bounds nothing and is passed
// over.
bool face_links(const LocalMesh& mesh, std::span<const FaceRun> faces, std::uint64_t triangles,
                std::vector<std::uint32_t>& offsets, std::vector<std::uint32_t>& links) {
  std::vector<std::uint32_t> starts;
  std::vector<Side> sides;
  {
    std::vector<std::uint32_t> corners;
    std::uint32_t positions = 0;
    if (!corner_positions(mesh, faces, triangles, corners, positions)) return false;
    // Calls side(low, high, face_up) for each side of each triangle that bounds something.
    const auto each_side = [&](auto side) {
      std::size_t c = 0;
      for (std::size_t f = 0; f < faces.size(); ++f) {
        for (std::size_t t = faces[f].first; t < faces[f].end; ++t, c += 3) {
          const std::uint32_t p[3] = {corners[c], corners[c + 1], corners[c + 2]};
          if (p[0] == p[1] || p[1] == p[2] || p[2] == p[0]) continue;
          for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = p[k], b = p[(k + 1) % 3];
            side(std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(f << 1) | (a < b ? 1u : 0u));
          }
        }
      }
    };
    starts.assign(std::size_t{positions} + 1, 0);
    each_side([&](std::uint32_t low, std::uint32_t, std::uint32_t) { ++starts[low + 1]; });
    for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    sides.resize(starts.back());
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    each_side([&](std::uint32_t low, std::uint32_t high, std::uint32_t face_up) {
      sides[next[low]++] = {high, face_up};
    });
  }
  // The two sides of each edge paired: by higher end, the first side of the gathering at hand
  // that ends there, kPaired once a second one has come. Those of two faces are kept, as the
  // first face and the second twice, plus 1 when they run the edge the same way.
  const auto positions = static_cast<std::uint32_t>(starts.size() - 1);
  std::vector<std::uint32_t> first(positions, kNone);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> across;
  offsets.assign(faces.size() + 1, 0);
  for (std::uint32_t low = 0; low < positions; ++low) {
    for (std::uint32_t k = starts[low]; k < starts[low + 1]; ++k) {
      std::uint32_t& seen = first[sides[k].high];
      if (seen == kNone) {
        seen = k;
        continue;
      }
      if (seen == kPaired) return false;
      const Side& s = sides[seen];
      const Side& t = sides[k];
      seen = kPaired;
      if (s.face() == t.face()) {
        if (s.up() == t.up()) return false;
        continue;
      }
      across.emplace_back(s.face(), t.face() << 1 | (s.up() == t.up() ? 1u : 0u));
      ++offsets[s.face() + 1];
      ++offsets[t.face() + 1];
    }
    // An end still holding a side had only that one; the first side to reach an end checks it
    // and clears it for the next gathering.
    for (std::uint32_t k = starts[low]; k < starts[low + 1]; ++k) {
      std::uint32_t& seen = first[sides[k].high];
      if (seen != kNone && seen != kPaired) return false;
      seen = kNone;
    }
  }
  sides = {};
  starts = {};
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

// Which faces to turn so that each group of faces that meet agrees, walked breadth first from
// its first face: of the group's two sides, each agreeing within itself, the side of fewer
// faces. False when a group cannot agree.
bool faces_to_turn(std::span<const std::uint32_t> offsets, std::span<const std::uint32_t> links,
                   std::vector<bool>& turn) {
  const std::size_t count = offsets.size() - 1;
  constexpr std::uint8_t kUnseen = 2;
  // 0: facing as the group's first face, 1: against it.
  std::vector<std::uint8_t> side(count, kUnseen);
  std::vector<std::uint32_t> queue;
  queue.reserve(count);
  turn.assign(count, false);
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
    // On a tie the group faces as its first face.
    const std::uint8_t turned = 2 * against > queue.size() - begin ? 0 : 1;
    for (std::size_t k = begin; k < queue.size(); ++k) turn[queue[k]] = side[queue[k]] == turned;
  }
  return true;
}

}  // namespace

void face_shell_one_way(const Ctx& ctx, LocalMesh& mesh, std::span<const FaceRun> faces) {
  if (faces.empty() || faces.size() >= kPaired / 2) return;
  std::uint64_t triangles = 0;
  for (const FaceRun& face : faces) {
    if (face.end < face.first || face.end > mesh.triangles.size()) return;
    triangles += face.end - face.first;
  }
  // Each triangle's corners looked up, and its three sides gathered and paired.
  if (triangles == 0 || 3 * triangles >= kPaired ||
      !ctx.take_work(core::plus(faces.size(), core::times(triangles, 9)))) {
    return;
  }
  std::vector<std::uint32_t> offsets, links;
  if (!face_links(mesh, faces, triangles, offsets, links)) return;
  std::vector<bool> turn;
  if (!ctx.take_work(links.size()) || !faces_to_turn(offsets, links, turn)) return;
  const std::span<core::Triangle> all(mesh.triangles);
  double volume = 0.0;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const std::span<core::Triangle> own = all.subspan(faces[f].first, faces[f].end - faces[f].first);
    if (turn[f]) reverse_winding(own);
    volume += signed_volume(mesh.vertices, own);
  }
  if (!(volume < 0.0)) return;
  for (const FaceRun& face : faces) reverse_winding(all.subspan(face.first, face.end - face.first));
}

}  // namespace brelo::ifc
