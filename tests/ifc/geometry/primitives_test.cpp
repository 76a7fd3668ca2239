#include "ifc/geometry/primitives.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/mesh_checks.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using core::Point3;
using core::Triangle;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_near(const Point3& got, const Point3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
  EXPECT_NEAR(got.z, want.z, 1e-12);
}

// Every triangle indexes inside the mesh.
bool indices_in_range(const LocalMesh& m) {
  for (const Triangle& t : m.triangles) {
    for (const std::uint32_t i : t.indices) {
      if (i >= m.vertices.size()) return false;
    }
  }
  return true;
}

TEST(Primitives, CountsVolumeAndOrientation) {
  const double pi = std::numbers::pi;
  const double polygon24 = 12.0 * std::sin(2.0 * pi / 24.0);  // area of the 24-gon of radius 1
  struct Case {
    std::string name;
    LocalMesh mesh;
    std::size_t vertices;
    std::size_t triangles;
    double volume;  // NaN: not checked
  };
  const Case cases[] = {
      {"box", tessellate_axis_aligned_box({1, 2, 3}, 2, 3, 4), 8, 12, 24.0},
      // Mirrored along x: the same corners as a box from (-1, 2, 3), turned to face outward.
      {"box negative x", tessellate_axis_aligned_box({1, 2, 3}, -2, 3, 4), 8, 12, 24.0},
      {"box two negatives", tessellate_axis_aligned_box({0, 0, 0}, -2, -3, 4), 8, 12, 24.0},
      {"cylinder", tessellate_circle_extrusion(1, 2), 50, 96, 2.0 * polygon24},
      {"cylinder negative radius", tessellate_circle_extrusion(-1, 2), 50, 96, 0.0},
      {"cylinder NaN radius clamps", tessellate_circle_extrusion(kNaN, 2), 50, 96, 0.0},
      {"cone", tessellate_cone(1, 3), 26, 48, polygon24},
      {"cone flat", tessellate_cone(1, 0), 26, 48, 0.0},
      {"sphere", tessellate_sphere(2), 272, 512, kNaN},
      {"pyramid", tessellate_rectangular_pyramid(-2, 4, 3), 5, 6, 8.0},
      {"pyramid negative height", tessellate_rectangular_pyramid(2, 4, -3), 5, 6, 0.0},
      // Infinite or NaN sizes give nothing rather than a mesh that poisons bounds.
      {"box infinite", tessellate_axis_aligned_box({0, 0, 0}, kInf, 1, 1), 0, 0, 0.0},
      {"box NaN corner", tessellate_axis_aligned_box({kNaN, 0, 0}, 1, 1, 1), 0, 0, 0.0},
      {"cylinder infinite height", tessellate_circle_extrusion(1, kInf), 0, 0, 0.0},
      {"cone infinite radius", tessellate_cone(kInf, 1), 0, 0, 0.0},
      {"sphere infinite", tessellate_sphere(kInf), 0, 0, 0.0},
      {"pyramid NaN", tessellate_rectangular_pyramid(kNaN, 1, 1), 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mesh.vertices.size(), c.vertices);
    EXPECT_EQ(c.mesh.triangles.size(), c.triangles);
    EXPECT_TRUE(indices_in_range(c.mesh));
    const double v = signed_volume(c.mesh.vertices, c.mesh.triangles);
    if (!std::isnan(c.volume)) {
      EXPECT_NEAR(v, c.volume, 1e-9);
    }
    if (!(v <= 0.0)) {
      EXPECT_TRUE(testing::closed_and_consistent(c.mesh));
    }
  }
}

