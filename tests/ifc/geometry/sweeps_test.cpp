#include "ifc/geometry/sweeps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geometry/mesh_checks.hpp"
#include "ifc/decode/directrix.hpp"
#include "ifc/reader.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using core::Point3;
using core::Triangle;
using testing::StepFixture;

constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Area of the 24-gon of radius 1 that stands for the unit circle.
const double kPolygon24 = 12.0 * std::sin(kPi / 12.0);

void expect_near(const Point3& got, const Point3& want, double tolerance = 1e-12) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

bool indices_in_range(const LocalMesh& m) {
  for (const Triangle& t : m.triangles) {
    for (const std::uint32_t i : t.indices) {
      if (i >= m.vertices.size()) return false;
    }
  }
  return true;
}

double volume(const LocalMesh& m) { return signed_volume(m.vertices, m.triangles); }

using testing::closed_and_consistent;

constexpr const char* kExtrusions =
    "#1=IFCCARTESIANPOINT((10.,0.,0.));\n"
    "#2=IFCDIRECTION((0.,0.,1.));\n"
    "#3=IFCDIRECTION((0.,0.,-1.));\n"
    "#4=IFCDIRECTION((0.,0.,2.));\n"
    "#5=IFCDIRECTION((0.,1.,1.));\n"
    "#6=IFCDIRECTION((0.,0.,0.));\n"
    "#7=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
    "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.);\n"
    "#11=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,-4.,2.);\n"
    "#12=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);\n"
    // A 2 × 2 square counter-clockwise, the same clockwise, and a 4 × 4 square clockwise
    // with a clockwise 2 × 2 hole (a hole that runs like its outer ring).
    "#20=IFCCARTESIANPOINT((0.,0.));\n"
    "#21=IFCCARTESIANPOINT((2.,0.));\n"
    "#22=IFCCARTESIANPOINT((2.,2.));\n"
    "#23=IFCCARTESIANPOINT((0.,2.));\n"
    "#24=IFCPOLYLINE((#20,#21,#22,#23,#20));\n"
    "#25=IFCPOLYLINE((#20,#23,#22,#21,#20));\n"
    "#26=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#24);\n"
    "#27=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#25);\n"
    "#30=IFCCARTESIANPOINT((-1.,-1.));\n"
    "#31=IFCCARTESIANPOINT((3.,-1.));\n"
    "#32=IFCCARTESIANPOINT((3.,3.));\n"
    "#33=IFCCARTESIANPOINT((-1.,3.));\n"
    "#34=IFCPOLYLINE((#30,#33,#32,#31,#30));\n"
    "#35=IFCPOLYLINE((#20,#23,#22,#21,#20));\n"
    "#36=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#34,(#35));\n"
    "#40=IFCEXTRUDEDAREASOLID(#10,$,#2,3.);\n"
    "#41=IFCEXTRUDEDAREASOLID(#11,$,$,3.);\n"
    "#42=IFCEXTRUDEDAREASOLID(#10,$,#3,3.);\n"
    "#43=IFCEXTRUDEDAREASOLID(#10,$,#4,3.);\n"
    "#44=IFCEXTRUDEDAREASOLID(#10,$,$,-1.);\n"
    "#45=IFCEXTRUDEDAREASOLID(#12,$,$,2.);\n"
    "#46=IFCEXTRUDEDAREASOLID(#26,$,$,1.);\n"
    "#47=IFCEXTRUDEDAREASOLID(#27,$,$,1.);\n"
    "#48=IFCEXTRUDEDAREASOLID(#36,$,$,1.);\n"
    "#49=IFCEXTRUDEDAREASOLID(#10,#7,#5,2.);\n"
    "#50=IFCEXTRUDEDAREASOLID(#10,$,#6,3.);\n"
    "#51=IFCEXTRUDEDAREASOLID(#27,$,#3,1.);\n"
    // Not readable as an extrusion: no depth, a dangling profile, and two sweeps along a
    // directrix (the second written with an extrusion's attributes).
    "#60=IFCEXTRUDEDAREASOLID(#10,$,$,$);\n"
    "#61=IFCEXTRUDEDAREASOLID(#99,$,$,1.);\n"
    "#62=IFCSURFACECURVESWEPTAREASOLID(#10,$,#24,$,$,$);\n"
    "#63=IFCFIXEDREFERENCESWEPTAREASOLID(#10,$,#2,2.);\n";

TEST(Sweeps, ExtrusionTable) {
  StepFixture f(kExtrusions);
  DecodeCache cache;
  struct Case {
    std::uint32_t id;
    std::size_t vertices;
    std::size_t triangles;
    double volume;
  };
  const double skew = 8.0 * 2.0 * std::sqrt(0.5);  // area × depth × the direction's z
  const Case cases[] = {
      {40, 8, 12, 24.0},
      {41, 8, 12, 24.0},   // XDim −4 like XDim 4
      {42, 8, 12, 24.0},   // downwards, still facing outward
      {43, 8, 12, 24.0},   // (0, 0, 2) is a unit direction: not twice as tall
      {44, 8, 12, 0.0},    // negative depth: height 0
      {45, 50, 96, 2.0 * kPolygon24},
      {46, 16, 12, 4.0},   // counter-clockwise profile
      {47, 16, 12, 4.0},   // clockwise profile: walls and caps turned to face outward
      {48, 32, 32, 12.0},  // walls round the outer ring and round the hole
      {49, 8, 12, skew},
      {50, 8, 12, 24.0},   // zero direction: straight up
      {51, 16, 12, 4.0},   // clockwise and downwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto mesh = tessellate_extruded_area_solid(f.ctx, cache, c.id);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), c.vertices);
    EXPECT_EQ(mesh->triangles.size(), c.triangles);
    EXPECT_TRUE(indices_in_range(*mesh));
    EXPECT_NEAR(volume(*mesh), c.volume, 1e-9);
    if (c.volume > 0.0) {
      EXPECT_TRUE(closed_and_consistent(*mesh));
    }
  }
  // Sweeps along a directrix are not extrusions, even where their attributes would read as one.
  for (const std::uint32_t id : {60u, 61u, 62u, 63u, 10u, 99u}) {
    EXPECT_FALSE(tessellate_extruded_area_solid(f.ctx, cache, id)) << id;
  }
}

// Profiles whose outline is an offset curve keep their distance from the basis: the unit square
// offset outwards by 0.75 is the mitred square of side 2.5, inwards by 0.25 the square of side
// 0.5, whichever way the square runs (positive offsets go to the left of it); an L offset
// outwards keeps its notch square; the unit circle offset outwards by 5 is a circle of radius 6,
// drawn as its 32-gon. Before, corners were cut short (each side 0.53 from the square) and the
// circle had a kink where it closes.
TEST(Sweeps, ExtrusionsOfOffsetCurves) {
  const double polygon32 = 16.0 * std::sin(kPi / 16.0);  // area of the 32-gon of radius 1
  const struct {
    std::uint32_t curve;
    double volume;
  } cases[] = {
      {20, 2.5 * 2.5}, {21, 0.5 * 0.5}, {22, 2.5 * 2.5}, {23, 0.5 * 0.5},
      {24, 2.5 * 2.5 - 1.0},  // the L's notch stays 1 × 1
      {25, 36.0 * polygon32}, {26, 0.25 * polygon32},
  };
  std::string data =
      "#1=IFCCARTESIANPOINT((0.,0.));\n"
      "#2=IFCCARTESIANPOINT((1.,0.));\n"
      "#3=IFCCARTESIANPOINT((1.,1.));\n"
      "#4=IFCCARTESIANPOINT((0.,1.));\n"
      "#5=IFCPOLYLINE((#1,#2,#3,#4,#1));\n"
      "#6=IFCPOLYLINE((#1,#4,#3,#2,#1));\n"
      "#7=IFCCARTESIANPOINT((2.,0.));\n"
      "#8=IFCCARTESIANPOINT((2.,1.));\n"
      "#9=IFCCARTESIANPOINT((1.,2.));\n"
      "#10=IFCCARTESIANPOINT((0.,2.));\n"
      "#11=IFCPOLYLINE((#1,#7,#8,#3,#9,#10,#1));\n"
      "#12=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#13=IFCCIRCLE(#12,1.);\n"
      "#20=IFCOFFSETCURVE2D(#5,-0.75,.F.);\n"
      "#21=IFCOFFSETCURVE2D(#5,0.25,.F.);\n"
      "#22=IFCOFFSETCURVE2D(#6,0.75,.F.);\n"
      "#23=IFCOFFSETCURVE2D(#6,-0.25,.F.);\n"
      "#24=IFCOFFSETCURVE2D(#11,-0.25,.F.);\n"
      "#25=IFCOFFSETCURVE2D(#13,-5.,.F.);\n"
      "#26=IFCOFFSETCURVE2D(#13,0.5,.F.);\n";
  for (const auto& c : cases) {
    const std::string id = std::to_string(c.curve);
    data += "#1" + id + "=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#" + id + ");\n#2" + id +
            "=IFCEXTRUDEDAREASOLID(#1" + id + ",$,$,1.);\n";
  }
  StepFixture f(data);
  DecodeCache cache;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curve);
    const auto mesh = tessellate_extruded_area_solid(f.ctx, cache, 200 + c.curve);
    ASSERT_TRUE(mesh);
    EXPECT_NEAR(volume(*mesh), c.volume, 1e-9);
    EXPECT_TRUE(closed_and_consistent(*mesh));
  }
  // The 32-gon of radius 6 stands for the circle of area π 6²: short of it by the 32-gon's share.
  EXPECT_NEAR(36.0 * polygon32 / (kPi * 36.0), 1.0, 0.0065);
}

