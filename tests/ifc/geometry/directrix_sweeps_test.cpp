#include "ifc/geometry/directrix_sweeps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "core/geometry.hpp"
#include "geometry/mesh_checks.hpp"
#include "ifc/decode/units.hpp"
#include "ifc/geometry/items.hpp"
#include "parametric/synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::closed_and_consistent;
using testing::SynthFixture;

constexpr double kPi = std::numbers::pi;

struct Box {
  core::Point3 min, max;
};

Box box_of(const LocalMesh& m) {
  Box b{m.vertices.at(0), m.vertices.at(0)};
  for (const core::Point3& p : m.vertices) {
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
  }
  return b;
}

void expect_box(const LocalMesh& m, const Box& want, double tolerance) {
  ASSERT_FALSE(m.vertices.empty());
  const Box got = box_of(m);
  EXPECT_NEAR(got.min.x, want.min.x, tolerance);
  EXPECT_NEAR(got.min.y, want.min.y, tolerance);
  EXPECT_NEAR(got.min.z, want.min.z, tolerance);
  EXPECT_NEAR(got.max.x, want.max.x, tolerance);
  EXPECT_NEAR(got.max.y, want.max.y, tolerance);
  EXPECT_NEAR(got.max.z, want.max.z, tolerance);
}

double volume(const LocalMesh& m) { return signed_volume(m.vertices, m.triangles); }

// A 2 × 4 rectangle (x by y) and its hollow form with walls 0.5 thick, swept with the
// profile's x axis kept up (+z): the profile's y then runs to the right of the directrix.
constexpr const char* kSweeps =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#2=IFCCARTESIANPOINT((10.,0.,0.));\n"
    "#3=IFCPOLYLINE((#1,#2));\n"
    "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,4.);\n"
    "#5=IFCDIRECTION((0.,0.,1.));\n"
    "#6=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#3,$,$,#5);\n"
    "#7=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
    "#8=IFCCIRCLE(#7,10.);\n"
    "#9=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#8,IFCPARAMETERVALUE(0.),IFCPARAMETERVALUE(1.5707963267948966),#5);\n"
    "#10=IFCAXIS2PLACEMENT3D(#1,#5,$);\n"
    "#11=IFCPLANE(#10);\n"
    "#12=IFCSURFACECURVESWEPTAREASOLID(#4,$,#3,$,$,#11);\n"
    "#13=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#3,IFCNONNEGATIVELENGTHMEASURE(2.),IFCNONNEGATIVELENGTHMEASURE(7.),#5);\n"
    "#14=IFCCARTESIANPOINT((10.,10.,0.));\n"
    "#15=IFCPOLYLINE((#1,#2,#14));\n"
    "#16=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#15,0.,1.);\n"
    "#17=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#15,$,$,#5);\n"
    "#18=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,2.,4.,0.5,$,$);\n"
    "#19=IFCFIXEDREFERENCESWEPTAREASOLID(#18,$,#3,$,$,#5);\n"
    "#20=IFCCARTESIANPOINT((0.,0.,5.));\n"
    "#21=IFCAXIS2PLACEMENT3D(#20,$,$);\n"
    "#22=IFCDIRECTRIXDERIVEDREFERENCESWEPTAREASOLID(#4,#21,#3,$,$,#5);\n"
    "#23=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#15,0.,1.,#5);\n"
    // Unreadable: no reference direction, a reference surface that is no plane, a dangling
    // directrix, a profile that does not decode.
    "#30=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#3,$,$,$);\n"
    "#31=IFCSURFACECURVESWEPTAREASOLID(#4,$,#3,$,$,#5);\n"
    "#32=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#99,$,$,#5);\n"
    "#33=IFCFIXEDREFERENCESWEPTAREASOLID(#3,$,#3,$,$,#5);\n";

struct Sweeps {
  SynthFixture f{kSweeps, "IFC4"};
  LocalMesh operator()(std::uint32_t id) {
    const auto mesh = tessellate_directrix_sweep(f.bctx, f.entity(id));
    EXPECT_TRUE(mesh) << id;
    return mesh.value_or(LocalMesh{});
  }
};

