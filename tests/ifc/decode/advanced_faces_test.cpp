#include "ifc/decode/advanced_faces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "geometry/brep_writer.hpp"
#include "geometry/mesh_checks.hpp"
#include "ifc/decode/curved_common.hpp"
#include "ifc/decode/face_sets.hpp"
#include "ifc/step/file.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::error_of;
using testing::StepFixture;

struct Box {
  Vec3 lo{1e300, 1e300, 1e300};
  Vec3 hi{-1e300, -1e300, -1e300};
  void add(const Vec3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
};

// Twice the area of the triangles projected on the xy plane, counter-clockwise positive.
double projected_area2(const SurfaceTriangles& s) {
  double sum = 0.0;
  for (const auto& [a, b, c] : s.triangles) {
    sum += cross(s.vertices[b] - s.vertices[a], s.vertices[c] - s.vertices[a]).z;
  }
  return sum;
}

// Points, vertices and edges shared by the edge-loop cases: the unit circle about the origin
// in the plane z = 0 and its points at angles 0 and pi.
constexpr const char* kCircleParts =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#2=IFCDIRECTION((0.,0.,1.));\n"
    "#3=IFCDIRECTION((1.,0.,0.));\n"
    "#4=IFCAXIS2PLACEMENT3D(#1,#2,#3);\n"
    "#5=IFCCIRCLE(#4,1.);\n"
    "#6=IFCCARTESIANPOINT((1.,0.,0.));\n"
    "#7=IFCCARTESIANPOINT((-1.,0.,0.));\n"
    "#8=IFCVERTEXPOINT(#6);\n"
    "#9=IFCVERTEXPOINT(#7);\n"
    "#10=IFCPLANE(#4);\n"
    "#11=IFCVECTOR(#3,1.);\n"
    "#12=IFCLINE(#7,#11);\n"
    // The straight edge from -x back to +x.
    "#13=IFCEDGECURVE(#9,#8,#12,.T.);\n"
    "#14=IFCORIENTEDEDGE(*,*,#13,.T.);\n"
    // A quarter of the circle as a rational quadratic B-spline, from +x to +y.
    "#15=IFCCARTESIANPOINT((1.,1.,0.));\n"
    "#16=IFCCARTESIANPOINT((0.,1.,0.));\n"
    "#17=IFCVERTEXPOINT(#16);\n"
    "#18=IFCRATIONALBSPLINECURVEWITHKNOTS(2,(#6,#15,#16),.CIRCULAR_ARC.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.,"
    "(1.,0.707106781186548,1.));\n"
    "#19=IFCTRIMMEDCURVE(#5,(#6),(#7),.F.,.CARTESIAN.);\n";

// Each case: the edges after the shared parts, with a face over loop #90 on the plane.
struct LoopCase {
  const char* name;
  const char* edges;
  std::size_t points;  // in the loop
  double y_sign;       // the sign every point's y has (0: any)
  bool on_circle;      // every point lies on the unit circle
};

TEST(AdvancedFaces, EdgeLoopsFollowTheirCurves) {
  const LoopCase cases[] = {
      // A whole circle from one vertex round to itself: 48 steps, the closing point dropped.
      {"whole circle", "#80=IFCEDGECURVE(#8,#8,#5,.T.);\n#81=IFCORIENTEDEDGE(*,*,#80,.T.);\n#90=IFCEDGELOOP((#81));\n",
       48, 0.0, true},
      // Half of it counter-clockwise, then the line back: 24 steps and the line's start.
      {"upper half", "#80=IFCEDGECURVE(#8,#9,#5,.T.);\n#81=IFCORIENTEDEDGE(*,*,#80,.T.);\n#90=IFCEDGELOOP((#81,#14));\n",
       25, 1.0, false},
      // The edge runs against its circle: clockwise, through negative y.
      {"against the circle",
       "#80=IFCEDGECURVE(#8,#9,#5,.F.);\n#81=IFCORIENTEDEDGE(*,*,#80,.T.);\n#90=IFCEDGELOOP((#81,#14));\n", 25, -1.0,
       false},
      // The oriented edge runs against an edge from -x to +x clockwise: -x, then +y, then +x.
      {"oriented against",
       "#80=IFCEDGECURVE(#9,#8,#5,.F.);\n#81=IFCORIENTEDEDGE(*,*,#80,.F.);\n#90=IFCEDGELOOP((#14,#81));\n", 25, 1.0,
       false},
      // A trimmed curve whose sense disagrees with its circle.
      {"trimmed against", "#80=IFCEDGECURVE(#8,#9,#19,.T.);\n#81=IFCORIENTEDEDGE(*,*,#80,.T.);\n#90=IFCEDGELOOP((#81,#14));\n",
       25, -1.0, false},
      // The rational quarter: every sample on the circle, its single knot span halved until
      // its chords are close enough, 16 steps each way.
      {"rational B-spline",
       "#80=IFCEDGECURVE(#8,#17,#18,.T.);\n#81=IFCORIENTEDEDGE(*,*,#80,.T.);\n#82=IFCEDGECURVE(#17,#8,#18,.T.);\n"
       "#83=IFCORIENTEDEDGE(*,*,#82,.F.);\n#90=IFCEDGELOOP((#81,#83));\n",
       32, 1.0, true},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    StepFixture f(std::string(kCircleParts) + c.edges +
                  "#91=IFCFACEOUTERBOUND(#90,.T.);\n#92=IFCADVANCEDFACE((#91),#10,.T.);\n#93=IFCCLOSEDSHELL((#92));\n");
    const auto shell = decode_shell_faces(f.ctx, 93);
    ASSERT_TRUE(shell) << error_of(shell);
    ASSERT_EQ(shell->faces.size(), 1u);
    const auto& loop = shell->faces[0];
    EXPECT_EQ(loop.size(), c.points);
    EXPECT_TRUE(std::any_of(loop.begin(), loop.end(), [](const Vec3& p) { return p == Vec3{1, 0, 0}; }));
    for (const Vec3& p : loop) {
      if (c.y_sign != 0.0) {
        EXPECT_GE(p.y * c.y_sign, -1e-12);
      }
      if (c.on_circle) {
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12);
      }
    }
    // Every chord of an arc strays from it by at most 1/60 of its length.
    for (std::size_t k = 0; k + 1 < loop.size(); ++k) {
      const Vec3 middle = (loop[k] + loop[k + 1]) * 0.5;
      const double chord = length(loop[k + 1] - loop[k]);
      if (chord < 1.0) {
        EXPECT_LE(1.0 - std::hypot(middle.x, middle.y), chord / 60.0) << k;
      }
    }
    EXPECT_TRUE(shell->surfaces.triangles.empty());
  }
}

TEST(AdvancedFaces, SphereCapReachesItsPole) {
  // Half of the unit sphere, bounded by its equator: the half the face shows lies to the left
  // of the bound's travel, so a bound running round +z keeps the northern half.
  struct Case {
    const char* orientation;
    double lo_z, hi_z;
  };
  for (const Case& c : {Case{".T.", 0.0, 1.0}, Case{".F.", -1.0, 0.0}}) {
    SCOPED_TRACE(c.orientation);
    StepFixture f(std::string(kCircleParts) + "#80=IFCEDGECURVE(#8,#8,#5,.T.);\n#81=IFCORIENTEDEDGE(*,*,#80," +
                  c.orientation +
                  ");\n#90=IFCEDGELOOP((#81));\n#91=IFCFACEOUTERBOUND(#90,.T.);\n#92=IFCSPHERICALSURFACE(#4,1.);\n"
                  "#93=IFCADVANCEDFACE((#91),#92,.T.);\n#94=IFCOPENSHELL((#93));\n");
    const auto shell = decode_shell_faces(f.ctx, 94);
    ASSERT_TRUE(shell) << error_of(shell);
    ASSERT_FALSE(shell->surfaces.triangles.empty());
    Box box;
    for (const Vec3& p : shell->surfaces.vertices) box.add(p);
    EXPECT_NEAR(box.lo.x, -1.0, 1e-12);
    EXPECT_NEAR(box.hi.x, 1.0, 1e-12);
    EXPECT_NEAR(box.lo.z, c.lo_z, 1e-12);
    EXPECT_NEAR(box.hi.z, c.hi_z, 1e-12);
    // Facing out of the sphere: every triangle turns about the outward direction.
    for (const auto& [a, b, t] : shell->surfaces.triangles) {
      const Vec3 n = cross(shell->surfaces.vertices[b] - shell->surfaces.vertices[a],
                           shell->surfaces.vertices[t] - shell->surfaces.vertices[a]);
      const Vec3 centre = (shell->surfaces.vertices[a] + shell->surfaces.vertices[b] + shell->surfaces.vertices[t]) * (1.0 / 3.0);
      EXPECT_GE(dot(n, centre), -1e-12) << "a triangle of " << shell->surfaces.triangles.size() << " faces in";
    }
  }
}

// A Bezier patch over [0, 3] x [0, 3] in x and y (control points evenly spaced, so x = 3u and
// y = 3v), bounded by four straight edges along its sides.
std::string patch(const char* surface, const char* same_sense) {
  std::string s;
  int id = 100;
  std::string rows;
  for (int i = 0; i < 4; ++i) {
    rows += i ? ",(" : "(";
    for (int j = 0; j < 4; ++j) {
      // The four inner control points at height 1: z = 9 u (1 - u) v (1 - v), highest, 9/16,
      // at the middle.
      const int z = (i == 1 || i == 2) && (j == 1 || j == 2) ? 1 : 0;
      s += "#" + std::to_string(id) + "=IFCCARTESIANPOINT((" + std::to_string(i) + ".," + std::to_string(j) + ".," +
           std::to_string(z) + ".));\n";
      rows += (j ? ",#" : "#") + std::to_string(id++);
    }
    rows += ")";
  }
  s += "#1=IFCVERTEXPOINT(#100);\n#2=IFCVERTEXPOINT(#112);\n#3=IFCVERTEXPOINT(#115);\n#4=IFCVERTEXPOINT(#103);\n";
  s += "#5=IFCDIRECTION((1.,0.,0.));\n#6=IFCVECTOR(#5,1.);\n#7=IFCLINE(#100,#6);\n";
  s += "#10=IFCEDGECURVE(#1,#2,#7,.T.);\n#11=IFCEDGECURVE(#2,#3,#7,.T.);\n#12=IFCEDGECURVE(#3,#4,#7,.T.);\n"
       "#13=IFCEDGECURVE(#4,#1,#7,.T.);\n";
  s += "#14=IFCORIENTEDEDGE(*,*,#10,.T.);\n#15=IFCORIENTEDEDGE(*,*,#11,.T.);\n#16=IFCORIENTEDEDGE(*,*,#12,.T.);\n"
       "#17=IFCORIENTEDEDGE(*,*,#13,.T.);\n#18=IFCEDGELOOP((#14,#15,#16,#17));\n#19=IFCFACEOUTERBOUND(#18,.T.);\n";
  s += "#20=" + std::string(surface) + "(3,3,(" + rows + "),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),"
       ".UNSPECIFIED.";
  if (std::string(surface) == "IFCRATIONALBSPLINESURFACEWITHKNOTS") {
    s += ",((2.,2.,2.,2.),(2.,2.,2.,2.),(2.,2.,2.,2.),(2.,2.,2.,2.))";
  }
  s += ");\n#21=IFCADVANCEDFACE((#19),#20," + std::string(same_sense) + ");\n#22=IFCOPENSHELL((#21));\n";
  return s;
}