TEST(Sweeps, ExtrusionLayout) {
  StepFixture f(kExtrusions);
  DecodeCache cache;
  const auto up = decode_extruded_area_solid(f.ctx, cache, 43);
  ASSERT_TRUE(up) << testing::error_of(up);
  EXPECT_EQ(up->extruded_direction, (Vec3{0, 0, 1}));
  EXPECT_EQ(up->depth, 3.0);
  EXPECT_EQ(up->swept_area, ProfileDef(ProfileDef::Rectangle{4, 2}));

  const LocalMesh rect = extrusion_mesh(Ctx{}, *up);
  EXPECT_EQ(rect.vertices,
            (std::vector<Point3>{{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}, {-2, -1, 3}, {2, -1, 3}, {2, 1, 3}, {-2, 1, 3}}));
  EXPECT_EQ(*tessellate_extruded_area_solid(f.ctx, cache, 41), rect);

  const LocalMesh down = *tessellate_extruded_area_solid(f.ctx, cache, 42);
  EXPECT_EQ(down.vertices[6], (Point3{2, 1, -3}));
  EXPECT_EQ(down.triangles[0], (Triangle{{0, 1, 2}}));

  // Placed at (10, 0, 0) and leaning along (0, 1, 1)/√2 for a length of 2.
  const LocalMesh leaning = *tessellate_extruded_area_solid(f.ctx, cache, 49);
  expect_near(leaning.vertices[0], {8, -1, 0});
  expect_near(leaning.vertices[6], {12, 1 + std::sqrt(2.0), std::sqrt(2.0)});

  // The clockwise square: caps first (bottom −z, top +z), then the walls.
  const LocalMesh cw = *tessellate_extruded_area_solid(f.ctx, cache, 47);
  for (std::size_t k = 0; k < 4; ++k) {
    const Triangle& t = cw.triangles[k];
    const Point3 &a = cw.vertices[t.indices[0]], &b = cw.vertices[t.indices[1]], &c = cw.vertices[t.indices[2]];
    const double nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    EXPECT_EQ(nz > 0.0, k >= 2) << k;
  }
}

// Parametric profiles stand where their Position puts them, hollow ones keep their hole and
// a composite extrudes every part.
TEST(Sweeps, ExtrusionOfPlacedHollowAndCompositeProfiles) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((2.5,0.135));\n"
      "#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
      "#3=IFCRECTANGLEPROFILEDEF(.AREA.,$,#2,5.,0.27);\n"
      "#4=IFCCARTESIANPOINT((1.,0.));\n"
      "#5=IFCDIRECTION((0.,1.));\n"
      "#6=IFCAXIS2PLACEMENT2D(#4,#5);\n"
      "#7=IFCISHAPEPROFILEDEF(.AREA.,$,#6,0.2,0.4,0.01,0.02,$,$,$);\n"
      "#8=IFCCARTESIANPOINT((3.,4.));\n"
      "#9=IFCAXIS2PLACEMENT2D(#8,#5);\n"
      "#10=IFCCIRCLEPROFILEDEF(.AREA.,$,#9,1.);\n"
      "#11=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,4.,2.,0.5,$,$);\n"
      "#12=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,1.,0.25);\n"
      "#13=IFCCARTESIANPOINT((-2.,0.));\n"
      "#14=IFCAXIS2PLACEMENT2D(#13,$);\n"
      "#15=IFCRECTANGLEPROFILEDEF(.AREA.,$,#14,1.,1.);\n"
      "#16=IFCCARTESIANPOINT((2.,0.));\n"
      "#17=IFCAXIS2PLACEMENT2D(#16,$);\n"
      "#18=IFCRECTANGLEPROFILEDEF(.AREA.,$,#17,1.,1.);\n"
      "#19=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#15,#18),$);\n"
      "#20=IFCEXTRUDEDAREASOLID(#3,$,$,2.);\n"
      "#21=IFCEXTRUDEDAREASOLID(#7,$,$,1.);\n"
      "#22=IFCEXTRUDEDAREASOLID(#10,$,$,2.);\n"
      "#23=IFCEXTRUDEDAREASOLID(#11,$,$,1.);\n"
      "#24=IFCEXTRUDEDAREASOLID(#12,$,$,2.);\n"
      "#25=IFCEXTRUDEDAREASOLID(#19,$,$,1.);\n");
  DecodeCache cache;
  struct Case {
    std::uint32_t id;
    std::size_t vertices;  // 0: not checked
    std::size_t triangles;
    double volume;
    Point3 min, max;
  };
  const double i_area = 0.2 * 0.4 - 2 * (0.4 - 2 * 0.02) * (0.1 - 0.005);
  const Case cases[] = {
      {20, 8, 12, 5 * 0.27 * 2, {0, 0, 0}, {5, 0.27, 2}},
      // Turned a quarter turn: the web runs along x, the flanges across it at x 0.8 and 1.2.
      {21, 48, 44, i_area, {0.8, -0.1, 0}, {1.2, 0.1, 1}},
      // Still the cylinder of 24 segments, about (3, 4).
      {22, 50, 96, 2 * kPolygon24, {2, 3, 0}, {4, 5, 2}},
      // A 4 × 2 tube with a 3 × 1 hole, and a round tube of radii 1 and 0.75.
      {23, 0, 0, 8 - 3, {-2, -1, 0}, {2, 1, 1}},
      {24, 0, 0, 2 * kPolygon24 * (1 - 0.75 * 0.75), {-1, -1, 0}, {1, 1, 2}},
      {25, 16, 24, 2, {-2.5, -0.5, 0}, {2.5, 0.5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto mesh = tessellate_extruded_area_solid(f.ctx, cache, c.id);
    ASSERT_TRUE(mesh);
    if (c.vertices) {
      EXPECT_EQ(mesh->vertices.size(), c.vertices);
      EXPECT_EQ(mesh->triangles.size(), c.triangles);
    }
    EXPECT_TRUE(indices_in_range(*mesh));
    EXPECT_TRUE(closed_and_consistent(*mesh));
    EXPECT_NEAR(volume(*mesh), c.volume, 1e-9);
    const auto box = core::points_bounds(mesh->vertices);
    ASSERT_TRUE(box);
    expect_near(box->min, c.min);
    expect_near(box->max, c.max);
  }
  // The hole's walls stand WallThickness inside the outer ones.
  const LocalMesh tube = *tessellate_extruded_area_solid(f.ctx, cache, 23);
  EXPECT_TRUE(std::any_of(tube.vertices.begin(), tube.vertices.end(),
                          [](const Point3& p) { return p == Point3{1.5, 0.5, 1}; }));
}

// A column 2000 mm tall over an elliptic sector, its outline three segments as a sample of
// trimmed-curve parameters writes them: the ellipse of semi-axes 1000 and 500 from 0 to an
// eighth of a turn, a line back from the arc's end to the centre (trimmed 0 and 790.57 along
// its vector, against its sense), and a line out to the arc's start. `angle` is the trim of the
// arc's end in the file's plane-angle unit, `units` the units the project assigns.
std::string elliptic_sector_column(std::string_view angle, std::string_view units) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
         "FILE_NAME('sector.ifc','2026-01-01T00:00:00',(''),(''),'','Writer 1.0','');\n"
         "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
         "#1=IFCPROJECT('0123456789012345678901',$,'Project',$,$,$,$,$,#3);\n"
         "#2=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
         "#90=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n"
         "#91=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
         "#92=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#90);\n"
         "#93=IFCCONVERSIONBASEDUNIT(#91,.PLANEANGLEUNIT.,'DEGREE',#92);\n"
         "#3=IFCUNITASSIGNMENT(" +
         std::string(units) +
         ");\n"
         "#4=IFCBUILDINGSTOREY('0123456789012345678902',$,'Level 1',$,$,$,$,$,.ELEMENT.,0.);\n"
         "#5=IFCRELAGGREGATES('0123456789012345678903',$,$,$,#1,(#4));\n"
         "#6=IFCRELCONTAINEDINSPATIALSTRUCTURE('0123456789012345678904',$,$,$,(#10),#4);\n"
         "#7=IFCDIRECTION((0.,0.,1.));\n"
         "#8=IFCCARTESIANPOINT((0.,0.,0.));\n"
         "#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
         "#10=IFCCOLUMN('0123456789012345678910',$,'PartialEllipse',$,$,#11,#14,$,.COLUMN.);\n"
         "#11=IFCLOCALPLACEMENT($,#9);\n"
         "#14=IFCPRODUCTDEFINITIONSHAPE($,$,(#15));\n"
         "#15=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#17));\n"
         "#50=IFCCARTESIANPOINT((0.,0.));\n"
         "#51=IFCAXIS2PLACEMENT2D(#50,$);\n"
         "#52=IFCELLIPSE(#51,1000.,500.);\n"
         "#53=IFCTRIMMEDCURVE(#52,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(" +
         std::string(angle) +
         ")),.T.,.PARAMETER.);\n"
         "#54=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#53);\n"
         "#55=IFCDIRECTION((0.894427,0.447214));\n"
         "#56=IFCVECTOR(#55,1.);\n"
         "#57=IFCLINE(#50,#56);\n"
         "#58=IFCTRIMMEDCURVE(#57,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(790.569415042095)),.F.,.PARAMETER.);\n"
         "#59=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#58);\n"
         "#60=IFCDIRECTION((1.,0.));\n"
         "#61=IFCVECTOR(#60,1.);\n"
         "#62=IFCLINE(#50,#61);\n"
         "#63=IFCTRIMMEDCURVE(#62,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1000.)),.T.,.PARAMETER.);\n"
         "#64=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#63);\n"
         "#65=IFCCOMPOSITECURVE((#54,#59,#64),.U.);\n"
         "#20=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,'PartialEllipse',#65);\n"
         "#17=IFCEXTRUDEDAREASOLID(#20,#9,#7,2000.);\n"
         "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The column is the sector extruded, closed: the line back to the centre runs against its
// vector, from where the arc ends, as its sense says. The arc of an eighth of a turn is drawn
// in 4 steps, so the sector stands as 4 triangles from the centre of a·b/2·sin(π/16) each, a
// little under a·b/2·π/4 (0.392699 m³ for the 2 m).
TEST(Sweeps, EllipticSectorColumnClosesAtItsCentre) {
  const struct {
    std::string_view name;
    std::string_view angle;
    std::string_view units;
  } cases[] = {
      {"radians", "0.785398163397448", "(#2)"},
      {"degrees", "45.", "(#2,#93)"},
  };
  const double a = 1.0;
  const double b = 0.5;
  const double drawn = 2.0 * 4.0 * a * b / 2.0 * std::sin(kPi / 16.0);
  const double sector = 2.0 * a * b / 2.0 * kPi / 4.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = parse_ifc_str(elliptic_sector_column(c.angle, c.units));
    ASSERT_TRUE(doc) << doc.error().message();
    const auto& column = doc->roots.at(0).children.at(0).children.at(0);
    ASSERT_EQ(column.geometries.size(), 1u);
    const auto& mesh = std::get<core::Mesh>(column.geometries[0]);
    const LocalMesh local{mesh.vertices, mesh.triangles};
    EXPECT_TRUE(closed_and_consistent(local));
    // Documents hold x as the northing and y as the easting: the volume comes out mirrored.
    const double v = -volume(local);
    EXPECT_NEAR(v, drawn, 1e-6);
    EXPECT_GT(v, 0.99 * sector);
    EXPECT_LT(v, sector);
  }
}