TEST(DirectrixSweeps, StraightSweepIsTheExtrusion) {
  Sweeps sweep;
  const LocalMesh straight = sweep(6);
  expect_box(straight, {{0, -2, -1}, {10, 2, 1}}, 1e-12);
  EXPECT_NEAR(volume(straight), 2.0 * 4.0 * 10.0, 1e-9);
  EXPECT_TRUE(closed_and_consistent(straight));
  // A surface curve on the plane z = 0 takes the plane's normal as its x axis: the same solid.
  EXPECT_EQ(sweep(12), straight);
  // Walls round the hole as well: (8 - 1 × 3) × 10.
  const LocalMesh hollow = sweep(19);
  EXPECT_NEAR(volume(hollow), 50.0, 1e-9);
  EXPECT_TRUE(closed_and_consistent(hollow));
  // Placed by its Position.
  expect_box(sweep(22), {{0, -2, 4}, {10, 2, 6}}, 1e-12);
}

TEST(DirectrixSweeps, QuarterRingByPappus) {
  Sweeps sweep;
  // The profile's y runs outward from the centre: radii 8 to 12, heights -1 to 1.
  const LocalMesh ring = sweep(9);
  expect_box(ring, {{0, 0, -1}, {12, 12, 1}}, 1e-9);
  EXPECT_TRUE(closed_and_consistent(ring));
  // The quarter turn is 8 steps (32 a whole turn), each ring in the radial plane of its sample,
  // each step 2 high over a quadrilateral between those planes. The rings at the 7 samples
  // between the ends are mitred, stretched radially by s = 1/cos(pi/32): 6 steps span radii
  // 10 ± 2s at both ends, the 2 end steps 8 to 12 at one end. Pappus (area 8 about radius 10, a
  // quarter turn: 40 pi) bounds it from above.
  const double s = 1.0 / std::cos(kPi / 32.0);
  const double inner = 0.5 * std::sin(kPi / 16.0) * ((10 + 2 * s) * (10 + 2 * s) - (10 - 2 * s) * (10 - 2 * s));
  const double end = 0.5 * std::sin(kPi / 16.0) * (12.0 * (10 + 2 * s) - 8.0 * (10 - 2 * s));
  EXPECT_NEAR(volume(ring), (6.0 * inner + 2.0 * end) * 2.0, 1e-9);
  EXPECT_LT(volume(ring), 40.0 * kPi);
}

TEST(DirectrixSweeps, StretchBetweenTheParameters) {
  Sweeps sweep;
  // Lengths along the directrix, not values of the polyline's parameter.
  const LocalMesh middle = sweep(13);
  expect_box(middle, {{2, -2, -1}, {7, 2, 1}}, 1e-12);
  EXPECT_NEAR(volume(middle), 40.0, 1e-9);
  // 0 to 1 over a polyline of two segments: the whole of it.
  EXPECT_EQ(sweep(23), sweep(17));
  expect_box(sweep(23), {{0, -2, -1}, {12, 10, 1}}, 1e-9);
}

TEST(DirectrixSweeps, UnreadableItemsGiveNothing) {
  SynthFixture f(kSweeps, "IFC4");
  for (const std::uint32_t id : {16u, 30u, 31u, 32u, 33u}) {
    EXPECT_FALSE(tessellate_directrix_sweep(f.bctx, f.entity(id))) << id;
  }
}

// A straight track 100 long whose left rail rises by 0.15 over a rail head distance of 1.5;
// its reference curve is the directrix.
constexpr const char* kCantedTrack =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#2=IFCCARTESIANPOINT((100.,0.,0.));\n"
    "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,4.);\n"
    "#5=IFCDIRECTION((0.,0.,1.));\n"
    "#40=IFCALIGNMENT('a',$,'A',$,$,$,#51,$);\n"
    "#41=IFCALIGNMENTHORIZONTAL('h',$,$,$,$,$,$);\n"
    "#42=IFCCARTESIANPOINT((0.,0.));\n"
    "#43=IFCALIGNMENTHORIZONTALSEGMENT($,$,#42,0.,0.,0.,100.,$,.LINE.);\n"
    "#44=IFCALIGNMENTSEGMENT('s',$,$,$,$,$,$,#43);\n"
    "#45=IFCRELNESTS('n1',$,$,$,#41,(#44));\n"
    "#46=IFCALIGNMENTCANT('c',$,$,$,$,$,$,1.5);\n"
    "#47=IFCALIGNMENTCANTSEGMENT($,$,0.,100.,0.,0.15,0.,0.,.LINEARTRANSITION.);\n"
    "#48=IFCALIGNMENTSEGMENT('s2',$,$,$,$,$,$,#47);\n"
    "#49=IFCRELNESTS('n2',$,$,$,#46,(#48));\n"
    "#50=IFCRELNESTS('n3',$,$,$,#40,(#41,#46));\n"
    "#51=IFCPRODUCTDEFINITIONSHAPE($,$,(#54));\n"
    "#52=IFCSEGMENTEDREFERENCECURVE((),.F.,#53,$);\n"
    "#53=IFCPOLYLINE((#1,#2));\n"
    "#54=IFCSHAPEREPRESENTATION($,'Axis','Curve3D',(#52));\n"
    "#55=IFCDIRECTRIXDERIVEDREFERENCESWEPTAREASOLID(#4,$,#52,$,$,#5);\n"
    "#56=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#52,$,$,#5);\n"
    "#57=IFCDIRECTRIXDERIVEDREFERENCESWEPTAREASOLID(#4,$,#52,IFCNONNEGATIVELENGTHMEASURE(50.),$,#5);\n";

