#include "ifc/scene/dedupe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "support/folded_product.hpp"
#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

std::int64_t key_coordinate(double v) {
  const double scaled = v * 1000.0;
  // Rounded half away from zero as std::round does, without the library call that every
  // corner of every triangle would take: below 2^52 the whole part is exact as an integer and
  // what is left exact as the difference.
  if (std::abs(scaled) < 0x1p52) {
    auto whole = static_cast<std::int64_t>(scaled);
    const double rest = scaled - static_cast<double>(whole);
    if (rest >= 0.5) ++whole;
    if (rest <= -0.5) --whole;
    return whole;
  }
  const double r = std::round(scaled);
  if (std::isnan(r)) return 0;
  // 2^63 is the first double past the range; −2^63 itself fits.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

KeyCorner key_corner(const core::Point3& p) { return {key_coordinate(p.x), key_coordinate(p.y), key_coordinate(p.z)}; }

}  // namespace

// The corners come from the file's coordinates, so the fingerprint is keyed: each product takes
// one word of the key offset by the process key and the other by all that came before, so
// that a file, not knowing the key, can neither choose triangles whose fingerprints all meet
// nor make a factor nought. Two words a product rather than SipHash or a mix a word, since
// every triangle of a model is fingerprinted.
std::uint64_t key_fingerprint(const TriangleKey& key) {
  const support::SipKey& seed = support::process_sip_key();
  const std::uint64_t w[9] = {static_cast<std::uint64_t>(key[0][0]), static_cast<std::uint64_t>(key[0][1]),
                              static_cast<std::uint64_t>(key[0][2]), static_cast<std::uint64_t>(key[1][0]),
                              static_cast<std::uint64_t>(key[1][1]), static_cast<std::uint64_t>(key[1][2]),
                              static_cast<std::uint64_t>(key[2][0]), static_cast<std::uint64_t>(key[2][1]),
                              static_cast<std::uint64_t>(key[2][2])};
  std::uint64_t h = seed.k0 ^ 0xa0761d6478bd642full;
  h = support::folded_product(w[0] ^ seed.k1 ^ 0xe7037ed1a0b428dbull, w[1] ^ h);
  h = support::folded_product(w[2] ^ seed.k1 ^ 0x8ebc6af09c88c6e3ull, w[3] ^ h);
  h = support::folded_product(w[4] ^ seed.k1 ^ 0x589965cc75374cc3ull, w[5] ^ h);
  h = support::folded_product(w[6] ^ seed.k1 ^ 0x1d8e4e27c47d124full, w[7] ^ h);
  h = support::folded_product(w[8] ^ seed.k1 ^ 0x243f6a8885a308d3ull, h ^ seed.k0);
  return support::folded_product(h ^ 0x9e3779b97f4a7c15ull, seed.k1 ^ 0xbf58476d1ce4e5b9ull);
}

namespace {

constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint32_t>::max() - 1;

}  // namespace

namespace {

[[gnu::always_inline]] inline TriangleKey sorted_key(TriangleKey key) {
  // Three corners in order by three exchanges, as std::sort puts them, without its loops.
  if (key[1] < key[0]) std::swap(key[0], key[1]);
  if (key[2] < key[1]) std::swap(key[1], key[2]);
  if (key[1] < key[0]) std::swap(key[0], key[1]);
  return key;
}

}  // namespace

TriangleKey triangle_key(const core::Point3& a, const core::Point3& b, const core::Point3& c) {
  return sorted_key({key_corner(a), key_corner(b), key_corner(c)});
}

void TriangleKeySet::reserve(std::size_t triangles) {
  triangles = std::min(triangles, kMaxEntries);
  entries_.reserve(triangles);
  // At most 70 % full, so probe runs stay short.
  const std::size_t want = std::max<std::size_t>(16, triangles + triangles * 3 / 7 + 1);
  if (want > slots_.size()) {
    slots_.assign(want, Slot{});
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::uint64_t fp = key_fingerprint(key_of(entries_[i]));
      std::size_t s = home(fp);
      while (slots_[s].entry != 0) s = s + 1 == slots_.size() ? 0 : s + 1;
      slots_[s] = Slot{static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(fp >> 32)};
    }
  }
}

void TriangleKeySet::restart(std::size_t triangles) {
  triangles = std::min(triangles, kMaxEntries);
  entries_.clear();
  meshes_.clear();
  entries_.reserve(triangles);
  slots_.assign(std::max<std::size_t>(16, triangles + triangles * 3 / 7 + 1), Slot{});
}

void TriangleKeySet::grow() { reserve(std::max<std::size_t>(16, entries_.size() * 2)); }

