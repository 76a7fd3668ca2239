#include "ifc/csg/bsp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ifc/decode/vectors.hpp"

namespace brelo::ifc {

namespace {

// A vertex closer to a plane than this lies in it.
constexpr double kEpsilon = 1e-5;

constexpr std::uint8_t kCoplanar = 0;
constexpr std::uint8_t kFront = 1;
constexpr std::uint8_t kBack = 2;
constexpr std::uint8_t kSpanning = 3;

constexpr std::size_t kMinPieces = 200'000;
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
};

// Polygons are held once, in the operation's table; lists and nodes hold their positions.
using PolygonList = std::vector<std::uint32_t>;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct Node {
  bool has_plane = false;
  Plane plane;
  PolygonList polygons;  // those lying in the node's plane
  std::uint32_t front = kNone;
  std::uint32_t back = kNone;
};

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 to_vec(const core::Point3& p) { return {p.x, p.y, p.z}; }

// Whether the first three vertices of a polygon span a plane.
bool spans_plane(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 n = cross(b - a, c - a);
  const double nn = dot(n, n);
  return nn > 0.0 && std::isfinite(nn);
}

// The state of one boolean operation: the vertex pool, the polygons, the nodes of both trees,
// scratch space and the counts against the budget.
class Bsp {
 public:
  explicit Bsp(std::size_t budget) : budget_(budget) {}

  bool over() const { return over_; }

  // One polygon per usable triangle, in triangle order; `reversed` takes every triangle with
  // its winding reversed.
  PolygonList mesh_to_polygons(MeshRef mesh, bool reversed) {
    PolygonList out;
    out.reserve(mesh.triangles.size());
    pool_.reserve(pool_.size() + 3 * mesh.triangles.size());
    polygons_.reserve(polygons_.size() + mesh.triangles.size());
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
      const Vec3 run[3] = {a, b, c};
      if (!add_polygon(run, Plane{normal, w}, out)) break;
    }
    return out;
  }