// Three hundred short sweeps along the canted track: the layout's segments, its sample
// stations and its cant are read once for all of them, and each sweep is the solid it is alone.
TEST(DirectrixSweeps, ManySweepsReadTheirLayoutOnce) {
  constexpr int kSweeps = 300;
  std::string data = kCantedTrack;
  const auto sweep_id = [](int k) { return static_cast<std::uint32_t>(1000 + k); };
  for (int k = 0; k < kSweeps; ++k) {
    data += "#" + std::to_string(sweep_id(k)) + "=IFCDIRECTRIXDERIVEDREFERENCESWEPTAREASOLID(#4,$,#52,IFCNONNEGATIVELENGTHMEASURE(" +
            std::to_string(0.3 * k) + "),IFCNONNEGATIVELENGTHMEASURE(" + std::to_string(0.3 * k + 0.5) + "),#5);\n";
  }
  SynthFixture shared(data, "IFC4X3");
  std::vector<LocalMesh> meshes;
  for (int k = 0; k < kSweeps; ++k) meshes.push_back(tessellate_directrix_sweep(shared.bctx, shared.entity(sweep_id(k))).value());
  EXPECT_EQ(shared.bctx.alignments.layout_reads(), 3u);
  for (const int k : {0, 1, 150, kSweeps - 1}) {
    SCOPED_TRACE(k);
    SynthFixture alone(data, "IFC4X3");
    EXPECT_EQ(tessellate_directrix_sweep(alone.bctx, alone.entity(sweep_id(k))), meshes[static_cast<std::size_t>(k)]);
    EXPECT_EQ(alone.bctx.alignments.layout_reads(), 3u);
  }
}

// Short sweeps along a layout of two lines, the second `second` long: when the lengths sum
// past the largest number the stations run on to +inf, still in order, and each sweep finds
// its stretch of them as it does on a layout of a finite length. A scan of all 8,191 for each
// sweep would take a step for each.
TEST(DirectrixSweeps, StationsPastTheLargestNumberAreSearchedNotScanned) {
  const auto steps = [](std::string_view second, int sweeps) {
    std::string data =
        "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,4.);\n#5=IFCDIRECTION((0.,0.,1.));\n"
        "#41=IFCALIGNMENTHORIZONTAL('h',$,$,$,$,$,$);\n#42=IFCCARTESIANPOINT((0.,0.));\n"
        "#43=IFCALIGNMENTHORIZONTALSEGMENT($,$,#42,0.,0.,0.,1.E308,$,.LINE.);\n"
        "#44=IFCALIGNMENTSEGMENT('s',$,$,$,$,$,$,#43);\n"
        "#45=IFCALIGNMENTHORIZONTALSEGMENT($,$,#42,0.,0.,0.," + std::string(second) + ",$,.LINE.);\n"
        "#46=IFCALIGNMENTSEGMENT('s',$,$,$,$,$,$,#45);\n#47=IFCRELNESTS('n',$,$,$,#41,(#44,#46));\n";
    for (int k = 0; k < sweeps; ++k) {
      data += "#" + std::to_string(1000 + k) + "=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#41,IFCNONNEGATIVELENGTHMEASURE(" +
              std::to_string(k) + ".),IFCNONNEGATIVELENGTHMEASURE(" + std::to_string(k) + ".5),#5);\n";
    }
    SynthFixture f(data, "IFC4X3");
    core::ExpansionBudget budget;
    f.bctx.ctx.budget = &budget;
    for (int k = 0; k < sweeps; ++k) {
      EXPECT_TRUE(tessellate_directrix_sweep(f.bctx, f.entity(static_cast<std::uint32_t>(1000 + k)))) << k;
    }
    EXPECT_EQ(f.bctx.alignments.sample_stations(41).size(), 8191u);
    EXPECT_TRUE(f.bctx.alignments.sample_stations_ordered(41));
    return budget.work_used();
  };
  EXPECT_TRUE(std::isinf(1.E308 + 1.7E308));
  EXPECT_EQ(steps("1.7E308", 50), steps("1.E300", 50));
}

