#include "ifc/geometry/representation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "geometry/geometry_kinds.hpp"
#include "csg/mesh_fixtures.hpp"
#include "parametric/synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::kinds;
using testing::SynthFixture;

// Representations: #31 body (a one-triangle face set), #32 box (12 triangles), #33 a body
// whose only item has no tessellation, #34 an axis polyline, #35 a footprint.
constexpr std::string_view kShapes =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCCARTESIANPOINT((4.,0.,0.));\n"
    "#20=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)));\n"
    "#21=IFCTRIANGULATEDFACESET(#20,$,$,((1,2,3)),$);\n#22=IFCBOUNDINGBOX(#1,1.,1.,1.);\n"
    "#23=IFCADVANCEDFACE((),$,.T.);\n#24=IFCPOLYLINE((#1,#2));\n"
    "#31=IFCSHAPEREPRESENTATION($,'Body','Tessellation',(#21));\n"
    "#32=IFCSHAPEREPRESENTATION($,'bOx','BoundingBox',(#22));\n"
    "#33=IFCSHAPEREPRESENTATION($,'Body','AdvancedSurface',(#23));\n"
    "#34=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#24));\n"
    "#35=IFCSHAPEREPRESENTATION($,'FootPrint','Curve2D',(#21));\n";

std::string resolve(std::string_view type, std::string_view reps, std::string_view schema = "IFC4",
                    std::string_view shape_type = "IFCPRODUCTDEFINITIONSHAPE") {
  const std::string shape =
      reps == "-" ? "$" : reps == "bad" ? "#31" : "#50";
  SynthFixture f(std::string(kShapes) + "#50=" + std::string(shape_type) + "($,$,(" + std::string(reps == "-" || reps == "bad" ? "#31" : reps) +
                     "));\n#60=" + std::string(type) + "('0123456789012345678901',$,$,$,$,$," + shape + ",$);\n",
                 schema);
  return kinds(resolve_geometry_for_entity(f.bctx, f.entity(60), core::kIdentity4));
}

TEST(RepresentationChoice, WhichRepresentationsShow) {
  const struct {
    std::string_view type;
    std::string_view reps;
    std::string_view want;
  } cases[] = {
      {"IFCBUILDINGELEMENTPROXY", "#32,#31", "M1"},      // a box only when nothing else shows
      {"IFCBUILDINGELEMENTPROXY", "#32", "M12"},
      {"IFCBUILDINGELEMENTPROXY", "#33,#32", "M12"},     // the body yields nothing
      {"IFCBUILDINGELEMENTPROXY", "#34,#35", ""},        // axes and footprints never show
      {"IFCBUILDINGELEMENTPROXY", "-", ""},              // no Representation
      {"IFCBUILDINGELEMENTPROXY", "bad", ""},            // not a product definition shape
      {"IFCOPENINGELEMENT", "#31", ""},                  // openings carry no geometry
      {"IFCWALL", "#34,#33", "M12"},                     // rebuilt from its axis
      {"IFCWALL", "#34,#31", "M1"},                      // its body shows
      {"IFCWALL", "-", ""},                              // no substitute without a shape
      {"IFCDOOR", "#33", ""},                            // IFC4 doors are not synthesized
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.type, c.reps), c.want) << c.type << " " << c.reps;
}

// IFC2X3 lets a product's Representation be a plain IfcProductRepresentation: its shapes show
// and stand in for the parameters as a product definition shape's do. A material's
// representation is no product shape.
TEST(RepresentationChoice, APlainProductRepresentationIsAProductShape) {
  const struct {
    std::string_view type;
    std::string_view shape_type;
    std::string_view want;
  } cases[] = {
      {"IFCBUILDINGELEMENTPROXY", "IFCPRODUCTREPRESENTATION", "M1"},
      {"IFCBUILDINGELEMENTPROXY", "IfcProductRepresentation", "M1"},
      {"IFCBUILDINGELEMENTPROXY", "IFCMATERIALDEFINITIONREPRESENTATION", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.type, "#32,#31", "IFC2X3", c.shape_type), c.want) << c.shape_type;
  // A wall whose body yields nothing is rebuilt from its axis.
  EXPECT_EQ(resolve("IFCWALL", "#34,#33", "IFC2X3", "IFCPRODUCTREPRESENTATION"), "M12");
}

