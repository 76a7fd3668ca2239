#include "ifc/csg/bsp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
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
// Polygons sorted by a plane, kept whole or cut, in one operation. Without cutting anything a
// tree can still be one chain as long as the input (a convex mesh is), and sorting the input
// down it costs the square of its size; this bounds that time.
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

using PolygonList = std::vector<Polygon>;

constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

struct Node {
  bool has_plane = false;
  Plane plane;
  PolygonList polygons;  // those lying in the node's plane
  std::uint32_t front = kNoNode;
  std::uint32_t back = kNoNode;
};

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 to_vec(const core::Point3& p) { return {p.x, p.y, p.z}; }

// The unnormalised normal of the first three vertices, and whether they span a plane.
bool spans_plane(const Vec3& a, const Vec3& b, const Vec3& c, Vec3& n) {
  n = cross(b - a, c - a);
  const double nn = dot(n, n);
  return nn > 0.0 && std::isfinite(nn);
}

// The state of one boolean operation: the vertex pool, the nodes of both trees, scratch space
// and the count of pieces against the budget.
class Bsp {
 public:
  explicit Bsp(std::size_t budget) : budget_(budget) {}

  bool over() const { return over_; }

  // One polygon per usable triangle, in triangle order; `reversed` takes every triangle with
  // its winding reversed.
  PolygonList mesh_to_polygons(MeshRef mesh, bool reversed) {
    PolygonList out;
    out.reserve(mesh.triangles.size());
    const std::size_t n = mesh.vertices.size();
    for (const core::Triangle& t : mesh.triangles) {
      auto [i, j, k] = t.indices;
      if (i >= n || j >= n || k >= n) continue;
      if (reversed) std::swap(j, k);
      const Vec3 a = to_vec(mesh.vertices[i]), b = to_vec(mesh.vertices[j]), c = to_vec(mesh.vertices[k]);
      // A NaN would classify as lying in every plane and an infinity splits into NaNs.
      if (!finite(a) || !finite(b) || !finite(c)) continue;
      Vec3 normal;
      if (!spans_plane(a, b, c, normal)) continue;
      normal = normal * (1.0 / length(normal));
      const double w = dot(normal, a);
      if (!finite(normal) || !std::isfinite(w)) continue;
      if (pool_.size() + 3 > kNoNode) {
        over_ = true;
        break;
      }
      out.push_back(Polygon{static_cast<std::uint32_t>(pool_.size()), 3, Plane{normal, w}});
      pool_.push_back(a);
      pool_.push_back(b);
      pool_.push_back(c);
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
    struct Work {
      std::uint32_t node;
      PolygonList list;
    };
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
        nodes_[work.node].plane = work.list.front().plane;
        nodes_[work.node].polygons.push_back(work.list.front());
        start = 1;
      }
      const Plane plane = nodes_[work.node].plane;
      PolygonList front, back;
      coplanar_back.clear();
      for (std::size_t i = start; i < work.list.size() && !over_; ++i) {
        split(plane, work.list[i], nodes_[work.node].polygons, coplanar_back, front, back);
      }
      PolygonList& own = nodes_[work.node].polygons;
      own.insert(own.end(), coplanar_back.begin(), coplanar_back.end());
      if (!back.empty()) {
        if (nodes_[work.node].back == kNoNode) {
          const std::uint32_t child = new_node();
          nodes_[work.node].back = child;
        }
        stack.push_back({nodes_[work.node].back, std::move(back)});
      }
      if (!front.empty()) {
        if (nodes_[work.node].front == kNoNode) {
          const std::uint32_t child = new_node();
          nodes_[work.node].front = child;
        }
        stack.push_back({nodes_[work.node].front, std::move(front)});
      }
    }
  }

  // Turns the tree under `root` inside out.
  void invert(std::uint32_t root) {
    walk(root, [&](Node& node) {
      for (Polygon& p : node.polygons) {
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
    PolygonList out;
    struct Work {
      std::uint32_t node;
      PolygonList list;
    };
    std::vector<Work> stack;
    stack.push_back({root, std::move(list)});
    PolygonList coplanar_front, coplanar_back;
    while (!stack.empty() && !over_) {
      Work work = std::move(stack.back());
      stack.pop_back();
      const Node& node = nodes_[work.node];
      if (!node.has_plane) {
        out.insert(out.end(), work.list.begin(), work.list.end());
        continue;
      }
      PolygonList front, back;
      coplanar_front.clear();
      coplanar_back.clear();
      for (const Polygon& p : work.list) {
        split(node.plane, p, coplanar_front, coplanar_back, front, back);
        if (over_) break;
      }
      front.insert(front.end(), coplanar_front.begin(), coplanar_front.end());
      back.insert(back.end(), coplanar_back.begin(), coplanar_back.end());
      // The stack is last in, first out: the back half goes on first so that everything the
      // front half yields comes out before it.
      if (node.back != kNoNode && !back.empty()) stack.push_back({node.back, std::move(back)});
      if (node.front != kNoNode) {
        if (!front.empty()) stack.push_back({node.front, std::move(front)});
      } else {
        out.insert(out.end(), front.begin(), front.end());
      }
    }
    return out;
  }

  // Every polygon list of the tree under `a` replaced by its parts outside the tree under `b`.
  void clip_to(std::uint32_t a, std::uint32_t b) {
    walk(a, [&](Node& node) {
      if (over_) return;
      // clip_polygons only reads nodes, but may not hold a reference into nodes_ across it.
      PolygonList clipped = clip_polygons(b, std::move(node.polygons));
      node.polygons = std::move(clipped);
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
  // triangle the opposite winding.
  std::optional<LocalMesh> to_mesh(const PolygonList& polygons, bool reversed) const {
    LocalMesh mesh;
    std::size_t vertex_count = 0, triangle_count = 0;
    for (const Polygon& p : polygons) {
      if (p.count < 3) continue;
      vertex_count += p.count;
      triangle_count += p.count - 2;
    }
    if (vertex_count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    mesh.vertices.reserve(vertex_count);
    mesh.triangles.reserve(triangle_count);
    for (const Polygon& p : polygons) {
      if (p.count < 3) continue;
      const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      for (std::uint32_t i = 0; i < p.count; ++i) {
        const Vec3& v = pool_[p.first + i];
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
  static Plane flipped(const Plane& p) { return {p.normal * -1.0, -p.w}; }

  // Calls `visit` on every node of the tree under `root`, parents before children.
  template <class F>
  void walk(std::uint32_t root, F&& visit) {
    std::vector<std::uint32_t> stack{root};
    while (!stack.empty()) {
      const std::uint32_t n = stack.back();
      stack.pop_back();
      visit(nodes_[n]);
      if (nodes_[n].back != kNoNode) stack.push_back(nodes_[n].back);
      if (nodes_[n].front != kNoNode) stack.push_back(nodes_[n].front);
    }
  }

  void count_pieces(std::size_t n) {
    pieces_ += n;
    if (pieces_ > budget_) over_ = true;
  }

  // Appends a piece of a split polygon, unless its first three vertices span no plane. The
  // piece keeps the plane of the polygon it was cut from: a plane recomputed from a sliver's
  // corners can tilt far enough to put the piece on the wrong side of later planes.
  void add_piece(const std::vector<Vec3>& vertices, const Plane& plane, PolygonList& out) {
    if (vertices.size() < 3) return;
    Vec3 n;
    if (!spans_plane(vertices[0], vertices[1], vertices[2], n)) return;
    for (const Vec3& v : vertices) {
      if (!finite(v)) return;
    }
    if (pool_.size() + vertices.size() > kNoNode) {
      over_ = true;
      return;
    }
    out.push_back(Polygon{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(vertices.size()),
                          plane});
    pool_.insert(pool_.end(), vertices.begin(), vertices.end());
  }

  // Sorts `polygon` by `plane` into the four lists, cutting it in two when it spans the plane.
  void split(const Plane& plane, const Polygon& polygon, PolygonList& coplanar_front, PolygonList& coplanar_back,
             PolygonList& front, PolygonList& back) {
    if (++sorts_ > kMaxSorts) over_ = true;
    classes_.resize(polygon.count);
    std::uint8_t type = kCoplanar;
    for (std::uint32_t i = 0; i < polygon.count; ++i) {
      const double t = dot(plane.normal, pool_[polygon.first + i]) - plane.w;
      const std::uint8_t c = t < -kEpsilon ? kBack : (t > kEpsilon ? kFront : kCoplanar);
      classes_[i] = c;
      type |= c;
    }
    switch (type) {
      case kCoplanar:
        (dot(plane.normal, polygon.plane.normal) > 0.0 ? coplanar_front : coplanar_back).push_back(polygon);
        return;
      case kFront:
        front.push_back(polygon);
        return;
      case kBack:
        back.push_back(polygon);
        return;
      default:
        break;
    }
    count_pieces(2);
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
  std::vector<Node> nodes_;
  std::vector<std::uint8_t> classes_;
  std::vector<Vec3> f_, b_;
  std::size_t budget_;
  std::size_t pieces_ = 0;
  std::size_t sorts_ = 0;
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

  switch (op) {
    case kBooleanUnion:
      bsp.clip_to(a, b);
      bsp.clip_to(b, a);
      bsp.invert(b);
      bsp.clip_to(b, a);
      bsp.invert(b);
      bsp.build(a, bsp.take_all(b));
      break;
    case kBooleanDifference:
      bsp.invert(a);
      bsp.clip_to(a, b);
      bsp.clip_to(b, a);
      bsp.invert(b);
      bsp.clip_to(b, a);
      bsp.invert(b);
      bsp.build(a, bsp.take_all(b));
      bsp.invert(a);
      break;
    default:
      bsp.invert(a);
      bsp.clip_to(b, a);
      bsp.invert(b);
      bsp.clip_to(a, b);
      bsp.clip_to(b, a);
      bsp.build(a, bsp.take_all(b));
      bsp.invert(a);
      break;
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