void TriangleKeySet::begin_mesh(const core::Point3* vertices, std::size_t vertex_count,
                                const core::Triangle* triangles) {
  meshes_.push_back(MeshView{vertices, triangles, vertex_count});
}

// The fingerprint's low half, read as a fraction of the table: any table size, no division.
std::size_t TriangleKeySet::home(std::uint64_t fp) const {
  const std::uint64_t x = fp & 0xFFFFFFFFu;
  const std::uint64_t n = slots_.size();
  return static_cast<std::size_t>(x * (n >> 32) + ((x * (n & 0xFFFFFFFFu)) >> 32));
}

TriangleKey TriangleKeySet::key_of(const Entry& e) const {
  const MeshView& m = meshes_[e.mesh];
  const auto& idx = m.triangles[e.triangle].indices;
  return triangle_key(m.vertices[idx[0]], m.vertices[idx[1]], m.vertices[idx[2]]);
}

std::size_t TriangleKeySet::find_slot(std::uint64_t fp, const TriangleKey& key, const core::Triangle& triangle) {
  const auto check = static_cast<std::uint32_t>(fp >> 32);
  std::size_t s = home(fp);
  while (slots_[s].entry != 0) {
    const Entry& e = entries_[slots_[s].entry - 1];
    if (slots_[s].check == check && key_of(e) == key && !apart_in_own(e, triangle) && !back_of_own(e, triangle)) {
      return s;
    }
    s = s + 1 == slots_.size() ? 0 : s + 1;
  }
  return s;
}

void TriangleKeySet::prefetch(std::uint64_t fp) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[home(fp)]);
}

