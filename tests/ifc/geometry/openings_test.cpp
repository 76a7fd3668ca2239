// Openings cut from whole models: walls and openings drawn through representation maps, and
// solids wound inward, measured by the volumes their entities give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/budget.hpp"
#include "ifc/context/local_mesh.hpp"
#include "ifc/reader.hpp"

namespace brelo::ifc {
namespace {

// A storey holding the products `contained` ("#60,#61"), with placement #10 at the origin and
// the directions and placements the fixtures share.
std::string model(std::string_view contained, std::string_view lines) {
  return "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
         "#1=IFCPROJECT('0123456789012345678901',$,'Project',$,$,$,$,$,$);\n"
         "#2=IFCBUILDINGSTOREY('0123456789012345678902',$,'Level 1',$,$,$,$,$,.ELEMENT.,0.);\n"
         "#3=IFCRELAGGREGATES('0123456789012345678903',$,$,$,#1,(#2));\n"
         "#4=IFCRELCONTAINEDINSPATIALSTRUCTURE('0123456789012345678904',$,$,$,(" +
         std::string(contained) +
         "),#2);\n"
         "#5=IFCDIRECTION((0.,0.,1.));\n#6=IFCDIRECTION((1.,0.,0.));\n#7=IFCDIRECTION((0.,1.,0.));\n"
         "#8=IFCCARTESIANPOINT((0.,0.,0.));\n#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n#10=IFCLOCALPLACEMENT($,#9);\n"
         "#11=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#8,$,$);\n" +
         std::string(lines) + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// A product line: IFCWALL (or `type`) #id with placement and shape.
std::string product(int id, std::string_view placement, std::string_view shape, std::string_view type = "IFCWALL") {
  return "#" + std::to_string(id) + "=" + std::string(type) + "('01234567890123456789" + std::to_string(id) +
         "',$,'P" + std::to_string(id) + "',$,$," + std::string(placement) + "," + std::string(shape) + ",$,$);\n";
}

std::string voids(int rel, int host, int opening) {
  return "#" + std::to_string(rel) + "=IFCRELVOIDSELEMENT('g',$,$,$,#" + std::to_string(host) + ",#" +
         std::to_string(opening) + ");\n";
}

// The points as east, north, up: documents hold x as the northing, so a solid facing outward
// encloses a positive volume only when read so.
std::vector<core::Point3> east_north_up(std::span<const core::Point3> points) {
  std::vector<core::Point3> out;
  out.reserve(points.size());
  for (const core::Point3& p : points) out.push_back({p.y, p.x, p.z});
  return out;
}

struct Measured {
  double volume = 0.0;
  std::optional<core::Aabb> box;  // in the document's axes
  std::size_t meshes = 0, instances = 0;
};

// What a node draws: its meshes, and its instances as their prototypes placed.
Measured measure(const core::IfcDocument& doc, const core::IfcNode& node) {
  Measured m;
  for (const core::IfcGeometry& g : node.geometries) {
    std::vector<core::Point3> placed;
    std::span<const core::Triangle> triangles;
    if (const auto* mesh = std::get_if<core::Mesh>(&g)) {
      ++m.meshes;
      placed = mesh->vertices;
      triangles = mesh->triangles;
    } else if (const auto* instance = std::get_if<core::Instance>(&g)) {
      ++m.instances;
      const core::MeshPrototype& p = doc.prototypes.at(instance->prototype);
      for (const core::Point3& v : p.vertices) placed.push_back(core::transform_point(instance->transform, v));
      triangles = p.triangles;
    } else {
      continue;
    }
    m.volume += signed_volume(east_north_up(placed), triangles);
    core::join_into(m.box, core::points_bounds(placed));
  }
  return m;
}

const core::IfcNode& node_named(const core::IfcDocument& doc, std::string_view name) {
  const auto& products = doc.roots.at(0).children.at(0).children;
  const auto it = std::find_if(products.begin(), products.end(), [&](const core::IfcNode& n) { return n.name == name; });
  EXPECT_NE(it, products.end()) << name;
  return it == products.end() ? products.at(0) : *it;
}

// The wall block 4 × 1 × 3 as it is (#21, shape #27) and through map #23 (shape #28); opening
// bodies giving a block over x 3 … 5 (y −0.5 … 1.5, z −0.5 … 3.5): plain (#34), mapped from a
// unit cube scaled 2, 2, 4 (#41), from a 1 × 1 × 2 block scaled 2 (#44), and from a map that
// maps the scaled cube in its turn (#48).
constexpr std::string_view kBlocks =
    "#20=IFCBLOCK(#9,4.,1.,3.);\n#21=IFCSHAPEREPRESENTATION($,'Body','CSG',(#20));\n"
    "#22=IFCSHAPEREPRESENTATION($,'Body','CSG',(#20));\n#23=IFCREPRESENTATIONMAP(#9,#22);\n"
    "#25=IFCMAPPEDITEM(#23,#11);\n#26=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#25));\n"
    "#27=IFCPRODUCTDEFINITIONSHAPE($,$,(#21));\n#28=IFCPRODUCTDEFINITIONSHAPE($,$,(#26));\n"
    "#30=IFCCARTESIANPOINT((3.,-0.5,-0.5));\n#31=IFCAXIS2PLACEMENT3D(#30,$,$);\n#32=IFCBLOCK(#31,2.,2.,4.);\n"
    "#33=IFCSHAPEREPRESENTATION($,'Body','CSG',(#32));\n#34=IFCPRODUCTDEFINITIONSHAPE($,$,(#33));\n"
    "#35=IFCBLOCK(#9,1.,1.,1.);\n#36=IFCSHAPEREPRESENTATION($,'Body','CSG',(#35));\n"
    "#37=IFCREPRESENTATIONMAP(#9,#36);\n#38=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#30,2.,$,2.,4.);\n"
    "#39=IFCMAPPEDITEM(#37,#38);\n#40=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#39));\n"
    "#41=IFCPRODUCTDEFINITIONSHAPE($,$,(#40));\n"
    "#42=IFCBLOCK(#9,1.,1.,2.);\n#43=IFCSHAPEREPRESENTATION($,'Body','CSG',(#42));\n"
    "#45=IFCREPRESENTATIONMAP(#9,#43);\n#46=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#30,2.,$);\n"
    "#47=IFCMAPPEDITEM(#45,#46);\n#49=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#47));\n"
    "#44=IFCPRODUCTDEFINITIONSHAPE($,$,(#49));\n"
    "#50=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#39));\n#51=IFCREPRESENTATIONMAP(#9,#50);\n"
    "#52=IFCMAPPEDITEM(#51,#11);\n#53=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#52));\n"
    "#48=IFCPRODUCTDEFINITIONSHAPE($,$,(#53));\n";

TEST(Openings, CutMappedWallsAndMappedOpenings) {
  const struct {
    std::string_view wall, opening, what;
  } cases[] = {
      {"#27", "#34", "plain wall, plain opening"},
      {"#28", "#34", "mapped wall"},
      {"#27", "#41", "opening mapped with a non-uniform scale"},
      {"#28", "#41", "both mapped"},
      {"#27", "#44", "opening mapped with a scale"},
      {"#28", "#44", "mapped wall, opening mapped with a scale"},
      {"#27", "#48", "opening mapped from a map"},
      {"#28", "#48", "mapped wall, opening mapped from a map"},
  };
  for (const auto& c : cases) {
    const std::string text = model("#60", std::string(kBlocks) + product(60, "#10", c.wall) +
                                              product(70, "#10", c.opening, "IFCOPENINGELEMENT") +
                                              voids(80, 60, 70));
    const auto doc = parse_ifc_str(text);
    ASSERT_TRUE(doc) << c.what;
    const Measured m = measure(*doc, node_named(*doc, "P60"));
    // The wall ends at x = 3: 3 × 1 × 3.
    EXPECT_NEAR(m.volume, 9.0, 1e-9) << c.what;
    ASSERT_TRUE(m.box) << c.what;
    EXPECT_NEAR(m.box->max.x, 3.0, 1e-9) << c.what;
    EXPECT_NEAR(m.box->min.x, 0.0, 1e-9) << c.what;
    EXPECT_EQ(m.instances, 0u) << c.what;
  }
}

// A wall 6 × 0.3 × 3 through map #23 with a window 1.2 wide and 1.0 high from 0.9 and a door
// 1.0 wide and 2.1 high from the floor, each opening 0.5 deep and placed relative to the wall.
TEST(Openings, AMappedWallLosesItsWindowAndItsDoor) {
  const std::string text = model(
      "#60",
      "#20=IFCBLOCK(#9,6.,0.3,3.);\n#22=IFCSHAPEREPRESENTATION($,'Body','CSG',(#20));\n"
      "#23=IFCREPRESENTATIONMAP(#9,#22);\n#25=IFCMAPPEDITEM(#23,#11);\n"
      "#26=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#25));\n#28=IFCPRODUCTDEFINITIONSHAPE($,$,(#26));\n"
      "#12=IFCCARTESIANPOINT((10.,5.,0.));\n#13=IFCAXIS2PLACEMENT3D(#12,#5,#7);\n#14=IFCLOCALPLACEMENT($,#13);\n"
      "#30=IFCCARTESIANPOINT((1.,-0.1,0.9));\n#31=IFCAXIS2PLACEMENT3D(#30,$,$);\n#32=IFCLOCALPLACEMENT(#14,#31);\n"
      "#33=IFCBLOCK(#9,1.2,0.5,1.);\n#34=IFCSHAPEREPRESENTATION($,'Body','CSG',(#33));\n"
      "#35=IFCPRODUCTDEFINITIONSHAPE($,$,(#34));\n"
      "#40=IFCCARTESIANPOINT((4.,-0.1,0.));\n#41=IFCAXIS2PLACEMENT3D(#40,$,$);\n#42=IFCLOCALPLACEMENT(#14,#41);\n"
      "#43=IFCBLOCK(#9,1.,0.5,2.1);\n#44=IFCSHAPEREPRESENTATION($,'Body','CSG',(#43));\n"
      "#45=IFCPRODUCTDEFINITIONSHAPE($,$,(#44));\n" +
          product(60, "#14", "#28") + product(70, "#32", "#35", "IFCOPENINGELEMENT") +
          product(71, "#42", "#45", "IFCOPENINGELEMENT") + voids(80, 60, 70) + voids(81, 60, 71));
  const auto doc = parse_ifc_str(text);
  ASSERT_TRUE(doc);
  const Measured m = measure(*doc, node_named(*doc, "P60"));
  EXPECT_NEAR(m.volume, 6 * 0.3 * 3 - 1.2 * 0.3 * 1.0 - 1.0 * 0.3 * 2.1, 1e-9);
  EXPECT_EQ(m.meshes, 1u);
  EXPECT_EQ(m.instances, 0u);
  // The wall turned a quarter round at (10, 5): it runs along y.
  ASSERT_TRUE(m.box);
  EXPECT_NEAR(m.box->min.y, 5.0, 1e-9);
  EXPECT_NEAR(m.box->max.y, 11.0, 1e-9);
}

// Three walls 4 × 1 × 3 placing map #23 at x 0, 10 and 20: the first has an opening through
// its whole height over x 1 … 2, the second a window 1 × 1 over x 11 … 12, z 1 … 2, the third
// none.
TEST(Openings, WallsSharingAMapAreCutEachOnItsOwn) {
  std::string lines(kBlocks);
  lines +=
      "#12=IFCCARTESIANPOINT((10.,0.,0.));\n#13=IFCAXIS2PLACEMENT3D(#12,$,$);\n#14=IFCLOCALPLACEMENT($,#13);\n"
      "#15=IFCCARTESIANPOINT((20.,0.,0.));\n#16=IFCAXIS2PLACEMENT3D(#15,$,$);\n#17=IFCLOCALPLACEMENT($,#16);\n"
      "#90=IFCCARTESIANPOINT((1.,-0.5,-0.5));\n#91=IFCAXIS2PLACEMENT3D(#90,$,$);\n#92=IFCBLOCK(#91,1.,2.,4.);\n"
      "#93=IFCSHAPEREPRESENTATION($,'Body','CSG',(#92));\n#94=IFCPRODUCTDEFINITIONSHAPE($,$,(#93));\n"
      "#95=IFCCARTESIANPOINT((11.,-0.5,1.));\n#96=IFCAXIS2PLACEMENT3D(#95,$,$);\n#97=IFCBLOCK(#96,1.,2.,1.);\n"
      "#98=IFCSHAPEREPRESENTATION($,'Body','CSG',(#97));\n#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));\n";
  lines += product(60, "#10", "#28") + product(61, "#14", "#28") + product(62, "#17", "#28") +
           product(70, "#10", "#94", "IFCOPENINGELEMENT") + product(71, "#10", "#99", "IFCOPENINGELEMENT") +
           voids(80, 60, 70) + voids(81, 61, 71);
  const auto doc = parse_ifc_str(model("#60,#61,#62", lines));
  ASSERT_TRUE(doc);
  const struct {
    std::string_view name;
    double volume;
    std::size_t meshes, instances;
  } want[] = {{"P60", 9.0, 1, 0}, {"P61", 11.0, 1, 0}, {"P62", 12.0, 0, 1}};
  for (const auto& w : want) {
    const Measured m = measure(*doc, node_named(*doc, w.name));
    EXPECT_NEAR(m.volume, w.volume, 1e-9) << w.name;
    EXPECT_EQ(m.meshes, w.meshes) << w.name;
    EXPECT_EQ(m.instances, w.instances) << w.name;
  }
  // The third wall still places the map's one prototype, which the document holds once.
  const auto& third = std::get<core::Instance>(node_named(*doc, "P62").geometries.at(0));
  EXPECT_EQ(doc->prototypes.at(third.prototype).triangles.size(), 12u);
  std::size_t wall_prototypes = 0;
  for (const core::MeshPrototype& p : doc->prototypes) {
    const auto box = core::points_bounds(p.vertices);
    if (box && std::abs(box->max.y - box->min.y) == 4.0) ++wall_prototypes;  // vertices hold x and y exchanged
  }
  EXPECT_EQ(wall_prototypes, 1u);
}

// A box over x 1 … 2, y −0.375 … 0.625, z 0.5 … 1.7 written as a closed polygonal face set,
// its faces wound outward or inward (#120 or #121), and a wall 4 × 0.25 × 3 as a block (#27)
// or as the same kind of face set wound inward (#131).
constexpr std::string_view kFaceSets =
    "#20=IFCBLOCK(#9,4.,0.25,3.);\n#21=IFCSHAPEREPRESENTATION($,'Body','CSG',(#20));\n"
    "#27=IFCPRODUCTDEFINITIONSHAPE($,$,(#21));\n"
    "#100=IFCCARTESIANPOINTLIST3D(((1.,-0.375,0.5),(2.,-0.375,0.5),(2.,0.625,0.5),(1.,0.625,0.5),"
    "(1.,-0.375,1.7),(2.,-0.375,1.7),(2.,0.625,1.7),(1.,0.625,1.7)));\n"
    "#101=IFCINDEXEDPOLYGONALFACE((1,4,3,2));\n#102=IFCINDEXEDPOLYGONALFACE((5,6,7,8));\n"
    "#103=IFCINDEXEDPOLYGONALFACE((1,2,6,5));\n#104=IFCINDEXEDPOLYGONALFACE((2,3,7,6));\n"
    "#105=IFCINDEXEDPOLYGONALFACE((3,4,8,7));\n#106=IFCINDEXEDPOLYGONALFACE((4,1,5,8));\n"
    "#111=IFCINDEXEDPOLYGONALFACE((2,3,4,1));\n#112=IFCINDEXEDPOLYGONALFACE((8,7,6,5));\n"
    "#113=IFCINDEXEDPOLYGONALFACE((5,6,2,1));\n#114=IFCINDEXEDPOLYGONALFACE((6,7,3,2));\n"
    "#115=IFCINDEXEDPOLYGONALFACE((7,8,4,3));\n#116=IFCINDEXEDPOLYGONALFACE((8,5,1,4));\n"
    "#107=IFCPOLYGONALFACESET(#100,.T.,(#101,#102,#103,#104,#105,#106),$);\n"
    "#117=IFCPOLYGONALFACESET(#100,.T.,(#111,#112,#113,#114,#115,#116),$);\n"
    "#118=IFCSHAPEREPRESENTATION($,'Body','Tessellation',(#107));\n"
    "#119=IFCSHAPEREPRESENTATION($,'Body','Tessellation',(#117));\n"
    "#120=IFCPRODUCTDEFINITIONSHAPE($,$,(#118));\n#121=IFCPRODUCTDEFINITIONSHAPE($,$,(#119));\n"
    "#125=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(4.,0.,0.),(4.,0.25,0.),(0.,0.25,0.),"
    "(0.,0.,3.),(4.,0.,3.),(4.,0.25,3.),(0.,0.25,3.)));\n"
    "#126=IFCPOLYGONALFACESET(#125,.T.,(#111,#112,#113,#114,#115,#116),$);\n"
    "#127=IFCSHAPEREPRESENTATION($,'Body','Tessellation',(#126));\n#131=IFCPRODUCTDEFINITIONSHAPE($,$,(#127));\n";

// Opening #id at (x, −0.1, z) in the frame of placement `wall`, of shape `shape`, voiding
// `host` through relationship #(id + 1).
std::string opening_at(int id, std::string_view wall, double x, double z, std::string_view shape, int host) {
  const std::string n = std::to_string(id);
  return "#" + n + "1=IFCCARTESIANPOINT((" + std::to_string(x) + ",-0.1," + std::to_string(z) + "));\n#" + n +
         "2=IFCAXIS2PLACEMENT3D(#" + n + "1,$,$);\n#" + n + "3=IFCLOCALPLACEMENT(" + std::string(wall) + ",#" + n +
         "2);\n" + product(id, "#" + n + "3", shape, "IFCOPENINGELEMENT") + voids(id + 1, host, id);
}

// Walls round a plan 10 × 6 drawn through two maps (10 × 0.3 × 3 and 6 × 0.3 × 3), each turned
// by its placement, one of them mirrored by its mapping operator, with doors (1.0 × 2.1) and
// windows (1.2 × 1.0) whose openings are drawn through maps of their own: as the models of
// houses that exporters write.
TEST(Openings, MappedWallsWithMappedDoorsAndWindows) {
  std::string lines =
      "#150=IFCBLOCK(#9,10.,0.3,3.);\n#151=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#150));\n"
      "#152=IFCREPRESENTATIONMAP(#9,#151);\n"
      "#153=IFCBLOCK(#9,6.,0.3,3.);\n#154=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#153));\n"
      "#155=IFCREPRESENTATIONMAP(#9,#154);\n"
      "#156=IFCBLOCK(#9,1.,0.5,2.1);\n#157=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#156));\n"
      "#158=IFCREPRESENTATIONMAP(#9,#157);\n"
      "#159=IFCBLOCK(#9,1.2,0.5,1.);\n#162=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#159));\n"
      "#163=IFCREPRESENTATIONMAP(#9,#162);\n"
      "#160=IFCDIRECTION((-1.,0.,0.));\n#161=IFCDIRECTION((0.,-1.,0.));\n"
      "#164=IFCCARTESIANPOINT((10.,0.,0.));\n#165=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#160,#7,#164,$,#5);\n"
      "#170=IFCMAPPEDITEM(#152,#11);\n#171=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#170));\n"
      "#172=IFCPRODUCTDEFINITIONSHAPE($,$,(#171));\n"
      "#173=IFCMAPPEDITEM(#155,#11);\n#174=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#173));\n"
      "#175=IFCPRODUCTDEFINITIONSHAPE($,$,(#174));\n"
      "#176=IFCMAPPEDITEM(#152,#165);\n#177=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#176));\n"
      "#178=IFCPRODUCTDEFINITIONSHAPE($,$,(#177));\n"
      "#179=IFCMAPPEDITEM(#158,#11);\n#180=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#179));\n"
      "#181=IFCPRODUCTDEFINITIONSHAPE($,$,(#180));\n"
      "#182=IFCMAPPEDITEM(#163,#11);\n#183=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#182));\n"
      "#184=IFCPRODUCTDEFINITIONSHAPE($,$,(#183));\n"
      "#191=IFCCARTESIANPOINT((10.,0.,0.));\n#192=IFCAXIS2PLACEMENT3D(#191,#5,#7);\n#193=IFCLOCALPLACEMENT($,#192);\n"
      "#194=IFCCARTESIANPOINT((10.,6.,0.));\n#195=IFCAXIS2PLACEMENT3D(#194,#5,#160);\n"
      "#196=IFCLOCALPLACEMENT($,#195);\n"
      "#197=IFCCARTESIANPOINT((0.,6.,0.));\n#198=IFCAXIS2PLACEMENT3D(#197,#5,#161);\n"
      "#199=IFCLOCALPLACEMENT($,#198);\n";
  lines += product(60, "#10", "#172") + product(61, "#193", "#175") + product(62, "#196", "#178") +
           product(63, "#199", "#175");
  lines += opening_at(200, "#10", 2, 0, "#181", 60) + opening_at(210, "#10", 5, 0.9, "#184", 60) +
           opening_at(220, "#10", 7.5, 0.9, "#184", 60) + opening_at(230, "#193", 2.5, 0.9, "#184", 61) +
           opening_at(240, "#196", 4, 0, "#181", 62) + opening_at(250, "#199", 1, 0.9, "#184", 63) +
           opening_at(260, "#199", 4, 0.9, "#184", 63);
  const auto doc = parse_ifc_str(model("#60,#61,#62,#63", lines));
  ASSERT_TRUE(doc);
  const double door = 1.0 * 0.3 * 2.1, window = 1.2 * 0.3 * 1.0;
  const struct {
    std::string_view name;
    double volume;
  } want[] = {{"P60", 10 * 0.3 * 3 - door - 2 * window},
              {"P61", 6 * 0.3 * 3 - window},
              {"P62", 10 * 0.3 * 3 - door},
              {"P63", 6 * 0.3 * 3 - 2 * window}};
  for (const auto& w : want) {
    const Measured m = measure(*doc, node_named(*doc, w.name));
    EXPECT_NEAR(m.volume, w.volume, 1e-9) << w.name;
    EXPECT_EQ(m.meshes, 1u) << w.name;
    EXPECT_EQ(m.instances, 0u) << w.name;
  }
}

TEST(Openings, ACutterWoundInwardIsTurnedOutward) {
  const struct {
    std::string_view wall, opening, what;
    double volume;
  } cases[] = {
      {"#27", "#120", "face set wound outward", 3.0 - 0.3},
      {"#27", "#121", "face set wound inward", 3.0 - 0.3},
      {"#131", "#120", "wall wound inward", 3.0 - 0.3},
      {"#131", "#121", "both wound inward", 3.0 - 0.3},
  };
  for (const auto& c : cases) {
    const std::string text = model("#60", std::string(kFaceSets) + product(60, "#10", c.wall) +
                                              product(70, "#10", c.opening, "IFCOPENINGELEMENT") +
                                              voids(80, 60, 70));
    const auto doc = parse_ifc_str(text);
    ASSERT_TRUE(doc) << c.what;
    EXPECT_NEAR(measure(*doc, node_named(*doc, "P60")).volume, c.volume, 1e-9) << c.what;
  }
}

// The operands of a boolean result are turned outward alike: a block 4 × 0.25 × 3 less the
// inward face set, and the inward wall less the outward one (placed apart: the document keeps
// a triangle drawn twice once).
TEST(Openings, ABooleanOperandWoundInwardIsTurnedOutward) {
  const auto doc = parse_ifc_str(model(
      "#60,#61", std::string(kFaceSets) +
                     "#140=IFCBOOLEANRESULT(.DIFFERENCE.,#20,#117);\n"
                     "#141=IFCSHAPEREPRESENTATION($,'Body','CSG',(#140));\n#142=IFCPRODUCTDEFINITIONSHAPE($,$,(#141));\n"
                     "#143=IFCBOOLEANRESULT(.DIFFERENCE.,#126,#107);\n"
                     "#144=IFCSHAPEREPRESENTATION($,'Body','CSG',(#143));\n#145=IFCPRODUCTDEFINITIONSHAPE($,$,(#144));\n" +
                     product(60, "#10", "#142", "IFCBUILDINGELEMENTPROXY") +
                     "#12=IFCCARTESIANPOINT((0.,10.,0.));\n#13=IFCAXIS2PLACEMENT3D(#12,$,$);\n"
                     "#14=IFCLOCALPLACEMENT($,#13);\n" +
                     product(61, "#14", "#145", "IFCBUILDINGELEMENTPROXY")));
  ASSERT_TRUE(doc);
  EXPECT_NEAR(measure(*doc, node_named(*doc, "P60")).volume, 2.7, 1e-9);
  EXPECT_NEAR(measure(*doc, node_named(*doc, "P61")).volume, 2.7, 1e-9);
}

}  // namespace
}  // namespace brelo::ifc
