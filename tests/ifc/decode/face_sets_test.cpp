#include "ifc/decode/face_sets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::StepFixture;

TEST(DecodeFaceSets, PointLists) {
  StepFixture f(
      "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.),(1,2,3,4)));\n"
      "#2=IFCCARTESIANPOINTLIST3D(((0.,'a',0.)));\n"
      "#3=IFCCARTESIANPOINTLIST3D((1.,2.));\n"
      "#4=IFCCARTESIANPOINTLIST3D($);\n"
      "#5=IFCCARTESIANPOINTLIST3D();\n"
      "#6=IfcCartesianPointList2D(((1.,2.,9.),(IFCLENGTHMEASURE(3.),4)));\n"
      "#7=IFCCARTESIANPOINTLIST2D((1.,2.));\n");
  EXPECT_EQ(*decode_cartesian_point_list_3d(f.ctx, 1), (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 2, 3}}));
  EXPECT_EQ(*decode_cartesian_point_list_2d(f.ctx, 6), (std::vector<Vec2>{{1, 2}, {3, 4}}));
  const std::pair<std::string, std::string> errors[] = {
      {error_of(decode_cartesian_point_list_3d(f.ctx, 2)),
       "IfcCartesianPointList3D #2: coord not numeric (String(\"a\"))"},
      {error_of(decode_cartesian_point_list_3d(f.ctx, 3)), "IfcCartesianPointList3D #3: triple not a list (Real(1.0))"},
      {error_of(decode_cartesian_point_list_3d(f.ctx, 4)), "IfcCartesianPointList3D #4: CoordList not a list (Null)"},
      {error_of(decode_cartesian_point_list_3d(f.ctx, 5)), "IfcCartesianPointList3D #5: missing CoordList"},
      {error_of(decode_cartesian_point_list_2d(f.ctx, 7)), "IfcCartesianPointList2D #7: point not a list (Real(1.0))"},
      {error_of(decode_cartesian_point_list_2d(f.ctx, 1)),
       "expected one of [\"IfcCartesianPointList2D\"], got IFCCARTESIANPOINTLIST3D"},
  };
  for (const auto& [got, want] : errors) EXPECT_EQ(got, want);
}

TEST(DecodeFaceSets, TriangulatedFaceSet) {
  StepFixture f(
      "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(1.,1.,0.),(0.,1.,0.)));\n"
      "#10=IFCTRIANGULATEDFACESET(#1,$,.T.,((1,2,3),(3,4,IFCPOSITIVEINTEGER(1))),$);\n"
      "#11=IFCTRIANGULATEDIRREGULARNETWORK(#1,$,.T.,((1,2,9)),$,(0));\n"
      "#12=IFCTRIANGULATEDFACESET(#1,$,.T.,((1,2,0)),$);\n"
      "#13=IFCTRIANGULATEDFACESET(#1,$,.T.,((1,2)),$);\n"
      "#14=IFCTRIANGULATEDFACESET(#1,$,.T.,((1,2,3.)),$);\n"
      "#15=IFCTRIANGULATEDFACESET(#1,$,.T.,((1,2,4294967296)),$);\n"
      "#16=IFCTRIANGULATEDFACESET(#1,$,.T.,(1),$);\n"
      "#17=IFCTRIANGULATEDFACESET(#1,$,.T.,$,$);\n"
      "#18=IFCTRIANGULATEDFACESET(#1,$,.T.);\n"
      "#19=IFCTRIANGULATEDFACESET($,$,.T.,((1,2,3)),$);\n");
  const auto set = decode_triangulated_face_set(f.ctx, 10);
  ASSERT_TRUE(set) << error_of(set);
  EXPECT_EQ(set->coordinates.size(), 4u);
  EXPECT_EQ(set->triangles, (std::vector<std::array<std::uint32_t, 3>>{{1, 2, 3}, {3, 4, 1}}));
  // Indices past the point list are kept as written: the set's users check them.
  const auto network = decode_triangulated_face_set(f.ctx, 11);
  ASSERT_TRUE(network) << error_of(network);
  EXPECT_EQ(network->triangles, (std::vector<std::array<std::uint32_t, 3>>{{1, 2, 9}}));
  const std::pair<std::uint32_t, std::string> errors[] = {
      {12, "IfcTriangulatedFaceSet #12: triangle index 0 out of range"},
      {13, "IfcTriangulatedFaceSet #13: triangle has 2 indices (expected 3)"},
      {14, "IfcTriangulatedFaceSet #14: bad triangle index Real(3.0)"},
      {15, "IfcTriangulatedFaceSet #15: triangle index 4294967296 out of range"},
      {16, "IfcTriangulatedFaceSet #16: triangle not a list (Integer(1))"},
      {17, "IfcTriangulatedFaceSet #17: CoordIndex not a list (Null)"},
      {18, "IfcTriangulatedFaceSet #18: missing CoordIndex"},
      {19, "IFCTRIANGULATEDFACESET[0]: required reference is $/null"},
      {1, "expected one of [\"IfcTriangulatedFaceSet\", \"IfcTriangulatedIrregularNetwork\"], got "
          "IFCCARTESIANPOINTLIST3D"},
  };
  for (const auto& [id, want] : errors) EXPECT_EQ(error_of(decode_triangulated_face_set(f.ctx, id)), want) << id;
}

