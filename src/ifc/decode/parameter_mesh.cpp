#include "ifc/decode/parameter_mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "support/siphash.hpp"

namespace brelo::ifc {

namespace {

// The number of the corner after `i`, and the one after that.
int next(int i) { return i == 2 ? 0 : i + 1; }
int prev(int i) { return i == 0 ? 2 : i - 1; }

std::uint64_t side_key(std::uint32_t a, std::uint32_t b) {
  return a < b ? std::uint64_t{a} << 32 | b : std::uint64_t{b} << 32 | a;
}

// The work is told this often, so that a face that would take too long stops early.
constexpr std::uint64_t kWorkBatch = 4096;
// Looking up how far the surface bends over a triangle takes about as long as this many steps.
constexpr std::uint64_t kBendsLookup = 3;

bool finite3(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

double distance_squared(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return dot(d, d);
}

// Whether a side this long may be split at its middle: longer than `least`, and long enough that
// its halves are no shorter than `apart`.
bool splittable(double side, double least, double apart) { return side > least && !(side < 2.0 * apart); }

// The bits of x and y interleaved: points sorted by it come in runs close together, so that
// each one is found a few steps from the one before.
std::uint64_t morton(std::uint32_t x, std::uint32_t y) {
  const auto spread = [](std::uint64_t v) {
    v = (v | (v << 16)) & 0x0000ffff0000ffffULL;
    v = (v | (v << 8)) & 0x00ff00ff00ff00ffULL;
    v = (v | (v << 4)) & 0x0f0f0f0f0f0f0f0fULL;
    v = (v | (v << 2)) & 0x3333333333333333ULL;
    return (v | (v << 1)) & 0x5555555555555555ULL;
  };
  return spread(x) | spread(y) << 1;
}

// The sum of a and b rounded, and what the rounding left out: together exactly a + b.
void two_sum(double a, double b, double& sum, double& left) {
  sum = a + b;
  const double b_part = sum - a, a_part = sum - b_part;
  left = (a - a_part) + (b - b_part);
}

// The sum of `terms` near as a double holds it, and of its exact sign: the terms are gathered
// without rounding into parts of growing size that do not overlap, whose largest has the sum's
// sign, and the parts summed from the least keep it.
double exact_sum(std::span<const double> terms) {
  std::array<double, 16> parts{};
  std::size_t count = 0;
  for (const double term : terms) {
    double carry = term;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
      double left = 0.0;
      two_sum(carry, parts[k], carry, left);
      if (left != 0.0) parts[kept++] = left;
    }
    if (carry != 0.0) parts[kept++] = carry;
    count = kept;
  }
  double sum = 0.0;
  for (std::size_t k = 0; k < count; ++k) sum += parts[k];
  return sum;
}

// Twice the area of (a, b, c), positive counter-clockwise, of the right sign however near the
// three lie to one line. Worked out as written, it may come out of the wrong sign, or zero, where
// they lie on one line but for rounding (the points of a seam, laid evenly along a line between
// ends that differ by rounding): a point there could then lie beyond a side as seen from both of
// its triangles, and a walk towards it would go back and forth between them. Where the value is
// within what rounding may have made of it, it is worked out again exactly.
double orientation(Vec2 a, Vec2 b, Vec2 c) {
  const double left = (b.x - a.x) * (c.y - a.y), right = (b.y - a.y) * (c.x - a.x);
  const double det = left - right;
  // How far rounding may move the value, as a share of its terms' sizes: three roundings of
  // half a unit in the last place each, and a little more.
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon() / 2;
  constexpr double kRounding = (3.0 + 16.0 * kEpsilon) * kEpsilon;
  if (std::abs(det) > kRounding * (std::abs(left) + std::abs(right)) || !std::isfinite(det)) return det;
  // a × b + b × c + c × a, each product exactly the rounded one and its rounding's remainder.
  std::array<double, 12> terms{};
  const std::array<std::pair<double, double>, 6> products = {
      std::pair{a.x, b.y}, std::pair{-a.y, b.x}, std::pair{b.x, c.y},
      std::pair{-b.y, c.x}, std::pair{c.x, a.y}, std::pair{-c.y, a.x}};
  for (std::size_t k = 0; k < products.size(); ++k) {
    const auto [x, y] = products[k];
    terms[2 * k] = x * y;
    terms[2 * k + 1] = std::fma(x, y, -terms[2 * k]);
  }
  return exact_sum(terms);
}

}  // namespace

ParameterMesh::ParameterMesh(Vec2 scale) : scale_(scale) {}

std::uint32_t ParameterMesh::add_vertex(const Vec3& p) {
  vertices_.push_back(p);
  return static_cast<std::uint32_t>(vertices_.size() - 1);
}

std::uint32_t ParameterMesh::add_point(Vec2 uv, std::uint32_t vertex, const Vec3& fit) {
  uv_.push_back(uv);
  fit_.push_back(fit);
  vertex_of_.push_back(vertex);
  return static_cast<std::uint32_t>(uv_.size() - 1);
}

Vec2 ParameterMesh::at(std::uint32_t point) const {
  const Vec2 uv = uv_[point];
  return {uv.x * scale_.x, uv.y * scale_.y};
}

// Twice the area of (a, b, c) in the stretched plane, positive counter-clockwise.
double ParameterMesh::orient(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
  return orientation(at(a), at(b), at(c));
}

void ParameterMesh::put(std::uint32_t t, const Triangle& triangle) {
  triangles_[t] = triangle;
  for (const std::uint32_t c : triangle.corner) incident_[c] = t;
}

std::uint32_t ParameterMesh::push(const Triangle& triangle) {
  triangles_.push_back(triangle);
  const auto t = static_cast<std::uint32_t>(triangles_.size() - 1);
  put(t, triangle);
  return t;
}

bool ParameterMesh::is_bound(std::uint32_t a, std::uint32_t b) const { return bounds_.contains(side_key(a, b)); }

// The rings are placed point by point into a triangle round them all, each point splitting
// the triangle it falls in and the sides about it turned until every triangle's circle holds
// no other point; then each ring's sides are made sides of the triangles by turning those
// that cross them, and the triangles outside the outer ring or inside a hole are dropped.
bool ParameterMesh::fill(std::span<const std::vector<std::uint32_t>> rings) {
  triangles_.clear();
  bounds_.clear();
  if (rings.empty() || rings.front().size() < 3) return false;
  std::vector<std::uint32_t> points;
  Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
  for (const auto& ring : rings) {
    if (ring.size() < 3) continue;
    for (const std::uint32_t p : ring) {
      const Vec2 q = at(p);
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
      lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
      hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
      points.push_back(p);
    }
  }
  const double size = std::max(hi.x - lo.x, hi.y - lo.y);
  if (!(size > 0.0)) return false;
  // The first triangle's corners lie far enough out that no circle through three ring
  // points that matters reaches them; they draw nothing and go with the outside.
  const Vec2 mid = (lo + hi) * 0.5;
  const auto outer_corner = [&](double x, double y) {
    return add_point({(mid.x + x * size) / scale_.x, (mid.y + y * size) / scale_.y}, 0, {});
  };
  const std::uint32_t s0 = outer_corner(-64.0, -48.0), s1 = outer_corner(64.0, -48.0), s2 = outer_corner(0.0, 64.0);
  incident_.assign(uv_.size(), kNone);
  push({{s0, s1, s2}, {kNone, kNone, kNone}});
  max_turns_ = 64 * static_cast<std::uint64_t>(points.size()) + 65536;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  order.reserve(points.size());
  for (const std::uint32_t p : points) {
    const Vec2 q = at(p);
    const auto cell = [&](double v, double from) {
      return static_cast<std::uint32_t>(std::clamp((v - from) / size * 65535.0, 0.0, 65535.0));
    };
    order.emplace_back(morton(cell(q.x, lo.x), cell(q.y, lo.y)), p);
  }
  // In a shuffled order, a point rarely makes many sides turn: placed along a line, each one
  // would be joined to every point across from it and turn all of them over again. The shuffle
  // is always the same, and each round, twice the one before, is sorted by place again.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::size_t k = order.size(); k > 1; --k) {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    std::swap(order[k - 1], order[z % k]);
  }
  for (std::size_t from = 0, to = 1; from < order.size(); from = to, to *= 2) {
    const auto end = order.begin() + static_cast<std::ptrdiff_t>(std::min(to, order.size()));
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), end);
  }
  // A ring point on the very spot of one placed before it is that point.
  std::vector<std::uint32_t> same(uv_.size(), kNone);
  std::uint32_t hint = 0;
  for (const auto& [key, p] : order) {
    if (incident_[p] != kNone || same[p] != kNone) continue;
    const std::uint32_t before = hint;
    if (!place(p, hint)) return false;
    if (incident_[p] == kNone) same[p] = hint;
    if (incident_[p] != kNone) continue;
    hint = before;
  }
  const auto point_of = [&](std::uint32_t p) { return same[p] != kNone ? same[p] : p; };
  for (const auto& ring : rings) {
    if (ring.size() < 3) continue;
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const std::uint32_t a = point_of(ring[k]), b = point_of(ring[(k + 1) % ring.size()]);
      if (a != b && !bind(a, b)) return false;
    }
  }
  keep_inside(s0);
  // Ring sides at the region's edge have no triangle beyond to turn with; only those with
  // triangles kept on both sides (a ring that runs back along itself) are looked up from now on.
  std::unordered_set<std::uint64_t> inner_bounds;
  for (const Triangle& tri : triangles_) {
    for (int i = 0; i < 3; ++i) {
      if (tri.across[static_cast<std::size_t>(i)] == kNone) continue;
      const std::uint64_t key = side_key(tri.corner[static_cast<std::size_t>(next(i))], tri.corner[static_cast<std::size_t>(prev(i))]);
      if (bounds_.contains(key)) inner_bounds.insert(key);
    }
  }
  bounds_ = std::move(inner_bounds);
  // Rings that run back over themselves bound nothing: their inside reaches the outer corners,
  // or has no area.
  double area = 0.0;
  for (const Triangle& t : triangles_) {
    for (const std::uint32_t c : t.corner) {
      if (c == s0 || c == s1 || c == s2) return false;
    }
    area += orient(t.corner[0], t.corner[1], t.corner[2]);
  }
  if (triangles_.empty() || !(area > 1e-12 * size * size)) return false;
  std::vector<std::pair<std::uint32_t, int>> sides;
  sides.reserve(3 * triangles_.size());
  for (std::uint32_t t = 0; t < triangles_.size(); ++t) {
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t u = triangles_[t].across[static_cast<std::size_t>(i)];
      if (u != kNone && t < u) sides.emplace_back(t, i);
    }
  }
  make_fair(sides);
  return true;
}

