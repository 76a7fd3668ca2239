#include "ifc/geometry/half_space.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "csg/mesh_fixtures.hpp"
#include "ifc/csg/bsp.hpp"
#include "ifc/decode/vectors.hpp"
#include "ifc/geometry/items.hpp"
#include "parametric/synth_fixture.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using core::Point3;
using testing::box_mesh;
using testing::volume;
using testing::StepFixture;
using testing::SynthFixture;

// Planes: #4 z = 3 facing up at (1, 2, 3); #8 x = 0 facing +x; #14 z = 2 facing up.
// Boundaries: #25 the square x 4..6, y -1..1 written closed; #26 the same square clockwise;
// #27 two points. #32 places a boundary upright, in the plane y = 0 (#38, facing -y); #28 at
// the origin, below the plane #14.
constexpr const char* kSolids = R"(
#1=IFCCARTESIANPOINT((1.,2.,3.));
#2=IFCDIRECTION((0.,0.,1.));
#3=IFCAXIS2PLACEMENT3D(#1,#2,$);
#4=IFCPLANE(#3);
#5=IFCHALFSPACESOLID(#4,.T.);
#6=IFCHALFSPACESOLID(#4,.f.);
#7=IFCHALFSPACESOLID(#4);
#9=IFCAXIS2PLACEMENT3D(#10,#11,$);
#10=IFCCARTESIANPOINT((0.,0.,0.));
#11=IFCDIRECTION((1.,0.,0.));
#8=IFCPLANE(#9);
#12=IFCHALFSPACESOLID(#8,.T.);
#13=IFCCARTESIANPOINT((0.,0.,2.));
#15=IFCAXIS2PLACEMENT3D(#13,$,$);
#14=IFCPLANE(#15);
#16=IFCHALFSPACESOLID(#14,.T.);
#17=IFCHALFSPACESOLID(#14,.F.);
#18=IFCHALFSPACESOLID(#10,.T.);
#19=IFCPLANE($);
#20=IFCCARTESIANPOINT((4.,-1.));
#21=IFCCARTESIANPOINT((6.,-1.));
#22=IFCCARTESIANPOINT((6.,1.));
#23=IFCCARTESIANPOINT((4.,1.));
#24=IFCHALFSPACESOLID(#19,.T.);
#25=IFCPOLYLINE((#20,#21,#22,#23,#20));
#26=IFCPOLYLINE((#20,#23,#22,#21));
#27=IFCPOLYLINE((#20,#21));
#28=IFCAXIS2PLACEMENT3D(#10,$,$);
#29=IFCPOLYGONALBOUNDEDHALFSPACE(#14,.T.,#15,#25);
#30=IFCPOLYGONALBOUNDEDHALFSPACE(#14,.F.,#15,#25);
#31=IFCPOLYGONALBOUNDEDHALFSPACE(#14,.T.,#15,#26);
#33=IFCDIRECTION((0.,-1.,0.));
#32=IFCAXIS2PLACEMENT3D(#10,#33,$);
#38=IFCPLANE(#32);
#34=IFCPOLYGONALBOUNDEDHALFSPACE(#38,.T.,#32,#25);
#35=IFCPOLYGONALBOUNDEDHALFSPACE(#14,.T.,#28,#27);
#36=IFCPOLYGONALBOUNDEDHALFSPACE(#14,.T.,$,#25);
#37=IFCPOLYGONALBOUNDEDHALFSPACE(#10,.T.,#28,#25);
#39=IFCPOLYGONALBOUNDEDHALFSPACE(#14,.T.,#28,#25);
#40=IFCPOLYGONALBOUNDEDHALFSPACE(#14,.F.,#28,#25);
)";

class HalfSpaceTest : public ::testing::Test {
 protected:
  Entity entity(std::uint32_t id) const { return *f.file.table->find(id); }
  std::optional<LocalMesh> half_space(std::uint32_t id) const {
    return tessellate_half_space(f.ctx, entity(id), operand.vertices);
  }
  std::optional<LocalMesh> bounded(std::uint32_t id) {
    return tessellate_polygonal_bounded_half_space(f.ctx, cache, entity(id), operand.vertices);
  }