TEST(Primitives, SphereFacesOutward) {
  const LocalMesh m = tessellate_sphere(2);
  // Between the volumes of the inscribed polyhedron and the sphere.
  const double v = signed_volume(m.vertices, m.triangles);
  EXPECT_GT(v, 0.9 * 4.0 / 3.0 * std::numbers::pi * 8.0);
  EXPECT_LT(v, 4.0 / 3.0 * std::numbers::pi * 8.0);
  for (std::size_t j = 0; j < 16; ++j) {
    expect_near(m.vertices[j], {0, 0, 2});
    expect_near(m.vertices[256 + j], {0, 0, -2});
  }
  expect_near(m.vertices[16 * 8 + 4], {0, 2, 0});
  EXPECT_EQ(m.triangles[0], (Triangle{{0, 17, 1}}));
  EXPECT_EQ(m.triangles[1], (Triangle{{0, 16, 17}}));
}

TEST(Primitives, ExactLayouts) {
  const LocalMesh box = tessellate_axis_aligned_box({1, 2, 3}, 2, 3, 4);
  EXPECT_EQ(box.vertices,
            (std::vector<Point3>{{1, 2, 3}, {3, 2, 3}, {3, 5, 3}, {1, 5, 3}, {1, 2, 7}, {3, 2, 7}, {3, 5, 7}, {1, 5, 7}}));
  EXPECT_EQ(box.triangles[0], (Triangle{{0, 2, 1}}));
  EXPECT_EQ(box.triangles[11], (Triangle{{3, 4, 7}}));
  // The mirrored box keeps its vertices and reverses every triangle.
  const LocalMesh mirrored = tessellate_axis_aligned_box({1, 2, 3}, -2, 3, 4);
  expect_near(mirrored.vertices[1], {-1, 2, 3});
  EXPECT_EQ(mirrored.triangles[0], (Triangle{{0, 1, 2}}));

  const LocalMesh cyl = tessellate_circle_extrusion(2, 5);
  expect_near(cyl.vertices[0], {2, 0, 0});
  expect_near(cyl.vertices[6], {0, 2, 0});
  expect_near(cyl.vertices[30], {0, 2, 5});
  EXPECT_EQ(cyl.vertices[48], (Point3{0, 0, 0}));
  EXPECT_EQ(cyl.vertices[49], (Point3{0, 0, 5}));
  EXPECT_EQ(cyl.triangles[0], (Triangle{{48, 1, 0}}));
  EXPECT_EQ(cyl.triangles[1], (Triangle{{49, 24, 25}}));
  EXPECT_EQ(cyl.triangles[2], (Triangle{{0, 1, 24}}));
  EXPECT_EQ(cyl.triangles[3], (Triangle{{1, 25, 24}}));
  EXPECT_EQ(cyl.triangles[95], (Triangle{{0, 24, 47}}));
  const LocalMesh axis = tessellate_circle_extrusion(-1, 2);
  for (const Point3& p : axis.vertices) EXPECT_TRUE(p.x == 0.0 && p.y == 0.0) << p.x << " " << p.y;

  const LocalMesh cone = tessellate_cone(1, 3);
  EXPECT_EQ(cone.vertices[25], (Point3{0, 0, 3}));
  EXPECT_EQ(cone.triangles[0], (Triangle{{24, 1, 0}}));
  EXPECT_EQ(cone.triangles[1], (Triangle{{0, 1, 25}}));

  const LocalMesh pyramid = tessellate_rectangular_pyramid(-2, 4, 3);
  EXPECT_EQ(pyramid.vertices, (std::vector<Point3>{{-1, -2, 0}, {1, -2, 0}, {1, 2, 0}, {-1, 2, 0}, {0, 0, 3}}));
}

TEST(Primitives, FanTriangulate) {
  const std::vector<std::uint32_t> two{4, 5}, five{7, 8, 9, 10, 11};
  EXPECT_TRUE(fan_triangulate(two).empty());
  EXPECT_EQ(fan_triangulate(five), (std::vector<Triangle>{{{7, 8, 9}}, {{7, 9, 10}}, {{7, 10, 11}}}));
}