// Where q falls in triangle t: the side it lies on (its number) when it is on one, -1 when
// inside, -2 on a corner's very spot, or the number + 3 of a side it lies beyond.
int ParameterMesh::spot_in(std::uint32_t t, Vec2 q, int start) const {
  const Triangle& tri = triangles_[t];
  double o[3];
  for (int i = 0; i < 3; ++i) {
    const Vec2 a = at(tri.corner[static_cast<std::size_t>(next(i))]), b = at(tri.corner[static_cast<std::size_t>(prev(i))]);
    o[i] = orientation(a, b, q);
  }
  for (int j = 0; j < 3; ++j) {
    const int i = (start + j) % 3;
    if (o[i] < 0.0) return i + 3;
  }
  int on = -1;
  for (int i = 0; i < 3; ++i) {
    const Vec2 r = at(tri.corner[static_cast<std::size_t>(i)]);
    if (r.x == q.x && r.y == q.y) return -2;
    if (o[i] == 0.0) on = i;
  }
  return on;
}

// The triangle q falls in, walking from `t` across the side it lies beyond each time (from a
// side that turns each step, so that no walk goes round in a ring), and where in it (see
// spot_in); kNone where the walk meets a bound or goes on too long.
std::pair<std::uint32_t, int> ParameterMesh::walk_to(Vec2 q, std::uint32_t t) {
  if (t >= triangles_.size()) t = 0;
  for (std::size_t step = 0; step < triangles_.size() + 64; ++step) {
    ++steps_;
    const int where = spot_in(t, q, static_cast<int>(step % 3));
    if (where < 3) return {t, where};
    t = triangles_[t].across[static_cast<std::size_t>(where - 3)];
    if (t == kNone) break;
  }
  return {kNone, 0};
}

