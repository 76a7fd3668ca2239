#include "ifc/geometry/items.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/budget.hpp"
#include "geometry/geometry_kinds.hpp"
#include "parametric/synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::kinds;
using testing::SynthFixture;

constexpr std::string_view kPoints =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCCARTESIANPOINT((1.,0.,0.));\n#3=IFCCARTESIANPOINT((0.,1.,0.));\n";
// A triangulated face set of one triangle, and one whose second triangle names a point it
// does not have.
constexpr std::string_view kFaceSets =
    "#20=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)));\n"
    "#21=IFCTRIANGULATEDFACESET(#20,$,$,((1,2,3)),$);\n"
    "#22=IFCTRIANGULATEDFACESET(#20,$,$,((1,2,3),(1,2,9)),$);\n";

std::string run(std::string_view items, const std::optional<core::Rgba>& fallback = std::nullopt) {
  SynthFixture f(std::string(kPoints) + std::string(kFaceSets) +
                     "#10=IFCPOLYLINE((#1));\n#11=IFCPOLYLINE((#1,#2));\n#12=IFCPOLYLINE((#1,#2,#3));\n"
                     "#13=IFCCARTESIANPOINT((5.,5.,5.));\n#14=IFCGEOMETRICCURVESET((#13,#12));\n"
                     "#15=IFCADVANCEDFACE($,$,.T.);\n"
                     "#99=IFCSHAPEREPRESENTATION($,'Body','Brep',(" +
                         std::string(items) + "));\n",
                 "IFC4");
  std::vector<core::IfcGeometry> out;
  process_representation_items(f.bctx, 99, core::kIdentity4, fallback, out);
  return kinds(out);
}

TEST(RepresentationItems, WhatEachItemYields) {
  const struct {
    std::string_view items;
    std::string_view want;
  } cases[] = {
      {"#10", ""},              // one point is no polyline
      {"#11", "P2"},            // two points are
      {"#500,#11", "P2"},       // a missing item is passed over, the next still read
      {"#14", "P3"},            // a curve set keeps its curves, not its points
      {"#15,#12", "P3"},        // an unhandled type yields nothing
      {"#21,#11", "M1 P2"},     // item order kept
      {"#22", "M1"},            // a face index past the point list never reaches the mesh
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.items), c.want) << c.items;
}

// A curve set naming 300 points before its one curve, listed 300 times: its curves are found
// once, and each listing draws the curve.
TEST(RepresentationItems, CurvesOfASetListedAgainFoundOnce) {
  std::string members, listed;
  for (int i = 0; i < 300; ++i) {
    members += "#13,";
    listed += i ? ",#16" : "#16";
  }
  SynthFixture f(std::string(kPoints) + "#12=IFCPOLYLINE((#1,#2,#3));\n#13=IFCCARTESIANPOINT((5.,5.,5.));\n"
                     "#16=IFCGEOMETRICCURVESET((" + members + "#12));\n"
                     "#99=IFCSHAPEREPRESENTATION($,'Body','GeometricCurveSet',(" + listed + "));\n",
                 "IFC4");
  std::vector<core::IfcGeometry> out;
  process_representation_items(f.bctx, 99, core::kIdentity4, std::nullopt, out);
  ASSERT_EQ(out.size(), 300u);
  for (const core::IfcGeometry& g : out) EXPECT_EQ(std::get<core::Polyline>(g).points.size(), 3u);
  const WalkRange curves = f.bctx.walks.curve_sets.at(16);
  ASSERT_EQ(curves.count, 1u);
  EXPECT_EQ(f.bctx.walks.ids[curves.first], 12u);
}

TEST(RepresentationItems, MeshesArePlacedWithXAndYExchanged) {
  SynthFixture f(std::string(kFaceSets) + "#99=IFCSHAPEREPRESENTATION($,'Body','Brep',(#21));\n", "IFC4");
  // A node matrix that only moves by (10, 20, 30).
  const core::Matrix4 n = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
  std::vector<core::IfcGeometry> out;
  process_representation_items(f.bctx, 99, n, std::nullopt, out);
  ASSERT_EQ(out.size(), 1u);
  const auto& m = std::get<core::Mesh>(out[0]);
  ASSERT_EQ(m.vertices.size(), 3u);
  EXPECT_EQ(m.vertices[1], (core::Point3{10, 21, 30}));
  EXPECT_EQ(m.vertices[2], (core::Point3{11, 20, 30}));
  EXPECT_FALSE(m.color);
}