// Plan symbols and bounding boxes stand aside for a body like boxes do, whatever they are
// called: #36 a walking line (Curve2D), #37 a boundary set of a 2-D polyline and a 2-D point,
// #38 the same set of a 3-D polyline, #39 a body given as a bounding box, #43 a swept solid
// whose only item is a bounding box, and annotations of a set each: #44 of a 2-D trimmed circle
// and a 2-D composite curve, #45 of a 3-D indexed curve, #46 of a composite curve that contains
// itself.
constexpr std::string_view kPlanShapes =
    "#25=IFCCARTESIANPOINT((0.,0.));\n#26=IFCCARTESIANPOINT((3.,0.));\n#27=IFCPOLYLINE((#25,#26));\n"
    "#28=IFCGEOMETRICCURVESET((#27,#25));\n#29=IFCGEOMETRICCURVESET((#24));\n"
    "#10=IFCAXIS2PLACEMENT2D(#25,$);\n#11=IFCCIRCLE(#10,1.);\n#12=IFCTRIMMEDCURVE(#11,(IFCPARAMETERVALUE(0.)),"
    "(IFCPARAMETERVALUE(1.5)),.T.,.PARAMETER.);\n#13=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#27);\n"
    "#14=IFCCOMPOSITECURVE((#13),.F.);\n#15=IFCINDEXEDPOLYCURVE(#20,$,$);\n"
    "#16=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#17);\n#17=IFCCOMPOSITECURVE((#16),.F.);\n"
    "#30=IFCGEOMETRICCURVESET((#12,#14));\n#18=IFCGEOMETRICCURVESET((#15));\n#19=IFCGEOMETRICCURVESET((#17));\n"
    "#36=IFCSHAPEREPRESENTATION($,'WalkingLine','Curve2D',(#27));\n"
    "#37=IFCSHAPEREPRESENTATION($,'Boundary','GeometricCurveSet',(#28));\n"
    "#38=IFCSHAPEREPRESENTATION($,'Boundary','GeometricCurveSet',(#29));\n"
    "#39=IFCSHAPEREPRESENTATION($,'Body','BoundingBox',(#22));\n"
    "#43=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#22));\n"
    "#44=IFCSHAPEREPRESENTATION($,'Plan','Annotation2D',(#30));\n"
    "#45=IFCSHAPEREPRESENTATION($,'Plan','Annotation2D',(#18));\n"
    "#46=IFCSHAPEREPRESENTATION($,'Plan','Annotation2D',(#19));\n";

TEST(RepresentationChoice, PlanSymbolsAndBoundingBoxesShowOnlyWithoutABody) {
  const struct {
    std::string_view reps;
    std::string_view want;
  } cases[] = {
      {"#36,#31", "M1"},
      {"#36", "P2"},              // a product of curves alone still shows them
      {"#36,#32", "P2 M12"},      // deferred ones keep their order
      {"#33,#36", "P2"},          // the body yields nothing
      {"#37,#31", "M1"},
      {"#38,#31", "P2 M1"},       // a 3-D curve is drawn where it is
      {"#39,#31", "M1"},
      {"#39", "M12"},
      {"#43,#31", "M1"},
      {"#44,#31", "M1"},
      {"#44", "P9 P2"},           // an arc of 1.5 rad: 8 steps at 32 a whole turn
      {"#45,#31", "P3 M1"},
      {"#46,#31", "M1"},          // read as no plan curve, and drawn as nothing
  };
  for (const auto& c : cases) {
    SynthFixture f(std::string(kShapes) + std::string(kPlanShapes) + "#50=IFCPRODUCTDEFINITIONSHAPE($,$,(" +
                       std::string(c.reps) + "));\n#60=IFCSTAIRFLIGHT('0123456789012345678901',$,$,$,$,$,#50,$);\n",
                   "IFC4");
    EXPECT_EQ(kinds(resolve_geometry_for_entity(f.bctx, f.entity(60), core::kIdentity4)), c.want) << c.reps;
  }
}

