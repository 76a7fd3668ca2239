#include "ifc/context/relations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ifc/reader.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

std::vector<std::uint32_t> list(std::span<const std::uint32_t> s) { return {s.begin(), s.end()}; }

TEST(IdMultiMap, FinishDistinctKeepsTheFirstOfEachPairInOrder) {
  IdMultiMap m;
  for (const auto& [k, v] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {5, 9}, {3, 1}, {5, 7}, {5, 9}, {3, 1}, {5, 8}, {5, 7}, {4, 2}}) {
    m.add(k, v);
  }
  m.finish_distinct();
  EXPECT_EQ(list(m[5]), (std::vector<std::uint32_t>{9, 7, 8}));
  EXPECT_EQ(list(m[3]), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(list(m[4]), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(list(m.values()), (std::vector<std::uint32_t>{1, 2, 9, 7, 8}));
}

// The openings of an element in the order their relationships come, each once; other maps keep
// a pair stated twice.
TEST(Relations, AnOpeningNamedAgainIsRecordedOnce) {
  const testing::StepFixture f(
      "#80=IFCRELVOIDSELEMENT('g',$,$,$,#60,#71);\n#81=IFCRELVOIDSELEMENT('g',$,$,$,#60,#70);\n"
      "#82=IFCRELVOIDSELEMENT('g',$,$,$,#60,#71);\n#83=IFCRELVOIDSELEMENT('g',$,$,$,#61,#71);\n"
      "#84=IFCRELVOIDSELEMENT('g',$,$,$,#60,#70);\n"
      "#90=IFCRELDEFINESBYTYPE('g',$,$,$,(#60,#60),#99);\n");
  const Relations r = build_relations(*f.file.table);
  EXPECT_EQ(list(r.openings[60]), (std::vector<std::uint32_t>{71, 70}));
  EXPECT_EQ(list(r.openings[61]), (std::vector<std::uint32_t>{71}));
  EXPECT_EQ(list(r.type_relations[60]), (std::vector<std::uint32_t>{90, 90}));
}

// A wall and its opening related by `times` identical relationships.
std::string wall_voided(int times) {
  std::string out =
      "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
      "#1=IFCPROJECT('0123456789012345678901',$,'Project',$,$,$,$,$,$);\n"
      "#4=IFCBUILDINGSTOREY('0123456789012345678902',$,'Level 1',$,$,$,$,$,.ELEMENT.,0.);\n"
      "#5=IFCRELAGGREGATES('0123456789012345678903',$,$,$,#1,(#4));\n"
      "#6=IFCRELCONTAINEDINSPATIALSTRUCTURE('0123456789012345678904',$,$,$,(#40),#4);\n"
      "#7=IFCDIRECTION((0.,0.,1.));\n#8=IFCCARTESIANPOINT((0.,0.,0.));\n#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
      "#40=IFCWALL('0123456789012345678940',$,'Wall',$,$,#42,#45,$,$);\n"
      "#42=IFCLOCALPLACEMENT($,#9);\n#45=IFCPRODUCTDEFINITIONSHAPE($,$,(#46));\n"
      "#46=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#48));\n"
      "#47=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.0,0.2);\n#48=IFCEXTRUDEDAREASOLID(#47,#9,#7,3.0);\n"
      "#60=IFCOPENINGELEMENT('0123456789012345678960',$,'Opening',$,$,#61,#64,$,.OPENING.);\n"
      "#62=IFCCARTESIANPOINT((-0.5,0.,1.0));\n#63=IFCAXIS2PLACEMENT3D(#62,$,$);\n#61=IFCLOCALPLACEMENT(#42,#63);\n"
      "#64=IFCPRODUCTDEFINITIONSHAPE($,$,(#65));\n#65=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#67));\n"
      "#66=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.0,1.2);\n#67=IFCEXTRUDEDAREASOLID(#66,#9,#7,1.0);\n";
  for (int k = 0; k < times; ++k) out += "#" + std::to_string(100 + k) + "=IFCRELVOIDSELEMENT('g',$,$,$,#40,#60);\n";
  return out + "ENDSEC;\nEND-ISO-10303-21;\n";
}

TEST(Relations, AWallVoidedByOneOpeningManyTimesIsCutOnce) {
  const auto once = parse_ifc_str(wall_voided(1));
  ASSERT_TRUE(once);
  const auto& want = std::get<core::Mesh>(once->roots.at(0).children.at(0).children.at(0).geometries.at(0));
  const auto uncut = parse_ifc_str(wall_voided(0));
  ASSERT_TRUE(uncut);
  EXPECT_NE(std::get<core::Mesh>(uncut->roots[0].children[0].children[0].geometries[0]).triangles.size(),
            want.triangles.size());
  for (const int times : {2, 9, 40}) {
    const auto doc = parse_ifc_str(wall_voided(times));
    ASSERT_TRUE(doc) << times;
    const auto& got = std::get<core::Mesh>(doc->roots.at(0).children.at(0).children.at(0).geometries.at(0));
    EXPECT_EQ(got.vertices, want.vertices) << times;
    EXPECT_EQ(got.triangles, want.triangles) << times;
  }
}

}  // namespace
}  // namespace brelo::ifc
