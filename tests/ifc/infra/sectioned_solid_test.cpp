#include "ifc/infra/sectioned_solid.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "core/budget.hpp"
#include "ifc/geometry/items.hpp"
#include "ifc/scene/instancing.hpp"
#include "infra/infra_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::alignment_segment;
using testing::horizontal_segment;
using testing::InfraFixture;
using testing::rel;

// A horizontal layout #2 of one line of 10 along +x (samples 2.5 apart); sections #91 (a
// 2 × 1 rectangle), #95 (a circle), #96 (a clockwise 2 × 2 square), #108 (the rectangle moved
// to x = 3 by its Position), #109 (#91 and #108 together), #112 (a 4 × 2 rectangle);
// positions #92 at 0, #94 at 5 and #110 at 3.6.
std::string directrix(std::string_view more) {
  return "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" + horizontal_segment(10, "0.,0.", "0.,$,$,10.,$,.LINE.") +
         alignment_segment(20, 11) + rel(30, "IFCRELNESTS", 2, "#20") +
         "#91=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
         "#92=IFCAXIS2PLACEMENTLINEAR(#93,$,$);\n"
         "#93=IFCPOINTBYDISTANCEEXPRESSION(0.,$,$,$,#2);\n"
         "#94=IFCAXIS2PLACEMENTLINEAR(#97,$,$);\n"
         "#95=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);\n"
         "#96=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#98);\n"
         "#97=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(5.),$,$,$,#2);\n"
         "#98=IFCPOLYLINE((#100,#101,#102,#103));\n"
         "#100=IFCCARTESIANPOINT((1.,1.));\n#101=IFCCARTESIANPOINT((1.,-1.));\n"
         "#102=IFCCARTESIANPOINT((-1.,-1.));\n#103=IFCCARTESIANPOINT((-1.,1.));\n"
         "#104=IFCCARTESIANPOINT((0.,0.,0.));\n#105=IFCAXIS2PLACEMENT3D(#104,$,$);\n"
         "#106=IFCCARTESIANPOINT((3.,0.));\n#107=IFCAXIS2PLACEMENT2D(#106,$);\n"
         "#108=IFCRECTANGLEPROFILEDEF(.AREA.,$,#107,2.,1.);\n"
         "#109=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#91,#108),$);\n"
         "#110=IFCAXIS2PLACEMENTLINEAR(#111,$,$);\n"
         "#111=IFCPOINTBYDISTANCEEXPRESSION(3.6,$,$,$,#2);\n"
         "#112=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.);\n" +
         std::string(more);
}

std::optional<LocalMesh> solid(std::string_view sectioned) {
  InfraFixture x(directrix(std::string("#1=") + std::string(sectioned) + ";\n"));
  return loft_sectioned_solid(x.bctx, x.entity(1));
}

// Every directed edge has its reverse in another triangle: a closed mesh wound one way.
bool closed_and_consistent(const LocalMesh& mesh) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  for (const core::Triangle& t : mesh.triangles) {
    for (int i = 0; i < 3; ++i) ++edges[{t.indices[i], t.indices[(i + 1) % 3]}];
  }
  for (const auto& [edge, count] : edges) {
    if (count != 1 || edges.count({edge.second, edge.first}) == 0 || edges.at({edge.second, edge.first}) != 1) return false;
  }
  return true;
}

double volume(const LocalMesh& mesh) { return signed_volume(mesh.vertices, mesh.triangles); }