TEST(DecodeFaceSets, IrregularNetworkLeavesOutHolesAndVoids) {
  using Triangles = std::vector<std::array<std::uint32_t, 3>>;
  StepFixture f(
      "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(1.,1.,0.),(0.,1.,0.)));\n"
      "#10=IFCTRIANGULATEDIRREGULARNETWORK(#1,$,.F.,((1,2,3),(3,4,1),(1,2,4),(2,3,4)),$,(7,-1,0,-2));\n"
      "#11=IFCTRIANGULATEDIRREGULARNETWORK(#1,$,.F.,((1,2,3),(3,4,1)),$,$);\n"
      "#12=IFCTRIANGULATEDIRREGULARNETWORK(#1,$,.F.,((1,2,3),(3,4,1)),$,(-1));\n"
      "#13=IFCTRIANGULATEDIRREGULARNETWORK(#1,$,.F.,((1,2,3),(3,4,1)),$,(-1.,IFCINTEGER(-2)));\n"
      "#14=IFCTRIANGULATEDFACESET(#1,$,.F.,((1,2,3),(3,4,1)),$,(-1,-1));\n");
  const std::pair<std::uint32_t, Triangles> cases[] = {
      {10, {{1, 2, 3}, {1, 2, 4}}},
      // Flags absent, too short or not integers leave their triangles in.
      {11, {{1, 2, 3}, {3, 4, 1}}},
      {12, {{3, 4, 1}}},
      {13, {{1, 2, 3}}},
      // Only a network has flags.
      {14, {{1, 2, 3}, {3, 4, 1}}},
  };
  for (const auto& [id, want] : cases) {
    const auto set = decode_triangulated_face_set(f.ctx, id);
    ASSERT_TRUE(set) << error_of(set);
    EXPECT_EQ(set->triangles, want) << id;
  }
}