// `n` copies of `entry` joined by commas.
std::string listed(std::string_view entry, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += (k ? "," : "") + std::string(entry);
  return out;
}

struct SharedUse {
  std::string kinds;        // of every product alike, else "differ"
  std::uint64_t looked_up;  // list entries the walks looked up
};

// `products` proxies, each with a product shape of its own listing representation #30 of
// `items` (besides the entities `extra`), all drawn.
SharedUse draw_shared_representation(std::string_view extra, std::string_view items, int products) {
  std::string data = std::string(kShapes) + std::string(extra) + "#30=IFCSHAPEREPRESENTATION($,'Body','CSG',(" +
                     std::string(items) + "));\n";
  for (int p = 0; p < products; ++p) {
    const std::string shape = "#" + std::to_string(1000 + 2 * p);
    data += shape + "=IFCPRODUCTDEFINITIONSHAPE($,$,(#30));\n#" + std::to_string(1001 + 2 * p) +
            "=IFCBUILDINGELEMENTPROXY('0123456789012345678901',$,$,$,$,$," + shape + ",$);\n";
  }
  SynthFixture f(data, "IFC4");
  std::vector<core::IfcGeometry> first;
  SharedUse use{"", 0};
  for (int p = 0; p < products; ++p) {
    const auto out = resolve_geometry_for_entity(f.bctx, f.entity(static_cast<std::uint32_t>(1001 + 2 * p)),
                                                 core::kIdentity4);
    if (p == 0) first = out;
    else if (out != first) return {"differ", 0};
  }
  return {kinds(first), f.bctx.walks.looked_up};
}

// A representation shared by many products, listing an entry that draws nothing hundreds of
// times, is walked once: each further product looks up only the one entry of its own shape,
// and draws what the first one drew. A representation of a few items is walked again for
// each shape (its item and its check for boxes), a curve set it lists only once.
TEST(RepresentationChoice, ASharedRepresentationIsWalkedOnce) {
  const std::string points = listed("#1", 200);
  const struct {
    std::string extra;
    std::string items;
    std::string_view want;
    std::uint64_t per_product;  // entries looked up
  } cases[] = {
      {"", "#21," + points, "M1", 1},              // points are no items
      {"", listed("#99", 200) + ",#24", "P2", 1},  // nor are missing instances
      {"#25=IFCGEOMETRICCURVESET((" + points + ",#24));\n", "#25", "P2", 3},  // a set's points draw nothing
      {"#25=IFCGEOMETRICCURVESET((" + points + "));\n", listed("#25", 200) + ",#21", "M1", 1},
  };
  for (const auto& c : cases) {
    const SharedUse few = draw_shared_representation(c.extra, c.items, 100);
    const SharedUse many = draw_shared_representation(c.extra, c.items, 300);
    EXPECT_EQ(few.kinds, c.want) << c.items.substr(0, 20);
    EXPECT_EQ(many.kinds, c.want) << c.items.substr(0, 20);
    EXPECT_EQ(many.looked_up - few.looked_up, 200 * c.per_product) << c.items.substr(0, 20);
  }
}

// A shape listing a plan representation `n` times, which lists one polyline `n` times, of
// 300 points: the representation is sorted once and the polyline checked for plan
// linework once, so the entries looked up grow with n, not n².
TEST(RepresentationChoice, PlanLineworkIsCheckedOncePerRepresentationAndItem) {
  const auto looked_up = [](int n) {
    SynthFixture f(std::string(kShapes) + std::string(kPlanShapes) + "#90=IFCPOLYLINE((" + listed("#25", 300) +
                       "));\n#91=IFCSHAPEREPRESENTATION($,'Plan','GeometricCurveSet',(" + listed("#90", n) +
                       "));\n#50=IFCPRODUCTDEFINITIONSHAPE($,$,(#31," + listed("#91", n) +
                       "));\n#60=IFCSTAIRFLIGHT('0123456789012345678901',$,$,$,$,$,#50,$);\n",
                   "IFC4");
    EXPECT_EQ(kinds(resolve_geometry_for_entity(f.bctx, f.entity(60), core::kIdentity4)), "M1") << n;
    return f.bctx.walks.looked_up;
  };
  const std::uint64_t at100 = looked_up(100), at200 = looked_up(200), at400 = looked_up(400);
  EXPECT_EQ(at400 - at200, 2 * (at200 - at100));
  EXPECT_LT(at400, 4u * 400);
}

