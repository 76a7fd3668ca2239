#include "core/polygon.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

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
  // The node's place in its pool, which indexes its NodeExtra.
  std::uint32_t id = 0;
  // A single-vertex hole: an inner vertex that must never be filtered away.
  bool steiner = false;
  // The corner is not convex, so the vertex can block an ear (kept for indexed rings).
  bool reflex = false;
  bool removed = false;
};
// The z-order walks of every ear test visit nodes scattered over memory: one cache line per
// node keeps those walks as fast as they can be.
static_assert(sizeof(Node) <= 64);

// What only the steps for large rings and many holes need of a node, kept apart so that the
// nodes of ordinary faces stay small; allocated once those steps switch on.
struct NodeExtra {
  // The next copy of the same vertex made by a bridge, so that a search that finds the vertex
  // finds its copies too; kept only while bridging through the indices.
  Node* twin = nullptr;
  // A non-convex vertex inside this node's ear, found by its last ear test: while neither
  // changes, the test would fail again. `watchers` heads the list of nodes so blocked by this
  // one.
  Node* blocker = nullptr;
  std::size_t watchers = std::numeric_limits<std::size_t>::max();
  // The node's place in the spatial index of the ring being clipped; it holds only while
  // `epoch` is that index's, so nodes of rings indexed before never touch it.
  std::uint32_t slot = 0;
  std::uint32_t epoch = 0;
  // The node's place around its ring when the ring was indexed; removals keep the order.
  std::uint32_t order = 0;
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
// On stars and combs the z-order range of a long ear covers much of the ring, while most ears
// end their walk long before. Once kLongScans ear tests of a ring have walked more than
// kZScanBudget nodes, the ring gets a k-d index of its non-convex corners, and from then on a
// walk past kZScanBudgetIndexed nodes goes on in the index.
constexpr std::size_t kZScanBudget = 256;
constexpr std::size_t kLongScans = 16;
constexpr std::size_t kZScanBudgetIndexed = 32;
// Holes are bridged through spatial indices of the ring's edges and vertices when there are
// more than kManyHoles of them and walking the ring once per hole would pass this many
// vertices; below, the walks cost less than building the indices.
constexpr std::size_t kManyHoles = 64;
constexpr std::size_t kBridgeWalks = std::size_t{1} << 22;
// The steps clipping may take: kStepFloor, and kStepsPerVertex more per vertex. Real outlines
// take a few dozen steps a vertex, and noisy rings of ten thousand vertices that cross
// themselves everywhere about 2,500, under the floor; a ring wound round one circle many
// times would take about its length squared, and stops here after a second or so even at a
// million vertices, where each step walks memory the caches no longer hold.
constexpr std::size_t kStepsPerVertex = 32;
constexpr std::size_t kStepFloor = std::size_t{1} << 25;
// How far from a triangle's side, as a share of the side's length squared (what the turn of
// the point computes), a vertex dropped as lying on that side may be and still cut it: the
// rounding of the turns that found it on the line of its neighbours.
constexpr double kOnSide = 0x1p-40;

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

// Every point of the box [x0, x1] x [y0, y1] lies strictly right of the line a-b, so none is
// in a counter-clockwise triangle with that edge. The computed turn of a point grows or falls
// with each of its coordinates alone, so the corners bound it for every point of the box as
// in_triangle computes it.
bool box_right_of(double ax, double ay, double bx, double by, double x0, double y0, double x1, double y1) {
  return cross(ax, ay, bx, by, x0, y0) < 0 && cross(ax, ay, bx, by, x1, y0) < 0 &&
         cross(ax, ay, bx, by, x0, y1) < 0 && cross(ax, ay, bx, by, x1, y1) < 0;
}

// The box lies wholly outside the counter-clockwise triangle (a, b, c), as in_triangle sees it.
bool box_outside(double ax, double ay, double bx, double by, double cx, double cy, double x0, double y0,
                 double x1, double y1) {
  return box_right_of(ax, ay, bx, by, x0, y0, x1, y1) || box_right_of(bx, by, cx, cy, x0, y0, x1, y1) ||
         box_right_of(cx, cy, ax, ay, x0, y0, x1, y1);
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

// The midpoint of a-b lies inside the ring (even-odd rule). Adds the nodes walked to `steps`.
bool middle_inside(const Node* a, const Node* b, std::size_t& steps) {
  const Node* p = a;
  bool inside = false;
  std::size_t walked = 0;
  const double px = (a->x + b->x) / 2;
  const double py = (a->y + b->y) / 2;
  do {
    const Node* n = p->next;
    if (((p->y > py) != (n->y > py)) && n->y != p->y &&
        px < (n->x - p->x) * (py - p->y) / (n->y - p->y) + p->x) {
      inside = !inside;
    }
    p = n;
    ++walked;
  } while (p != a);
  steps += walked;
  return inside;
}

// The diagonal a-b crosses an edge of the ring that does not end at a or b. Adds the nodes
// walked to `steps`.
bool intersects_ring(const Node* a, const Node* b, std::size_t& steps) {
  const Node* p = a;
  std::size_t walked = 0;
  do {
    const Node* n = p->next;
    ++walked;
    if (p->i != a->i && n->i != a->i && p->i != b->i && n->i != b->i &&
        intersects(*p, *n, *a, *b)) {
      steps += walked;
      return true;
    }
    p = n;
  } while (p != a);
  steps += walked;
  return false;
}

// Where m and p coincide: the sector of the ring at m holds the one at p.
bool sector_contains_sector(const Node* m, const Node* p) {
  return cross(*m->prev, *m, *p->prev) > 0 && cross(*p->next, *m, *m->next) > 0;
}

// a-b can split the ring into two rings that are each clipped on their own. Adds the nodes
// its walks over the ring visit to `steps`.
bool is_valid_diagonal(const Node* a, const Node* b, std::size_t& steps) {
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
  if (intersects_ring(a, b, steps)) return false;
  return touching || middle_inside(a, b, steps);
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


// A k-d tree over a fixed set of nodes, laid out in one array: each range holds its median
// at its middle, the halves before and after it split on the other axis. A count per range of
// the nodes marked active lets a search skip every range that holds none, so a search costs
// what the ranges near its region hold rather than what the ring holds.
class KdIndex {
 public:
  // Indexes `nodes` (reordering them), all inactive; place(node, slot) learns each one's place.
  template <class Place>
  void build(std::vector<Node*>& nodes, Place&& place) {
    items_.swap(nodes);
    active_.assign(items_.size(), 0);
    counts_.assign(2, 0);
    bounds_.assign(2, {});
    if (items_.empty()) return;
    std::vector<Range>& stack = stack_;
    stack.clear();
    stack.push_back({1, 0, items_.size(), 0});
    while (!stack.empty()) {
      const Range r = stack.back();
      stack.pop_back();
      if (r.id >= counts_.size()) {
        counts_.resize(2 * r.id + 2, 0);
        bounds_.resize(2 * r.id + 2);
      }
      // Tight bounds per range: bounds from the split planes alone stay wide where the
      // points line up, and a search would then open ranges it cannot use.
      Bounds& b = bounds_[r.id];
      b = {items_[r.lo]->x, items_[r.lo]->y, items_[r.lo]->x, items_[r.lo]->y};
      for (std::size_t k = r.lo; k < r.hi; ++k) {
        b.x0 = std::min(b.x0, items_[k]->x);
        b.y0 = std::min(b.y0, items_[k]->y);
        b.x1 = std::max(b.x1, items_[k]->x);
        b.y1 = std::max(b.y1, items_[k]->y);
      }
      if (r.leaf()) continue;
      const auto first = items_.begin();
      std::nth_element(first + static_cast<std::ptrdiff_t>(r.lo), first + static_cast<std::ptrdiff_t>(r.mid()),
                       first + static_cast<std::ptrdiff_t>(r.hi), [axis = r.axis](const Node* a, const Node* b) {
                         return axis == 0 ? a->x < b->x : a->y < b->y;
                       });
      stack.push_back(r.lower());
      stack.push_back(r.upper());
    }
    for (std::size_t k = 0; k < items_.size(); ++k) place(items_[k], static_cast<std::uint32_t>(k));
  }

  bool active(std::uint32_t slot) const { return active_[slot] != 0; }

  void set_active(std::uint32_t slot, bool on) {
    if ((active_[slot] != 0) == on) return;
    active_[slot] = on ? 1 : 0;
    Range r{1, 0, items_.size(), 0};
    while (true) {
      counts_[r.id] = on ? counts_[r.id] + 1 : counts_[r.id] - 1;
      if (r.leaf() || slot == r.mid()) return;
      r = slot < r.mid() ? r.lower() : r.upper();
    }
  }

  // Calls visit(node) for the active nodes of every range that skip(x0, y0, x1, y1) keeps,
  // given the range's bounds, until visit returns true; returns whether it did. Adds the
  // ranges it opened to `steps`.
  template <class Skip, class Visit>
  bool search(Skip&& skip, Visit&& visit, std::size_t& steps) {
    if (items_.empty()) return false;
    std::vector<Range>& stack = stack_;
    stack.clear();
    stack.push_back({1, 0, items_.size(), 0});
    // A range costs at most a leaf's worth of visits.
    std::size_t opened = 0;
    bool found = false;
    while (!stack.empty() && !found) {
      const Range r = stack.back();
      stack.pop_back();
      ++opened;
      const Bounds& b = bounds_[r.id];
      if (counts_[r.id] == 0 || skip(b.x0, b.y0, b.x1, b.y1)) continue;
      if (r.leaf()) {
        for (std::size_t k = r.lo; k < r.hi && !found; ++k) found = active_[k] != 0 && visit(items_[k]);
        continue;
      }
      found = active_[r.mid()] != 0 && visit(items_[r.mid()]);
      stack.push_back(r.upper());
      stack.push_back(r.lower());
    }
    steps += opened * kLeaf;
    return found;
  }

 private:
  static constexpr std::size_t kLeaf = 8;
  // A range of items_ and its place in the implicit tree: range id's halves are 2·id and
  // 2·id + 1, either side of its median, split on the other axis.
  struct Range {
    std::size_t id;
    std::size_t lo;
    std::size_t hi;
    int axis;
    bool leaf() const { return hi - lo <= kLeaf; }
    std::size_t mid() const { return lo + (hi - lo) / 2; }
    Range lower() const { return {2 * id, lo, mid(), 1 - axis}; }
    Range upper() const { return {2 * id + 1, mid() + 1, hi, 1 - axis}; }
  };
  struct Bounds {
    double x0, y0, x1, y1;
  };
  std::vector<Node*> items_;
  std::vector<std::uint8_t> active_;
  std::vector<std::uint32_t> counts_;
  std::vector<Bounds> bounds_;
  std::vector<Range> stack_;
};

// A uniform grid over the polygon whose cells list the nodes whose edge (to the next node)
// passes through them, about one cell per vertex. Nothing is taken out: a node whose edge has
// changed is listed again for its new edge, and a search takes each listed node's edge as it
// is now. A node removed while bridging was a repeat or lay on the line of its neighbours,
// so the edge that replaced its own starts at the node before it, which the search takes in
// its place; listing the merged edge again instead would walk every cell of a line that
// grows hole by hole. Likewise a bridge's copy of an outer vertex carries on that vertex's old
// edge, so each listed node stands for its copies' edges too.
class EdgeGrid {
 public:
  // False when the box has no area: the grid would have no cells to spread over.
  bool set_up(double min_x, double min_y, double max_x, double max_y, std::size_t count) {
    const double w = max_x - min_x;
    const double h = max_y - min_y;
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || count == 0) return false;
    const double n = static_cast<double>(count);
    cols_ = static_cast<std::size_t>(std::clamp(std::sqrt(n * w / h), 1.0, n));
    rows_ = static_cast<std::size_t>(std::clamp(n / static_cast<double>(cols_), 1.0, n));
    min_x_ = min_x;
    min_y_ = min_y;
    x_scale_ = static_cast<double>(cols_) / w;
    y_scale_ = static_cast<double>(rows_) / h;
    row_height_ = h / static_cast<double>(rows_);
    head_.assign(cols_ * rows_, kNone);
    entries_.clear();
    return true;
  }

  std::size_t cols() const { return cols_; }
  std::size_t col_of(double x) const { return cell((x - min_x_) * x_scale_, cols_); }
  std::size_t row_of(double y) const { return cell((y - min_y_) * y_scale_, rows_); }

  // Lists p's edge in every cell it passes through. Per row the edge's extent is widened by
  // one cell each way, so that rounding at a row's border cannot leave out a cell it touches.
  void add(Node* p) {
    const Node* q = p;
    const Node* n = p->next;
    const std::size_t r0 = row_of(std::min(q->y, n->y));
    const std::size_t r1 = row_of(std::max(q->y, n->y));
    if (r0 == r1) {
      put(p, r0, col_of(std::min(q->x, n->x)), col_of(std::max(q->x, n->x)));
      return;
    }
    const double y_min = std::min(q->y, n->y), y_max = std::max(q->y, n->y);
    const double slope = (n->x - q->x) / (n->y - q->y);
    for (std::size_t r = r0; r <= r1; ++r) {
      const double band_lo = std::max(y_min, min_y_ + static_cast<double>(r) * row_height_);
      const double band_hi = std::min(y_max, min_y_ + static_cast<double>(r + 1) * row_height_);
      const double xa = q->x + (band_lo - q->y) * slope;
      const double xb = q->x + (band_hi - q->y) * slope;
      const std::size_t c0 = col_of(std::min(xa, xb));
      const std::size_t c1 = col_of(std::max(xa, xb));
      put(p, r, c0 > 0 ? c0 - 1 : 0, std::min(c1 + 1, cols_ - 1));
    }
  }

  // Calls visit(node) for each node listed in the cell and its copies, twin(node) giving the
  // next copy. Adds the nodes it walks to `steps`: where many holes bridge to one vertex its
  // copies pile up in one cell, and every later ray through that cell walks them all.
  template <class Twin, class Visit>
  void for_each(std::size_t col, std::size_t row, Twin&& twin, Visit&& visit, std::size_t& steps) const {
    std::size_t walked = 0;
    for (std::size_t e = head_[row * cols_ + col]; e != kNone; e = entries_[e].next) {
      for (Node* t = entries_[e].node; t != nullptr; t = twin(t)) {
        Node* p = t;
        ++walked;
        while (p->removed) {
          p = p->prev;
          ++walked;
        }
        visit(p);
      }
    }
    steps += walked;
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  struct Entry {
    Node* node;
    std::size_t next;
  };

  static std::size_t cell(double t, std::size_t count) {
    if (!(t > 0)) return 0;
    if (t >= static_cast<double>(count)) return count - 1;
    return std::min(static_cast<std::size_t>(t), count - 1);
  }

  void put(Node* p, std::size_t row, std::size_t c0, std::size_t c1) {
    for (std::size_t c = c0; c <= c1; ++c) {
      std::size_t& head = head_[row * cols_ + c];
      entries_.push_back({p, head});
      head = entries_.size() - 1;
    }
  }

  std::size_t cols_ = 0;
  std::size_t rows_ = 0;
  double min_x_ = 0.0;
  double min_y_ = 0.0;
  double x_scale_ = 0.0;
  double y_scale_ = 0.0;
  double row_height_ = 0.0;
  std::vector<std::size_t> head_;
  std::vector<Entry> entries_;
};

// A set of positions 0 … n−1 that finds the next member at or after a position in a few
// word steps: each level has a bit per non-empty word of the level below.
class NextSet {
 public:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  void reset(std::size_t n) {
    levels_.clear();
    do {
      n = (n + 63) / 64;
      levels_.emplace_back(n, 0);
    } while (n > 1);
  }

  void set(std::size_t i, bool on) {
    for (std::vector<std::uint64_t>& level : levels_) {
      std::uint64_t& word = level[i / 64];
      const std::uint64_t bit = std::uint64_t{1} << (i % 64);
      const bool was_empty = word == 0;
      word = on ? word | bit : word & ~bit;
      // The level above changes only when this word became empty or stopped being so.
      if ((word == 0) == was_empty) return;
      i /= 64;
    }
  }

  // The smallest member at or after i, or kNone.
  std::size_t next(std::size_t i) const {
    std::size_t level = 0;
    while (true) {
      if (level == levels_.size()) return kNone;
      const std::vector<std::uint64_t>& words = levels_[level];
      if (i / 64 >= words.size()) return kNone;
      const std::uint64_t bits = words[i / 64] & (~std::uint64_t{0} << (i % 64));
      if (bits != 0) {
        i = (i / 64) * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        break;
      }
      i = i / 64 + 1;
      ++level;
    }
    while (level > 0) {
      --level;
      i = i * 64 + static_cast<std::size_t>(std::countr_zero(levels_[level][i]));
    }
    return i;
  }

 private:
  std::vector<std::vector<std::uint64_t>> levels_;
};

// Nodes in chunks that never move, so that bridges and splits can add nodes while others
// point at them. Chunks of 512 bytes, as a deque's blocks: larger ones, once freed, merge into
// space the allocator hands back to the system, and each face would then fault its pages in
// anew, which costs more than the clipping of a ring of ten thousand vertices.
class NodePool {
 public:
  Node& emplace_back() {
    if (chunks_.empty() || used_ == kChunk) {
      chunks_.emplace_back(static_cast<Node*>(::operator new(kChunk * sizeof(Node))));
      used_ = 0;
    }
    // Each node is built when it is taken, so the memory of a chunk is written once, not
    // cleared up front and then filled.
    Node& n = *std::construct_at(chunks_.back().get() + used_++);
    n.id = static_cast<std::uint32_t>(count_++);
    return n;
  }

  std::size_t size() const { return count_; }

  template <class Visit>
  void for_each(Visit&& visit) {
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const std::size_t n = c + 1 == chunks_.size() ? used_ : kChunk;
      for (std::size_t k = 0; k < n; ++k) visit(chunks_[c].get()[k]);
    }
  }

 private:
  static constexpr std::size_t kChunk = 512 / sizeof(Node);
  // Nodes are trivially destructible: the chunks only give their memory back.
  struct Release {
    void operator()(Node* chunk) const { ::operator delete(chunk); }
  };
  static_assert(std::is_trivially_destructible_v<Node>);
  std::vector<std::unique_ptr<Node, Release>> chunks_;
  std::size_t used_ = 0;
  std::size_t count_ = 0;
};

class Clipper {
 public:
  // The epoch of the bridging search's vertices, never that of a blocker index.
  static constexpr std::uint32_t kBridgeEpoch = std::numeric_limits<std::uint32_t>::max();

  Clipper(std::span<const double> coords, std::size_t dim, std::vector<std::size_t>& out, std::size_t step_limit)
      : coords_(coords), dim_(dim), out_(out), step_limit_(step_limit) {}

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
    if (queue.size() > kManyHoles && queue.size() * vertex_count > kBridgeWalks && set_up_bridging(outer)) {
      for (Node* hole : queue) {
        if (out_of_steps()) break;
        outer = eliminate_hole_indexed(hole, outer);
      }
      bridging_ = false;
      return outer;
    }
    for (Node* hole : queue) {
      if (out_of_steps()) break;
      outer = eliminate_hole(hole, outer);
    }
    return outer;
  }

  // Clipping runs in passes: plain ears; then ears after dropping coincident and collinear
  // vertices; then after cutting off local self-intersections; last, the ring is split along a
  // valid diagonal and each half starts over. Every step removes a vertex or shrinks a ring,
  // so the work ends on any input; a ring that none of them can reduce is left unfilled. The
  // passes and halves wait on an explicit stack, so the input cannot deepen the call stack.
  //
  // On a ring that runs over itself (a curve wound round the same circle again and again)
  // ears keep being blocked and the passes keep splitting, each time over much of the ring:
  // the work grows with the square of the ring or worse. So the steps are counted, and once
  // they pass the limit every ring still open is filled by a fan instead. Real outlines, holes
  // and all, end far below the limit, and their triangles are the same as without it.
  std::size_t steps() const { return steps_; }

  void clip(Node* outer, std::size_t vertex_count) {
    if (vertex_count > kHashThreshold) set_up_hashing(vertex_count);
    std::vector<Task> tasks{{outer, 0}};
    while (!tasks.empty()) {
      const Task task = tasks.back();
      tasks.pop_back();
      if (out_of_steps()) {
        fan(task.ring);
      } else {
        clip_ring(task.ring, task.pass, tasks);
      }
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

  Node* copy_node(Node* from) {
    Node& n = nodes_.emplace_back();
    n.i = from->i;
    n.x = from->x;
    n.y = from->y;
    if (bridging_) {
      Node* const next_copy = extra(from).twin;
      extra(&n).twin = next_copy;
      extra(from).twin = &n;
    }
    return &n;
  }

  // Takes p out of its ring, keeping the blocker index in step: p leaves it and its
  // neighbours, whose corners changed, are marked again.
  void remove(Node* p) {
    remove_node(p);
    if (accel_) remove_indexed(p);
  }

  void remove_indexed(Node* p) {
    if (indexed(p)) {
      if (kd_built_) blockers_.set_active(extra(p).slot, false);
      convex_.set(extra(p).order, false);
      release(p);
    }
    mark(p->prev);
    mark(p->next);
  }

  bool indexed(const Node* p) { return accel_ && extra(p).epoch == epoch_; }

  // p's NodeExtra; the array grows to every node made so far only once a step needs it.
  NodeExtra& extra(const Node* p) {
    if (p->id >= extras_.size()) extras_.resize(nodes_.size());
    return extras_[p->id];
  }

  // Only a vertex whose corner is not convex can block an ear; the index holds exactly those.
  // p's corner has changed: its last ear test no longer holds, and when it turned convex it
  // blocks no ear any more.
  void mark(Node* p) {
    if (!indexed(p) || p->removed) return;
    const bool convex = cross(*p->prev, *p, *p->next) > 0;
    const bool was_blocking = p->reflex;
    p->reflex = !convex;
    NodeExtra& e = extra(p);
    if (kd_built_) blockers_.set_active(e.slot, !convex);
    e.blocker = nullptr;
    convex_.set(e.order, convex);
    if (convex && was_blocking) release(p);
  }

  // The nodes whose ear q blocked may be ears now: they become candidates again.
  void release(Node* q) {
    for (std::size_t w = extra(q).watchers; w != kNoWatch; w = watches_[w].next) {
      Node* p = watches_[w].node;
      NodeExtra& e = extra(p);
      if (e.blocker != q) continue;
      e.blocker = nullptr;
      if (!p->removed) convex_.set(e.order, cross(*p->prev, *p, *p->next) > 0);
    }
    extra(q).watchers = kNoWatch;
  }

  // Emits a triangle known to turn counter-clockwise.
  void emit(const Node* a, const Node* b, const Node* c) {
    out_.push_back(a->i);
    out_.push_back(b->i);
    out_.push_back(c->i);
  }

  // The vertices dropped from the ring as lying on the line of their neighbours, kept with
  // the edge that took their place (from the node where it starts, in ring order), so that
  // the triangle that edge ends up on can still be cut at them. Without that, a side of the
  // triangle would pass over a vertex where the edges of other faces end (a row of holes
  // whose sides line up is bridged along that line), and leave a crack there beside them.
  //
  // p leaves the ring: its position, unless it repeats the next, and the vertices on its edge
  // go on `into`'s edge, which now runs over p's.
  void pass_on_points(Node* p, Node* into, bool with_p = true) {
    const bool own = with_p && !equals(*p, *p->next);
    if (!own && (p->id >= edge_head_.size() || edge_head_[p->id] == kNoPoint)) return;
    if (edge_head_.size() < nodes_.size()) {
      edge_head_.resize(nodes_.size(), kNoPoint);
      edge_tail_.resize(nodes_.size(), kNoPoint);
    }
    std::uint32_t head = kNoPoint, tail = kNoPoint;
    if (own) {
      head = tail = static_cast<std::uint32_t>(on_edges_.size());
      on_edges_.push_back({p->i, kNoPoint});
    }
    if (edge_head_[p->id] != kNoPoint) {
      if (head == kNoPoint) {
        head = edge_head_[p->id];
      } else {
        on_edges_[tail].next = edge_head_[p->id];
      }
      tail = edge_tail_[p->id];
      edge_head_[p->id] = edge_tail_[p->id] = kNoPoint;
    }
    std::uint32_t& into_head = edge_head_[into->id];
    std::uint32_t& into_tail = edge_tail_[into->id];
    if (into_head == kNoPoint) {
      into_head = head;
    } else {
      on_edges_[into_tail].next = head;
    }
    into_tail = tail;
  }

  // p's edge has been replaced by a new one: the vertices kept with it do not lie on that.
  void forget_points(const Node* p) {
    if (p->id < edge_head_.size()) edge_head_[p->id] = edge_tail_[p->id] = kNoPoint;
  }

  // Appends to `chain` the vertices kept with a's edge that lie strictly between a and b on
  // their line, in order from a. The tip of a spike cut off the ring lies beyond an end and is
  // passed over; false when those between come out of order.
  bool points_between(const Node* a, const Node* b, std::vector<std::uint32_t>& chain) const {
    if (a->id >= edge_head_.size()) return true;
    const double dx = b->x - a->x, dy = b->y - a->y;
    const double reach = dx * dx + dy * dy;
    double before = 0.0;
    for (std::uint32_t k = edge_head_[a->id]; k != kNoPoint; k = on_edges_[k].next) {
      const std::uint32_t v = on_edges_[k].i;
      const double along = (px(v) - a->x) * dx + (py(v) - a->y) * dy;
      const double off = cross(a->x, a->y, b->x, b->y, px(v), py(v));
      if (!(along > 0.0) || !(along < reach) || !(std::abs(off) <= kOnSide * reach)) continue;
      if (!(along > before)) return false;
      before = along;
      chain.push_back(v);
    }
    return true;
  }

  // Emits the ear (a, b, c), cut at the dropped vertices its two ring sides pass over: a fan
  // from c over those on a-b, and from the last of them over those on b-c. Where they do not
  // lie along the sides as they should, the plain triangle.
  void emit_ear(Node* a, Node* b, Node* c) {
    if (edge_head_.empty() ||
        ((a->id >= edge_head_.size() || edge_head_[a->id] == kNoPoint) &&
         (b->id >= edge_head_.size() || edge_head_[b->id] == kNoPoint))) {
      emit(a, b, c);
      return;
    }
    std::vector<std::uint32_t>& first = chain_a_;
    std::vector<std::uint32_t>& second = chain_b_;
    first.assign(1, a->i);
    second.assign(1, b->i);
    const bool fits = points_between(a, b, first) && points_between(b, c, second);
    forget_points(a);
    forget_points(b);
    first.push_back(b->i);
    second.push_back(c->i);
    const std::uint32_t pivot = first[first.size() - 2];
    auto turns = [&](std::uint32_t u, std::uint32_t v, std::uint32_t w) {
      return cross(px(u), py(u), px(v), py(v), px(w), py(w)) > 0;
    };
    bool all_turn = fits;
    for (std::size_t k = 0; all_turn && k + 1 < first.size(); ++k) all_turn = turns(c->i, first[k], first[k + 1]);
    for (std::size_t k = 0; all_turn && k + 1 < second.size(); ++k) all_turn = turns(pivot, second[k], second[k + 1]);
    if (!all_turn) {
      emit(a, b, c);
      return;
    }
    // The fan from c ends with (c, pivot, b), which the fan from the pivot over b-c replaces.
    for (std::size_t k = 0; k + 2 < first.size(); ++k) emit_indices(c->i, first[k], first[k + 1]);
    for (std::size_t k = 0; k + 1 < second.size(); ++k) emit_indices(pivot, second[k], second[k + 1]);
  }

  void emit_indices(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    out_.push_back(a);
    out_.push_back(b);
    out_.push_back(c);
  }

  bool out_of_steps() const { return steps_ > step_limit_; }

  // Fills the ring by the triangles from `start` to each of its edges: linear work, whatever
  // the ring's shape. Where the ring runs over itself some of them overlap; each is turned
  // counter-clockwise and flat ones are dropped.
  void fan(Node* start) {
    for (Node* p = start->next; p->next != start; p = p->next) emit_oriented(start, p, p->next);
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
    if (!edge_head_.empty()) {
      pass_on_points(a, a2, false);
      forget_points(a);
    }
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
      ++steps_;
      Node* p = pending.back();
      pending.pop_back();
      if (p->removed) continue;
      if (p->next == p) return p;
      if (!p->steiner && (equals(*p, *p->next) || cross(*p->prev, *p, *p->next) == 0)) {
        Node* prev = p->prev;
        Node* next = p->next;
        pass_on_points(p, prev);
        remove(p);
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
    std::size_t walked = 0;
    do {
      ++walked;
      const Node* n = p->next;
      if (hy >= p->y && hy <= n->y && n->y != p->y) {
        const double x = p->x + (hy - p->y) * (n->x - p->x) / (n->y - p->y);
        if (x >= hx && x < qx) {
          qx = x;
          m = p->x > n->x ? p : p->next;
          // The hole touches this edge: its far end is a safe bridge.
          if (x == hx) {
            steps_ += walked;
            return m;
          }
        }
      }
      p = p->next;
    } while (p != outer);
    steps_ += walked;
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
    walked = 0;
    do {
      ++walked;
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
    steps_ += walked;
    return m;
  }

  // The spatial indices for bridging many holes: a grid of the ring's edges for the ray, a
  // k-d tree of every vertex for the search near the hit. The outer ring's vertices and edges
  // are in; each hole's join when it is bridged. False when the vertices span no area.
  bool set_up_bridging(Node* outer) {
    std::vector<Node*> all;
    all.reserve(nodes_.size());
    nodes_.for_each([&](Node& n) {
      if (!n.removed) all.push_back(&n);
    });
    if (all.empty()) return false;
    double min_x = all[0]->x, min_y = all[0]->y, max_x = min_x, max_y = min_y;
    for (const Node* n : all) {
      min_x = std::min(min_x, n->x);
      min_y = std::min(min_y, n->y);
      max_x = std::max(max_x, n->x);
      max_y = std::max(max_y, n->y);
    }
    if (!edges_.set_up(min_x, min_y, max_x, max_y, all.size())) return false;
    vertices_.build(all, [&](Node* q, std::uint32_t slot) {
      NodeExtra& e = extra(q);
      e.slot = slot;
      e.epoch = kBridgeEpoch;
    });
    bridging_ = true;
    Node* p = outer;
    do {
      join(p);
      p = p->next;
    } while (p != outer);
    return true;
  }

  // p is now on the outer ring: its edge can stop a ray and, unless it is a copy (found
  // through the vertex it copies), the vertex search can find it.
  void join(Node* p) {
    edges_.add(p);
    const NodeExtra& e = extra(p);
    if (e.epoch == kBridgeEpoch) vertices_.set_active(e.slot, true);
  }

  Node* eliminate_hole_indexed(Node* hole, Node* outer) {
    Node* bridge = find_hole_bridge_indexed(hole);
    if (bridge == nullptr) return outer;
    Node* back = split_ring(bridge, hole);
    // The ring now runs bridge → hole … back → copy of bridge → on: every edge from the bridge
    // to the hole's copy is new or newly on the ring; the bridge's copy has the bridge's old
    // edge, found through the bridge.
    for (Node* p = bridge; p != back->next; p = p->next) join(p);
    Node* kept = filter_points(back, false);
    if (bridge->removed) return kept;
    return filter_points(bridge, false);
  }

  // As find_hole_bridge, with the ray walked through the grid from the hole's cell until the
  // nearest hit is known, and the vertices near the ray searched in the k-d tree, a range
  // skipped when even its best corner would turn further from the ray than the best so far.
  // Equal candidates may be met in another order than the ring's, which can pick another of
  // equally good bridges.
  Node* find_hole_bridge_indexed(Node* hole) {
    const double hx = hole->x;
    const double hy = hole->y;
    double qx = std::numeric_limits<double>::infinity();
    Node* m = nullptr;
    const std::size_t row = edges_.row_of(hy);
    bool touching = false;
    for (std::size_t col = edges_.col_of(hx); col < edges_.cols() && !touching; ++col) {
      edges_.for_each(col, row, [&](Node* p) { return extra(p).twin; }, [&](Node* p) {
        if (touching) return;
        const Node* n = p->next;
        if (hy >= p->y && hy <= n->y && n->y != p->y) {
          const double x = p->x + (hy - p->y) * (n->x - p->x) / (n->y - p->y);
          if (x >= hx && x < qx) {
            qx = x;
            m = p->x > n->x ? p : p->next;
            touching = x == hx;
          }
        }
      }, steps_);
      ++steps_;
      if (m != nullptr && col >= edges_.col_of(qx)) break;
    }
    if (m == nullptr || touching) return m;

    const double mx = m->x;
    const double my = m->y;
    double ax = hx, ay = hy, bx = qx, by = hy, cx = mx, cy = my;
    if (cross(ax, ay, bx, by, cx, cy) < 0) {
      std::swap(bx, cx);
      std::swap(by, cy);
    }
    const double y_lo = std::min(hy, my);
    const double y_hi = std::max(hy, my);
    double tan_min = std::numeric_limits<double>::infinity();
    auto skip = [&](double x0, double y0, double x1, double y1) {
      if (x1 <= hx || x0 > mx || y1 < y_lo || y0 > y_hi || box_outside(ax, ay, bx, by, cx, cy, x0, y0, x1, y1)) {
        return true;
      }
      const double dy = (y0 <= hy && hy <= y1) ? 0.0 : std::min(std::abs(y0 - hy), std::abs(y1 - hy));
      return dy / (x1 - hx) > tan_min;
    };
    auto visit = [&](Node* found) {
      for (Node* p = found; p != nullptr; p = extra(p).twin) {
        ++steps_;
        if (p->removed || !(hx <= p->x && p->x <= mx && hx != p->x) ||
            !in_triangle(ax, ay, bx, by, cx, cy, p->x, p->y)) {
          continue;
        }
        const double tan = std::abs(hy - p->y) / (p->x - hx);
        if (locally_inside(p, hole) &&
            (tan < tan_min ||
             (tan == tan_min && (p->x < m->x || (p->x == m->x && sector_contains_sector(m, p)))))) {
          m = p;
          tan_min = tan;
        }
      }
      return false;
    };
    vertices_.search(skip, visit, steps_);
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
    steps_ += ring.size();
    for (std::size_t k = 0; k < ring.size(); ++k) {
      ring[k]->prev_z = k > 0 ? ring[k - 1] : nullptr;
      ring[k]->next_z = k + 1 < ring.size() ? ring[k + 1] : nullptr;
    }
    accel_ = false;
    work_ = 0;
    work_limit_ = 64 * ring.size() + 4096;
  }

  // Ear clipping that has worked well past the ring's size is on a ring where walks and ear
  // tests repeat (a comb's straight run, a star's long ears): from here on the ring's convex
  // corners are tracked for the walk and blocked ears remembered. Every step stays exact, so
  // the triangles are the same as without.
  void speed_up(Node* start) {
    around_.clear();
    Node* p = start;
    do {
      around_.push_back(p);
      p = p->next;
    } while (p != start);
    steps_ += around_.size();
    accel_ = true;
    ++epoch_;
    kd_built_ = false;
    long_scans_ = 0;
    convex_.reset(around_.size());
    watches_.clear();
    for (std::size_t k = 0; k < around_.size(); ++k) {
      Node* q = around_[k];
      NodeExtra& e = extra(q);
      e.order = static_cast<std::uint32_t>(k);
      e.epoch = epoch_;
      e.watchers = kNoWatch;
      q->reflex = false;
    }
    for (Node* q : around_) mark(q);
  }

  // The k-d index of the ring's non-convex corners, built on the first ear test that needs it.
  void build_blockers() {
    std::vector<Node*>& live = scratch_;
    live.clear();
    for (Node* q : around_) {
      if (!q->removed) live.push_back(q);
    }
    blockers_.build(live, [&](Node* q, std::uint32_t slot) {
      NodeExtra& e = extra(q);
      e.slot = slot;
      e.epoch = epoch_;
    });
    for (Node* q : around_) {
      if (!q->removed && q->reflex) blockers_.set_active(extra(q).slot, true);
    }
    steps_ += around_.size();
    kd_built_ = true;
  }

  // Remembers that q blocks the ear at `ear`: the ear leaves the candidates of the walk until
  // its corner or q changes. False, the ear test's answer.
  bool blocked_by(Node* ear, Node* q) {
    if (!accel_) return false;
    extra(ear).blocker = q;
    watches_.push_back({ear, extra(q).watchers});
    extra(q).watchers = watches_.size() - 1;
    convex_.set(extra(ear).order, false);
    return false;
  }

  // The node the walk from `ear` round the ring would test next as an ear, or `stop` if the
  // walk would reach it first. Only a convex corner can be an ear, so the walk jumps over
  // the others: a lap over a long run of straight or reflex corners that yields one ear each
  // time would otherwise make the clipping quadratic.
  Node* next_candidate(Node* ear, Node* stop) {
    const std::size_t count = around_.size();
    const std::size_t ear_order = extra(ear).order;
    auto distance = [&](const Node* p) {
      const std::size_t d = (extra(p).order + count - ear_order) % count;
      return d == 0 ? count : d;
    };
    std::size_t k = convex_.next(ear_order + 1);
    if (k == NextSet::kNone) k = convex_.next(0);
    const std::size_t to_candidate = k == NextSet::kNone ? count : distance(around_[k]);
    if (distance(stop) <= to_candidate) return stop;
    return around_[k];
  }

  // p blocks the ear (a, b, c): it lies in it at a corner that is not convex.
  static bool blocks(const Node& a, const Node& b, const Node& c, const Node* p) {
    return in_triangle_except_first(a, b, c, *p) && !(cross(*p->prev, *p, *p->next) > 0);
  }

  bool is_ear(const Node* ear) {
    const Node& a = *ear->prev;
    const Node& b = *ear;
    const Node& c = *ear->next;
    if (!(cross(a, b, c) > 0)) return false;
    const double x0 = std::min({a.x, b.x, c.x}), y0 = std::min({a.y, b.y, c.y});
    const double x1 = std::max({a.x, b.x, c.x}), y1 = std::max({a.y, b.y, c.y});
    std::size_t walked = 0;
    bool clear = true;
    for (const Node* p = c.next; p != &a && clear; p = p->next) {
      ++walked;
      clear = !(p->x >= x0 && p->x <= x1 && p->y >= y0 && p->y <= y1 && blocks(a, b, c, p));
    }
    steps_ += walked;
    return clear;
  }

  // As is_ear, visiting only the indexed nodes near the ear's box.
  //
  // A failed test is remembered: the ear leaves the candidates of the walk until its corner
  // or its blocker changes, so that laps round the ring do not test it again in vain.
  bool is_ear_indexed(Node* ear) {
    if (!kd_built_) build_blockers();
    const Node& a = *ear->prev;
    const Node& b = *ear;
    const Node& c = *ear->next;
    if (!(cross(a, b, c) > 0)) return false;
    const double x0 = std::min({a.x, b.x, c.x}), y0 = std::min({a.y, b.y, c.y});
    const double x1 = std::max({a.x, b.x, c.x}), y1 = std::max({a.y, b.y, c.y});
    auto skip = [&](double bx0, double by0, double bx1, double by1) {
      return bx1 < x0 || bx0 > x1 || by1 < y0 || by0 > y1 ||
             box_outside(a.x, a.y, b.x, b.y, c.x, c.y, bx0, by0, bx1, by1);
    };
    Node* blocker = nullptr;
    auto hit = [&](Node* p) {
      if (p->x >= x0 && p->x <= x1 && p->y >= y0 && p->y <= y1 && p != &a && p != &b && p != &c &&
          blocks(a, b, c, p)) {
        blocker = p;
        return true;
      }
      return false;
    };
    if (!blockers_.search(skip, hit, steps_)) return true;
    return blocked_by(ear, blocker);
  }

  // As is_ear, visiting the nodes whose z-order key lies within the ear's box, from the ear
  // outwards; past kZScanBudget of them the k-d index answers instead.
  bool is_ear_hashed(Node* ear) {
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
    // over() is asked before each step: true hands the test to the k-d index.
    auto walk = [&](auto&& over) {
      Node* p = ear->prev_z;
      Node* n = ear->next_z;
      while (p != nullptr && p->z >= min_z && n != nullptr && n->z <= max_z) {
        if (over()) return is_ear_indexed(ear);
        if (hit(p)) return blocked_by(ear, p);
        p = p->prev_z;
        if (hit(n)) return blocked_by(ear, n);
        n = n->next_z;
      }
      for (; p != nullptr && p->z >= min_z; p = p->prev_z) {
        if (over()) return is_ear_indexed(ear);
        if (hit(p)) return blocked_by(ear, p);
      }
      for (; n != nullptr && n->z <= max_z; n = n->next_z) {
        if (over()) return is_ear_indexed(ear);
        if (hit(n)) return blocked_by(ear, n);
      }
      return true;
    };
    if (!accel_) {
      // Most rings never need the faster steps: the walk only counts its steps towards them,
      // in a local that stays in a register.
      std::size_t steps = 0;
      const bool ear_found = walk([&] {
        ++steps;
        return false;
      });
      work_ += steps;
      steps_ += steps;
      return ear_found;
    }
    std::size_t budget = kd_built_ ? kZScanBudgetIndexed : kZScanBudget;
    // Past the budget: the index answers if it is there or this ring has earned it; else the
    // walk goes on.
    return walk([&] {
      ++steps_;
      if (budget > 0) {
        --budget;
        return false;
      }
      if (kd_built_) return true;
      budget = std::numeric_limits<std::size_t>::max();
      return ++long_scans_ >= kLongScans;
    });
  }

  // Cuts off each place where an edge crosses the edge after next, with the triangle between.
  Node* cure_local_intersections(Node* start) {
    Node* p = start;
    do {
      ++steps_;
      Node* a = p->prev;
      Node* b = p->next->next;
      if (!equals(*a, *b) && intersects(*a, *p, *p->next, *b) && locally_inside(a, b) &&
          locally_inside(b, a)) {
        emit_oriented(a, p, b);
        Node* q = p->next;
        forget_points(a);
        remove(p);
        remove(q);
        p = start = b;
      }
      p = p->next;
    } while (p != start);
    return filter_points(p, true);
  }

  // Splits the ring along the first valid diagonal found; both halves start again at pass 0.
  // Without one the ring stays unfilled; past the step limit it is filled by a fan.
  void split_and_queue(Node* start, std::vector<Task>& tasks) {
    // Counted in a local, which stays in a register through the search.
    std::size_t steps = steps_;
    Node* a = start;
    do {
      for (Node* b = a->next->next; b != a->prev; b = b->next) {
        if (steps > step_limit_) {
          steps_ = steps;
          fan(a);
          return;
        }
        ++steps;
        if (a->i != b->i && is_valid_diagonal(a, b, steps)) {
          steps_ = steps;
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
    steps_ = steps;
  }

  void clip_ring(Node* ear, int pass, std::vector<Task>& tasks) {
    if (pass == 0 && hashed_) index_curve(ear);
    Node* stop = ear;
    while (ear->prev != ear->next) {
      if (out_of_steps()) {
        fan(ear);
        return;
      }
      ++steps_;
      if (hashed_ && !accel_ && work_ > work_limit_) speed_up(ear);
      Node* prev = ear->prev;
      Node* next = ear->next;
      if (hashed_ ? is_ear_hashed(ear) : is_ear(ear)) {
        emit_ear(prev, ear, next);
        remove(ear);
        // Going on past the next vertex gives fewer slivers than clipping around one vertex.
        ear = next->next;
        stop = next->next;
        continue;
      }
      if (accel_) {
        ear = next_candidate(ear, stop);
      } else {
        ++work_;
        ear = next;
      }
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
  // Every loop of the clipping adds what it walks; past the limit the rest is fanned.
  std::size_t steps_ = 0;
  std::size_t step_limit_;
  NodePool nodes_;
  // The dropped vertices kept with each edge (see pass_on_points): singly linked lists in
  // on_edges_, their first and last entries by the id of the node the edge starts at. Empty
  // until the first vertex is dropped.
  static constexpr std::uint32_t kNoPoint = std::numeric_limits<std::uint32_t>::max();
  struct OnEdge {
    std::uint32_t i;
    std::uint32_t next;
  };
  std::vector<OnEdge> on_edges_;
  std::vector<std::uint32_t> edge_head_;
  std::vector<std::uint32_t> edge_tail_;
  std::vector<std::uint32_t> chain_a_;
  std::vector<std::uint32_t> chain_b_;
  std::vector<Node*> scratch_;
  bool hashed_ = false;
  double min_x_ = 0.0;
  double min_y_ = 0.0;
  double inv_size_ = 0.0;
  KdIndex blockers_;
  bool kd_built_ = false;
  bool accel_ = false;
  std::size_t work_ = 0;
  std::size_t work_limit_ = 0;
  std::size_t long_scans_ = 0;
  // The indexed ring in its order, and which of its live corners are convex.
  std::vector<Node*> around_;
  // Convex corners not known to be blocked: the only nodes the walk needs to test.
  NextSet convex_;
  struct Watch {
    Node* node;
    std::size_t next;
  };
  static constexpr std::size_t kNoWatch = std::numeric_limits<std::size_t>::max();
  std::vector<Watch> watches_;
  std::uint32_t epoch_ = 0;
  std::vector<NodeExtra> extras_;
  bool bridging_ = false;
  EdgeGrid edges_;
  KdIndex vertices_;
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

// Rounds of flips flip_flat_triangles makes at most: a flat triangle whose neighbour is flat as
// well waits for a round after the neighbour's.
constexpr int kFlipRounds = 4;

// See flip_flat_triangles; returns the steps taken.
std::size_t flips_of(std::span<const double> coords, std::size_t dim, std::vector<std::size_t>& out) {
  const auto x = [&](std::size_t v) { return coords[v * dim]; };
  const auto y = [&](std::size_t v) { return coords[v * dim + 1]; };
  const auto turn = [&](std::size_t a, std::size_t b, std::size_t c) { return cross(x(a), y(a), x(b), y(b), x(c), y(c)); };
  const std::size_t count = out.size() / 3;
  // Where triangle t is flat: the place (0 to 2) of its corner that lies strictly between the
  // ends of its longest side; 3 where it has area.
  const auto flat_corner = [&](std::size_t t) {
    const std::size_t* c = &out[3 * t];
    double longest = 0.0;
    int from = 3;
    for (int k = 0; k < 3; ++k) {
      const double dx = x(c[(k + 1) % 3]) - x(c[k]), dy = y(c[(k + 1) % 3]) - y(c[k]);
      if (const double l = dx * dx + dy * dy; l > longest) {
        longest = l;
        from = k;
      }
    }
    if (from == 3) return 3;
    const std::size_t a = c[from], b = c[(from + 1) % 3], m = c[(from + 2) % 3];
    if (!(std::abs(turn(a, b, m)) <= kOnSide * longest)) return 3;
    const double along = (x(m) - x(a)) * (x(b) - x(a)) + (y(m) - y(a)) * (y(b) - y(a));
    return along > 0.0 && along < longest ? (from + 2) % 3 : 3;
  };
  std::vector<std::size_t> flat;
  for (std::size_t t = 0; t < count; ++t) {
    if (flat_corner(t) != 3) flat.push_back(t);
  }
  // The scan is paid for by the clipping that made the triangles: only the table and the flips
  // count.
  if (flat.empty()) return 0;
  std::size_t steps = 0;
  // Each side, from its first corner to its second, to the triangle that runs it; a side two
  // triangles run alike belongs to neither.
  constexpr std::size_t kShared = std::numeric_limits<std::size_t>::max();
  const auto side = [](std::size_t a, std::size_t b) { return std::uint64_t{a} << 32 | std::uint64_t{b}; };
  std::unordered_map<std::uint64_t, std::size_t> runs;
  runs.reserve(3 * count);
  for (std::size_t t = 0; t < count; ++t) {
    for (int k = 0; k < 3; ++k) {
      const auto [at, added] = runs.emplace(side(out[3 * t + k], out[3 * t + (k + 1) % 3]), t);
      if (!added) at->second = kShared;
    }
  }
  steps += 3 * count;
  for (int round = 0; round < kFlipRounds && !flat.empty(); ++round) {
    std::vector<std::size_t> waiting;
    for (const std::size_t t : flat) {
      ++steps;
      const int k = flat_corner(t);
      if (k == 3) continue;
      // t runs (a, b, m), m between a and b; the triangle across runs (b, a, w).
      const std::size_t m = out[3 * t + k], a = out[3 * t + (k + 1) % 3], b = out[3 * t + (k + 2) % 3];
      const auto across = runs.find(side(b, a));
      const auto own = runs.find(side(a, b));
      if (across == runs.end() || across->second == kShared || own == runs.end() || own->second != t) continue;
      const std::size_t u = across->second;
      if (flat_corner(u) != 3) {
        waiting.push_back(t);
        continue;
      }
      std::size_t w = out[3 * u];
      for (int j = 0; j < 3; ++j) {
        if (out[3 * u + j] != a && out[3 * u + j] != b) w = out[3 * u + j];
      }
      // (b, m, w) and (m, a, w) split the triangle across at m.
      if (!(turn(b, m, w) > 0.0) || !(turn(m, a, w) > 0.0) || runs.contains(side(m, w)) || runs.contains(side(w, m))) {
        continue;
      }
      out[3 * t] = b;
      out[3 * t + 1] = m;
      out[3 * t + 2] = w;
      out[3 * u] = m;
      out[3 * u + 1] = a;
      out[3 * u + 2] = w;
      runs.erase(side(a, b));
      runs.erase(side(b, a));
      runs[side(m, w)] = t;
      runs[side(w, b)] = t;
      runs[side(w, m)] = u;
      runs[side(m, a)] = u;
    }
    flat = std::move(waiting);
  }
  return steps;
}

}  // namespace

std::size_t default_clip_steps(std::size_t vertex_count) {
  // Vertex counts fit 32 bits (ear_clip refuses more), so the product cannot wrap.
  return kStepFloor + kStepsPerVertex * vertex_count;
}

std::optional<std::vector<std::size_t>> ear_clip(std::span<const double> coords,
                                                 std::span<const std::size_t> hole_starts,
                                                 std::size_t dim, std::size_t step_limit, ExpansionBudget* work) {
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
  std::size_t limit = step_limit == 0 ? default_clip_steps(vertex_count) : step_limit;
  // The file's work bounds the steps of all its calls together: a call that runs out of it
  // ends as one past its own limit, and its steps refuse the file.
  if (work == nullptr) work = current_budget();
  if (work != nullptr) limit = static_cast<std::size_t>(std::min<std::uint64_t>(limit, work->work_left() / kWorkPerClipStep));
  Clipper clipper(coords, dim, triangles, limit);
  struct Charge {
    const Clipper& clipper;
    ExpansionBudget* work;
    ~Charge() {
      if (work != nullptr) work->take_work(times(clipper.steps(), kWorkPerClipStep));
    }
  } charge{clipper, work};
  Node* outer = clipper.linked_list(0, outer_end, true);
  if (outer->next == outer->prev) return triangles;
  if (!hole_starts.empty()) outer = clipper.eliminate_holes(hole_starts, vertex_count, outer);
  clipper.clip(outer, vertex_count);
  return triangles;
}

void flip_flat_triangles(std::span<const double> coords, std::size_t dim, std::vector<std::size_t>& triangles,
                         ExpansionBudget* work) {
  if (dim < 2 || coords.size() % dim != 0 || triangles.size() % 3 != 0) return;
  const std::size_t vertex_count = coords.size() / dim;
  // A side is keyed by its two corners in 32 bits each.
  if (vertex_count > std::numeric_limits<std::uint32_t>::max()) return;
  if (std::any_of(triangles.begin(), triangles.end(), [&](std::size_t v) { return v >= vertex_count; })) return;
  const std::size_t steps = flips_of(coords, dim, triangles);
  if (work == nullptr) work = current_budget();
  if (work != nullptr) work->take_work(times(steps, kWorkPerClipStep));
}

std::optional<TriangulatedPolygon> triangulate_with_holes(
    std::span<const Point3> outer, std::span<const std::vector<Point3>> holes, ExpansionBudget* work) {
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

  auto answer = ear_clip(coords, hole_starts, 2, 0, work);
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