  StepFixture f{kSolids};
  DecodeCache cache;
  // The operand the half spaces cut: a wall 10 long, 0.2 thick, 3 high (extent 10).
  LocalMesh operand = box_mesh({0, 0, 0}, {10, 0.2, 3});
};

TEST(HalfSpace, BoundingExtent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(bounding_extent({}), 0.0);
  const std::vector<Point3> points{{0, 0, 0}, {nan, 7, 1}, {2, -1, nan}};
  EXPECT_EQ(bounding_extent(points), 8.0);
}

TEST_F(HalfSpaceTest, SlabOnTheMaterialSide) {
  struct Case {
    std::uint32_t id;
    core::Aabb box;
  };
  const Case cases[] = {
      // Agreement .T. (and no flag at all): the material lies against the normal.
      {5, {{-4999, -4998, 3 - 10000}, {5001, 5002, 3}}},
      {7, {{-4999, -4998, 3 - 10000}, {5001, 5002, 3}}},
      {6, {{-4999, -4998, 3}, {5001, 5002, 3 + 10000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto m = half_space(c.id);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->vertices.size(), 8u);
    EXPECT_EQ(m->triangles.size(), 12u);
    EXPECT_EQ(core::points_bounds(m->vertices), c.box);
    EXPECT_NEAR(volume(*m), 1e12, 1);  // outward
  }
  // An operand 300 across makes the slab 30000 wide.
  const std::vector<Point3> wide{{0, 0, 0}, {300, 1, 1}};
  const auto m = tessellate_half_space(f.ctx, entity(5), wide);
  ASSERT_TRUE(m);
  const auto box = core::points_bounds(m->vertices);
  EXPECT_EQ(box->max.x - box->min.x, 30000.0);
  // A normal along x takes its in-plane axes from (0, 1, 0): U = (0, 1, 0), V = (0, 0, 1).
  const auto x = half_space(12);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->vertices[0], (Point3{0, -5000, 5000}));
  EXPECT_NEAR(volume(*x), 1e12, 1);
}

TEST_F(HalfSpaceTest, UnreadableSolidsGiveNothing) {
  // Base surface a point, a plane without position; bounded: no position, two points, no plane.
  for (const std::uint32_t id : {18u, 24u}) {
    EXPECT_FALSE(half_space(id)) << id;
  }
  for (const std::uint32_t id : {35u, 36u, 37u}) {
    EXPECT_FALSE(bounded(id)) << id;
  }
}

TEST_F(HalfSpaceTest, PolygonalBoundedPrism) {
  struct Case {
    std::string name;
    std::uint32_t id;
    core::Aabb box;
  };
  const Case cases[] = {
      {"below", 29, {{4, -1, 2 - 1000}, {6, 1, 2}}},
      {"above", 30, {{4, -1, 2}, {6, 1, 2 + 1000}}},
      {"clockwise boundary", 31, {{4, -1, 2 - 1000}, {6, 1, 2}}},
      // Upright: the boundary in y = 0 (x 4..6, z -1..1), drawn out towards +y. Its caps have
      // no area in plan and are triangulated in the boundary's own plane.
      {"upright", 34, {{4, 0, -1}, {6, 1000, 1}}},
      // The boundary placed 2 below the plane: the prism still starts at the plane.
      {"below, position off the plane", 39, {{4, -1, 2 - 1000}, {6, 1, 2}}},
      {"above, position off the plane", 40, {{4, -1, 2}, {6, 1, 2 + 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = bounded(c.id);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->vertices.size(), 8u);
    EXPECT_EQ(m->triangles.size(), 12u);
    testing::expect_bounds(m->vertices, c.box);
    EXPECT_NEAR(volume(*m), 4000.0, 1e-6);  // 2 × 2 × 1000, facing outward
  }
}

// Clipping keeps the side the agreement flag names. A prism built against the normal used to
// face inward, so the wall lost the other side instead.
TEST_F(HalfSpaceTest, ClippedWallKeepsTheNamedSide) {
  struct Case {
    std::string name;
    std::uint32_t id;
    bool bounded;
    std::size_t triangles;
    double volume;
    double top;
  };
  const Case cases[] = {
      // A box's 12 triangles; a notch through the wall leaves 28 (front and back 6 each, the
      // notched face in two 4, the notch's sides 6, the other three faces 6).
      {"half space .T. removes below z = 2", 16, false, 12, 2.0, 3.0},
      {"half space .F. removes above z = 2", 17, false, 12, 4.0, 2.0},
      {"bounded .T. notches x 4..6 below z = 2", 29, true, 28, 5.2, 3.0},
      {"bounded .F. notches x 4..6 above z = 2", 30, true, 28, 5.6, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto prism = c.bounded ? bounded(c.id) : half_space(c.id);
    ASSERT_TRUE(prism);
    const auto r = boolean_op(kBooleanDifference, {operand.vertices, operand.triangles},
                              {prism->vertices, prism->triangles});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->triangles.size(), c.triangles);
    EXPECT_NEAR(volume(*r), c.volume, 1e-6);
    EXPECT_NEAR(core::points_bounds(r->vertices)->max.z, c.top, 1e-9);
  }
}

// A 10 x 1 x 10 box (#3) less polygonal bounded half spaces, as IfcBooleanClippingResult
// #100 + n with the half space #n. Planes: #6 z = 5 facing up, #31 x + z = 10 facing away from
// the box, #34 x = 5 facing +x (along the prism's axis), #37 z = -5000 facing up. Boundaries
// (#13 covers the box in plan, #24 an L covering all but x 0..5, y 0.5..1) placed at #2
// (z = 0) or #8 (z = 20), the prism's axis up.
constexpr const char* kClippedBox = R"(
#1=IFCCARTESIANPOINT((0.,0.,0.));
#2=IFCAXIS2PLACEMENT3D(#1,$,$);
#3=IFCBLOCK(#2,10.,1.,10.);
#4=IFCCARTESIANPOINT((0.,0.,5.));
#5=IFCAXIS2PLACEMENT3D(#4,$,$);
#6=IFCPLANE(#5);
#7=IFCCARTESIANPOINT((0.,0.,20.));
#8=IFCAXIS2PLACEMENT3D(#7,$,$);
#9=IFCCARTESIANPOINT((-1.,-1.));
#10=IFCCARTESIANPOINT((11.,-1.));
#11=IFCCARTESIANPOINT((11.,2.));
#12=IFCCARTESIANPOINT((-1.,2.));
#13=IFCPOLYLINE((#9,#10,#11,#12,#9));
#20=IFCCARTESIANPOINT((5.,2.));
#21=IFCCARTESIANPOINT((5.,0.5));
#22=IFCCARTESIANPOINT((-1.,0.5));
#24=IFCPOLYLINE((#9,#10,#11,#20,#21,#22,#9));
#14=IFCPOLYGONALBOUNDEDHALFSPACE(#6,.F.,#2,#13);
#15=IFCPOLYGONALBOUNDEDHALFSPACE(#6,.T.,#2,#13);
#16=IFCPOLYGONALBOUNDEDHALFSPACE(#6,.F.,#8,#13);
#17=IFCPOLYGONALBOUNDEDHALFSPACE(#6,.T.,#8,#13);
#25=IFCPOLYGONALBOUNDEDHALFSPACE(#6,.F.,#8,#24);
#29=IFCCARTESIANPOINT((5.,0.,5.));
#30=IFCDIRECTION((1.,0.,1.));
#32=IFCAXIS2PLACEMENT3D(#29,#30,$);
#31=IFCPLANE(#32);
#33=IFCPOLYGONALBOUNDEDHALFSPACE(#31,.F.,#8,#13);
#35=IFCDIRECTION((1.,0.,0.));
#36=IFCAXIS2PLACEMENT3D(#29,#35,$);
#34=IFCPLANE(#36);
#38=IFCPOLYGONALBOUNDEDHALFSPACE(#34,.F.,#8,#13);
#39=IFCCARTESIANPOINT((0.,0.,-5000.));
#40=IFCAXIS2PLACEMENT3D(#39,$,$);
#37=IFCPLANE(#40);
#41=IFCPOLYGONALBOUNDEDHALFSPACE(#37,.F.,#2,#13);
#114=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#3,#14);
#115=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#3,#15);
#116=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#3,#16);
#117=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#3,#17);
#125=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#3,#25);
#133=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#3,#33);
#138=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#3,#38);
#141=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#3,#41);
)";

// The half space is bounded by its base plane wherever the boundary is placed, and the
// boundary's prism runs along its Position's z through the plane.
TEST(PolygonalBoundedHalfSpace, ClipsAtTheBasePlane) {
  struct Case {
    std::string name;
    std::uint32_t id;
    double volume;
    core::Aabb box;
  };
  const Case cases[] = {
      {".F. keeps z <= 5", 114, 50, {{0, 0, 0}, {10, 1, 5}}},
      {".T. keeps z >= 5", 115, 50, {{0, 0, 5}, {10, 1, 10}}},
      {".F., boundary at z = 20", 116, 50, {{0, 0, 0}, {10, 1, 5}}},
      {".T., boundary at z = 20", 117, 50, {{0, 0, 5}, {10, 1, 10}}},
      // Concave boundary: the box keeps its full height over x 0..5, y 0.5..1 only.
      {"L-shaped boundary", 125, 100 - 37.5, {{0, 0, 0}, {10, 1, 10}}},
      // Tilted plane: the cap follows it across the prism.
      {"tilted plane keeps x + z <= 10", 133, 50, {{0, 0, 0}, {10, 1, 10}}},
      // A plane along the prism's axis cuts its side.
      {"plane along the axis keeps x <= 5", 138, 50, {{0, 0, 0}, {5, 1, 10}}},
  };
  SynthFixture f(kClippedBox, "IFC4");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = tessellate_representation_item(f.bctx, f.entity(c.id));
    ASSERT_TRUE(m);
    EXPECT_NEAR(volume(*m), c.volume, 1e-6);
    testing::expect_bounds(m->vertices, c.box, 1e-6);
  }
  // A box wholly on the material side, far from the plane, is cut away whole.
  const auto gone = tessellate_representation_item(f.bctx, f.entity(141));
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->triangles.empty());
}