TEST(AdvancedFaces, BezierPatchKeepsItsBox) {
  struct Case {
    const char* surface;
    const char* same_sense;
    double facing;  // sign of the projected area: up along du x dv, down against it
  };
  const Case cases[] = {{"IFCBSPLINESURFACEWITHKNOTS", ".T.", 1.0},
                        {"IFCBSPLINESURFACEWITHKNOTS", ".F.", -1.0},
                        // Equal weights leave the surface as it is.
                        {"IFCRATIONALBSPLINESURFACEWITHKNOTS", ".T.", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.surface) + " " + c.same_sense);
    StepFixture f(patch(c.surface, c.same_sense));
    const auto shell = decode_shell_faces(f.ctx, 22);
    ASSERT_TRUE(shell) << error_of(shell);
    EXPECT_TRUE(shell->faces.empty());
    ASSERT_FALSE(shell->surfaces.triangles.empty());
    Box box;
    for (const Vec3& p : shell->surfaces.vertices) box.add(p);
    EXPECT_NEAR(box.lo.x, 0.0, 1e-12);
    EXPECT_NEAR(box.lo.y, 0.0, 1e-12);
    EXPECT_NEAR(box.lo.z, 0.0, 1e-12);
    EXPECT_NEAR(box.hi.x, 3.0, 1e-12);
    EXPECT_NEAR(box.hi.y, 3.0, 1e-12);
    // Every vertex lies on the surface, so none rises above its top; the sampling comes close.
    EXPECT_LE(box.hi.z, 9.0 / 16.0 + 1e-12);
    EXPECT_GE(box.hi.z, 9.0 / 16.0 * 0.97);
    // The whole square is covered once: its projected area is 9.
    EXPECT_NEAR(projected_area2(shell->surfaces) / 2.0, 9.0 * c.facing, 1e-9);
  }
}

// A closed shell of one face on a bilinear B-spline patch over (0,0,0)..(3,2,1), bounded by one
// loop of four edges on one polyline.
constexpr const char* kBilinearPatchShell =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCCARTESIANPOINT((0.,2.,0.));\n"
      "#3=IFCCARTESIANPOINT((3.,0.,0.));\n#4=IFCCARTESIANPOINT((3.,2.,1.));\n"
      "#5=IFCBSPLINESURFACEWITHKNOTS(1,1,((#1,#2),(#3,#4)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),"
      ".UNSPECIFIED.);\n"
      "#6=IFCVERTEXPOINT(#1);\n#7=IFCVERTEXPOINT(#3);\n#8=IFCVERTEXPOINT(#4);\n#9=IFCVERTEXPOINT(#2);\n"
      "#10=IFCPOLYLINE((#1,#3,#4,#2,#1));\n"
      "#11=IFCEDGECURVE(#6,#7,#10,.T.);\n#12=IFCEDGECURVE(#7,#8,#10,.T.);\n#13=IFCEDGECURVE(#8,#9,#10,.T.);\n"
      "#14=IFCEDGECURVE(#9,#6,#10,.T.);\n"
      "#15=IFCORIENTEDEDGE(*,*,#11,.T.);\n#16=IFCORIENTEDEDGE(*,*,#12,.T.);\n#17=IFCORIENTEDEDGE(*,*,#13,.T.);\n"
      "#18=IFCORIENTEDEDGE(*,*,#14,.T.);\n#19=IFCEDGELOOP((#15,#16,#17,#18));\n#20=IFCFACEOUTERBOUND(#19,.T.);\n"
      "#21=IFCADVANCEDFACE((#20),#5,.T.);\n#22=IFCCLOSEDSHELL((#21));\n";

TEST(AdvancedFaces, BilinearPatchIsExact) {
  StepFixture f(kBilinearPatchShell);
  const auto shell = decode_shell_faces(f.ctx, 22);
  ASSERT_TRUE(shell) << error_of(shell);
  ASSERT_FALSE(shell->surfaces.triangles.empty());
  Box box;
  for (const Vec3& p : shell->surfaces.vertices) box.add(p);
  for (const auto& [got, want] : {std::pair{box.lo, Vec3{0, 0, 0}}, std::pair{box.hi, Vec3{3, 2, 1}}}) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
  }
  EXPECT_NEAR(projected_area2(shell->surfaces) / 2.0, 6.0, 1e-12);
}

// Three hundred faces on one B-spline patch, each bounded by one loop of four edges, each in a
// shell of its own: the patch is decoded once and each edge sampled once, and every face is
// drawn as the first one is (copied from the third on). The three hundred in one shell are one
// face there.
TEST(AdvancedFaces, SharedSurfaceAndEdgesReadOnce) {
  constexpr int kFaces = 300;
  std::string data = kBilinearPatchShell;
  std::string faces;
  for (int k = 0; k < kFaces; ++k) {
    data += "#" + std::to_string(1000 + k) + "=IFCADVANCEDFACE((#20),#5,.T.);\n";
    data += "#" + std::to_string(2000 + k) + "=IFCCLOSEDSHELL((#" + std::to_string(1000 + k) + "));\n";
    faces += (k ? ",#" : "#") + std::to_string(1000 + k);
  }
  data += "#23=IFCCLOSEDSHELL((" + faces + "));\n";
  StepFixture f(data);
  SurfaceBudget alone_budget;
  const auto alone = decode_shell_faces(f.ctx, 22, alone_budget);
  ASSERT_TRUE(alone) << error_of(alone);
  ASSERT_FALSE(alone->surfaces.triangles.empty());
  SurfaceBudget budget;
  for (int k = 0; k < kFaces; ++k) {
    SCOPED_TRACE(k);
    const auto shell = decode_shell_faces(f.ctx, static_cast<std::uint32_t>(2000 + k), budget);
    ASSERT_TRUE(shell) << error_of(shell);
    EXPECT_EQ(shell->surfaces, alone->surfaces);
  }
  EXPECT_EQ(budget.surfaces_decoded, 1u);
  EXPECT_EQ(budget.edges_sampled, 4u);
  EXPECT_EQ(budget.faces_drawn, 2u);
  EXPECT_EQ(budget.faces_copied, kFaces - 2u);
  SurfaceBudget one_shell;
  const auto shell = decode_shell_faces(f.ctx, 23, one_shell);
  ASSERT_TRUE(shell) << error_of(shell);
  EXPECT_EQ(shell->surfaces, alone->surfaces);
  EXPECT_EQ(one_shell.faces_drawn, 1u);
  EXPECT_EQ(one_shell.faces_repeated, kFaces - 1u);
  EXPECT_EQ(one_shell.mesh_steps, alone_budget.mesh_steps);
  // The control net is taken from the file's budget: a budget of three points refuses it.
  core::ExpansionBudget small(core::ExpansionLimits{3 * core::kPointBytes, 1});
  Ctx ctx = f.ctx;
  ctx.budget = &small;
  SurfaceBudget refused;
  static_cast<void>(decode_shell_faces(ctx, 22, refused));
  EXPECT_TRUE(small.passed());
  EXPECT_EQ(refused.triangles, kMaxSurfaceTriangles);
}

// An edge loop that lists one B-spline edge three hundred times, each way in turn: the edge is
// sampled once, and the loop is every listing's samples as the edge alone gives them.
TEST(AdvancedFaces, EdgeListedManyTimesSampledOnce) {
  constexpr int kListings = 300;
  std::string loop;
  for (int k = 0; k < kListings; ++k) loop += k == 0 ? "#81" : k % 2 ? ",#83" : ",#81";
  StepFixture f(std::string(kCircleParts) +
                "#80=IFCEDGECURVE(#8,#17,#18,.T.);\n#81=IFCORIENTEDEDGE(*,*,#80,.T.);\n#83=IFCORIENTEDEDGE(*,*,#80,.F.);\n"
                "#90=IFCEDGELOOP((" + loop + "));\n#91=IFCFACEOUTERBOUND(#90,.T.);\n#92=IFCFACE((#91));\n"
                "#93=IFCCLOSEDSHELL((#92));\n");
  const Entity edge = *f.file.table->find(80);
  const auto forward = sample_edge_curve(f.ctx, edge, true);
  const auto backward = sample_edge_curve(f.ctx, edge, false);
  ASSERT_TRUE(forward && backward);
  std::vector<Vec3> want;
  for (int k = 0; k < kListings; ++k) {
    const std::vector<Vec3>& points = k % 2 ? *backward : *forward;
    want.insert(want.end(), points.begin(), points.end() - 1);
  }
  SurfaceBudget budget;
  const auto shell = decode_shell_faces(f.ctx, 93, budget);
  ASSERT_TRUE(shell) << error_of(shell);
  EXPECT_EQ(budget.edges_sampled, 1u);
  ASSERT_EQ(shell->faces.size(), 1u);
  EXPECT_EQ(shell->faces[0], want);
}

// A cylinder face about z of radius 1 between z = 0 and z = 1, bounded by its two circles, in
// shell #23, which surface model #24 lists `copies` times.
std::string cylinder_faces(int copies) {
  std::string s =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCDIRECTION((1.,0.,0.));\n"
      "#4=IFCAXIS2PLACEMENT3D(#1,#2,#3);\n#5=IFCCARTESIANPOINT((0.,0.,1.));\n#6=IFCAXIS2PLACEMENT3D(#5,#2,#3);\n"
      "#7=IFCCIRCLE(#4,1.);\n#8=IFCCIRCLE(#6,1.);\n#9=IFCCARTESIANPOINT((1.,0.,0.));\n"
      "#10=IFCCARTESIANPOINT((1.,0.,1.));\n#11=IFCVERTEXPOINT(#9);\n#12=IFCVERTEXPOINT(#10);\n"
      "#13=IFCEDGECURVE(#11,#11,#7,.T.);\n#14=IFCEDGECURVE(#12,#12,#8,.T.);\n#15=IFCORIENTEDEDGE(*,*,#13,.T.);\n"
      "#16=IFCORIENTEDEDGE(*,*,#14,.F.);\n#17=IFCEDGELOOP((#15));\n#18=IFCEDGELOOP((#16));\n"
      "#19=IFCFACEOUTERBOUND(#17,.T.);\n#20=IFCFACEBOUND(#18,.T.);\n#21=IFCCYLINDRICALSURFACE(#4,1.);\n"
      "#22=IFCADVANCEDFACE((#19,#20),#21,.T.);\n#23=IFCOPENSHELL((#22));\n#24=IFCFACEBASEDSURFACEMODEL((";
  for (int k = 0; k < copies; ++k) s += k ? ",#23" : "#23";
  return s + "));\n";
}

