/*
 * Checks two passes over a parsed file that depend on what wrote it or how its colours are scaled.
 * One builds the scene document from a small IFC file and reads back each proxy's property rows;
 * the other runs normalize_colors over a hand-made node tree and reads each geometry's colour as
 * text.
 */
#include "ifc/scene/application.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ifc/scene/document.hpp"
#include "scene/colour_text.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::StepFixture;

// The Category rows of the proxies #2 to #5 under a project, in a file written by `app`.
std::string category_rows(std::string_view app) {
  // #90 names the writing application; #2 to #6 sit under project #1 through #7, and only #3 gets
  // a real property set, through #12.
  StepFixture f("#90=IFCAPPLICATION($,'2024','" + std::string(app) + "','x');\n" +
                "#1=IFCPROJECT('0123456789abcdefghijkl',$,'P',$,$,$,$,$,$);\n"
                "#2=IFCBUILDINGELEMENTPROXY($,$,'A',$,'  Furniture  ',$,$,$,$);\n"
                "#3=IfcBuildingElementProxy($,$,'B',$,'Generic',$,$,$,$);\n"
                "#4=IFCBUILDINGELEMENTPROXY($,$,'C',$,'   ',$,$,$,$);\n"
                "#5=IFCBUILDINGELEMENTPROXY($,$,'D',$,$,$,$,$,$);\n#6=IFCWALL($,$,'E',$,'Wall',$,$,$,$);\n"
                "#7=IFCRELAGGREGATES('g',$,$,$,#1,(#2,#3,#4,#5,#6));\n"
                "#10=IFCPROPERTYSINGLEVALUE('Category',$,IFCLABEL('Doors'),$);\n"
                "#11=IFCPROPERTYSET('g',$,'Revit',$,(#10));\n#12=IFCRELDEFINESBYPROPERTIES('g',$,$,$,(#3),#11);\n");
  // value() throws if the build fails, so a parse failure shows up as an error rather than as
  // empty rows.
  const auto doc = build_document(f.file).value();
  std::string out;
  // roots[0] is the project; its children come in the order #7 lists them.
  for (const auto& node : doc.roots.at(0).children) {
    out += *node.name + ":";
    for (const auto& p : node.properties) out += " " + p.property_set + "/" + p.name + "=" + p.value;
    out += "\n";
  }
  return out;
}

TEST(Application, RevitProxiesShowTheirCategory) {
  // For Revit, a proxy's ObjectType, trimmed of spaces, becomes a Revit/Category row. Blank or
  // missing values add nothing, and the wall #6 gets none.
  EXPECT_EQ(category_rows("Autodesk Revit 2024 (ENU)"), "A: Revit/Category=Furniture\nB: Revit/Category=Doors\nC:\nD:\nE:\n");
  // From another application only #3's own property set shows.
  EXPECT_EQ(category_rows("ArchiCAD"), "A:\nB: Revit/Category=Doors\nC:\nD:\nE:\n");
}

TEST(Application, ArchicadColoursOnTheByteScale) {
  core::IfcNode root;
  root.geometries.push_back(core::Mesh{core::Rgba{200, 100, 50, 1}, {}, {}});
  root.geometries.push_back(core::Mesh{core::Rgba{0.5f, 0.5f, 0.5f, 1}, {}, {}});
  root.geometries.push_back(core::Polyline{});
  core::IfcNode child;
  child.geometries.push_back(core::Instance{core::Rgba{0.5f, 0.5f, 1.5f, 0.8f}, 0, core::kIdentity4});
  child.geometries.push_back(core::Mesh{std::nullopt, {}, {}});
  root.children.push_back(child);
  // Red, green and blue of 200, 100, 50 and of 1.5 are divided by 255 with alpha kept. Colours
  // within 0 to 1 stay as they are, and a missing colour stays none.
  normalize_colors(root);

  const auto colour = [](const core::IfcGeometry& g) {
    if (const auto* m = std::get_if<core::Mesh>(&g)) return testing::colour_text(m->color);
    return testing::colour_text(std::get<core::Instance>(g).color);
  };
  constexpr float k = 1.0f / 255.0f;
  EXPECT_EQ(colour(root.geometries[0]), testing::colour_text(core::Rgba{200 * k, 100 * k, 50 * k, 1}));
  EXPECT_EQ(colour(root.geometries[1]), "0.5 0.5 0.5 1.0");
  EXPECT_EQ(colour(root.children[0].geometries[0]), testing::colour_text(core::Rgba{0.5f * k, 0.5f * k, 1.5f * k, 0.8f}));
  EXPECT_EQ(colour(root.children[0].geometries[1]), "none");
}

}  // namespace
}  // namespace brelo::ifc
