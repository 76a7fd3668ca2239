/*
 * Checks the exact text that landxml_report builds from a LandXmlDocument held in memory. The
 * report has a header (file, version, optional schema, project and coordinate-system lines, then
 * units), count lines for each section, detail rows for surfaces, alignments, instanced meshes,
 * materials and roadways, an optional bounds block, and a closing totals line. Each test fills in
 * a document, renders it and compares the whole report or a slice of it, so column widths,
 * rounding and the Unicode characters used are all fixed here. kEmptyBody and header_of let a test
 * that varies only one part reuse the rest.
 */
#include "app/report_landxml.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

using namespace brelo;
using brelo::app::landxml_report;

namespace {

// The body expected for a document with nothing in it. Every always-printed section shows 0, and
// the lines for plan features, instances, feature dictionary, materials, textures, symbols and
// signature are left out, as is the bounds block.
constexpr const char* kEmptyBody =
    "Surfaces:    0\n"
    "\n"
    "CgPoints:    0\n"
    "Monuments:   0\n"
    "Alignments:  0\n"
    "\n"
    "Parcels:     0\n"
    "Pipe nets:   0  (0 structures, 0 pipes)\n"
    "Press nets:  0  (0 junctions, 0 pipes, 0 appurtenances)\n"
    "Roadways:    0\n"
    "\n"
    "Totals:      0 triangles across 0 surface points\n";

// The header lines of a report: everything before the first blank line.
std::string header_of(const core::LandXmlDocument& doc) {
  // A fixed file name keeps the File line the same in every header compared.
  const std::string report = landxml_report("p.xml", doc);
  // Adding 1 to the position of the first blank line keeps the newline that ends the last header
  // line. If the report had no blank line, npos + 1 would wrap to 0 and the header would come back
  // empty.
  return report.substr(0, report.find("\n\n") + 1);
}

}  // namespace

// A default-constructed document reports version 1.2 and Meter / Radians. It has no points, so no
// bounds block is printed.
TEST(LandXmlReport, AnEmptyDocumentHasNoBoundsAndZeroTotals) {
  const core::LandXmlDocument doc;
  // The path is printed as given, directory included.
  EXPECT_EQ(landxml_report("dir/plan.xml", doc),
            std::string("File:        dir/plan.xml\n"
                        "Version:     1.2\n"
                        "Units:       Meter / Radians\n"
                        "\n") +
                kEmptyBody);
}

TEST(LandXmlReport, HeaderLines) {
  core::LandXmlDocument doc;
  doc.version = core::LandXmlVersion::V1_0;
  // An Application with no name gives no Schema line, and an unset project name gives no Project
  // line.
  doc.application = core::Application{};  // no name: no Schema line
  doc.units.linear_unit = core::LinearUnit::UsSurveyFoot;
  doc.units.angular_unit = core::AngularUnit::DegreesMinutesSeconds;
  EXPECT_EQ(header_of(doc),
            "File:        p.xml\n"
            "Version:     1.0\n"
            "Units:       UsSurveyFoot / DegreesMinutesSeconds\n");

  // The same document is reused, so only the fields changed below differ from the first check.
  // Version Other prints in lower case.
  doc.version = core::LandXmlVersion::Other;
  // The Schema line carries the application name and comes before the Project line.
  doc.application->name = "Civil Designer";
  doc.project.name = "Mill Creek";
  doc.units.linear_unit = core::LinearUnit::InternationalFoot;
  doc.units.angular_unit = core::AngularUnit::Grads;
  EXPECT_EQ(header_of(doc),
            "File:        p.xml\n"
            "Version:     other\n"
            "Schema:      Civil Designer\n"
            "Project:     Mill Creek\n"
            "Units:       InternationalFoot / Grads\n");
}

