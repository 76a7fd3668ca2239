#include "ifc/scene/instancing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "ifc/scene/document.hpp"
#include "parametric/synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::SynthFixture;

// Three one-triangle face sets #21 to #23 in map #30 (origin #2 at (0, 0, 0)); #24 a face set
// with no triangle.
std::string map_file(std::string_view items, std::string_view origin = "#2") {
  return "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n#3=IFCAXIS2PLACEMENT2D(#1,$);\n"
         "#20=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,2.,0.)));\n"
         "#21=IFCTRIANGULATEDFACESET(#20,$,$,((1,2,3)),$);\n#22=IFCTRIANGULATEDFACESET(#20,$,$,((1,2,3)),$);\n"
         "#23=IFCTRIANGULATEDFACESET(#20,$,$,((1,2,3)),$);\n#24=IFCTRIANGULATEDFACESET(#20,$,$,(),$);\n"
         "#29=IFCSHAPEREPRESENTATION($,'Body','Tessellation',(" +
         std::string(items) + "));\n#30=IFCREPRESENTATIONMAP(" + std::string(origin) + ",#29);\n";
}

TEST(RepresentationMaps, OnePrototypePerColour) {
  const core::Rgba red_a{0.5004f, 0, 0, 1};
  const core::Rgba red_b{0.5f, 0, 0, 1};
  const struct {
    std::string_view items;
    std::string_view origin;
    // Per prototype: triangle count and whether coloured; "none" when the map has no entry.
    std::string want;
  } cases[] = {
      {"#21,#22,#23", "#2", "2c 1u"},   // both reds share one group, first seen first
      {"#23,#21,#22", "#2", "1u 2c"},   // the uncoloured item came first
      {"#24", "#2", ""},                // an entry with no prototypes
      {"#21", "#3", "none"},            // a 2-D origin passes the map over
  };
  for (const auto& c : cases) {
    SynthFixture f(map_file(c.items, c.origin), "IFC4");
    f.bctx.item_colors[21] = red_a;
    f.bctx.item_colors[22] = red_b;
    build_representation_maps(f.bctx);
    std::string got;
    const auto entry = f.bctx.map_prototypes.find(30);
    if (entry == f.bctx.map_prototypes.end()) {
      got = "none";
    } else {
      for (const std::size_t index : entry->second) {
        if (!got.empty()) got += ' ';
        got += std::to_string(f.bctx.prototypes[index].triangles.size()) +
               (f.bctx.prototype_colors.contains(index) ? "c" : "u");
      }
    }
    EXPECT_EQ(got, c.want) << c.items;
  }
}

TEST(RepresentationMaps, PrototypeVerticesHaveXAndYExchanged) {
  SynthFixture f(map_file("#21") + "#4=IFCCARTESIANPOINT((10.,20.,30.));\n#5=IFCAXIS2PLACEMENT3D(#4,$,$);\n"
                                    "#31=IFCREPRESENTATIONMAP(#5,#29);\n",
                 "IFC4");
  build_representation_maps(f.bctx);
  const auto& p = f.bctx.prototypes[f.bctx.map_prototypes.at(31).at(0)];
  ASSERT_EQ(p.vertices.size(), 3u);
  EXPECT_EQ(p.vertices[2], (core::Point3{22, 10, 30}));
}

TEST(MappedItems, InstancesTakeTheOperatorAndColours) {
  SynthFixture f(map_file("#21,#23") +
                     "#6=IFCDIRECTION((2.,0.,0.));\n#7=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#6,$,#1,1.,$);\n"
                     "#8=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#1,$);\n"
                     "#40=IFCMAPPEDITEM(#30,#7);\n#41=IFCMAPPEDITEM(#30,#8);\n#42=IFCMAPPEDITEM(#30,$);\n"
                     "#43=IFCMAPPEDITEM(#99,#7);\n",
                 "IFC4");
  f.bctx.item_colors[21] = core::Rgba{1, 0, 0, 1};
  build_representation_maps(f.bctx);
  const core::Matrix4 n = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1};
  const core::Rgba element{0, 1, 0, 1};
  std::vector<core::IfcGeometry> out;
  instance_mapped_item(f.bctx, f.entity(40), n, element, out);
  ASSERT_EQ(out.size(), 2u);
  const auto& a = std::get<core::Instance>(out[0]);
  const auto& b = std::get<core::Instance>(out[1]);
  EXPECT_EQ(a.prototype, 0u);
  EXPECT_EQ(b.prototype, 1u);
  EXPECT_EQ(a.color, (core::Rgba{1, 0, 0, 1}));  // the prototype's colour wins
  EXPECT_EQ(b.color, element);
  // Axis1 (2, 0, 0) lands in the second column; Axis3 = Axis1 × Axis2 = (0, 0, 2).
  const core::Matrix4 want = {1, 4, 6, 4, 5, 12, 14, 8, 9, 20, 22, 12, 0, 0, 0, 1};
  EXPECT_EQ(a.transform, want);

  out.clear();
  instance_mapped_item(f.bctx, f.entity(41), n, std::nullopt, out);  // 2-D operator: identity
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<core::Instance>(out[0]).transform, n);
  EXPECT_FALSE(std::get<core::Instance>(out[1]).color);
  out.clear();
  instance_mapped_item(f.bctx, f.entity(42), n, std::nullopt, out);  // no target
  instance_mapped_item(f.bctx, f.entity(43), n, std::nullopt, out);  // no such map
  EXPECT_TRUE(out.empty());
}

TEST(ColourKey, EightBitChannels) {
  EXPECT_EQ(color_key(core::Rgba{0.5004f, 0.5f, 2.0f, -1.0f}), (std::array<std::uint8_t, 4>{127, 127, 255, 0}));
  EXPECT_EQ(color_key(core::Rgba{1.0f, 0.0f, std::nanf(""), 0.999f}), (std::array<std::uint8_t, 4>{255, 0, 0, 254}));
}

}  // namespace
}  // namespace brelo::ifc