TEST(Primitives, FaceSetsDropIndicesOutsideTheirCoordinates) {
  const std::vector<Vec3> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // Index 0 and index 5 name no coordinate: their triangles go, the rest stay.
  const PolygonalFaceSet poly{square, {{1, 2, 3, 4}, {1, 0, 2, 3}, {1, 2, 5}, {4294967295u, 1, 2}}, {}};
  const LocalMesh pm = polygonal_face_set_to_mesh(poly);
  EXPECT_EQ(pm.vertices, (std::vector<Point3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(pm.triangles, (std::vector<Triangle>{{{0, 1, 2}}, {{0, 2, 3}}, {{0, 1, 2}}}));

  const TriangulatedFaceSet tri{square, {{1, 2, 3}, {0, 1, 2}, {1, 3, 4}, {1, 3, 5}, {9, 9, 9}}};
  const LocalMesh tm = triangulated_face_set_to_mesh(tri);
  EXPECT_EQ(tm.vertices.size(), 4u);
  EXPECT_EQ(tm.triangles, (std::vector<Triangle>{{{0, 1, 2}}, {{0, 2, 3}}}));

  // No coordinates at all: every triangle goes.
  EXPECT_TRUE(triangulated_face_set_to_mesh(TriangulatedFaceSet{{}, {{1, 2, 3}}}).triangles.empty());
}

TEST(Primitives, DecodePositionAndBake) {
  testing::StepFixture f(
      "#1=IFCCARTESIANPOINT((10.,20.,30.));\n"
      "#2=IFCDIRECTION((0.,1.,0.));\n"
      "#3=IFCAXIS2PLACEMENT3D(#1,$,#2);\n"
      "#4=IFCAXIS2PLACEMENT3D(#99,$,$);\n"
      "#5=IFCDIRECTION((1.,0.,0.));\n");
  const core::Matrix4 m = decode_position(f.ctx, 3);
  std::vector<Point3> points{{1, 0, 0}, {0, 0, 1}};
  bake_placement(points, m);
  expect_near(points[0], {10, 21, 30});
  expect_near(points[1], {10, 20, 31});
  // A placement that does not decode, or is not a placement, leaves the primitive unmoved.
  EXPECT_EQ(decode_position(f.ctx, 4), core::kIdentity4);
  EXPECT_EQ(decode_position(f.ctx, 5), core::kIdentity4);
  EXPECT_EQ(decode_position(f.ctx, 77), core::kIdentity4);
}

// Twice the area vector of a triangle of the mesh.
Vec3 area2(const LocalMesh& m, const Triangle& t) {
  const auto v = [&](std::uint32_t i) { return Vec3{m.vertices[i].x, m.vertices[i].y, m.vertices[i].z}; };
  return cross(v(t.indices[1]) - v(t.indices[0]), v(t.indices[2]) - v(t.indices[0]));
}

TEST(Primitives, FaceLoopsAreClippedInTheirOwnPlane) {
  // An L-shaped face standing upright in the plane x = 5, running counter-clockwise about +x.
  // A fan from its first point would reach across the notch with a triangle turned the other
  // way; clipped it covers exactly its area (3) with triangles that all turn like the loop.
  const std::vector<Vec3> l_shape{{5, 2, 0}, {5, 2, 1}, {5, 1, 1}, {5, 1, 2}, {5, 0, 2}, {5, 0, 0}};
  LocalMesh mesh;
  mesh.vertices.push_back({9, 9, 9});  // an earlier face: the loop appends after it
  append_face_loop(mesh, l_shape);
  ASSERT_EQ(mesh.vertices.size(), 7u);
  EXPECT_EQ(mesh.vertices[1], (Point3{5, 2, 0}));
  ASSERT_EQ(mesh.triangles.size(), 4u);
  Vec3 total;
  for (const Triangle& t : mesh.triangles) {
    for (const std::uint32_t i : t.indices) EXPECT_TRUE(i >= 1 && i < 7) << i;
    const Vec3 a = area2(mesh, t);
    EXPECT_GT(a.x, 0.0);  // every triangle wound like the loop
    total = total + a;
  }
  EXPECT_NEAR(total.x, 6.0, 1e-12);

  // The same loop run the other way turns every triangle the other way.
  const std::vector<Vec3> reversed(l_shape.rbegin(), l_shape.rend());
  LocalMesh back;
  append_face_loop(back, reversed);
  ASSERT_EQ(back.triangles.size(), 4u);
  for (const Triangle& t : back.triangles) EXPECT_LT(area2(back, t).x, 0.0);
}

// A face whose bottom side holds the points where eight other faces end, in a plane turned
// every way: turned off their line by the rounding, those points make ears of no area, which a
// face must not keep (the document, matching triangles by their corners rounded, takes one for
// its neighbour across the side). Each side of the loop is the side of a triangle of area, and
// the triangles cover the face.
TEST(Primitives, FaceLoopsKeepNoTriangleOfNoArea) {
  std::vector<Vec3> flat;
  for (int k = 0; k <= 8; ++k) flat.push_back({static_cast<double>(k), 0, 0});
  for (const Vec3& p : {Vec3{8, 3, 0}, Vec3{4, 1, 0}, Vec3{0, 3, 0}}) flat.push_back(p);
  const Vec3 axes[] = {{1, 2, 3}, {-0.3, 0.8, 0.2}, {0.9, -0.1, 0.4}, {0.2, 0.3, -0.9}, {-0.6, -0.5, 0.7}};
  for (const Vec3& axis : axes) {
    for (const double degrees : {23.0, 141.0, 268.0}) {
      // Rodrigues' turn about `axis`, and a move far from the origin.
      const Vec3 n = axis * (1.0 / length(axis));
      const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), sn = std::sin(a);
      const auto turn = [&](const Vec3& p) { return p * c + cross(n, p) * sn + n * (dot(n, p) * (1.0 - c)); };
      const Vec3 normal = turn({0, 0, 1});
      std::vector<Vec3> loop;
      for (const Vec3& p : flat) loop.push_back(turn(p) + Vec3{412.5, -230.25, 87.0});
      LocalMesh mesh;
      append_face_loop(mesh, loop);
      SCOPED_TRACE("turned " + std::to_string(degrees) + " degrees about (" + std::to_string(axis.x) + ", " +
                   std::to_string(axis.y) + ", " + std::to_string(axis.z) + ")");
      ASSERT_EQ(mesh.triangles.size(), loop.size() - 2);
      double covered = 0.0;
      for (const Triangle& t : mesh.triangles) {
        const Vec3 twice = area2(mesh, t);
        double longest = 0.0;
        for (int k = 0; k < 3; ++k) {
          const Point3 &p = mesh.vertices[t.indices[k]], &q = mesh.vertices[t.indices[(k + 1) % 3]];
          longest = std::max(longest, std::hypot(q.x - p.x, q.y - p.y, q.z - p.z));
        }
        EXPECT_GT(length(twice), 1e-9 * longest * longest);
        covered += dot(twice, normal) / 2.0;
      }
      EXPECT_NEAR(covered, 16.0, 1e-9);
      // Each side of the loop is a triangle's side: the faces beside it meet it there.
      for (std::size_t k = 0; k < loop.size(); ++k) {
        const Point3 p{loop[k].x, loop[k].y, loop[k].z};
        const Point3 q{loop[(k + 1) % loop.size()].x, loop[(k + 1) % loop.size()].y, loop[(k + 1) % loop.size()].z};
        const bool found = std::any_of(mesh.triangles.begin(), mesh.triangles.end(), [&](const Triangle& t) {
          for (int j = 0; j < 3; ++j) {
            const Point3 &a = mesh.vertices[t.indices[j]], &b = mesh.vertices[t.indices[(j + 1) % 3]];
            if ((a == p && b == q) || (a == q && b == p)) return true;
          }
          return false;
        });
        EXPECT_TRUE(found) << "side " << k;
      }
    }
  }
}

// The faces of one polygonal face set standing upright in the plane y = 0, their loops
// running counter-clockwise about −y, decoded from the file's text.
LocalMesh upright_face_set(std::string_view faces) {
  testing::StepFixture f(
      "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(1.,0.,2.),(2.,0.,2.),(2.,0.,0.),(3.,0.,0.),"
      "(3.,0.,3.),(0.,0.,3.),(1.,0.,1.),(2.,0.,1.),(1.5,0.,3.),(3.,0.,2.),(2.,0.,3.)));\n"
      "#10=IFCPOLYGONALFACESET(#1,.T.,(#20),$);\n" +
      std::string(faces));
  const auto set = decode_polygonal_face_set(f.ctx, 10);
  EXPECT_TRUE(set) << testing::error_of(set);
  return set ? polygonal_face_set_to_mesh(*set) : LocalMesh{};
}

TEST(Primitives, PolygonalFacesAreFilledInTheirOwnPlane) {
  // Area: twice the summed area vectors along −y; `fan`: the triangles the fan gives.
  const struct {
    std::string_view face;
    double area2;
    std::vector<Triangle> fan;
  } cases[] = {
      // A wall face with a door notch from below: the fan from its first corner reaches
      // across the notch and would cover 9 + 2 with a triangle turned the other way.
      {"#20=IFCINDEXEDPOLYGONALFACE((1,2,3,4,5,6,7,8));", 14.0, {}},
      // A face with a void: the hole stays open (9 − 1).
      {"#20=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,6,7,8),((9,10,4,3)));", 16.0, {}},
      // The void written the other way round gives the same hole.
      {"#20=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,6,7,8),((3,4,10,9)));", 16.0, {}},
      // A convex face, a point on its top edge included, keeps the fan.
      {"#20=IFCINDEXEDPOLYGONALFACE((1,6,7,11,8));", 18.0, {{{0, 5, 6}}, {{0, 6, 10}}, {{0, 10, 7}}}},
      // So does an L-shaped face written from its inner corner, where every fan triangle
      // turns the face's way: the fan covers it once.
      {"#20=IFCINDEXEDPOLYGONALFACE((4,13,8,1,6,12));", 16.0, {{{3, 12, 7}}, {{3, 7, 0}}, {{3, 0, 5}}, {{3, 5, 11}}}},
  };
  for (const auto& c : cases) {
    const LocalMesh mesh = upright_face_set(c.face);
    EXPECT_EQ(mesh.vertices.size(), 13u) << c.face;
    if (!c.fan.empty()) {
      EXPECT_EQ(mesh.triangles, c.fan) << c.face;
    }
    double total = 0.0;
    for (const Triangle& t : mesh.triangles) {
      const Vec3 a = area2(mesh, t);
      EXPECT_GE(-a.y, 0.0) << c.face;  // every triangle wound like the loop
      EXPECT_NEAR(a.x, 0.0, 1e-12);
      EXPECT_NEAR(a.z, 0.0, 1e-12);
      total -= a.y;
    }
    EXPECT_NEAR(total, c.area2, 1e-12) << c.face;
  }
}

TEST(Primitives, PolygonalFacesWithVoidsEdgeCases) {
  // A void naming a coordinate the set does not have is left out: the face is filled whole.
  const LocalMesh missing = upright_face_set("#20=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,6,7,8),((9,10,4,99)));");
  EXPECT_EQ(missing.triangles, (std::vector<Triangle>{{{0, 5, 6}}, {{0, 6, 7}}}));
  // A face whose outer loop names a missing coordinate keeps the fan without the triangles
  // over it, its void unread.
  const LocalMesh outer = upright_face_set("#20=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,6,99,8),((9,10,4,3)));");
  EXPECT_EQ(outer.triangles, (std::vector<Triangle>{}));
  // Voids handed over out of face order are passed over rather than put on the wrong face.
  const std::vector<Vec3> square{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}};
  const PolygonalFaceSet set{square, {{1, 2, 3, 4}, {1, 2, 3, 4}}, {{1, {5, 6, 7}}, {0, {5, 6, 7}}}};
  const LocalMesh mesh = polygonal_face_set_to_mesh(set);
  EXPECT_EQ(std::vector<Triangle>(mesh.triangles.begin(), mesh.triangles.begin() + 2),
            (std::vector<Triangle>{{{0, 1, 2}}, {{0, 2, 3}}}));
  double total = 0.0;
  for (std::size_t k = 2; k < mesh.triangles.size(); ++k) total += area2(mesh, mesh.triangles[k]).z;
  EXPECT_NEAR(total, 2 * (16.0 - 0.5), 1e-12);
}

