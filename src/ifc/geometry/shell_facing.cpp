#include "ifc/geometry/shell_facing.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <unordered_map>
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

// Positions come from the file, so their hash is keyed: a file cannot choose points that all
// meet in one bucket.
struct PositionKeyHash {
  std::size_t operator()(const PositionKey& k) const {
    support::SipWords<1, 3> h(support::process_sip_key());
    h.add(k.x);
    h.add(k.y);
    return static_cast<std::size_t>(h.finish(k.z));
  }
};

PositionKey key_of(const core::Point3& p) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
  return {bits(p.x), bits(p.y), bits(p.z)};
}

// One side of a triangle: the positions of its ends, the lower first, and the face it belongs
// to, twice, plus 1 when it runs from the lower end to the higher.
struct Side {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint32_t face_up = 0;
  std::uint32_t face() const { return face_up >> 1; }
  bool up() const { return (face_up & 1) != 0; }
};

// A face met at an edge, and whether the two run the edge the same way (one of them is then
// to be turned for the two to agree).
struct Link {
  std::uint32_t face = 0;
  bool turn = false;
};

// The sides of the faces' triangles by their ends' positions, and how many positions there
// are; false when a triangle names a vertex the mesh does not have. A triangle two of whose
// corners meet (at a pole) bounds nothing and is passed over.
bool sides_of(const LocalMesh& mesh, std::span<const FaceRun> faces, std::vector<Side>& sides,
              std::uint32_t& positions_count) {
  std::unordered_map<PositionKey, std::uint32_t, PositionKeyHash> positions;
  const std::size_t vertices = mesh.vertices.size();
  // A face's vertices are its own and lie together: each is looked up once, by its place among
  // them, rather than at every corner.
  std::vector<std::uint32_t> own;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const std::span<const core::Triangle> triangles(mesh.triangles.data() + faces[f].first, faces[f].end - faces[f].first);
    std::uint32_t lo = kNone, hi = 0;
    for (const core::Triangle& t : triangles) {
      for (const std::uint32_t v : t.indices) {
        if (v >= vertices) return false;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    const bool by_place = !triangles.empty() && hi - lo < 3 * triangles.size();
    if (by_place) own.assign(std::size_t{hi - lo} + 1, kNone);
    const auto position = [&](std::uint32_t v) {
      std::uint32_t* const known = by_place ? &own[v - lo] : nullptr;
      if (known != nullptr && *known != kNone) return *known;
      const auto next = static_cast<std::uint32_t>(positions.size());
      const std::uint32_t id = positions.try_emplace(key_of(mesh.vertices[v]), next).first->second;
      if (known != nullptr) *known = id;
      return id;
    };
    for (const core::Triangle& t : triangles) {
      const std::uint32_t p[3] = {position(t.indices[0]), position(t.indices[1]), position(t.indices[2])};
      if (p[0] == p[1] || p[1] == p[2] || p[2] == p[0]) continue;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t a = p[c], b = p[(c + 1) % 3];
        sides.push_back({std::min(a, b), std::max(a, b), static_cast<std::uint32_t>(f << 1) | (a < b ? 1u : 0u)});
      }
    }
  }
  positions_count = static_cast<std::uint32_t>(positions.size());
  return true;
}

// The faces each face meets at its edges (`links` from `offsets[f]` to `offsets[f + 1]` for
// face f); false when the shell does not close (an edge run once, or three times or more) or a
// face runs one of its own edges twice the same way. Sides are gathered by their lower end,
// then paired by their higher end within each gathering.
bool links_of(std::span<const Side> sides, std::uint32_t positions, std::size_t faces,
              std::vector<std::size_t>& offsets, std::vector<Link>& links) {
  std::vector<std::uint32_t> starts(std::size_t{positions} + 1, 0);
  for (const Side& s : sides) ++starts[s.low + 1];
  for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
  std::vector<std::uint32_t> order(sides.size());
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t k = 0; k < sides.size(); ++k) order[next[sides[k].low]++] = static_cast<std::uint32_t>(k);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  pairs.reserve(sides.size() / 2);
  // By higher end, the first side of the gathering at hand that ends there; kPaired once a
  // second one has come.
  std::vector<std::uint32_t> first(positions, kNone);
  for (std::uint32_t low = 0; low < positions; ++low) {
    const std::span<const std::uint32_t> gathered(order.data() + starts[low], starts[low + 1] - starts[low]);
    bool closes = true;
    for (const std::uint32_t k : gathered) {
      std::uint32_t& seen = first[sides[k].high];
      if (seen == kNone) {
        seen = k;
      } else if (seen == kPaired) {
        closes = false;
      } else {
        pairs.emplace_back(seen, k);
        seen = kPaired;
      }
    }
    // An end still holding a side had only that one.
    for (const std::uint32_t k : gathered) closes = closes && first[sides[k].high] == kPaired;
    if (!closes) return false;
    for (const std::uint32_t k : gathered) first[sides[k].high] = kNone;
  }
  offsets.assign(faces + 1, 0);
  for (const auto& [a, b] : pairs) {
    const Side& s = sides[a];
    const Side& t = sides[b];
    if (s.face() == t.face()) {
      if (s.up() == t.up()) return false;
      continue;
    }
    ++offsets[s.face() + 1];
    ++offsets[t.face() + 1];
  }
  for (std::size_t k = 1; k < offsets.size(); ++k) offsets[k] += offsets[k - 1];
  links.resize(offsets.back());
  std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
  for (const auto& [a, b] : pairs) {
    const Side& s = sides[a];
    const Side& t = sides[b];
    if (s.face() == t.face()) continue;
    const bool turn = s.up() == t.up();
    links[next[s.face()]++] = {t.face(), turn};
    links[next[t.face()]++] = {s.face(), turn};
  }
  return true;
}

// Which faces to turn so that each group of faces that meet agrees, walked breadth first from
// its first face: those that agree with the fewer of the group. False when a group cannot
// agree.
bool faces_to_turn(std::span<const std::size_t> offsets, std::span<const Link> links, std::vector<bool>& turn) {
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
      for (std::size_t k = offsets[f]; k < offsets[f + 1]; ++k) {
        const Link& link = links[k];
        const auto want = static_cast<std::uint8_t>(side[f] ^ (link.turn ? 1 : 0));
        if (side[link.face] == kUnseen) {
          side[link.face] = want;
          queue.push_back(link.face);
        } else if (side[link.face] != want) {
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
  std::vector<Side> sides;
  sides.reserve(3 * triangles);
  std::uint32_t positions = 0;
  if (!sides_of(mesh, faces, sides, positions)) return;
  std::vector<std::size_t> offsets;
  std::vector<Link> links;
  if (!links_of(sides, positions, faces.size(), offsets, links)) return;
  sides = {};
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