// The block #47 (10 × 10 × 10 at the origin) less the prism of a star of `points` corners
// centred in the block's plan, every other one 4.5 from (5, 5) and the rest 2.5, up to z = 5:
// as #55, the half space below the plane z = 5 within the star (#50 the clipping), and as #57,
// the star extruded from z = 0 to 5 (#58 the difference). The star's area comes with it, from
// the coordinates written.
struct StarClipping {
  std::string data;
  double area = 0.0;
  double tip = 0.0;  // the angle at a point of the star, in radians
};

StarClipping star_clipping(std::uint32_t points) {
  StarClipping star;
  star.data =
      "#7=IFCDIRECTION((0.,0.,1.));\n#8=IFCCARTESIANPOINT((0.,0.,0.));\n#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
      "#47=IFCBLOCK(#9,10.,10.,10.);\n#48=IFCCARTESIANPOINT((0.,0.,5.));\n#49=IFCAXIS2PLACEMENT3D(#48,$,$);\n"
      "#52=IFCPLANE(#49);\n#53=IFCCARTESIANPOINTLIST2D((";
  std::vector<Vec2> ring;
  char buf[64];
  for (std::uint32_t k = 0; k < points; ++k) {
    const double a = 2.0 * std::numbers::pi * k / points, r = k % 2 == 0 ? 4.5 : 2.5;
    // 17 digits read back as the same number.
    ring.push_back({5.0 + r * std::cos(a), 5.0 + r * std::sin(a)});
    std::snprintf(buf, sizeof buf, "%s(%.17g,%.17g)", k == 0 ? "" : ",", ring.back().x, ring.back().y);
    star.data += buf;
  }
  star.data +=
      "),$);\n#54=IFCINDEXEDPOLYCURVE(#53,$,.F.);\n#55=IFCPOLYGONALBOUNDEDHALFSPACE(#52,.T.,#9,#54);\n"
      "#50=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#47,#55);\n#56=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#54);\n"
      "#57=IFCEXTRUDEDAREASOLID(#56,#9,#7,5.);\n#58=IFCBOOLEANRESULT(.DIFFERENCE.,#47,#57);\n";
  for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
    star.area += (ring[j].x * ring[k].y - ring[k].x * ring[j].y) / 2.0;
  }
  const Vec2 a{ring[1].x - ring[0].x, ring[1].y - ring[0].y}, b{ring.back().x - ring[0].x, ring.back().y - ring[0].y};
  star.tip = std::acos((a.x * b.x + a.y * b.y) / std::hypot(a.x, a.y) / std::hypot(b.x, b.y));
  return star;
}

