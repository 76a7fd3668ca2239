#include "ifc/scene/tree.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ifc/scene/document.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::StepFixture;

// The tree as text: "TYPE#id(child child)" for each root, separated by blanks.
std::string outline(const std::vector<core::IfcNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) {
    if (!out.empty()) out += " ";
    out += n.entity_type + "#" + std::to_string(n.entity_id);
    if (!n.children.empty()) out += "(" + outline(n.children) + ")";
  }
  return out;
}

std::string tree_of(std::string_view data) {
  StepFixture f(data);
  return outline(build_document(f.file).value().roots);
}

// A GlobalId of 22 characters.
constexpr std::string_view G = "'0123456789abcdefghijkl'";

std::string obj(int id, std::string_view type) {
  return "#" + std::to_string(id) + "=" + std::string(type) + "(" + std::string(G) + ",$,'n" + std::to_string(id) +
         "',$,$,$,$);\n";
}

std::string rel(int id, std::string_view type, int parent, std::string_view children) {
  const bool contained = type.find("SPATIALSTRUCTURE") != std::string_view::npos;
  const std::string p = "#" + std::to_string(parent);
  return "#" + std::to_string(id) + "=" + std::string(type) + "('g',$,$,$," +
         (contained ? std::string(children) + "," + p : p + "," + std::string(children)) + ");\n";
}

