#include "ifc/scene/instancing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "geometry/mapped_items_fixture.hpp"
#include "ifc/context/local_mesh.hpp"
#include "core/budget.hpp"
#include "core/ifc_document.hpp"
#include "ifc/geometry/mapped_items.hpp"
#include "ifc/reader.hpp"
#include "ifc/scene/document.hpp"
#include "parametric/synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::instance_boxes;
using testing::kCubeMap;
using testing::map_file;
using testing::placed_boxes;
using testing::SynthFixture;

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

TEST(RepresentationMaps, MappedItemsInAMapAreExpandedIntoIt) {
  // Map #50 holds the cube map moved by (3, 0, 0) (#51); map #55, with its origin at
  // (0, 0, 10), holds #50 again (#56).
  SynthFixture f(std::string(kCubeMap) +
                     "#5=IFCCARTESIANPOINT((3.,0.,0.));\n#6=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#5,1.,$);\n"
                     "#7=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);\n"
                     "#8=IFCCARTESIANPOINT((0.,0.,10.));\n#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
                     "#51=IFCMAPPEDITEM(#40,#6);\n#52=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#51));\n"
                     "#50=IFCREPRESENTATIONMAP(#2,#52);\n"
                     "#56=IFCMAPPEDITEM(#50,#6);\n#57=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#56));\n"
                     "#55=IFCREPRESENTATIONMAP(#9,#57);\n"
                     "#60=IFCMAPPEDITEM(#50,#7);\n#61=IFCMAPPEDITEM(#55,#7);\n",
                 "IFC4");
  build_representation_maps(f.bctx);
  EXPECT_EQ(instance_boxes(f, 60), "2.5..3.5 -0.5..0.5 -0.5..0.5");
  EXPECT_EQ(instance_boxes(f, 61), "5.5..6.5 -0.5..0.5 9.5..10.5");
  // Each map is built once, whoever holds it.
  EXPECT_EQ(f.bctx.prototypes.size(), 3u);
}

TEST(RepresentationMaps, NestedMirrorsKeepTheirFacesOutward) {
  SynthFixture f(std::string(kCubeMap) +
                     "#6=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,-1.,$);\n"
                     "#51=IFCMAPPEDITEM(#40,#6);\n#52=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#51));\n"
                     "#50=IFCREPRESENTATIONMAP(#2,#52);\n",
                 "IFC4");
  build_representation_maps(f.bctx);
  const auto& cube = f.bctx.prototypes.at(f.bctx.map_prototypes.at(40).at(0));
  const auto& mirrored = f.bctx.prototypes.at(f.bctx.map_prototypes.at(50).at(0));
  EXPECT_NEAR(signed_volume(mirrored.vertices, mirrored.triangles), signed_volume(cube.vertices, cube.triangles), 1e-12);
}