TEST(AdvancedFaces, CurvedFacesStayWithinTheirBudget) {
  // One face: 48 steps round, one along the straight side.
  StepFixture one(cylinder_faces(1));
  const auto single = decode_shell_faces(one.ctx, 23);
  ASSERT_TRUE(single) << error_of(single);
  ASSERT_EQ(single->surfaces.triangles.size(), 96u);
  // A small file listing a shell of one face two thousand times cannot take more than the
  // document's budget; the faces past it are drawn as their loops, and counted.
  StepFixture many(cylinder_faces(2000));
  SurfaceBudget budget{1000};
  const auto capped = decode_face_based_surface_model(many.ctx, 24, budget);
  ASSERT_TRUE(capped) << error_of(capped);
  EXPECT_EQ(capped->surfaces.triangles.size(), 10u * 96u);
  EXPECT_EQ(budget.triangles, 1000u - 10u * 96u);
  EXPECT_EQ(capped->faces.size(), 2000u - 10u);
  EXPECT_EQ(budget.faces_flat, 2000u - 10u);

  // A surface asking for more than one face may hold is drawn more coarsely: a B-spline egg
  // crate over 100 x 100, its inner control points 30 above and below the plane in turn, about
  // a unit apart.
  constexpr int kNet = 120;
  std::string crate;
  std::string rows;
  for (int i = 0; i < kNet; ++i) {
    rows += i ? ",(" : "(";
    for (int j = 0; j < kNet; ++j) {
      const bool border = i == 0 || j == 0 || i == kNet - 1 || j == kNet - 1;
      const int z = border ? 0 : (i + j) % 2 ? 30 : -30;
      std::ostringstream point;
      point << "#" << 100 + i * kNet + j << "=IFCCARTESIANPOINT((" << 100.0 * i / (kNet - 1) << ","
            << 100.0 * j / (kNet - 1) << "," << z << ".));\n";
      crate += point.str();
      rows += (j ? ",#" : "#") + std::to_string(100 + i * kNet + j);
    }
    rows += ")";
  }
  const auto [mults, knots] = testing::Writer::clamped_knots(kNet, 3);
  crate += "#1=IFCBSPLINESURFACEWITHKNOTS(3,3,(" + rows + "),.UNSPECIFIED.,.F.,.F.,.F.," + mults + "," + mults + "," +
           knots + "," + knots + ",.UNSPECIFIED.);\n";
  const int corners[4] = {100, 100 + (kNet - 1) * kNet, 100 + kNet * kNet - 1, 100 + kNet - 1};
  crate += "#3=IFCPOLYLOOP((#" + std::to_string(corners[0]) + ",#" + std::to_string(corners[1]) + ",#" +
           std::to_string(corners[2]) + ",#" + std::to_string(corners[3]) +
           "));\n#4=IFCFACEOUTERBOUND(#3,.T.);\n#5=IFCADVANCEDFACE((#4),#1,.T.);\n#6=IFCOPENSHELL((#5));\n";
  StepFixture dense(crate);
  const auto coarse = decode_shell_faces(dense.ctx, 6);
  ASSERT_TRUE(coarse) << error_of(coarse);
  EXPECT_TRUE(coarse->faces.empty());
  EXPECT_GT(coarse->surfaces.triangles.size(), kMaxSurfaceFaceTriangles / 2);
  EXPECT_LE(coarse->surfaces.triangles.size(), kMaxSurfaceFaceTriangles);
  for (const Vec3& p : coarse->surfaces.vertices) {
    EXPECT_GE(p.x, -1e-9);
    EXPECT_LE(p.x, 100.0 + 1e-9);
    EXPECT_LE(std::abs(p.z), 30.0);
  }
}

// What reading one shell took: the kernels' counts, the file's work, and what came out.
struct ShellWork {
  SurfaceBudget counts;
  std::uint64_t work = 0;
  FacetedBrep brep;
};

ShellWork read_shell(const std::string& data, std::uint32_t shell) {
  StepFixture f(data);
  core::ExpansionBudget meter;  // counts, refuses nothing
  f.ctx.budget = &meter;
  ShellWork out;
  auto brep = decode_shell_faces(f.ctx, shell, out.counts);
  EXPECT_TRUE(brep) << error_of(brep);
  if (brep) out.brep = std::move(*brep);
  out.work = meter.work_used();
  return out;
}

// `faces` faces on one cylinder about z, all bounded by one poly loop of `points` points that
// lie on the axis (two of them, listed in turn): no point has an angle of its own.
std::string axis_loop_faces(int points, int faces) {
  std::string s =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCDIRECTION((1.,0.,0.));\n"
      "#4=IFCAXIS2PLACEMENT3D(#1,#2,#3);\n#5=IFCCYLINDRICALSURFACE(#4,1.);\n#6=IFCCARTESIANPOINT((0.,0.,1.));\n"
      "#7=IFCPOLYLOOP((";
  for (int k = 0; k < points; ++k) s += k == 0 ? "#1" : k % 2 ? ",#6" : ",#1";
  s += "));\n#8=IFCFACEOUTERBOUND(#7,.T.);\n#9=IFCOPENSHELL((";
  for (int k = 0; k < faces; ++k) s += (k ? ",#" : "#") + std::to_string(100 + k);
  s += "));\n";
  for (int k = 0; k < faces; ++k) s += "#" + std::to_string(100 + k) + "=IFCADVANCEDFACE((#8),#5,.T.);\n";
  return s;
}

// A loop whose points all lie on the axis is carried point by point once, whatever its length,
// and faces sharing it and the surface are drawn as the first was.
TEST(AdvancedFaces, AxisLoopCarriedInLinearWork) {
  constexpr int kFaces = 30;
  const ShellWork small = read_shell(axis_loop_faces(2000, kFaces), 9);
  const ShellWork large = read_shell(axis_loop_faces(8000, kFaces), 9);
  // Carried by the first face: the others are drawn alike in the same shell, and add nothing.
  EXPECT_EQ(small.counts.points_carried, 2000u);
  EXPECT_EQ(large.counts.points_carried, 8000u);
  EXPECT_EQ(large.counts.faces_repeated, static_cast<std::size_t>(kFaces - 1));
  EXPECT_LE(large.work, 4 * small.work + 4 * small.work / 10);
  // A loop on the axis only retraces itself and bounds nothing: every face is drawn as no
  // triangles, and none falls back to its flat polygon.
  for (const ShellWork* w : {&small, &large}) {
    EXPECT_EQ(w->counts.faces_flat, 0u);
    EXPECT_TRUE(w->brep.faces.empty());
    EXPECT_TRUE(w->brep.surfaces.triangles.empty());
  }
}