// The squared distance within which two corners of mesh `m` are one corner written twice: a
// millionth of the diagonal of the box of its vertices, as a shell's corners are made one. Taken
// once for each mesh, and only for one where two triangles' corners round alike.
double TriangleKeySet::alike2_of(MeshView& m) {
  if (m.alike2 >= 0.0) return m.alike2;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  core::Point3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
  for (std::size_t k = 0; k < m.vertex_count; ++k) {
    const core::Point3& p = m.vertices[k];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
  constexpr double kShare = 1e-6;
  const double alike = kShare * std::sqrt(dx * dx + dy * dy + dz * dz);
  // No finite vertex leaves nothing to measure by: only the rounding tells then, as across meshes.
  m.alike2 = lo.x <= hi.x ? alike * alike : kInf;
  if (std::isnan(m.alike2)) m.alike2 = kInf;
  return m.alike2;
}

// Two triangles of one mesh whose corners round alike are still two where a corner of either
// lies further than the mesh's own tolerance from every corner of the other: the millimetre of
// the rounding is no measure of a part a few millimetres across, whose neighbouring triangles
// may all round alike, and dropping one opens the mesh. A triangle repeated exactly, or but for
// the noise of arithmetic, is still one. Across meshes the rounding alone decides, so that the
// faces two products both draw are drawn once.
bool TriangleKeySet::apart_in_own(const Entry& earlier, const core::Triangle& triangle) {
  if (earlier.mesh + 1 != meshes_.size()) return false;
  MeshView& m = meshes_.back();
  const auto& was = m.triangles[earlier.triangle].indices;
  const auto& now = triangle.indices;
  const auto same = [](const core::Point3& p, const core::Point3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  if (same(m.vertices[was[0]], m.vertices[now[0]]) && same(m.vertices[was[1]], m.vertices[now[1]]) &&
      same(m.vertices[was[2]], m.vertices[now[2]])) {
    return false;
  }
  const double alike2 = alike2_of(m);
  const auto near = [&](const core::Point3& p, const core::Point3& q) {
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return dx * dx + dy * dy + dz * dz <= alike2;
  };
  const auto covered = [&](const auto& from, const auto& by) {
    for (const std::uint32_t f : from) {
      const core::Point3& p = m.vertices[f];
      if (!near(p, m.vertices[by[0]]) && !near(p, m.vertices[by[1]]) && !near(p, m.vertices[by[2]])) return false;
    }
    return true;
  };
  return !covered(was, now) || !covered(now, was);
}

// Two triangles of one mesh that round alike but run opposite ways round, and are not one
// triangle run back, are the two sides of something thinner than the rounding: faces of a shell
// meeting along an edge at a slant, whose corners beside it round alike, or the top and bottom
// of a thin part. Either dropped opens the mesh there; both kept, it stays closed. Across meshes
// such pairs are the faces of two parts laid against each other, one of which is dropped.
bool TriangleKeySet::back_of_own(const Entry& earlier, const core::Triangle& triangle) const {
  if (earlier.mesh + 1 != meshes_.size()) return false;
  const MeshView& m = meshes_.back();
  const auto& was = m.triangles[earlier.triangle].indices;
  const auto& now = triangle.indices;
  const std::array<KeyCorner, 3> a{key_corner(m.vertices[was[0]]), key_corner(m.vertices[was[1]]),
                                   key_corner(m.vertices[was[2]])};
  const std::array<KeyCorner, 3> b{key_corner(m.vertices[now[0]]), key_corner(m.vertices[now[1]]),
                                   key_corner(m.vertices[now[2]])};
  // Corners that round alike leave no way round to tell.
  if (a[0] == a[1] || a[1] == a[2] || a[2] == a[0]) return false;
  std::size_t j = 0;
  while (j < 3 && a[j] != b[0]) ++j;
  if (j == 3 || a[(j + 1) % 3] == b[1]) return false;
  // The same corners run back are one triangle drawn twice, its back dropped as ever.
  const auto same = [](const core::Point3& p, const core::Point3& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
  for (const std::uint32_t w : was) {
    const core::Point3& p = m.vertices[w];
    if (!same(p, m.vertices[now[0]]) && !same(p, m.vertices[now[1]]) && !same(p, m.vertices[now[2]])) return true;
  }
  return false;
}

bool TriangleKeySet::insert(const TriangleKey& key, std::uint64_t fp, std::size_t kept, const core::Triangle& triangle) {
  // Past four billion kept triangles, meshes or triangles in one mesh nothing more is
  // compared: keeping is the safe side.
  if (meshes_.empty() || meshes_.size() > kMaxEntries || kept > kMaxEntries) return true;
  if ((entries_.size() + 1) * 10 > slots_.size() * 7) {
    if (entries_.size() >= kMaxEntries) return true;
    grow();
  }
  const std::size_t s = find_slot(fp, key, triangle);
  if (slots_[s].entry != 0) return false;
  entries_.push_back(Entry{static_cast<std::uint32_t>(meshes_.size() - 1), static_cast<std::uint32_t>(kept)});
  slots_[s] = Slot{static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(fp >> 32)};
  return true;
}

namespace {

// The triangles of one mesh whose keys are new, in order. Keys are computed a few triangles
// ahead and their slots prefetched, so the table's cache misses overlap.
void filter_mesh(core::Mesh& mesh, TriangleKeySet& keys, std::vector<KeyCorner>& rounded) {
  constexpr std::size_t kAhead = 16;
  struct Pending {
    TriangleKey key;
    std::uint64_t fingerprint = 0;
    bool examined = false;
  };
  std::array<Pending, kAhead> ring;
  auto& tris = mesh.triangles;
  const std::size_t count = mesh.vertices.size();
  const core::Point3* v = mesh.vertices.data();
  // A vertex is a corner of about six triangles: where the triangles name fewer vertices than
  // their corners, each vertex is rounded once rather than at every corner. The rounded
  // corners are held for a mesh of a product's size only: a mesh of millions of vertices is
  // rounded corner by corner, so that the peak of the whole document is not raised by a copy.
  constexpr std::size_t kMostRounded = std::size_t{1} << 18;
  const bool by_vertex = count < 3 * tris.size() && count <= kMostRounded;
  if (by_vertex) {
    rounded.resize(count);
    for (std::size_t k = 0; k < count; ++k) rounded[k] = key_corner(v[k]);
  }
  const auto prepare = [&](std::size_t i) {
    Pending& p = ring[i % kAhead];
    const auto& idx = tris[i].indices;
    // A triangle indexing outside its mesh is kept unexamined.
    p.examined = idx[0] < count && idx[1] < count && idx[2] < count;
    if (!p.examined) return;
    p.key = by_vertex ? sorted_key({rounded[idx[0]], rounded[idx[1]], rounded[idx[2]]})
                      : triangle_key(v[idx[0]], v[idx[1]], v[idx[2]]);
    p.fingerprint = key_fingerprint(p.key);
    keys.prefetch(p.fingerprint);
  };
  const std::size_t n = tris.size();
  if (n == 0) return;
  keys.begin_mesh(v, count, tris.data());
  for (std::size_t i = 0; i < std::min(n, kAhead); ++i) prepare(i);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Pending& p = ring[i % kAhead];
    const bool keep = !p.examined || keys.insert(p.key, p.fingerprint, kept, tris[i]);
    const core::Triangle t = tris[i];
    if (i + kAhead < n) prepare(i + kAhead);
    if (keep) tris[kept++] = t;
  }
  tris.resize(kept);
}

}  // namespace

void dedupe_node_triangles(core::IfcNode& node, TriangleKeySet& keys) {
  // Trees from files can be arbitrarily deep: the walk keeps its own stack.
  std::vector<core::IfcNode*> pending{&node};
  std::vector<KeyCorner> rounded;
  while (!pending.empty()) {
    core::IfcNode* n = pending.back();
    pending.pop_back();
    for (core::IfcGeometry& g : n->geometries) {
      auto* mesh = std::get_if<core::Mesh>(&g);
      if (!mesh) continue;
      filter_mesh(*mesh, keys, rounded);
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) pending.push_back(&*it);
  }
}

namespace {

// A mesh with the box of its corners' keys (rounding is monotonic, so the box of the rounded
// corners is the rounded box of the corners). A mesh with a corner that is not finite is
// given no box: it shares the document's set whatever lies near it.
struct MeshBox {
  core::Mesh* mesh = nullptr;
  KeyCorner lo{}, hi{};
  bool shared = false;
};

MeshBox box_of(core::Mesh& mesh) {
  MeshBox box{&mesh};
  if (mesh.vertices.empty()) return box;
  core::Point3 lo = mesh.vertices.front(), hi = lo;
  bool finite = true;
  for (const core::Point3& p : mesh.vertices) {
    finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  if (!finite) {
    box.shared = true;
    return box;
  }
  box.lo = key_corner(lo);
  box.hi = key_corner(hi);
  return box;
}

// Marks as shared every mesh whose box meets another's: a sweep along x over the boxes in
// order of their least x, each compared with those that start before it ends. Past
// `comparisons` (boxes that all overlap along x) every mesh is marked.
void mark_shared(std::vector<MeshBox>& boxes, std::size_t comparisons) {
  std::vector<std::uint32_t> order;
  order.reserve(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!boxes[i].shared) order.push_back(static_cast<std::uint32_t>(i));
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return boxes[a].lo[0] < boxes[b].lo[0]; });
  for (std::size_t a = 0; a < order.size(); ++a) {
    MeshBox& first = boxes[order[a]];
    for (std::size_t b = a + 1; b < order.size() && boxes[order[b]].lo[0] <= first.hi[0]; ++b) {
      if (comparisons-- == 0) {
        for (MeshBox& box : boxes) box.shared = true;
        return;
      }
      MeshBox& second = boxes[order[b]];
      if (second.lo[1] <= first.hi[1] && first.lo[1] <= second.hi[1] && second.lo[2] <= first.hi[2] &&
          first.lo[2] <= second.hi[2]) {
        first.shared = true;
        second.shared = true;
      }
    }
  }
}

}  // namespace

void dedupe_triangles(std::span<core::IfcNode> roots) {
  // The meshes in the order dedupe_node_triangles meets them, those without triangles left out.
  std::vector<MeshBox> boxes;
  std::vector<core::IfcNode*> pending;
  for (core::IfcNode& root : roots) {
    pending.push_back(&root);
    while (!pending.empty()) {
      core::IfcNode* n = pending.back();
      pending.pop_back();
      for (core::IfcGeometry& g : n->geometries) {
        auto* mesh = std::get_if<core::Mesh>(&g);
        if (mesh && !mesh->triangles.empty()) boxes.push_back(box_of(*mesh));
      }
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) pending.push_back(&*it);
    }
  }
  mark_shared(boxes, 64 * boxes.size() + 1024);
  std::size_t shared = 0;
  for (const MeshBox& box : boxes) shared += box.shared ? box.mesh->triangles.size() : 0;
  TriangleKeySet document, own;
  document.reserve(shared);
  std::vector<KeyCorner> rounded;
  for (const MeshBox& box : boxes) {
    if (box.shared) {
      filter_mesh(*box.mesh, document, rounded);
    } else {
      own.restart(box.mesh->triangles.size());
      filter_mesh(*box.mesh, own, rounded);
    }
  }
}

std::size_t mesh_triangle_count(const core::IfcNode& node) {
  std::size_t total = 0;
  std::vector<const core::IfcNode*> pending{&node};
  while (!pending.empty()) {
    const core::IfcNode* n = pending.back();
    pending.pop_back();
    for (const core::IfcGeometry& g : n->geometries) {
      if (const auto* mesh = std::get_if<core::Mesh>(&g)) total += mesh->triangles.size();
    }
    for (const core::IfcNode& child : n->children) pending.push_back(&child);
  }
  return total;
}

}  // namespace brelo::ifc