  std::uint32_t new_node() {
    nodes_.emplace_back();
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  // Extends the tree under `root` by `list`. A node without a plane takes the plane of the
  // first polygon given to it, and that polygon stays in the node: sent through the split it
  // could, with rounding, land on one side and define the same plane again one level down,
  // for ever.
  void build(std::uint32_t root, PolygonList list) {
    std::vector<Work> stack;
    stack.push_back({root, std::move(list)});
    PolygonList coplanar_back;
    while (!stack.empty() && !over_) {
      Work work = std::move(stack.back());
      stack.pop_back();
      if (work.list.empty()) continue;
      std::size_t start = 0;
      if (!nodes_[work.node].has_plane) {
        nodes_[work.node].has_plane = true;
        nodes_[work.node].plane = polygons_[work.list.front()].plane;
        nodes_[work.node].polygons.push_back(work.list.front());
        start = 1;
      }
      const Plane plane = nodes_[work.node].plane;
      PolygonList front = spare(), back = spare();
      coplanar_back.clear();
      for (std::size_t i = start; i < work.list.size() && !over_; ++i) {
        split(plane, work.list[i], nodes_[work.node].polygons, coplanar_back, front, back);
      }
      recycle(std::move(work.list));
      PolygonList& own = nodes_[work.node].polygons;
      own.insert(own.end(), coplanar_back.begin(), coplanar_back.end());
      push_child(stack, work.node, &Node::back, std::move(back));
      push_child(stack, work.node, &Node::front, std::move(front));
    }
  }

  // Turns the tree under `root` inside out.
  void invert(std::uint32_t root) {
    walk(root, [&](Node& node) {
      for (const std::uint32_t i : node.polygons) {
        Polygon& p = polygons_[i];
        std::reverse(pool_.begin() + p.first, pool_.begin() + p.first + p.count);
        p.plane = flipped(p.plane);
      }
      node.plane = flipped(node.plane);
      std::swap(node.front, node.back);
    });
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
      if (!node.has_plane) {
        out.insert(out.end(), work.list.begin(), work.list.end());
        recycle(std::move(work.list));
        continue;
      }
      PolygonList front = spare(), back = spare();
      coplanar_front.clear();
      coplanar_back.clear();
      for (const std::uint32_t p : work.list) {
        split(node.plane, p, coplanar_front, coplanar_back, front, back);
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

  // Every polygon list of the tree under `a` replaced by its parts outside the tree under `b`.
  void clip_to(std::uint32_t a, std::uint32_t b) {
    walk(a, [&](Node& node) {
      if (over_ || node.polygons.empty()) return;
      node.polygons = clip_polygons(b, std::move(node.polygons));
    });
  }

  // The polygons of the tree under `root`, node first, then the front subtree, then the back
  // one; the tree is left without polygons.
  PolygonList take_all(std::uint32_t root) {
    PolygonList out;
    walk(root, [&](Node& node) {
      out.insert(out.end(), node.polygons.begin(), node.polygons.end());
      node.polygons.clear();
    });
    return out;
  }

  // A fan of triangles over each polygon, with vertices of its own; `reversed` gives every
  // triangle the opposite winding. None when the vertices would not fit 32-bit indices.
  std::optional<LocalMesh> to_mesh(const PolygonList& list, bool reversed) const {
    LocalMesh mesh;
    std::size_t vertex_count = 0, triangle_count = 0;
    for (const std::uint32_t i : list) {
      vertex_count += polygons_[i].count;
      triangle_count += polygons_[i].count - 2;
    }
    if (vertex_count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    mesh.vertices.reserve(vertex_count);
    mesh.triangles.reserve(triangle_count);
    for (const std::uint32_t i : list) {
      const Polygon& p = polygons_[i];
      const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      for (std::uint32_t k = 0; k < p.count; ++k) {
        const Vec3& v = pool_[p.first + k];
        mesh.vertices.push_back({v.x, v.y, v.z});
      }
      for (std::uint32_t m = 1; m + 1 < p.count; ++m) {
        mesh.triangles.push_back(reversed ? core::Triangle{{base, base + m + 1, base + m}}
                                          : core::Triangle{{base, base + m, base + m + 1}});
      }
    }
    return mesh;
  }

 private:
  struct Work {
    std::uint32_t node;
    PolygonList list;
  };

  static Plane flipped(const Plane& p) { return {p.normal * -1.0, -p.w}; }

  // Lists are made and dropped at every node a walk passes; their storage is reused.
  PolygonList spare() {
    if (spares_.empty()) return {};
    PolygonList list = std::move(spares_.back());
    spares_.pop_back();
    return list;
  }
  void recycle(PolygonList list) {
    if (list.capacity() == 0) return;
    list.clear();
    spares_.push_back(std::move(list));
  }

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
      visit(nodes_[n]);
      if (nodes_[n].back != kNone) stack.push_back(nodes_[n].back);
      if (nodes_[n].front != kNone) stack.push_back(nodes_[n].front);
    }
  }

  // Appends a polygon over `run` to the table and its position to `out`; false (and over
  // budget) when the table or the pool would outgrow 32-bit positions.
  bool add_polygon(std::span<const Vec3> run, const Plane& plane, PolygonList& out) {
    if (pool_.size() + run.size() >= kNone || polygons_.size() + 1 >= kNone) {
      over_ = true;
      return false;
    }
    out.push_back(static_cast<std::uint32_t>(polygons_.size()));
    polygons_.push_back(Polygon{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(run.size()),
                                plane});
    pool_.insert(pool_.end(), run.begin(), run.end());
    return true;
  }

  // Appends a piece of a split polygon, unless its first three vertices span no plane. The
  // piece keeps the plane of the polygon it was cut from: a plane recomputed from a sliver's
  // corners can tilt far enough to put the piece on the wrong side of later planes.
  void add_piece(const std::vector<Vec3>& run, const Plane& plane, PolygonList& out) {
    if (run.size() < 3 || !spans_plane(run[0], run[1], run[2])) return;
    for (const Vec3& v : run) {
      if (!finite(v)) return;
    }
    add_polygon(run, plane, out);
  }

  static std::uint8_t classify(const Plane& plane, const Vec3& v) {
    const double t = dot(plane.normal, v) - plane.w;
    return t < -kEpsilon ? kBack : (t > kEpsilon ? kFront : kCoplanar);
  }

  // Sorts polygon `index` by `plane` into the four lists, cutting it in two when it spans
  // the plane.
  void split(const Plane& plane, std::uint32_t index, PolygonList& coplanar_front, PolygonList& coplanar_back,
             PolygonList& front, PolygonList& back) {
    if (++sorts_ > kMaxSorts) over_ = true;
    const Polygon& whole = polygons_[index];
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
    if (pieces_ > budget_) over_ = true;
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
    add_piece(f_, polygon.plane, front);
    add_piece(b_, polygon.plane, back);
  }

  std::vector<Vec3> pool_;
  std::vector<Polygon> polygons_;
  std::vector<Node> nodes_;
  std::vector<PolygonList> spares_;
  std::vector<std::uint8_t> classes_;
  std::vector<Vec3> f_, b_;
  std::size_t budget_;
  std::size_t pieces_ = 0;  // made by cutting polygons in two
  std::size_t sorts_ = 0;   // polygons sorted by a plane
  bool over_ = false;
};

// The operation on two meshes; `reversed` reads both operands and writes the result with
// every triangle's winding reversed.
BooleanResult run(std::uint8_t op, MeshRef first, MeshRef second, bool reversed) {
  const std::size_t input = first.triangles.size() + second.triangles.size();
  Bsp bsp(piece_budget(input));
  PolygonList pa = bsp.mesh_to_polygons(first, reversed);
  PolygonList pb = bsp.mesh_to_polygons(second, reversed);
  if (bsp.over()) return std::unexpected(BooleanFailure::OverBudget);
  if (pa.empty() || pb.empty()) return std::unexpected(BooleanFailure::NoPolygons);

  const std::uint32_t a = bsp.new_node();
  bsp.build(a, std::move(pa));
  const std::uint32_t b = bsp.new_node();
  bsp.build(b, std::move(pb));

  // A's polygons outside B, then B's outside A, into one tree.
  auto join = [&] {
    bsp.clip_to(a, b);
    bsp.clip_to(b, a);
    bsp.invert(b);
    bsp.clip_to(b, a);
    bsp.invert(b);
    bsp.build(a, bsp.take_all(b));
  };
  if (op == kBooleanUnion) {
    join();
  } else if (op == kBooleanDifference) {
    // A minus B is the inside-out of (A inside out) joined with B.
    bsp.invert(a);
    join();
    bsp.invert(a);
  } else {
    bsp.invert(a);
    bsp.clip_to(b, a);
    bsp.invert(b);
    bsp.clip_to(a, b);
    bsp.clip_to(b, a);
    bsp.build(a, bsp.take_all(b));
    bsp.invert(a);
  }
  if (bsp.over()) return std::unexpected(BooleanFailure::OverBudget);
  auto mesh = bsp.to_mesh(bsp.take_all(a), reversed);
  if (!mesh) return std::unexpected(BooleanFailure::OverBudget);
  return std::move(*mesh);
}

// Closed boxes: sharing a face, an edge or a corner counts as meeting.
bool boxes_meet(const core::Aabb& a, const core::Aabb& b) {
  return !(a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y || b.max.y < a.min.y ||
           a.max.z < b.min.z || b.max.z < a.min.z);
}

}  // namespace

std::size_t piece_budget(std::size_t input_polygons) {
  return std::max(kMinPieces, kPiecesPerPolygon * input_polygons);
}

BooleanResult boolean_op(std::uint8_t op, MeshRef first, MeshRef second) { return run(op, first, second, false); }

BooleanResult subtract_in_node_space(MeshRef mesh, MeshRef cutter) {
  const auto mesh_box = core::points_bounds(mesh.vertices);
  const auto cutter_box = core::points_bounds(cutter.vertices);
  if (!mesh_box || !cutter_box) return std::unexpected(BooleanFailure::NoPolygons);
  if (!boxes_meet(*mesh_box, *cutter_box)) return std::unexpected(BooleanFailure::Apart);
  return run(kBooleanDifference, mesh, cutter, true);
}

}  // namespace brelo::ifc