// A new point at `uv` drawing a vertex at `p`, put where it falls (see insert).
bool ParameterMesh::put_point(std::uint32_t t, int where, Vec2 uv, const Vec3& p) {
  if (t == kNone || where == -2 || (where >= 0 && triangles_[t].across[static_cast<std::size_t>(where)] == kNone)) {
    return false;
  }
  incident_.push_back(kNone);
  const std::uint32_t point = add_point(uv, add_vertex(p), p);
  if (where >= 0) {
    split_side(t, where, point);
  } else {
    split_inside(t, point);
  }
  return true;
}

bool ParameterMesh::insert(Vec2 uv, const Vec3& p) {
  const Vec2 q{uv.x * scale_.x, uv.y * scale_.y};
  for (std::uint32_t t = 0; t < triangles_.size(); ++t) {
    ++steps_;
    const int where = spot_in(t, q, 0);
    if (where < 3) return put_point(t, where, uv, p);
  }
  return false;
}

bool ParameterMesh::insert_near(Vec2 uv, const Vec3& p, std::uint32_t& hint, double clear) {
  if (triangles_.empty()) return false;
  const auto [t, where] = walk_to({uv.x * scale_.x, uv.y * scale_.y}, hint);
  if (t != kNone && clear > 0.0) {
    for (const std::uint32_t c : triangles_[t].corner) {
      if (distance_squared(fit_[c], p) < clear * clear) {
        hint = t;
        return false;
      }
    }
  }
  if (t != kNone && !roomy(p)) {
    hint = t;
    return false;
  }
  if (!put_point(t, where, uv, p)) return false;
  hint = incident_.back();
  return true;
}

// The cube of side 4 apart_ that p lies in. Past a quadrillion cubes from the origin places are
// not told apart, which only costs looking at more vertices.
std::array<std::int64_t, 3> ParameterMesh::cube_of(const Vec3& p) const {
  const auto at = [&](double v) {
    return static_cast<std::int64_t>(std::clamp(std::floor(v * per_cube_), -1e15, 1e15));
  };
  return {at(p.x), at(p.y), at(p.z)};
}

