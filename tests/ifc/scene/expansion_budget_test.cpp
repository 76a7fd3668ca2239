// What a STEP file's document takes is counted as the tree is built: each node, each copy of
// a shared product shape, each instance of a representation map (its prototype once), and
// the geometry generated from a few numbers. A file is refused at a limit one byte short of
// what it takes, and loads at exactly that.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include "core/budget.hpp"
#include "ifc/reader.hpp"

namespace brelo::ifc {
namespace {

std::string step(std::string_view schema, const std::string& data) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('x','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('" +
         std::string(schema) + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// A project #1 aggregating site #8 on placement #4, representation context #5; then
// `products` products #100, #101, ... of the line `product` (with "%" for the id), contained
// in the site; then `more`.
std::string model(std::string_view schema, int products, std::string_view product, std::string_view more) {
  std::string data =
      "#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'p',$,$,$,$,(#5),$);\n#2=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#3=IFCAXIS2PLACEMENT3D(#2,$,$);\n#4=IFCLOCALPLACEMENT($,#3);\n"
      "#5=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#3,$);\n"
      "#8=IFCSITE('1YvctVUKr0kugbFTf53O9L',$,'s',$,$,#4,$,$,.ELEMENT.,$,$,$,$,$);\n"
      "#9=IFCRELAGGREGATES('2YvctVUKr0kugbFTf53O9L',$,$,$,#1,(#8));\n";
  std::string ids;
  for (int k = 0; k < products; ++k) {
    const std::string id = std::to_string(100 + k);
    std::string line(product);
    line.replace(line.find('%'), 1, id);
    data += "#" + id + "=" + line + "\n";
    ids += (k ? ",#" : "#") + id;
  }
  data += "#99=IFCRELCONTAINEDINSPATIALSTRUCTURE('3YvctVUKr0kugbFTf53O9L',$,$,$,(" + ids + "),#8);\n";
  return step(schema, data + std::string(more));
}

bool loads(const std::string& text, std::uint64_t limit) {
  return parse_ifc_str(text, {}, core::ExpansionLimits{limit, 0}).has_value();
}

// The least limit at which the file loads; the file is refused at every smaller one.
std::uint64_t least_limit(const std::string& text) {
  std::uint64_t refused = 0, loaded = std::uint64_t{1} << 32;
  EXPECT_TRUE(loads(text, loaded));
  while (loaded - refused > 1) {
    const std::uint64_t mid = refused + (loaded - refused) / 2;
    (loads(text, mid) ? loaded : refused) = mid;
  }
  return loaded;
}

// A tetrahedron of 4 points and 4 triangles.
constexpr std::string_view kTetrahedron =
    "#10=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.),(0.,0.,1.)),$);\n"
    "#11=IFCTRIANGULATEDFACESET(#10,$,.T.,((1,3,2),(1,2,4),(2,3,4),(3,1,4)),$);\n";

// One product shape #13 over the tetrahedron, shared by every product.
std::string shared_shape(int products) {
  return model("IFC4", products, "IFCBUILDINGELEMENTPROXY('%',$,'b',$,$,#4,#13,$,$);",
               std::string(kTetrahedron) +
                   "#12=IFCSHAPEREPRESENTATION(#5,'Body','Tessellation',(#11));\n"
                   "#13=IFCPRODUCTDEFINITIONSHAPE($,$,(#12));\n");
}

// The tetrahedron as representation map #20, placed by a mapped item #22 that every product's
// shape #24 holds.
std::string mapped_shape(int products) {
  return model("IFC4", products, "IFCBUILDINGELEMENTPROXY('%',$,'b',$,$,#4,#24,$,$);",
               std::string(kTetrahedron) +
                   "#12=IFCSHAPEREPRESENTATION(#5,'Body','Tessellation',(#11));\n"
                   "#20=IFCREPRESENTATIONMAP(#3,#12);\n#21=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#2,$,$);\n"
                   "#22=IFCMAPPEDITEM(#20,#21);\n#23=IFCSHAPEREPRESENTATION(#5,'Body','MappedRepresentation',(#22));\n"
                   "#24=IFCPRODUCTDEFINITIONSHAPE($,$,(#23));\n");
}

// The mapped tetrahedron of every product voided by an opening of its own, a block #32 over
// its corner at x 0.5 … 2 (`reaching`) or at x 5 … 6.5, away from it.
std::string voided_mapped_shape(int products, bool reaching) {
  std::string more = std::string(kTetrahedron) +
                     "#12=IFCSHAPEREPRESENTATION(#5,'Body','Tessellation',(#11));\n"
                     "#20=IFCREPRESENTATIONMAP(#3,#12);\n#21=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#2,$,$);\n"
                     "#22=IFCMAPPEDITEM(#20,#21);\n#23=IFCSHAPEREPRESENTATION(#5,'Body','MappedRepresentation',(#22));\n"
                     "#24=IFCPRODUCTDEFINITIONSHAPE($,$,(#23));\n"
                     "#30=IFCCARTESIANPOINT((" + std::string(reaching ? "0.5" : "5.") + ",-1.,-1.));\n#31=IFCAXIS2PLACEMENT3D(#30,$,$);\n"
                     "#32=IFCBLOCK(#31,2.,3.,3.);\n#33=IFCSHAPEREPRESENTATION(#5,'Body','CSG',(#32));\n"
                     "#34=IFCPRODUCTDEFINITIONSHAPE($,$,(#33));\n";
  for (int k = 0; k < products; ++k) {
    const std::string opening = std::to_string(200 + k);
    more += "#" + opening + "=IFCOPENINGELEMENT('4YvctVUKr0kugbFTf5" + opening + "',$,'o',$,$,#4,#34,$,$);\n#" +
            std::to_string(300 + k) + "=IFCRELVOIDSELEMENT('5YvctVUKr0kugbFTf5" + opening + "',$,$,$,#" +
            std::to_string(100 + k) + ",#" + opening + ");\n";
  }
  return model("IFC4", products, "IFCBUILDINGELEMENTPROXY('%',$,'b',$,$,#4,#24,$,$);", more);
}

// IFC2X3 stair flights of `risers` risers and an empty body.
std::string flights(int products, int risers) {
  return model("IFC2X3", products,
               "IFCSTAIRFLIGHT('%',$,'f',$,$,#4,#13,$," + std::to_string(risers) + "," + std::to_string(risers) +
                   ",0.18,0.28);",
               "#12=IFCSHAPEREPRESENTATION(#5,'Body','SweptSolid',());\n#13=IFCPRODUCTDEFINITIONSHAPE($,$,(#12));\n");
}

TEST(ExpansionBudget, EachProductTakesItsNodeAndItsCopy) {
  const struct {
    std::string name;
    std::string (*file)(int);
    // What one more product takes at least: its node and what it holds.
    std::uint64_t per_product;
    // Whether that is all it takes.
    bool exact;
  } cases[] = {
      // The shared shape is copied into every product's node.
      {"shared product shape", shared_shape, core::kNodeBytes + core::mesh_bytes(4, 4), false},
      // The prototype is taken once; each product takes its node and an instance.
      {"mapped item", mapped_shape, core::kNodeBytes + core::kInstanceBytes, true},
      // Ten risers of eight corners and twelve triangles each.
      {"stair flight", [](int n) { return flights(n, 10); }, core::kNodeBytes + core::mesh_bytes(80, 120), true},
  };
  for (const auto& c : cases) {
    const std::uint64_t three = least_limit(c.file(3));
    const std::uint64_t four = least_limit(c.file(4));
    if (c.exact) {
      EXPECT_EQ(four - three, c.per_product) << c.name;
    } else {
      EXPECT_GE(four - three, c.per_product) << c.name;
    }
    EXPECT_TRUE(loads(c.file(4), four)) << c.name;
    const auto refused = parse_ifc_str(c.file(4), {}, core::ExpansionLimits{four - 1, 0});
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(refused.error(), (parse::ParseError::Step{
                                   0, "document expands to more than " + std::to_string(four - 1) + " bytes"}))
        << c.name;
  }
}

// An instance that an opening reaches is copied out of its prototype into a mesh of its
// product, and that copy is counted as every other; one it does not reach stays an instance.
TEST(ExpansionBudget, AnInstanceAnOpeningCutsTakesItsCopy) {
  const std::uint64_t apart = least_limit(voided_mapped_shape(4, false));
  const std::uint64_t cut = least_limit(voided_mapped_shape(4, true));
  EXPECT_EQ(cut - apart, 4 * core::mesh_bytes(4, 4));
  const auto doc = parse_ifc_str(voided_mapped_shape(4, true), {}, core::ExpansionLimits{cut, 0});
  ASSERT_TRUE(doc.has_value());
  for (const core::IfcNode& product : doc->roots.at(0).children.at(0).children) {
    EXPECT_TRUE(std::holds_alternative<core::Mesh>(product.geometries.at(0))) << product.name.value_or("");
  }
}

// A flight of the largest count asks for its whole mesh before it builds a riser, and the
// walk stops at the first product past the budget: a hundred of them are refused at a
// megabyte.
TEST(ExpansionBudget, LongFlightsRefused) {
  const auto doc = parse_ifc_str(flights(100, 100000), {}, core::ExpansionLimits{1 << 20, 0});
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error(), (parse::ParseError::Step{0, "document expands to more than 1048576 bytes"}));
}

// A product shape that several products share is tessellated once and copied: each product
// holds what it held when every product had a shape of its own over the same items.
TEST(ExpansionBudget, SharedShapeCopiesAsBuiltPerProduct) {
  const std::string items = std::string(kTetrahedron) + "#12=IFCSHAPEREPRESENTATION(#5,'Body','Tessellation',(#11));\n";
  const std::string placements =
      "#30=IFCCARTESIANPOINT((5.,0.,0.));\n#31=IFCAXIS2PLACEMENT3D(#30,$,$);\n#32=IFCLOCALPLACEMENT(#4,#31);\n";
  const std::string shared =
      model("IFC4", 3, "IFCBUILDINGELEMENTPROXY('%',$,'b',$,$,#32,#13,$,$);",
            items + placements + "#13=IFCPRODUCTDEFINITIONSHAPE($,$,(#12));\n");
  std::string own = shared;
  // Each product its own shape over the same representation.
  for (const char* id : {"101", "102"}) {
    const std::string from = "#" + std::string(id) + "=IFCBUILDINGELEMENTPROXY('" + id + "',$,'b',$,$,#32,#13,";
    const std::size_t at = own.find(from);
    ASSERT_NE(at, std::string::npos);
    own.replace(at, from.size(),
                "#" + std::string(id) + "=IFCBUILDINGELEMENTPROXY('" + id + "',$,'b',$,$,#32,#" + id + "0,");
    own.insert(own.find("ENDSEC;\nEND-ISO"), "#" + std::string(id) + "0=IFCPRODUCTDEFINITIONSHAPE($,$,(#12));\n");
  }
  const auto a = parse_ifc_str(shared);
  const auto b = parse_ifc_str(own);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(a->roots.size(), 1u);
  const auto& site_a = a->roots[0].children.at(0);
  const auto& site_b = b->roots[0].children.at(0);
  ASSERT_EQ(site_a.children.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(site_a.children[k].geometries.size(), 1u);
    EXPECT_EQ(site_a.children[k].geometries, site_b.children[k].geometries) << k;
  }
}

}  // namespace
}  // namespace brelo::ifc
