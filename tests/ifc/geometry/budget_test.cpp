// Swept, revolved and primitive solids take what they build from the file's budget before they
// build it: each fixture loads exactly at the bytes it takes and is refused one byte below.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/budget.hpp"
#include "ifc/context/local_mesh.hpp"
#include "ifc/reader.hpp"

namespace brelo::ifc {
namespace {

using core::mesh_bytes;

// A project, a site and one proxy a product for every listed body item (#2000, #2010, ...),
// around the entity lines of a case.
std::string model(const std::string& items, int products) {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('x'),'2;1');\nFILE_NAME('x','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
      "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,(#10),#5);\n"
      "#5=IFCUNITASSIGNMENT((#6));\n#6=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
      "#7=IFCCARTESIANPOINT((0.,0.,0.));\n#8=IFCAXIS2PLACEMENT3D(#7,$,$);\n#9=IFCLOCALPLACEMENT($,#8);\n"
      "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#8,$);\n"
      "#11=IFCSITE('0000000000000000000002',$,'S',$,$,#9,$,$,.ELEMENT.,$,$,$,$,$);\n"
      "#12=IFCRELAGGREGATES('0000000000000000000003',$,$,$,#1,(#11));\n"
      "#20=IFCCARTESIANPOINT((0.,0.));\n#21=IFCAXIS2PLACEMENT2D(#20,$);\n" +
      items;
  std::string contained;
  for (int p = 0; p < products; ++p) {
    const int id = 3000 + 10 * p;
    const std::string n = std::to_string(id);
    text += "#" + std::to_string(id + 1) + "=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#" +
            std::to_string(2000 + 10 * p) + "));\n";
    text += "#" + std::to_string(id + 2) + "=IFCPRODUCTDEFINITIONSHAPE($,$,(#" + std::to_string(id + 1) + "));\n";
    text += "#" + n + "=IFCBUILDINGELEMENTPROXY('00000000000000000" + n + "',$,'E',$,$,#9,#" +
            std::to_string(id + 2) + ",$,$);\n";
    contained += (p ? ",#" : "#") + n;
  }
  text += "#13=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000004',$,$,$,(" + contained + "),#11);\n";
  return text + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// The meshes of the document in tree order.
std::vector<core::Mesh> meshes_of(const core::IfcDocument& doc) {
  std::vector<core::Mesh> out;
  std::vector<const core::IfcNode*> stack;
  for (const auto& root : doc.roots) stack.push_back(&root);
  while (!stack.empty()) {
    const core::IfcNode* node = stack.back();
    stack.pop_back();
    for (const auto& child : node->children) stack.push_back(&child);
    for (const auto& g : node->geometries) {
      if (const auto* mesh = std::get_if<core::Mesh>(&g)) out.push_back(*mesh);
    }
  }
  return out;
}

double document_volume(const core::Mesh& m) {
  std::vector<core::Point3> east_north_up;
  for (const core::Point3& p : m.vertices) east_north_up.push_back({p.y, p.x, p.z});
  return signed_volume(east_north_up, m.triangles);
}

bool loads(const std::string& text, std::uint64_t limit) {
  return parse_ifc_str(text, {}, core::ExpansionLimits{limit, 0}).has_value();
}

// The least limit the text loads at: it loads at every limit from there on, and none below.
std::uint64_t least_limit(const std::string& text) {
  std::uint64_t lo = 1, hi = std::uint64_t{1} << 26;
  if (!loads(text, hi)) return 0;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (loads(text, mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

constexpr char kBent[] =
    "#100=IFCCARTESIANPOINT((0.,0.,0.));\n#101=IFCCARTESIANPOINT((5.,0.,0.));\n"
    "#102=IFCCARTESIANPOINT((5.,5.,0.));\n#103=IFCPOLYLINE((#100,#101,#102));\n";
// A circle in nested composites: 2 × 2 whole turns, 129 points.
constexpr char kNested[] =
    "#110=IFCCIRCLE(#21,1.);\n#111=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#110);\n"
    "#112=IFCCOMPOSITECURVE((#111,#111),.F.);\n#113=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#112);\n"
    "#114=IFCCOMPOSITECURVE((#113,#113),.F.);\n";
constexpr char kSquare[] =
    "#120=IFCCARTESIANPOINT((0.,0.));\n#121=IFCCARTESIANPOINT((1.,0.));\n#122=IFCCARTESIANPOINT((1.,1.));\n"
    "#123=IFCCARTESIANPOINT((0.,1.));\n#124=IFCPOLYLINE((#120,#121,#122,#123,#120));\n"
    "#125=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#124);\n#126=IFCDIRECTION((0.,0.,1.));\n";

struct Case {
  const char* name;
  std::string items;
  int products;
  // What the solids' meshes take at the least: the budget must count at least that.
  std::uint64_t least_mesh_bytes;
  // The volume of the first mesh, when the case checks it.
  double volume = -1.0;
};

TEST(GeometryBudget, EachBuilderTakesItsMeshBeforeBuildingIt) {
  const std::uint64_t disk = mesh_bytes(24 * 3 + 2, 2 * 24 * 2 + 2 * 24);
  const std::vector<Case> cases = {
      {"swept disk along a polyline", std::string(kBent) + "#2000=IFCSWEPTDISKSOLID(#103,0.1,$,$,$);\n", 1, disk},
      {"three swept disks along one polyline",
       std::string(kBent) +
           "#2000=IFCSWEPTDISKSOLID(#103,0.1,$,$,$);\n#2010=IFCSWEPTDISKSOLID(#103,0.1,$,$,$);\n"
           "#2020=IFCSWEPTDISKSOLID(#103,0.1,$,$,$);\n",
       3, 3 * disk},
      {"swept disk along composites of a circle",
       std::string(kNested) + "#2000=IFCSWEPTDISKSOLID(#114,0.1,$,$,$);\n", 1, mesh_bytes(24 * 129, 2 * 24 * 128)},
      {"filleted swept disk",
       std::string(kBent) + "#2000=IFCSWEPTDISKSOLIDPOLYGONAL(#103,0.1,$,$,$,1.);\n", 1, disk},
      {"extrusion of a polyline profile", std::string(kSquare) + "#2000=IFCEXTRUDEDAREASOLID(#125,#8,#126,2.);\n", 1,
       mesh_bytes(8, 12), 2.0},
      {"revolution", std::string(kSquare) +
                         "#130=IFCCARTESIANPOINT((-1.,0.,0.));\n#131=IFCDIRECTION((0.,1.,0.));\n"
                         "#132=IFCAXIS1PLACEMENT(#130,#131);\n"
                         "#2000=IFCREVOLVEDAREASOLID(#125,#8,#132,6.283185307179586);\n",
       1, mesh_bytes(24 * 4, 2 * 24 * 4)},
      {"tapered extrusion",
       "#140=IFCRECTANGLEPROFILEDEF(.AREA.,$,#21,2.,2.);\n#141=IFCRECTANGLEPROFILEDEF(.AREA.,$,#21,1.,1.);\n"
       "#126=IFCDIRECTION((0.,0.,1.));\n#2000=IFCEXTRUDEDAREASOLIDTAPERED(#140,#8,#126,3.,#141);\n",
       1, mesh_bytes(16, 12), 7.0},
      {"directrix sweep",
       std::string(kBent) +
           "#150=IFCRECTANGLEPROFILEDEF(.AREA.,$,#21,0.2,0.2);\n#151=IFCDIRECTION((0.,0.,1.));\n"
           "#2000=IFCFIXEDREFERENCESWEPTAREASOLID(#150,#8,#103,$,$,#151);\n",
       1, mesh_bytes(3 * 4, 2 * 2 * 4)},
      {"block", "#2000=IFCBLOCK(#8,1.,2.,3.);\n", 1, mesh_bytes(8, 12), 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = model(c.items, c.products);
    const auto whole = parse_ifc_str(text);
    ASSERT_TRUE(whole) << whole.error().message();
    ASSERT_EQ(meshes_of(*whole).size(), static_cast<std::size_t>(c.products));

    const std::uint64_t least = least_limit(text);
    ASSERT_GT(least, 0u);
    EXPECT_GE(least, c.least_mesh_bytes);
    // Exactly at the limit the document is the one read without it.
    const auto at = parse_ifc_str(text, {}, core::ExpansionLimits{least, 0});
    ASSERT_TRUE(at);
    EXPECT_EQ(meshes_of(*at), meshes_of(*whole));
    if (c.volume >= 0.0) {
      EXPECT_NEAR(document_volume(meshes_of(*at).front()), c.volume, 1e-9);
    }
    // One byte less and the file is refused whole, naming the limit.
    const auto below = parse_ifc_str(text, {}, core::ExpansionLimits{least - 1, 0});
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error().message(),
              "STEP/IFC parse error at byte 0: document expands to more than " + std::to_string(least - 1) + " bytes");
  }
}

}  // namespace
}  // namespace brelo::ifc
