#include "ifc/geometry/tapered.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/mesh_checks.hpp"
#include "ifc/reader.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using core::Point3;
using testing::closed_and_consistent;
using testing::StepFixture;

constexpr double kPi = std::numbers::pi;

double volume(const LocalMesh& m) { return signed_volume(m.vertices, m.triangles); }

// Documents hold x as the northing and y as the easting: the volume of a document mesh, read
// as east, north, up.
double document_volume(const core::Mesh& m) {
  std::vector<Point3> east_north_up;
  east_north_up.reserve(m.vertices.size());
  for (const Point3& p : m.vertices) east_north_up.push_back({p.y, p.x, p.z});
  return signed_volume(east_north_up, m.triangles);
}

bool has_vertex(const std::vector<Point3>& vertices, const Point3& want) {
  for (const Point3& v : vertices) {
    if (std::abs(v.x - want.x) < 1e-9 && std::abs(v.y - want.y) < 1e-9 && std::abs(v.z - want.z) < 1e-9) return true;
  }
  return false;
}

// The end profiles are the start ones halved about the profile's origin, so every straight
// edge from a start point to its end point meets the others at one apex: the solids are
// frustums of pyramids, of volume h/3 · (A + A/4 + A/2) = 7/12 · h · A for a start area A.
constexpr const char* kSolids =
    "#1=IFCCARTESIANPOINT((0.,0.));\n"
    "#2=IFCDIRECTION((0.,0.,1.));\n"
    "#3=IFCDIRECTION((0.,0.,-1.));\n"
    "#4=IFCDIRECTION((0.,1.,1.));\n"
    "#5=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#1,0.5);\n"
    "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.);\n"
    "#11=IFCDERIVEDPROFILEDEF(.AREA.,$,#10,#5,$);\n"
    "#12=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,4.);\n"
    "#13=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);\n"
    "#14=IFCCIRCLEPROFILEDEF(.AREA.,$,$,0.5);\n"
    // 4 × 4 with a 2 × 2 hole.
    "#15=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,4.,4.,1.,$,$);\n"
    "#16=IFCDERIVEDPROFILEDEF(.AREA.,$,#15,#5,$);\n"
    // A 2 × 2 square written clockwise.
    "#20=IFCCARTESIANPOINT((2.,0.));\n"
    "#21=IFCCARTESIANPOINT((2.,2.));\n"
    "#22=IFCCARTESIANPOINT((0.,2.));\n"
    "#23=IFCPOLYLINE((#1,#22,#21,#20,#1));\n"
    "#24=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#23);\n"
    "#25=IFCDERIVEDPROFILEDEF(.AREA.,$,#24,#5,$);\n"
    "#40=IFCEXTRUDEDAREASOLIDTAPERED(#10,$,#2,3.,#11);\n"
    "#41=IFCEXTRUDEDAREASOLIDTAPERED(#10,$,#2,3.,#12);\n"
    "#42=IFCEXTRUDEDAREASOLIDTAPERED(#10,$,#3,3.,#11);\n"
    "#43=IFCEXTRUDEDAREASOLIDTAPERED(#10,$,#4,3.,#11);\n"
    "#44=IFCEXTRUDEDAREASOLIDTAPERED(#13,$,$,3.,#14);\n"
    "#45=IFCEXTRUDEDAREASOLIDTAPERED(#15,$,$,3.,#16);\n"
    "#46=IFCEXTRUDEDAREASOLIDTAPERED(#24,$,$,1.,#25);\n"
    // Profiles that do not correspond: a rectangle to a circle, a profile with a hole to one
    // without, an end profile that cannot be read.
    "#50=IFCEXTRUDEDAREASOLIDTAPERED(#10,$,$,3.,#13);\n"
    "#51=IFCEXTRUDEDAREASOLIDTAPERED(#15,$,$,3.,#10);\n"
    "#52=IFCEXTRUDEDAREASOLIDTAPERED(#10,$,$,3.,#99);\n"
    // Not readable: no depth, a dangling start profile, the untapered type.
    "#60=IFCEXTRUDEDAREASOLIDTAPERED(#10,$,$,$,#11);\n"
    "#61=IFCEXTRUDEDAREASOLIDTAPERED(#99,$,$,3.,#11);\n"
    "#62=IFCEXTRUDEDAREASOLID(#10,$,$,3.);\n"
    // A unit square at x 5 … 6, y 0 … 1 turned about the y axis; its end is the square
    // halved towards the axis, at x 2.5 … 3, y 0 … 0.5.
    "#70=IFCCARTESIANPOINT((5.,0.));\n"
    "#71=IFCCARTESIANPOINT((6.,0.));\n"
    "#72=IFCCARTESIANPOINT((6.,1.));\n"
    "#73=IFCCARTESIANPOINT((5.,1.));\n"
    "#74=IFCPOLYLINE((#70,#71,#72,#73,#70));\n"
    "#75=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#74);\n"
    "#76=IFCDERIVEDPROFILEDEF(.AREA.,$,#75,#5,$);\n"
    "#77=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#78=IFCDIRECTION((0.,1.,0.));\n"
    "#79=IFCAXIS1PLACEMENT(#77,#78);\n"
    "#80=IFCREVOLVEDAREASOLIDTAPERED(#75,$,#79,1.5707963267948966,#76);\n"
    "#81=IFCREVOLVEDAREASOLIDTAPERED(#75,$,#79,-1.5707963267948966,#76);\n"
    "#82=IFCREVOLVEDAREASOLIDTAPERED(#75,$,#79,1.5707963267948966,#13);\n"
    "#83=IFCREVOLVEDAREASOLIDTAPERED(#75,$,#79,1.5707963267948966,#99);\n"
    "#84=IFCREVOLVEDAREASOLIDTAPERED(#75,$,$,1.5707963267948966,#76);\n"
    "#85=IFCREVOLVEDAREASOLID(#75,$,#79,1.5707963267948966);\n"
    // The same unit square with a square hole of side 0.5 about its centre, both running
    // counter-clockwise, halved towards the axis like it; turned a quarter and a whole turn,
    // and to the halved square without a hole.
    "#86=IFCCARTESIANPOINT((5.5,0.5));\n"
    "#87=IFCAXIS2PLACEMENT2D(#86,$);\n"
    "#88=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,#87,1.,1.,0.25,$,$);\n"
    "#89=IFCDERIVEDPROFILEDEF(.AREA.,$,#88,#5,$);\n"
    "#90=IFCREVOLVEDAREASOLIDTAPERED(#88,$,#79,1.5707963267948966,#89);\n"
    "#91=IFCREVOLVEDAREASOLIDTAPERED(#88,$,#79,6.283185307179586,#89);\n"
    "#92=IFCREVOLVEDAREASOLIDTAPERED(#88,$,#79,1.5707963267948966,#76);\n";