TEST(Primitives, FaceLoopHoles) {
  // A square 4 × 4 standing upright in the plane x = 5, counter-clockwise about +x, and a
  // hole 2 × 2 in its middle: the hole's points follow the outer loop's, and the triangles
  // cover 16 − 4, all wound like the outer loop.
  const std::vector<Vec3> square{{5, 0, 0}, {5, 4, 0}, {5, 4, 4}, {5, 0, 4}};
  const std::vector<Vec3> hole{{5, 1, 1}, {5, 3, 1}, {5, 3, 3}, {5, 1, 3}};
  const std::vector<InnerLoop> holes{{0, hole}};
  LocalMesh mesh;
  append_face_loop(mesh, square, holes);
  ASSERT_EQ(mesh.vertices.size(), 8u);
  EXPECT_EQ(mesh.vertices[4], (Point3{5, 1, 1}));
  double total = 0.0;
  for (const Triangle& t : mesh.triangles) {
    EXPECT_GT(area2(mesh, t).x, 0.0);
    total += area2(mesh, t).x;
  }
  EXPECT_NEAR(total, 2 * 12.0, 1e-12);

  // Holes that cannot cut (two points, a coordinate that is no number) are left out: the face
  // is the one it is without them.
  LocalMesh plain;
  append_face_loop(plain, square);
  const std::vector<InnerLoop> unusable{{0, {{5, 1, 1}, {5, 3, 1}}}, {0, {{5, 1, 1}, {5, kNaN, 1}, {5, 3, 3}}}};
  LocalMesh left_out;
  append_face_loop(left_out, square, unusable);
  EXPECT_EQ(left_out.vertices, plain.vertices);
  EXPECT_EQ(left_out.triangles, plain.triangles);

  // An outer loop with no plane keeps the fan over its own points; the hole adds nothing.
  const std::vector<Vec3> line{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  LocalMesh flat;
  append_face_loop(flat, line, holes);
  EXPECT_EQ(flat.vertices.size(), 4u);
  EXPECT_EQ(flat.triangles, (std::vector<Triangle>{{{0, 1, 2}}, {{0, 2, 3}}}));

  // Holes reach the face they name: the second of two faces gets it, the first stays whole.
  FacetedBrep brep{{square, square}, {{1, hole}}};
  LocalMesh both;
  append_brep_faces(Ctx{}, both, brep);
  EXPECT_EQ(both.vertices.size(), 4u + 8u);
  EXPECT_EQ(std::vector<Triangle>(both.triangles.begin(), both.triangles.begin() + 2), plain.triangles);
}

TEST(Primitives, FaceLoopEdgeCases) {
  LocalMesh mesh;
  const std::vector<Vec3> two{{0, 0, 0}, {1, 0, 0}};
  append_face_loop(mesh, two);
  EXPECT_TRUE(mesh.vertices.empty());
  // Points on one line have no plane: the fan is kept (flat triangles, n − 2 of them).
  const std::vector<Vec3> line{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  append_face_loop(mesh, line);
  EXPECT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(mesh.triangles, (std::vector<Triangle>{{{0, 1, 2}}, {{0, 2, 3}}}));
  // A coordinate that is no number adds nothing.
  const std::vector<Vec3> bad{{0, 0, 0}, {1, 0, 0}, {kNaN, 1, 0}};
  append_face_loop(mesh, bad);
  EXPECT_EQ(mesh.vertices.size(), 4u);
  // A convex quad: two triangles, the clipper's choice of diagonal, facing +z.
  const std::vector<Vec3> quad{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  append_face_loop(mesh, quad);
  ASSERT_EQ(mesh.triangles.size(), 4u);
  for (std::size_t k = 2; k < 4; ++k) EXPECT_NEAR(area2(mesh, mesh.triangles[k]).z, 1.0, 1e-12);
}

}  // namespace
}  // namespace brelo::ifc

namespace brelo::ifc {
namespace {

TEST(Primitives, AdvancedBrepCylinderHasItsBoxAndVolume) {
  // A cylinder of radius 1 and height 2 about +z: two planar disks bounded by circle edges and
  // one cylindrical face between the same two edges.
  testing::StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCDIRECTION((1.,0.,0.));\n"
      "#4=IFCAXIS2PLACEMENT3D(#1,#2,#3);\n#5=IFCCARTESIANPOINT((0.,0.,2.));\n#6=IFCAXIS2PLACEMENT3D(#5,#2,#3);\n"
      "#10=IFCCIRCLE(#4,1.);\n#11=IFCCIRCLE(#6,1.);\n"
      "#12=IFCCARTESIANPOINT((1.,0.,0.));\n#13=IFCCARTESIANPOINT((1.,0.,2.));\n"
      "#14=IFCVERTEXPOINT(#12);\n#15=IFCVERTEXPOINT(#13);\n"
      "#16=IFCEDGECURVE(#14,#14,#10,.T.);\n#17=IFCEDGECURVE(#15,#15,#11,.T.);\n"
      // The bottom runs clockwise seen from above, so that it faces down.
      "#20=IFCORIENTEDEDGE(*,*,#16,.F.);\n#21=IFCEDGELOOP((#20));\n#22=IFCFACEOUTERBOUND(#21,.T.);\n"
      "#23=IFCPLANE(#4);\n#24=IFCADVANCEDFACE((#22),#23,.F.);\n"
      "#30=IFCORIENTEDEDGE(*,*,#17,.T.);\n#31=IFCEDGELOOP((#30));\n#32=IFCFACEOUTERBOUND(#31,.T.);\n"
      "#33=IFCPLANE(#6);\n#34=IFCADVANCEDFACE((#32),#33,.T.);\n"
      "#40=IFCORIENTEDEDGE(*,*,#16,.T.);\n#41=IFCEDGELOOP((#40));\n#42=IFCFACEOUTERBOUND(#41,.T.);\n"
      "#43=IFCORIENTEDEDGE(*,*,#17,.F.);\n#44=IFCEDGELOOP((#43));\n#45=IFCFACEBOUND(#44,.T.);\n"
      "#46=IFCCYLINDRICALSURFACE(#4,1.);\n#47=IFCADVANCEDFACE((#42,#45),#46,.T.);\n"
      "#50=IFCCLOSEDSHELL((#24,#34,#47));\n");
  const auto shell = decode_shell_faces(f.ctx, 50);
  ASSERT_TRUE(shell) << testing::error_of(shell);
  LocalMesh mesh;
  append_brep_faces(f.ctx, mesh, *shell);
  ASSERT_FALSE(mesh.triangles.empty());
  Point3 lo = mesh.vertices[0], hi = lo;
  for (const Point3& p : mesh.vertices) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // The circles are sampled from their vertex at angle 0 in steps of a quarter turn's eighth,
  // so they reach ±1 on both axes.
  expect_near(lo, {-1, -1, 0});
  expect_near(hi, {1, 1, 2});
  const double volume = signed_volume(mesh.vertices, mesh.triangles);
  EXPECT_NEAR(volume, 2.0 * std::numbers::pi, 0.01 * 2.0 * std::numbers::pi);
  EXPECT_TRUE(testing::closed_and_consistent(mesh));
}

}  // namespace
}  // namespace brelo::ifc