TEST(Sweeps, ExtrusionOfNumbersThatAreNotFinite) {
  ExtrudedAreaSolid solid{ProfileDef::Rectangle{4, 2}, Axis2Placement{}, Vec3{0, 0, 1}, kInf};
  EXPECT_EQ(extrusion_mesh(Ctx{}, solid), LocalMesh{});
  solid.depth = kNaN;
  EXPECT_EQ(extrusion_mesh(Ctx{}, solid), LocalMesh{});
  solid.depth = 1.0;
  solid.swept_area = ProfileDef::Rectangle{kInf, 2};
  EXPECT_EQ(extrusion_mesh(Ctx{}, solid), LocalMesh{});
  solid.swept_area = ProfileDef::Circle{kInf};
  EXPECT_EQ(extrusion_mesh(Ctx{}, solid), LocalMesh{});
  solid.swept_area = ProfileDef::Polygon{{{0, 0}, {1, 0}, {kNaN, 1}}, {}};
  EXPECT_EQ(extrusion_mesh(Ctx{}, solid), LocalMesh{});
  solid.swept_area = ProfileDef::Rectangle{4, 2};
  solid.position.location = {kInf, 0, 0};
  EXPECT_EQ(extrusion_mesh(Ctx{}, solid), LocalMesh{});
  // A direction that is no number is taken as straight up, and one of any length as a unit.
  solid.position = {};
  solid.extruded_direction = {kNaN, 0, 1};
  EXPECT_NEAR(volume(extrusion_mesh(Ctx{}, solid)), 8.0, 1e-12);
  solid.extruded_direction = {0, 0, 5};
  EXPECT_NEAR(volume(extrusion_mesh(Ctx{}, solid)), 8.0, 1e-12);
}

TEST(Sweeps, ExtrusionOfAnUntriangulableProfileIsEmpty) {
  const ExtrudedAreaSolid line{ProfileDef::Polygon{{{0, 0}, {1, 0}, {2, 0}}, {}}, {}, {0, 0, 1}, 1.0};
  EXPECT_EQ(extrusion_mesh(Ctx{}, line), LocalMesh{});
}

RevolvedAreaSolid revolved(ProfileDef profile, double angle) {
  // The profile stands 3 to the side of the y axis it turns about (the axis is given in the
  // Position's frame).
  return RevolvedAreaSolid{std::move(profile), Axis2Placement{{3, 0, 0}, {0, 0, 1}, {1, 0, 0}},
                           Axis1Placement{{-3, 0, 0}, {0, 1, 0}}, angle};
}

TEST(Sweeps, RevolutionTable) {
  const ProfileDef square = ProfileDef::Rectangle{1, 1};
  const ProfileDef ccw = ProfileDef::Polygon{{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}, {}};
  const ProfileDef cw = ProfileDef::Polygon{{{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}}, {}};
  const ProfileDef closed = ProfileDef::Polygon{{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}, {-0.5, -0.5}}, {}};
  // Pappus: area 1 about a circle of radius 3, less what the 24-sided approximation cuts.
  const double ring = 2.0 * kPi * 3.0;
  const ProfileDef placed_square(ProfileDef::Rectangle{1, 1}, ProfilePlacement{{1, 0}, {0, 1}});
  const double further = 2.0 * kPi * 4.0;
  struct Case {
    std::string name;
    RevolvedAreaSolid solid;
    std::size_t vertices;
    std::size_t triangles;
    double volume;  // to 2 %
  };
  const Case cases[] = {
      {"full", revolved(square, 2 * kPi), 96, 192, ring},
      {"nearly full", revolved(square, 2 * kPi - 5e-7), 96, 192, ring},
      {"more than full", revolved(square, 3 * kPi), 96, 192, ring},
      {"full the other way", revolved(square, -2 * kPi), 96, 192, ring},
      {"quarter", revolved(square, kPi / 2), 100, 196, ring / 4},
      {"quarter the other way", revolved(square, -kPi / 2), 100, 196, ring / 4},
      {"counter-clockwise polygon", revolved(ccw, kPi / 2), 100, 196, ring / 4},
      {"clockwise polygon", revolved(cw, kPi / 2), 100, 196, ring / 4},
      {"closing point dropped", revolved(closed, 2 * kPi), 96, 192, ring},
      {"circle", revolved(ProfileDef::Circle{0.5}, kPi), 600, 1152 + 44, ring / 2 * kPolygon24 / 4},
      // Moved 1 further from the axis by its own placement, and turned: still a unit square.
      {"placed square", revolved(placed_square, 2 * kPi), 96, 192, further},
      // Every part turns.
      {"composite", revolved(ProfileDef::Composite{{square, placed_square}}, 2 * kPi), 192, 384, ring + further},
      {"two points", revolved(ProfileDef::Polygon{{{0, 0}, {1, 0}}, {}}, kPi), 0, 0, 0.0},
      {"angle infinite", revolved(square, kInf), 0, 0, 0.0},
      {"angle NaN", revolved(square, kNaN), 0, 0, 0.0},
      {"rectangle infinite", revolved(ProfileDef::Rectangle{kInf, 1}, kPi), 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalMesh m = revolution_mesh(Ctx{}, c.solid);
    EXPECT_EQ(m.vertices.size(), c.vertices);
    EXPECT_EQ(m.triangles.size(), c.triangles);
    EXPECT_TRUE(indices_in_range(m));
    if (c.volume > 0.0) {
      EXPECT_TRUE(closed_and_consistent(m));
      EXPECT_GT(volume(m), 0.98 * c.volume);
      EXPECT_LT(volume(m), 1.0 * c.volume);
    }
  }
}

TEST(Sweeps, RevolutionTurnsAboutTheAxisBothWays) {
  const ProfileDef square = ProfileDef::Rectangle{1, 1};
  // Counter-clockwise about +y takes +x towards −z.
  const LocalMesh plus = revolution_mesh(Ctx{}, revolved(square, kPi / 2));
  expect_near(plus.vertices[0], {2.5, -0.5, 0});
  expect_near(plus.vertices[24 * 4], {0, -0.5, -2.5});
  const LocalMesh minus = revolution_mesh(Ctx{}, revolved(square, -kPi / 2));
  expect_near(minus.vertices[24 * 4], {0, -0.5, 2.5});
  // A full turn closes on its first ring: the last band joins ring 23 to ring 0.
  const LocalMesh full = revolution_mesh(Ctx{}, revolved(square, 2 * kPi));
  const auto [a, b, c] = full.triangles.back().indices;
  EXPECT_LT(std::min({a, b, c}), 4u);
}