// `faces` faces on a surface of revolution about z whose profile zigzags up in `segments`
// steps of 0.01 between distances 1 and 1.02 from the axis, all bounded by one poly loop of
// `points` points at distance 1.01 round the rim of a patch a radian wide and 0.5 high.
std::string revolved_patch(int segments, int points, int faces) {
  std::string s =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCAXIS1PLACEMENT(#1,#2);\n"
      "#4=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,#5);\n#6=IFCSURFACEOFREVOLUTION(#4,$,#3);\n#5=IFCPOLYLINE((";
  std::string defs;
  int id = 1000;
  for (int k = 0; k <= segments; ++k) {
    defs += "#" + std::to_string(id) + "=IFCCARTESIANPOINT((" + (k % 2 ? "1.02" : "1.") + ",0.," +
            std::to_string(k * 0.01) + "));\n";
    s += (k ? ",#" : "#") + std::to_string(id++);
  }
  s += "));\n#7=IFCPOLYLOOP((";
  const int side = points / 4;
  for (int k = 0; k < 4 * side; ++k) {
    const int edge = k / side;
    const double t = static_cast<double>(k % side) / side;
    const double a = edge == 0 ? t : edge == 1 ? 1.0 : edge == 2 ? 1.0 - t : 0.0;
    const double z = 0.1 + 0.5 * (edge == 0 ? 0.0 : edge == 1 ? t : edge == 2 ? 1.0 : 1.0 - t);
    defs += "#" + std::to_string(id) + "=IFCCARTESIANPOINT((" + std::to_string(1.01 * std::cos(a)) + "," +
            std::to_string(1.01 * std::sin(a)) + "," + std::to_string(z) + "));\n";
    s += (k ? ",#" : "#") + std::to_string(id++);
  }
  s += "));\n#8=IFCFACEOUTERBOUND(#7,.T.);\n#9=IFCOPENSHELL((";
  for (int k = 0; k < faces; ++k) s += (k ? ",#" : "#") + std::to_string(100 + k);
  s += "));\n" + defs;
  for (int k = 0; k < faces; ++k) s += "#" + std::to_string(100 + k) + "=IFCADVANCEDFACE((#8),#6,.T.);\n";
  return s;
}

// A loop point finds its parameter on a revolved profile from an index of the profile's
// segments, not by testing them all: a profile four times longer costs about the same, a loop
// four times longer four times as much, and faces of one shell drawn alike cost nothing more.
TEST(AdvancedFaces, ProfileSegmentsTestedGrowWithTheLoopNotTheProfile) {
  const ShellWork base = read_shell(revolved_patch(1000, 400, 1), 9);
  const ShellWork long_profile = read_shell(revolved_patch(4000, 400, 1), 9);
  const ShellWork long_loop = read_shell(revolved_patch(1000, 1600, 1), 9);
  const ShellWork shared = read_shell(revolved_patch(1000, 400, 40), 9);
  EXPECT_EQ(base.counts.points_carried, 400u);
  EXPECT_LE(base.counts.segments_tested, 50u * 400u);
  EXPECT_LE(long_profile.counts.segments_tested, base.counts.segments_tested * 3 / 2);
  EXPECT_LE(long_loop.counts.segments_tested, base.counts.segments_tested * 9 / 2);
  EXPECT_EQ(shared.counts.points_carried, 400u);
  EXPECT_EQ(shared.counts.segments_tested, base.counts.segments_tested);
  // The face is drawn on the surface, and the shell holds it once.
  ASSERT_FALSE(base.brep.surfaces.triangles.empty());
  EXPECT_TRUE(shared.brep.faces.empty());
  EXPECT_EQ(shared.brep.surfaces, base.brep.surfaces);
  EXPECT_EQ(shared.counts.faces_repeated, 39u);
}

// One face on a surface of revolution about z of a straight profile `rows` high (one cell of the
// grid a unit), bounded by a loop that zigzags up across 16 columns (0 to 170 degrees) in
// `points` points and comes back down at 175 degrees.
std::string zigzag_face(int rows, int points) {
  std::string s =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCAXIS1PLACEMENT(#1,#2);\n"
      "#4=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,#5);\n#6=IFCSURFACEOFREVOLUTION(#4,$,#3);\n#5=IFCPOLYLINE((";
  std::string defs;
  int id = 1000;
  const auto point = [&](double degrees, double z) {
    const double a = degrees * std::numbers::pi / 180.0;
    defs += "#" + std::to_string(id) + "=IFCCARTESIANPOINT((" + std::to_string(std::cos(a)) + "," +
            std::to_string(std::sin(a)) + "," + std::to_string(z) + "));\n";
    return id++;
  };
  for (int k = 0; k <= rows; ++k) s += (k ? ",#" : "#") + std::to_string(point(0.0, k));
  s += "));\n#7=IFCPOLYLOOP((";
  for (int k = 0; k < points; ++k) {
    s += (k ? ",#" : "#") + std::to_string(point(k % 2 ? 170.0 : 0.0, static_cast<double>(rows) * k / (points - 1)));
  }
  s += ",#" + std::to_string(point(175.0, rows)) + ",#" + std::to_string(point(175.0, 0.0));
  return s + "));\n#8=IFCFACEOUTERBOUND(#7,.T.);\n#9=IFCADVANCEDFACE((#8),#6,.T.);\n#10=IFCOPENSHELL((#9));\n" +
         defs;
}

// The kernels draw from the file's work: a face whose carrying and cutting would pass it is
// refused, and the file with it.
TEST(AdvancedFaces, KernelsTakeFromTheFileWork) {
  StepFixture f(zigzag_face(32, 800));
  core::ExpansionBudget limited(core::ExpansionLimits{std::uint64_t{1} << 40, 5000});
  f.ctx.budget = &limited;
  EXPECT_EQ(error_of(decode_shell_faces(f.ctx, 10)), "document takes more than 5000 steps to build");
  EXPECT_TRUE(limited.passed());
}

// A flat Bezier patch of degree `degree` over (0,0,0)..(10,10,0) (#10), and a closed polyline
// of 64 points round a circle of radius 4 over its middle, 3 above it, as edge #30 from
// vertex #31 to itself (#32 along it, #33 against it). Each of `loops` is the oriented edges
// of one edge loop, bound along it (#40, #41, ...) or against it when the entry starts with
// '-'; each is the outer bound of one face (#50, #51, ...) of shell #9.
std::string patch_faces(int degree, const std::vector<std::string>& loops) {
  std::string s;
  int id = 1000;
  std::string rows;
  for (int i = 0; i <= degree; ++i) {
    rows += i ? ",(" : "(";
    for (int j = 0; j <= degree; ++j) {
      s += "#" + std::to_string(id) + "=IFCCARTESIANPOINT((" + std::to_string(10.0 * i / degree) + "," +
           std::to_string(10.0 * j / degree) + ",0.));\n";
      rows += (j ? ",#" : "#") + std::to_string(id++);
    }
    rows += ")";
  }
  const std::string mults = "(" + std::to_string(degree + 1) + "," + std::to_string(degree + 1) + ")";
  s += "#10=IFCBSPLINESURFACEWITHKNOTS(" + std::to_string(degree) + "," + std::to_string(degree) + ",(" + rows +
       "),.UNSPECIFIED.,.F.,.F.,.F.," + mults + "," + mults + ",(0.,1.),(0.,1.),.UNSPECIFIED.);\n";
  std::string polyline = "#20=IFCPOLYLINE((";
  for (int k = 0; k < 64; ++k) {
    const double a = 2.0 * std::numbers::pi * k / 64;
    s += "#" + std::to_string(id) + "=IFCCARTESIANPOINT((" + std::to_string(5.0 + 4.0 * std::cos(a)) + "," +
         std::to_string(5.0 + 4.0 * std::sin(a)) + ",3.));\n";
    polyline += (k ? ",#" : "#") + std::to_string(id++);
  }
  s += polyline + ",#" + std::to_string(id - 64) + "));\n#31=IFCVERTEXPOINT(#" + std::to_string(id - 64) +
       ");\n#30=IFCEDGECURVE(#31,#31,#20,.T.);\n#32=IFCORIENTEDEDGE(*,*,#30,.T.);\n"
       "#33=IFCORIENTEDEDGE(*,*,#30,.F.);\n";
  std::string faces;
  for (std::size_t k = 0; k < loops.size(); ++k) {
    const bool along = loops[k].empty() || loops[k][0] != '-';
    const std::string n = std::to_string(k);
    s += "#4" + n + "=IFCEDGELOOP((" + loops[k].substr(along ? 0 : 1) + "));\n#6" + n + "=IFCFACEOUTERBOUND(#4" + n +
         (along ? ",.T.);\n" : ",.F.);\n") + "#5" + n + "=IFCADVANCEDFACE((#6" + n + "),#10,.T.);\n";
    faces += (k ? ",#5" : "#5") + n;
  }
  return s + "#9=IFCOPENSHELL((" + faces + "));\n";
}

TEST(AdvancedFaces, SplinePointStepsGrowWithTheDegrees) {
  struct Case {
    int pu, pv;
    std::uint64_t steps;
  };
  // (p + 1)(q + 1) + p(p + 1)/2 + q(q + 1)/2 terms, sixteen a step, and two steps more.
  const Case cases[] = {{1, 1, 2}, {3, 3, 3}, {8, 8, 11}, {32, 1, 39}, {1, 32, 39}, {32, 32, 136}};
  for (const Case& c : cases) EXPECT_EQ(spline_eval_steps(c.pu, c.pv), c.steps) << c.pu << " " << c.pv;
}

// A loop point 3 above a patch is never near it: its inversion looks over the seeds and runs
// Newton's method twice, each iteration working out three points of the surface. Each point
// takes the steps its degrees ask, so a patch of degree 8 costs about five times one of degree 2
// for the same loop, where each point once took one step whatever the degree.
TEST(AdvancedFaces, InversionStepsFollowTheDegree) {
  const ShellWork low = read_shell(patch_faces(2, {"#32"}), 9);
  const ShellWork high = read_shell(patch_faces(8, {"#32"}), 9);
  for (const ShellWork* w : {&low, &high}) {
    EXPECT_EQ(w->counts.points_carried, 64u);
    // Every inversion but the first (which has no point before it) runs Newton's method from
    // the point before and from the nearest seed.
    EXPECT_GE(w->counts.surface_points_evaluated, 64u * 6 + 63u * 6);
    EXPECT_LE(w->counts.surface_points_evaluated, 9u + 64u * 73 + 4096u);
  }
  EXPECT_EQ(spline_eval_steps(2, 2), 2u);
  EXPECT_EQ(spline_eval_steps(8, 8), 11u);
  EXPECT_GE(low.work, low.counts.surface_points_evaluated);
  EXPECT_GE(high.work, 10 * high.counts.surface_points_evaluated);
  // The flat patches are the same plane alike parametrised: about the same points are worked
  // out (the last bits of the sums tell Newton's method when to stop).
  const auto evaluated = static_cast<double>(low.counts.surface_points_evaluated);
  EXPECT_NEAR(static_cast<double>(high.counts.surface_points_evaluated), evaluated, evaluated / 50);
  EXPECT_GE(high.work - low.work, 8 * low.counts.surface_points_evaluated);
}

// A bicubic B-spline sheet #10 of `net` x `net` control points a unit apart, each 0.05 above
// or below the plane in turn, with `faces` faces on it, each bounded by an edge loop of its own
// over the same four B-spline edges along the sheet's sides: face k's loop starts at edge
// k mod 4, and every other face's bound runs against a loop written the other way round. Shell
// #9 holds them all, shell #(1000 + k) face k alone.
std::string sheet_faces(int net, int faces) {
  std::string s;
  int id = 100000;
  std::vector<std::vector<int>> points(static_cast<std::size_t>(net), std::vector<int>(static_cast<std::size_t>(net)));
  std::string rows;
  for (int i = 0; i < net; ++i) {
    rows += i ? ",(" : "(";
    for (int j = 0; j < net; ++j) {
      points[i][j] = id;
      s += "#" + std::to_string(id++) + "=IFCCARTESIANPOINT((" + std::to_string(i) + ".," + std::to_string(j) + ".," +
           ((i + j) % 2 ? "-0.05" : "0.05") + "));\n";
      rows += (j ? ",#" : "#") + std::to_string(points[i][j]);
    }
    rows += ")";
  }
  const auto [mults, knots] = testing::Writer::clamped_knots(net, 3);
  s += "#10=IFCBSPLINESURFACEWITHKNOTS(3,3,(" + rows + "),.UNSPECIFIED.,.F.,.F.,.F.," + mults + "," + mults + "," + knots +
       "," + knots + ",.UNSPECIFIED.);\n";
  const int last = net - 1;
  const int corners[4] = {points[0][0], points[last][0], points[last][last], points[0][last]};
  for (int k = 0; k < 4; ++k) s += "#" + std::to_string(40 + k) + "=IFCVERTEXPOINT(#" + std::to_string(corners[k]) + ");\n";
  for (int k = 0; k < 4; ++k) {
    std::string side;
    for (int t = 0; t < net; ++t) {
      const int p = k == 0 ? points[t][0] : k == 1 ? points[last][t] : k == 2 ? points[last - t][last] : points[0][last - t];
      side += (t ? ",#" : "#") + std::to_string(p);
    }
    s += "#" + std::to_string(30 + k) + "=IFCBSPLINECURVEWITHKNOTS(3,(" + side + "),.UNSPECIFIED.,.F.,.F.," + mults +
         "," + knots + ",.UNSPECIFIED.);\n";
    s += "#" + std::to_string(20 + k) + "=IFCEDGECURVE(#" + std::to_string(40 + k) + ",#" +
         std::to_string(40 + (k + 1) % 4) + ",#" + std::to_string(30 + k) + ",.T.);\n";
  }
  std::string all;
  for (int f = 0; f < faces; ++f) {
    const bool against = f % 2 == 1;
    std::string loop;
    for (int t = 0; t < 4; ++t) {
      const int edge = against ? 20 + (f + 3 - t) % 4 : 20 + (f + t) % 4;
      s += "#" + std::to_string(id) + "=IFCORIENTEDEDGE(*,*,#" + std::to_string(edge) + (against ? ",.F.);\n" : ",.T.);\n");
      loop += (t ? ",#" : "#") + std::to_string(id++);
    }
    const int loop_id = id++, bound = id++, face = 100 + f;
    s += "#" + std::to_string(loop_id) + "=IFCEDGELOOP((" + loop + "));\n#" + std::to_string(bound) +
         "=IFCFACEOUTERBOUND(#" + std::to_string(loop_id) + (against ? ",.F.);\n" : ",.T.);\n") + "#" +
         std::to_string(face) + "=IFCADVANCEDFACE((#" + std::to_string(bound) + "),#10,.T.);\n#" +
         std::to_string(1000 + f) + "=IFCOPENSHELL((#" + std::to_string(face) + "));\n";
    all += (f ? ",#" : "#") + std::to_string(face);
  }
  return s + "#9=IFCOPENSHELL((" + all + "));\n";
}

// Faces on one surface within the same edges are one drawing, whatever loops they name,
// wherever their loops start and whichever way their bounds run: in one shell the first is
// drawn and the others add nothing; each in a shell of its own, the first two are drawn and
// the others copied from the second. The drawing is charged as it is done: each triangle tested
// and each lookup of the surface's bends a step or more, each point of the surface worked out
// the steps its degrees ask.
TEST(AdvancedFaces, FacesWithinTheSameEdgesDrawnOnce) {
  constexpr int kFaces = 64;
  const std::string data = sheet_faces(10, kFaces);
  const ShellWork alone = read_shell(data, 1000);
  ASSERT_FALSE(alone.brep.surfaces.triangles.empty());
  EXPECT_TRUE(alone.brep.faces.empty());
  EXPECT_GE(alone.counts.mesh_steps, alone.brep.surfaces.triangles.size());
  EXPECT_GE(alone.work, alone.counts.mesh_steps + spline_eval_steps(3, 3) * alone.counts.surface_points_evaluated);
  const ShellWork together = read_shell(data, 9);
  EXPECT_EQ(together.brep.surfaces, alone.brep.surfaces);
  EXPECT_TRUE(together.brep.faces.empty());
  EXPECT_EQ(together.counts.faces_drawn, 1u);
  EXPECT_EQ(together.counts.faces_repeated, kFaces - 1u);
  EXPECT_EQ(together.counts.mesh_steps, alone.counts.mesh_steps);
  EXPECT_EQ(together.counts.surface_points_evaluated, alone.counts.surface_points_evaluated);
  StepFixture f(data);
  SurfaceBudget apart;
  for (int k = 0; k < kFaces; ++k) {
    const auto one = decode_shell_faces(f.ctx, static_cast<std::uint32_t>(1000 + k), apart);
    ASSERT_TRUE(one) << error_of(one);
    EXPECT_FALSE(one->surfaces.triangles.empty()) << k;
  }
  EXPECT_EQ(apart.faces_drawn, 2u);
  EXPECT_EQ(apart.faces_copied, kFaces - 2u);
  EXPECT_EQ(apart.surfaces_decoded, 1u);
  EXPECT_EQ(apart.edges_sampled, 4u);
}

// An edge listed again the same way round in one loop gives the same points, carried once;
// listed the other way round (as along a seam) it is carried again. A bound against its loop
// turns the stretches round with it.
TEST(AdvancedFaces, EdgeListedAgainInALoopCarriedOnce) {
  struct Case {
    const char* loop;
    std::size_t carried;
  };
  const Case cases[] = {{"#32", 64},      {"#32,#32", 64},  {"#32,#32,#32", 64},
                        {"-#32,#32", 64}, {"-#32,#32,#32", 64}, {"#32,#33", 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    const ShellWork w = read_shell(patch_faces(3, {c.loop}), 9);
    EXPECT_EQ(w.counts.points_carried, c.carried);
  }
  // Listed once, the loop is drawn on the patch.
  const ShellWork once = read_shell(patch_faces(3, {"#32"}), 9);
  EXPECT_TRUE(once.brep.faces.empty());
  EXPECT_FALSE(once.brep.surfaces.triangles.empty());
}

// A face on the unit cylinder bounded by one edge polyline of `points` points (a quarter turn
// at z = 0 and back at z = 1) and a straight edge (shell #14).
std::string quarter_side(int points) {
  const int half = points / 2;
  std::string data =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n#3=IFCCYLINDRICALSURFACE(#2,1.);\n";
  std::string refs;
  for (int k = 0; k < points; ++k) {
    const bool top = k >= half;
    const double t = top ? 1.0 - static_cast<double>(k - half) / (points - half - 1) : static_cast<double>(k) / (half - 1);
    const double a = 0.5 * std::numbers::pi * t;
    std::ostringstream point;
    point.precision(17);
    point << "#" << 1000 + k << "=IFCCARTESIANPOINT((" << std::cos(a) << "," << std::sin(a) << "," << (top ? 1.0 : 0.0)
          << "));\n";
    data += point.str();
    refs += (k ? ",#" : "#") + std::to_string(1000 + k);
  }
  return data + "#4=IFCPOLYLINE((" + refs + "));\n#5=IFCVERTEXPOINT(#1000);\n#6=IFCVERTEXPOINT(#" +
         std::to_string(1000 + points - 1) +
         ");\n"
         "#7=IFCEDGECURVE(#5,#6,#4,.T.);\n#8=IFCORIENTEDEDGE(*,*,#7,.T.);\n#9=IFCEDGE(#6,#5);\n"
         "#10=IFCORIENTEDEDGE(*,*,#9,.T.);\n#11=IFCEDGELOOP((#8,#10));\n#12=IFCFACEOUTERBOUND(#11,.T.);\n"
         "#13=IFCADVANCEDFACE((#12),#3,.T.);\n#14=IFCCLOSEDSHELL((#13));\n";
}

// The polyline of 30,000 points drawn on the cylinder: a quarter of its side.
TEST(AdvancedFaces, LongEdgePolylineDrawnOnItsCylinder) {
  StepFixture f(quarter_side(30000));
  const auto shell = decode_shell_faces(f.ctx, 14);
  ASSERT_TRUE(shell) << error_of(shell);
  EXPECT_TRUE(shell->faces.empty());
  ASSERT_FALSE(shell->surfaces.triangles.empty());
  double area = 0.0;
  for (const auto& [a, b, c] : shell->surfaces.triangles) {
    const Vec3& p = shell->surfaces.vertices[a];
    const Vec3 n = cross(shell->surfaces.vertices[b] - p, shell->surfaces.vertices[c] - p);
    area += std::sqrt(dot(n, n)) / 2.0;
  }
  // The triangles run between the loop's points, 1/60,000 of a turn apart: as good as the arc.
  EXPECT_NEAR(area, std::numbers::pi / 2.0, 1e-6);
  for (const Vec3& p : shell->surfaces.vertices) {
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-9);
    EXPECT_GE(p.z, -1e-12);
    EXPECT_LE(p.z, 1.0 + 1e-12);
  }
}

// A face's triangulation takes steps in proportion to its points: the quarter side bounded by
// two long rows of points four times as long takes about four times the steps, not sixteen
// (filled from the rows in their order, each point would be joined to every one across).
TEST(AdvancedFaces, MeshStepsGrowWithThePoints) {
  const ShellWork small = read_shell(quarter_side(2000), 14);
  const ShellWork large = read_shell(quarter_side(8000), 14);
  for (const ShellWork* w : {&small, &large}) {
    EXPECT_TRUE(w->brep.faces.empty());
    EXPECT_FALSE(w->brep.surfaces.triangles.empty());
  }
  EXPECT_GT(small.counts.mesh_steps, 2000u);
  EXPECT_LE(large.counts.mesh_steps, 5 * small.counts.mesh_steps);
}

// A bound that turns a surface or an edge curve away names itself for the item reading it,
// again at each face that meets it after the surface, the edge or the face itself is
// remembered: three faces alike, each read as an item of its own. A curved face it has drawn
// flat names it as drawn otherwise too, and is counted, as is one whose loop cannot be laid out
// on its surface (one circle round a cylinder bounds no region of it).
TEST(AdvancedFaces, BoundsNameThemselvesAtEveryUse) {
  std::string surface_degree = kBilinearPatchShell;
  surface_degree.replace(surface_degree.find("WITHKNOTS(1,1,"), 14, "WITHKNOTS(33,1,");
  // An edge of degree 33 from +x to +y, and a circle under nine trimmed curves round from +x
  // to itself, each closed by a straight edge on the plane.
  const std::string edge_degree = std::string(kCircleParts) +
      "#20=IFCBSPLINECURVEWITHKNOTS(33,(#6,#15,#16),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n"
      "#21=IFCEDGECURVE(#8,#17,#20,.T.);\n#22=IFCORIENTEDEDGE(*,*,#21,.T.);\n#23=IFCEDGE(#17,#8);\n"
      "#24=IFCORIENTEDEDGE(*,*,#23,.T.);\n#25=IFCEDGELOOP((#22,#24));\n#26=IFCFACEOUTERBOUND(#25,.T.);\n"
      "#27=IFCPLANE(#4);\n";
  std::string trim_depth = std::string(kCircleParts) + "#30=IFCTRIMMEDCURVE(#5,(#6),(#6),.T.,.CARTESIAN.);\n";
  for (int k = 31; k <= 38; ++k) {
    trim_depth += "#" + std::to_string(k) + "=IFCTRIMMEDCURVE(#" + std::to_string(k - 1) + ",(#6),(#6),.T.,.CARTESIAN.);\n";
  }
  trim_depth +=
      "#21=IFCEDGECURVE(#8,#8,#38,.T.);\n#22=IFCORIENTEDEDGE(*,*,#21,.T.);\n#25=IFCEDGELOOP((#22));\n"
      "#26=IFCFACEOUTERBOUND(#25,.T.);\n#27=IFCPLANE(#4);\n";
  const std::string round_cylinder = std::string(kCircleParts) +
      "#21=IFCEDGECURVE(#8,#8,#5,.T.);\n#22=IFCORIENTEDEDGE(*,*,#21,.T.);\n#25=IFCEDGELOOP((#22));\n"
      "#26=IFCFACEOUTERBOUND(#25,.T.);\n#27=IFCCYLINDRICALSURFACE(#4,1.);\n";
  struct Case {
    const char* name;
    std::string data;
    const char* face;  // the face's bounds and surface
    std::string_view reason;
    bool curved;  // a curved face drawn flat
  };
  const Case cases[] = {
      {"surface degree", surface_degree, "(#20),#5", "a B-spline surface of degree above 32", true},
      {"edge degree", edge_degree, "(#26),#27", "a B-spline edge curve of degree above 32", false},
      {"trim depth", trim_depth, "(#26),#27", "trimmed curves nested more than 8 levels deep", false},
      {"not laid out", round_cylinder, "(#26),#27", "curved faces whose loops cannot be laid out on their surfaces", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = c.data;
    for (int k = 0; k < 3; ++k) {
      data += "#" + std::to_string(1000 + k) + "=IFCADVANCEDFACE(" + c.face + ",.T.);\n";
      data += "#" + std::to_string(1100 + k) + "=IFCCLOSEDSHELL((#" + std::to_string(1000 + k) + "));\n";
    }
    StepFixture f(data);
    SurfaceBudget budget;
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      std::string_view left_out, fell_back;
      Ctx ctx = f.ctx;
      ctx.left_out = &left_out;
      ctx.fell_back = &fell_back;
      const auto shell = decode_shell_faces(ctx, 1100 + static_cast<std::uint32_t>(k), budget);
      ASSERT_TRUE(shell) << error_of(shell);
      EXPECT_TRUE(shell->surfaces.triangles.empty());
      EXPECT_EQ(left_out, c.reason);
      EXPECT_EQ(fell_back, c.curved ? c.reason : std::string_view());
    }
    EXPECT_EQ(budget.faces_flat, c.curved ? 3u : 0u);
  }
}

TEST(AdvancedFaces, CorpusToiletReachesItsFlanges) {
  // A toilet pan of the shared corpus written as 27 advanced B-reps of B-spline, cylindrical,
  // revolved, extruded and planar faces. Its vertices span x 0..1010, y -1490..0, z 0..1417.5;
  // its highest parts are flanges of radius 40 about horizontal axes at z = 1400, which reach
  // z = 1440 between their vertices (the file is in millimetres: a micrometre's tolerance).
  // Skipped when the corpus folder is absent.
  const auto path = std::filesystem::path(BRELO_CORPUS) / "ifc" / "xbim_ifc4_Axis2PlacementError_advbrep.ifc";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  auto file = parse_step(content);
  ASSERT_TRUE(file);
  const Ctx ctx{file->table.get(), SchemaVersion::Ifc4};
  Box box;
  std::size_t breps = 0, curved = 0;
  for (const std::uint32_t id : file->table->ids()) {
    const auto e = ctx.entity(id);
    if (!e || file->table->type_upper(e->type()) != "IFCADVANCEDBREP") continue;
    ++breps;
    const auto shell = decode_shell_faces(ctx, *Args(*e).require_reference(0));
    ASSERT_TRUE(shell) << error_of(shell);
    for (const auto& loop : shell->faces) {
      for (const Vec3& p : loop) box.add(p);
    }
    for (const Vec3& p : shell->surfaces.vertices) box.add(p);
    curved += shell->surfaces.triangles.empty() ? 0 : 1;
  }
  EXPECT_EQ(breps, 27u);
  EXPECT_GE(curved, 25u);
  EXPECT_NEAR(box.lo.x, 0.0, 1e-3);
  EXPECT_NEAR(box.hi.x, 1010.0, 1e-3);
  EXPECT_NEAR(box.lo.y, -1490.0, 1e-3);
  EXPECT_NEAR(box.hi.y, 0.0, 1e-3);
  EXPECT_NEAR(box.lo.z, 0.0, 1e-3);
  EXPECT_NEAR(box.hi.z, 1440.0, 1e-3);
}

// A B-spline edge whose control points run along a line is drawn as one segment, rational or
// not; one whose points turn back along the line, or leave it, is sampled as any curve is.
TEST(AdvancedFaces, StraightSplineEdgesInOneSegment) {
  struct Case {
    const char* name;
    const char* curve;  // over points #1 to #6
    std::size_t points;  // 0: more than two
  };
  const Case cases[] = {
      {"along a line", "IFCBSPLINECURVEWITHKNOTS(3,(#1,#2,#3,#4,#5,#6),.UNSPECIFIED.,.F.,.F.,(4,1,1,4),(0.,1.,2.,3.),.UNSPECIFIED.)", 2},
      {"rational", "IFCRATIONALBSPLINECURVEWITHKNOTS(3,(#1,#2,#3,#4,#5,#6),.UNSPECIFIED.,.F.,.F.,(4,1,1,4),(0.,1.,2.,3.),"
                   ".UNSPECIFIED.,(1.,2.,0.5,1.,3.,1.))", 2},
      {"turning back", "IFCBSPLINECURVEWITHKNOTS(3,(#1,#2,#4,#3,#5,#6),.UNSPECIFIED.,.F.,.F.,(4,1,1,4),(0.,1.,2.,3.),.UNSPECIFIED.)", 0},
      {"off the line", "IFCBSPLINECURVEWITHKNOTS(3,(#1,#2,#7,#4,#5,#6),.UNSPECIFIED.,.F.,.F.,(4,1,1,4),(0.,1.,2.,3.),.UNSPECIFIED.)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepFixture f(std::string("#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCCARTESIANPOINT((1.,1.,0.));\n"
                              "#3=IFCCARTESIANPOINT((3.,3.,0.));\n#4=IFCCARTESIANPOINT((4.,4.,0.));\n"
                              "#5=IFCCARTESIANPOINT((7.,7.,0.));\n#6=IFCCARTESIANPOINT((8.,8.,0.));\n"
                              "#7=IFCCARTESIANPOINT((3.,3.5,0.));\n#10=") + c.curve +
                  ";\n#11=IFCVERTEXPOINT(#1);\n#12=IFCVERTEXPOINT(#6);\n#13=IFCEDGECURVE(#11,#12,#10,.T.);\n");
    const auto points = sample_edge_curve(f.ctx, *f.file.table->find(13), true);
    ASSERT_TRUE(points);
    EXPECT_EQ(points->front(), (Vec3{0, 0, 0}));
    EXPECT_EQ(points->back(), (Vec3{8, 8, 0}));
    if (c.points != 0) {
      EXPECT_EQ(points->size(), c.points);
    } else {
      EXPECT_GT(points->size(), 2u);
    }
  }
}

}  // namespace
}  // namespace brelo::ifc