TEST(TaperedSolids, ExtrusionsAreFrustumsBetweenTheirProfiles) {
  StepFixture f(kSolids);
  DecodeCache cache;
  const double lean = std::sqrt(0.5);
  struct Case {
    std::uint32_t id;
    double volume;
    Point3 min, max;
  };
  const Case cases[] = {
      {40, 7.0 / 12.0 * 3.0 * 8.0, {-2, -1, 0}, {2, 1, 3}},
      // A 4 × 2 rectangle to a 2 × 4 one: a prismatoid whose middle section is 3 × 3, of
      // volume h/6 · (8 + 8 + 4 · 9).
      {41, 3.0 / 6.0 * (8.0 + 8.0 + 36.0), {-2, -2, 0}, {2, 2, 3}},
      {42, 14.0, {-2, -1, -3}, {2, 1, 0}},
      // Along (0, 1, 1): the top rises 3·√½ and moves as far in y.
      {43, 14.0 * lean, {-2, -1, 0}, {2, 0.5 + 3.0 * lean, 3.0 * lean}},
      // The circles are drawn as 32-gons of area 16 r² sin(π/16).
      {44, 7.0 / 12.0 * 3.0 * 16.0 * std::sin(kPi / 16.0), {-1, -1, 0}, {1, 1, 3}},
      // The hole is tapered with the outside: 7/12 · 3 · (16 − 4).
      {45, 21.0, {-2, -2, 0}, {2, 2, 3}},
      // A clockwise profile still gives a solid facing outward.
      {46, 7.0 / 12.0 * 1.0 * 4.0, {0, 0, 0}, {2, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto mesh = tessellate_extruded_area_solid_tapered(f.ctx, cache, c.id);
    ASSERT_TRUE(mesh);
    EXPECT_NEAR(volume(*mesh), c.volume, 1e-9);
    EXPECT_TRUE(closed_and_consistent(*mesh));
    const auto box = core::points_bounds(mesh->vertices);
    ASSERT_TRUE(box);
    for (const auto& [got, want] : {std::pair{box->min, c.min}, std::pair{box->max, c.max}}) {
      EXPECT_NEAR(got.x, want.x, 1e-9);
      EXPECT_NEAR(got.y, want.y, 1e-9);
      EXPECT_NEAR(got.z, want.z, 1e-9);
    }
  }
  // The top of the halved rectangle is 2 × 1.
  const auto frustum = tessellate_extruded_area_solid_tapered(f.ctx, cache, 40);
  ASSERT_TRUE(frustum);
  for (const Point3& corner : {Point3{1, 0.5, 3}, Point3{-1, 0.5, 3}, Point3{-1, -0.5, 3}, Point3{1, -0.5, 3}}) {
    EXPECT_TRUE(has_vertex(frustum->vertices, corner)) << corner.x << " " << corner.y;
  }
}

TEST(TaperedSolids, ProfilesThatDoNotCorrespondGiveTheUntaperedSolid) {
  StepFixture f(kSolids);
  DecodeCache cache;
  for (const std::uint32_t id : {50u, 51u, 52u}) {
    SCOPED_TRACE(id);
    const auto tapered = decode_extruded_area_solid_tapered(f.ctx, cache, id);
    ASSERT_TRUE(tapered) << testing::error_of(tapered);
    const auto mesh = tessellate_extruded_area_solid_tapered(f.ctx, cache, id);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(*mesh, extrusion_mesh(Ctx{}, tapered->solid));
  }
  EXPECT_FALSE(decode_extruded_area_solid_tapered(f.ctx, cache, 52)->end_swept_area);
  // The rectangle, and the hollow square with its hole, at full size all the way up.
  EXPECT_NEAR(volume(*tessellate_extruded_area_solid_tapered(f.ctx, cache, 50)), 24.0, 1e-9);
  EXPECT_NEAR(volume(*tessellate_extruded_area_solid_tapered(f.ctx, cache, 51)), 36.0, 1e-9);

  for (const std::uint32_t id : {82u, 83u}) {
    SCOPED_TRACE(id);
    const auto tapered = decode_revolved_area_solid_tapered(f.ctx, cache, id);
    ASSERT_TRUE(tapered) << testing::error_of(tapered);
    const auto mesh = tessellate_revolved_area_solid_tapered(f.ctx, cache, id);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(*mesh, revolution_mesh(Ctx{}, tapered->solid));
    EXPECT_GT(volume(*mesh), 0.0);
  }
}

TEST(TaperedSolids, UnreadableItemsGiveNothing) {
  StepFixture f(kSolids);
  DecodeCache cache;
  for (const std::uint32_t id : {60u, 61u, 62u, 99u}) {
    EXPECT_FALSE(tessellate_extruded_area_solid_tapered(f.ctx, cache, id)) << id;
  }
  for (const std::uint32_t id : {84u, 85u, 99u}) {
    EXPECT_FALSE(tessellate_revolved_area_solid_tapered(f.ctx, cache, id)) << id;
  }
}

TEST(TaperedSolids, RevolutionBlendsItsProfileWithTheAngle) {
  StepFixture f(kSolids);
  DecodeCache cache;
  // By Pappus, each thin slice holds its section's area times the path of its centroid. At a
  // fraction t of the turn the section is a square of side 1 − t/2 whose centroid lies
  // 5.5 (1 − t/2) from the axis, so V = π/2 · ∫ 5.5 (1 − t/2)³ dt = π/2 · 5.5 · 15/32.
  const double want = kPi / 2.0 * 5.5 * 15.0 / 32.0;
  for (const std::uint32_t id : {80u, 81u}) {
    SCOPED_TRACE(id);
    const auto mesh = tessellate_revolved_area_solid_tapered(f.ctx, cache, id);
    ASSERT_TRUE(mesh);
    // 25 rings of the profile's 4 points: 24 steps as the untapered revolution takes.
    EXPECT_EQ(mesh->vertices.size(), 100u);
    EXPECT_TRUE(closed_and_consistent(*mesh));
    // The 24 straight steps cut inside the curved sides, by about 1.5 parts in 1000.
    EXPECT_NEAR(volume(*mesh), want, 2e-3 * want);
    EXPECT_LT(volume(*mesh), want);
    // The start square stands where it is; the end one, halved, a quarter turn about +y on:
    // towards −z for the positive angle, +z for the negative one.
    const double side = id == 80u ? -1.0 : 1.0;
    for (const Point3& p : {Point3{5, 0, 0}, Point3{6, 0, 0}, Point3{6, 1, 0}, Point3{5, 1, 0},
                            Point3{0, 0, 2.5 * side}, Point3{0, 0, 3 * side}, Point3{0, 0.5, 3 * side},
                            Point3{0, 0.5, 2.5 * side}}) {
      EXPECT_TRUE(has_vertex(mesh->vertices, p)) << p.x << " " << p.y << " " << p.z;
    }
  }
}

// The tapered solid of one ring of each profile alone. A hole is taken running against its
// outer ring, as the solid turns it: the blended bands are not flat, and their triangles must
// take the same diagonals to hold the same volume.
LocalMesh ring_alone(const RevolvedAreaSolidTapered& tapered, bool hole) {
  const auto ring = [&](const ProfileDef& profile) {
    const Outlines outlines = profile_def_to_outlines(profile);
    if (!hole) return ProfileDef(ProfileDef::Polygon{outlines.outer, {}});
    return ProfileDef(ProfileDef::Polygon{Ring(outlines.holes.at(0).rbegin(), outlines.holes.at(0).rend()), {}});
  };
  RevolvedAreaSolidTapered alone = tapered;
  alone.solid.swept_area = ring(tapered.solid.swept_area);
  alone.end_swept_area = ring(*tapered.end_swept_area);
  return tapered_revolution_mesh(Ctx{}, alone);
}

// A hollow profile tapers with its hole: the hole's ring is blended like the outer one, turned
// as an inner wall, and both caps are cut around it, also after a whole turn.
TEST(TaperedSolids, RevolutionKeepsTheHolesOfItsProfiles) {
  StepFixture f(kSolids);
  DecodeCache cache;
  for (const std::uint32_t id : {90u, 91u}) {
    SCOPED_TRACE(id);
    const auto tapered = decode_revolved_area_solid_tapered(f.ctx, cache, id);
    ASSERT_TRUE(tapered) << testing::error_of(tapered);
    const LocalMesh mesh = tapered_revolution_mesh(Ctx{}, *tapered);
    // 25 rings of 4 + 4 points; bands, and two caps of 8 triangles round the hole.
    EXPECT_EQ(mesh.vertices.size(), 200u);
    EXPECT_EQ(mesh.triangles.size(), 24u * 16u + 2u * 8u);
    EXPECT_TRUE(closed_and_consistent(mesh));
    // The caps are flat, so the solid is exactly the outer ring's less the hole's.
    const double want = volume(ring_alone(*tapered, false)) - volume(ring_alone(*tapered, true));
    EXPECT_NEAR(volume(mesh), want, 1e-9 * want);
  }
  // The section is 3/4 of the square's at every angle with its centroid where the square's is,
  // so by Pappus 3/4 of the solid square's volume, less what the straight steps cut.
  const double want = 0.75 * kPi / 2.0 * 5.5 * 15.0 / 32.0;
  const auto quarter = tessellate_revolved_area_solid_tapered(f.ctx, cache, 90);
  ASSERT_TRUE(quarter);
  EXPECT_NEAR(volume(*quarter), want, 2e-3 * want);
  EXPECT_LT(volume(*quarter), want);
  // A start with a hole and an end without one: their outer rings correspond and are tapered
  // alone, the hole lost rather than the taper.
  const auto holed = decode_revolved_area_solid_tapered(f.ctx, cache, 92);
  ASSERT_TRUE(holed) << testing::error_of(holed);
  RevolvedAreaSolidTapered outer_only = *holed;
  outer_only.solid.swept_area = ProfileDef::Polygon{profile_def_to_outlines(holed->solid.swept_area).outer, {}};
  const auto lost = tessellate_revolved_area_solid_tapered(f.ctx, cache, 92);
  ASSERT_TRUE(lost);
  EXPECT_EQ(*lost, tapered_revolution_mesh(Ctx{}, outer_only));
  EXPECT_TRUE(closed_and_consistent(*lost));
  EXPECT_GT(volume(*lost), 0.0);
}

// A 24 × 24 inch square with a round hole of 10 inches, 4 inches deep, tapering to half its
// size about its centre; the file's lengths are in inches.
constexpr const char* kInchModel =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
    "FILE_NAME('tapered.ifc','2026-01-01T00:00:00',(''),(''),'','Writer 1.0','');\n"
    "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
    "#1=IFCPROJECT('0123456789012345678901',$,'Project',$,$,$,$,$,#3);\n"
    "#2=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
    "#90=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
    "#91=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.0254),#2);\n"
    "#92=IFCCONVERSIONBASEDUNIT(#90,.LENGTHUNIT.,'INCH',#91);\n"
    "#3=IFCUNITASSIGNMENT((#92));\n"
    "#4=IFCBUILDINGSTOREY('0123456789012345678902',$,'Level 1',$,$,$,$,$,.ELEMENT.,0.);\n"
    "#5=IFCRELAGGREGATES('0123456789012345678903',$,$,$,#1,(#4));\n"
    "#6=IFCRELCONTAINEDINSPATIALSTRUCTURE('0123456789012345678904',$,$,$,(#10),#4);\n"
    "#7=IFCDIRECTION((0.,0.,1.));\n"
    "#8=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
    "#10=IFCFOOTING('0123456789012345678910',$,'Pad',$,$,#11,#14,$,.PAD_FOOTING.);\n"
    "#11=IFCLOCALPLACEMENT($,#9);\n"
    "#14=IFCPRODUCTDEFINITIONSHAPE($,$,(#15));\n"
    "#15=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#17));\n"
    "#50=IFCCARTESIANPOINT((0.,0.));\n"
    "#51=IFCCARTESIANPOINT((24.,0.));\n"
    "#52=IFCCARTESIANPOINT((24.,24.));\n"
    "#53=IFCCARTESIANPOINT((0.,24.));\n"
    "#54=IFCPOLYLINE((#50,#51,#52,#53,#50));\n"
    "#55=IFCCARTESIANPOINT((12.,12.));\n"
    "#56=IFCAXIS2PLACEMENT2D(#55,$);\n"
    "#57=IFCCIRCLE(#56,5.);\n"
    "#20=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#54,(#57));\n"
    "#58=IFCCARTESIANPOINT((6.,6.));\n"
    "#21=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#58,0.5);\n"
    "#24=IFCDERIVEDPROFILEDEF(.AREA.,$,#20,#21,$);\n"
    "#17=IFCEXTRUDEDAREASOLIDTAPERED(#20,#9,#7,4.,#24);\n"
    "ENDSEC;\nEND-ISO-10303-21;\n";

TEST(TaperedSolids, InchModelLandsInMetres) {
  const auto doc = parse_ifc_str(kInchModel);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->unhandled_item_types.empty());
  const auto& pad = doc->roots.at(0).children.at(0).children.at(0);
  ASSERT_EQ(pad.geometries.size(), 1u);
  const auto& mesh = std::get<core::Mesh>(pad.geometries[0]);
  const double inch = 0.0254;
  const auto box = core::points_bounds(mesh.vertices);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->min.x, 0.0, 1e-12);
  EXPECT_NEAR(box->min.y, 0.0, 1e-12);
  EXPECT_NEAR(box->min.z, 0.0, 1e-12);
  EXPECT_NEAR(box->max.x, 24 * inch, 1e-12);  // 0.6096 m
  EXPECT_NEAR(box->max.y, 24 * inch, 1e-12);
  EXPECT_NEAR(box->max.z, 4 * inch, 1e-12);   // 0.1016 m
  // The top is the square halved about its centre: 12 inches wide, from 6 to 18.
  double top_min = 1e9, top_max = -1e9;
  for (const Point3& v : mesh.vertices) {
    if (std::abs(v.z - 4 * inch) > 1e-12) continue;
    top_min = std::min({top_min, v.x, v.y});
    top_max = std::max({top_max, v.x, v.y});
  }
  EXPECT_NEAR(top_min, 6 * inch, 1e-12);
  EXPECT_NEAR(top_max, 18 * inch, 1e-12);
  // A frustum: 7/12 · depth · the start's area, the circle drawn as a 32-gon of area
  // 16 r² sin(π/16).
  const double area = 24.0 * 24.0 - 16.0 * 25.0 * std::sin(kPi / 16.0);
  const double want = 7.0 / 12.0 * 4.0 * area * inch * inch * inch;
  EXPECT_NEAR(document_volume(mesh), want, 1e-15);
}