// Covers the "Coord sys" line, printed only from the name, and the EPSG line. A stored epsg_code
// is printed bare. Otherwise a code is looked up from the horizontal name, then the name, then the
// description, in that order, and marked "(resolved from name)". For example, an unknown "Local
// grid" falls through to "WGS 84", which gives 4326.
TEST(LandXmlReport, CoordinateSystemAndEpsgLines) {
  const std::string utm33 = "WGS 84 / UTM zone 33N";
  // name, desc, epsg_code, horizontal_coordinate_system_name; datum and ellipsoid_name
  auto cs = [](std::optional<std::string> name, std::optional<std::string> desc, std::optional<std::uint32_t> code,
               std::optional<std::string> hcs, std::optional<std::string> datum = std::nullopt) {
    core::CoordinateSystem c;
    c.name = std::move(name);
    c.desc = std::move(desc);
    c.epsg_code = code;
    c.horizontal_coordinate_system_name = std::move(hcs);
    // datum is copied before it is moved into ellipsoid_name, so both fields get the same text.
    // Reversing these two lines would leave datum holding a moved-from value.
    c.datum = datum;
    c.ellipsoid_name = std::move(datum);
    return c;
  };
  const auto none = std::nullopt;
  // Each case gives the lines expected right after the Units line. An empty string means nothing
  // is added to the header.
  const struct {
    const char* what;
    core::CoordinateSystem cs;
    const char* lines;
  } cases[] = {
      {"nothing present", {}, ""},
      {"a stored code wins over names", cs("WGS 84", none, 2193, utm33), "Coord sys:   WGS 84\nEPSG:        2193\n"},
      {"a code alone", cs(none, none, 4326, none), "EPSG:        4326\n"},
      {"only the horizontal name, resolved", cs(none, none, none, utm33), "EPSG:        32633 (resolved from name)\n"},
      {"only the horizontal name, unknown", cs(none, none, none, "Local grid"), ""},
      {"the horizontal name before the name", cs("WGS 84", none, none, utm33),
       "Coord sys:   WGS 84\nEPSG:        32633 (resolved from name)\n"},
      {"an unknown horizontal name falls to the name", cs("WGS 84", none, none, "Local grid"),
       "Coord sys:   WGS 84\nEPSG:        4326 (resolved from name)\n"},
      {"then the description", cs("Site grid", "GDA94 / MGA zone 55", none, none),
       "Coord sys:   Site grid\nEPSG:        28355 (resolved from name)\n"},
      {"fields that are never resolved", cs(none, none, none, none, "WGS 84"), ""},
  };
  // Each case gets a fresh document, and a failure message names the case.
  for (const auto& c : cases) {
    core::LandXmlDocument doc;
    doc.coordinate_system = c.cs;
    EXPECT_EQ(header_of(doc),
              std::string("File:        p.xml\nVersion:     1.2\nUnits:       Meter / Radians\n") + c.lines)
        << c.what;
  }
}

