// Products of a small model built end to end: their meshes land in metres at the file's own
// coordinates and face outward, whatever the unit or the turning of the profiles. Documents
// hold x as the northing and y as the easting, so "outward" is judged with the points read as
// (y, x, z): east, north, up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <span>
#include <string>
#include <vector>

#include "ifc/context/local_mesh.hpp"
#include "ifc/reader.hpp"

namespace brelo::ifc {
namespace {

std::string read_fixture(const std::string& name) {
  // The fixtures the command-line cases inspect.
  const auto dir = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "cli" / "fixtures";
  std::ifstream in(dir / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The points as east, north, up.
std::vector<core::Point3> east_north_up(std::span<const core::Point3> points) {
  std::vector<core::Point3> out;
  for (const core::Point3& p : points) out.push_back({p.y, p.x, p.z});
  return out;
}

core::Point3 sub(const core::Point3& a, const core::Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Whether every triangle's normal points away from the centre of the mesh's box: the test of a
// convex solid facing outward.
bool faces_outward(const core::Mesh& mesh) {
  const core::Mesh m{mesh.color, east_north_up(mesh.vertices), mesh.triangles};
  const auto box = core::points_bounds(m.vertices);
  const core::Point3 c{(box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2, (box->min.z + box->max.z) / 2};
  for (const core::Triangle& t : m.triangles) {
    const core::Point3& a = m.vertices[t.indices[0]];
    const core::Point3 u = sub(m.vertices[t.indices[1]], a);
    const core::Point3 v = sub(m.vertices[t.indices[2]], a);
    const core::Point3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const core::Point3 mid = sub(core::Point3{(a.x + m.vertices[t.indices[1]].x + m.vertices[t.indices[2]].x) / 3,
                                              (a.y + m.vertices[t.indices[1]].y + m.vertices[t.indices[2]].y) / 3,
                                              (a.z + m.vertices[t.indices[1]].z + m.vertices[t.indices[2]].z) / 3},
                                 c);
    if (n.x * mid.x + n.y * mid.y + n.z * mid.z <= 0) return false;
  }
  return true;
}

TEST(DocumentGeometry, WallSlabColumnAndOpeningInMetresAndMillimetres) {
  for (const char* name : {"ifc_elements_m.ifc", "ifc_elements_mm.ifc"}) {
    const auto doc = parse_ifc_str(read_fixture(name));
    ASSERT_TRUE(doc) << name;
    ASSERT_EQ(doc->roots.size(), 1u);
    const auto& storey = doc->roots[0].children.at(0);
    ASSERT_EQ(storey.children.size(), 4u) << name;
    const struct {
      std::string_view name;
      double volume;
      bool convex;
    } want[] = {{"Wall", 2.4, true}, {"Slab", 5.0, true}, {"Column", 0.27, true}, {"Wall with opening", 2.2, false}};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& node = storey.children[i];
      EXPECT_EQ(node.name, want[i].name);
      ASSERT_EQ(node.geometries.size(), 1u) << want[i].name;
      const auto& mesh = std::get<core::Mesh>(node.geometries[0]);
      // A closed surface facing outward encloses a positive volume.
      EXPECT_NEAR(signed_volume(east_north_up(mesh.vertices), mesh.triangles), want[i].volume, 1e-9) << name << " " << want[i].name;
      if (want[i].convex) {
        EXPECT_TRUE(faces_outward(mesh)) << name << " " << want[i].name;
      }
    }
    // The slab's outline runs clockwise and lies at x 0 … 5, y 0 … 4, z −0.25 … 0.
    const auto& slab = std::get<core::Mesh>(storey.children[1].geometries[0]);
    const auto box = core::points_bounds(slab.vertices);
    EXPECT_NEAR(box->min.x, 0.0, 1e-12);
    EXPECT_NEAR(box->max.x, 5.0, 1e-12);
    EXPECT_NEAR(box->max.y, 4.0, 1e-12);
    EXPECT_NEAR(box->min.z, -0.25, 1e-12);
  }
}

TEST(DocumentGeometry, InstancesFaceOutwardAndShareTheirPrototypes) {
  const auto doc = parse_ifc_str(read_fixture("ifc_mapped.ifc"));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->prototypes.size(), 2u);  // the red sphere apart from the uncoloured block
  const auto& posts = doc->roots.at(0).children.at(0).children;
  ASSERT_EQ(posts.size(), 3u);
  double scale = 1.0;
  for (const auto& post : posts) {
    ASSERT_EQ(post.geometries.size(), 2u);
    const auto& block = std::get<core::Instance>(post.geometries[0]);
    const auto& sphere = std::get<core::Instance>(post.geometries[1]);
    EXPECT_EQ(block.prototype, 0u);
    EXPECT_EQ(sphere.prototype, 1u);
    EXPECT_FALSE(block.color);
    EXPECT_EQ(sphere.color, (core::Rgba{1, 0, 0, 1}));
    const auto& p = doc->prototypes[block.prototype];
    std::vector<core::Point3> placed;
    for (const auto& v : p.vertices) placed.push_back(core::transform_point(block.transform, v));
    // A 1 × 1 × 2 block scaled by the post's operator.
    EXPECT_NEAR(signed_volume(east_north_up(placed), p.triangles), 2.0 * scale * scale * scale, 1e-9);
    scale += 1.0;
  }
}

// Four columns 0.4 × 0.4 × 3 placed on the crossings of a 2 × 2 grid standing at (10, 20):
// U axes at x 0 and 6, V axes at y 0 and 8; the last crossing has B moved 0.5 to its left and
// 2 moved 1 to its right.
constexpr std::string_view kGridColumns =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
    "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
    "#1=IFCPROJECT('0123456789012345678901',$,'Project',$,$,$,$,$,#3);\n"
    "#2=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#3=IFCUNITASSIGNMENT((#2));\n"
    "#4=IFCBUILDINGSTOREY('0123456789012345678902',$,'Level 1',$,$,$,$,$,.ELEMENT.,0.);\n"
    "#5=IFCRELAGGREGATES('0123456789012345678903',$,$,$,#1,(#4));\n"
    "#6=IFCRELCONTAINEDINSPATIALSTRUCTURE('0123456789012345678904',$,$,$,(#40,#61,#62,#63,#64),#4);\n"
    "#7=IFCDIRECTION((0.,0.,1.));\n#8=IFCCARTESIANPOINT((0.,0.,0.));\n#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
    "#10=IFCCARTESIANPOINT((10.,20.,0.));\n#11=IFCAXIS2PLACEMENT3D(#10,$,$);\n#12=IFCLOCALPLACEMENT($,#11);\n"
    "#21=IFCCARTESIANPOINT((0.,-1.));\n#22=IFCCARTESIANPOINT((0.,9.));\n#23=IFCCARTESIANPOINT((6.,-1.));\n"
    "#24=IFCCARTESIANPOINT((6.,9.));\n#25=IFCCARTESIANPOINT((-1.,0.));\n#26=IFCCARTESIANPOINT((7.,0.));\n"
    "#27=IFCCARTESIANPOINT((-1.,8.));\n#28=IFCCARTESIANPOINT((7.,8.));\n"
    "#31=IFCPOLYLINE((#21,#22));\n#32=IFCPOLYLINE((#23,#24));\n#33=IFCPOLYLINE((#25,#26));\n"
    "#34=IFCPOLYLINE((#27,#28));\n"
    "#35=IFCGRIDAXIS('A',#31,.T.);\n#36=IFCGRIDAXIS('B',#32,.T.);\n#37=IFCGRIDAXIS('1',#33,.T.);\n"
    "#38=IFCGRIDAXIS('2',#34,.T.);\n"
    "#40=IFCGRID('0123456789012345678940',$,'Grid',$,$,#12,$,(#35,#36),(#37,#38),$,$);\n"
    "#41=IFCVIRTUALGRIDINTERSECTION((#35,#37),$);\n#42=IFCVIRTUALGRIDINTERSECTION((#36,#37),$);\n"
    "#43=IFCVIRTUALGRIDINTERSECTION((#35,#38),$);\n#44=IFCVIRTUALGRIDINTERSECTION((#36,#38),(0.5,-1.));\n"
    "#51=IFCGRIDPLACEMENT(#41,$);\n#52=IFCGRIDPLACEMENT(#42,$);\n#53=IFCGRIDPLACEMENT(#43,$);\n"
    "#54=IFCGRIDPLACEMENT(#44,$);\n"
    "#55=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.4,0.4);\n#56=IFCEXTRUDEDAREASOLID(#55,#9,#7,3.);\n"
    "#57=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#56));\n#58=IFCPRODUCTDEFINITIONSHAPE($,$,(#57));\n"
    "#61=IFCCOLUMN('0123456789012345678961',$,'A1',$,$,#51,#58,$,$);\n"
    "#62=IFCCOLUMN('0123456789012345678962',$,'B1',$,$,#52,#58,$,$);\n"
    "#63=IFCCOLUMN('0123456789012345678963',$,'A2',$,$,#53,#58,$,$);\n"
    "#64=IFCCOLUMN('0123456789012345678964',$,'B2',$,$,#54,#58,$,$);\n"
    "ENDSEC;\nEND-ISO-10303-21;\n";

TEST(DocumentGeometry, ColumnsStandOnTheirGridCrossings) {
  const auto doc = parse_ifc_str(std::string(kGridColumns));
  ASSERT_TRUE(doc);
  const auto& storey = doc->roots.at(0).children.at(0);
  // In the file's own x and y, as the document holds them.
  const struct {
    std::string_view name;
    double x;
    double y;
  } want[] = {{"A1", 10, 20}, {"B1", 16, 20}, {"A2", 10, 28}, {"B2", 15.5, 27}};
  for (const auto& w : want) {
    const auto node = std::find_if(storey.children.begin(), storey.children.end(),
                                   [&](const core::IfcNode& n) { return n.name == w.name; });
    ASSERT_NE(node, storey.children.end()) << w.name;
    ASSERT_EQ(node->geometries.size(), 1u) << w.name;
    const auto& mesh = std::get<core::Mesh>(node->geometries[0]);
    const auto box = core::points_bounds(mesh.vertices);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->min.x, w.x - 0.2, 1e-9) << w.name;
    EXPECT_NEAR(box->max.x, w.x + 0.2, 1e-9) << w.name;
    EXPECT_NEAR(box->min.y, w.y - 0.2, 1e-9) << w.name;
    EXPECT_NEAR(box->max.y, w.y + 0.2, 1e-9) << w.name;
    EXPECT_NEAR(box->min.z, 0.0, 1e-9) << w.name;
    EXPECT_NEAR(box->max.z, 3.0, 1e-9) << w.name;
  }
}

}  // namespace
}  // namespace brelo::ifc