namespace brelo::ifc {
namespace {

// A quarter of a unit cylinder's side about z, written as a surface of revolution of a trimmed
// line: the trims one way or the other round, the line's vector up or down, its sense either
// way. Between its trims the line runs along its vector where its sense agrees, so its
// revolution's normal (round the axis, then along the line) points out where that is up.
TEST(AdvancedFaces, RevolvedTrimmedLineRunsAsItsSenseSays) {
  struct Case {
    const char* trims;  // Trim1 and Trim2
    const char* vector;
    const char* sense;
    double facing;  // +1 out of the cylinder, -1 into it
  };
  const Case cases[] = {
      {"(#10),(#11)", "(0.,0.,1.)", ".T.", 1.0},  {"(#11),(#10)", "(0.,0.,1.)", ".T.", 1.0},
      {"(#10),(#11)", "(0.,0.,1.)", ".F.", -1.0}, {"(#11),(#10)", "(0.,0.,1.)", ".F.", -1.0},
      {"(#10),(#11)", "(0.,0.,-1.)", ".T.", -1.0}, {"(#11),(#10)", "(0.,0.,-1.)", ".F.", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trims) + " " + c.vector + " " + c.sense);
    StepFixture f(std::string("#10=IFCCARTESIANPOINT((1.,0.,0.));\n#11=IFCCARTESIANPOINT((1.,0.,1.));\n") +
                  "#12=IFCDIRECTION(" + c.vector + ");\n#13=IFCVECTOR(#12,1.);\n#14=IFCLINE(#10,#13);\n"
                  "#15=IFCTRIMMEDCURVE(#14," + c.trims + "," + c.sense + ",.CARTESIAN.);\n"
                  "#16=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,#15);\n#17=IFCCARTESIANPOINT((0.,0.,0.));\n"
                  "#18=IFCDIRECTION((0.,0.,1.));\n#19=IFCAXIS1PLACEMENT(#17,#18);\n"
                  "#20=IFCSURFACEOFREVOLUTION(#16,$,#19);\n#21=IFCCARTESIANPOINT((0.,1.,0.));\n"
                  "#22=IFCCARTESIANPOINT((0.,1.,1.));\n#23=IFCPOLYLOOP((#10,#21,#22,#11));\n"
                  "#24=IFCFACEOUTERBOUND(#23,.T.);\n#25=IFCADVANCEDFACE((#24),#20,.T.);\n#26=IFCOPENSHELL((#25));\n");
    const auto shell = decode_shell_faces(f.ctx, 26);
    ASSERT_TRUE(shell) << error_of(shell);
    ASSERT_FALSE(shell->surfaces.triangles.empty());
    std::size_t against = 0;
    for (const auto& [a, b, t] : shell->surfaces.triangles) {
      const Vec3& p = shell->surfaces.vertices[a];
      const Vec3 n = cross(shell->surfaces.vertices[b] - p, shell->surfaces.vertices[t] - p);
      const Vec3 centre = (p + shell->surfaces.vertices[b] + shell->surfaces.vertices[t]) * (1.0 / 3.0);
      against += dot(n, Vec3{centre.x, centre.y, 0.0}) * c.facing > 0.0 ? 0 : 1;
    }
    EXPECT_EQ(against, 0u);
  }
}

}  // namespace
}  // namespace brelo::ifc