TEST(DecodeFaceSets, PolygonalFaceSet) {
  StepFixture f(
      "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(1.,1.,0.),(0.,1.,0.)));\n"
      "#2=IFCINDEXEDPOLYGONALFACE((1,2,3,4));\n"
      "#3=IFCINDEXEDPOLYGONALFACE((1,2));\n"
      "#4=IFCINDEXEDPOLYGONALFACEWITHVOIDS((4,3,2,1),((1,2,3)));\n"
      "#5=IFCINDEXEDPOLYGONALFACE((1,0,2));\n"
      "#6=IFCINDEXEDPOLYGONALFACE((1,'x',2));\n"
      "#10=IFCPOLYGONALFACESET(#1,.T.,(#2,#3,#4),$);\n"
      "#11=IFCPOLYGONALFACESET(#1,.T.,$,$);\n"
      "#12=IFCPOLYGONALFACESET(#1,.T.,(#2,#5),$);\n"
      "#13=IFCPOLYGONALFACESET(#1,.T.,(#6),$);\n"
      "#14=IFCPOLYGONALFACESET(#1,.T.,(#1),$);\n"
      "#15=IFCPOLYGONALFACESET(#1,.T.,(#99),$);\n"
      // Voids: loops of fewer than 3 indices are dropped, and so are the voids of a dropped face.
      "#7=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,2,3,4),((1,2),(2,3,IFCPOSITIVEINTEGER(4))));\n"
      "#8=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,2,3,4),$);\n"
      "#9=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,2,3,4),(1,2));\n"
      "#16=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,2,3,4),((1,'x',3)));\n"
      "#17=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,2,3,4),7);\n"
      "#18=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,2),((1,2,3)));\n"
      "#20=IFCPOLYGONALFACESET(#1,.T.,(#18,#7,#8),$);\n"
      "#21=IFCPOLYGONALFACESET(#1,.T.,(#9),$);\n"
      "#22=IFCPOLYGONALFACESET(#1,.T.,(#16),$);\n"
      "#23=IFCPOLYGONALFACESET(#1,.T.,(#17),$);\n");
  const auto set = decode_polygonal_face_set(f.ctx, 10);
  ASSERT_TRUE(set) << error_of(set);
  EXPECT_EQ(set->coordinates.size(), 4u);
  EXPECT_EQ(set->faces, (std::vector<std::vector<std::uint32_t>>{{1, 2, 3, 4}, {4, 3, 2, 1}}));
  EXPECT_EQ(set->inner_loops, (std::vector<IndexedInnerLoop>{{1, {1, 2, 3}}}));
  const auto voids = decode_polygonal_face_set(f.ctx, 20);
  ASSERT_TRUE(voids) << error_of(voids);
  EXPECT_EQ(voids->faces, (std::vector<std::vector<std::uint32_t>>{{1, 2, 3, 4}, {1, 2, 3, 4}}));
  EXPECT_EQ(voids->inner_loops, (std::vector<IndexedInnerLoop>{{0, {2, 3, 4}}}));
  const std::pair<std::uint32_t, std::string> errors[] = {
      {11, "IfcPolygonalFaceSet #11: missing Faces"},
      {12, "IfcIndexedPolygonalFace #5: index 0 out of range"},
      {13, "IfcIndexedPolygonalFace #6: bad index String(\"x\")"},
      {14, "expected one of [\"IfcIndexedPolygonalFace\", \"IfcIndexedPolygonalFaceWithVoids\"], got "
           "IFCCARTESIANPOINTLIST3D"},
      {15, "dangling reference #99"},
      {21, "IfcIndexedPolygonalFace #9: inner loop not a list (Integer(1))"},
      {22, "IfcIndexedPolygonalFace #16: bad index String(\"x\")"},
      {23, "IfcIndexedPolygonalFace #17: InnerCoordIndices not a list (Integer(7))"},
  };
  for (const auto& [id, want] : errors) EXPECT_EQ(error_of(decode_polygonal_face_set(f.ctx, id)), want) << id;
}