// The derived reference turns the profile with the track's cant, counted from the directrix's
// start; the fixed reference keeps it upright.
TEST(DirectrixSweeps, DerivedReferenceFollowsTheCant) {
  SynthFixture f(kCantedTrack, "IFC4X3");
  const auto derived = tessellate_directrix_sweep(f.bctx, f.entity(55));
  const auto fixed = tessellate_directrix_sweep(f.bctx, f.entity(56));
  const auto from_half = tessellate_directrix_sweep(f.bctx, f.entity(57));
  ASSERT_TRUE(derived && fixed && from_half);
  expect_box(*fixed, {{0, -2, -1}, {100, 2, 1}}, 1e-9);
  // At the end the left edge (profile y = -2) of the top (profile x = 1) stands highest:
  // cos θ + 2 sin θ with tan θ = 0.15 / 1.5.
  const double theta = std::atan(0.1);
  EXPECT_NEAR(box_of(*derived).max.z, std::cos(theta) + 2.0 * std::sin(theta), 1e-9);
  EXPECT_NEAR(box_of(*derived).min.x, 0.0, 1e-9);
  // The start ring is upright.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(std::abs(derived->vertices[k].z), 1.0, 1e-9);
  // Begun halfway, the profile is already turned by the cant there.
  const double half = std::atan(0.05);
  double top = -1e9;
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(from_half->vertices[k].x, 50.0, 1e-9);
    top = std::max(top, from_half->vertices[k].z);
  }
  EXPECT_NEAR(top, std::cos(half) + 2.0 * std::sin(half), 1e-9);
  EXPECT_NEAR(box_of(*from_half).max.z, std::cos(theta) + 2.0 * std::sin(theta), 1e-9);
  EXPECT_TRUE(closed_and_consistent(*derived));
  EXPECT_GT(volume(*derived), 0.0);
}

// A 0.2 × 0.5 rectangle (0.2 up, 0.5 across) swept along an L of legs 4 and 3, and along a
// turn of 170°, with the profile's x axis kept up.
std::string corners_data() {
  const double c = std::cos(kPi * 170.0 / 180.0), s = std::sin(kPi * 170.0 / 180.0);
  std::ostringstream corner;
  corner << std::setprecision(17) << "#11=IFCCARTESIANPOINT((" << 4.0 + 4.0 * c << "," << 4.0 * s << ",0.));\n";
  return "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
         "#2=IFCCARTESIANPOINT((4.,0.,0.));\n"
         "#3=IFCCARTESIANPOINT((4.,3.,0.));\n"
         "#4=IFCPOLYLINE((#1,#2,#3));\n"
         "#5=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,0.5);\n"
         "#6=IFCDIRECTION((0.,0.,1.));\n"
         "#7=IFCFIXEDREFERENCESWEPTAREASOLID(#5,$,#4,$,$,#6);\n"
         "#8=IFCAXIS2PLACEMENT3D(#1,#6,$);\n"
         "#9=IFCPLANE(#8);\n"
         "#10=IFCSURFACECURVESWEPTAREASOLID(#5,$,#4,$,$,#9);\n" +
         corner.str() +
         "#12=IFCPOLYLINE((#1,#2,#11));\n"
         "#13=IFCFIXEDREFERENCESWEPTAREASOLID(#5,$,#12,$,$,#6);\n";
}