TEST(Sweeps, RevolutionAxisIsInThePositionsFrame) {
  // A unit square stood upright at (10, 0, 0) (its y axis along −z) turns a quarter about the
  // line through the Position's (3, 0, 0) along the Position's y: the line through (13, 0, 0)
  // along −z.
  StepFixture f(
      "#1=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);\n"
      "#2=IFCCARTESIANPOINT((10.,0.,0.));\n#3=IFCDIRECTION((0.,1.,0.));\n#4=IFCDIRECTION((1.,0.,0.));\n"
      "#5=IFCAXIS2PLACEMENT3D(#2,#3,#4);\n"
      "#6=IFCCARTESIANPOINT((3.,0.,0.));\n#7=IFCAXIS1PLACEMENT(#6,#3);\n"
      "#8=IFCREVOLVEDAREASOLID(#1,#5,#7,1.5707963267948966);\n");
  DecodeCache cache;
  const auto m = tessellate_revolved_area_solid(f.ctx, cache, 8);
  ASSERT_TRUE(m);
  const auto box = core::points_bounds(m->vertices);
  ASSERT_TRUE(box);
  expect_near(box->min, {9.5, 0, -0.5}, 1e-9);
  expect_near(box->max, {13, 3.5, 0.5}, 1e-9);
  EXPECT_TRUE(closed_and_consistent(*m));
  EXPECT_GT(volume(*m), 0.0);
}

TEST(Sweeps, RevolutionCapsOfAConcaveProfileStayInside) {
  // An L whose fan from the first point would reach across the notch.
  const ProfileDef l_shape = ProfileDef::Polygon{{{2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}}, {}};
  RevolvedAreaSolid solid = revolved(l_shape, kPi / 2);
  const LocalMesh m = revolution_mesh(Ctx{}, solid);
  ASSERT_EQ(m.vertices.size(), 25u * 6u);
  ASSERT_EQ(m.triangles.size(), 24u * 12u + 8u);
  EXPECT_GT(volume(m), 0.0);
  // The start cap lies in the plane z = 0: its triangles all face one way and cover the L
  // (area 3) once.
  double area2 = 0.0;
  int sign = 0;
  for (std::size_t k = 24 * 12; k < 24 * 12 + 4; ++k) {
    const auto [a, b, c] = m.triangles[k].indices;
    const Point3 &p = m.vertices[a], &q = m.vertices[b], &r = m.vertices[c];
    const double nz = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    const int s = nz > 0 ? 1 : -1;
    if (sign == 0) sign = s;
    EXPECT_EQ(s, sign) << k;
    area2 += std::abs(nz);
  }
  EXPECT_NEAR(area2, 6.0, 1e-12);
}

// Profiles with holes, 5 from the axis through the origin along y: the profile's x is the
// distance from the axis, its y the height along it.
constexpr const char* kHollowRevolutions =
    "#1=IFCCARTESIANPOINT((5.,0.));\n"
    "#2=IFCAXIS2PLACEMENT2D(#1,$);\n"
    "#3=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#4=IFCDIRECTION((0.,1.,0.));\n"
    "#5=IFCAXIS1PLACEMENT(#3,#4);\n"
    // The pipe bend: a tube of radius 1 and wall 0.2.
    "#10=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,#2,1.,0.2);\n"
    // 4 × 2 with a 3 × 1 hole: x 3 … 7 and y −1 … 1 about the hole's x 3.5 … 6.5, y −0.5 … 0.5.
    "#11=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,#2,4.,2.,0.5,$,$);\n"
    // The same outer square with a 2 × 1 void at x 4 … 6, written counter-clockwise like it.
    "#20=IFCCARTESIANPOINT((3.,-1.));\n#21=IFCCARTESIANPOINT((7.,-1.));\n"
    "#22=IFCCARTESIANPOINT((7.,1.));\n#23=IFCCARTESIANPOINT((3.,1.));\n"
    "#24=IFCPOLYLINE((#20,#21,#22,#23,#20));\n"
    "#25=IFCCARTESIANPOINT((4.,-0.5));\n#26=IFCCARTESIANPOINT((6.,-0.5));\n"
    "#27=IFCCARTESIANPOINT((6.,0.5));\n#28=IFCCARTESIANPOINT((4.,0.5));\n"
    "#29=IFCPOLYLINE((#25,#26,#27,#28,#25));\n"
    "#12=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#24,(#29));\n"
    // The hollow rectangle beside a solid unit square at x 9.5 … 10.5.
    "#30=IFCCARTESIANPOINT((10.,0.));\n#31=IFCAXIS2PLACEMENT2D(#30,$);\n"
    "#32=IFCRECTANGLEPROFILEDEF(.AREA.,$,#31,1.,1.);\n"
    "#13=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#11,#32),$);\n"
    "#40=IFCREVOLVEDAREASOLID(#10,$,#5,1.5707963267948966);\n"
    "#41=IFCREVOLVEDAREASOLID(#10,$,#5,6.283185307179586);\n"
    "#42=IFCREVOLVEDAREASOLID(#11,$,#5,1.5707963267948966);\n"
    "#43=IFCREVOLVEDAREASOLID(#11,$,#5,6.283185307179586);\n"
    "#44=IFCREVOLVEDAREASOLID(#12,$,#5,3.141592653589793);\n"
    "#45=IFCREVOLVEDAREASOLID(#12,$,#5,-3.141592653589793);\n"
    "#46=IFCREVOLVEDAREASOLID(#13,$,#5,1.5707963267948966);\n";

// The solid of one ring of `profile` (a polygon) alone, turned as `solid` turns.
LocalMesh ring_revolved_alone(const RevolvedAreaSolid& solid, const Ring& ring) {
  RevolvedAreaSolid alone = solid;
  alone.swept_area = ProfileDef(ProfileDef::Polygon{ring, {}}, solid.swept_area.position);
  return revolution_mesh(Ctx{}, alone);
}

