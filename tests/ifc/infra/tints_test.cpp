#include "ifc/infra/tints.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ifc/infra/referent.hpp"
#include "ifc/scene/document.hpp"
#include "infra/infra_fixture.hpp"
#include "step_fixture.hpp"

namespace brelo::ifc {
namespace {

using core::IfcNode;
using core::Rgba;
using testing::InfraFixture;
using testing::StepFixture;

IfcNode node(std::uint32_t id, std::string type, std::vector<core::IfcGeometry> geometries = {}) {
  IfcNode n;
  n.entity_id = id;
  n.entity_type = std::move(type);
  n.geometries = std::move(geometries);
  return n;
}

core::IfcGeometry mesh(std::optional<Rgba> color = std::nullopt) {
  core::Mesh m;
  m.color = color;
  return m;
}

std::optional<Rgba> color_of(const core::IfcGeometry& g) {
  if (const auto* m = std::get_if<core::Mesh>(&g)) return m->color;
  return std::get<core::Instance>(g).color;
}

TEST(InfrastructureTints, ByType) {
  StepFixture f(
      "#1=IFCCOURSE('g',$,$,$,$,$,$,$,.ballastbed.);\n"
      "#2=IFCCOURSE('g',$,$,$,$,$,$,$,.NOTDEFINED.);\n"
      "#3=IFCCOURSE('g',$,$,$,$,$,$,$,$);\n"
      "#4=IFCCOURSE('g',$,$,$,$,$,$,$,.Armour.);\n"
      "#5=IFCCOURSE('g',$,$,$,$,$,$,$,'SUBBASE');\n"
      "#6=IFCCOURSE('g',$,$,$,$,$,$,$,.SURFACECOURSE.);\n"
      "#7=IFCCOURSE('g',$,$,$,$,$,$,$,.BINDERCOURSE.);\n"
      "#8=IFCCOURSE('g',$,$,$,$,$,$,$,.BASECOURSE.);\n",
      "IFC4X3_ADD2");
  const Rgba red = {1, 0, 0, 1};
  const struct {
    std::uint32_t id;
    const char* type;
    std::optional<Rgba> want;
  } cases[] = {
      {10, "IFCEARTHWORKSFILL", Rgba{0.5f, 0.65f, 0.4f, 0.55f}},
      {11, "IFCEARTHWORKSCUT", Rgba{0.85f, 0.45f, 0.3f, 0.55f}},
      {12, "IFCPAVEMENT", Rgba{0.18f, 0.18f, 0.18f, 1.0f}},
      {13, "IFCKERB", Rgba{0.78f, 0.78f, 0.76f, 1.0f}},
      {1, "IFCCOURSE", Rgba{0.5f, 0.45f, 0.4f, 1.0f}},
      {2, "IFCCOURSE", Rgba{0.55f, 0.55f, 0.55f, 1.0f}},
      {3, "IFCCOURSE", Rgba{0.55f, 0.55f, 0.55f, 1.0f}},
      {4, "IFCCOURSE", Rgba{0.5f, 0.52f, 0.55f, 1.0f}},
      {5, "IFCCOURSE", Rgba{0.55f, 0.55f, 0.55f, 1.0f}},  // a string, not an enumeration
      {6, "IFCCOURSE", Rgba{0.18f, 0.18f, 0.18f, 1.0f}},
      {7, "IFCCOURSE", Rgba{0.3f, 0.3f, 0.28f, 1.0f}},
      {8, "IFCCOURSE", Rgba{0.55f, 0.48f, 0.4f, 1.0f}},
      {99, "IFCCOURSE", Rgba{0.55f, 0.55f, 0.55f, 1.0f}},  // not in the file
      {14, "IFCWALL", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " #" + std::to_string(c.id));
    // Under a pavement without geometry: the parent's colour never passes down.
    IfcNode parent = node(20, "IFCPAVEMENT");
    core::Instance instance;
    core::Polyline line;
    parent.children.push_back(node(c.id, c.type, {mesh(), mesh(red), instance, line}));
    tint_earthworks(parent);
    tint_courses(parent, f.ctx);
    const IfcNode& n = parent.children[0];
    EXPECT_EQ(color_of(n.geometries[0]), c.want);
    EXPECT_EQ(color_of(n.geometries[1]), red);
    EXPECT_EQ(color_of(n.geometries[2]), c.want);
    EXPECT_TRUE(parent.geometries.empty());
  }
}

TEST(InfrastructureTints, FacilityType) {
  StepFixture f(
      "#1=IFCROAD('g',$,$,$,$,$,$,$,$,.MOTORWAY.);\n"
      "#2=IFCROAD('g',$,$,$,'  Forest track \t',$,$,$,$,.userdefined.);\n"
      "#3=IFCBRIDGE('g',$,$,$,$,$,$,$,$,.USERDEFINED.);\n"
      "#4=IFCRAILWAY('g',$,$,$,'   ',$,$,$,$,.USERDEFINED.);\n"
      "#5=IFCMARINEFACILITY('g',$,$,$,$,$,$,$,$,.NOTDEFINED.);\n"
      "#6=IFCRAILWAY('g',$,$,$,$,$,$,$,$,$);\n"
      "#7=IFCBRIDGE('g',$,$,$,$,$,$,$,$,.Arched.);\n"
      "#8=IFCWALL('g',$,$,$,$,$,$,$,$,.MOTORWAY.);\n",
      "IFC4X3_ADD2");
  const struct {
    std::uint32_t id;
    const char* type;
    const char* want;  // null: no property
  } cases[] = {
      {1, "IFCROAD", "MOTORWAY"},   {2, "IFCROAD", "Forest track"}, {3, "IFCBRIDGE", nullptr},
      {4, "IFCRAILWAY", nullptr},   {5, "IFCMARINEFACILITY", nullptr}, {6, "IFCRAILWAY", nullptr},
      {7, "IFCBRIDGE", "Arched"},   {8, "IFCWALL", nullptr},          {99, "IFCROAD", nullptr},
  };
  for (const auto& c : cases) {
    IfcNode root = node(50, "IFCPROJECT");
    root.children.push_back(node(c.id, c.type));
    surface_facility_type(root, f.ctx);
    surface_facility_type(root, f.ctx);  // a second run adds nothing
    const auto& rows = root.children[0].properties;
    if (!c.want) {
      EXPECT_TRUE(rows.empty()) << c.id;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.id;
    EXPECT_EQ(rows[0], (core::IfcProperty{"IFC4.3", "Predefined Type", c.want}));
  }
}

// The passes run over the finished document.
TEST(InfrastructureTints, InTheDocument) {
  StepFixture f(
      "#1=IFCPROJECT('0123456789abcdefghijkl',$,$,$,$,$,$,$,$);\n"
      "#2=IFCROAD('g',$,$,$,$,$,$,$,$,.MOTORWAY.);\n"
      "#3=IFCRELAGGREGATES('g',$,$,$,#1,(#2));\n",
      "IFC4X3_ADD2");
  const auto doc = build_document(f.file).value();
  ASSERT_EQ(doc.roots.size(), 1u);
  ASSERT_EQ(doc.roots[0].children.size(), 1u);
  EXPECT_EQ(doc.roots[0].children[0].properties,
            (std::vector<core::IfcProperty>{{"IFC4.3", "Predefined Type", "MOTORWAY"}}));
}

TEST(ReferentMarker, AxisCross) {
  InfraFixture metres("#1=IFCREFERENT('g',$,$,$,$,$,$,$);\n");
  const auto lines = synth_referent_marker(metres.bctx, metres.entity(1), core::kIdentity4);
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<core::Point3> want[] = {{{0, -1, 0}, {0, 1, 0}}, {{-1, 0, 0}, {1, 0, 0}}, {{0, 0, -1}, {0, 0, 1}}};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(std::get<core::Polyline>(lines[i]).points, want[i]);
  // One metre in a millimetre file is 1000 units; the node matrix places the cross.
  InfraFixture millimetres("#1=IFCREFERENT('g',$,$,$,$,$,$,$);\n", 0.001);
  const core::Matrix4 m = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
  const auto placed = synth_referent_marker(millimetres.bctx, millimetres.entity(1), m);
  EXPECT_EQ(std::get<core::Polyline>(placed[0]).points, (std::vector<core::Point3>{{10, -980, 30}, {10, 1020, 30}}));
  EXPECT_EQ(std::get<core::Polyline>(placed[2]).points, (std::vector<core::Point3>{{10, 20, -970}, {10, 20, 1030}}));
}

}  // namespace
}  // namespace brelo::ifc