TEST(SpatialTree, ShapesOfTheTree) {
  const std::string project = obj(1, "IfcProject") + obj(2, "IFCSITE") + obj(3, "IfcBuilding") + obj(4, "IFCBUILDINGSTOREY") +
                              obj(5, "IFCWALL") + obj(6, "IFCDOOR") + obj(7, "IFCSLAB");
  const struct {
    std::string data;
    std::string_view want;
  } cases[] = {
      {project + rel(100, "IFCRELAGGREGATES", 1, "(#2)") + rel(101, "IFCRELAGGREGATES", 2, "(#3)") +
           rel(102, "IfcRelAggregates", 3, "(#4)") + rel(103, "IFCRELCONTAINEDINSPATIALSTRUCTURE", 4, "(#6,#5)") +
           rel(104, "IFCRELNESTS", 5, "(#7)"),
       "IFCPROJECT#1(IFCSITE#2(IFCBUILDING#3(IFCBUILDINGSTOREY#4(IFCDOOR#6 IFCWALL#5(IFCSLAB#7)))))"},
      // A child of two parents takes its first parent from the first relationship, but is
      // built under whichever parent the depth-first walk reaches first.
      {project + rel(100, "IFCRELAGGREGATES", 1, "(#3,#2)") + rel(101, "IFCRELCONTAINEDINSPATIALSTRUCTURE", 3, "(#5)") +
           rel(102, "IFCRELREFERENCEDINSPATIALSTRUCTURE", 2, "(#5)"),
       "IFCPROJECT#1(IFCBUILDING#3(IFCWALL#5) IFCSITE#2)"},
      // A cycle has no root; a cycle below a root is cut where an object comes round again.
      {project + rel(100, "IFCRELAGGREGATES", 1, "(#2)") + rel(101, "IFCRELAGGREGATES", 2, "(#1)"), ""},
      {project + rel(100, "IFCRELAGGREGATES", 1, "(#2)") + rel(101, "IFCRELAGGREGATES", 2, "(#3)") +
           rel(102, "IFCRELAGGREGATES", 3, "(#2)"),
       "IFCPROJECT#1(IFCSITE#2(IFCBUILDING#3))"},
      // Two roots in ascending number; an object in no relationship is no node.
      {project + rel(100, "IFCRELAGGREGATES", 3, "(#4)") + rel(101, "IFCRELAGGREGATES", 1, "(#2)"),
       "IFCPROJECT#1(IFCSITE#2) IFCBUILDING#3(IFCBUILDINGSTOREY#4)"},
      // A root needs a GlobalId of exactly 22 bytes, its children are no roots either; but the
      // project heads the model whatever its GlobalId.
      {"#1=IFCBUILDING('short',$,$,$,$,$,$);\n" + obj(2, "IFCBUILDINGSTOREY") + rel(100, "IFCRELAGGREGATES", 1, "(#2)"),
       ""},
      {"#1=IFCPROJECT('short',$,$,$,$,$,$);\n" + obj(2, "IFCSITE") + rel(100, "IFCRELAGGREGATES", 1, "(#2)"),
       "IFCPROJECT#1(IFCSITE#2)"},
      {"#1=IFCPROJECT($,$,$,$,$,$,$);\n" + obj(2, "IFCSITE") + rel(100, "IFCRELAGGREGATES", 1, "(#2)"),
       "IFCPROJECT#1(IFCSITE#2)"},
      // Children need no GlobalId; missing children are left out; a pair stated twice counts once.
      {project + "#8=IFCWALL($,$,$,$,$,$,$);\n" + rel(100, "IFCRELAGGREGATES", 1, "(#8,#99,#8)") +
           rel(101, "IFCRELAGGREGATES", 1, "(#8)"),
       "IFCPROJECT#1(IFCWALL#8)"},
      // An unset parent or an empty list records nothing.
      {project + "#100=IFCRELAGGREGATES('g',$,$,$,$,(#2));\n" + rel(101, "IFCRELAGGREGATES", 1, "()"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_of(c.data), c.want) << c.data;
}

// A product with a shape (#91), or with the given Representation text, at `placement`.
std::string product(int id, std::string_view type, std::string_view guid = G, std::string_view shape = "#91") {
  return "#" + std::to_string(id) + "=" + std::string(type) + "(" + std::string(guid) + ",$,$,$,$,$," +
         std::string(shape) + ",$);\n";
}

TEST(SpatialTree, ProductsLeftOutOfTheStructure) {
  const std::string shapes =
      "#90=IFCSHAPEREPRESENTATION($,'Body','Brep',());\n#91=IFCPRODUCTDEFINITIONSHAPE($,$,(#90));\n"
      "#92=IFCPRODUCTREPRESENTATION($,$,(#90));\n#93=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#90),$);\n"
      "#94=IFCREPRESENTATIONMAP($,#90);\n";
  const std::string structure = obj(1, "IFCPROJECT") + obj(2, "IFCSITE") + obj(4, "IFCBUILDINGSTOREY") +
                                product(5, "IFCWALL") + product(6, "IFCBUILDINGELEMENTPART") +
                                rel(100, "IFCRELAGGREGATES", 1, "(#2)") + rel(101, "IFCRELAGGREGATES", 2, "(#4)") +
                                rel(102, "IFCRELCONTAINEDINSPATIALSTRUCTURE", 4, "(#5)") +
                                rel(103, "IFCRELAGGREGATES", 5, "(#6)");
  const struct {
    std::string data;
    std::string_view want;
  } cases[] = {
      // Products with a shape and no node join the project after its own children, in ascending
      // number: one contained in nothing, a door that only fills an opening, one whose shape is
      // a plain product representation. A part of an element that is in the tree stays there.
      // Openings, whatever voids an element, spatial elements, types and products without a
      // product shape stay out.
      {structure + product(10, "IFCWALL") + product(11, "IFCDOOR") + product(12, "IFCOPENINGELEMENT") +
           product(13, "IFCOPENINGSTANDARDCASE") + product(14, "IFCBUILDINGELEMENTPROXY") +
           product(15, "IFCSPACE") + product(16, "IFCSITE") +
           "#17=IFCWALLTYPE(" + std::string(G) + ",$,$,$,$,$,(#94),$,$,$);\n" +
           product(18, "IFCSLAB", G, "$") + product(19, "IFCSLAB", G, "#93") + product(20, "IFCBEAM", G, "#92") +
           "#110=IFCRELVOIDSELEMENT('g',$,$,$,#5,#12);\n#111=IFCRELVOIDSELEMENT('g',$,$,$,#5,#14);\n"
           "#112=IFCRELFILLSELEMENT('g',$,$,$,#12,#11);\n",
       "IFCPROJECT#1(IFCSITE#2(IFCBUILDINGSTOREY#4(IFCWALL#5(IFCBUILDINGELEMENTPART#6))) IFCWALL#10 IFCDOOR#11 "
       "IFCBEAM#20)"},
      // Each comes with its own children; a product whose parent is left out too stands under
      // that parent only.
      {structure + product(22, "IFCMEMBER") + product(23, "IFCELEMENTASSEMBLY", "'short'") +
           rel(113, "IFCRELAGGREGATES", 23, "(#22)"),
       "IFCPROJECT#1(IFCSITE#2(IFCBUILDINGSTOREY#4(IFCWALL#5(IFCBUILDINGELEMENTPART#6))) "
       "IFCELEMENTASSEMBLY#23(IFCMEMBER#22))"},
      // A project with nothing in it takes them, whatever its GlobalId; without a product left
      // out it is still no node.
      {"#1=IFCPROJECT('short',$,$,$,$,$,$);\n" + product(10, "IFCFLOWSEGMENT"), "IFCPROJECT#1(IFCFLOWSEGMENT#10)"},
      {"#1=IFCPROJECT('short',$,$,$,$,$,$);\n" + product(10, "IFCSPACE"), ""},
      // Without a project each is a root of its own, among the others in ascending number.
      {obj(4, "IFCBUILDINGSTOREY") + product(5, "IFCWALL") + rel(102, "IFCRELCONTAINEDINSPATIALSTRUCTURE", 4, "(#5)") +
           product(3, "IFCSLAB") + product(10, "IFCWALL"),
       "IFCSLAB#3 IFCBUILDINGSTOREY#4(IFCWALL#5) IFCWALL#10"},
  };
  for (const auto& c : cases) EXPECT_EQ(tree_of(shapes + c.data), c.want) << c.data;
}

// A product left out of the structure is built like any other: placed by its own placement,
// with its properties.
TEST(SpatialTree, AProductLeftOutIsPlacedByItsOwnPlacement) {
  StepFixture f(obj(1, "IFCPROJECT") +
                "#2=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)));\n"
                "#3=IFCTRIANGULATEDFACESET(#2,$,$,((1,2,3)),$);\n"
                "#4=IFCSHAPEREPRESENTATION($,'Body','Tessellation',(#3));\n#5=IFCPRODUCTDEFINITIONSHAPE($,$,(#4));\n"
                "#6=IFCCARTESIANPOINT((10.,20.,30.));\n#7=IFCAXIS2PLACEMENT3D(#6,$,$);\n#8=IFCLOCALPLACEMENT($,#7);\n"
                "#10=IFCFLOWSEGMENT('0123456789abcdefghijkm',$,'Segment',$,$,#8,#5,$);\n"
                "#11=IFCPROPERTYSINGLEVALUE('Size',$,IFCLABEL('DN100'),$);\n#12=IFCPROPERTYSET('g',$,'Pset',$,(#11));\n"
                "#13=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#10),#12);\n");
  const auto doc = build_document(f.file).value();
  ASSERT_EQ(doc.roots.size(), 1u);
  ASSERT_EQ(doc.roots[0].children.size(), 1u);
  const core::IfcNode& segment = doc.roots[0].children[0];
  EXPECT_EQ(segment.name, "Segment");
  ASSERT_EQ(segment.geometries.size(), 1u);
  const auto& mesh = std::get<core::Mesh>(segment.geometries[0]);
  EXPECT_EQ(mesh.vertices, (std::vector<core::Point3>{{10, 20, 30}, {11, 20, 30}, {10, 21, 30}}));
  ASSERT_EQ(segment.properties.size(), 1u);
  EXPECT_EQ(segment.properties[0].value, "DN100");
}

TEST(SpatialTree, NodeFields) {
  StepFixture f(obj(1, "IfcProject") + "#2=IfcWall($,$,'Wall A','About A',$,$,$);\n" +
                rel(100, "IFCRELAGGREGATES", 1, "(#2)"));
  const auto doc = build_document(f.file).value();
  ASSERT_EQ(doc.roots.size(), 1u);
  const core::IfcNode& p = doc.roots[0];
  EXPECT_EQ(p.global_id, "0123456789abcdefghijkl");
  EXPECT_EQ(p.name, "n1");
  EXPECT_EQ(p.description, std::nullopt);
  ASSERT_EQ(p.children.size(), 1u);
  EXPECT_EQ(p.children[0].entity_type, "IFCWALL");
  EXPECT_EQ(p.children[0].global_id, std::nullopt);
  EXPECT_EQ(p.children[0].description, "About A");
}

TEST(SpatialTree, AChainTwoHundredThousandDeepIsBuiltWithoutRecursion) {
  std::string data = obj(1, "IFCPROJECT");
  constexpr int kDepth = 200000;
  for (int i = 2; i <= kDepth; ++i) {
    data += "#" + std::to_string(i) + "=IFCBUILDINGELEMENTPROXY($,$,$,$,$,$,$);\n";
    data += "#" + std::to_string(kDepth + i) + "=IFCRELNESTS('g',$,$,$,#" + std::to_string(i - 1) + ",(#" +
            std::to_string(i) + "));\n";
  }
  StepFixture f(data);
  auto doc = build_document(f.file).value();
  ASSERT_EQ(doc.roots.size(), 1u);
  int depth = 1;
  for (const core::IfcNode* n = &doc.roots[0]; !n->children.empty(); n = &n->children[0]) ++depth;
  EXPECT_EQ(depth, kDepth);
}

}  // namespace
}  // namespace brelo::ifc