// The hole of a hollow profile turns as an inner wall facing into it; a partial turn's caps are
// cut around it and a whole turn has none, so the solid is the outer ring's less the hole's.
TEST(Sweeps, RevolutionKeepsTheHolesOfItsProfile) {
  StepFixture f(kHollowRevolutions);
  DecodeCache cache;
  // Rectangles whose sides run along and across the axis turn into prisms over annular
  // polygons: k steps of δ sweep (r₂² − r₁²) · k sin(δ)/2 per unit of height.
  const auto band = [](double r1, double r2, double height, double delta, int steps) {
    return (r2 * r2 - r1 * r1) * height * steps * std::sin(delta) / 2.0;
  };
  const double quarter = kPi / 48.0, whole = kPi / 12.0, half = kPi / 24.0;
  const double hollow_quarter = band(3, 7, 2, quarter, 24) - band(3.5, 6.5, 1, quarter, 24);
  const double voided_half = band(3, 7, 2, half, 24) - band(4, 6, 1, half, 24);
  struct Case {
    std::uint32_t id;
    std::size_t vertices;
    std::size_t triangles;
    double volume;  // 0: the outer ring's solid less the hole's
  };
  const Case cases[] = {
      // 25 rings of 24 + 24 points; bands, and two caps of 48 triangles round the hole.
      {40, 25 * 48, 24 * 96 + 2 * 48, 0.0},
      // A whole turn: 24 rings, the last band back to the first, no caps.
      {41, 24 * 48, 24 * 96, 0.0},
      {42, 25 * 8, 24 * 16 + 2 * 8, hollow_quarter},
      {43, 24 * 8, 24 * 16, band(3, 7, 2, whole, 24) - band(3.5, 6.5, 1, whole, 24)},
      // The void runs the way its outer ring does, and is turned to run against it.
      {44, 25 * 8, 24 * 16 + 2 * 8, voided_half},
      {45, 25 * 8, 24 * 16 + 2 * 8, voided_half},
      // Each part of a composite keeps its own holes.
      {46, 25 * 8 + 25 * 4, 24 * 16 + 2 * 8 + 24 * 8 + 2 * 2, hollow_quarter + band(9.5, 10.5, 1, quarter, 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto solid = decode_revolved_area_solid(f.ctx, cache, c.id);
    ASSERT_TRUE(solid) << testing::error_of(solid);
    const LocalMesh m = revolution_mesh(Ctx{}, *solid);
    EXPECT_EQ(m.vertices.size(), c.vertices);
    EXPECT_EQ(m.triangles.size(), c.triangles);
    EXPECT_TRUE(indices_in_range(m));
    EXPECT_TRUE(closed_and_consistent(m));
    double want = c.volume;
    if (want == 0.0) {
      const auto& rings = solid->swept_area.as<ProfileDef::Polygon>();
      ASSERT_EQ(rings.holes.size(), 1u);
      want = volume(ring_revolved_alone(*solid, rings.outer)) - volume(ring_revolved_alone(*solid, rings.holes[0]));
    }
    EXPECT_NEAR(volume(m), want, 1e-9 * want);
  }
}

// The pipe bend: a tube of radius 1 and wall 0.2 whose centre runs 5 from the axis, a quarter
// turn. By Pappus the true solid holds π(1 − 0.8²) · 5 · π/2 = 0.9 π²; the mesh cuts inside
// it, by 1.14 % for its 24-gons and a further 0.07 % for its 24 straight steps.
TEST(Sweeps, RevolvedTubeIsAPipeBendNotARod) {
  StepFixture f(kHollowRevolutions);
  DecodeCache cache;
  const auto m = tessellate_revolved_area_solid(f.ctx, cache, 40);
  ASSERT_TRUE(m);
  const double pappus = 0.9 * kPi * kPi;
  const double v = volume(*m);
  EXPECT_LT(v, pappus);
  EXPECT_GT(v, 0.987 * pappus);
  // Not the rod of the outer ring alone, of about 24.4.
  const auto solid = decode_revolved_area_solid(f.ctx, cache, 40);
  ASSERT_TRUE(solid);
  EXPECT_GT(volume(ring_revolved_alone(*solid, solid->swept_area.as<ProfileDef::Polygon>().outer)), 24.0);
  // The inner wall stands 0.8 from the tube's centre, at the start (5 − 0.8, 0, 0).
  EXPECT_TRUE(std::any_of(m->vertices.begin(), m->vertices.end(), [](const Point3& p) {
    return std::abs(p.x - 4.2) < 1e-12 && std::abs(p.y) < 1e-12 && std::abs(p.z) < 1e-12;
  }));
}

// A profile whose rings cannot be capped point for point (an outer ring ending a hair from
// where it starts, which the triangulator drops as its closing point) turns its outer ring
// alone rather than leave the caps and bands apart.
TEST(Sweeps, RevolutionWhoseCapsCannotTakeItsHolesTurnsTheOuterRing) {
  const Ring outer{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1 + 1e-13}};
  const Ring hole{{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}};
  const LocalMesh m = revolution_mesh(Ctx{}, revolved(ProfileDef::Polygon{outer, {hole}}, kPi / 2));
  EXPECT_EQ(m, revolution_mesh(Ctx{}, revolved(ProfileDef::Polygon{outer, {}}, kPi / 2)));
  EXPECT_EQ(m.vertices.size(), 25u * 5u);
  // A whole turn has no caps to cut, and keeps the hole.
  const LocalMesh full = revolution_mesh(Ctx{}, revolved(ProfileDef::Polygon{outer, {hole}}, 2 * kPi));
  EXPECT_EQ(full.vertices.size(), 24u * 9u);
  EXPECT_TRUE(closed_and_consistent(full));
}

TEST(Sweeps, SweptDiskTable) {
  const std::vector<Vec3> straight{{0, 0, 0}, {0, 0, 10}};
  const std::vector<Vec3> bent{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  const std::vector<Vec3> back{{0, 0, 0}, {10, 0, 0}, {0, 0, 0}};
  const std::vector<Vec3> one{{0, 0, 0}};
  struct Case {
    std::string name;
    LocalMesh mesh;
    std::size_t vertices;
    std::size_t triangles;
    double volume;  // NaN: only positive
  };
  const Case cases[] = {
      {"solid", swept_disk_mesh(Ctx{}, straight, 1, 0), 50, 96, 10 * kPolygon24},
      {"hollow", swept_disk_mesh(Ctx{}, straight, 1, 0.5), 96, 192, 10 * kPolygon24 * 0.75},
      {"inner too large: solid", swept_disk_mesh(Ctx{}, straight, 1, 1), 50, 96, 10 * kPolygon24},
      {"bent", swept_disk_mesh(Ctx{}, bent, 0.5, 0), 74, 144, kNaN},
      {"bent hollow", swept_disk_mesh(Ctx{}, bent, 0.5, 0.25), 144, 288, kNaN},
      {"turns back", swept_disk_mesh(Ctx{}, back, 0.5, 0), 98, 192, kNaN},
      {"one point", swept_disk_mesh(Ctx{}, one, 1, 0), 0, 0, 0.0},
      {"zero radius", swept_disk_mesh(Ctx{}, straight, 0, 0), 0, 0, 0.0},
      {"NaN radius", swept_disk_mesh(Ctx{}, straight, kNaN, 0), 0, 0, 0.0},
      {"infinite radius", swept_disk_mesh(Ctx{}, straight, kInf, 0), 0, 0, 0.0},
      {"NaN inner radius: solid", swept_disk_mesh(Ctx{}, straight, 1, kNaN), 50, 96, 10 * kPolygon24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mesh.vertices.size(), c.vertices);
    EXPECT_EQ(c.mesh.triangles.size(), c.triangles);
    EXPECT_TRUE(indices_in_range(c.mesh));
    for (const Point3& p : c.mesh.vertices) EXPECT_TRUE(std::isfinite(p.x + p.y + p.z));
    if (!c.mesh.triangles.empty()) {
      EXPECT_TRUE(closed_and_consistent(c.mesh));
    }
    const double v = volume(c.mesh);
    if (std::isnan(c.volume)) {
      EXPECT_GT(v, 0.0);
    } else {
      EXPECT_NEAR(v, c.volume, 1e-9);
    }
  }
  // The solid's centre vertices follow its rings; the first ring lies round the start.
  const LocalMesh solid = swept_disk_mesh(Ctx{}, straight, 1, 0);
  EXPECT_EQ(solid.vertices[48], (Point3{0, 0, 0}));
  EXPECT_EQ(solid.vertices[49], (Point3{0, 0, 10}));
  expect_near(solid.vertices[0], {1, 0, 0});
  expect_near(solid.vertices[24 + 6], {0, 1, 10});
}

TEST(Sweeps, SweptDiskEntities) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((0.,0.,4.));\n"
      "#3=IFCPOLYLINE((#1,#2));\n"
      "#10=IFCSWEPTDISKSOLID(#3,0.5,$,$,$);\n"
      "#11=IFCSWEPTDISKSOLID(#3,0.5,0.25,$,$);\n"
      "#12=IFCSWEPTDISKSOLIDPOLYGONAL(#3,0.5,$,$,$,$);\n"
      "#13=IFCSWEPTDISKSOLID(#3,$,$,$,$);\n"
      "#14=IFCSWEPTDISKSOLID($,0.5,$,$,$);\n"
      "#15=IFCSWEPTDISKSOLID(#99,0.5,$,$,$);\n"
      "#16=IFCSWEPTDISKSOLID(#3,0.5,'x',$,$);\n"
      "#17=IFCSWEPTDISKSOLID(#3,-1.,$,$,$);\n"
      "#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);\n"
      "#21=IFCREVOLVEDAREASOLID(#20,$,#22,1.);\n"
      "#22=IFCAXIS1PLACEMENT(#23,#24);\n"
      "#23=IFCCARTESIANPOINT((3.,0.,0.));\n"
      "#24=IFCDIRECTION((0.,1.,0.));\n");
  DecodeCache cache;
  const auto solid = tessellate_swept_disk(f.ctx, cache, 10);
  ASSERT_TRUE(solid);
  EXPECT_EQ(*solid, swept_disk_mesh(Ctx{}, std::vector<Vec3>{{0, 0, 0}, {0, 0, 4}}, 0.5, 0));
  EXPECT_EQ(tessellate_swept_disk(f.ctx, cache, 11)->vertices.size(), 96u);
  EXPECT_EQ(tessellate_swept_disk(f.ctx, cache, 12)->vertices.size(), 50u);
  const auto empty = tessellate_swept_disk(f.ctx, cache, 17);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->vertices.empty());
  for (const std::uint32_t id : {13u, 14u, 15u, 16u, 20u, 99u}) EXPECT_FALSE(tessellate_swept_disk(f.ctx, cache, id)) << id;

  // The revolution reader: a decode failure gives nothing, a readable solid its mesh.
  const auto turned = tessellate_revolved_area_solid(f.ctx, cache, 21);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->vertices.size(), 100u);
  EXPECT_GT(volume(*turned), 0.0);
  EXPECT_FALSE(tessellate_revolved_area_solid(f.ctx, cache, 10));
}

// The end rings of a bent bar stand square to the curve at its ends, not to the end chords.
TEST(Sweeps, SweptDiskEndRingsStandSquareToTheCurve) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#3=IFCCIRCLE(#2,38.);\n"
      "#4=IFCSWEPTDISKSOLID(#3,8.,$,0.,0.7853981633974483);\n"
      "#5=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(0.7853981633974483)),.T.,.PARAMETER.);\n"
      "#6=IFCSWEPTDISKSOLID(#5,8.,$,$,$);\n");
  DecodeCache cache;
  for (const std::uint32_t id : {4u, 6u}) {
    SCOPED_TRACE(id);
    const auto mesh = tessellate_swept_disk(f.ctx, cache, id);
    ASSERT_TRUE(mesh);
    // A 45° arc is 4 steps at 32 a whole turn: 5 rings of 24 and the two cap centres.
    ASSERT_EQ(mesh->vertices.size(), 5u * 24u + 2u);
    // The start ring in the plane y = 0; the end ring in the plane through the origin at 45°.
    const double c = std::cos(kPi / 4), s = std::sin(kPi / 4);
    for (std::size_t k = 0; k < 24; ++k) {
      EXPECT_NEAR(mesh->vertices[k].y, 0.0, 1e-9);
      const Point3& p = mesh->vertices[4 * 24 + k];
      EXPECT_NEAR(-s * p.x + c * p.y, 0.0, 1e-9);
    }
    EXPECT_TRUE(closed_and_consistent(*mesh));
    EXPECT_GT(volume(*mesh), 0.0);
  }
}

// A line is swept between its parameters; without them there is no end to sweep to.
TEST(Sweeps, SweptDiskAlongALine) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((1.,0.,0.));\n"
      "#2=IFCDIRECTION((0.,1.,0.));\n"
      "#3=IFCVECTOR(#2,2.);\n"
      "#4=IFCLINE(#1,#3);\n"
      "#5=IFCSWEPTDISKSOLID(#4,0.5,$,1.,4.);\n"
      "#6=IFCSWEPTDISKSOLID(#4,0.5,$,$,$);\n");
  DecodeCache cache;
  const auto mesh = tessellate_swept_disk(f.ctx, cache, 5);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(*mesh, swept_disk_mesh(Ctx{}, std::vector<Vec3>{{1, 2, 0}, {1, 8, 0}}, 0.5, 0));
  EXPECT_FALSE(tessellate_swept_disk(f.ctx, cache, 6));
}