TEST(RepresentationMaps, NestedItemsKeepTheirColoursElseTakeTheMappedItems) {
  // Inner map #44: a red cube and an uncoloured one. Outer map #50: the inner map through the
  // blue mapped item #51, and an uncoloured cube of its own.
  SynthFixture f(std::string(kCubeMap) +
                     "#42=IFCBLOCK(#4,1.,1.,2.);\n#45=IFCSHAPEREPRESENTATION($,'Body','CSG',(#41,#42));\n"
                     "#44=IFCREPRESENTATIONMAP(#2,#45);\n"
                     "#7=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);\n"
                     "#43=IFCBLOCK(#4,3.,1.,1.);\n"
                     "#51=IFCMAPPEDITEM(#44,#7);\n#52=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#51,#43));\n"
                     "#50=IFCREPRESENTATIONMAP(#2,#52);\n#60=IFCMAPPEDITEM(#50,#7);\n",
                 "IFC4");
  const core::Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
  f.bctx.item_colors[41] = red;
  f.bctx.item_colors[51] = blue;
  build_representation_maps(f.bctx);
  std::vector<core::IfcGeometry> out;
  instance_mapped_item(f.bctx, f.entity(60), testing::kLocalFrame, green, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(std::get<core::Instance>(out[0]).color, red);
  EXPECT_EQ(std::get<core::Instance>(out[1]).color, blue);
  EXPECT_EQ(std::get<core::Instance>(out[2]).color, green);  // the element's, at the product
  EXPECT_EQ(placed_boxes(f.bctx, out),
            "-0.5..0.5 -0.5..0.5 -0.5..0.5; -0.5..0.5 -0.5..0.5 -0.5..1.5; -0.5..2.5 -0.5..0.5 -0.5..0.5");
}

TEST(RepresentationMaps, MapsHoldingThemselvesEnd) {
  // #50 holds #55 and a cube, #55 holds #50 and a cube, #58 holds itself.
  SynthFixture f(std::string(kCubeMap) +
                     "#7=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);\n"
                     "#51=IFCMAPPEDITEM(#55,#7);\n#52=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#51,#41));\n"
                     "#50=IFCREPRESENTATIONMAP(#2,#52);\n"
                     "#56=IFCMAPPEDITEM(#50,#7);\n#57=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#56,#41));\n"
                     "#55=IFCREPRESENTATIONMAP(#2,#57);\n"
                     "#59=IFCMAPPEDITEM(#58,#7);\n#54=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#59));\n"
                     "#58=IFCREPRESENTATIONMAP(#2,#54);\n",
                 "IFC4");
  build_representation_maps(f.bctx);
  // Whichever of #50 and #55 is built first holds only its cube, the other both cubes.
  const std::size_t a = f.bctx.prototypes.at(f.bctx.map_prototypes.at(50).at(0)).triangles.size();
  const std::size_t b = f.bctx.prototypes.at(f.bctx.map_prototypes.at(55).at(0)).triangles.size();
  EXPECT_EQ(std::min(a, b), 12u);
  EXPECT_EQ(std::max(a, b), 24u);
  EXPECT_TRUE(f.bctx.map_prototypes.at(58).empty());
}

TEST(RepresentationMaps, DoublingNestsStaySmall) {
  // Map #1000 + k holds two mapped items of map #1000 + k − 1, forty levels above the cube map:
  // 2^40 cubes if every level were expanded.
  std::string data(kCubeMap);
  data += "#7=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);\n";
  for (int k = 1; k <= 40; ++k) {
    const std::string below = k == 1 ? "#40" : "#" + std::to_string(1000 + k - 1);
    const std::string id = std::to_string(1000 + k);
    data += "#" + std::to_string(2000 + 2 * k) + "=IFCMAPPEDITEM(" + below + ",#7);\n";
    data += "#" + std::to_string(2001 + 2 * k) + "=IFCMAPPEDITEM(" + below + ",#7);\n";
    data += "#" + std::to_string(3000 + k) + "=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#" +
            std::to_string(2000 + 2 * k) + ",#" + std::to_string(2001 + 2 * k) + "));\n";
    data += "#" + id + "=IFCREPRESENTATIONMAP(#2,#" + std::to_string(3000 + k) + ");\n";
  }
  SynthFixture f(data, "IFC4");
  build_representation_maps(f.bctx);
  std::size_t bytes = 0;
  for (const core::MeshPrototype& p : f.bctx.prototypes) {
    bytes += p.vertices.size() * sizeof(core::Point3) + p.triangles.size() * sizeof(core::Triangle);
  }
  EXPECT_LE(bytes, std::size_t{65} << 20);
  // The lower levels are whole: level 10 holds 2^10 cubes.
  EXPECT_EQ(f.bctx.prototypes.at(f.bctx.map_prototypes.at(1010).at(0)).triangles.size(), 12u << 10);
  EXPECT_TRUE(f.bctx.map_prototypes.contains(1040));
}

// Maps sharing one representation that lists a point hundreds of times, besides the cube and
// a mapped item of the cube map: the representation is walked once however many maps name
// it, and each map holds both cubes.
TEST(RepresentationMaps, MapsSharingARepresentationWalkItOnce) {
  const auto build = [](int maps) {
    std::string points;
    for (int k = 0; k < 200; ++k) points += ",#1";
    std::string data = std::string(kCubeMap) + "#7=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);\n"
                       "#51=IFCMAPPEDITEM(#40,#7);\n"
                       "#52=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#41,#51" + points + "));\n";
    for (int m = 0; m < maps; ++m) data += "#" + std::to_string(1000 + m) + "=IFCREPRESENTATIONMAP(#2,#52);\n";
    SynthFixture f(data, "IFC4");
    build_representation_maps(f.bctx);
    int whole = 0;
    for (int m = 0; m < maps; ++m) {
      const auto& held = f.bctx.map_prototypes.at(static_cast<std::uint32_t>(1000 + m));
      if (held.size() == 1 && f.bctx.prototypes.at(held[0]).triangles.size() == 24) ++whole;
    }
    EXPECT_EQ(whole, maps);
    return f.bctx.walks.looked_up;
  };
  EXPECT_EQ(build(300), build(100));
}

// `products` products without a project, so each a root of its own, sharing one product shape
// whose mapped item places a map holding a prism on a `corners`-gon.
std::string shared_prototype_file(int products, int corners) {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
      "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCAXIS2PLACEMENT3D(#1,$,$);\n#3=IFCDIRECTION((0.,0.,1.));\n";
  std::string ring;
  for (int k = 0; k < corners; ++k) {
    const double a = 6.283185307179586 * k / corners;
    text += "#" + std::to_string(100 + k) + "=IFCCARTESIANPOINT((" + std::to_string(std::cos(a)) + "," +
            std::to_string(std::sin(a)) + "));\n";
    ring += "#" + std::to_string(100 + k) + ",";
  }
  text += "#10=IFCPOLYLINE((" + ring + "#100));\n#11=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#10);\n"
          "#12=IFCEXTRUDEDAREASOLID(#11,#2,#3,1.);\n"
          "#13=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#12));\n#14=IFCREPRESENTATIONMAP(#2,#13);\n"
          "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);\n#16=IFCMAPPEDITEM(#14,#15);\n"
          "#17=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#16));\n"
          "#18=IFCPRODUCTDEFINITIONSHAPE($,$,(#17));\n";
  for (int r = 0; r < products; ++r) {
    text += "#" + std::to_string(100000 + r) + "=IFCBUILDINGELEMENTPROXY('" + std::to_string(r) +
            "',$,$,$,$,$,#18,$,$);\n";
  }
  return text + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// A prototype is built, placed in its map and boxed once however many roots place it: what a
// root costs, in steps and in boxes worked out, does not depend on the prototype's size.
TEST(RepresentationMaps, RootsPlacingAPrototypeCostTheSameWhateverItsSize) {
  struct Read {
    std::uint64_t steps;
    std::size_t boxes;
    std::optional<core::Aabb> box;
  };
  const auto read = [](int products, int corners) {
    const std::string text = shared_prototype_file(products, corners);
    core::ExpansionBudget budget(core::resolved_limits({}, text.size()));
    const auto doc = parse_ifc_str(text, {}, budget);
    EXPECT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->roots.size(), static_cast<std::size_t>(products));
    core::PrototypeBoxes boxes(doc->prototypes);
    const auto box = core::bounds(*doc, boxes);
    return Read{budget.work_used(), boxes.computed(), box};
  };
  const Read small_few = read(10, 8), small_many = read(200, 8);
  const Read large_few = read(10, 400), large_many = read(200, 400);
  EXPECT_EQ(large_many.steps - large_few.steps, small_many.steps - small_few.steps);
  EXPECT_GT(large_few.steps, small_few.steps);
  for (const Read& r : {small_few, small_many, large_few, large_many}) {
    EXPECT_EQ(r.boxes, 1u);
    ASSERT_TRUE(r.box);
    EXPECT_EQ(r.box->max.z, 1.0);
  }
}

TEST(ColourKey, EightBitChannels) {
  EXPECT_EQ(color_key(core::Rgba{0.5004f, 0.5f, 2.0f, -1.0f}), (std::array<std::uint8_t, 4>{127, 127, 255, 0}));
  EXPECT_EQ(color_key(core::Rgba{1.0f, 0.0f, std::nanf(""), 0.999f}), (std::array<std::uint8_t, 4>{255, 0, 0, 254}));
}

}  // namespace
}  // namespace brelo::ifc