namespace brelo::ifc {
namespace {

// 300 faces, each its own loop a sliver of a turn wide and the whole height, on one surface of
// revolution whose straight profile (radius 1, height 10) has `corners` points: the surface is
// read once, and each face looks at a bounded number of the profile's corners, so that a
// profile ten times longer costs about the same.
std::string slivers_on_long_profile(int corners) {
  std::string s =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCAXIS1PLACEMENT(#1,#2);\n"
      "#4=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,#5);\n#6=IFCSURFACEOFREVOLUTION(#4,$,#3);\n#5=IFCPOLYLINE((";
  std::string defs;
  int id = 100000;
  for (int k = 0; k < corners; ++k) {
    defs += "#" + std::to_string(id) + "=IFCCARTESIANPOINT((1.,0.," + std::to_string(10.0 * k / (corners - 1)) + "));\n";
    s += (k ? ",#" : "#") + std::to_string(id++);
  }
  s += "));\n";
  std::string faces;
  for (int f = 0; f < 300; ++f) {
    const double a0 = 0.02 * f, a1 = a0 + 0.01;
    const int p = id;
    for (const auto& [a, z] : {std::pair{a0, 0.0}, std::pair{a1, 0.0}, std::pair{a1, 10.0}, std::pair{a0, 10.0}}) {
      defs += "#" + std::to_string(id++) + "=IFCCARTESIANPOINT((" + std::to_string(std::cos(a)) + "," +
              std::to_string(std::sin(a)) + "," + std::to_string(z) + "));\n";
    }
    const int loop = id++, bound = id++, face = id++;
    defs += "#" + std::to_string(loop) + "=IFCPOLYLOOP((#" + std::to_string(p) + ",#" + std::to_string(p + 1) + ",#" +
            std::to_string(p + 2) + ",#" + std::to_string(p + 3) + "));\n#" + std::to_string(bound) +
            "=IFCFACEOUTERBOUND(#" + std::to_string(loop) + ",.T.);\n#" + std::to_string(face) + "=IFCADVANCEDFACE((#" +
            std::to_string(bound) + "),#6,.T.);\n";
    faces += (f ? ",#" : "#") + std::to_string(face);
  }
  return s + defs + "#9=IFCOPENSHELL((" + faces + "));\n";
}

TEST(AdvancedFaces, FacesSharingALongProfileLookAtAFewOfItsCorners) {
  const ShellWork short_profile = read_shell(slivers_on_long_profile(2000), 9);
  const ShellWork long_profile = read_shell(slivers_on_long_profile(20000), 9);
  for (const ShellWork* w : {&short_profile, &long_profile}) {
    EXPECT_EQ(w->counts.surfaces_decoded, 1u);
    EXPECT_TRUE(w->brep.faces.empty());
    EXPECT_FALSE(w->brep.surfaces.triangles.empty());
  }
  EXPECT_LE(long_profile.counts.mesh_steps, short_profile.counts.mesh_steps * 11 / 10);
}

}  // namespace
}  // namespace brelo::ifc

namespace brelo::ifc {
namespace {

// The distance from q to a curve given by a dense polyline of it.
double distance_to(const std::vector<Vec3>& dense, const Vec3& q) {
  double best = 1e300;
  for (std::size_t k = 0; k + 1 < dense.size(); ++k) {
    const Vec3 d = dense[k + 1] - dense[k];
    const double t = std::clamp(dot(q - dense[k], d) / dot(d, d), 0.0, 1.0);
    best = std::min(best, length(q - (dense[k] + d * t)));
  }
  return best;
}

// Edge curves sampled against the true curves: half an ellipse of semi-axes 2 and 1 (sharp at
// its ends), and a cubic Bezier B-spline from (0, 0) over (1, 2) and (3, 2) to (4, 0). Every
// sample lies on its curve, the ends are the vertices exactly, and no chord's middle strays
// from the curve by more than 1/60 of the chord's length.
TEST(AdvancedFaces, EdgeSamplesLieOnTheirCurves) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n#3=IFCELLIPSE(#2,2.,1.);\n"
      "#4=IFCCARTESIANPOINT((2.,0.,0.));\n#5=IFCCARTESIANPOINT((-2.,0.,0.));\n#6=IFCVERTEXPOINT(#4);\n"
      "#7=IFCVERTEXPOINT(#5);\n#8=IFCEDGECURVE(#6,#7,#3,.T.);\n"
      "#10=IFCCARTESIANPOINT((1.,2.,0.));\n#11=IFCCARTESIANPOINT((3.,2.,0.));\n#12=IFCCARTESIANPOINT((4.,0.,0.));\n"
      "#13=IFCBSPLINECURVEWITHKNOTS(3,(#1,#10,#11,#12),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
      "#14=IFCVERTEXPOINT(#1);\n#15=IFCVERTEXPOINT(#12);\n#16=IFCEDGECURVE(#14,#15,#13,.T.);\n");
  constexpr int kDense = 20000;
  std::vector<Vec3> ellipse, bezier;
  for (int k = 0; k <= kDense; ++k) {
    const double t = static_cast<double>(k) / kDense;
    ellipse.push_back({2.0 * std::cos(std::numbers::pi * t), std::sin(std::numbers::pi * t), 0.0});
    const double s = 1.0 - t;
    bezier.push_back({3 * s * s * t * 1 + 3 * s * t * t * 3 + t * t * t * 4, 3 * s * s * t * 2 + 3 * s * t * t * 2, 0.0});
  }
  struct Case {
    std::uint32_t edge;
    const std::vector<Vec3>* truth;
    Vec3 from, to;
  };
  for (const Case& c : {Case{8, &ellipse, {2, 0, 0}, {-2, 0, 0}}, Case{16, &bezier, {0, 0, 0}, {4, 0, 0}}}) {
    SCOPED_TRACE(c.edge);
    const auto points = sample_edge_curve(f.ctx, *f.file.table->find(c.edge), true);
    ASSERT_TRUE(points);
    ASSERT_GT(points->size(), 8u);
    EXPECT_EQ(points->front(), c.from);
    EXPECT_EQ(points->back(), c.to);
    double worst_point = 0.0, worst_chord = 0.0;
    for (std::size_t k = 0; k < points->size(); ++k) {
      worst_point = std::max(worst_point, distance_to(*c.truth, (*points)[k]));
      if (k + 1 == points->size()) continue;
      const Vec3 middle = ((*points)[k] + (*points)[k + 1]) * 0.5;
      worst_chord = std::max(worst_chord, distance_to(*c.truth, middle) / length((*points)[k + 1] - (*points)[k]));
    }
    EXPECT_LE(worst_point, 1e-7);
    EXPECT_LE(worst_chord, 1.0 / 60.0);
  }
}

// A rational B-spline edge whose control points are all one point, as one writer closes a
// rounding too small to keep, is that point: its two ends, not samples that differ from it in
// their last digits, which a face's loop would carry as points of their own.
TEST(AdvancedFaces, EdgeCurveAtOnePointIsItsEnds) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((2.200175780674456,0.17000000009764565,0.7586851627835456));\n#2=IFCVERTEXPOINT(#1);\n"
      "#3=IFCRATIONALBSPLINECURVEWITHKNOTS(2,(#1,#1,#1,#1,#1),.UNSPECIFIED.,.F.,.U.,(3,2,3),"
      "(0.,0.298216933939617,0.596433897416905),.UNSPECIFIED.,(0.986428398693173,0.993049248636162,1.,"
      "0.993049247947707,0.986428397381615));\n"
      "#4=IFCEDGECURVE(#2,#2,#3,.T.);\n");
  const auto points = sample_edge_curve(f.ctx, *f.file.table->find(4), true);
  ASSERT_TRUE(points);
  const Vec3 at{2.200175780674456, 0.17000000009764565, 0.7586851627835456};
  EXPECT_EQ(*points, (std::vector<Vec3>{at, at}));
}