// A corner is mitred: measured square to either leg the solid is the profile, and its volume
// is the profile's area times the directrix's length.
TEST(DirectrixSweeps, CornersAreMitred) {
  SynthFixture f(corners_data(), "IFC4");
  const auto fixed = tessellate_directrix_sweep(f.bctx, f.entity(7));
  const auto on_plane = tessellate_directrix_sweep(f.bctx, f.entity(10));
  ASSERT_TRUE(fixed && on_plane);
  EXPECT_EQ(*on_plane, *fixed);
  EXPECT_NEAR(volume(*fixed), 0.1 * 7.0, 1e-12);
  EXPECT_TRUE(closed_and_consistent(*fixed));
  // The profile's y runs to the right of the directrix: -y along the first leg, +x along the
  // second, and the outer corner reaches (4.25, -0.25).
  expect_box(*fixed, {{0, -0.25, -0.1}, {4.25, 3, 0.1}}, 1e-12);
  // The corner ring (the second of three rings of 4) seen square to each leg.
  const Vec3 corner{4, 0, 0};
  for (const Vec3& leg : {Vec3{1, 0, 0}, Vec3{0, 1, 0}}) {
    const Vec3 across = cross(leg, {0, 0, 1});
    for (std::size_t k = 4; k < 8; ++k) {
      const core::Point3& v = fixed->vertices.at(k);
      const Vec3 o = Vec3{v.x, v.y, v.z} - corner;
      const Vec3 square = o - leg * dot(o, leg);
      EXPECT_NEAR(std::abs(square.z), 0.1, 1e-12) << k;
      EXPECT_NEAR(std::abs(dot(square, across)), 0.25, 1e-12) << k;
    }
  }
}

// A turn of 170° would stretch its mitre past the limit of 4: the corner is bevelled by two
// rings, square to each leg, and the solid stays closed.
TEST(DirectrixSweeps, SharpTurnIsBevelled) {
  SynthFixture f(corners_data(), "IFC4");
  const auto mesh = tessellate_directrix_sweep(f.bctx, f.entity(13));
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(closed_and_consistent(*mesh));
  // Four rings of 4 and two caps of 4.
  EXPECT_EQ(mesh->vertices.size(), 4u * 4u + 2u * 4u);
  const double c = std::cos(kPi * 170.0 / 180.0), s = std::sin(kPi * 170.0 / 180.0);
  // Along the second leg the profile's y runs along (sin 170°, -cos 170°).
  expect_box(*mesh, {{0, -0.25, -0.1}, {4 + 0.25 * s, 4 * s - 0.25 * c, 0.1}}, 1e-12);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(mesh->vertices[4 + k].x, 4.0, 1e-12);
}

// A 0.2 × 0.5 rectangle whose centre stands 0.1 outside a closed 4 × 3 rectangle, swept round
// it with its x axis kept up: the loop is joined where it closes, mitred like its other
// corners, so the volume is the area times the length its centre runs, 0.1 × (14 + 8 × 0.1),
// and there are no end caps.
TEST(DirectrixSweeps, ClosedDirectrixIsJoinedWhereItCloses) {
  SynthFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((4.,0.,0.));\n"
      "#3=IFCCARTESIANPOINT((4.,3.,0.));\n"
      "#4=IFCCARTESIANPOINT((0.,3.,0.));\n"
      "#5=IFCPOLYLINE((#1,#2,#3,#4,#1));\n"
      "#6=IFCCARTESIANPOINT((0.,0.1));\n"
      "#7=IFCAXIS2PLACEMENT2D(#6,$);\n"
      "#8=IFCRECTANGLEPROFILEDEF(.AREA.,$,#7,0.2,0.5);\n"
      "#9=IFCDIRECTION((0.,0.,1.));\n"
      "#10=IFCAXIS2PLACEMENT3D(#1,#9,$);\n"
      "#11=IFCPLANE(#10);\n"
      "#12=IFCSURFACECURVESWEPTAREASOLID(#8,$,#5,IFCPARAMETERVALUE(0.),IFCPARAMETERVALUE(1.),#11);\n"
      "#13=IFCFIXEDREFERENCESWEPTAREASOLID(#8,$,#5,$,$,#9);\n"
      "#14=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(4.,0.,0.),(4.,3.,0.),(0.,3.,0.)));\n"
      "#15=IFCINDEXEDPOLYCURVE(#14,(IFCLINEINDEX((1,2,3,4,1))),$);\n"
      "#16=IFCFIXEDREFERENCESWEPTAREASOLID(#8,$,#15,$,$,#9);\n"
      "#17=IFCPOLYLINE((#1,#2,#3));\n"
      "#18=IFCPOLYLINE((#3,#4,#1));\n"
      "#19=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#17);\n"
      "#20=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#18);\n"
      "#21=IFCCOMPOSITECURVE((#19,#20),.F.);\n"
      "#22=IFCDIRECTRIXDERIVEDREFERENCESWEPTAREASOLID(#8,$,#21,$,$,#9);\n"
      // From halfway along the first leg to halfway along the last: a part keeps its ends.
      "#23=IFCFIXEDREFERENCESWEPTAREASOLID(#8,$,#5,0.5,3.5,#9);\n"
      // A hollow profile: the hole's walls are joined round the loop as well.
      "#24=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,#7,0.2,0.5,0.05,$,$);\n"
      "#25=IFCFIXEDREFERENCESWEPTAREASOLID(#24,$,#5,$,$,#9);\n",
      "IFC4");
  const auto sweep = [&](std::uint32_t id) {
    const auto mesh = tessellate_directrix_sweep(f.bctx, f.entity(id));
    EXPECT_TRUE(mesh) << id;
    return mesh.value_or(LocalMesh{});
  };
  const LocalMesh loop = sweep(12);
  EXPECT_NEAR(volume(loop) / (0.1 * (14.0 + 8.0 * 0.1)), 1.0, 1e-12);
  EXPECT_TRUE(closed_and_consistent(loop));
  // Four mitred rings of 4 and nothing else: no caps.
  EXPECT_EQ(loop.vertices.size(), 16u);
  EXPECT_EQ(loop.triangles.size(), 32u);
  // The profile reaches 0.35 outside the path: the corner where the loop closes reaches
  // (-0.35, -0.35) like the others.
  expect_box(loop, {{-0.35, -0.35, -0.1}, {4.35, 3.35, 0.1}}, 1e-12);
  EXPECT_EQ(sweep(13), loop);
  EXPECT_EQ(sweep(16), loop);
  EXPECT_EQ(sweep(22), loop);

  // The stretch runs its centre 2.1 + 3.2 + 4.2 + 1.6 and is capped at both ends.
  const LocalMesh part = sweep(23);
  EXPECT_NEAR(volume(part) / (0.1 * 11.1), 1.0, 1e-12);
  EXPECT_TRUE(closed_and_consistent(part));

  // (0.2 × 0.5 − 0.1 × 0.4) round the same 14.8.
  const LocalMesh hollow = sweep(25);
  EXPECT_NEAR(volume(hollow) / (0.06 * 14.8), 1.0, 1e-12);
  EXPECT_TRUE(closed_and_consistent(hollow));
}