TEST(SectionedSolid, LoftsSectionsAlongTheDirectrix) {
  const auto mesh = solid("IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#91),(#92,#94),.T.)");
  ASSERT_TRUE(mesh);
  // Profile x to the left of the directrix, profile y up; a ring at each sample of the
  // directrix between the two sections.
  const std::vector<core::Point3> want = {{0, 1, 0.5},   {0, -1, 0.5},   {0, -1, -0.5},   {0, 1, -0.5},
                                          {2.5, 1, 0.5}, {2.5, -1, 0.5}, {2.5, -1, -0.5}, {2.5, 1, -0.5},
                                          {5, 1, 0.5},   {5, -1, 0.5},   {5, -1, -0.5},   {5, 1, -0.5}};
  EXPECT_EQ(mesh->vertices, want);
  // Eight side triangles from ring to ring, then the two caps of two triangles each, found in
  // the sections' own planes.
  ASSERT_EQ(mesh->triangles.size(), 20u);
  EXPECT_EQ(mesh->triangles[0], (core::Triangle{{0, 1, 5}}));
  EXPECT_EQ(mesh->triangles[1], (core::Triangle{{0, 5, 4}}));
  EXPECT_TRUE(closed_and_consistent(*mesh));
  EXPECT_NEAR(volume(*mesh), 10.0, 1e-12);

  // Between two sections of different size, the rings between are interpolated.
  const auto growing = solid("IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#112),(#92,#94),.T.)");
  ASSERT_TRUE(growing);
  ASSERT_EQ(growing->vertices.size(), 12u);
  EXPECT_EQ(growing->vertices[4], (core::Point3{2.5, 1.5, 0.75}));
  EXPECT_EQ(growing->vertices[8], (core::Point3{5, 2, 1}));
}

// Sections that run back and forth along the directrix get rings between them only where the
// ones before left none, so a file cannot make one sample serve again and again.
TEST(SectionedSolid, EachSampleServesOnce) {
  const auto mesh = solid("IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#91,#91,#91,#91,#91),(#92,#94,#92,#94,#92,#94),.T.)");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices.size(), 7u * 4u);  // six sections and one ring at 2.5
}

TEST(SectionedSolid, FacesOutwardWhicheverWayItsSectionsRun) {
  const auto mesh = solid("IFCSECTIONEDSOLIDHORIZONTAL(#2,(#96,#96),(#92,#94),.T.)");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->triangles.size(), 20u);
  EXPECT_TRUE(closed_and_consistent(*mesh));
  EXPECT_NEAR(volume(*mesh), 20.0, 1e-12);
}

// A section written as a closed polyline repeats its first point; lofting the copy would add a
// side of no width between the first and last point of every ring.
TEST(SectionedSolid, ClosedSectionsLoftEachPointOnce) {
  const auto mesh = solid(
      "IFCSECTIONEDSOLIDHORIZONTAL(#2,(#113,#113),(#92,#94),.T.);\n"
      "#113=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#114);\n#114=IFCPOLYLINE((#100,#101,#102,#103,#100))");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices.size(), 3u * 4u);
  EXPECT_EQ(mesh->triangles.size(), 20u);
  EXPECT_TRUE(closed_and_consistent(*mesh));
  EXPECT_NEAR(volume(*mesh), 20.0, 1e-12);
}

// A placed section stands where its Position puts it; each part of a composite is lofted.
TEST(SectionedSolid, PlacedAndCompositeSections) {
  const auto placed = solid("IFCSECTIONEDSOLIDHORIZONTAL(#2,(#108,#108),(#92,#94),.T.)");
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->vertices[0], (core::Point3{0, 4, 0.5}));

  const auto mesh = solid("IFCSECTIONEDSOLIDHORIZONTAL(#2,(#109,#109),(#92,#94),.T.)");
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->vertices.size(), 24u);  // two parts of three rings of four
  EXPECT_EQ(mesh->vertices[0], (core::Point3{0, 1, 0.5}));
  EXPECT_EQ(mesh->vertices[12], (core::Point3{0, 4, 0.5}));
  EXPECT_EQ(mesh->triangles.size(), 40u);
  EXPECT_TRUE(closed_and_consistent(*mesh));
  EXPECT_NEAR(volume(*mesh), 20.0, 1e-12);
}

// Hollow sections: #120 a 4 × 2 box with a 3 × 1 hole (area 5), #121 the same box with the
// hole's corners rounded (more points), #122 the clockwise 2 × 2 square #98 with a clockwise
// unit hole (area 3); positions #116 at 7.5 and #118 at 10.
constexpr const char* kHollowSections =
    ";\n#120=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,4.,2.,0.5,$,$);\n"
    "#121=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,4.,2.,0.5,0.2,$);\n"
    "#122=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#98,(#123));\n"
    "#123=IFCPOLYLINE((#124,#125,#126,#127,#124));\n"
    "#124=IFCCARTESIANPOINT((0.5,0.5));\n#125=IFCCARTESIANPOINT((0.5,-0.5));\n"
    "#126=IFCCARTESIANPOINT((-0.5,-0.5));\n#127=IFCCARTESIANPOINT((-0.5,0.5));\n"
    "#116=IFCAXIS2PLACEMENTLINEAR(#117,$,$);\n#117=IFCPOINTBYDISTANCEEXPRESSION(7.5,$,$,$,#2);\n"
    "#118=IFCAXIS2PLACEMENTLINEAR(#119,$,$);\n#119=IFCPOINTBYDISTANCEEXPRESSION(10.,$,$,$,#2)";

