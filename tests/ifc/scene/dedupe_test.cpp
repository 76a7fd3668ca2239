#include "ifc/scene/dedupe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brelo::ifc {
namespace {

core::Mesh mesh(std::vector<core::Point3> v, std::vector<core::Triangle> t) { return core::Mesh{std::nullopt, v, t}; }

core::Triangle tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return core::Triangle{{a, b, c}}; }

TEST(TriangleKey, RoundsToThousandths) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    std::int64_t want;
  } cases[] = {
      {0.0004, 0},
      {0.0001, 0},
      {0.0005, 1},
      {-0.0005, -1},
      {1.2345, 1235},  // 1234.5 rounds away from zero
      {std::nan(""), 0},
      {inf, std::numeric_limits<std::int64_t>::max()},
      {-inf, std::numeric_limits<std::int64_t>::min()},
      {1e300, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    const core::Point3 p{c.value, 0, 0};
    EXPECT_EQ(triangle_key(p, p, p)[0][0], c.want) << c.value;
  }
}

TEST(Dedupe, KeepsTheFirstOfEachTriangleWhateverItsOrder) {
  const std::vector<core::Point3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.0004, 0, 0}};
  core::IfcNode root;
  root.geometries.push_back(mesh(v, {tri(0, 1, 2), tri(2, 1, 0), tri(3, 1, 2), tri(0, 0, 0), tri(3, 3, 3),
                                     tri(0, 1, 9), tri(0, 1, 9)}));
  root.geometries.push_back(core::Instance{});
  core::IfcNode child;
  child.geometries.push_back(mesh(v, {tri(1, 2, 0), tri(0, 2, 3), tri(3, 2, 1)}));
  core::IfcNode grandchild;
  grandchild.geometries.push_back(mesh(v, {tri(0, 2, 3)}));
  child.children.push_back(grandchild);
  root.children.push_back(child);

  TriangleKeySet keys;
  dedupe_node_triangles(root, keys);
  // Across meshes corners that round alike are one corner; within one, corners 0.4 mm apart in
  // a mesh 1.4 m across are two, and so are the degenerate triangles on them. A triangle
  // indexing outside its mesh is kept unexamined.
  EXPECT_EQ(std::get<core::Mesh>(root.geometries[0]).triangles,
            (std::vector<core::Triangle>{tri(0, 1, 2), tri(3, 1, 2), tri(0, 0, 0), tri(3, 3, 3), tri(0, 1, 9),
                                         tri(0, 1, 9)}));
  EXPECT_EQ(std::get<core::Mesh>(root.children[0].geometries[0]).triangles,
            (std::vector<core::Triangle>{tri(0, 2, 3)}));
  // A node's own meshes come before its children's.
  EXPECT_TRUE(std::get<core::Mesh>(root.children[0].children[0].geometries[0]).triangles.empty());
}

TEST(Dedupe, TheTwoSidesOfSomethingThinnerThanTheRoundingStayInTheirMesh) {
  // Triangles 0 and 1 share the edge from (0,0,0) to (6,0,0) mm; their third corners lie 0.6 mm
  // apart and round alike. Triangle 2 is the first run back on its own corners.
  const std::vector<core::Point3> v = {{0, 0, 0}, {0.006, 0, 0}, {0.003, 0.05, 0.0003}, {0.003, 0.05, -0.0003}};
  const std::vector<core::Triangle> t = {tri(0, 1, 2), tri(1, 0, 3), tri(2, 1, 0), tri(0, 3, 1)};
  core::IfcNode root;
  root.geometries.push_back(mesh(v, t));
  core::IfcNode other;
  other.geometries.push_back(mesh(v, {tri(1, 0, 3), tri(0, 1, 3)}));
  root.children.push_back(other);
  TriangleKeySet keys;
  dedupe_node_triangles(root, keys);
  // In their own mesh both sides are kept, the same triangle run back and a repeat are not; in
  // another mesh neither side is kept again.
  EXPECT_EQ(std::get<core::Mesh>(root.geometries[0]).triangles, (std::vector<core::Triangle>{tri(0, 1, 2), tri(1, 0, 3)}));
  EXPECT_TRUE(std::get<core::Mesh>(root.children[0].geometries[0]).triangles.empty());
}