TEST(RepresentationItems, ItemColourWinsOverTheFallback) {
  SynthFixture f(std::string(kFaceSets) + "#99=IFCSHAPEREPRESENTATION($,'Body','Brep',(#21,#22));\n", "IFC4");
  f.bctx.item_colors[21] = core::Rgba{1, 0, 0, 1};
  std::vector<core::IfcGeometry> out;
  process_representation_items(f.bctx, 99, core::kIdentity4, core::Rgba{0, 0, 1, 1}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<core::Mesh>(out[0]).color, (core::Rgba{1, 0, 0, 1}));
  EXPECT_EQ(std::get<core::Mesh>(out[1]).color, (core::Rgba{0, 0, 1, 1}));
}

TEST(RepresentationItems, PlacedMeshNeverIndexesOutsideItsVertices) {
  LocalMesh mesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {core::Triangle{{0, 1, 2}}, core::Triangle{{0, 1, 3}}}};
  const auto placed = place_local_mesh(mesh, core::kIdentity4, std::nullopt);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->triangles, (std::vector<core::Triangle>{core::Triangle{{0, 1, 2}}}));
  mesh.triangles = {core::Triangle{{0, 1, 7}}};
  EXPECT_FALSE(place_local_mesh(mesh, core::kIdentity4, std::nullopt));
}

TEST(ItemTessellation, CylinderAndConeReadHeightBeforeRadius) {
  SynthFixture f(std::string(kPoints) +
                     "#4=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
                     "#30=IFCRIGHTCIRCULARCYLINDER(#4,5.,1.);\n#31=IFCRIGHTCIRCULARCONE(#4,5.,1.);\n",
                 "IFC4");
  for (const std::uint32_t id : {30u, 31u}) {
    const auto mesh = tessellate_representation_item(f.bctx, f.entity(id));
    ASSERT_TRUE(mesh) << id;
    const auto box = core::points_bounds(mesh->vertices);
    ASSERT_TRUE(box) << id;
    // Height 5 along the Position's z, radius 1 across it.
    EXPECT_NEAR(box->min.x, -1.0, 1e-12) << id;
    EXPECT_NEAR(box->max.x, 1.0, 1e-12) << id;
    EXPECT_NEAR(box->min.y, -1.0, 1e-12) << id;
    EXPECT_NEAR(box->max.y, 1.0, 1e-12) << id;
    EXPECT_EQ(box->min.z, 0.0) << id;
    EXPECT_EQ(box->max.z, 5.0) << id;
  }
}

// A chain of `levels` booleans, #1000 the top, each naming the level below as both operands,
// over the face set #21.
std::string shared_chain(int levels, std::string_view op = ".UNION.") {
  std::string out(kFaceSets);
  for (int i = 0; i < levels; ++i) {
    const std::string below = i == 0 ? "#21" : "#" + std::to_string(1000 + levels - i);
    out += "#" + std::to_string(1000 + levels - 1 - i) + "=IFCBOOLEANRESULT(" + std::string(op) + "," + below + "," +
           below + ");\n";
  }
  return out;
}

// A chain of `levels` CSG solids, #2000 the top, over the face set #21.
std::string csg_chain(int levels) {
  std::string out(kFaceSets);
  for (int i = 0; i < levels; ++i) {
    const std::string below = i == levels - 1 ? "#21" : "#" + std::to_string(2000 + i + 1);
    out += "#" + std::to_string(2000 + i) + "=IFCCSGSOLID(" + below + ");\n";
  }
  return out;
}

TEST(ItemTessellation, OperandChainsStopAtTheirDepthLimit) {
  const struct {
    std::string data;
    bool yields;
  } cases[] = {
      {csg_chain(kMaxOperandDepth - 1), true},  // with the face set: exactly the limit
      {csg_chain(kMaxOperandDepth), false},
      {csg_chain(5000), false},
  };
  for (const auto& c : cases) {
    SynthFixture f(c.data, "IFC4");
    EXPECT_EQ(tessellate_representation_item(f.bctx, f.entity(2000)).has_value(), c.yields) << c.data.size();
  }
}

TEST(ItemTessellation, CyclesYieldNothing) {
  SynthFixture f(std::string(kFaceSets) +
                     "#30=IFCBOOLEANRESULT(.DIFFERENCE.,#31,#21);\n#31=IFCBOOLEANRESULT(.UNION.,#30,#21);\n"
                     "#32=IFCCSGSOLID(#32);\n#33=IFCBOOLEANRESULT(.DIFFERENCE.,#21,#30);\n"
                     "#34=IFCBOOLEANRESULT(.DIFFERENCE.,#21,#35);\n#35=IFCBOXEDHALFSPACE($,$,$);\n",
                 "IFC4");
  EXPECT_FALSE(tessellate_representation_item(f.bctx, f.entity(30)));
  EXPECT_FALSE(tessellate_representation_item(f.bctx, f.entity(31)));
  EXPECT_FALSE(tessellate_representation_item(f.bctx, f.entity(32)));
  // A cycle below the second operand cuts the whole item, wherever the walk starts.
  EXPECT_FALSE(tessellate_representation_item(f.bctx, f.entity(33)));
  // A second operand that is no solid leaves the first as it was.
  const auto kept = tessellate_representation_item(f.bctx, f.entity(34));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->triangles.size(), 1u);
}