// Holes are lofted through each run of sections that agree on them, as walls facing into them:
// a box girder holds its section's area times its length. A run that ends at a solid section
// closes its holes there, and the solid end is lofted from the outer rings alone.
TEST(SectionedSolid, LoftsTheHolesOfRunsOfHollowSections) {
  const struct {
    const char* sectioned;
    std::size_t vertices;
    std::size_t triangles;
    double volume;
  } cases[] = {
      // Rings at 0, 2.5 and 5 of the box and of its hole; the sides of both, and caps of eight
      // triangles cut round the hole.
      {"(#120,#120),(#92,#94)", 24, 16 + 16 + 2 * 8, 5.0 * 5.0},
      {"(#122,#122),(#92,#94)", 24, 48, 3.0 * 5.0},
      // Hollow to 5, then solid to 10: the hole is closed at 5, facing back into it.
      {"(#120,#120,#112),(#92,#94,#118)", 5 * 4 + 3 * 4, 32 + 16 + 8 + 2 + 2, 5.0 * 5.0 + 8.0 * 5.0},
      // Solid to 5, then hollow: the hole starts at 5, its cap facing forward into it.
      {"(#112,#120,#120),(#92,#94,#118)", 5 * 4 + 3 * 4, 32 + 16 + 2 + 8 + 2, 8.0 * 5.0 + 5.0 * 5.0},
      // Two girders joined by solid from 3.6 to 7.5; rings at 0, 2.5, 3.6, 5, 7.5 and 10.
      {"(#120,#120,#112,#120,#120),(#92,#110,#94,#116,#118)", 6 * 4 + 3 * 4 + 2 * 4, 40 + 16 + 8 + 8 + 8 + 2 + 2,
       5.0 * 3.6 + 8.0 * 3.9 + 5.0 * 2.5},
      // A section between two hollow ones without their hole: no two neighbours agree, so the
      // outer rings alone are lofted.
      {"(#120,#112,#120),(#92,#94,#118)", 5 * 4, 32 + 2 + 2, 8.0 * 10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sectioned);
    const auto mesh = solid(std::string("IFCSECTIONEDSOLIDHORIZONTAL(#2,") + c.sectioned + ",.T.)" + kHollowSections);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), c.vertices);
    EXPECT_EQ(mesh->triangles.size(), c.triangles);
    EXPECT_TRUE(closed_and_consistent(*mesh));
    EXPECT_NEAR(volume(*mesh), c.volume, 1e-9 * c.volume);
  }
  // Holes of other point counts do not correspond: the solid is the box's outer loft, as of
  // sections without holes.
  const auto differing =
      solid(std::string("IFCSECTIONEDSOLIDHORIZONTAL(#2,(#120,#121),(#92,#94),.T.)") + kHollowSections);
  ASSERT_TRUE(differing);
  EXPECT_EQ(*differing, *solid("IFCSECTIONEDSOLIDHORIZONTAL(#2,(#112,#112),(#92,#94),.T.)"));
}

TEST(SectionedSolid, NothingFromWhatCannotBeLofted) {
  const char* cases[] = {
      "IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91),(#92),.T.)",                 // one section
      "IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#91),(#92),.T.)",             // positions differ
      "IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#95),(#92,#94),.T.)",         // point counts differ
      "IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#109),(#92,#94),.T.)",        // part counts differ
      "IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#93),(#92,#94),.T.)",         // not a profile
      "IFCSECTIONEDSOLIDHORIZONTAL($,(#91,#91),(#92,#94),.T.)",          // no directrix
      "IFCSECTIONEDSOLIDHORIZONTAL(#20,(#91,#91),(#92,#94),.T.)",        // no segments
      "IFCSECTIONEDSOLIDHORIZONTAL(#3,(#91,#91),(#92,#94),.T.);\n#3=IFCGRADIENTCURVE((),.F.,#20,$)",
      "IFCSECTIONEDSOLIDHORIZONTAL(#2,$,(#92,#94),.T.)",
  };
  for (const char* c : cases) EXPECT_FALSE(solid(c)) << c;
}

