#include "core/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <tuple>

namespace brelo::core {
namespace {

// One vertex of a ring under clipping, in a circular doubly linked list. Bridges and splits
// copy vertices, so several nodes may carry the same position `i`.
struct Node {
  double x = 0.0;
  double y = 0.0;
  std::uint32_t i = 0;
  // Position on the z-order curve; 0 until the ring is indexed.
  std::uint32_t z = 0;
  Node* prev = nullptr;
  Node* next = nullptr;
  // Neighbours in z-order, only inside the ring being clipped with hashing.
  Node* prev_z = nullptr;
  Node* next_z = nullptr;
  // A single-vertex hole: an inner vertex that must never be filtered away.
  bool steiner = false;
  bool removed = false;
};

struct Task {
  Node* ring;
  int pass;
};

// Rings with more vertices than this are clipped with the z-order index; below it the plain
// scan over the ring is faster.
constexpr std::size_t kHashThreshold = 80;
// The z-order grid is 2^15 cells a side.
constexpr double kGridMax = 32767.0;

// Twice the signed area of (a, b, c); positive when they turn counter-clockwise. Every
// orientation test uses this one expression so that all of them agree on near-flat corners.
double cross(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

double cross(const Node& a, const Node& b, const Node& c) {
  return cross(a.x, a.y, b.x, b.y, c.x, c.y);
}

bool equals(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }

int sign(double v) { return (v > 0) - (v < 0); }

bool nonzero(double v) { return v > 0 || v < 0; }

// p inside or on the border of the counter-clockwise triangle (a, b, c).
bool in_triangle(double ax, double ay, double bx, double by, double cx, double cy, double px,
                 double py) {
  return cross(ax, ay, bx, by, px, py) >= 0 && cross(bx, by, cx, cy, px, py) >= 0 &&
         cross(cx, cy, ax, ay, px, py) >= 0;
}

// As in_triangle, but a point on the first corner does not count: a bridge or a touching ring
// puts copies of a vertex there, and they must not block the ear at it.
bool in_triangle_except_first(const Node& a, const Node& b, const Node& c, const Node& p) {
  return !(p.x == a.x && p.y == a.y) && in_triangle(a.x, a.y, b.x, b.y, c.x, c.y, p.x, p.y);
}

bool on_segment(const Node& p, const Node& q, const Node& r) {
  return q.x <= std::max(p.x, r.x) && q.x >= std::min(p.x, r.x) && q.y <= std::max(p.y, r.y) &&
         q.y >= std::min(p.y, r.y);
}

// Segments p1-q1 and p2-q2 cross or touch.
bool intersects(const Node& p1, const Node& q1, const Node& p2, const Node& q2) {
  const int o1 = sign(cross(p1, q1, p2));
  const int o2 = sign(cross(p1, q1, q2));
  const int o3 = sign(cross(p2, q2, p1));
  const int o4 = sign(cross(p2, q2, q1));
  if (o1 != o2 && o3 != o4) return true;
  if (o1 == 0 && on_segment(p1, p2, q1)) return true;
  if (o2 == 0 && on_segment(p1, q2, q1)) return true;
  if (o3 == 0 && on_segment(p2, p1, q2)) return true;
  if (o4 == 0 && on_segment(p2, q1, q2)) return true;
  return false;
}

// The diagonal a-b leaves a into the ring's inside (rings run counter-clockwise).
bool locally_inside(const Node* a, const Node* b) {
  if (cross(*a->prev, *a, *a->next) > 0) {
    return cross(*a, *b, *a->next) <= 0 && cross(*a, *a->prev, *b) <= 0;
  }
  return cross(*a, *b, *a->prev) > 0 || cross(*a, *a->next, *b) > 0;
}

// The midpoint of a-b lies inside the ring (even-odd rule).
bool middle_inside(const Node* a, const Node* b) {
  const Node* p = a;
  bool inside = false;
  const double px = (a->x + b->x) / 2;
  const double py = (a->y + b->y) / 2;
  do {
    const Node* n = p->next;
    if (((p->y > py) != (n->y > py)) && n->y != p->y &&
        px < (n->x - p->x) * (py - p->y) / (n->y - p->y) + p->x) {
      inside = !inside;
    }
    p = n;
  } while (p != a);
  return inside;
}

// The diagonal a-b crosses an edge of the ring that does not end at a or b.
bool intersects_ring(const Node* a, const Node* b) {
  const Node* p = a;
  do {
    const Node* n = p->next;
    if (p->i != a->i && n->i != a->i && p->i != b->i && n->i != b->i &&
        intersects(*p, *n, *a, *b)) {
      return true;
    }
    p = n;
  } while (p != a);
  return false;
}

// Where m and p coincide: the sector of the ring at m holds the one at p.
bool sector_contains_sector(const Node* m, const Node* p) {
  return cross(*m->prev, *m, *p->prev) > 0 && cross(*p->next, *m, *m->next) > 0;
}

// a-b can split the ring into two rings that are each clipped on their own.
bool is_valid_diagonal(const Node* a, const Node* b) {
  if (a->next->i == b->i || a->prev->i == b->i) return false;
  // The cheap local tests first: the two walks over the whole ring below dominate the cost of
  // the split pass.
  const bool visible = locally_inside(a, b) && locally_inside(b, a) &&
                       // no sectors facing each other across the diagonal
                       (nonzero(cross(*a->prev, *a, *b->prev)) || nonzero(cross(*a, *b->prev, *b)));
  // Two copies of one point, both at reflex corners: a zero-length diagonal that separates
  // two lobes touching there.
  const bool touching = equals(*a, *b) && cross(*a->prev, *a, *a->next) < 0 &&
                        cross(*b->prev, *b, *b->next) < 0;
  if (!visible && !touching) return false;
  if (intersects_ring(a, b)) return false;
  return touching || middle_inside(a, b);
}

void remove_node(Node* p) {
  p->next->prev = p->prev;
  p->prev->next = p->next;
  if (p->prev_z != nullptr) p->prev_z->next_z = p->next_z;
  if (p->next_z != nullptr) p->next_z->prev_z = p->prev_z;
  p->removed = true;
}

// Interleaves the bits of two 15-bit cell numbers. Out-of-range and NaN cell numbers clamp
// to the grid, which keeps the key monotonic in x and in y (what the hashed ear test needs)
// and the conversion to an integer defined.
std::uint32_t z_order(double x, double y, double min_x, double min_y, double inv_size) {
  auto cell = [](double v) -> std::uint32_t {
    if (!(v > 0)) return 0;
    if (v >= kGridMax) return static_cast<std::uint32_t>(kGridMax);
    return static_cast<std::uint32_t>(v);
  };
  auto spread = [](std::uint32_t v) {
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
  };
  return spread(cell((x - min_x) * inv_size)) | (spread(cell((y - min_y) * inv_size)) << 1);
}

class Clipper {
 public:
  Clipper(std::span<const double> coords, std::size_t dim, std::vector<std::size_t>& out)
      : coords_(coords), dim_(dim), out_(out) {}

  // The ring of vertices [start, end) as a linked list in the wanted orientation; its closing
  // copy of the first vertex, if any, is dropped. Null for an empty range.
  Node* linked_list(std::size_t start, std::size_t end, bool counter_clockwise) {
    double area = 0.0;
    for (std::size_t v = start, u = end - 1; v < end; u = v++) {
      area += (px(u) * py(v) - px(v) * py(u));
    }
    Node* last = nullptr;
    if (counter_clockwise == (area > 0)) {
      for (std::size_t v = start; v < end; ++v) last = insert_node(v, last);
    } else {
      for (std::size_t v = end; v-- > start;) last = insert_node(v, last);
    }
    if (last != nullptr && last != last->next && equals(*last, *last->next)) {
      Node* next = last->next;
      remove_node(last);
      last = next;
    }
    return last;
  }

  // Joins every hole to the outer ring by a pair of coincident edges, so that one ring remains.
  // A hole's right-most vertex is bridged to a visible vertex found along a ray towards +x;
  // taking the holes from right to left means a hole lying on that ray has already become
  // part of the outer ring, so no bridge can cross a hole not yet joined.
  Node* eliminate_holes(std::span<const std::size_t> hole_starts, std::size_t vertex_count,
                        Node* outer) {
    std::vector<Node*> queue;
    queue.reserve(hole_starts.size());
    for (std::size_t h = 0; h < hole_starts.size(); ++h) {
      const std::size_t start = hole_starts[h];
      const std::size_t end = h + 1 < hole_starts.size() ? hole_starts[h + 1] : vertex_count;
      if (start >= end) continue;
      Node* list = linked_list(start, end, false);
      if (list == list->next) list->steiner = true;
      queue.push_back(rightmost(list));
    }
    // Holes meeting at their right-most vertex are taken counter-clockwise around it, so that
    // each one bridges to that shared vertex. The slope key is made NaN-free for a strict order.
    auto key = [](const Node* n) {
      const double slope = (n->next->y - n->y) / (n->next->x - n->x);
      return std::tuple(-n->x, -n->y, std::isnan(slope) ? 0.0 : slope);
    };
    std::stable_sort(queue.begin(), queue.end(),
                     [&](const Node* a, const Node* b) { return key(a) < key(b); });
    for (Node* hole : queue) outer = eliminate_hole(hole, outer);
    return outer;
  }

  // Clipping runs in passes: plain ears; then ears after dropping coincident and collinear
  // vertices; then after cutting off local self-intersections; last, the ring is split along a
  // valid diagonal and each half starts over. Every step removes a vertex or shrinks a ring,
  // so the work ends on any input; a ring that none of them can reduce is left unfilled. The
  // passes and halves wait on an explicit stack, so the input cannot deepen the call stack.
  void clip(Node* outer, std::size_t vertex_count) {
    if (vertex_count > kHashThreshold) set_up_hashing(vertex_count);
    std::vector<Task> tasks{{outer, 0}};
    while (!tasks.empty()) {
      const Task task = tasks.back();
      tasks.pop_back();
      clip_ring(task.ring, task.pass, tasks);
    }
  }

 private:
  double px(std::size_t v) const { return coords_[v * dim_]; }
  double py(std::size_t v) const { return coords_[v * dim_ + 1]; }

  Node* insert_node(std::size_t v, Node* last) {
    Node& n = nodes_.emplace_back();
    n.i = static_cast<std::uint32_t>(v);
    n.x = px(v);
    n.y = py(v);
    if (last == nullptr) {
      n.prev = &n;
      n.next = &n;
    } else {
      n.next = last->next;
      n.prev = last;
      last->next->prev = &n;
      last->next = &n;
    }
    return &n;
  }

  Node* copy_node(const Node* from) {
    Node& n = nodes_.emplace_back();
    n.i = from->i;
    n.x = from->x;
    n.y = from->y;
    return &n;
  }

  // Emits a triangle known to turn counter-clockwise.
  void emit(const Node* a, const Node* b, const Node* c) {
    out_.push_back(a->i);
    out_.push_back(b->i);
    out_.push_back(c->i);
  }

  // Emits a triangle of unknown turn in counter-clockwise order; a flat one is dropped.
  void emit_oriented(const Node* a, const Node* b, const Node* c) {
    const double turn = cross(*a, *b, *c);
    if (turn > 0) {
      emit(a, b, c);
    } else if (turn < 0) {
      emit(a, c, b);
    }
  }

  static Node* rightmost(Node* start) {
    Node* p = start;
    Node* best = start;
    do {
      if (p->x > best->x || (p->x == best->x && p->y > best->y)) best = p;
      p = p->next;
    } while (p != start);
    return best;
  }

  // Cuts the ring along a-b: a keeps going to b, while copies of a and b close the other
  // part. Returns the copy of b.
  Node* split_ring(Node* a, Node* b) {
    Node* a2 = copy_node(a);
    Node* b2 = copy_node(b);
    Node* an = a->next;
    Node* bp = b->prev;
    a->next = b;
    b->prev = a;
    a2->next = an;
    an->prev = a2;
    b2->next = a2;
    a2->prev = b2;
    bp->next = b2;
    b2->prev = bp;
    return b2;
  }

  // Drops coincident and collinear vertices, starting at `start` and, for a whole ring, going
  // once around it; a removal puts both neighbours back on the list, since only their corners
  // changed. Returns a node still in the ring.
  Node* filter_points(Node* start, bool whole_ring) {
    std::vector<Node*>& pending = scratch_;
    pending.clear();
    if (whole_ring) {
      Node* p = start;
      do {
        pending.push_back(p);
        p = p->prev;
      } while (p != start);
    } else {
      pending.push_back(start);
    }
    Node* live = start;
    while (!pending.empty()) {
      Node* p = pending.back();
      pending.pop_back();
      if (p->removed) continue;
      if (p->next == p) return p;
      if (!p->steiner && (equals(*p, *p->next) || cross(*p->prev, *p, *p->next) == 0)) {
        Node* prev = p->prev;
        Node* next = p->next;
        remove_node(p);
        live = prev;
        pending.push_back(next);
        pending.push_back(prev);
      }
    }
    return live;
  }

  Node* eliminate_hole(Node* hole, Node* outer) {
    Node* bridge = find_hole_bridge(hole, outer);
    if (bridge == nullptr) return outer;
    Node* back = split_ring(bridge, hole);
    // Bridging can leave collinear vertices at both ends of the cut.
    Node* kept = filter_points(back, false);
    if (bridge->removed) return kept;
    return filter_points(bridge, false);
  }

  // The outer vertex that the hole's right-most vertex sees along, or nearest to, a ray
  // towards +x. Null when no edge of the outer ring lies on that ray (a hole outside).
  Node* find_hole_bridge(const Node* hole, Node* outer) {
    const double hx = hole->x;
    const double hy = hole->y;
    double qx = std::numeric_limits<double>::infinity();
    Node* m = nullptr;
    // On a counter-clockwise ring the edges to the right of the hole run upwards.
    Node* p = outer;
    do {
      const Node* n = p->next;
      if (hy >= p->y && hy <= n->y && n->y != p->y) {
        const double x = p->x + (hy - p->y) * (n->x - p->x) / (n->y - p->y);
        if (x >= hx && x < qx) {
          qx = x;
          m = p->x > n->x ? p : p->next;
          // The hole touches this edge: its far end is a safe bridge.
          if (x == hx) return m;
        }
      }
      p = p->next;
    } while (p != outer);
    if (m == nullptr) return nullptr;

    // A vertex inside the triangle (hole vertex, ray hit, m) may hide m; the visible one is the
    // vertex there at the smallest angle to the ray.
    const Node* stop = m;
    const double mx = m->x;
    const double my = m->y;
    double ax = hx, ay = hy, bx = qx, by = hy, cx = mx, cy = my;
    if (cross(ax, ay, bx, by, cx, cy) < 0) {
      std::swap(bx, cx);
      std::swap(by, cy);
    }
    double tan_min = std::numeric_limits<double>::infinity();
    p = m;
    do {
      if (hx <= p->x && p->x <= mx && hx != p->x &&
          in_triangle(ax, ay, bx, by, cx, cy, p->x, p->y)) {
        const double tan = std::abs(hy - p->y) / (p->x - hx);
        if (locally_inside(p, hole) &&
            (tan < tan_min ||
             (tan == tan_min && (p->x < m->x || (p->x == m->x && sector_contains_sector(m, p)))))) {
          m = p;
          tan_min = tan;
        }
      }
      p = p->next;
    } while (p != stop);
    return m;
  }

  void set_up_hashing(std::size_t vertex_count) {
    double min_x = px(0), min_y = py(0), max_x = min_x, max_y = min_y;
    for (std::size_t v = 1; v < vertex_count; ++v) {
      min_x = std::min(min_x, px(v));
      min_y = std::min(min_y, py(v));
      max_x = std::max(max_x, px(v));
      max_y = std::max(max_y, py(v));
    }
    const double size = std::max(max_x - min_x, max_y - min_y);
    // A zero or overflowing extent gives no usable grid; the plain scan still works.
    if (!(size > 0) || !std::isfinite(size)) return;
    min_x_ = min_x;
    min_y_ = min_y;
    inv_size_ = kGridMax / size;
    hashed_ = true;
  }

  std::uint32_t z_of(double x, double y) const { return z_order(x, y, min_x_, min_y_, inv_size_); }

  // Links the ring's nodes in z-order, computing keys not yet known.
  void index_curve(Node* start) {
    std::vector<Node*>& ring = scratch_;
    ring.clear();
    Node* p = start;
    do {
      if (p->z == 0) p->z = z_of(p->x, p->y);
      ring.push_back(p);
      p = p->next;
    } while (p != start);
    std::stable_sort(ring.begin(), ring.end(),
                     [](const Node* a, const Node* b) { return a->z < b->z; });
    for (std::size_t k = 0; k < ring.size(); ++k) {
      ring[k]->prev_z = k > 0 ? ring[k - 1] : nullptr;
      ring[k]->next_z = k + 1 < ring.size() ? ring[k + 1] : nullptr;
    }
  }

  // p blocks the ear (a, b, c): it lies in it at a corner that is not convex.
  static bool blocks(const Node& a, const Node& b, const Node& c, const Node* p) {
    return in_triangle_except_first(a, b, c, *p) && !(cross(*p->prev, *p, *p->next) > 0);
  }

  static bool is_ear(const Node* ear) {
    const Node& a = *ear->prev;
    const Node& b = *ear;
    const Node& c = *ear->next;
    if (!(cross(a, b, c) > 0)) return false;
    const double x0 = std::min({a.x, b.x, c.x}), y0 = std::min({a.y, b.y, c.y});
    const double x1 = std::max({a.x, b.x, c.x}), y1 = std::max({a.y, b.y, c.y});
    for (const Node* p = c.next; p != &a; p = p->next) {
      if (p->x >= x0 && p->x <= x1 && p->y >= y0 && p->y <= y1 && blocks(a, b, c, p)) return false;
    }
    return true;
  }

  // As is_ear, visiting only the nodes whose z-order key lies within the ear's box.
  bool is_ear_hashed(const Node* ear) const {
    const Node& a = *ear->prev;
    const Node& b = *ear;
    const Node& c = *ear->next;
    if (!(cross(a, b, c) > 0)) return false;
    const double x0 = std::min({a.x, b.x, c.x}), y0 = std::min({a.y, b.y, c.y});
    const double x1 = std::max({a.x, b.x, c.x}), y1 = std::max({a.y, b.y, c.y});
    const std::uint32_t min_z = z_of(x0, y0);
    const std::uint32_t max_z = z_of(x1, y1);
    auto hit = [&](const Node* p) {
      return p->x >= x0 && p->x <= x1 && p->y >= y0 && p->y <= y1 && p != &a && p != &c &&
             blocks(a, b, c, p);
    };
    const Node* p = ear->prev_z;
    const Node* n = ear->next_z;
    while (p != nullptr && p->z >= min_z && n != nullptr && n->z <= max_z) {
      if (hit(p)) return false;
      p = p->prev_z;
      if (hit(n)) return false;
      n = n->next_z;
    }
    for (; p != nullptr && p->z >= min_z; p = p->prev_z) {
      if (hit(p)) return false;
    }
    for (; n != nullptr && n->z <= max_z; n = n->next_z) {
      if (hit(n)) return false;
    }
    return true;
  }

  // Cuts off each place where an edge crosses the edge after next, with the triangle between.
  Node* cure_local_intersections(Node* start) {
    Node* p = start;
    do {
      Node* a = p->prev;
      Node* b = p->next->next;
      if (!equals(*a, *b) && intersects(*a, *p, *p->next, *b) && locally_inside(a, b) &&
          locally_inside(b, a)) {
        emit_oriented(a, p, b);
        Node* q = p->next;
        remove_node(p);
        remove_node(q);
        p = start = b;
      }
      p = p->next;
    } while (p != start);
    return filter_points(p, true);
  }

  // Splits the ring along the first valid diagonal found; both halves start again at pass 0.
  // Without one the ring stays unfilled.
  void split_and_queue(Node* start, std::vector<Task>& tasks) {
    Node* a = start;
    do {
      for (Node* b = a->next->next; b != a->prev; b = b->next) {
        if (a->i != b->i && is_valid_diagonal(a, b)) {
          Node* c = split_ring(a, b);
          a = filter_points(a, false);
          c = filter_points(c, false);
          tasks.push_back({c, 0});
          tasks.push_back({a, 0});
          return;
        }
      }
      a = a->next;
    } while (a != start);
  }

  void clip_ring(Node* ear, int pass, std::vector<Task>& tasks) {
    if (pass == 0 && hashed_) index_curve(ear);
    Node* stop = ear;
    while (ear->prev != ear->next) {
      Node* prev = ear->prev;
      Node* next = ear->next;
      if (hashed_ ? is_ear_hashed(ear) : is_ear(ear)) {
        emit(prev, ear, next);
        remove_node(ear);
        // Going on past the next vertex gives fewer slivers than clipping around one vertex.
        ear = next->next;
        stop = next->next;
        continue;
      }
      ear = next;
      if (ear == stop) {
        if (pass == 0) {
          tasks.push_back({filter_points(ear, true), 1});
        } else if (pass == 1) {
          tasks.push_back({cure_local_intersections(filter_points(ear, true)), 2});
        } else {
          split_and_queue(ear, tasks);
        }
        return;
      }
    }
  }

  std::span<const double> coords_;
  std::size_t dim_;
  std::vector<std::size_t>& out_;
  // A deque keeps nodes in place as bridges and splits add more.
  std::deque<Node> nodes_;
  std::vector<Node*> scratch_;
  bool hashed_ = false;
  double min_x_ = 0.0;
  double min_y_ = 0.0;
  double inv_size_ = 0.0;
};

// Within 1e-12 in every coordinate: the ring repeats its first vertex at its end. A NaN
// difference fails the test, so such a vertex is kept.
bool closes_ring(const Point3& first, const Point3& last) {
  constexpr double kClose = 1e-12;
  return std::abs(first.x - last.x) < kClose && std::abs(first.y - last.y) < kClose &&
         std::abs(first.z - last.z) < kClose;
}

std::size_t usable_length(std::span<const Point3> ring) {
  if (ring.size() >= 2 && closes_ring(ring.front(), ring.back())) return ring.size() - 1;
  return ring.size();
}

}  // namespace

std::optional<std::vector<std::size_t>> ear_clip(std::span<const double> coords,
                                                 std::span<const std::size_t> hole_starts,
                                                 std::size_t dim) {
  if (dim < 2 || coords.size() % dim != 0) return std::nullopt;
  const std::size_t vertex_count = coords.size() / dim;
  // Nodes carry 32-bit positions.
  if (vertex_count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  std::size_t previous = 0;
  for (const std::size_t start : hole_starts) {
    if (start < previous || start > vertex_count) return std::nullopt;
    previous = start;
  }
  // Every comparison in the clipper assumes numbers; a NaN would only make it give up late.
  for (std::size_t v = 0; v < vertex_count; ++v) {
    if (!std::isfinite(coords[v * dim]) || !std::isfinite(coords[v * dim + 1])) return std::nullopt;
  }

  std::vector<std::size_t> triangles;
  const std::size_t outer_end = hole_starts.empty() ? vertex_count : hole_starts.front();
  if (outer_end < 3) return triangles;
  triangles.reserve((vertex_count + 2 * hole_starts.size()) * 3);
  Clipper clipper(coords, dim, triangles);
  Node* outer = clipper.linked_list(0, outer_end, true);
  if (outer->next == outer->prev) return triangles;
  if (!hole_starts.empty()) outer = clipper.eliminate_holes(hole_starts, vertex_count, outer);
  clipper.clip(outer, vertex_count);
  return triangles;
}

std::optional<TriangulatedPolygon> triangulate_with_holes(
    std::span<const Point3> outer, std::span<const std::vector<Point3>> holes) {
  if (outer.size() < 2) return std::nullopt;
  const std::size_t outer_len = usable_length(outer);
  if (outer_len < 3) return std::nullopt;

  std::size_t total = outer_len;
  for (const auto& hole : holes) total += usable_length(hole);
  TriangulatedPolygon result;
  result.vertices.reserve(total);
  std::vector<double> coords;
  coords.reserve(total * 2);
  std::vector<std::size_t> hole_starts;
  auto append = [&](std::span<const Point3> ring) {
    for (const Point3& p : ring) {
      result.vertices.push_back(p);
      coords.push_back(p.x);
      coords.push_back(p.y);
    }
  };
  append(outer.first(outer_len));
  for (const auto& hole : holes) {
    if (hole.empty()) continue;
    hole_starts.push_back(result.vertices.size());
    append(std::span(hole).first(usable_length(hole)));
  }

  auto answer = ear_clip(coords, hole_starts, 2);
  if (!answer || answer->empty() || answer->size() % 3 != 0) return std::nullopt;
  constexpr std::size_t kIndexLimit = std::size_t{1} << 32;
  result.triangles.reserve(answer->size() / 3);
  for (std::size_t k = 0; k < answer->size(); k += 3) {
    const std::size_t a = (*answer)[k], b = (*answer)[k + 1], c = (*answer)[k + 2];
    if (a >= kIndexLimit || b >= kIndexLimit || c >= kIndexLimit) continue;
    result.triangles.push_back(Triangle{{static_cast<std::uint32_t>(a),
                                         static_cast<std::uint32_t>(b),
                                         static_cast<std::uint32_t>(c)}});
  }
  if (result.triangles.empty()) return std::nullopt;
  return result;
}

}  // namespace brelo::core