TEST(ItemTessellation, AnOperandNamedAtEveryLevelIsBuiltOnce) {
  // 2^200 operand visits without the memo.
  SynthFixture f(shared_chain(200, ".DIFFERENCE."), "IFC4");
  EXPECT_TRUE(tessellate_representation_item(f.bctx, f.entity(1000)));
  EXPECT_LE(f.bctx.item_meshes.size(), 201u);
  // Past the limit the same chain yields nothing, as quickly.
  SynthFixture deep(shared_chain(400), "IFC4");
  EXPECT_FALSE(tessellate_representation_item(deep.bctx, deep.entity(1000)));
  // and so does any level more than the limit above the face set, asked for later.
  EXPECT_FALSE(tessellate_representation_item(deep.bctx, deep.entity(1000 + 400 - 1 - 300)));
  EXPECT_TRUE(tessellate_representation_item(deep.bctx, deep.entity(1000 + 400 - 1 - 100)));
}

// Items that representations list hundreds of times: a swept disk along a composite curve
// whose Segments list names 300 points before its one segment, and face sets that fail (a
// triangle index 0, a polygonal face that is no list after one that is read, no faces at all).
// Each is built twice at most, a failure once: what the file's budget counts stops growing
// there. Every listing gives what a fresh document gives; the sweep, a 24-sided prism of
// radius 0.5 along 10, keeps its volume.
TEST(ItemTessellation, AnItemListedAgainIsBuiltTwiceAtMost) {
  std::string filler;
  for (int i = 0; i < 300; ++i) filler += "#1,";
  const std::string data =
      std::string(kPoints) + std::string(kFaceSets) +
      "#40=IFCCARTESIANPOINT((10.,0.,0.));\n#41=IFCPOLYLINE((#1,#40));\n"
      "#42=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#41);\n#43=IFCCOMPOSITECURVE((" + filler + "#42),.F.);\n"
      "#44=IFCSWEPTDISKSOLID(#43,0.5,$,$,$);\n"
      "#45=IFCTRIANGULATEDFACESET(#20,$,$,((1,2,3),(1,2,0)),$);\n"
      "#46=IFCINDEXEDPOLYGONALFACE((1,2,3));\n#47=IFCINDEXEDPOLYGONALFACE('x');\n"
      "#48=IFCPOLYGONALFACESET(#20,$,(#46,#47),$);\n#49=IFCPOLYGONALFACESET(#20,$,$,$);\n";
  const double prism = 0.5 * 24 * 0.25 * std::sin(2 * std::numbers::pi / 24) * 10;
  const struct {
    std::uint32_t item;
    std::optional<double> volume;
  } cases[] = {{44, prism}, {45, std::nullopt}, {48, std::nullopt}, {49, std::nullopt}};
  for (const auto& c : cases) {
    SynthFixture fresh(data, "IFC4");
    const auto want = tessellate_representation_item(fresh.bctx, fresh.entity(c.item));
    ASSERT_EQ(want.has_value(), c.volume.has_value()) << c.item;
    if (want) {
      EXPECT_NEAR(signed_volume(want->vertices, want->triangles), *c.volume, 1e-9 * *c.volume) << c.item;
    }

    core::ExpansionBudget budget(core::ExpansionLimits{1 << 26, 1 << 26});
    SynthFixture f(data, "IFC4");
    f.bctx.ctx.budget = &budget;
    const int settled = c.volume ? 2 : 1;
    std::uint64_t bytes = 0, work = 0;
    for (int listing = 1; listing <= 300; ++listing) {
      const auto mesh = tessellate_representation_item(f.bctx, f.entity(c.item));
      ASSERT_EQ(mesh.has_value(), want.has_value()) << c.item << " listing " << listing;
      if (mesh) {
        EXPECT_EQ(mesh->vertices, want->vertices) << c.item << " listing " << listing;
        EXPECT_EQ(mesh->triangles, want->triangles) << c.item << " listing " << listing;
      }
      if (listing == settled) {
        bytes = budget.bytes_used();
        work = budget.work_used();
      }
    }
    EXPECT_EQ(budget.bytes_used(), bytes) << c.item;
    EXPECT_EQ(budget.work_used(), work) << c.item;
    EXPECT_EQ(f.bctx.item_meshes.size(), 1u) << c.item;
  }
}