// Three hundred solids along one layout: its segments and sample stations are read once, and
// each solid is the one it is alone.
TEST(SectionedSolid, ManySolidsReadTheirLayoutOnce) {
  constexpr int kSolids = 300;
  std::string more;
  const auto solid_id = [](int k) { return static_cast<std::uint32_t>(1000 + 5 * k); };
  for (int k = 0; k < kSolids; ++k) {
    const std::uint32_t id = solid_id(k);
    const auto ref = [&](std::uint32_t i) { return "#" + std::to_string(i); };
    more += ref(id) + "=IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#112),(" + ref(id + 1) + "," + ref(id + 3) + "),.T.);\n" +
            ref(id + 1) + "=IFCAXIS2PLACEMENTLINEAR(" + ref(id + 2) + ",$,$);\n" + ref(id + 2) +
            "=IFCPOINTBYDISTANCEEXPRESSION(" + std::to_string(0.03 * k) + ",$,$,$,#2);\n" + ref(id + 3) +
            "=IFCAXIS2PLACEMENTLINEAR(" + ref(id + 4) + ",$,$);\n" + ref(id + 4) + "=IFCPOINTBYDISTANCEEXPRESSION(" +
            std::to_string(0.03 * k + 1.0) + ",$,$,$,#2);\n";
  }
  InfraFixture shared(directrix(more));
  std::vector<LocalMesh> meshes;
  for (int k = 0; k < kSolids; ++k) meshes.push_back(loft_sectioned_solid(shared.bctx, shared.entity(solid_id(k))).value());
  EXPECT_EQ(shared.bctx.alignments.layout_reads(), 2u);
  for (const int k : {0, 1, 150, kSolids - 1}) {
    SCOPED_TRACE(k);
    InfraFixture alone(directrix(more));
    EXPECT_EQ(loft_sectioned_solid(alone.bctx, alone.entity(solid_id(k))), meshes[static_cast<std::size_t>(k)]);
  }
}

// Sections whose positions cycle through eight distances falling from the end of a 10 km
// transition towards its middle: every station takes its curve point from the transition's
// one trace, and the work, each point traced included, grows by as much for each section.
TEST(SectionedSolid, BackwardSectionsTraceTheTransitionOnce) {
  const auto work = [](int sections) {
    std::string data = "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n" +
                       horizontal_segment(10, "0.,0.", "0.,0.,2000.,10000.,$,.SINECURVE.") +
                       alignment_segment(20, 11) + rel(30, "IFCRELNESTS", 2, "#20") +
                       "#91=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n";
    for (int k = 0; k < 8; ++k) {
      data += "#" + std::to_string(40 + k) + "=IFCAXIS2PLACEMENTLINEAR(#" + std::to_string(50 + k) + ",$,$);\n#" +
              std::to_string(50 + k) + "=IFCPOINTBYDISTANCEEXPRESSION(" + std::to_string(10000 - 625 * k) + ".,$,$,$,#2);\n";
    }
    std::string profiles, positions;
    for (int i = 0; i < sections; ++i) {
      profiles += i ? ",#91" : "#91";
      positions += (i ? ",#" : "#") + std::to_string(40 + i % 8);
    }
    data += "#1=IFCSECTIONEDSOLIDHORIZONTAL(#2,(" + profiles + "),(" + positions + "),.T.);\n";
    core::ExpansionBudget budget;
    InfraFixture x(data, 1.0, &budget);
    const auto mesh = loft_sectioned_solid(x.bctx, x.entity(1));
    EXPECT_TRUE(mesh.has_value());
    EXPECT_EQ(x.bctx.alignments.points_traced(), 4095u);
    return budget.work_used();
  };
  const std::uint64_t one = work(1000);
  const std::uint64_t two = work(2000);
  const std::uint64_t four = work(4000);
  // A point on the curve for each section takes kWorkPerCurvePoint at least.
  EXPECT_GE(two - one, 1000 * core::kWorkPerCurvePoint);
  EXPECT_EQ(four - two, 2 * (two - one));
}

