/*
 * Tests the IFC node-tree helpers: triangle counts, boxes per node and per document, dropping
 * geometry whose coordinates are out of range, and applying a 4x4 matrix or a length factor to a
 * tree. It also covers the placed-copy boxes of InstancedMesh and copying, comparing and walking
 * very deep trees. Instances name a prototype by index into a separate prototype list, so a node
 * is always measured together with that list. Matrices are row-major, with the translation at
 * indices 3, 7 and 11.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/ifc_document.hpp"
#include "core/instanced.hpp"

namespace brelo::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows (0,1,0,0), (1,0,0,0), (0,0,1,0), (0,0,0,1): easting-first to northing-first.
constexpr Matrix4 kSwapXY = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The identity with the translation written into indices 3, 7 and 11 of the row-major array.
Matrix4 translation(double x, double y, double z) {
  Matrix4 m = kIdentity4;
  m[3] = x;
  m[7] = y;
  m[11] = z;
  return m;
}

// Two vertices spanning the unit cube plus two degenerate triangles. Each instance of it adds two
// triangles and a box of (0,0,0)-(1,1,1).
MeshPrototype unit_cube_corners() {
  return MeshPrototype{{{0, 0, 0}, {1, 1, 1}}, {Triangle{{0, 1, 0}}, Triangle{{1, 0, 1}}}};
}

IfcNode node_with(std::vector<IfcGeometry> geometries) {
  IfcNode n;
  n.geometries = std::move(geometries);
  return n;
}

// The root's mesh gives 1, its instance of prototype 0 gives 2, and the out-of-range instance and
// the polyline give 0. The child instance adds 2 and the grandchild mesh adds 3 though it has no
// vertices, making 8. The second root's 2 brings the total to 10.
TEST(IfcTriangleCount, MeshesInstancesAndChildren) {
  IfcDocument doc;
  EXPECT_EQ(triangle_count(doc), 0u);

  doc.prototypes = {unit_cube_corners()};
  IfcNode root = node_with({
      Mesh{{}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Triangle{{0, 1, 2}}}},
      Instance{{}, 0, kIdentity4},
      Instance{{}, 1, kIdentity4},  // one past the end: empty
      Polyline{{{0, 0, 0}, {1, 1, 1}}},
  });
  root.children.push_back(node_with({Instance{{}, 0, translation(5, 0, 0)}}));
  root.children[0].children.push_back(node_with({Mesh{{}, {}, {Triangle{}, Triangle{}, Triangle{}}}}));
  doc.roots = {root, node_with({Instance{{}, 0, kIdentity4}})};

  EXPECT_EQ(triangle_count(doc.roots[0], doc.prototypes), 1u + 2u + 2u + 3u);
  EXPECT_EQ(triangle_count(doc), 10u);
}

TEST(IfcBounds, OutOfRangeInstanceAndEmptyMeshHaveNone) {
  const std::vector<MeshPrototype> prototypes{unit_cube_corners()};
  // Each case below has no vertex to place: an index past the prototype list, a mesh with no
  // vertices, a prototype with none, and a node with no geometry.
  EXPECT_FALSE(bounds(node_with({Instance{{}, 1, kIdentity4}}), prototypes));
  EXPECT_EQ(triangle_count(node_with({Instance{{}, 1, kIdentity4}}), prototypes), 0u);
  EXPECT_FALSE(bounds(node_with({Mesh{}}), prototypes));
  EXPECT_FALSE(bounds(node_with({Instance{{}, 0, kIdentity4}}), std::vector<MeshPrototype>{MeshPrototype{}}));
  EXPECT_FALSE(bounds(IfcNode{}, prototypes));
}

TEST(IfcBounds, GeometriesAndChildrenJoin) {
  const std::vector<MeshPrototype> prototypes{unit_cube_corners()};
  IfcNode root = node_with({
      Mesh{{}, {{0, 0, 0}, {1, 2, 3}}, {}},
      Polyline{{{-1, 0, 0}}},
  });
  // Rotated 90 degrees about z, then moved: the placed corners, not the local ones, count.
  root.children.push_back(node_with({Instance{{}, 0, {0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}));
  // The instance places x as 10 - y and y as x, so the cube corners land on x 9..10 and y 0..1.
  // Joined with the mesh (0..1, 0..2, 0..3) and the polyline at x -1, that gives
  // (-1,0,0)-(10,2,3).
  EXPECT_EQ(bounds(root, prototypes), (Aabb{{-1, 0, 0}, {10, 2, 3}}));
}

TEST(IfcBounds, NaNGivesWayToNumbers) {
  // The first vertex's NaN does not stick in the box.
  const IfcNode first_nan = node_with({Mesh{{}, {{kNaN, 0, 0}, {1, 1, 1}, {2, 0, 0}}, {}}});
  EXPECT_EQ(bounds(first_nan, {}), (Aabb{{1, 0, 0}, {2, 1, 1}}));

  // NaN everywhere on x within one geometry; a sibling geometry supplies the x range.
  IfcNode n = node_with({Mesh{{}, {{kNaN, 0, 0}, {kNaN, 1, 1}}, {}}});
  // Alone, x is NaN at both ends because no vertex gives a number there.
  const auto alone = bounds(n, {});
  ASSERT_TRUE(alone);
  EXPECT_TRUE(std::isnan(alone->min.x) && std::isnan(alone->max.x));
  n.geometries.push_back(Polyline{{{1, 0, 0}, {2, 0, 0}}});
  const auto joined = bounds(n, {});
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->min.x, 1);
  EXPECT_EQ(joined->max.x, 2);
}

// Each prototype's box is worked out once for the whole document, however many roots place
// it, and the document's box is the roots' boxes joined, each instance the box of the
// prototype box's corners placed.
TEST(IfcBounds, PrototypeBoxesOncePerDocument) {
  for (const std::size_t roots : {1u, 500u}) {
    IfcDocument doc;
    doc.prototypes = {unit_cube_corners(), MeshPrototype{{{-1, -1, -1}, {0, 0, 0}}, {}}, MeshPrototype{}};
    for (std::size_t r = 0; r < roots; ++r) {
      // Root r places the unit cube at x r..r+1, so the last root reaches x = roots. The swapped
      // prototype 1 adds -1..0 on every axis, and the empty prototype 2 adds nothing.
      IfcNode root = node_with({Instance{{}, 0, translation(static_cast<double>(r), 0, 0)}});
      root.children.push_back(node_with({Instance{{}, 1, kSwapXY}, Instance{{}, 2, kIdentity4}}));
      doc.roots.push_back(std::move(root));
    }
    PrototypeBoxes boxes(doc.prototypes);
    const auto box = bounds(doc, boxes);
    // The count stays 3 for 1 root and for 500, the empty prototype included.
    EXPECT_EQ(boxes.computed(), 3u) << roots;
    ASSERT_TRUE(box) << roots;
    EXPECT_EQ(*box, (Aabb{{-1, -1, -1}, {static_cast<double>(roots), 1, 1}})) << roots;
    std::optional<Aabb> per_root;
    for (const IfcNode& root : doc.roots) join_into(per_root, bounds(root, doc.prototypes));
    // The document overload without a PrototypeBoxes must give the same box as joining each root's
    // own box.
    EXPECT_EQ(bounds(doc), per_root) << roots;
  }
}

TEST(IfcLeaveOutNonFinite, OnlyGeometryOutOfRangeGoes) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Half the largest double: finite, and doubling it gives exactly the largest double.
  const double big = std::numeric_limits<double>::max() / 2;
  Matrix4 scaled = kIdentity4;
  scaled[0] = scaled[5] = scaled[10] = 1e308;
  const Mesh kept_mesh{{}, {{0, 0, 0}, {1, 2, 3}, {-big, big, 0}}, {Triangle{{0, 1, 2}}}};
  const Instance kept_instance{{}, 0, translation(5, 0, 0)};
  const Instance past_the_end{{}, 7, translation(kInf, 0, 0)};

  IfcDocument doc;
  doc.prototypes = {unit_cube_corners(), MeshPrototype{{{0, 0, 0}, {kNaN, 0, 0}}, {Triangle{{0, 1, 0}}}}};
  IfcNode slab = node_with({
      Mesh{{}, {{0, 0, 0}, {kInf, 0, 0}}, {}},
      kept_mesh,
      Mesh{{}, {{0, 0, 0}, {0, 0, -1e308}}, {}},  // a number, but no extent to it is
      Polyline{{{0, 0, 0}, {0, kNaN, 0}}},
      kept_instance,
      Instance{{}, 0, scaled},                         // the corner (1, 1, 1) reaches 1e308
      Instance{{}, 0, translation(0, 0, kNaN)},
      Instance{{}, 1, kIdentity4},                     // its prototype holds a NaN
      past_the_end,                                    // empty whatever its placement
  });
  slab.entity_type = "IFCSLAB";
  IfcNode wall = node_with({Polyline{{{big, 0, 0}, {big * 2, 0, 0}}}});
  wall.entity_type = "IFCWALL";
  IfcNode beam = node_with({Polyline{{{kInf, 0, 0}}}});
  beam.entity_type = "IFCBEAM";
  slab.children = {wall, beam};
  IfcNode column = node_with({Mesh{{}, {{0, 0, kInf}}, {}}});
  column.entity_type = "IFCBEAM";
  doc.roots = {slab, column};

  // Six of the slab's nine geometries go. The wall's and the beam child's polylines and the
  // column's mesh go too, the column counting under its IFCBEAM type. The expected lines run from
  // the largest count down.
  EXPECT_EQ(leave_out_non_finite(doc), (std::vector<std::string>{
                                           "IFCSLAB (6\u00d7) left out: coordinates out of range",
                                           "IFCBEAM (2\u00d7) left out: coordinates out of range",
                                           "IFCWALL (1\u00d7) left out: coordinates out of range",
                                       }));
  // Kept: the mesh with ±big vertices, the instance moved by 5, and the out-of-range instance,
  // which has no vertex to test.
  EXPECT_EQ(doc.roots[0].geometries, (std::vector<IfcGeometry>{kept_mesh, kept_instance, past_the_end}));
  EXPECT_TRUE(doc.roots[0].children[0].geometries.empty());
  EXPECT_TRUE(doc.roots[1].geometries.empty());
  ASSERT_EQ(doc.prototypes.size(), 2u);
  EXPECT_EQ(doc.prototypes[0], unit_cube_corners());
  // The prototype holding a NaN is emptied rather than erased, so the indices instances use still
  // name the same entries.
  EXPECT_EQ(doc.prototypes[1], MeshPrototype{});
  const auto box = bounds(doc.roots[0], doc.prototypes);
  ASSERT_TRUE(box);
  // kept_mesh gives -big on x, big on y and 3 on z; the instance at x 5 carries the cube up to x
  // 6.
  EXPECT_EQ(*box, (Aabb{{-big, 0, 0}, {6, big, 3}}));

  // A document with nothing out of range is left as it was.
  const IfcDocument before = doc;
  EXPECT_TRUE(leave_out_non_finite(doc).empty());
  EXPECT_EQ(doc, before);

  // What builders left out for the same cause is counted in the same lines: with the rest, and
  // on its own for a type that lost nothing here.
  doc.roots[1].geometries.push_back(Mesh{{}, {{0, 0, kInf}}, {}});
  // The added mesh is one more IFCBEAM loss, joined with the 2 passed in to make 3. IFCBLOCK lost
  // nothing here and is reported with its 1 alone. Removing the mesh brings doc back to before.
  EXPECT_EQ(leave_out_non_finite(doc, {{"IFCBEAM", 2}, {"IFCBLOCK", 1}}),
            (std::vector<std::string>{
                "IFCBEAM (3\u00d7) left out: coordinates out of range",
                "IFCBLOCK (1\u00d7) left out: coordinates out of range",
            }));
  EXPECT_EQ(doc, before);
}

TEST(IfcAffine, IdentityAndFlip) {
  const IfcNode original = node_with({
      Mesh{Rgba{1, 0, 0, 1}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {Triangle{{0, 1, 2}}}},
      Instance{{}, 0, translation(1, 2, 3)},
      Mesh{{}, {}, {Triangle{{3, 4, 5}}}},
  });
  IfcNode n = original;
  // The identity without flip changes nothing, not even triangle order.
  apply_affine_in_place(n, kIdentity4, false);
  EXPECT_EQ(n, original);

  // Flip swaps each triangle's second and third index, reversing its winding. Vertices and the
  // instance stay as they were because the matrix is the identity.
  apply_affine_in_place(n, kIdentity4, true);
  EXPECT_EQ(std::get<Mesh>(n.geometries[0]).triangles[0], (Triangle{{0, 2, 1}}));
  // Also a mesh without vertices flips.
  EXPECT_EQ(std::get<Mesh>(n.geometries[2]).triangles[0], (Triangle{{3, 5, 4}}));
  EXPECT_EQ(std::get<Instance>(n.geometries[1]), std::get<Instance>(original.geometries[1]));
  EXPECT_EQ(std::get<Mesh>(n.geometries[0]).vertices, std::get<Mesh>(original.geometries[0]).vertices);
}

TEST(IfcAffine, AxisExchangeReachesTheWholeTree) {
  const Matrix4 t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1};
  IfcNode root = node_with({Mesh{{}, {{1, 2, 3}}, {}}});
  root.children.push_back(node_with({Instance{{}, 0, t}, Polyline{{{10, 20, 30}}}}));

  // The matrix multiplies from the left. Vertices and polyline points have x and y exchanged, and
  // the instance transform becomes kSwapXY times t, whose first two rows are swapped.
  apply_affine_in_place(root, kSwapXY, false);
  EXPECT_EQ(std::get<Mesh>(root.geometries[0]).vertices[0], (Point3{2, 1, 3}));
  EXPECT_EQ(std::get<Instance>(root.children[0].geometries[0]).transform,
            (Matrix4{5, 6, 7, 8, 1, 2, 3, 4, 9, 10, 11, 12, 0, 0, 0, 1}));
  EXPECT_EQ(std::get<Polyline>(root.children[0].geometries[1]).points[0], (Point3{20, 10, 30}));
}

TEST(IfcAffine, FullProductIncludesTheFourthRow) {
  // M·T uses T's fourth row: a projective T shows that no element is skipped.
  const Matrix4 m = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
  const Matrix4 t = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 4};
  IfcNode n = node_with({Instance{{}, 0, t}});
  apply_affine_in_place(n, m, false);
  // Row 0 is t's row 0 plus 5 times t's row 3: (1,0,0,0) + (5,10,15,20) = (6,10,15,20). Rows 1 and
  // 2 add 6 and 7 times that row in the same way.
  EXPECT_EQ(std::get<Instance>(n.geometries[0]).transform,
            (Matrix4{6, 10, 15, 20, 6, 13, 18, 24, 7, 14, 22, 28, 1, 2, 3, 4}));
}

TEST(IfcScale, VerticesPointsAndTranslationsOnly) {
  Matrix4 t = {0, -1, 0, 5000, 1, 0, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1};
  IfcNode root = node_with({Mesh{{}, {{1000, 2000, 3000}}, {}}});
  root.children.push_back(node_with({Instance{{}, 0, t}, Polyline{{{100, 0, -100}}}}));
  // The factor multiplies vertices, polyline points and the instance translation (5000 becomes 5,
  // 10 becomes 0.01); the rotation entries stay.
  scale_linear_in_place(root, 0.001);
  EXPECT_EQ(std::get<Mesh>(root.geometries[0]).vertices[0], (Point3{1000 * 0.001, 2000 * 0.001, 3000 * 0.001}));
  EXPECT_DOUBLE_EQ(std::get<Mesh>(root.geometries[0]).vertices[0].x, 1.0);
  const Matrix4& s = std::get<Instance>(root.children[0].geometries[0]).transform;
  EXPECT_EQ(s, (Matrix4{0, -1, 0, 5000 * 0.001, 1, 0, 0, 0, 0, 0, 1, 10 * 0.001, 0, 0, 0, 1}));
  EXPECT_DOUBLE_EQ(s[11], 0.01);
  EXPECT_EQ(std::get<Polyline>(root.children[0].geometries[1]).points[0], (Point3{0.1, 0, -0.1}));
}

TEST(InstancedMeshBounds, PlacedCopies) {
  InstancedMesh m;
  m.prototype = unit_cube_corners();
  EXPECT_FALSE(world_bounds(m));  // no instances

  MeshInstance moved;
  moved.transform = translation(10, 20, 30);
  m.instances = {moved};
  EXPECT_EQ(world_bounds(m), (Aabb{{10, 20, 30}, {11, 21, 31}}));

  MeshInstance rotated;
  rotated.transform = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m.instances.push_back(rotated);
  // The rotation takes x to -y and y to x, so the cube lands at x -1..0 and y 0..1, widening min x
  // to -1.
  EXPECT_EQ(world_bounds(m), (Aabb{{-1, 0, 0}, {11, 21, 31}}));

  m.prototype.vertices.clear();
  EXPECT_FALSE(world_bounds(m));
}

// Trees as deep as a file can make them are walked, copied, compared and freed without one
// stack frame per level.
TEST(IfcDeepTree, MillionLevels) {
  constexpr int kDepth = 1'000'000;
  IfcDocument doc;
  doc.prototypes = {unit_cube_corners()};
  doc.roots.emplace_back();
  IfcNode* tip = &doc.roots[0];
  for (int i = 0; i < kDepth; ++i) {
    tip->children.emplace_back();
    // tip moves into the vector it just grew, and no later push touches that vector again, so the
    // pointer stays valid.
    tip = &tip->children.back();
  }
  tip->geometries = {Mesh{{}, {{1, 2, 3}}, {Triangle{}}}, Instance{{}, 0, translation(10, 0, 0)}};

  // One triangle from the mesh and two from the instance, all at the deepest level.
  EXPECT_EQ(triangle_count(doc), 3u);
  EXPECT_EQ(bounds(doc.roots[0], doc.prototypes), (Aabb{{1, 0, 0}, {11, 2, 3}}));
  apply_affine_in_place(doc.roots[0], kSwapXY, true);
  scale_linear_in_place(doc.roots[0], 2.0);
  // After the swap and the doubling, the vertex (1,2,3) sits at (4,2,6). The cube, now moved 10
  // along y, has its translation doubled to 20 and spans x 0..1, y 20..21, z 0..1.
  EXPECT_EQ(bounds(doc.roots[0], doc.prototypes), (Aabb{{0, 2, 0}, {4, 21, 6}}));

  IfcDocument copy = doc;
  EXPECT_EQ(copy, doc);
  IfcNode* copy_tip = &copy.roots[0];
  while (!copy_tip->children.empty()) copy_tip = &copy_tip->children[0];
  // A change at the deepest level must make the copy compare unequal, which shows the comparison
  // reaches every level.
  copy_tip->name = "changed";
  EXPECT_FALSE(copy == doc);
}

TEST(IfcNodeList, CopyKeepsOrderAndFields) {
  IfcNode root;
  root.entity_id = 1;
  for (std::uint32_t i = 2; i < 5; ++i) {
    // Three children, each with a distinct id, one property and a child of its own, so a copy that
    // lost order or a field would show.
    IfcNode child;
    child.entity_id = i;
    child.entity_type = "IFCWALL";
    child.properties = {IfcProperty{"Pset", "n", std::to_string(i)}};
    child.children.push_back(node_with({Polyline{{{double(i), 0, 0}}}}));
    root.children.push_back(child);
  }
  const IfcNode copy = root;
  EXPECT_EQ(copy, root);
  ASSERT_EQ(copy.children.size(), 3u);
  EXPECT_EQ(copy.children[2].entity_id, 4u);
  EXPECT_EQ(copy.children[1].properties[0].value, "3");
  EXPECT_EQ(std::get<Polyline>(copy.children[0].children[0].geometries[0]).points[0].x, 2.0);
}

}  // namespace
}  // namespace brelo::core