// The rotation by `angle` about `axis`, as the rows of its matrix.
testing::Rotation rotation(Vec3 axis, double angle) {
  const Vec3 a = axis * (1.0 / length(axis));
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  return {testing::Xyz{t * a.x * a.x + c, t * a.x * a.y - s * a.z, t * a.x * a.z + s * a.y},
          testing::Xyz{t * a.x * a.y + s * a.z, t * a.y * a.y + c, t * a.y * a.z - s * a.x},
          testing::Xyz{t * a.x * a.z - s * a.y, t * a.y * a.z + s * a.x, t * a.z * a.z + c}};
}

// The torus about the z axis of radii 1 and 0.25.
int unit_torus(testing::Writer& w) {
  return w.add("IFCTOROIDALSURFACE(" + testing::Writer::ref(w.placement(0, 0, 0)) + ",1.,0.25)");
}

// The same torus as a circle profile revolved about the z axis: the profile in the xz plane,
// written in its Position's xy plane, and the axis that Position's y axis.
int revolved_unit_torus(testing::Writer& w) {
  using testing::Writer;
  const int profile =
      w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(w.circle(w.placement2(1, 0), 0.25)) + ")");
  const int position = w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0});
  const int axis = w.add("IFCAXIS1PLACEMENT(" + Writer::ref(w.point_in_frame(0, 0, 0)) + "," +
                         Writer::ref(w.direction_in_frame(0, 1, 0)) + ")");
  return w.add("IFCSURFACEOFREVOLUTION(" + Writer::ref(profile) + "," + Writer::ref(position) + "," + Writer::ref(axis) +
               ")");
}

// A circle of radius r about `centre` square to `axis`, from `centre + start * r` round to itself.
int ring_edge(testing::Writer& w, const testing::Xyz& centre, const testing::Xyz& axis, const testing::Xyz& start,
              double r) {
  const int v = w.vertex(w.point(centre[0] + r * start[0], centre[1] + r * start[1], centre[2] + r * start[2]));
  return w.edge(v, v, w.circle(w.placement(centre, axis, start), r));
}

// A pipe elbow's face: the band of the unit torus from sweep angle 0 round to `sweep`, between
// its tube circles there and cut by no seam, the circle at its end starting `phase` further
// round the tube than the one at its start. Its open shell.
int elbow_band(testing::Writer& w, double sweep, double phase) {
  const int surface = unit_torus(w);
  int ends[2];
  for (int k = 0; k < 2; ++k) {
    const double u = k == 0 ? 0.0 : sweep, c = std::cos(u), s = std::sin(u), tilt = k == 0 ? 0.0 : phase;
    ends[k] = ring_edge(w, {c, s, 0}, {s, -c, 0}, {c * std::cos(tilt), s * std::cos(tilt), std::sin(tilt)}, 0.25);
  }
  const int face = w.face({{{ends[0], false}}, {{ends[1], true}}}, surface, true);
  return w.add("IFCOPENSHELL(" + testing::Writer::refs({face}) + ")");
}

// The outer half of the unit torus on `surface`: the band round its axis between the circles
// round its top and bottom, cut by no seam. Its open shell.
int outer_half(testing::Writer& w, int surface) {
  const int top = ring_edge(w, {0, 0, 0.25}, {0, 0, 1}, {1, 0, 0}, 1.0);
  const int bottom = ring_edge(w, {0, 0, -0.25}, {0, 0, 1}, {1, 0, 0}, 1.0);
  const int face = w.face({{{bottom, true}}, {{top, false}}}, surface, true);
  return w.add("IFCOPENSHELL(" + testing::Writer::refs({face}) + ")");
}