// A path long enough that its rings would pass the item's bound is not drawn at all.
TEST(DirectrixSweeps, BoundedVertexCount) {
  SweepPath path;
  const std::size_t n = kMaxSweepVertices / 32 + 1;
  path.points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) path.points.push_back({static_cast<double>(i), 0, 0});
  path.tangents.assign(n, Vec3{1, 0, 0});
  EXPECT_TRUE(directrix_sweep_mesh(Ctx{}, ProfileDef::Circle{1.0}, path, {0, 0, 1}, {}).vertices.empty());
  path.points.resize(2);
  path.tangents.resize(2);
  EXPECT_FALSE(directrix_sweep_mesh(Ctx{}, ProfileDef::Circle{1.0}, path, {0, 0, 1}, {}).vertices.empty());
}

// The shared alignment files: a profile swept between stations 300 and 600 (700) of a gradient
// curve over a line, a clothoid and an arc. Expected boxes are those of the curves' own
// geometry at those stations. Skipped when the corpus folder is absent.
TEST(DirectrixSweeps, AlignmentFilesOfTheCorpus) {
  const std::filesystem::path corpus = std::filesystem::path(BRELO_CORPUS) / "ifc";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
  const struct {
    const char* file;
    std::uint32_t item;
    Box box;
  } cases[] = {
      {"xbim_schema_IFC4X3_plain_FixedReferenceSweptAreaSolid.ifc", 113,
       {{299.999, -22.262, 148.515}, {599.883, 5.0, 149.7}}},
      {"xbim_ifc4x3rc4_DirectrixDerivedReferenceSweptAreaSolid.ifc", 119,
       {{299.999, -56.152, 148.515}, {694.602, 5.0, 149.7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(corpus / c.file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::string data = all.substr(all.find("DATA;") + 5, all.find("ENDSEC;", all.find("DATA;")) - all.find("DATA;") - 5);
    SynthFixture f(data, "IFC4X3");
    f.bctx.ctx.plane_angle_factor = plane_angle_factor(*f.step.file.table);
    const auto mesh = tessellate_directrix_sweep(f.bctx, f.entity(c.item));
    ASSERT_TRUE(mesh);
    expect_box(*mesh, c.box, 1e-3);
    EXPECT_TRUE(closed_and_consistent(*mesh));
    EXPECT_GT(volume(*mesh), 0.0);
  }
}

}  // namespace
}  // namespace brelo::ifc