TEST(RepresentationChoice, GridsYieldTheirAxes) {
  SynthFixture f(std::string(kShapes) +
                     "#70=IFCGRIDAXIS('A',#24,.T.);\n#71=IFCGRIDAXIS('B',#24,.T.);\n#72=IFCGRIDAXIS('C',$,.T.);\n"
                     "#73=IFCCARTESIANPOINT((0.,0.));\n#74=IFCCARTESIANPOINT((0.,7.));\n#75=IFCPOLYLINE((#73,#74));\n"
                     "#76=IFCGRIDAXIS('1',#75,.T.);\n"
                     "#80=IFCGRID('0123456789012345678901',$,$,$,$,$,#50,(#70,#72),(#76),$,$);\n",
                 "IFC4");
  const auto out = resolve_geometry_for_entity(f.bctx, f.entity(80), core::kIdentity4);
  EXPECT_EQ(kinds(out), "P2 P2");
  // The V axis (0, 0) … (0, 7) lands with x and y exchanged.
  EXPECT_EQ(std::get<core::Polyline>(out[1]).points[1], (core::Point3{7, 0, 0}));
}

// A wall block 4 × 1 × 3 and openings #70 (a 1 × 2 × 1 block through it at x 1 … 2), #71 (the
// same at x 3 … 4, z 1 … 2) and #72 (a polyline only).
std::string wall_with_openings(std::string_view voids) {
  return std::string(kShapes) +
         "#3=IFCAXIS2PLACEMENT3D(#1,$,$);\n#4=IFCBLOCK(#3,4.,1.,3.);\n"
         "#5=IFCCARTESIANPOINT((0.,-0.5,0.));\n#6=IFCAXIS2PLACEMENT3D(#5,$,$);\n#7=IFCBLOCK(#6,1.,2.,1.);\n"
         "#40=IFCSHAPEREPRESENTATION($,'Body','CSG',(#4));\n#41=IFCSHAPEREPRESENTATION($,'Body','CSG',(#7));\n"
         "#42=IFCSHAPEREPRESENTATION($,'Body','Curve',(#24));\n"
         "#50=IFCPRODUCTDEFINITIONSHAPE($,$,(#40));\n#51=IFCPRODUCTDEFINITIONSHAPE($,$,(#41));\n"
         "#52=IFCPRODUCTDEFINITIONSHAPE($,$,(#42));\n"
         "#53=IFCCARTESIANPOINT((1.,0.,0.));\n#54=IFCAXIS2PLACEMENT3D(#53,$,$);\n#55=IFCLOCALPLACEMENT($,#54);\n"
         "#56=IFCCARTESIANPOINT((3.,0.,1.));\n#57=IFCAXIS2PLACEMENT3D(#56,$,$);\n#58=IFCLOCALPLACEMENT($,#57);\n"
         "#60=IFCWALL('0123456789012345678901',$,$,$,$,$,#50,$,$);\n"
         "#70=IFCOPENINGELEMENT('0123456789012345678902',$,$,$,$,#55,#51,$,$);\n"
         "#71=IFCOPENINGELEMENT('0123456789012345678903',$,$,$,$,#58,#51,$,$);\n"
         "#72=IFCOPENINGELEMENT('0123456789012345678904',$,$,$,$,#55,#52,$,$);\n" +
         std::string(voids);
}

