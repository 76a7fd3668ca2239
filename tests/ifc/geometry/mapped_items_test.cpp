#include "ifc/geometry/mapped_items.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "geometry/mapped_items_fixture.hpp"
#include "ifc/geometry/items.hpp"
#include "ifc/scene/instancing.hpp"
#include "parametric/synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::instance_boxes;
using testing::kCubeMap;
using testing::kLocalFrame;
using testing::map_file;
using testing::placed_boxes;
using testing::SynthFixture;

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
  // Axis1 (2, 0, 0) is only a direction: the operator is the identity.
  EXPECT_EQ(a.transform, n);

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

TEST(MappedItems, OperatorAxesAreUnitAndOnlyTheScaleScales) {
  SynthFixture f(std::string(kCubeMap) +
                     "#5=IFCDIRECTION((2.,0.,0.));\n#6=IFCDIRECTION((0.,2.,0.));\n#7=IFCDIRECTION((0.,-1.,0.));\n"
                     "#8=IFCCARTESIANPOINT((10.,0.,0.));\n"
                     "#50=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#5,#6,#1,1.,$);\n"
                     "#51=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#5,#6,#1,2.,$);\n"
                     "#52=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#5,#6,#8,-1.,$);\n"
                     "#53=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM(#5,#6,#1,1.,$,3.,$);\n"
                     "#60=IFCMAPPEDITEM(#40,#50);\n#61=IFCMAPPEDITEM(#40,#51);\n#62=IFCMAPPEDITEM(#40,#52);\n"
                     "#63=IFCMAPPEDITEM(#40,#53);\n",
                 "IFC4");
  build_representation_maps(f.bctx);
  EXPECT_EQ(instance_boxes(f, 60), "-0.5..0.5 -0.5..0.5 -0.5..0.5");
  EXPECT_EQ(instance_boxes(f, 61), "-1..1 -1..1 -1..1");
  EXPECT_EQ(instance_boxes(f, 62), "9.5..10.5 -0.5..0.5 -0.5..0.5");
  EXPECT_EQ(instance_boxes(f, 63), "-0.5..0.5 -1.5..1.5 -0.5..0.5");
}

TEST(MappedItems, MirroringOperators) {
  // A block off the origin shows the mirror: x 1..2, y 1..3, z 0..1.
  SynthFixture f(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
      "#3=IFCCARTESIANPOINT((1.,1.,0.));\n#4=IFCAXIS2PLACEMENT3D(#3,$,$);\n#41=IFCBLOCK(#4,1.,2.,1.);\n"
      "#39=IFCSHAPEREPRESENTATION($,'Body','CSG',(#41));\n#40=IFCREPRESENTATIONMAP(#2,#39);\n"
      "#5=IFCDIRECTION((1.,0.,0.));\n#6=IFCDIRECTION((0.,-1.,0.));\n"
      "#50=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#5,#6,#1,1.,$);\n"
      "#51=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,-1.,$);\n"
      "#60=IFCMAPPEDITEM(#40,#50);\n#61=IFCMAPPEDITEM(#40,#51);\n",
      "IFC4");
  build_representation_maps(f.bctx);
  // Axis2 against the right-handed y mirrors in y and keeps z up.
  EXPECT_EQ(instance_boxes(f, 60), "1..2 -3..-1 0..1");
  // A negative scale turns every axis.
  EXPECT_EQ(instance_boxes(f, 61), "-2..-1 -3..-1 -1..0");
}

// A mapped item #60 listed 300 times by representation #70 and by the representation of map
// #71, and #61, whose map holds no mesh, 300 times by #72: the operator they share is read once,
// and every listing places what a fresh context places.
TEST(MappedItems, ReadOnceHoweverOftenListed) {
  std::string listed, empty;
  for (int i = 0; i < 300; ++i) {
    listed += i ? ",#60" : "#60";
    empty += i ? ",#61" : "#61";
  }
  const std::string data = std::string(kCubeMap) + "#8=IFCCARTESIANPOINT((10.,0.,0.));\n#9=IFCPOLYLINE((#1,#8));\n"
                           "#50=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#8,2.,$);\n"
                           "#60=IFCMAPPEDITEM(#40,#50);\n#61=IFCMAPPEDITEM(#43,#50);\n"
                           "#42=IFCSHAPEREPRESENTATION($,'Body','Curve3D',(#9));\n#43=IFCREPRESENTATIONMAP(#2,#42);\n"
                           "#70=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(" + listed + "));\n"
                           "#71=IFCREPRESENTATIONMAP(#2,#70);\n"
                           "#72=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(" + empty + "));\n";
  SynthFixture fresh(data, "IFC4");
  build_representation_maps(fresh.bctx);
  std::vector<core::IfcGeometry> one;
  instance_mapped_item(fresh.bctx, fresh.entity(60), kLocalFrame, std::nullopt, one);
  ASSERT_EQ(one.size(), 1u);

  SynthFixture f(data, "IFC4");
  build_representation_maps(f.bctx);
  std::vector<core::IfcGeometry> out;
  process_representation_items(f.bctx, 70, kLocalFrame, std::nullopt, out);
  process_representation_items(f.bctx, 72, kLocalFrame, std::nullopt, out);
  ASSERT_EQ(out.size(), 300u);
  for (const core::IfcGeometry& g : out) EXPECT_EQ(std::get<core::Instance>(g).transform, std::get<core::Instance>(one[0]).transform);
  EXPECT_EQ(placed_boxes(f.bctx, {out[0]}), "9..11 -1..1 -1..1");
  EXPECT_EQ(f.bctx.operator_matrices.size(), 1u);
  // The map holding #60 300 times holds 300 cubes.
  const auto held = f.bctx.map_prototypes.find(71);
  ASSERT_NE(held, f.bctx.map_prototypes.end());
  ASSERT_EQ(held->second.size(), 1u);
  EXPECT_EQ(f.bctx.prototypes[held->second[0]].vertices.size(), 300 * fresh.bctx.prototypes[0].vertices.size());
}

}  // namespace
}  // namespace brelo::ifc