struct Box {
  Point3 min, max;
};

Box box_of(const LocalMesh& m) {
  Box b{m.vertices.at(0), m.vertices.at(0)};
  for (const Point3& p : m.vertices) {
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
  }
  return b;
}

void expect_box(const LocalMesh& m, const Box& want, double tolerance = 1e-9) {
  const Box b = box_of(m);
  expect_near(b.min, want.min, tolerance);
  expect_near(b.max, want.max, tolerance);
}

// StartParam and EndParam: only the stretch of the directrix between them is swept.
TEST(Sweeps, SweptDiskStretch) {
  constexpr const char* kData =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#3=IFCCIRCLE(#2,5.);\n"
      "#4=IFCSWEPTDISKSOLID(#3,0.1,$,$,1.5707963267948966);\n"
      "#5=IFCSWEPTDISKSOLID(#3,0.1,$,$,90.);\n"
      // A bar bent twice: 1 per segment.
      "#10=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#11=IFCCARTESIANPOINT((10.,0.,0.));\n"
      "#12=IFCCARTESIANPOINT((10.,10.,0.));\n"
      "#13=IFCCARTESIANPOINT((0.,10.,0.));\n"
      "#14=IFCPOLYLINE((#10,#11,#12,#13));\n"
      "#15=IFCSWEPTDISKSOLID(#14,0.5,$,0.,1.);\n"
      "#16=IFCSWEPTDISKSOLID(#14,0.5,$,0.5,2.5);\n"
      "#17=IFCSWEPTDISKSOLID(#14,0.5,$,$,$);\n"
      "#18=IFCSWEPTDISKSOLID(#14,0.5,$,0.,3.);\n"
      "#19=IFCSWEPTDISKSOLIDPOLYGONAL(#14,0.5,$,2.,100.,$);\n"
      "#20=IFCSWEPTDISKSOLID(#14,0.5,$,5.,6.);\n"
      "#21=IFCSWEPTDISKSOLID(#14,0.5,$,2.5,0.5);\n"
      "#22=IFCSWEPTDISKSOLID(#14,0.5,$,'x',1.);\n"
      // A straight edge, then half a circle about (10, 5): 1, then pi in radians.
      "#30=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(10.,0.,0.),(15.,5.,0.),(10.,10.,0.)));\n"
      "#31=IFCINDEXEDPOLYCURVE(#30,(IFCLINEINDEX((1,2)),IFCARCINDEX((2,3,4))),$);\n"
      "#32=IFCSWEPTDISKSOLID(#31,0.5,$,0.,1.);\n"
      "#33=IFCSWEPTDISKSOLID(#31,0.5,$,1.,2.5707963267948966);\n"
      "#34=IFCSWEPTDISKSOLID(#31,0.5,$,$,$);\n"
      // A composite's parameterisation is not followed: swept whole.
      "#40=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#14);\n"
      "#41=IFCCOMPOSITECURVE((#40),.F.);\n"
      "#42=IFCSWEPTDISKSOLID(#41,0.5,$,0.,1.);\n";
  StepFixture f(kData);
  DecodeCache cache;
  const auto sweep = [&](std::uint32_t id) {
    const auto mesh = tessellate_swept_disk(f.ctx, cache, id);
    EXPECT_TRUE(mesh) << id;
    return mesh.value_or(LocalMesh{});
  };
  const auto along = [](std::vector<Vec3> points) { return swept_disk_mesh(Ctx{}, points, 0.5, 0); };

  // A quarter ring from (5, 0) to (0, 5).
  const LocalMesh quarter = sweep(4);
  ASSERT_FALSE(quarter.vertices.empty());
  const Box q = box_of(quarter);
  EXPECT_NEAR(q.min.x, 0.0, 0.01);
  EXPECT_NEAR(q.min.y, 0.0, 0.01);
  EXPECT_NEAR(q.max.x, 5.1, 0.01);
  EXPECT_NEAR(q.max.y, 5.1, 0.01);
  EXPECT_TRUE(closed_and_consistent(quarter));
  EXPECT_GT(volume(quarter), 0.0);

  // 0 to 1 over a bar of three segments: what exporters wrote for the whole bar.
  EXPECT_EQ(sweep(15), along({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
  EXPECT_EQ(sweep(16), along({{5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 10, 0}}));
  EXPECT_EQ(sweep(17), along({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
  EXPECT_EQ(sweep(18), sweep(17));                              // the whole range is the whole bar
  EXPECT_EQ(sweep(19), along({{10, 10, 0}, {0, 10, 0}}));     // clamped to the end
  EXPECT_TRUE(sweep(20).vertices.empty());                    // nothing of it between them
  EXPECT_EQ(sweep(21), sweep(16));                              // the stretch between, either way
  EXPECT_EQ(sweep(22), along({{0, 0, 0}, {10, 0, 0}}));       // an unreadable start: the start

  EXPECT_EQ(sweep(32), sweep(34));
  // Half of the arc, from (10, 0) heading +x round to (15, 5) heading +y.
  const Box arc = box_of(sweep(33));
  EXPECT_NEAR(arc.min.x, 10.0, 0.1);
  EXPECT_NEAR(arc.min.y, -0.5, 0.01);
  EXPECT_NEAR(arc.max.x, 15.5, 0.01);
  EXPECT_NEAR(arc.max.y, 5.0, 0.1);

  EXPECT_EQ(sweep(42), sweep(17));

  // Angles in degrees.
  StepFixture degrees(kData);
  degrees.ctx.plane_angle_factor = kPi / 180.0;
  DecodeCache degrees_cache;
  EXPECT_EQ(*tessellate_swept_disk(degrees.ctx, degrees_cache, 5), quarter);
}


// The ring of 24 points from `first` at the corner `at` between `before` and `after`, measured
// square to either leg, is the disk itself: every vertex lies `radius` from the leg's line.
void expect_corner_ring(const LocalMesh& m, std::size_t first, const Vec3& before, const Vec3& at, const Vec3& after,
                        double radius) {
  for (const Vec3& leg : {at - before, after - at}) {
    const Vec3 d = leg * (1.0 / length(leg));
    for (std::size_t k = 0; k < 24; ++k) {
      const Point3& v = m.vertices.at(first + k);
      const Vec3 o = Vec3{v.x, v.y, v.z} - at;
      EXPECT_NEAR(length(o - d * dot(o, d)), radius, 1e-9 * radius) << "ring from " << first << " point " << k;
    }
  }
}

// Every corner ring of `points` (ring i at point i) is the disk measured square to its legs.
void expect_square_to_the_legs(const LocalMesh& m, const std::vector<Vec3>& points, double radius) {
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    expect_corner_ring(m, 24 * i, points[i - 1], points[i], points[i + 1], radius);
  }
}

double polyline_length(const std::vector<Vec3>& points) {
  double sum = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) sum += length(points[i] - points[i - 1]);
  return sum;
}

// A corner keeps the disk's size square to both legs: its ring is the disk stretched by
// 1/cos(θ/2) along the turn, and the tube's volume is the ring's area times the length.
TEST(Sweeps, SweptDiskCornersAreMitred) {
  const double c120 = std::cos(2.0 * kPi / 3.0), s120 = std::sin(2.0 * kPi / 3.0);
  const struct {
    const char* name;
    std::vector<Vec3> points;
    Box box;
  } cases[] = {
      {"right angles", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{0, -1, -1}, {11, 11, 1}}},
      // Turns of 120°, stretched twice over: the outer corners reach 2 from the points.
      {"turns of 120°",
       {{0, 0, 0}, {10, 0, 0}, {10 + 4 * c120, 4 * s120, 0}, {10 + 4 * c120 + 10 * c120, 4 * s120 - 10 * s120, 0}},
       {{0, 4 * s120 - 10 * s120 - 0.5, -1}, {10 + 2 * std::cos(kPi / 6), 4 * s120 + 2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalMesh m = swept_disk_mesh(Ctx{}, c.points, 1, 0);
    ASSERT_EQ(m.vertices.size(), 24 * c.points.size() + 2);
    EXPECT_TRUE(closed_and_consistent(m));
    EXPECT_NEAR(volume(m) / (kPolygon24 * polyline_length(c.points)), 1.0, 1e-9);
    expect_square_to_the_legs(m, c.points, 1.0);
    const Box b = box_of(m);
    expect_near(b.min, c.box.min, 1e-9);
    expect_near(b.max, c.box.max, 1e-9);
  }
}

// A turn whose mitre would reach past 4 times the radius (about 151°) is bevelled: two rings
// at the corner, square to each leg, joined by a band.
TEST(Sweeps, SweptDiskSharpTurnIsBevelled) {
  const double c = std::cos(kPi * 170.0 / 180.0), s = std::sin(kPi * 170.0 / 180.0);
  const std::vector<Vec3> points{{0, 0, 0}, {10, 0, 0}, {10 + 10 * c, 10 * s, 0}};
  const LocalMesh m = swept_disk_mesh(Ctx{}, points, 1, 0);
  ASSERT_EQ(m.vertices.size(), 4u * 24u + 2u);
  EXPECT_TRUE(closed_and_consistent(m));
  // The corner rings: square to the first leg, then to the second, both round the corner.
  for (std::size_t k = 0; k < 24; ++k) {
    const Point3& a = m.vertices[24 + k];
    const Point3& b = m.vertices[48 + k];
    EXPECT_NEAR(a.x, 10.0, 1e-9);
    EXPECT_NEAR((b.x - 10.0) * c + b.y * s, 0.0, 1e-9);
    EXPECT_NEAR(std::hypot(b.x - 10.0, b.y, b.z), 1.0, 1e-9);
  }
  // The second leg's rings stand out by sin 10° beyond the corner and its end.
  const Box b = box_of(m);
  expect_near(b.min, {10 + 10 * c - s, -1, -1}, 1e-9);
  expect_near(b.max, {10 + s, 10 * s - c, 1}, 1e-9);
  // Turning right back: the tube ends square at the tip and comes back.
  const LocalMesh back = swept_disk_mesh(Ctx{}, std::vector<Vec3>{{0, 0, 0}, {10, 0, 0}, {0, 0, 0}}, 1, 0);
  ASSERT_EQ(back.vertices.size(), 4u * 24u + 2u);
  EXPECT_TRUE(closed_and_consistent(back));
  expect_near(box_of(back).max, {10, 1, 1}, 1e-9);
}

// Along a sampled arc every sample turns a little: its ring grows by well under 1 %, and the
// tube measured square to every chord keeps the radius.
TEST(Sweeps, SweptDiskAlongASampledArcBarelyChanges) {
  StepFixture f(
      "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(10.,0.,0.),(15.,5.,0.),(10.,10.,0.),(0.,10.,0.)));\n"
      "#2=IFCINDEXEDPOLYCURVE(#1,(IFCLINEINDEX((1,2)),IFCARCINDEX((2,3,4)),IFCLINEINDEX((4,5))),$);\n"
      "#3=IFCSWEPTDISKSOLID(#2,0.5,$,$,$);\n");
  DecodeCache cache;
  const auto points = directrix_points(f.ctx, cache, 2);
  ASSERT_TRUE(points);
  const std::vector<Vec3>& p = **points;
  const auto mesh = tessellate_swept_disk(f.ctx, cache, 3);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->vertices.size(), 24 * p.size() + 2);
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t k = 0; k < 24; ++k) {
      const Point3& v = mesh->vertices[24 * i + k];
      const double from_centre = length(Vec3{v.x, v.y, v.z} - p[i]);
      EXPECT_GE(from_centre, 0.5 * (1.0 - 1e-12));
      EXPECT_LT(from_centre, 0.5 * 1.01);
    }
  }
  expect_square_to_the_legs(*mesh, p, 0.5);
  EXPECT_TRUE(closed_and_consistent(*mesh));
  EXPECT_NEAR(volume(*mesh) / (0.5 * 0.5 * kPolygon24 * polyline_length(p)), 1.0, 1e-9);
}

// Rounded corners: the points of each arc lie on its circle; a radius too large for its legs
// is cut down to what they allow.
TEST(Sweeps, FilletedPolylineTable) {
  const std::vector<Vec3> l{{0, 0, 0}, {4, 0, 0}, {4, 3, 0}};
  const struct {
    const char* name;
    std::vector<Vec3> points;
    double radius;
    std::size_t count;
    Vec3 centre;      // of every point but the ends
    double on_circle;  // the radius they lie at; 0: the polyline as it was
  } cases[] = {
      // A quarter turn is 8 steps: 9 points between the legs.
      {"L", l, 1, 11, {3, 1, 0}, 1},
      // Both legs are end legs: the shorter, 3, is all the corner may take.
      {"too large for its legs", l, 10, 10, {1, 3, 0}, 3},
      // The middle leg of 2 is shared: each corner takes half of it, and the two arcs meet.
      {"a shared leg", {{0, 0, 0}, {10, 0, 0}, {10, 2, 0}, {0, 2, 0}}, 5, 19, {9, 1, 0}, 1},
      {"repeated points", {{0, 0, 0}, {0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {4, 3, 0}}, 1, 11, {3, 1, 0}, 1},
      {"no radius", l, 0, 3, {}, 0},
      {"NaN radius", l, kNaN, 3, {}, 0},
      {"a straight joint", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 1, 3, {}, 0},
      {"a reversal", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 1, 3, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec3> got = filleted_polyline(Ctx{}, c.points, c.radius);
    ASSERT_EQ(got.size(), c.count);
    EXPECT_EQ(got.front(), c.points.front());
    EXPECT_EQ(got.back(), c.points.back());
    if (c.on_circle == 0.0) {
      EXPECT_TRUE(std::equal(got.begin(), got.end(), c.points.begin()));
      continue;
    }
    for (std::size_t i = 1; i + 1 < got.size(); ++i) EXPECT_NEAR(length(got[i] - c.centre), c.on_circle, 1e-12) << i;
    // The arcs leave and join the legs along them: the chords never turn back.
    for (std::size_t i = 2; i < got.size(); ++i) EXPECT_GT(dot(got[i] - got[i - 1], got[i - 1] - got[i - 2]), 0.0) << i;
  }
}

// IfcSweptDiskSolidPolygonal rounds its corners by FilletRadius; without it they are mitred.
TEST(Sweeps, SweptDiskSolidPolygonalFillet) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((4.,0.,0.));\n"
      "#3=IFCCARTESIANPOINT((4.,3.,0.));\n"
      "#4=IFCPOLYLINE((#1,#2,#3));\n"
      "#5=IFCSWEPTDISKSOLIDPOLYGONAL(#4,0.5,$,$,$,1.);\n"
      "#6=IFCSWEPTDISKSOLIDPOLYGONAL(#4,0.5,$,$,$,$);\n"
      "#7=IFCSWEPTDISKSOLIDPOLYGONAL(#4,0.5,$,$,$,0.);\n");
  DecodeCache cache;
  const std::vector<Vec3> l{{0, 0, 0}, {4, 0, 0}, {4, 3, 0}};
  const auto rounded = tessellate_swept_disk(f.ctx, cache, 5);
  ASSERT_TRUE(rounded);
  EXPECT_EQ(*rounded, swept_disk_mesh(Ctx{}, filleted_polyline(Ctx{}, l, 1.0), 0.5, 0));
  ASSERT_EQ(rounded->vertices.size(), 11u * 24u + 2u);
  EXPECT_TRUE(closed_and_consistent(*rounded));
  // The box of the rounded path, the tube's radius round it.
  const Box b = box_of(*rounded);
  expect_near(b.min, {0, -0.5, -0.5}, 1e-9);
  expect_near(b.max, {4.5, 3, 0.5}, 1e-9);
  // Round the corner the tube keeps within its radius of the arc about (3, 1): the mitred
  // corner reached √2 · 1.5 from there.
  for (const Point3& v : rounded->vertices) {
    if (v.x > 3.0 && v.y < 1.0) {
      EXPECT_LT(std::hypot(v.x - 3.0, v.y - 1.0), 1.5 * 1.01);
    }
  }
  EXPECT_EQ(*tessellate_swept_disk(f.ctx, cache, 6), swept_disk_mesh(Ctx{}, l, 0.5, 0));
  EXPECT_EQ(*tessellate_swept_disk(f.ctx, cache, 7), swept_disk_mesh(Ctx{}, l, 0.5, 0));
}


// Round a closed directrix the closing point is a corner like the others: mitred, so square to
// either leg the tube keeps its radius and its volume is the ring's area times the loop's
// length, with no end caps. A disk of radius 1 round the triangle (0,0) (10,0) (5,8).
TEST(Sweeps, SweptDiskRoundALoopIsJoinedWhereItCloses) {
  const std::vector<Vec3> triangle{{0, 0, 0}, {10, 0, 0}, {5, 8, 0}, {0, 0, 0}};
  const double perimeter = 10.0 + 2.0 * std::hypot(5.0, 8.0);
  for (const double inner : {0.0, 0.5}) {
    SCOPED_TRACE(inner);
    const LocalMesh m = swept_disk_mesh(Ctx{}, triangle, 1, inner);
    const std::size_t per_ring = inner > 0.0 ? 48 : 24;
    // Three rings, one a corner, joined round the loop: no cap centres, no end annuli.
    ASSERT_EQ(m.vertices.size(), 3 * per_ring);
    EXPECT_EQ(m.triangles.size(), 3 * 2 * per_ring);
    EXPECT_TRUE(closed_and_consistent(m));
    EXPECT_NEAR(volume(m) / (kPolygon24 * (1.0 - inner * inner) * perimeter), 1.0, 1e-9);
    // The closing corner's ring, square to the leg that arrives and to the one that leaves.
    expect_corner_ring(m, 0, {5, 8, 0}, {0, 0, 0}, {10, 0, 0}, 1.0);
    // Its mitre reaches 1/sin(29°) out along the corner's bisector, to x = -1.80 (the ring's
    // 24 points fall a little inside that extreme).
    EXPECT_NEAR(box_of(m).min.x, -1.80, 0.02);
  }
  // Open, the same points keep their ends: two caps, no corner at the start.
  const LocalMesh open = swept_disk_mesh(Ctx{}, std::vector<Vec3>{{0, 0, 0}, {10, 0, 0}, {5, 8, 0}, {0, 0, 0.5}}, 1, 0);
  EXPECT_EQ(open.vertices.size(), 4u * 24u + 2u);
  EXPECT_TRUE(closed_and_consistent(open));
}

// A loop that does not lie in a plane: the frame carried round it comes back turned about the
// tangent (here by about -9.3°). A whole step of the ring (15°) is taken up where the last
// ring meets the first, the rest spread along the loop, so the tube stays closed and its bands
// barely twist.
TEST(Sweeps, SweptDiskRoundALoopInSpaceStaysClosed) {
  const std::vector<Vec3> loop{{0, 0, 0}, {10, 0, 0}, {10, 10, 4}, {3, 12, 9}, {-2, 5, 3}, {0, 0, 0}};
  const LocalMesh m = swept_disk_mesh(Ctx{}, loop, 0.5, 0.25);
  ASSERT_EQ(m.vertices.size(), 5u * 48u);
  EXPECT_TRUE(closed_and_consistent(m));
  EXPECT_NEAR(volume(m) / (kPolygon24 * 0.1875 * polyline_length(loop)), 1.0, 1e-3);
  // Every ring still stands square to both its legs, the first one where the loop closes too.
  for (std::size_t i = 0; i < 5; ++i) {
    expect_corner_ring(m, 48 * i, loop[(i + 4) % 5], loop[i], loop[i + 1], 0.5);
  }
  // Point 0 of the last ring meets point 23 of the first: one step back.
  bool seam = false;
  for (const Triangle& t : m.triangles) seam = seam || (t.indices[0] == 4 * 48 && t.indices[2] == 23);
  EXPECT_TRUE(seam);
}

// A closing turn sharper than the mitre limit is bevelled: the loop starts with the ring
// square to the leg that leaves the corner and ends with the one square to the leg that
// arrives, and the band that closes the loop is the bevel.
TEST(Sweeps, SweptDiskLoopBevelsASharpClosingCorner) {
  const std::vector<Vec3> loop{{10, 0, 0}, {0, 1, 0}, {0, 0, 0}, {10, 0, 0}};
  const LocalMesh m = swept_disk_mesh(Ctx{}, loop, 0.2, 0);
  ASSERT_EQ(m.vertices.size(), 4u * 24u);
  EXPECT_TRUE(closed_and_consistent(m));
  EXPECT_GT(volume(m), 0.0);
  // Leaving along (-10, 1); arriving along +x, square to it in the plane x = 10.
  const Vec3 leaving = normalise_or_zero(Vec3{-10, 1, 0});
  for (std::size_t k = 0; k < 24; ++k) {
    const Point3& first = m.vertices[k];
    const Point3& last = m.vertices[3 * 24 + k];
    EXPECT_NEAR(dot(Vec3{first.x - 10, first.y, first.z}, leaving), 0.0, 1e-12);
    EXPECT_NEAR(last.x, 10.0, 1e-12);
  }
}

// Whole closed curves are loops (a circle, a closed indexed poly curve, a composite curve
// that closes, the whole range of a closed polyline); a stretch of one keeps its ends.
TEST(Sweeps, SweptDiskClosedCurves) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#3=IFCCIRCLE(#2,5.);\n"
      "#4=IFCSWEPTDISKSOLID(#3,1.,$,$,$);\n"
      "#10=IFCCARTESIANPOINT((10.,0.,0.));\n"
      "#11=IFCCARTESIANPOINT((10.,10.,0.));\n"
      "#12=IFCCARTESIANPOINT((0.,10.,0.));\n"
      "#13=IFCPOLYLINE((#1,#10,#11,#12,#1));\n"
      "#14=IFCSWEPTDISKSOLID(#13,0.5,$,$,$);\n"
      "#15=IFCSWEPTDISKSOLID(#13,0.5,$,0.,4.);\n"
      "#16=IFCSWEPTDISKSOLID(#13,0.5,$,0.5,3.5);\n"
      "#20=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(10.,0.,0.),(10.,10.,0.),(0.,10.,0.)));\n"
      "#21=IFCINDEXEDPOLYCURVE(#20,(IFCLINEINDEX((1,2,3,4,1))),$);\n"
      "#22=IFCSWEPTDISKSOLID(#21,0.5,$,$,$);\n"
      "#30=IFCPOLYLINE((#1,#10,#11));\n"
      "#31=IFCPOLYLINE((#11,#12,#1));\n"
      "#32=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#30);\n"
      "#33=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#31);\n"
      "#34=IFCCOMPOSITECURVE((#32,#33),.F.);\n"
      "#35=IFCSWEPTDISKSOLID(#34,0.5,$,$,$);\n");
  DecodeCache cache;
  const auto sweep = [&](std::uint32_t id) {
    const auto mesh = tessellate_swept_disk(f.ctx, cache, id);
    EXPECT_TRUE(mesh) << id;
    return mesh.value_or(LocalMesh{});
  };
  // A torus: 32 rings round the circle, every one of them mitred by the same small turn.
  const LocalMesh torus = sweep(4);
  EXPECT_EQ(torus.vertices.size(), 32u * 24u);
  EXPECT_TRUE(closed_and_consistent(torus));
  EXPECT_NEAR(volume(torus) / (kPolygon24 * 32.0 * 10.0 * std::sin(kPi / 32.0)), 1.0, 1e-9);

  const LocalMesh square = sweep(14);
  EXPECT_EQ(square.vertices.size(), 4u * 24u);
  EXPECT_TRUE(closed_and_consistent(square));
  EXPECT_NEAR(volume(square) / (kPolygon24 * 0.25 * 40.0), 1.0, 1e-9);
  expect_box(square, {{-0.5, -0.5, -0.5}, {10.5, 10.5, 0.5}});
  EXPECT_EQ(sweep(15), square);
  EXPECT_EQ(sweep(22), square);
  EXPECT_EQ(sweep(35), square);
  // From halfway along the first leg to halfway along the last: three corners and two ends.
  const LocalMesh part = sweep(16);
  EXPECT_EQ(part.vertices.size(), 5u * 24u + 2u);
  EXPECT_TRUE(closed_and_consistent(part));
  EXPECT_NEAR(volume(part) / (kPolygon24 * 0.25 * 30.0), 1.0, 1e-9);
}

// FilletRadius rounds every corner of a closed polyline, the one where it closes too, each
// corner taking at most half of both its legs.
TEST(Sweeps, SweptDiskSolidPolygonalFilletRoundALoop) {
  StepFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#2=IFCCARTESIANPOINT((10.,0.,0.));\n"
      "#3=IFCCARTESIANPOINT((10.,10.,0.));\n"
      "#4=IFCCARTESIANPOINT((0.,10.,0.));\n"
      "#5=IFCPOLYLINE((#1,#2,#3,#4,#1));\n"
      "#6=IFCSWEPTDISKSOLIDPOLYGONAL(#5,0.5,$,$,$,2.);\n"
      "#7=IFCSWEPTDISKSOLIDPOLYGONAL(#5,0.5,$,$,$,8.);\n");
  const std::vector<Vec3> square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  // Four quarter arcs of 8 steps each, 9 points apiece, and the first point again.
  const std::vector<Vec3> rounded = filleted_polyline(Ctx{}, square, 2.0);
  ASSERT_EQ(rounded.size(), 37u);
  EXPECT_EQ(rounded.front(), rounded.back());
  expect_near({rounded.front().x, rounded.front().y, rounded.front().z}, {0, 2, 0});
  const Vec3 centres[] = {{2, 2, 0}, {8, 2, 0}, {8, 8, 0}, {2, 8, 0}};
  for (std::size_t i = 0; i < 36; ++i) EXPECT_NEAR(length(rounded[i] - centres[i / 9]), 2.0, 1e-12) << i;

  DecodeCache cache;
  const auto mesh = tessellate_swept_disk(f.ctx, cache, 6);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(*mesh, swept_disk_mesh(Ctx{}, rounded, 0.5, 0));
  EXPECT_TRUE(closed_and_consistent(*mesh));
  // Four straight legs of 6 and four arcs of 8 chords of 2 · 2 sin(π/32).
  const double path = 24.0 + 32.0 * 4.0 * std::sin(kPi / 32.0);
  EXPECT_NEAR(volume(*mesh) / (kPolygon24 * 0.25 * path), 1.0, 1e-9);
  // Every corner keeps within the tube's radius of its arc.
  for (const Point3& v : mesh->vertices) {
    if (std::abs(v.x - 5.0) <= 3.0 || std::abs(v.y - 5.0) <= 3.0) continue;
    EXPECT_LT(std::hypot(v.x - (v.x < 5.0 ? 2.0 : 8.0), v.y - (v.y < 5.0 ? 2.0 : 8.0)), 2.5 * 1.01);
  }
  // A radius larger than half a leg is cut to it: the square becomes a circle of radius 5.
  const std::vector<Vec3> circle = filleted_polyline(Ctx{}, square, 8.0);
  for (std::size_t i = 0; i + 1 < circle.size(); ++i) EXPECT_NEAR(length(circle[i] - Vec3{5, 5, 0}), 5.0, 1e-12) << i;
  EXPECT_EQ(circle.front(), circle.back());
  EXPECT_EQ(*tessellate_swept_disk(f.ctx, cache, 7), swept_disk_mesh(Ctx{}, circle, 0.5, 0));
}

}  // namespace
}  // namespace brelo::ifc