TEST(RepresentationChoice, OpeningsAreCutOneAfterTheOther) {
  const struct {
    std::string_view voids;
    double volume;
  } cases[] = {
      {"", 12.0},
      {"#80=IFCRELVOIDSELEMENT('g',$,$,$,#60,#70);", 11.0},
      {"#80=IFCRELVOIDSELEMENT('g',$,$,$,#60,#70);#81=IFCRELVOIDSELEMENT('g',$,$,$,#60,#71);", 10.0},
      {"#80=IFCRELVOIDSELEMENT('g',$,$,$,#60,#72);", 12.0},  // a polyline cuts nothing
      {"#80=IFCRELVOIDSELEMENT('g',$,$,$,#60,#99);", 12.0},  // nor does a missing opening
  };
  for (const auto& c : cases) {
    SynthFixture f(wall_with_openings(c.voids), "IFC4");
    const auto out = resolve_geometry_for_entity(f.bctx, f.entity(60), core::kIdentity4);
    ASSERT_EQ(out.size(), 1u) << c.voids;
    const auto& mesh = std::get<core::Mesh>(out[0]);
    // Node geometry holds x and y exchanged, so a solid encloses a negative volume there.
    EXPECT_NEAR(-signed_volume(mesh.vertices, mesh.triangles), c.volume, 1e-9) << c.voids;
  }
}

// A millimetre file: a slab 6000 × 3000 × 300 and an opening over its last metre whose top and
// bottom lie 1 µm inside the slab's, as rounding leaves them. The cut slab ends at 5000.
TEST(RepresentationChoice, AnOpeningOffTheSlabByRoundingCutsAMillimetreFile) {
  SynthFixture f(std::string(kShapes) + std::string(testing::kMillimetres) +
                     "#3=IFCAXIS2PLACEMENT3D(#1,$,$);\n#4=IFCBLOCK(#3,6000.,3000.,300.);\n"
                     "#5=IFCCARTESIANPOINT((5000.,-100.,0.001));\n#6=IFCAXIS2PLACEMENT3D(#5,$,$);\n"
                     "#7=IFCBLOCK(#6,2000.,3200.,299.998);\n"
                     "#40=IFCSHAPEREPRESENTATION($,'Body','CSG',(#4));\n#41=IFCSHAPEREPRESENTATION($,'Body','CSG',(#7));\n"
                     "#50=IFCPRODUCTDEFINITIONSHAPE($,$,(#40));\n#51=IFCPRODUCTDEFINITIONSHAPE($,$,(#41));\n"
                     "#60=IFCSLAB('0123456789012345678901',$,$,$,$,$,#50,$,$);\n"
                     "#70=IFCOPENINGELEMENT('0123456789012345678902',$,$,$,$,$,#51,$,$);\n"
                     "#80=IFCRELVOIDSELEMENT('g',$,$,$,#60,#70);\n",
                 "IFC4");
  ASSERT_DOUBLE_EQ(f.bctx.length_factor, 0.001);
  const auto out = resolve_geometry_for_entity(f.bctx, f.entity(60), core::kIdentity4);
  ASSERT_EQ(out.size(), 1u);
  const auto& mesh = std::get<core::Mesh>(out[0]);
  // Node geometry holds x and y exchanged.
  testing::expect_bounds(mesh.vertices, {{0, 0, 0}, {3000, 5000, 300}}, 1e-6);
  EXPECT_NEAR(-signed_volume(mesh.vertices, mesh.triangles), 5000.0 * 3000 * 300, 1e-3 * 5000 * 3000);
}

TEST(RepresentationChoice, OpeningsGivenAPlainProductRepresentationCut) {
  std::string data = wall_with_openings("#80=IFCRELVOIDSELEMENT('g',$,$,$,#60,#70);");
  for (std::size_t at = 0; (at = data.find("IFCPRODUCTDEFINITIONSHAPE", at)) != std::string::npos;) {
    data.replace(at, 25, "IFCPRODUCTREPRESENTATION");
  }
  SynthFixture f(data, "IFC2X3");
  const auto out = resolve_geometry_for_entity(f.bctx, f.entity(60), core::kIdentity4);
  ASSERT_EQ(out.size(), 1u);
  const auto& mesh = std::get<core::Mesh>(out[0]);
  EXPECT_NEAR(-signed_volume(mesh.vertices, mesh.triangles), 11.0, 1e-9);
}