TEST(Dedupe, WithinAMeshCornersAreOneWithinAMillionthOfItsSize) {
  // A mesh 0.6 mm across: all its corners round to the same millimetre. b + noise is b but for
  // the last digits; b + 0.1 µm is a corner of its own in so small a mesh, but not in a mesh
  // reaching a far point 1.7 m away.
  const std::vector<core::Point3> v = {{0, 0, 0},          {0.0004, 0, 0},         {0, 0.0004, 0},
                                       {0.0004, 0.0004, 0}, {0.0004 + 1e-13, 0, 0}, {0.0004 + 1e-7, 0, 0}};
  const core::Triangle abc = tri(0, 1, 2), bdc = tri(1, 3, 2), noisy = tri(4, 3, 2), nudged = tri(5, 3, 2);
  const struct {
    const char* name;
    bool far;
    std::vector<core::Triangle> first, second, want_first, want_second;
  } cases[] = {
      {"two neighbours that round alike", false, {abc, bdc}, {}, {abc, bdc}, {}},
      {"a repeat in any corner order, and run back", false, {abc, tri(2, 0, 1), tri(1, 2, 0), tri(0, 2, 1)}, {},
       {abc}, {}},
      {"a repeat but for noise", false, {bdc, noisy}, {}, {bdc}, {}},
      {"corners a six-thousandth of the part apart", false, {bdc, nudged}, {}, {bdc, nudged}, {}},
      {"the same corners in a mesh 1.7 m across", true, {bdc, nudged}, {}, {bdc}, {}},
      {"another mesh's triangles that round alike", false, {abc}, {bdc, abc}, {abc}, {}},
  };
  for (const auto& c : cases) {
    std::vector<core::Point3> points = v;
    if (c.far) points.push_back({1, 1, 1});
    core::IfcNode root;
    root.geometries.push_back(mesh(points, c.first));
    root.geometries.push_back(mesh(points, c.second));
    TriangleKeySet keys;
    dedupe_node_triangles(root, keys);
    EXPECT_EQ(std::get<core::Mesh>(root.geometries[0]).triangles, c.want_first) << c.name;
    EXPECT_EQ(std::get<core::Mesh>(root.geometries[1]).triangles, c.want_second) << c.name;
  }
}

TEST(Dedupe, TheSetIsSharedAcrossRootsAndGrowsWithoutLoss) {
  // Many distinct triangles through a set that starts small: every one is kept, and each
  // repeated in a second root is removed.
  std::vector<core::Point3> v;
  std::vector<core::Triangle> t;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    v.push_back({i * 0.01, 0, 0});
    v.push_back({i * 0.01, 1, 0});
    v.push_back({i * 0.01, 0, 1});
    t.push_back(tri(3 * i, 3 * i + 1, 3 * i + 2));
  }
  core::IfcNode a;
  a.geometries.push_back(mesh(v, t));
  core::IfcNode b = a;
  TriangleKeySet keys;
  dedupe_node_triangles(a, keys);
  dedupe_node_triangles(b, keys);
  EXPECT_EQ(std::get<core::Mesh>(a.geometries[0]).triangles.size(), 20000u);
  EXPECT_TRUE(std::get<core::Mesh>(b.geometries[0]).triangles.empty());
  EXPECT_EQ(keys.size(), 20000u);
}

TEST(Dedupe, MeshesOfSharedVerticesAreKeyedAlikeAtAnySize) {
  // A strip whose triangles share their vertices, small and of more vertices than are rounded
  // once each, then its first triangle again, the same way round on corners alike but for the
  // noise of arithmetic: that one is dropped.
  for (const std::uint32_t columns : {4u, 150000u}) {
    std::vector<core::Point3> v;
    std::vector<core::Triangle> t;
    for (std::uint32_t i = 0; i < columns; ++i) {
      v.push_back({i * 0.01, 0, 0});
      v.push_back({i * 0.01, 1, 0});
    }
    for (std::uint32_t i = 0; i + 1 < columns; ++i) {
      t.push_back(tri(2 * i, 2 * i + 2, 2 * i + 1));
      t.push_back(tri(2 * i + 1, 2 * i + 2, 2 * i + 3));
    }
    const auto near = static_cast<std::uint32_t>(v.size());
    v.push_back({1e-12, 0, 0});
    t.push_back(tri(2, 1, near));
    core::IfcNode root;
    root.geometries.push_back(mesh(v, t));
    TriangleKeySet keys;
    dedupe_node_triangles(root, keys);
    const auto& kept = std::get<core::Mesh>(root.geometries[0]).triangles;
    EXPECT_EQ(kept.size(), t.size() - 1) << columns;
    EXPECT_EQ(kept.back(), t[t.size() - 2]) << columns;
  }
}