TEST(DecodeFaceSets, ShellFaces) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((1.,0.,0.));\n"
      "#3=IFCCARTESIANPOINT((1.,1.));\n"
      "#4=IFCPOLYLOOP((#1,#2,#3));\n"
      "#5=IFCFACEOUTERBOUND(#4,.T.);\n"
      "#6=IFCFACEBOUND(#4,.F.);\n"
      "#7=IFCFACEBOUND(#4,$);\n"
      "#8=IFCFACEBOUND(#4,.f.);\n"
      // Bounds listed before the outer bound, and two plain bounds.
      "#10=IFCFACE((#6,#5));\n"
      "#11=IFCFACE((#8,#7));\n"
      "#12=IFCFACE((#7));\n"
      "#13=IFCFACE((#98));\n"
      "#14=IFCADVANCEDFACE((#5),#99,.T.);\n"
      "#15=IFCADVANCEDFACE((#5),$,.T.);\n"
      "#16=IFCFACE((#6,#97));\n"
      "#20=IFCCLOSEDSHELL((#10,#13,#11,#12,#14,#15,#16));\n"
      "#21=IFCOPENSHELL($);\n"
      // An edge loop: vertices by the oriented edges' senses.
      "#30=IFCVERTEXPOINT(#1);\n"
      "#31=IFCVERTEXPOINT(#2);\n"
      "#32=IFCVERTEXPOINT(#3);\n"
      "#33=IFCEDGECURVE(#30,#31,$,.T.);\n"
      "#34=IFCEDGECURVE(#32,#31,$,.T.);\n"
      "#35=IFCEDGE(#32,#30);\n"
      "#36=IFCORIENTEDEDGE(*,*,#33,.T.);\n"
      "#37=IFCORIENTEDEDGE(*,*,#34,.F.);\n"
      "#38=IFCORIENTEDEDGE(*,*,#35,.T.);\n"
      "#39=IFCEDGELOOP((#36,#37,#38));\n"
      "#40=IFCFACEOUTERBOUND(#39,.T.);\n"
      "#41=IFCFACE((#40));\n"
      "#42=IFCCONNECTEDFACESET((#41));\n"
      // A loop kind that is not drawn.
      "#43=IFCVERTEXLOOP(#30);\n"
      "#44=IFCFACEOUTERBOUND(#43,.T.);\n"
      "#45=IFCFACE((#44));\n"
      "#46=IFCOPENSHELL((#45,#41));\n");
  const Vec3 a{0, 0, 0};
  const Vec3 b{1, 0, 0};
  const Vec3 c{1, 1, 0};
  const auto shell = decode_shell_faces(f.ctx, 20);
  ASSERT_TRUE(shell) << error_of(shell);
  // #13 names a missing bound and #15 has no surface: left out. #16 keeps its first bound, its
  // missing second bound left out.
  EXPECT_EQ(shell->faces, (std::vector<std::vector<Vec3>>{{a, b, c}, {c, b, a}, {a, b, c}, {a, b, c}, {c, b, a}}));
  // The bounds besides the outer one are its holes.
  EXPECT_EQ(shell->inner_loops, (std::vector<InnerLoop>{{0, {c, b, a}}, {1, {a, b, c}}}));
  EXPECT_EQ(error_of(decode_shell_faces(f.ctx, 21)), "IFCOPENSHELL #21: empty face list");
  const auto edges = decode_shell_faces(f.ctx, 42);
  ASSERT_TRUE(edges) << error_of(edges);
  EXPECT_EQ(edges->faces, (std::vector<std::vector<Vec3>>{{a, b, c}}));
  const auto partial = decode_shell_faces(f.ctx, 46);
  ASSERT_TRUE(partial) << error_of(partial);
  EXPECT_EQ(partial->faces.size(), 1u);
}