const std::filesystem::path kCorpus = std::filesystem::path(BRELO_CORPUS) / "ifc";

// An IPE600 (220 wide, 600 deep) turned 1.522 rad about the axis through (7.25, 0, 0) along y,
// halving on the way; the beam's placement turns its x axis to (−21, 20, 0)/29 and its y axis
// up. With α = atan2(20, 21) (half the angle), a profile point x at angle θ lands at
// x = −5.25 + (7.25 − x) cos(θ − α), y = 5 + (7.25 − x) sin(θ − α). So x is least at the start
// (x = 0.11: −5.25 + 7.14 · 21/29), greatest half way (θ = α, half width 0.0825: 2.0825);
// y least at the start (x = −0.11: 5 − 7.36 · 20/29), greatest at the end (half width 0.055:
// 5 + 7.305 · 20/29); z is the depth at the start, ±0.3.
TEST(TaperedSolids, CorpusBeamRevolvedAndHalved) {
  const std::string name = "xbimgeo_beam-revolved-solid-tapered.ifc";
  if (!std::filesystem::exists(kCorpus / name)) GTEST_SKIP() << "no corpus file " << name;
  std::ifstream in(kCorpus / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const auto doc = parse_ifc_str(text.str());
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->unhandled_item_types.empty());
  std::vector<Point3> points;
  std::vector<const core::IfcNode*> stack;
  for (const auto& root : doc->roots) stack.push_back(&root);
  while (!stack.empty()) {
    const core::IfcNode* node = stack.back();
    stack.pop_back();
    for (const auto& child : node->children) stack.push_back(&child);
    for (const auto& g : node->geometries) {
      if (const auto* mesh = std::get_if<core::Mesh>(&g)) {
        EXPECT_GT(document_volume(*mesh), 0.0);
        points.insert(points.end(), mesh->vertices.begin(), mesh->vertices.end());
      }
    }
  }
  const auto box = core::points_bounds(points);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->min.x, -5.25 + 7.14 * 21.0 / 29.0, 1e-6);
  EXPECT_NEAR(box->max.x, 2.0825, 1e-6);
  EXPECT_NEAR(box->min.y, 5.0 - 7.36 * 20.0 / 29.0, 1e-6);
  EXPECT_NEAR(box->max.y, 5.0 + 7.305 * 20.0 / 29.0, 1e-6);
  EXPECT_NEAR(box->min.z, -0.3, 1e-9);
  EXPECT_NEAR(box->max.z, 0.3, 1e-9);
}

}  // namespace
}  // namespace brelo::ifc
