#include "ifc/scene/styles.hpp"

#include <gtest/gtest.h>

#include <string>

#include "scene/colour_text.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::StepFixture;

// The colour that the styles give item #1 through the styled item #2.
std::string styled_item_colour(const std::string& styles, const std::string& data) {
  StepFixture f("#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCSTYLEDITEM(#1," + styles + ",$);\n" + data);
  return testing::colour_text(build_style_colors(*f.file.table).item_colors, 1);
}

TEST(Styles, SurfaceStyleColours) {
  const std::string rgb = "#10=IFCCOLOURRGB($,0.6,0.8,0.9);\n";
  const auto style = [&](std::string_view name, std::string_view transparency) {
    return rgb + "#11=IFCSURFACESTYLESHADING(#10," + std::string(transparency) + ");\n#12=IFCSURFACESTYLE('" +
           std::string(name) + "',.BOTH.,(#11));\n";
  };
  const struct {
    std::string styles;
    std::string data;
    std::string_view want;
  } cases[] = {
      {"(#12)", style("Steel", "$"), "0.6 0.8 0.9 1.0"},
      {"(#12)", style("Steel", "0.3"), "0.6 0.8 0.9 0.7"},
      // Glass is capped at alpha 0.2, whatever the case of its name; 1 - 0.9 is below the cap.
      {"(#12)", style("Glazing - Clear", "$"), "0.6 0.8 0.9 0.2"},
      {"(#12)", style("Glazing - Clear", "0.9"), "0.6 0.8 0.9 0.1"},
      {"(#12)", style("Glasfassade", "$"), "0.6 0.8 0.9 0.2"},
      {"(#12)", style("VETRO", "0.1"), "0.6 0.8 0.9 0.2"},
      // A transparency above 1 is not clamped.
      {"(#12)", style("Steel", "1.5"), "0.6 0.8 0.9 -0.5"},
      // A rendering whose colour is no IfcColourRgb gives way to the next element.
      {"(#12)",
       rgb + "#13=IFCDRAUGHTINGPREDEFINEDCOLOUR('red');\n#14=IFCSURFACESTYLERENDERING(#13,$,$,$,$,$,$,$,.FLAT.);\n"
             "#11=IFCSURFACESTYLESHADING(#10,$);\n#12=IFCSURFACESTYLE('S',.BOTH.,(#14,#11));\n",
       "0.6 0.8 0.9 1.0"},
      // Assignments are entered to any depth; curve styles give nothing.
      {"(#20)",
       style("S", "$") + "#30=IFCCURVESTYLE('c',$,$,$,$);\n#22=IFCPRESENTATIONSTYLEASSIGNMENT((#30,#12));\n"
                         "#21=IFCPRESENTATIONSTYLEASSIGNMENT((#22));\n#20=IFCPRESENTATIONSTYLEASSIGNMENT((#21));\n",
       "0.6 0.8 0.9 1.0"},
      // A style that does not exist ends its list: at the top, no colour at all...
      {"(#999,#12)", style("S", "$"), "none"},
      // ...inside an assignment, only that assignment's list.
      {"(#20,#12)",
       style("S", "$") + "#15=IFCCOLOURRGB($,1.,0.,0.);\n#16=IFCSURFACESTYLESHADING(#15,$);\n"
                         "#17=IFCSURFACESTYLE('R',.BOTH.,(#16));\n#20=IFCPRESENTATIONSTYLEASSIGNMENT((#999,#17));\n",
       "0.6 0.8 0.9 1.0"},
      {"()", style("S", "$"), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(styled_item_colour(c.styles, c.data), c.want) << c.data;
}

// Assignments that contain themselves, chains deeper than the cap and lists that share
// their members level after level must end, and fast.
TEST(Styles, HostileAssignmentChains) {
  const std::string style = "#10=IFCCOLOURRGB($,1.,0.,0.);\n#11=IFCSURFACESTYLESHADING(#10,$);\n"
                            "#12=IFCSURFACESTYLE('S',.BOTH.,(#11));\n";
  // #20 → #21 → #20: the cycle ends that branch, the next style still counts.
  EXPECT_EQ(styled_item_colour("(#20,#12)", style + "#20=IFCPRESENTATIONSTYLEASSIGNMENT((#21));\n"
                                                    "#21=IFCPRESENTATIONSTYLEASSIGNMENT((#20));\n"),
            "1.0 0.0 0.0 1.0");
  // A chain of n assignments, the last holding the surface style: the outer list and n
  // assignments take n + 1 of the 32 levels.
  const auto chain = [&](int n) {
    std::string data = style;
    for (int i = 0; i < n; ++i) {
      const std::string next = i + 1 < n ? "#" + std::to_string(101 + i) : "#12";
      data += "#" + std::to_string(100 + i) + "=IFCPRESENTATIONSTYLEASSIGNMENT((" + next + "));\n";
    }
    return data;
  };
  EXPECT_EQ(styled_item_colour("(#100)", chain(31)), "1.0 0.0 0.0 1.0");
  EXPECT_EQ(styled_item_colour("(#100)", chain(32)), "none");
  // 30 levels of ten references each to the next level, ending in a curve style: 10^30 paths
  // without memory of what was resolved.
  std::string dag = "#12=IFCCURVESTYLE('c',$,$,$,$);\n";
  for (int i = 0; i < 30; ++i) {
    const std::string next = i + 1 < 30 ? "#" + std::to_string(101 + i) : "#12";
    std::string list;
    for (int k = 0; k < 10; ++k) list += (k ? "," : "") + next;
    dag += "#" + std::to_string(100 + i) + "=IFCPRESENTATIONSTYLEASSIGNMENT((" + list + "));\n";
  }
  EXPECT_EQ(styled_item_colour("(#100)", dag), "none");
}

TEST(Styles, ItemColourPrecedence) {
  StepFixture f(
      "#1=IFCCOLOURRGB($,1.,0.,0.);\n#2=IFCSURFACESTYLESHADING(#1,$);\n#3=IFCSURFACESTYLE('Red',.BOTH.,(#2));\n"
      "#4=IFCCOLOURRGB($,0.,1.,0.);\n#5=IFCSURFACESTYLESHADING(#4,$);\n#6=IFCSURFACESTYLE('Green',.BOTH.,(#5));\n"
      // Face set #20: two colour maps (the later wins, its first colour and opacity) and a
      // styled item, which never overrides a colour map.
      "#20=IFCTRIANGULATEDFACESET($,$,$,$,$);\n"
      "#21=IFCCOLOURRGBLIST(((0.,0.,1.)));\n#22=IFCINDEXEDCOLOURMAP(#20,$,#21,(1));\n"
      "#23=IFCCOLOURRGBLIST(((1,0,0),(0.,1.,0.)));\n#24=IFCINDEXEDCOLOURMAP(#20,0.5,#23,(2,2));\n"
      "#25=IFCSTYLEDITEM(#20,(#6),$);\n"
      // #30: a styled item and a layer: the styled item wins. #31: reached only by the layer
      // through its representation. #32: two styled items, the first wins. #40: a
      // representation's styled item stays with the representation.
      "#30=IFCCARTESIANPOINT((0.,0.,0.));\n#31=IFCCARTESIANPOINT((0.,0.,0.));\n#32=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#33=IFCSTYLEDITEM(#30,(#3),$);\n#34=IFCSTYLEDITEM(#32,(#6),$);\n#35=IFCSTYLEDITEM(#32,(#3),$);\n"
      "#40=IFCSHAPEREPRESENTATION($,'Body','Brep',(#31));\n#41=IFCSTYLEDITEM(#40,(#3),$);\n"
      "#50=IFCPRESENTATIONLAYERWITHSTYLE('L',$,(#30,#40,#999),$,.T.,.F.,.F.,(#6));\n");
  const ColorMap items = build_style_colors(*f.file.table).item_colors;
  EXPECT_EQ(testing::colour_text(items, 20), "1.0 0.0 0.0 0.5");
  EXPECT_EQ(testing::colour_text(items, 30), "1.0 0.0 0.0 1.0");
  EXPECT_EQ(testing::colour_text(items, 31), "0.0 1.0 0.0 1.0");
  EXPECT_EQ(testing::colour_text(items, 32), "0.0 1.0 0.0 1.0");
  EXPECT_EQ(testing::colour_text(items, 40), "1.0 0.0 0.0 1.0");
  EXPECT_EQ(items.size(), 5u);
}

TEST(Styles, MaterialColours) {
  StepFixture f(
      "#1=IFCCOLOURRGB($,0.8,0.8,0.8);\n#2=IFCSURFACESTYLESHADING(#1,$);\n#3=IFCSURFACESTYLE('Grey',.BOTH.,(#2));\n"
      "#4=IFCCOLOURRGB($,0.,0.,1.);\n#5=IFCSURFACESTYLESHADING(#4,$);\n#6=IFCSURFACESTYLE('Blue',.BOTH.,(#5));\n"
      "#10=IFCMATERIAL('Concrete',$,$);\n#11=IFCSTYLEDITEM($,(#3),$);\n"
      "#12=IFCSTYLEDREPRESENTATION($,'Style','Material',(#11));\n"
      "#13=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#12),#10);\n"
      // A later definition of the same material does not replace the first.
      "#14=IFCSTYLEDITEM($,(#6),$);\n#15=IFCSTYLEDREPRESENTATION($,'Style','Material',(#14));\n"
      "#16=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#15),#10);\n"
      // A dangling representation ends the definition before the coloured one.
      "#20=IFCMATERIAL('Steel',$,$);\n#21=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#999,#15),#20);\n"
      // Items that are no styled items, and representations of other types, are passed over.
      "#30=IFCMATERIAL('Wood',$,$);\n#31=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#32=IFCSTYLEDREPRESENTATION($,'Style','Material',(#31,#14));\n#33=IFCPRODUCTDEFINITIONSHAPE($,$,(#12));\n"
      "#34=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#33,#32),#30);\n");
  const ColorMap materials = build_style_colors(*f.file.table).material_colors;
  EXPECT_EQ(testing::colour_text(materials, 10), "0.8 0.8 0.8 1.0");
  EXPECT_EQ(testing::colour_text(materials, 20), "none");
  EXPECT_EQ(testing::colour_text(materials, 30), "0.0 0.0 1.0 1.0");
}

TEST(Styles, RepresentationsNamedAgainKeepTheirFirstColours) {
  StepFixture f(
      "#1=IFCCOLOURRGB($,1.,0.,0.);\n#2=IFCSURFACESTYLESHADING(#1,$);\n#3=IFCSURFACESTYLE('Red',.BOTH.,(#2));\n"
      "#4=IFCCOLOURRGB($,0.,1.,0.);\n#5=IFCSURFACESTYLESHADING(#4,$);\n#6=IFCSURFACESTYLE('Green',.BOTH.,(#5));\n"
      // One representation named twice by one layer and again by a later one: the first colour.
      "#30=IFCCARTESIANPOINT((0.,0.,0.));\n#31=IFCCARTESIANPOINT((1.,0.,0.));\n"
      "#40=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(#30,#31));\n"
      "#50=IFCPRESENTATIONLAYERWITHSTYLE('A',$,(#40,#40),$,.T.,.F.,.F.,(#6));\n"
      "#51=IFCPRESENTATIONLAYERWITHSTYLE('B',$,(#40),$,.T.,.F.,.F.,(#3));\n"
      // Materials sharing an uncoloured and a coloured representation each take the colour;
      // the uncoloured one alone gives none, however often it was looked at.
      "#11=IFCSTYLEDITEM($,(#3),$);\n#12=IFCSTYLEDREPRESENTATION($,'Style','Material',(#11));\n"
      "#13=IFCSTYLEDREPRESENTATION($,'Style','Material',(#30));\n"
      "#60=IFCMATERIAL('A',$,$);\n#61=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#13,#12),#60);\n"
      "#62=IFCMATERIAL('B',$,$);\n#63=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#13,#12),#62);\n"
      "#64=IFCMATERIAL('C',$,$);\n#65=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#13),#64);\n");
  const StyleColors colours = build_style_colors(*f.file.table);
  EXPECT_EQ(testing::colour_text(colours.item_colors, 30), "0.0 1.0 0.0 1.0");
  EXPECT_EQ(testing::colour_text(colours.item_colors, 31), "0.0 1.0 0.0 1.0");
  EXPECT_EQ(colours.item_colors.size(), 2u);
  EXPECT_EQ(testing::colour_text(colours.material_colors, 60), "1.0 0.0 0.0 1.0");
  EXPECT_EQ(testing::colour_text(colours.material_colors, 62), "1.0 0.0 0.0 1.0");
  EXPECT_EQ(testing::colour_text(colours.material_colors, 64), "none");
}

// Materials whose representations each list one styled item, whose styles name a colourless
// style hundreds of times before the coloured one: its styles are read once, however many
// representations list it, and every material takes the colour.
TEST(Styles, AStyledItemManyRepresentationsListIsReadOnce) {
  const auto looked_up = [](int materials) {
    std::string data =
        "#1=IFCCOLOURRGB($,1.,0.,0.);\n#2=IFCSURFACESTYLESHADING(#1,$);\n#3=IFCSURFACESTYLE('Red',.BOTH.,(#2));\n"
        "#4=IFCSURFACESTYLE('None',.BOTH.,());\n#5=IFCSTYLEDITEM($,(";
    for (int k = 0; k < 200; ++k) data += "#4,";
    data += "#3),$);\n";
    for (int m = 0; m < materials; ++m) {
      const std::string rep = std::to_string(1000 + 3 * m), material = std::to_string(1001 + 3 * m);
      data += "#" + rep + "=IFCSTYLEDREPRESENTATION($,'Style','Material',(#5));\n#" + material +
              "=IFCMATERIAL('M',$,$);\n#" + std::to_string(1002 + 3 * m) +
              "=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#" + rep + "),#" + material + ");\n";
    }
    StepFixture f(data);
    const StyleColors colours = build_style_colors(*f.file.table);
    EXPECT_EQ(colours.material_colors.size(), static_cast<std::size_t>(materials));
    EXPECT_EQ(testing::colour_text(colours.material_colors, 1001), "1.0 0.0 0.0 1.0");
    return colours.styles_looked_up;
  };
  EXPECT_EQ(looked_up(300), looked_up(100));
}

}  // namespace
}  // namespace brelo::ifc