namespace {

// A cube's place mixed with the process's key: no file can choose places that all meet in one
// run of slots.
std::uint64_t hash_of(const std::array<std::int64_t, 3>& cube) {
  std::uint64_t h = support::process_sip_key().k0;
  for (const std::int64_t c : cube) {
    h ^= static_cast<std::uint64_t>(c) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace

// Where the cube's place is in the table, or the empty slot it would take.
std::size_t ParameterMesh::slot_of(const std::array<std::int64_t, 3>& cube) const {
  const std::uint64_t h = hash_of(cube);
  const std::size_t mask = cubes_.size() - 1;
  const auto check = static_cast<std::uint32_t>(h >> 32);
  for (std::size_t s = h & mask;; s = (s + 1) & mask) {
    const Cube& c = cubes_[s];
    if (c.last == kNone || (c.check == check && cube_of(vertices_[c.last]) == cube)) return s;
  }
}

// Puts the vertices not yet indexed in their cubes.
void ParameterMesh::index_vertices() {
  for (; indexed_ < vertices_.size(); ++indexed_) {
    const Vec3& v = vertices_[indexed_];
    next_in_cube_.push_back(kNone);
    if (!finite3(v)) continue;
    if (2 * (cubes_held_ + 1) > cubes_.size()) {
      std::vector<Cube> held = std::move(cubes_);
      cubes_.assign(std::max<std::size_t>(64, 2 * held.size()), Cube{});
      for (const Cube& c : held) {
        if (c.last != kNone) cubes_[slot_of(cube_of(vertices_[c.last]))] = c;
      }
    }
    const auto at = cube_of(v);
    Cube& c = cubes_[slot_of(at)];
    if (c.last == kNone) {
      c.check = static_cast<std::uint32_t>(hash_of(at) >> 32);
      ++cubes_held_;
    }
    next_in_cube_.back() = c.last;
    c.last = static_cast<std::uint32_t>(indexed_);
  }
}

// Whether a point at p lies at least apart_ from every vertex drawn so far: from those in its
// cube of side 4 apart_ and in its neighbours across the faces it lies within apart_ of (one to
// eight cubes, three or four on the whole). Each vertex looked at is a step.
bool ParameterMesh::roomy(const Vec3& p) {
  if (!(apart_ > 0.0)) return true;
  if (!finite3(p)) return false;
  index_vertices();
  if (cubes_held_ == 0) return true;
  const auto own = cube_of(p);
  // Along each axis, the neighbour p lies within apart_ of (a quarter of the cube), if any.
  std::array<std::int64_t, 3> beside{};
  int near = 0;
  const double coordinates[3] = {p.x, p.y, p.z};
  for (std::size_t k = 0; k < 3; ++k) {
    const double within = coordinates[k] * per_cube_ - static_cast<double>(own[k]);
    beside[k] = within < 0.25 ? own[k] - 1 : own[k] + 1;
    if (within < 0.25 || within > 0.75) near |= 1 << k;
  }
  const double least = apart_ * apart_;
  for (int corner = 0; corner < 8; ++corner) {
    if ((corner & ~near) != 0) continue;
    std::array<std::int64_t, 3> at = own;
    for (std::size_t k = 0; k < 3; ++k) {
      if ((corner >> k & 1) != 0) at[k] = beside[k];
    }
    for (std::uint32_t v = cubes_[slot_of(at)].last; v != kNone; v = next_in_cube_[v]) {
      ++steps_;
      const Vec3 d = vertices_[v] - p;
      if (dot(d, d) < least) return false;
    }
  }
  return true;
}

// Where a point at t's centre or on its side would come too near the points about it, one may
// still fit where t's circle has its centre: no point lies inside that circle, so one put there
// lies as far from all the others as t's corners do. It is put in the triangle it falls in,
// unless a bound lies between, or it too would come too near.
void ParameterMesh::put_far(std::uint32_t t, const SurfaceAt& surface, std::uint64_t& evaluated) {
  const auto& c = triangles_[t].corner;
  const Vec2 a = at(c[0]), b = at(c[1]) - a, d = at(c[2]) - a;
  const double twice = 2.0 * (b.x * d.y - b.y * d.x);
  if (!(std::abs(twice) > 0.0)) return;
  const double bb = dot(b, b), dd = dot(d, d);
  const Vec2 q = a + Vec2{(d.y * bb - b.y * dd) / twice, (b.x * dd - d.x * bb) / twice};
  if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
  const auto [u, where] = walk_to(q, t);
  if (u == kNone || where == -2) return;
  const Vec2 uv{q.x / scale_.x, q.y / scale_.y};
  const Vec3 p = surface(uv);
  ++evaluated;
  if (roomy(p)) static_cast<void>(put_point(u, where, uv, p));
}

// Places `point` in the triangle it falls in, found by walking from `hint` towards it, and
// leaves in `hint` a triangle at the point, or, where the point is on the spot of one placed
// before (and so is not placed), that one's number. False when the walk loses its way.
bool ParameterMesh::place(std::uint32_t point, std::uint32_t& hint) {
  const Vec2 q = at(point);
  const auto [t, where] = walk_to(q, hint);
  if (t == kNone) return false;
  if (where == -2) {
    for (const std::uint32_t c : triangles_[t].corner) {
      const Vec2 r = at(c);
      if (r.x == q.x && r.y == q.y) hint = c;
    }
    return true;
  }
  if (where >= 0 && triangles_[t].across[static_cast<std::size_t>(where)] != kNone) {
    split_side(t, where, point);
  } else {
    split_inside(t, point);
  }
  hint = incident_[point];
  return true;
}

// The triangle holding the side from a to b, and the corner it faces; false when no triangle
// has it. Walks round a, one way and then, past a bound, the other.
bool ParameterMesh::find_side(std::uint32_t a, std::uint32_t b, std::uint32_t& t, int& i) const {
  const std::uint32_t first = incident_[a];
  if (first == kNone) return false;
  for (int way = 0; way < 2; ++way) {
    std::uint32_t u = first;
    for (std::size_t step = 0; step <= triangles_.size() && u != kNone; ++step) {
      const Triangle& tri = triangles_[u];
      int k = 0;
      while (k < 3 && tri.corner[static_cast<std::size_t>(k)] != a) ++k;
      if (k == 3) return false;
      const std::uint32_t x = tri.corner[static_cast<std::size_t>(next(k))], y = tri.corner[static_cast<std::size_t>(prev(k))];
      if (x == b || y == b) {
        t = u;
        i = x == b ? prev(k) : next(k);
        return true;
      }
      u = tri.across[static_cast<std::size_t>(way == 0 ? next(k) : prev(k))];
      if (u == first) break;
    }
  }
  return false;
}

// Makes the straight line from a to b a side of the triangles, turning the sides that cross it
// (a point on the line splits it in two), and keeps it from being turned again. False when it
// cannot be made so.
bool ParameterMesh::bind(std::uint32_t a, std::uint32_t b) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines{{a, b}};
  std::size_t budget = 64 * triangles_.size() + 4096;
  // Whether c, on the line, lies strictly between its ends.
  const auto between = [&](std::uint32_t from, std::uint32_t to, std::uint32_t c) {
    const Vec2 d = at(to) - at(from);
    const double along = dot(at(c) - at(from), d);
    return along > 0.0 && along < dot(d, d);
  };
  while (!lines.empty()) {
    if (--budget == 0) return false;
    const auto [from, to] = lines.back();
    lines.pop_back();
    std::uint32_t t = 0;
    int i = 0;
    if (find_side(from, to, t, i)) {
      bounds_.insert(side_key(from, to));
      continue;
    }
    // The sides crossing the line, from `from` on: round `from` to the triangle the line
    // leaves it through, then across side after side.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> crossing;
    std::uint32_t u = incident_[from];
    std::optional<std::uint32_t> on_line;
    bool found = false;
    for (std::size_t step = 0; step <= triangles_.size() && u != kNone && !found; ++step) {
      const Triangle& tri = triangles_[u];
      int k = 0;
      while (k < 3 && tri.corner[static_cast<std::size_t>(k)] != from) ++k;
      if (k == 3) return false;
      const std::uint32_t x = tri.corner[static_cast<std::size_t>(next(k))], y = tri.corner[static_cast<std::size_t>(prev(k))];
      const double ox = orient(from, to, x), oy = orient(from, to, y);
      if (ox == 0.0 && between(from, to, x)) on_line = x;
      if (oy == 0.0 && between(from, to, y)) on_line = y;
      if (on_line) break;
      if (ox < 0.0 && oy > 0.0) {
        // The line leaves through the side from x (on its right) to y (on its left); each
        // triangle beyond has a third corner, on the line's right or left, which takes the
        // place of x or of y.
        found = true;
        std::uint32_t right = x, left = y;
        crossing.emplace_back(right, left);
        std::uint32_t v = tri.across[static_cast<std::size_t>(k)];
        while (true) {
          if (v == kNone || --budget == 0) return false;
          const Triangle& w = triangles_[v];
          int ir = 0, il = 0, id = 0;
          for (int m = 0; m < 3; ++m) {
            const std::uint32_t c = w.corner[static_cast<std::size_t>(m)];
            if (c == right) {
              ir = m;
            } else if (c == left) {
              il = m;
            } else {
              id = m;
            }
          }
          const std::uint32_t d = w.corner[static_cast<std::size_t>(id)];
          if (d == to) break;
          const double od = orient(from, to, d);
          if (od == 0.0) {
            if (!between(from, to, d)) return false;
            on_line = d;
            break;
          }
          if (od > 0.0) {
            left = d;
            v = w.across[static_cast<std::size_t>(il)];
          } else {
            right = d;
            v = w.across[static_cast<std::size_t>(ir)];
          }
          crossing.emplace_back(right, left);
        }
        break;
      }
      u = tri.across[static_cast<std::size_t>(next(k))];
      if (u == incident_[from]) break;
    }
    if (on_line) {
      lines.emplace_back(*on_line, to);
      lines.emplace_back(from, *on_line);
      continue;
    }
    if (!found) return false;
    // Turn each crossing side whose two triangles make a convex quadrilateral; one that does
    // not waits its turn again, and a new side that still crosses the line does too.
    while (!crossing.empty()) {
      if (--budget == 0) return false;
      ++steps_;
      const auto [p, q] = crossing.front();
      crossing.pop_front();
      std::uint32_t s = 0;
      int j = 0;
      if (!find_side(p, q, s, j)) continue;
      const std::uint32_t n = triangles_[s].across[static_cast<std::size_t>(j)];
      if (n == kNone) return false;
      const std::uint32_t c = triangles_[s].corner[static_cast<std::size_t>(j)];
      const auto back = side_towards(n, s);
      const std::uint32_t d = triangles_[n].corner[back];
      // The quadrilateral c, p', d, q' round the side is convex when c and d lie on either side
      // of the side and p and q on either side of the line from c to d.
      if (!(orient(c, d, p) * orient(c, d, q) < 0.0)) {
        crossing.emplace_back(p, q);
        continue;
      }
      turn(s, j);
      const double oc = orient(from, to, c), od = orient(from, to, d);
      if (c != from && c != to && d != from && d != to && oc * od < 0.0) crossing.emplace_back(c, d);
    }
    if (!find_side(from, to, t, i)) return false;
    bounds_.insert(side_key(from, to));
  }
  return true;
}

// Drops the triangles outside the outer ring and inside the holes: from the triangles at the
// first outer corner, crossing a ring's side takes the walk from outside to inside or back.
void ParameterMesh::keep_inside(std::uint32_t first_outer) {
  std::vector<std::int8_t> inside(triangles_.size(), -1);
  std::vector<std::uint32_t> walk;
  const std::uint32_t start = incident_[first_outer];
  inside[start] = 0;
  walk.push_back(start);
  while (!walk.empty()) {
    const std::uint32_t t = walk.back();
    walk.pop_back();
    const Triangle& tri = triangles_[t];
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t u = tri.across[static_cast<std::size_t>(i)];
      if (u == kNone || inside[u] >= 0) continue;
      const bool bound = is_bound(tri.corner[static_cast<std::size_t>(next(i))], tri.corner[static_cast<std::size_t>(prev(i))]);
      inside[u] = static_cast<std::int8_t>(bound ? 1 - inside[t] : inside[t]);
      walk.push_back(u);
    }
  }
  std::vector<std::uint32_t> renumber(triangles_.size(), kNone);
  std::vector<Triangle> kept;
  for (std::uint32_t t = 0; t < triangles_.size(); ++t) {
    if (inside[t] != 1) continue;
    renumber[t] = static_cast<std::uint32_t>(kept.size());
    kept.push_back(triangles_[t]);
  }
  for (Triangle& tri : kept) {
    for (std::uint32_t& u : tri.across) u = u == kNone ? kNone : renumber[u];
  }
  triangles_ = std::move(kept);
  incident_.assign(uv_.size(), kNone);
  for (std::uint32_t t = 0; t < triangles_.size(); ++t) {
    for (const std::uint32_t c : triangles_[t].corner) incident_[c] = t;
  }
}

bool ParameterMesh::fill_hole(std::span<const std::array<std::uint32_t, 3>> inside) {
  const auto first = static_cast<std::uint32_t>(triangles_.size());
  // The sides of the triangles put in that no other of them shares yet, by their two points.
  std::unordered_map<std::uint64_t, std::pair<std::uint32_t, int>> open;
  open.reserve(inside.size());
  for (const auto& c : inside) {
    if (std::max({c[0], c[1], c[2]}) >= uv_.size()) {
      triangles_.resize(first);
      return false;
    }
    triangles_.push_back({{c[0], c[1], c[2]}, {kNone, kNone, kNone}});
  }
  const auto link = [&](std::uint32_t t, int i) {
    const auto& tri = triangles_[t];
    const std::uint64_t key = side_key(tri.corner[static_cast<std::size_t>(next(i))], tri.corner[static_cast<std::size_t>(prev(i))]);
    const auto [at, fresh] = open.try_emplace(key, t, i);
    if (fresh) return;
    const auto [u, j] = at->second;
    triangles_[t].across[static_cast<std::size_t>(i)] = u;
    triangles_[u].across[static_cast<std::size_t>(j)] = t;
    open.erase(at);
  };
  for (auto t = first; t < triangles_.size(); ++t) {
    for (int i = 0; i < 3; ++i) link(t, i);
  }
  const std::size_t ring = open.size();
  // The ring's sides, met from the triangles about the hole, which have none across them.
  for (std::uint32_t t = 0; t < first && !open.empty(); ++t) {
    for (int i = 0; i < 3; ++i) {
      if (triangles_[t].across[static_cast<std::size_t>(i)] != kNone) continue;
      const auto& tri = triangles_[t];
      const auto at = open.find(side_key(tri.corner[static_cast<std::size_t>(next(i))], tri.corner[static_cast<std::size_t>(prev(i))]));
      if (at == open.end()) continue;
      const auto [u, j] = at->second;
      triangles_[t].across[static_cast<std::size_t>(i)] = u;
      triangles_[u].across[static_cast<std::size_t>(j)] = t;
      open.erase(at);
    }
  }
  if (!open.empty() || ring == 0) {
    for (std::uint32_t t = 0; t < first; ++t) {
      for (std::uint32_t& u : triangles_[t].across) u = u >= first ? kNone : u;
    }
    triangles_.resize(first);
    return false;
  }
  for (auto t = first; t < triangles_.size(); ++t) {
    for (const std::uint32_t c : triangles_[t].corner) incident_[c] = t;
  }
  steps_ += inside.size();
  return true;
}

void ParameterMesh::relink(std::uint32_t neighbour, std::uint32_t from, std::uint32_t to) {
  if (neighbour == kNone) return;
  for (std::uint32_t& a : triangles_[neighbour].across) {
    if (a == from) {
      a = to;
      return;
    }
  }
}

std::uint32_t ParameterMesh::side_towards(std::uint32_t t, std::uint32_t neighbour) const {
  for (int i = 0; i < 3; ++i) {
    if (triangles_[t].across[static_cast<std::size_t>(i)] == neighbour) return static_cast<std::uint32_t>(i);
  }
  return kNone;
}

// Whether the side facing corner i of t is better turned: it is no ring's side, the corner
// across it lies inside the circle through t's corners, and the four make a convex
// quadrilateral, so that both new triangles keep their turn.
bool ParameterMesh::should_turn(std::uint32_t t, int i) const {
  const std::uint32_t across = triangles_[t].across[static_cast<std::size_t>(i)];
  if (across == kNone || side_towards(across, t) == kNone) return false;
  const Quad q = quad_of(t, i);
  const std::uint32_t a = q.a, b = q.b, c = q.c, d = q.d;
  if (!bounds_.empty() && is_bound(b, c)) return false;
  const Vec2 pa = at(a), pb = at(b), pc = at(c), pd = at(d);
  const double adx = pa.x - pd.x, ady = pa.y - pd.y;
  const double bdx = pb.x - pd.x, bdy = pb.y - pd.y;
  const double cdx = pc.x - pd.x, cdy = pc.y - pd.y;
  const double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
  const double t1 = alift * (bdx * cdy - cdx * bdy), t2 = blift * (cdx * ady - adx * cdy), t3 = clift * (adx * bdy - bdx * ady);
  const double in_circle = t1 + t2 + t3;
  // Four points on one circle (or as near as rounding tells) stay as they are: turning them
  // back and forth would never end.
  if (!(in_circle > 1e-10 * (std::abs(t1) + std::abs(t2) + std::abs(t3)))) return false;
  const double area = std::abs(orient(a, b, c)) + std::abs(orient(b, d, c));
  return orient(a, b, d) > 1e-12 * area && orient(a, d, c) > 1e-12 * area;
}

// The two triangles on the side facing corner i of t, (a, b, c) and (d, c, b), and the
// triangles across their outer sides.
ParameterMesh::Quad ParameterMesh::quad_of(std::uint32_t t, int i) const {
  const std::uint32_t u = triangles_[t].across[static_cast<std::size_t>(i)];
  const auto j = static_cast<int>(side_towards(u, t));
  const Triangle& ot = triangles_[t];
  const Triangle& ou = triangles_[u];
  return {u,
          ot.corner[static_cast<std::size_t>(i)],
          ot.corner[static_cast<std::size_t>(next(i))],
          ot.corner[static_cast<std::size_t>(prev(i))],
          ou.corner[static_cast<std::size_t>(j)],
          ot.across[static_cast<std::size_t>(next(i))],
          ot.across[static_cast<std::size_t>(prev(i))],
          ou.across[static_cast<std::size_t>(next(j))],
          ou.across[static_cast<std::size_t>(prev(j))]};
}

// Turns the side facing corner i of t: the triangles (a, b, c) and (d, c, b) on it become
// (a, b, d) and (a, d, c).
void ParameterMesh::turn(std::uint32_t t, int i) {
  const Quad q = quad_of(t, i);
  put(t, {{q.a, q.b, q.d}, {q.bd, q.u, q.ab}});
  put(q.u, {{q.a, q.d, q.c}, {q.dc, q.ca, t}});
  relink(q.bd, q.u, t);
  relink(q.ca, t, q.u);
  ++turns_;
  ++steps_;
  if (refining_) {
    queue(t);
    queue(q.u);
  }
}

// Turns the sides listed, and those beside each side turned, until none is better turned.
void ParameterMesh::make_fair(std::vector<std::pair<std::uint32_t, int>>& sides) {
  while (!sides.empty()) {
    const auto [t, i] = sides.back();
    sides.pop_back();
    ++steps_;
    if (turns_ >= max_turns_ || !should_turn(t, i)) continue;
    const std::uint32_t u = triangles_[t].across[static_cast<std::size_t>(i)];
    turn(t, i);
    // After turning, t is (a, b, d) and u is (a, d, c): their outer sides face corners 0 and
    // 2 of t and 0 and 1 of u.
    sides.emplace_back(t, 0);
    sides.emplace_back(t, 2);
    sides.emplace_back(u, 0);
    sides.emplace_back(u, 1);
  }
}

// A point inside t: (a, b, c) becomes (a, b, p), (b, c, p) and (c, a, p).
void ParameterMesh::split_inside(std::uint32_t t, std::uint32_t point) {
  const Triangle old = triangles_[t];
  const auto [a, b, c] = old.corner;
  const std::uint32_t n_bc = old.across[0], n_ca = old.across[1], n_ab = old.across[2];
  const auto t1 = static_cast<std::uint32_t>(triangles_.size());
  const std::uint32_t t2 = t1 + 1;
  put(t, {{a, b, point}, {t1, t2, n_ab}});
  push({{b, c, point}, {t2, t, n_bc}});
  push({{c, a, point}, {t, t1, n_ca}});
  relink(n_bc, t, t1);
  relink(n_ca, t, t2);
  if (refining_) {
    queue(t);
    queue(t1);
    queue(t2);
  }
  std::vector<std::pair<std::uint32_t, int>> sides{{t, 2}, {t1, 2}, {t2, 2}};
  make_fair(sides);
}

// A point on the side facing corner i of t, shared with u: (a, b, c) and (d, c, b) become
// (a, b, m), (a, m, c), (d, c, m) and (d, m, b).
void ParameterMesh::split_side(std::uint32_t t, int i, std::uint32_t m) {
  const Quad q = quad_of(t, i);
  const std::uint32_t u = q.u, n_ca = q.ca, n_bd = q.bd;
  const auto t1 = static_cast<std::uint32_t>(triangles_.size());
  const std::uint32_t u1 = t1 + 1;
  put(t, {{q.a, q.b, m}, {u1, t1, q.ab}});
  push({{q.a, m, q.c}, {u, n_ca, t}});
  put(u, {{q.d, q.c, m}, {t1, u1, q.dc}});
  push({{q.d, m, q.b}, {t, n_bd, u}});
  relink(n_ca, t, t1);
  relink(n_bd, u, u1);
  if (refining_) {
    for (const std::uint32_t q : {t, t1, u, u1}) queue(q);
  }
  std::vector<std::pair<std::uint32_t, int>> sides{{t, 2}, {t1, 1}, {u, 2}, {u1, 1}};
  make_fair(sides);
}

// Whether t is too thin to split: twice its area below a millionth of the square of its
// longest side, in the stretched plane (its corners on one line but for rounding).
bool ParameterMesh::thin(std::uint32_t t) const {
  const auto& c = triangles_[t].corner;
  const Vec2 a = at(c[0]), b = at(c[1]), d = at(c[2]);
  const double longest = std::max({dot(b - a, b - a), dot(d - b, d - b), dot(a - d, a - d)});
  return !(orient(c[0], c[1], c[2]) > 1e-6 * longest);
}

void ParameterMesh::queue(std::uint32_t t) {
  if (t >= waiting_.size()) waiting_.resize(triangles_.size(), false);
  if (waiting_[t]) return;
  waiting_[t] = true;
  pending_.push_back(t);
}

bool ParameterMesh::refine(const SurfaceAt& surface, double ratio, double near, double least, std::size_t most,
                           const CreaseCrossing& crossing, const Work& work, const BendsOver& bends,
                           const Bulge& bulge) {
  refining_ = true;
  pending_.clear();
  waiting_.assign(triangles_.size(), false);
  for (std::uint32_t t = 0; t < triangles_.size(); ++t) queue(t);
  std::uint64_t told_steps = steps_, evaluated = 0;
  // First in, first out: triangles are split a generation at a time, so that a face stopped at
  // `most` is drawn evenly coarser rather than fine in one corner.
  for (std::size_t head = 0; head < pending_.size(); ++head) {
    if (steps_ - told_steps + evaluated >= kWorkBatch) {
      if (!work(steps_ - told_steps, evaluated)) return false;
      told_steps = steps_;
      evaluated = 0;
    }
    if (triangles_.size() + 2 > most) break;
    const std::uint32_t t = pending_[head];
    waiting_[t] = false;
    ++steps_;
    const Triangle tri = triangles_[t];
    const std::uint32_t c0 = tri.corner[0], c1 = tri.corner[1], c2 = tri.corner[2];
    const Vec3 p[3] = {fit_[c0], fit_[c1], fit_[c2]};
    const Vec2 uv[3] = {uv_[c0], uv_[c1], uv_[c2]};
    double longest = 0.0;
    double lengths[3];
    for (int i = 0; i < 3; ++i) {
      lengths[i] = length(p[prev(i)] - p[next(i)]);
      longest = std::max(longest, lengths[i]);
    }
    // No point put in a triangle no longer than apart_ lies that far from all its corners.
    if (!(longest > least) || !(longest > apart_) || thin(t)) continue;
    if (bulge) {
      const Vec3 n = normalise_or_zero(cross(p[1] - p[0], p[2] - p[0]));
      const auto most_off = n == Vec3{} ? std::nullopt : bulge({p[0], p[1], p[2]}, {uv[0], uv[1], uv[2]}, n);
      if (most_off && *most_off <= std::max(ratio * longest, near)) continue;
    }
    if (bends && split_by_bends(t, bends, ratio * longest, near, least, surface, evaluated)) continue;
    // How far the surface lies from the middle of each side, and from the centre.
    Vec3 off[3];
    Vec2 middle[3];
    Vec3 bounds_off;
    for (int i = 0; i < 3; ++i) {
      middle[i] = (uv[next(i)] + uv[prev(i)]) * 0.5;
      off[i] = surface(middle[i]) - (p[next(i)] + p[prev(i)]) * 0.5;
      if (tri.across[static_cast<std::size_t>(i)] == kNone) bounds_off = bounds_off + off[i];
    }
    const Vec2 centre = (uv[0] + uv[1] + uv[2]) * (1.0 / 3.0);
    const Vec3 at_centre = surface(centre);
    evaluated += 4;
    // A quadratic through the corners and the sides' middles: a bound's side strays at the
    // centre by 4/9 of what it strays at its middle.
    const Vec3 centre_off = at_centre - (p[0] + p[1] + p[2]) * (1.0 / 3.0) - bounds_off * (4.0 / 9.0);
    // That holds where the surface is smooth along the bound's side; across a crease it does
    // not, and no split inside would ever bring the centre near: only the shared sides count.
    bool bound_across = false;
    for (int i = 0; i < 3; ++i) {
      bound_across = bound_across || (tri.across[static_cast<std::size_t>(i)] == kNone &&
                                      crossing(uv[next(i)], uv[prev(i)]).has_value());
    }
    // What counts is how far the surface lies off the triangle's plane: a point of the surface
    // beside the triangle, not off it, is where the parameters put the middle (about a pole
    // they crowd towards the bound) and no split would bring it nearer.
    const Vec3 normal = normalise_or_zero(cross(p[1] - p[0], p[2] - p[0]));
    if (normal == Vec3{}) continue;
    double worst = bound_across ? 0.0 : std::abs(dot(centre_off, normal)) / std::max(ratio * longest, near);
    int split = -1;
    for (int i = 0; i < 3; ++i) {
      if (tri.across[static_cast<std::size_t>(i)] == kNone || !splittable(lengths[i], least, apart_)) continue;
      const double r = std::abs(dot(off[i], normal)) / std::max(ratio * lengths[i], near);
      if (r > worst) {
        worst = r;
        split = i;
      }
    }
    if (!(worst > 1.0)) continue;
    // Across a crease a side is split where it crosses it; a triangle to be split at its centre
    // is split so at its longest side across one instead, when one is shared.
    // A crossing near an end would leave a sliver: the middle is taken then, and the crossing
    // comes nearer the middle of the half that holds it.
    const auto crossing_of = [&](int i) -> std::optional<double> {
      const auto t = crossing(uv[next(i)], uv[prev(i)]);
      if (t && *t >= 0.1 && *t <= 0.9) return t;
      return std::nullopt;
    };
    std::optional<double> at;
    if (split >= 0) {
      at = crossing_of(split);
    } else {
      double reach = 0.0;
      for (int i = 0; i < 3; ++i) {
        if (tri.across[static_cast<std::size_t>(i)] == kNone || !(lengths[i] > reach)) continue;
        if (const auto crossing = crossing_of(i)) {
          reach = lengths[i];
          split = i;
          at = crossing;
        }
      }
    }
    // A side is split only between two triangles with room on it: a point put on the side of
    // one with no area would land on its third corner.
    if (split >= 0 && thin(tri.across[static_cast<std::size_t>(split)])) continue;
    const auto add = [&](Vec2 where, const Vec3& on) {
      incident_.push_back(kNone);
      return add_point(where, add_vertex(on), on);
    };
    if (split < 0) {
      if (!roomy(at_centre)) {
        put_far(t, surface, evaluated);
        continue;
      }
      split_inside(t, add(centre, at_centre));
    } else if (at) {
      const Vec2 there = uv[next(split)] + (uv[prev(split)] - uv[next(split)]) * *at;
      const Vec3 on = surface(there);
      ++evaluated;
      if (!roomy(on)) {
        put_far(t, surface, evaluated);
        continue;
      }
      split_side(t, split, add(there, on));
    } else {
      const Vec3 on = off[split] + (p[next(split)] + p[prev(split)]) * 0.5;
      if (!roomy(on)) {
        put_far(t, surface, evaluated);
        continue;
      }
      split_side(t, split, add(middle[split], on));
    }
  }
  refining_ = false;
  return work(steps_ - told_steps, evaluated);
}

namespace {

// The largest size that 4 (l1 l2 a + l0 l2 b + l0 l1 c) takes over the triangle (l0, l1, l2 its
// weights): on a side, at its middle, a, b or c; inside, where it is flat, if it is flat inside.
double largest_quadratic(double a, double b, double c) {
  double out = std::max({std::abs(a), std::abs(b), std::abs(c)});
  // With l0 = 1 - l1 - l2, where both slopes vanish:
  //   -2c l1 + (a - b - c) l2 = -c,  (a - b - c) l1 - 2b l2 = -b.
  const double m = a - b - c, det = 4.0 * b * c - m * m;
  if (det != 0.0) {
    const double l1 = (2.0 * b * c + m * b) / det, l2 = (2.0 * b * c + m * c) / det, l0 = 1.0 - l1 - l2;
    if (l1 > 0.0 && l2 > 0.0 && l0 > 0.0) out = std::max(out, std::abs(4.0 * (l1 * l2 * a + l0 * l2 * b + l0 * l1 * c)));
  }
  return out;
}

}  // namespace

bool ParameterMesh::split_by_bends(std::uint32_t t, const BendsOver& bends, double share, double near, double least,
                                   const SurfaceAt& surface, std::uint64_t& evaluated) {
  const Triangle tri = triangles_[t];
  const std::uint32_t c0 = tri.corner[0], c1 = tri.corner[1], c2 = tri.corner[2];
  const Vec3 p[3] = {fit_[c0], fit_[c1], fit_[c2]};
  const Vec2 uv[3] = {uv_[c0], uv_[c1], uv_[c2]};
  const Vec3 normal = normalise_or_zero(cross(p[1] - p[0], p[2] - p[0]));
  if (normal == Vec3{}) return false;
  const Vec2 lo{std::min({uv[0].x, uv[1].x, uv[2].x}), std::min({uv[0].y, uv[1].y, uv[2].y})};
  const Vec2 hi{std::max({uv[0].x, uv[1].x, uv[2].x}), std::max({uv[0].y, uv[1].y, uv[2].y})};
  steps_ += kBendsLookup;
  const auto b = bends(lo, hi, normal, p[0]);
  if (!b) return false;
  const auto& [off, uu, uv2, vv, uuu, uuv, uvv, vvv] = *b;
  const double tolerance = std::max(share, near);
  const double du = hi.x - lo.x, dv = hi.y - lo.y;
  // The surface less the triangle's plane is, at any point between its corners, a weighted sum
  // of its second-order remainders at them: half the second derivatives over the point's offset
  // from each, whose weighted spread along u (v) is at most du²/4 (dv²/4).
  if (std::min((uu * du * du + 2.0 * uv2 * du * dv + vv * dv * dv) / 8.0, off) <= tolerance) return true;
  // Closer: the quadratic through the corners and the shared sides' middles, and what the third
  // derivatives let the surface stray from it. At a point x the two differ by the quadratic's
  // weights at its six points times the third-order remainders there about x; with each
  // point's offset from x at most s of the spans (s half the sum of their weights' differences),
  // each remainder is at most s³/6 of the third derivatives' form over the spans, and the sum of
  // the weights' sizes times s³ is at most 0.2036 over the triangle (its largest value, found
  // once: the sum depends on the weights alone, whatever the triangle's shape), 0.21 here. What
  // a bound's chord strays is the edge's: no split inside mends it, and its middle is not
  // counted.
  double at_middle[3] = {0.0, 0.0, 0.0};
  Vec3 middle_on[3];
  for (int i = 0; i < 3; ++i) {
    if (tri.across[static_cast<std::size_t>(i)] == kNone) continue;
    middle_on[i] = surface((uv[next(i)] + uv[prev(i)]) * 0.5);
    ++evaluated;
    at_middle[i] = dot(middle_on[i] - p[0], normal);
  }
  const double quadratic = largest_quadratic(at_middle[0], at_middle[1], at_middle[2]);
  const double rest = 0.21 / 6.0 * (uuu * du * du * du + 3.0 * uuv * du * du * dv + 3.0 * uvv * du * dv * dv + vvv * dv * dv * dv);
  if (quadratic + rest <= tolerance) return true;
  // Split at the middle of the shared side that strays most, or, where the quadratic is worst
  // inside or the rest is what counts, of the one that spans most of the third derivatives; at
  // the centre when no shared side is long enough.
  const auto spans = [&](int i) {
    const double su = std::abs(uv[prev(i)].x - uv[next(i)].x), sv = std::abs(uv[prev(i)].y - uv[next(i)].y);
    return uuu * su * su * su + 3.0 * uuv * su * su * sv + 3.0 * uvv * su * sv * sv + vvv * sv * sv * sv;
  };
  const bool by_rest = quadratic <= rest || quadratic > std::max({std::abs(at_middle[0]), std::abs(at_middle[1]), std::abs(at_middle[2])});
  int split = -1;
  double reach = 0.0;
  for (int i = 0; i < 3; ++i) {
    if (tri.across[static_cast<std::size_t>(i)] == kNone || !splittable(length(p[prev(i)] - p[next(i)]), least, apart_)) {
      continue;
    }
    const double measure = by_rest ? spans(i) : std::abs(at_middle[i]);
    if (split < 0 || measure > reach) {
      reach = measure;
      split = i;
    }
  }
  // A side is split only between two triangles with room on it: a point put on the side of one
  // with no area would land on its third corner.
  if (split >= 0 && thin(tri.across[static_cast<std::size_t>(split)])) return true;
  const auto add = [&](Vec2 where, const Vec3& on) {
    incident_.push_back(kNone);
    return add_point(where, add_vertex(on), on);
  };
  if (split < 0) {
    const Vec2 centre = (uv[0] + uv[1] + uv[2]) * (1.0 / 3.0);
    const Vec3 on = surface(centre);
    ++evaluated;
    if (roomy(on)) {
      split_inside(t, add(centre, on));
    } else {
      put_far(t, surface, evaluated);
    }
  } else if (roomy(middle_on[split])) {
    split_side(t, split, add((uv[next(split)] + uv[prev(split)]) * 0.5, middle_on[split]));
  } else {
    put_far(t, surface, evaluated);
  }
  return true;
}

std::vector<std::array<std::uint32_t, 3>> ParameterMesh::triangles() const {
  std::vector<std::array<std::uint32_t, 3>> out;
  out.reserve(triangles_.size());
  for (const Triangle& t : triangles_) {
    const std::uint32_t a = vertex_of_[t.corner[0]], b = vertex_of_[t.corner[1]], c = vertex_of_[t.corner[2]];
    if (a == b || b == c || c == a) continue;
    out.push_back({a, b, c});
  }
  return out;
}

}  // namespace brelo::ifc