// The star's prism cut from the block leaves it less the star's area times the 5 below the
// plane: an exact figure whatever the triangles. The star extruded is the same solid. Points
// sharper than the boolean's tolerance t lose the slivers thinner than t at their tips, at
// most t² / angle each over the 5 of height: 4,000 points 4.5 and 2.5 from the centre are
// sharper than a quarter of a degree.
TEST(PolygonalBoundedHalfSpace, StarCutsItsPrismFromABox) {
  for (const std::uint32_t points : {8u, 1000u, 4000u}) {
    const StarClipping star = star_clipping(points);
    SynthFixture f(star.data, "IFC4");
    for (const std::uint32_t id : {50u, 58u}) {
      SCOPED_TRACE(std::to_string(points) + " corners, #" + std::to_string(id));
      const auto m = tessellate_representation_item(f.bctx, f.entity(id));
      ASSERT_TRUE(m);
      const double t = kBooleanToleranceMetres;
      EXPECT_NEAR(volume(*m), 1000.0 - 5.0 * star.area, 1e-9 * 1000.0 + 5.0 * points * t * t / star.tip);
      testing::expect_bounds(m->vertices, {{0, 0, 0}, {10, 10, 10}}, 1e-9);
    }
  }
}

// Cutting a star's prism from a box takes about n log n steps in the star's corners, the
// half space's prism and the extrusion alike: the trees take the prism's sides in an order
// that balances them. In the outline's own order each side's plane sorts every side after it
// again, the square of n: 16 times the work for 4 times the corners, where n log n is about
// 4.8 times.
TEST(PolygonalBoundedHalfSpace, StarWorkGrowsAsNLogN) {
  const LocalMesh block = box_mesh({0, 0, 0}, {10, 10, 10});
  for (const bool extruded : {false, true}) {
    SCOPED_TRACE(extruded ? "extrusion" : "half space");
    std::uint64_t work[2] = {};
    const std::uint32_t sizes[2] = {1000, 4000};
    for (int s = 0; s < 2; ++s) {
      SynthFixture f(star_clipping(sizes[s]).data, "IFC4");
      DecodeCache cache;
      const auto prism = extruded ? tessellate_representation_item(f.bctx, f.entity(57))
                                  : tessellate_polygonal_bounded_half_space(f.step.ctx, cache, f.entity(55),
                                                                            block.vertices);
      ASSERT_TRUE(prism);
      core::ExpansionBudget budget;
      const auto r = boolean_op(kBooleanDifference, {block.vertices, block.triangles},
                                {prism->vertices, prism->triangles}, kBooleanToleranceMetres, &budget);
      ASSERT_TRUE(r);
      work[s] = budget.work_used();
    }
    EXPECT_LT(double(work[1]), 5.5 * double(work[0])) << work[0] << " then " << work[1];
    // A few hundred steps a corner.
    EXPECT_LT(work[1], 4000u * 1000u) << work[1];
  }
}

}  // namespace
}  // namespace brelo::ifc