TEST(SectionedSolid, Directrices) {
  // Through a gradient curve on the layout; a position of another kind stands at the start.
  const auto mesh =
      solid("IFCSECTIONEDSOLIDHORIZONTAL(#3,(#91,#91),(#105,#94),.T.);\n#3=IFCGRADIENTCURVE((),.F.,#2,$)");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices[0], (core::Point3{0, 1, 0.5}));
  EXPECT_EQ(mesh->vertices[8], (core::Point3{5, 1, 0.5}));
}

// A section stands at its own distance, however the centreline is sampled, and at the
// directrix's height when the directrix is a gradient curve.
TEST(SectionedSolid, SectionsAtTheirStations) {
  const std::string alignment =
      "#200=IFCALIGNMENT('g',$,$,$,$,$,$,$);\n"
      "#201=IFCALIGNMENTVERTICAL('g',$,$,$,$,$,$);\n"
      "#202=IFCALIGNMENTVERTICALSEGMENT($,$,0.,100.,5.,0.1,$,$,.CONSTANTGRADIENT.);\n" +
      alignment_segment(203, 202) + rel(204, "IFCRELNESTS", 201, "#203") + rel(205, "IFCRELNESTS", 200, "#2,#201") +
      "#3=IFCGRADIENTCURVE((),.F.,#2,$);\n";
  // Rings at 0, at the sample 2.5 and at 3.6.
  const struct {
    const char* sectioned;
    core::Point3 first, between, last;
  } cases[] = {
      {"IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#91),(#92,#110),.T.)", {0, 1, 0.5}, {2.5, 1, 0.5}, {3.6, 1, 0.5}},
      {"IFCSECTIONEDSOLIDHORIZONTAL(#3,(#91,#91),(#92,#110),.T.)", {0, 1, 5.5}, {2.5, 1, 5.75}, {3.6, 1, 5.86}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sectioned);
    InfraFixture x(directrix(alignment + "#1=" + c.sectioned + ";\n"));
    const auto mesh = loft_sectioned_solid(x.bctx, x.entity(1));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->vertices.size(), 12u);
    for (const auto& [got, want] :
         {std::pair{mesh->vertices[0], c.first}, {mesh->vertices[4], c.between}, {mesh->vertices[8], c.last}}) {
      EXPECT_NEAR(got.x, want.x, 1e-12);
      EXPECT_NEAR(got.y, want.y, 1e-12);
      EXPECT_NEAR(got.z, want.z, 1e-12);
    }
  }
}

// The solid is a representation item like any other: drawn among a product's items, kept in a
// representation map, and taken as a boolean operand.
TEST(SectionedSolid, IsARepresentationItem) {
  const std::string items =
      "#1=IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#91),(#92,#94),.T.);\n"
      "#4=IFCSECTIONEDSOLIDHORIZONTAL(#2,(#96,#96),(#92,#94),.T.);\n"
      "#140=IFCSHAPEREPRESENTATION($,'Body','AdvancedSweptSolid',(#1));\n"
      "#120=IFCREPRESENTATIONMAP(#105,#140);\n"
      // Both solids less a block across them from x = 2 to 3.
      "#130=IFCBOOLEANRESULT(.DIFFERENCE.,#1,#131);\n"
      "#131=IFCBLOCK(#133,1.,4.,2.);\n"
      "#132=IFCCARTESIANPOINT((2.,-2.,-1.));\n"
      "#133=IFCAXIS2PLACEMENT3D(#132,$,$);\n"
      "#134=IFCBOOLEANRESULT(.DIFFERENCE.,#4,#131);\n";
  InfraFixture x(directrix(items));
  BuildContext& bctx = x.bctx;

  std::vector<core::IfcGeometry> out;
  process_representation_items(bctx, 140, core::kIdentity4, core::Rgba{0.5f, 0.5f, 0.5f, 1.0f}, out);
  ASSERT_EQ(out.size(), 1u);
  const auto& mesh = std::get<core::Mesh>(out[0]);
  EXPECT_EQ(mesh.color, (core::Rgba{0.5f, 0.5f, 0.5f, 1.0f}));
  ASSERT_EQ(mesh.vertices.size(), 12u);
  // Placed as every item is, its first two coordinates exchanged by the node matrix's rule.
  EXPECT_EQ(mesh.vertices[8], (core::Point3{1, 5, 0.5}));
  EXPECT_EQ(mesh.triangles.size(), 20u);

  build_representation_maps(bctx);
  ASSERT_EQ(bctx.map_prototypes[120].size(), 1u);
  EXPECT_EQ(bctx.prototypes[bctx.map_prototypes[120][0]].triangles.size(), 20u);

  const struct {
    std::uint32_t item;
    double volume;
  } booleans[] = {{130, 10.0 - 2.0}, {134, 20.0 - 4.0}};
  for (const auto& b : booleans) {
    const auto cut = tessellate_representation_item(bctx, x.entity(b.item));
    ASSERT_TRUE(cut) << b.item;
    EXPECT_NEAR(signed_volume(cut->vertices, cut->triangles), b.volume, 1e-9) << b.item;
  }
}

