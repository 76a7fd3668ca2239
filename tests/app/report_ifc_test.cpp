/*
 * Tests ifc_report, which renders an IfcDocument as a fixed-layout text report: header lines,
 * prototypes, counts by entity type, roots, combined bounds, the expanded triangle total and
 * unhandled item types. node and unit_cube build small inputs, and each test compares the whole
 * text, or a slice of it, against the expected layout.
 */
#include "app/report_ifc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

using namespace brelo;
using brelo::app::ifc_report;

namespace {

core::IfcNode node(std::string type, std::optional<std::string> name = std::nullopt) {
  core::IfcNode n;
  n.entity_type = std::move(type);
  n.name = std::move(name);
  return n;
}

core::MeshPrototype unit_cube() {
  core::MeshPrototype p;
  // The bits of i give the corners: i = 5 (binary 101) gives (1, 0, 1). The 12 default triangles
  // matter only for their count.
  for (int i = 0; i < 8; ++i) p.vertices.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  p.triangles.resize(12);
  return p;
}

}  // namespace

TEST(IfcReport, EverySection) {
  core::IfcDocument doc;
  doc.schema = "IFC4X3_ADD2";
  doc.source_application = "Modeller 5";
  doc.units.angular_unit = core::AngularUnit::DecimalDegrees;
  doc.coordinate_system.name = "CH1903+ / LV95";
  doc.coordinate_system.epsg_code = 2056;
  doc.prototypes = {unit_cube(), core::MeshPrototype{}};
  // 123456 vertices and no triangles, to check that the count columns widen.
  doc.prototypes[1].vertices.resize(123456);

  // Two meshes and a polyline: one node, one geometry-bearing node.
  auto wall = node("IFCWALL", "W1");
  core::Mesh first;
  first.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
  first.triangles = {{{0, 1, 2}}};
  core::Mesh second;
  second.vertices = {{0, 0, 0}};
  second.triangles = {{{0, 0, 0}}, {{0, 0, 0}}};
  // One geometry-bearing node with three geometries. Its meshes add 1 + 2 triangles, degenerate
  // ones included, and the door's instance of the cube adds 12, which makes the total of 15.
  wall.geometries = {first, second, core::Polyline{{{-1, 5, 2}, {-1, 5, -4}}}};
  auto door = node("IFCDOOR");
  core::Instance placed;
  placed.prototype = 0;
  placed.transform[3] = 10;
  placed.transform[7] = 20;
  // These entries shift the cube by (10, 20, 30). With the wall's mesh and polyline, that gives x
  // from -1 to 11, y from 0 to 21, z from -4 to 31, and extents of 12 × 21 × 35.
  placed.transform[11] = 30;
  door.geometries.push_back(placed);
  auto storey = node("IFCBUILDINGSTOREY", "Level 1");
  // In all there are 8 nodes (project, storey, four children, odd, site), and 3 of them carry
  // geometry (wall, door, odd). The two IFCWALL nodes count together, and only one of them has
  // geometry.
  storey.children = {wall, node("IFCWALL"), door, node("IfcLowerCase")};
  // An instance of a prototype that does not exist: geometry-bearing, no triangles, no box.
  auto odd = node("IFCWALLSTANDARDCASEWITHAVERYLONGNAME");
  core::Instance missing;
  missing.prototype = 7;
  // It counts as geometry-bearing but adds no triangles and no bounds.
  odd.geometries.push_back(missing);
  auto project = node("IFCPROJECT", "Tower");
  project.children = {storey, odd};
  doc.roots = {project, node("IFCSITE")};
  doc.unhandled_item_types = {"IFCADVANCEDBREP (3\u00d7)", "IFCSECTIONEDSOLID (1\u00d7)"};

  // Types are sorted by byte value, so "IfcLowerCase" comes after every upper-case name. The long
  // name overruns its padded column. A root without a name shows "-".
  EXPECT_EQ(ifc_report("tower.ifc", doc),
            "File:        tower.ifc\n"
            "Schema:      IFC4X3_ADD2\n"
            "Source app:  Modeller 5\n"
            "Units:       Meter / DecimalDegrees\n"
            "Coord sys:   CH1903+ / LV95\n"
            "EPSG:        2056\n"
            "\n"
            "Prototypes:  2\n"
            "  #0       8 verts,    12 tris\n"
            "  #1   123456 verts,     0 tris\n"
            "\n"
            "Entity types (8 nodes, 3 geometry-bearing):\n"
            "  IFCBUILDINGSTOREY                     1  geom=0\n"
            "  IFCDOOR                               1  geom=1\n"
            "  IFCPROJECT                            1  geom=0\n"
            "  IFCSITE                               1  geom=0\n"
            "  IFCWALL                               2  geom=1\n"
            "  IFCWALLSTANDARDCASEWITHAVERYLONGNAME      1  geom=1\n"
            "  IfcLowerCase                          1  geom=0\n"
            "\n"
            "Roots:       2\n"
            "  IFCPROJECT               Tower  (2 children)\n"
            "  IFCSITE                  -  (0 children)\n"
            "\n"
            "Bounds (x/y/z min..max):\n"
            "  x:         -1.000 ..         11.000\n"
            "  y:          0.000 ..         21.000\n"
            "  z:         -4.000 ..         31.000\n"
            "  extents:         12.000 x 21.000 x 35.000\n"
            "\n"
            "Total triangles (expanded): 15\n"
            "\n"
            "Unhandled representation item types (2):\n"
            "  IFCADVANCEDBREP (3\u00d7)\n"
            "  IFCSECTIONEDSOLID (1\u00d7)\n");
}