TEST(RepresentationChoice, AnOpeningInANotchOfAFaceSetLeavesTheWallAsItIs) {
  // A wall 3 × 0.1 × 3 written as a polygonal face set whose front and back faces already
  // have a door notch (x 1 … 2, z 0 … 2), and an opening 0.4 deep filling the notch. Both
  // faces start at a corner from which a fan reaches across the notch with triangles turned
  // the wrong way, its first triangle one of them. Such a surface bounds no solid, and the
  // difference kept the opening's front and back standing out of the wall.
  SynthFixture f(
      "#1=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(1.,0.,2.),(2.,0.,2.),(2.,0.,0.),(3.,0.,0.),(3.,0.,3.),"
      "(0.,0.,3.),(0.,0.1,0.),(1.,0.1,0.),(1.,0.1,2.),(2.,0.1,2.),(2.,0.1,0.),(3.,0.1,0.),(3.,0.1,3.),(0.,0.1,3.)));\n"
      "#2=IFCINDEXEDPOLYGONALFACE((3,4,5,6,7,8,1,2));\n#3=IFCINDEXEDPOLYGONALFACE((12,11,10,9,16,15,14,13));\n"
      "#4=IFCINDEXEDPOLYGONALFACE((1,9,10,2));\n#5=IFCINDEXEDPOLYGONALFACE((2,10,11,3));\n"
      "#6=IFCINDEXEDPOLYGONALFACE((3,11,12,4));\n#7=IFCINDEXEDPOLYGONALFACE((4,12,13,5));\n"
      "#8=IFCINDEXEDPOLYGONALFACE((5,13,14,6));\n#9=IFCINDEXEDPOLYGONALFACE((6,14,15,7));\n"
      "#10=IFCINDEXEDPOLYGONALFACE((7,15,16,8));\n#11=IFCINDEXEDPOLYGONALFACE((8,16,9,1));\n"
      "#12=IFCPOLYGONALFACESET(#1,.T.,(#2,#3,#4,#5,#6,#7,#8,#9,#10,#11),$);\n"
      "#20=IFCCARTESIANPOINT((1.,-0.15,0.));\n#21=IFCAXIS2PLACEMENT3D(#20,$,$);\n#22=IFCBLOCK(#21,1.,0.4,2.);\n"
      "#40=IFCSHAPEREPRESENTATION($,'Body','Tessellation',(#12));\n#41=IFCSHAPEREPRESENTATION($,'Body','CSG',(#22));\n"
      "#50=IFCPRODUCTDEFINITIONSHAPE($,$,(#40));\n#51=IFCPRODUCTDEFINITIONSHAPE($,$,(#41));\n"
      "#60=IFCWALL('0123456789012345678901',$,$,$,$,$,#50,$,$);\n"
      "#70=IFCOPENINGELEMENT('0123456789012345678902',$,$,$,$,$,#51,$,$);\n"
      "#80=IFCRELVOIDSELEMENT('g',$,$,$,#60,#70);\n",
      "IFC4");
  const auto out = resolve_geometry_for_entity(f.bctx, f.entity(60), core::kIdentity4);
  ASSERT_EQ(out.size(), 1u);
  const auto& mesh = std::get<core::Mesh>(out[0]);
  EXPECT_NEAR(-signed_volume(mesh.vertices, mesh.triangles), 0.7, 1e-9);
  const auto box = core::points_bounds(mesh.vertices);
  ASSERT_TRUE(box);
  // Node geometry holds x and y exchanged: the wall's thickness runs along x here.
  const double want[2][3] = {{0, 0, 0}, {0.1, 3, 3}};
  const core::Point3 got[2] = {box->min, box->max};
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(got[k].x, want[k][0], 1e-9);
    EXPECT_NEAR(got[k].y, want[k][1], 1e-9);
    EXPECT_NEAR(got[k].z, want[k][2], 1e-9);
  }
}

}  // namespace
}  // namespace brelo::ifc