TEST(DecodeFaceSets, ShellFaceHoles) {
  // A square face 4 × 4 and a hole 2 × 2 in its middle, as a poly loop and as an edge loop.
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCCARTESIANPOINT((4.,0.,0.));\n"
      "#3=IFCCARTESIANPOINT((4.,4.,0.));\n#4=IFCCARTESIANPOINT((0.,4.,0.));\n"
      "#5=IFCCARTESIANPOINT((1.,1.,0.));\n#6=IFCCARTESIANPOINT((3.,1.,0.));\n"
      "#7=IFCCARTESIANPOINT((3.,3.,0.));\n#8=IFCCARTESIANPOINT((1.,3.,0.));\n"
      "#10=IFCPOLYLOOP((#1,#2,#3,#4));\n#11=IFCPOLYLOOP((#5,#6,#7,#8));\n"
      "#12=IFCFACEOUTERBOUND(#10,.T.);\n#13=IFCFACEBOUND(#11,.F.);\n#14=IFCFACEBOUND(#11,.T.);\n"
      // Bounds that cut no hole: two points, a vertex loop, a missing loop.
      "#15=IFCPOLYLOOP((#5,#6));\n#16=IFCFACEBOUND(#15,.T.);\n"
      "#17=IFCVERTEXPOINT(#5);\n#18=IFCVERTEXLOOP(#17);\n#19=IFCFACEBOUND(#18,.T.);\n"
      "#20=IFCFACEBOUND(#96,.T.);\n"
      "#21=IFCVERTEXPOINT(#6);\n#22=IFCVERTEXPOINT(#7);\n#23=IFCVERTEXPOINT(#8);\n"
      "#24=IFCEDGECURVE(#17,#21,$,.T.);\n#25=IFCEDGECURVE(#21,#22,$,.T.);\n"
      "#26=IFCEDGECURVE(#22,#23,$,.T.);\n#27=IFCEDGECURVE(#23,#17,$,.T.);\n"
      "#28=IFCORIENTEDEDGE(*,*,#24,.T.);\n#29=IFCORIENTEDEDGE(*,*,#25,.T.);\n"
      "#30=IFCORIENTEDEDGE(*,*,#26,.T.);\n#31=IFCORIENTEDEDGE(*,*,#27,.T.);\n"
      "#32=IFCEDGELOOP((#28,#29,#30,#31));\n#33=IFCFACEBOUND(#32,.F.);\n"
      "#40=IFCFACE((#12,#13));\n"
      "#41=IFCFACE((#14,#12));\n"
      "#42=IFCFACE((#12,#16,#19,#20,#95,#13));\n"
      "#43=IFCFACE((#14,#13));\n"
      "#44=IFCFACE((#95,#12,#14));\n"
      "#45=IFCFACE((#95,#14));\n"
      "#46=IFCADVANCEDFACE((#12,#33),#99,.T.);\n"
      "#50=IFCCLOSEDSHELL((#40,#41,#42,#43,#44,#45,#46));\n"
      "#60=IFCCONNECTEDFACESET((#40));\n#61=IFCFACEBASEDSURFACEMODEL((#60,#60));\n");
  const std::vector<Vec3> square{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  const std::vector<Vec3> hole{{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
  const std::vector<Vec3> back(hole.rbegin(), hole.rend());
  const auto shell = decode_shell_faces(f.ctx, 50);
  ASSERT_TRUE(shell) << error_of(shell);
  // #45 has no outer bound and its first bound is missing: left out. Every hole runs as its own
  // bound says; the outer bound is taken wherever it is listed, else the first bound; bounds
  // that cannot be read or cut nothing are left out and the face kept.
  EXPECT_EQ(shell->faces, (std::vector<std::vector<Vec3>>{square, square, square, hole, square, square}));
  EXPECT_EQ(shell->inner_loops,
            (std::vector<InnerLoop>{{0, back}, {1, hole}, {2, back}, {3, back}, {4, hole}, {5, back}}));
  // Joined surface models keep each hole on its own face.
  const auto model = decode_face_based_surface_model(f.ctx, 61);
  ASSERT_TRUE(model) << error_of(model);
  EXPECT_EQ(model->faces, (std::vector<std::vector<Vec3>>{square, square}));
  EXPECT_EQ(model->inner_loops, (std::vector<InnerLoop>{{0, back}, {1, back}}));
  EXPECT_EQ(model->sets, (std::vector<FaceSetStart>{{0, 0}, {1, 0}}));
}

TEST(DecodeFaceSets, FaceBasedSurfaceModel) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((1.,0.,0.));\n"
      "#3=IFCCARTESIANPOINT((1.,1.,0.));\n"
      "#4=IFCPOLYLOOP((#1,#2,#3));\n"
      "#5=IFCFACEOUTERBOUND(#4,.T.);\n"
      "#6=IFCFACE((#5));\n"
      "#7=IFCOPENSHELL((#6));\n"
      "#8=IfcConnectedFaceSet((#6,#6));\n"
      "#9=IFCCONNECTEDFACESET($);\n"
      "#10=IFCFACEBASEDSURFACEMODEL((#7,#8,#9,#99));\n"
      "#11=IFCFACEBASEDSURFACEMODEL($);\n"
      "#12=IFCFACEBASEDSURFACEMODEL((#13,#7,#14));\n"
      "#13=IfcClosedShell((#6));\n"
      "#14=IFCCARTESIANPOINT((0.,0.,0.));\n");
  // Open and closed shells are connected face sets: a terrain is often one open shell.
  const auto model = decode_face_based_surface_model(f.ctx, 10);
  ASSERT_TRUE(model) << error_of(model);
  EXPECT_EQ(model->faces.size(), 3u);
  const auto shells = decode_face_based_surface_model(f.ctx, 12);
  ASSERT_TRUE(shells) << error_of(shells);
  EXPECT_EQ(shells->faces.size(), 2u);
  EXPECT_EQ(error_of(decode_face_based_surface_model(f.ctx, 11)), "IfcFaceBasedSurfaceModel #11: empty face-set list");
  EXPECT_EQ(error_of(decode_face_based_surface_model(f.ctx, 7)),
            "expected one of [\"IfcFaceBasedSurfaceModel\"], got IFCOPENSHELL");
}

}  // namespace
}  // namespace brelo::ifc