TEST(IfcReport, AnEmptyDocument) {
  core::IfcDocument doc;
  doc.schema = "IFC2X3";
  // With no optional fields, the Source app, Coord sys and EPSG lines are left out, and the units
  // fall back to Meter / Radians. With no boxes, the bounds section shrinks to its blank separator
  // line.
  EXPECT_EQ(ifc_report("e.ifc", doc),
            "File:        e.ifc\n"
            "Schema:      IFC2X3\n"
            "Units:       Meter / Radians\n"
            "\n"
            "Prototypes:  0\n"
            "\n"
            "Entity types (0 nodes, 0 geometry-bearing):\n"
            "\n"
            "Roots:       0\n"
            "\n"
            "\n"
            "Total triangles (expanded): 0\n");
}

TEST(IfcReport, CoordinateSystemLinesNeverResolveNames) {
  core::CoordinateSystem hcs_only;
  hcs_only.horizontal_coordinate_system_name = "WGS 84 / UTM zone 33N";
  core::CoordinateSystem name_only;
  name_only.name = "WGS 84";
  core::CoordinateSystem code_only;
  code_only.epsg_code = 25832;
  const struct {
    core::CoordinateSystem cs;
    const char* lines;
  } cases[] = {
      {hcs_only, ""},
      {name_only, "Coord sys:   WGS 84\n"},
      {code_only, "EPSG:        25832\n"},
  };
  for (const auto& c : cases) {
    core::IfcDocument doc;
    doc.schema = "IFC4";
    doc.coordinate_system = c.cs;
    const std::string report = ifc_report("m.ifc", doc);
    // Only the header is compared: everything up to and including the first line before a blank
    // line.
    EXPECT_EQ(report.substr(0, report.find("\n\n") + 1),
              std::string("File:        m.ifc\nSchema:      IFC4\nUnits:       Meter / Radians\n") + c.lines);
  }
}

TEST(IfcReport, RootsWithoutABoxAreSkippedAndNaNNeverWins) {
  core::IfcDocument doc;
  doc.schema = "IFC4";
  auto a = node("IFCSITE");
  // The NaN x leaves the x range at 2..4 from the building, but this point's y and z of 1 still
  // raise the y and z maxima. IFCSPACE has no geometry and adds nothing.
  a.geometries.push_back(core::Polyline{{{std::nan(""), 1, 1}}});
  auto b = node("IFCBUILDING");
  b.geometries.push_back(core::Polyline{{{2, -1, 0}, {4, 0, 0}}});
  doc.roots = {a, node("IFCSPACE"), b};
  const std::string report = ifc_report("m.ifc", doc);
  EXPECT_NE(report.find("Bounds (x/y/z min..max):\n"
                        "  x:          2.000 ..          4.000\n"
                        "  y:         -1.000 ..          1.000\n"
                        "  z:          0.000 ..          1.000\n"
                        "  extents:         2.000 x 2.000 x 1.000\n"
                        "\n"
                        "Total triangles (expanded): 0\n"),
            std::string::npos)
      << report;
}
