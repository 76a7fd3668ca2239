#include "ifc/scene/materials.hpp"

#include <gtest/gtest.h>

#include <string>

#include "scene/colour_text.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::StepFixture;

// Materials #1 to #3 and the entities of each case; the material #100 resolves to.
std::string material_of(const std::string& data) {
  StepFixture f("#1=IFCMATERIAL('Plaster',$,$);\n#2=IFCMATERIAL('Brick',$,$);\n#3=IFCMATERIAL('Insulation',$,$);\n" +
                data);
  const auto m = resolve_material(*f.file.table, 100);
  return m ? "#" + std::to_string(*m) : "none";
}

TEST(Materials, ResolvingARelatingMaterial) {
  const std::string layers = "#11=IFCMATERIALLAYER(#1,0.1,$,$,$,$,$);\n#12=IFCMATERIALLAYER(#2,0.3,$,$,$,$,$);\n"
                             "#13=IFCMATERIALLAYER(#3,0.3,$,$,$,$,$);\n";
  const struct {
    std::string data;
    std::string_view want;
  } cases[] = {
      {"#100=IFCMATERIAL('M',$,$);\n", "#100"},
      // The usual chain: usage, set, layer, material. The first of the two thickest wins.
      {layers + "#20=IFCMATERIALLAYERSET((#11,#12,#13),'Wall',$);\n#100=IFCMATERIALLAYERSETUSAGE(#20,.AXIS2.,.POSITIVE.,0.,$);\n",
       "#2"},
      // Without thicknesses the first layer; without layers the first element.
      {"#11=IFCMATERIALLAYER(#1,$,$,$,$,$,$);\n#12=IFCMATERIALLAYER(#2,$,$,$,$,$,$);\n"
       "#100=IFCMATERIALLAYERSET((#11,#12),'Wall',$);\n",
       "#1"},
      {"#100=IFCMATERIALLAYERSET((#3,#2),'Odd',$);\n", "#3"},
      // A layer that does not exist gives up the whole set.
      {layers + "#100=IFCMATERIALLAYERSET((#11,#99,#12),'Wall',$);\n", "none"},
      {"#100=IFCMATERIALLIST((#2,#1));\n", "#2"},
      {"#100=IFCMATERIALLIST(());\n", "none"},
      {"#20=IFCMATERIALPROFILE($,$,#3,$,$,$);\n#21=IFCMATERIALPROFILESET($,$,(#20),$);\n"
       "#100=IFCMATERIALPROFILESETUSAGE(#21,$,$);\n",
       "#3"},
      {"#20=IFCMATERIALCONSTITUENT($,$,#1,$,$);\n#100=IFCMATERIALCONSTITUENTSET($,$,(#20));\n", "#1"},
      {"#100=IFCMATERIALPROPERTIES($,$,(),#1);\n", "none"},
      // Six entities at most: a material sixth resolves, seventh does not; a cycle ends too.
      {layers + "#20=IFCMATERIALLAYERSET((#11,#12,#13),'Wall',$);\n#21=IFCMATERIALLAYERSETUSAGE(#20,.AXIS2.,.POSITIVE.,0.,$);\n"
                "#22=IFCMATERIALLIST((#21));\n#100=IFCMATERIALLIST((#22));\n",
       "#2"},
      {layers + "#20=IFCMATERIALLAYERSET((#11,#12,#13),'Wall',$);\n#21=IFCMATERIALLAYERSETUSAGE(#20,.AXIS2.,.POSITIVE.,0.,$);\n"
                "#22=IFCMATERIALLIST((#21));\n#23=IFCMATERIALLIST((#22));\n#100=IFCMATERIALLIST((#23));\n",
       "none"},
      {"#100=IFCMATERIALLIST((#100));\n", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(material_of(c.data), c.want) << c.data;
}

// Three hundred usages of one layer set: the set's layers are looked through once, and each
// usage resolves to the material it does alone.
TEST(Materials, SharedLayerSetLookedThroughOnce) {
  std::string data = "#1=IFCMATERIAL('Plaster',$,$);\n#2=IFCMATERIAL('Brick',$,$);\n"
                     "#11=IFCMATERIALLAYER(#1,0.1,$,$,$,$,$);\n#12=IFCMATERIALLAYER(#2,0.3,$,$,$,$,$);\n"
                     "#20=IFCMATERIALLAYERSET((#11,#12,#11,#11),'Wall',$);\n";
  for (int k = 0; k < 300; ++k) {
    data += "#" + std::to_string(1000 + k) + "=IFCMATERIALLAYERSETUSAGE(#20,.AXIS2.,.POSITIVE.," + std::to_string(k) + ".,$);\n";
  }
  StepFixture f(data);
  ChosenLayers chosen;
  for (std::uint32_t k = 0; k < 300; ++k) {
    ASSERT_EQ(resolve_material(*f.file.table, 1000 + k, chosen), std::optional<std::uint32_t>(2));
    ASSERT_EQ(resolve_material(*f.file.table, 1000 + k), std::optional<std::uint32_t>(2));
  }
  EXPECT_EQ(chosen.size(), 1u);
}

// The same for three hundred usages of one profile set of many profiles.
TEST(Materials, SharedProfileSetLookedThroughOnce) {
  std::string data = "#1=IFCMATERIAL('Steel',$,$);\n#20=IFCMATERIALPROFILE($,$,#1,$,$,$);\n"
                     "#21=IFCMATERIALPROFILESET($,$,(#20";
  for (int k = 0; k < 300; ++k) data += ",#20";
  data += "),$);\n";
  for (int k = 0; k < 300; ++k) data += "#" + std::to_string(1000 + k) + "=IFCMATERIALPROFILESETUSAGE(#21,$,$);\n";
  StepFixture f(data);
  ChosenLayers chosen;
  for (std::uint32_t k = 0; k < 300; ++k) {
    ASSERT_EQ(resolve_material(*f.file.table, 1000 + k, chosen), std::optional<std::uint32_t>(1));
  }
  EXPECT_EQ(chosen.size(), 1u);
}

TEST(Materials, ElementColours) {
  StepFixture f(
      "#1=IFCMATERIAL('Red',$,$);\n#2=IFCMATERIAL('Blue',$,$);\n#3=IFCMATERIAL('Uncoloured',$,$);\n"
      "#10=IFCWALL($,$,$,$,$,$,$,$,$);\n#11=IFCDOOR($,$,$,$,$,$,$,$,$,$,$,$,$);\n"
      "#12=IFCDOOR($,$,$,$,$,$,$,$,$,$,$,$,$);\n#13=IFCDOORTYPE($,$,$,$,$,$,$,$,$,$,$,$,$);\n"
      "#14=IFCWALL($,$,$,$,$,$,$,$,$);\n"
      // #10 is associated twice: the first association wins.
      "#20=IFCRELASSOCIATESMATERIAL('g',$,$,$,(#10),#1);\n#21=IFCRELASSOCIATESMATERIAL('g',$,$,$,(#10,#12),#2);\n"
      // The door type passes its colour to #11, not to #12, which has its own.
      "#22=IFCRELASSOCIATESMATERIAL('g',$,$,$,(#13),#1);\n#23=IFCRELDEFINESBYTYPE('g',$,$,$,(#11,#12),#13);\n"
      // A material without colour gives none.
      "#24=IFCRELASSOCIATESMATERIAL('g',$,$,$,(#14),#3);\n");
  const ColorMap materials = {{1, core::Rgba{1, 0, 0, 1}}, {2, core::Rgba{0, 0, 1, 1}}};
  const ColorMap elements = build_element_colors(*f.file.table, materials);
  EXPECT_EQ(testing::colour_text(elements, 10), "1.0 0.0 0.0 1.0");
  EXPECT_EQ(testing::colour_text(elements, 11), "1.0 0.0 0.0 1.0");
  EXPECT_EQ(testing::colour_text(elements, 12), "0.0 0.0 1.0 1.0");
  EXPECT_EQ(testing::colour_text(elements, 13), "1.0 0.0 0.0 1.0");
  EXPECT_EQ(testing::colour_text(elements, 14), "none");
}

}  // namespace
}  // namespace brelo::ifc