TEST(Dedupe, AKeptTriangleIsComparedWhereItWasMovedTo) {
  // The first mesh drops its second triangle, so its third moves forward; later meshes must
  // still meet it there, whatever size the set was reserved for.
  const std::vector<core::Point3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}};
  for (const std::size_t reserved : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{1000}}) {
    core::IfcNode root;
    root.geometries.push_back(mesh(v, {tri(0, 1, 2), tri(1, 2, 0), tri(0, 1, 3), tri(0, 2, 3)}));
    core::IfcNode child;
    child.geometries.push_back(mesh(v, {tri(3, 1, 0), tri(3, 2, 0), tri(4, 1, 0), tri(1, 0, 2)}));
    root.children.push_back(child);
    TriangleKeySet keys;
    keys.reserve(reserved);
    dedupe_node_triangles(root, keys);
    EXPECT_EQ(std::get<core::Mesh>(root.geometries[0]).triangles,
              (std::vector<core::Triangle>{tri(0, 1, 2), tri(0, 1, 3), tri(0, 2, 3)}))
        << reserved;
    EXPECT_EQ(std::get<core::Mesh>(root.children[0].geometries[0]).triangles, (std::vector<core::Triangle>{tri(4, 1, 0)}))
        << reserved;
    EXPECT_EQ(keys.size(), 4u) << reserved;
  }
}

TEST(Dedupe, DeepTreesNeedNoDeepStack) {
  core::IfcNode root;
  core::IfcNode* at = &root;
  for (int i = 0; i < 100000; ++i) {
    at->geometries.push_back(mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {tri(0, 1, 2)}));
    at->children.emplace_back();
    at = &at->children.back();
  }
  TriangleKeySet keys;
  dedupe_node_triangles(root, keys);
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(mesh_triangle_count(root), 1u);
}

// Every mesh of `roots`, in the walk's order, as its list of triangles.
std::vector<std::vector<core::Triangle>> triangles_of(const std::vector<core::IfcNode>& roots) {
  std::vector<std::vector<core::Triangle>> out;
  std::vector<const core::IfcNode*> pending;
  for (const core::IfcNode& root : roots) {
    pending.push_back(&root);
    while (!pending.empty()) {
      const core::IfcNode* n = pending.back();
      pending.pop_back();
      for (const core::IfcGeometry& g : n->geometries) {
        if (const auto* m = std::get_if<core::Mesh>(&g)) out.push_back(m->triangles);
      }
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) pending.push_back(&*it);
    }
  }
  return out;
}

TEST(Dedupe, TheDocumentsFilterKeepsWhatOneSetKeeps) {
  // Tetrahedra, some alone, some repeated by another mesh where they are or a rounding away,
  // some with boxes that only touch, one with a corner that is not finite, each mesh with a
  // triangle of its own repeated, run back and doubled by its thin other side: the document's
  // filter, which gives meshes whose boxes meet no other's a set of their own, keeps what
  // one set over the whole document keeps. So do rows whose meshes all overlap along x, more
  // than the sweep compares.
  const auto tetra = [](core::Point3 at, double size) {
    std::vector<core::Point3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0.0003}, {0.5, 0.5, -0.0003}};
    for (core::Point3& p : v) p = {at.x + p.x * size, at.y + p.y * size, at.z + p.z * size};
    return mesh(v, {tri(0, 2, 1), tri(0, 1, 3), tri(1, 2, 3), tri(0, 3, 2), tri(1, 0, 3), tri(3, 1, 0), tri(0, 1, 4),
                    tri(1, 0, 5), tri(0, 1, 9)});
  };
  const double nan = std::nan("");
  const std::vector<std::vector<core::Point3>> layouts = {
      {{0, 0, 0}, {5, 0, 0}, {0, 0, 0}, {10.0004, 0, 0}, {10, 0, 0}, {6, 1, 1}, {20, 20, 20}, {21, 20, 20}, {nan, 0, 0}, {40, 0, 0}, {-30, 5, 5}},
      [] {
        std::vector<core::Point3> column;
        for (int i = 0; i < 100; ++i) column.push_back({0, 2.0 * (i % 70), 0});
        return column;
      }(),
      [] {
        std::vector<core::Point3> column;
        for (int i = 0; i < 300; ++i) column.push_back({0, 2.0 * (i % 290), 0});
        return column;
      }(),
  };
  for (const auto& at : layouts) {
    std::vector<core::IfcNode> roots(3);
    for (std::size_t i = 0; i < at.size(); ++i) {
      core::IfcNode node;
      node.geometries.push_back(tetra(at[i], i % 4 == 3 ? 0.5 : 1.0));
      roots[i % 3].children.push_back(node);
    }
    std::vector<core::IfcNode> one = roots;
    TriangleKeySet keys;
    for (core::IfcNode& root : one) dedupe_node_triangles(root, keys);
    dedupe_triangles(roots);
    EXPECT_EQ(triangles_of(roots), triangles_of(one)) << at.size();
    EXPECT_LT(triangles_of(roots).front().size(), 9u);
  }
}

}  // namespace
}  // namespace brelo::ifc