// The loft takes its whole mesh before it builds a ring: it is built with exactly what it
// takes left, and with a byte less nothing is. (Work enough for its points on the directrix.)
TEST(SectionedSolid, TakenBeforeBuilding) {
  const std::string data = directrix("#1=IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#91),(#92,#94),.T.);\n");
  core::ExpansionBudget budget(core::ExpansionLimits{UINT64_MAX, 1 << 20});
  std::uint64_t used = 0;
  {
    InfraFixture x(data, 1.0, &budget);
    const auto mesh = loft_sectioned_solid(x.bctx, x.entity(1));
    ASSERT_TRUE(mesh);
    used = budget.bytes_used();
    EXPECT_GE(used, core::mesh_bytes(mesh->vertices.size(), mesh->triangles.size()));
  }
  budget = core::ExpansionBudget(core::ExpansionLimits{used, 1 << 20});
  {
    InfraFixture x(data, 1.0, &budget);
    EXPECT_TRUE(loft_sectioned_solid(x.bctx, x.entity(1)));
    EXPECT_FALSE(budget.passed());
  }
  budget = core::ExpansionBudget(core::ExpansionLimits{used - 1, 1 << 20});
  {
    InfraFixture x(data, 1.0, &budget);
    EXPECT_FALSE(loft_sectioned_solid(x.bctx, x.entity(1)));
    EXPECT_TRUE(budget.passed());
  }
}

// Sixteen circles along 160 km of directrix would be a mesh of gigabytes: refused at a
// megabyte before a ring is placed.
TEST(SectionedSolid, LongLoftRefused) {
  std::string data = "#2=IFCALIGNMENTHORIZONTAL('g',$,$,$,$,$,$);\n";
  std::string segments;
  for (int k = 0; k < 16; ++k) {
    const int id = 200 + 3 * k;
    data += horizontal_segment(id, std::to_string(10000 * k) + ".,0.", "0.,$,$,10000.,$,.LINE.") +
            alignment_segment(id + 2, id + 1);
    segments += (k ? ",#" : "#") + std::to_string(id + 2);
  }
  data += rel(30, "IFCRELNESTS", 2, segments) +
          "#90=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);\n#91=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#90,#90,#90,#90,#90,#90,#90,"
          "#90,#90,#90,#90,#90,#90,#90,#90,#90),$);\n#92=IFCAXIS2PLACEMENTLINEAR(#93,$,$);\n"
          "#93=IFCPOINTBYDISTANCEEXPRESSION(0.,$,$,$,#2);\n#94=IFCAXIS2PLACEMENTLINEAR(#95,$,$);\n"
          "#95=IFCPOINTBYDISTANCEEXPRESSION(160000.,$,$,$,#2);\n"
          "#1=IFCSECTIONEDSOLIDHORIZONTAL(#2,(#91,#91),(#92,#94),.T.);\n";
  core::ExpansionBudget budget(core::ExpansionLimits{1 << 20, 1});
  InfraFixture x(data, 1.0, &budget);
  EXPECT_FALSE(loft_sectioned_solid(x.bctx, x.entity(1)));
  EXPECT_TRUE(budget.passed());
}

}  // namespace
}  // namespace brelo::ifc