// One document with every section filled, compared against the whole report. Name columns are 20
// wide and longer names simply push the rest of the row along. An empty surf_type prints as TIN
// padded to 6. CL has no stated length, so its length is the sum of its elements: 10.5 + 20.25 =
// 30.750. Totals count 2 triangles across 4 + 2 + 1 = 7 points. The expected bounds match Ground's
// points alone.
TEST(LandXmlReport, EverySection) {
  core::LandXmlDocument doc;
  doc.version = core::LandXmlVersion::V2_0;

  core::Surface ground;
  ground.name = "Ground";
  ground.elev_min = 3.0;
  ground.elev_max = 12.5;
  ground.area_2d_surf = 100.125;  // a tie at two decimals: rounds to the even 100.12
  ground.area_3d_surf = 101.5;
  ground.points = {{100, 200, 3}, {110, 200, 5}, {110, 210, 12.5}, {100, 210, 4}};
  ground.faces = {{{0, 1, 2}}, {{0, 2, 3}}};
  ground.boundaries.resize(1);
  ground.breaklines.resize(2);
  // grid has only a 3D area, so its second line shows area₃ with no elevation.
  core::Surface grid;
  grid.name = "A very long surface name";
  grid.surf_type = "grid";
  grid.elev_min = 1.0;  // without elev_max: no elevation text
  grid.area_3d_surf = 7.0;
  grid.points = {{0, 0, 0}, {1, 1, 1}};
  // bare has elev_min but no elev_max and no areas, so it gets no second line at all.
  core::Surface bare;
  bare.name = "Bare";
  bare.surf_type = "TIN2345";
  bare.elev_min = 1.0;
  bare.points = {{5, 5, 5}};
  doc.surfaces = {ground, grid, bare};

  doc.cg_points.resize(2);
  doc.monuments.resize(1);

  core::Alignment cl;
  cl.name = "CL";
  core::Line line;
  line.length = 10.5;
  core::Curve curve;
  curve.length = 20.25;
  cl.coord_geom = {line, curve};
  cl.profile = core::Profile{};
  cl.sta_equations.resize(1);
  cl.prof_surfs.resize(2);
  core::Alignment ramp;
  ramp.name = "Ramp with a 25-char name!";
  ramp.length = 0.0;  // a stated length wins even over elements that have lengths
  core::Spiral spiral;
  spiral.length = 5.0;
  ramp.coord_geom = {spiral};
  // A nameless alignment prints a blank name column of 20 spaces.
  core::Alignment nameless;
  doc.alignments = {cl, ramp, nameless};

  // Pipe nets total their structures across networks: 2 + 1 = 3.
  doc.parcels.resize(2);
  doc.pipe_networks.resize(2);
  doc.pipe_networks[0].structures.resize(2);
  doc.pipe_networks[0].pipes.resize(1);
  doc.pipe_networks[1].structures.resize(1);
  doc.pressure_pipe_networks.resize(1);
  doc.pressure_pipe_networks[0].junctions.resize(2);
  doc.pressure_pipe_networks[0].pipes.resize(1);
  doc.pressure_pipe_networks[0].appurtenances.resize(3);

  // Roadway rows print alignment_refs padded to 20, or "-" when empty. In the expected text they
  // come after the Signature line, not under the Roadways count.
  core::Roadway main;
  main.name = "Main";
  main.alignment_refs = "CL Ramp";
  main.surfaces.resize(2);
  doc.roadways = {main, core::Roadway{}};

  core::PlanFeature fence;
  // Two polylines holding 3 + 2 = 5 points give "2 polylines, 5 points".
  fence.polylines = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {0, 2, 0}}};
  doc.plan_features = {fence, core::PlanFeature{}};

  core::InstancedMesh lamp;
  lamp.name = "Lamp";
  lamp.prototype.vertices.resize(4);
  lamp.prototype.triangles.resize(2);
  lamp.instances.resize(3);
  // Colour channels print to two decimals with ties going to even: 0.125 becomes 0.12 and 0.375
  // becomes 0.38.
  lamp.color = core::Rgba{1.0f, 0.5f, 0.125f, 0.375f};
  // bench has no instances, so it adds 12 × 0 triangles. World triangles are 2 × 3 from lamp plus
  // 0 = 6, and only lamp counts as coloured.
  core::InstancedMesh bench;
  bench.name = "Bench";
  bench.prototype.vertices.resize(8);
  bench.prototype.triangles.resize(12);
  doc.instanced_meshes = {lamp, bench};

  doc.feature_dictionary.emplace();
  doc.feature_dictionary->version = "2.0";
  doc.feature_dictionary->doc_file_refs.resize(1);
  doc.materials.resize(3);
  doc.materials[0].index = 1;
  doc.materials[0].color = "255,0,0";
  doc.materials[0].texture_image_ref = "brick";  // a texture is shown before a symbol
  doc.materials[0].symbol_ref = "tree";
  // An index wider than 4 columns pushes the colour column right. A colour with neither texture
  // nor symbol ends in "-".
  doc.materials[1].index = 12345;
  doc.materials[1].symbol_ref = "tree";
  doc.materials[2].index = 3;
  doc.materials[2].color = "a-very-long-colour-text";
  // Entries 0 and 2 have a hex_string assigned and count as payload, while entry 1 is never set
  // and counts as the stub.
  doc.texture_images.resize(3);
  doc.texture_images[0].hex_string = "00";
  doc.texture_images[2].hex_string = "";
  doc.symbols.resize(1);
  doc.signature = "<Signature/>";

  EXPECT_EQ(landxml_report("site.xml", doc),
            "File:        site.xml\n"
            "Version:     2.0\n"
            "Units:       Meter / Radians\n"
            "\n"
            "Surfaces:    3\n"
            "  Ground               type=TIN    points=     4  triangles=     2  boundaries=1  breaklines=2\n"
            "                       elev 3.00\u202612.50  area\u2082=100.12, area\u2083=101.50\n"
            "  A very long surface name type=grid   points=     2  triangles=     0  boundaries=0  breaklines=0\n"
            "                       area\u2083=7.00\n"
            "  Bare                 type=TIN2345 points=     1  triangles=     0  boundaries=0  breaklines=0\n"
            "\n"
            "CgPoints:    2\n"
            "Monuments:   1\n"
            "Alignments:  3\n"
            "  CL                   segments=   2  length=    30.750  profile=true  sta_eqs=1  prof_surfs=2\n"
            "  Ramp with a 25-char name! segments=   1  length=     0.000  profile=false  sta_eqs=0  prof_surfs=0\n"
            "                       segments=   0  length=     0.000  profile=false  sta_eqs=0  prof_surfs=0\n"
            "\n"
            "Parcels:     2\n"
            "Pipe nets:   2  (3 structures, 1 pipes)\n"
            "Press nets:  1  (2 junctions, 1 pipes, 3 appurtenances)\n"
            "Roadways:    2\n"
            "PlanFeatures: 2 (2 polylines, 5 points)\n"
            "Instances:   2 prototype(s), 3 instances, 6 world triangles (1 coloured)\n"
            "  Lamp                             prototype: 4 verts, 2 tris  \u00d7 3 instances"
            " color=rgba(1.00, 0.50, 0.12, 0.38)\n"
            "  Bench                            prototype: 8 verts, 12 tris  \u00d7 0 instances\n"
            "FeatureDict: -  v2.0  (1 refs)\n"
            "MaterialTable: 3 entries\n"
            "  index=1    color=255,0,0        texture=brick\n"
            "  index=12345 color=-              symbol=tree\n"
            "  index=3    color=a-very-long-colour-text -\n"
            "TextureImageTable: 3 (2 with hex payload, 1 stub)\n"
            "SymbolTable: 1 (0 with hex payload)\n"
            "Signature:   present (XMLDSig, captured opaquely)\n"
            "  Main                 alignment=CL Ramp              surfaces=2\n"
            "                       alignment=-                    surfaces=0\n"
            "\n"
            "Bounds (x/y/z min..max):\n"
            "  x:        100.000 ..        110.000\n"
            "  y:        200.000 ..        210.000\n"
            "  z:          3.000 ..         12.500\n"
            "  extents:         10.000 x 10.000 x 9.500\n"
            "\n"
            "Totals:      2 triangles across 7 surface points\n");
}