// A face is laid out on its surface alike wherever it lies: bands round the unit torus, turned
// and moved anywhere, are drawn on it (never flat) over the area they have unmoved. The points
// of their circles, carried onto the torus, lie along lines of its parameters but for the
// placement's rounding: a cut between tube circles starting apart runs askew, and a revolved
// profile's corner lies under the circles round the top and bottom.
TEST(AdvancedFaces, TorusBandsLaidOutAlikeWherePlaced) {
  constexpr double kPi = std::numbers::pi;
  struct Case {
    std::string name;
    std::function<int(testing::Writer&)> shell;
    double area;
  };
  const auto elbow = [&](int degrees, int phase) {
    const double sweep = degrees * kPi / 180.0;
    return Case{"elbow of " + std::to_string(degrees) + " degrees, circles " + std::to_string(phase) + " degrees apart",
                [=](testing::Writer& w) { return elbow_band(w, sweep, phase * kPi / 180.0); }, 2 * kPi * 0.25 * sweep};
  };
  const Case cases[] = {elbow(60, 0), elbow(180, 9), elbow(270, 0), elbow(270, 9),
                        {"outer half", [](testing::Writer& w) { return outer_half(w, unit_torus(w)); },
                         2 * kPi * 0.25 * (kPi + 0.5)},
                        {"outer half of a revolved circle", [](testing::Writer& w) { return outer_half(w, revolved_unit_torus(w)); },
                         2 * kPi * 0.25 * (kPi + 0.5)}};
  std::mt19937 rng(97);
  std::normal_distribution<double> axis(0.0, 1.0);
  std::uniform_real_distribution<double> angle(0.0, 2 * kPi), offset(-1000.0, 1000.0);
  for (const Case& c : cases) {
    for (int k = 0; k < 12; ++k) {
      testing::Writer w;
      // The first unmoved.
      if (k > 0) {
        w.turn(rotation({axis(rng), axis(rng), axis(rng)}, angle(rng)));
        w.move({offset(rng), offset(rng), offset(rng)});
      }
      const int shell = c.shell(w);
      StepFixture f(w.text());
      SurfaceBudget budget;
      const auto brep = decode_shell_faces(f.ctx, static_cast<std::uint32_t>(shell), budget);
      ASSERT_TRUE(brep) << error_of(brep);
      double area = 0.0;
      LocalMesh mesh;
      for (const Vec3& p : brep->surfaces.vertices) mesh.vertices.push_back({p.x, p.y, p.z});
      for (const auto& [a, b, t] : brep->surfaces.triangles) {
        const std::vector<Vec3>& p = brep->surfaces.vertices;
        area += length(cross(p[b] - p[a], p[t] - p[a])) / 2.0;
        mesh.triangles.push_back({{a, b, t}});
      }
      const testing::EdgeCounts edges = testing::edge_counts(mesh);
      std::ostringstream seen;
      seen << c.name << ", placement " << k << ": area " << area << ", " << edges;
      EXPECT_EQ(budget.faces_flat, 0u) << seen.str();
      EXPECT_TRUE(brep->faces.empty()) << seen.str();
      EXPECT_NEAR(area, c.area, 0.01 * c.area) << seen.str();
      // Open along its two circles only: no triangle drawn twice, or turned over, or without area.
      EXPECT_EQ(edges.non_manifold, 0u) << seen.str();
      EXPECT_EQ(edges.same_way, 0u) << seen.str();
    }
  }
}

}  // namespace
}  // namespace brelo::ifc

namespace brelo::ifc {
namespace {

// The closest two distinct points of `points`.
double closest_pair(const std::vector<Vec3>& points) {
  double best = 1e300;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      if (!(points[i] == points[j])) best = std::min(best, length(points[i] - points[j]));
    }
  }
  return best;
}

// Edge curves of a file in millimetres, and a sphere cap on one: no two points drawn closer than
// 1.75 mm, the points of the edges on their curves, unless the edge is smaller (a circle of
// radius 0.3 mm keeps three points round it, an arc of it of half a turn or more a point between
// its ends, and a quarter of it only its ends; a B-spline 0.4 mm long is its ends). The cap's
// shell, 28 mm across, is drawn to its own share of that instead, and no finer. Read at 1 m a
// unit, the same circle of radius 2.5 is drawn in its usual 48 steps.
TEST(AdvancedFaces, SmallPartsKeepTheirPointsApart) {
  const std::string text =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#3=IFCCIRCLE(#2,2.5);\n#4=IFCCARTESIANPOINT((2.5,0.,0.));\n#5=IFCVERTEXPOINT(#4);\n"
      "#6=IFCEDGECURVE(#5,#5,#3,.T.);\n"
      "#10=IFCCIRCLE(#2,5.);\n#11=IFCCARTESIANPOINT((5.,0.,0.));\n#12=IFCCARTESIANPOINT((0.,5.,0.));\n"
      "#13=IFCVERTEXPOINT(#11);\n#14=IFCVERTEXPOINT(#12);\n#15=IFCEDGECURVE(#13,#14,#10,.T.);\n"
      "#20=IFCCIRCLE(#2,0.3);\n#21=IFCCARTESIANPOINT((0.3,0.,0.));\n#22=IFCVERTEXPOINT(#21);\n"
      "#23=IFCEDGECURVE(#22,#22,#20,.T.);\n"
      "#24=IFCCARTESIANPOINT((-0.3,0.,0.));\n#25=IFCVERTEXPOINT(#24);\n#26=IFCEDGECURVE(#22,#25,#20,.T.);\n"
      "#27=IFCCARTESIANPOINT((0.,0.3,0.));\n#28=IFCVERTEXPOINT(#27);\n#29=IFCEDGECURVE(#28,#22,#20,.T.);\n"
      "#37=IFCEDGECURVE(#22,#28,#20,.T.);\n"
      "#30=IFCCARTESIANPOINT((0.1,0.2,0.));\n#31=IFCCARTESIANPOINT((0.3,0.2,0.));\n"
      "#32=IFCCARTESIANPOINT((0.4,0.,0.));\n"
      "#33=IFCBSPLINECURVEWITHKNOTS(3,(#1,#30,#31,#32),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
      "#34=IFCVERTEXPOINT(#1);\n#35=IFCVERTEXPOINT(#32);\n#36=IFCEDGECURVE(#34,#35,#33,.T.);\n"
      "#40=IFCCARTESIANPOINT((2.5,5.,0.));\n#41=IFCCARTESIANPOINT((7.5,5.,0.));\n"
      "#42=IFCCARTESIANPOINT((10.,0.,0.));\n"
      "#43=IFCBSPLINECURVEWITHKNOTS(3,(#1,#40,#41,#42),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
      "#44=IFCVERTEXPOINT(#42);\n#45=IFCEDGECURVE(#34,#44,#43,.T.);\n"
      "#50=IFCCIRCLE(#2,10.);\n#51=IFCCARTESIANPOINT((10.,0.,0.));\n#52=IFCVERTEXPOINT(#51);\n"
      "#53=IFCEDGECURVE(#52,#52,#50,.T.);\n#54=IFCORIENTEDEDGE(*,*,#53,.T.);\n#55=IFCEDGELOOP((#54));\n"
      "#56=IFCFACEOUTERBOUND(#55,.T.);\n#57=IFCSPHERICALSURFACE(#2,10.);\n"
      "#58=IFCADVANCEDFACE((#56),#57,.T.);\n#59=IFCOPENSHELL((#58));\n";
  struct Case {
    std::uint32_t edge;
    double radius;       // of the circle it lies on about the origin; 0 for a B-spline
    std::size_t points;  // 0: more than its ends
  };
  StepFixture f(text);
  f.ctx.length_factor = 0.001;
  for (const Case& c : {Case{6, 2.5, 0}, Case{15, 5.0, 0}, Case{23, 0.3, 4}, Case{26, 0.3, 3}, Case{29, 0.3, 3},
                        Case{37, 0.3, 2}, Case{36, 0.0, 2}, Case{45, 0.0, 0}}) {
    SCOPED_TRACE(c.edge);
    const auto points = sample_edge_curve(f.ctx, *f.file.table->find(c.edge), true);
    ASSERT_TRUE(points);
    if (c.points != 0) {
      EXPECT_EQ(points->size(), c.points);
    } else {
      EXPECT_GT(points->size(), 2u);
      EXPECT_GE(closest_pair(*points), 1.75);
    }
    if (c.radius > 0.0) {
      for (const Vec3& p : *points) EXPECT_NEAR(length(p), c.radius, 1e-12);
    }
  }
  const auto shell = decode_shell_faces(f.ctx, 59);
  ASSERT_TRUE(shell) << error_of(shell);
  ASSERT_FALSE(shell->surfaces.triangles.empty());
  // The shell's size is the box of its bounds as sampled, its ring a polygon just within the
  // circle's box.
  const double least = curved::kApartShare * std::sqrt(2.0) * 20.0;
  ASSERT_LT(least, 1.75);
  EXPECT_GE(closest_pair(shell->surfaces.vertices), 0.99 * least);
  EXPECT_LT(closest_pair(shell->surfaces.vertices), 1.75);
  Box box;
  for (const Vec3& p : shell->surfaces.vertices) box.add(p);
  EXPECT_NEAR(box.hi.z, 10.0, 1e-12);

  StepFixture metres(text);
  const auto circle = sample_edge_curve(metres.ctx, *metres.file.table->find(6), true);
  ASSERT_TRUE(circle);
  EXPECT_EQ(circle->size(), 49u);
}

// The side of a cylinder 20 tall and 2 across, one face between its rims cut open by a line up:
// filled from rim to rim, one strip of two triangles for each of the rims' 48 steps, which
// stray from the cylinder within the chord rule by the spans of their parameters alone. No
// point of the surface is worked out to test them: only the rims' points are, carried onto it.
TEST(AdvancedFaces, ACylindersSideIsToldWithinTheRuleWithoutItsPoints) {
  using testing::Writer;
  Writer w;
  const int surface = w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  const int lp = w.point(1, 0, 0), hp = w.point(1, 0, 20);
  const int lv = w.vertex(lp), hv = w.vertex(hp);
  const int bottom = w.edge(lv, lv, w.circle(w.placement(0, 0, 0), 1));
  const int top = w.edge(hv, hv, w.circle(w.placement(0, 0, 20), 1));
  const int seam = w.edge(lv, hv, w.line(lp, hp));
  const int wall = w.face({{{bottom, true}, {seam, true}, {top, false}, {seam, false}}}, surface, true);
  const int shell = w.add("IFCOPENSHELL(" + Writer::refs({wall}) + ")");
  const ShellWork read = read_shell(w.text(), static_cast<std::uint32_t>(shell));
  EXPECT_EQ(read.brep.surfaces.triangles.size(), 2u * 48);
  // Tested at their centres and their sides' middles, the strips would take 4 × 96 more.
  EXPECT_LE(read.counts.surface_points_evaluated, 2u * 2 * 49);
}

}  // namespace
}  // namespace brelo::ifc
