// The reads of a build are steps of the file's work: a use of a shared entity reads what it
// uses of the entity's lists, not the whole of them, and a file whose reads pass its work is
// refused with the budget's message.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/budget.hpp"
#include "ifc/reader.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::steps_of;

constexpr std::string_view kHead =
    "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
    "#1=IFCPROJECT('0123456789012345678901',$,'Project',$,$,$,$,(#20),$);\n"
    "#4=IFCBUILDINGSTOREY('0123456789012345678902',$,'Level 1',$,$,$,$,$,.ELEMENT.,0.);\n"
    "#5=IFCRELAGGREGATES('0123456789012345678903',$,$,$,#1,(#4));\n"
    "#6=IFCRELCONTAINEDINSPATIALSTRUCTURE('0123456789012345678904',$,$,$,(#40),#4);\n"
    "#7=IFCDIRECTION((0.,0.,1.));\n#8=IFCCARTESIANPOINT((0.,0.,0.));\n#9=IFCAXIS2PLACEMENT3D(#8,$,$);\n"
    "#20=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#9,$);\n#42=IFCLOCALPLACEMENT($,#9);\n"
    "#40=IFCBUILDINGELEMENTPROXY('0123456789012345678940',$,'Proxy',$,$,#42,#45,$,$);\n";
constexpr std::string_view kTail = "ENDSEC;\nEND-ISO-10303-21;\n";

// "(ref,ref,…)", `times` of them.
std::string listed(std::string_view ref, std::size_t times) {
  std::string out = "(";
  for (std::size_t k = 0; k < times; ++k) {
    if (k > 0) out += ',';
    out += ref;
  }
  return out + ")";
}

// A product whose shape lists a 'GeometricCurveSet' representation `uses` times, each holding
// one IfcPolyline of `points` points `uses` times: every item is checked for plan linework. With
// `body`, a block beside them gives the product its geometry, so that the linework is only
// checked, not drawn.
std::string plan_curves(std::size_t points, std::size_t uses, bool body) {
  std::string text(kHead);
  text += "#2=IFCCARTESIANPOINT((0.,0.));\n#3=IFCPOLYLINE" + listed("#2", points) + ";\n";
  text += "#46=IFCSHAPEREPRESENTATION(#20,'Plan','GeometricCurveSet'," + listed("#3", uses) + ");\n";
  text += "#47=IFCSHAPEREPRESENTATION(#20,'Body','CSG',(#48));\n#48=IFCBLOCK(#9,1.,1.,1.);\n";
  text += "#45=IFCPRODUCTDEFINITIONSHAPE($,$,(" + std::string(body ? "#47," : "") + listed("#46", uses).substr(1) + ");\n";
  return text + std::string(kTail);
}

// An IfcMappedItem whose operator's LocalOrigin is a point of `coordinates` numbers, listed
// `uses` times by a representation listed `uses` times; its map holds no mesh.
std::string mapped_origins(std::size_t coordinates, std::size_t uses) {
  std::string text(kHead);
  text += "#50=IFCSHAPEREPRESENTATION(#20,'Body','Tessellation',());\n#51=IFCREPRESENTATIONMAP(#9,#50);\n";
  std::string numbers = "(";
  for (std::size_t k = 0; k < coordinates; ++k) numbers += k == 0 ? "0" : ",0";
  text += "#52=IFCCARTESIANPOINT(" + numbers + "));\n";
  text += "#53=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#52,1.,$);\n#3=IFCMAPPEDITEM(#51,#53);\n";
  text += "#46=IFCSHAPEREPRESENTATION(#20,'Body','MappedRepresentation'," + listed("#3", uses) + ");\n";
  text += "#45=IFCPRODUCTDEFINITIONSHAPE($,$," + listed("#46", uses) + ");\n";
  return text + std::string(kTail);
}

// Each of a few hundred uses of a long shared list reads the few elements it needs: a plan
// check the polyline's first point, a mapped item its operator's three coordinates. Lists ten
// times longer cost each use nothing more; read whole, they would cost 90,000 uses each
// thousands of steps more.
TEST(ReadWork, UsesOfALongListReadWhatTheyUse) {
  constexpr std::size_t kUses = 300;
  const struct {
    std::string_view name;
    std::string (*file)(std::size_t length);
  } rows[] = {
      {"plan curves", [](std::size_t n) { return plan_curves(n, kUses, true); }},
      {"mapped origins", [](std::size_t n) { return mapped_origins(n, kUses); }},
  };
  for (const auto& row : rows) {
    const std::uint64_t short_list = steps_of(row.file(300));
    const std::uint64_t long_list = steps_of(row.file(3000));
    EXPECT_GT(short_list, kUses * kUses) << row.name;
    EXPECT_EQ(long_list, short_list) << row.name;
  }
}

// A loop that reads a long shared list at each use (the linework drawn, every point of the
// polyline at each of 90,000 items) stops where the reads pass the file's work, and the file
// is refused with the budget's message.
TEST(ReadWork, ReadsPastTheWorkRefuseTheFile) {
  const std::string text = plan_curves(1000, 300, false);
  constexpr std::uint64_t kLimit = 100'000;
  core::ExpansionBudget budget(core::resolved_limits(core::ExpansionLimits{0, kLimit}, text.size()));
  const auto refused = parse_ifc_str(text, {}, budget);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "STEP/IFC parse error at byte 0: document takes more than 100000 steps to build");
  EXPECT_EQ(budget.work_used(), kLimit);
}

}  // namespace
}  // namespace brelo::ifc