// A second surface line appears only when both elevations are set, or when either area is set. A
// lone elev_min or elev_max prints nothing. -0.001 rounds to "-0.00", keeping its sign.
TEST(LandXmlReport, ASecondSurfaceLineForEachCombinationOfTexts) {
  const struct {
    std::optional<double> elev_min, elev_max, area_2d, area_3d;
    const char* second;
  } cases[] = {
      {1, 2, std::nullopt, std::nullopt, "                       elev 1.00\u20262.00\n"},
      {std::nullopt, 2, std::nullopt, std::nullopt, ""},
      {1, std::nullopt, std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, 5.5, std::nullopt, "                       area\u2082=5.50\n"},
      {-0.001, 0.004, std::nullopt, 2.0, "                       elev -0.00\u20260.00  area\u2083=2.00\n"},
  };
  for (const auto& c : cases) {
    core::LandXmlDocument doc;
    core::Surface s;
    s.name = "S";
    s.elev_min = c.elev_min;
    s.elev_max = c.elev_max;
    s.area_2d_surf = c.area_2d;
    s.area_3d_surf = c.area_3d;
    doc.surfaces = {s};
    const std::string report = landxml_report("p", doc);
    // With no surf_type and no points, the first row shows TIN and all zeros.
    const std::string first = "  S                    type=TIN    points=     0  triangles=     0  boundaries=0  breaklines=0\n";
    const auto at = report.find(first);
    ASSERT_NE(at, std::string::npos);
    // The slice runs from the end of the first row to the newline before the blank line ahead of
    // CgPoints. It is empty when no second line was printed.
    EXPECT_EQ(report.substr(at + first.size(), report.find("\n\nCgPoints") + 1 - at - first.size()), c.second);
  }
}