TEST(ItemTessellation, SurfaceModelsOverShellsDrawTheirFaces) {
  // A terrain patch of two triangles in one open shell.
  SynthFixture f(std::string(kPoints) +
                     "#4=IFCCARTESIANPOINT((1.,1.,0.5));\n"
                     "#30=IFCPOLYLOOP((#1,#2,#4));\n#31=IFCFACEOUTERBOUND(#30,.T.);\n#32=IFCFACE((#31));\n"
                     "#33=IFCPOLYLOOP((#1,#4,#3));\n#34=IFCFACEOUTERBOUND(#33,.T.);\n#35=IFCFACE((#34));\n"
                     "#36=IFCOPENSHELL((#32,#35));\n#37=IFCFACEBASEDSURFACEMODEL((#36));\n",
                 "IFC4");
  const auto mesh = tessellate_representation_item(f.bctx, f.entity(37));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices.size(), 6u);
  EXPECT_EQ(mesh->triangles.size(), 2u);
}

// Whether any triangle of the mesh covers the point (x, y) of the plane it lies in (z fixed).
bool covers(const LocalMesh& m, double x, double y) {
  for (const core::Triangle& t : m.triangles) {
    const auto& a = m.vertices[t.indices[0]];
    const auto& b = m.vertices[t.indices[1]];
    const auto& c = m.vertices[t.indices[2]];
    const double d1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    const double d2 = (c.x - b.x) * (y - b.y) - (c.y - b.y) * (x - b.x);
    const double d3 = (a.x - c.x) * (y - c.y) - (a.y - c.y) * (x - c.x);
    if ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0)) return true;
  }
  return false;
}

TEST(ItemTessellation, BrepFacesKeepTheirHoles) {
  // A faceted B-rep face 4 × 4 at z = 1 with a bound 2 × 2 in its middle: a wall face and its
  // window. The outer loop turns counter-clockwise about +z.
  const std::string points =
      "#1=IFCCARTESIANPOINT((0.,0.,1.));\n#2=IFCCARTESIANPOINT((4.,0.,1.));\n"
      "#3=IFCCARTESIANPOINT((4.,4.,1.));\n#4=IFCCARTESIANPOINT((0.,4.,1.));\n"
      "#5=IFCCARTESIANPOINT((1.,1.,1.));\n#6=IFCCARTESIANPOINT((3.,1.,1.));\n"
      "#7=IFCCARTESIANPOINT((3.,3.,1.));\n#8=IFCCARTESIANPOINT((1.,3.,1.));\n"
      "#10=IFCPOLYLOOP((#1,#2,#3,#4));\n#11=IFCPOLYLOOP((#5,#6,#7,#8));\n#12=IFCFACEOUTERBOUND(#10,.T.);\n"
      "#13=IFCFACEBOUND(#11,.F.);\n#14=IFCFACEBOUND(#11,.T.);\n#15=IFCFACEBOUND(#97,.T.);\n"
      "#16=IFCPOLYLOOP((#5,#6,#98));\n#17=IFCFACEBOUND(#16,.T.);\n";
  const struct {
    std::string_view face;
    std::size_t vertices;
    double area;
    bool hole;
  } cases[] = {
      {"#20=IFCFACE((#12,#13));", 8, 12.0, true},
      {"#20=IFCFACE((#14,#12));", 8, 12.0, true},
      // Bounds that cannot be read (a missing loop, a loop with a missing point) leave the face
      // as it was without them.
      {"#20=IFCFACE((#12,#15,#17));", 4, 16.0, false},
      {"#20=IFCFACE((#12));", 4, 16.0, false},
  };
  for (const auto& c : cases) {
    SynthFixture f(points + std::string(c.face) + "#21=IFCCLOSEDSHELL((#20));\n#22=IFCFACETEDBREP(#21);\n",
                   "IFC4");
    const auto mesh = tessellate_representation_item(f.bctx, f.entity(22));
    ASSERT_TRUE(mesh) << c.face;
    EXPECT_EQ(mesh->vertices.size(), c.vertices) << c.face;
    EXPECT_EQ(mesh->vertices[0], (core::Point3{0, 0, 1})) << c.face;
    double area = 0.0;
    for (const core::Triangle& t : mesh->triangles) {
      const auto& a = mesh->vertices[t.indices[0]];
      const auto& b = mesh->vertices[t.indices[1]];
      const auto& d = mesh->vertices[t.indices[2]];
      const double twice = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
      EXPECT_GT(twice, 0.0) << c.face;  // wound like the outer loop
      area += twice / 2.0;
    }
    EXPECT_NEAR(area, c.area, 1e-12) << c.face;
    EXPECT_EQ(covers(*mesh, 2.0, 2.0), !c.hole) << c.face;
    EXPECT_TRUE(covers(*mesh, 0.5, 2.0)) << c.face;
  }
}

}  // namespace
}  // namespace brelo::ifc
