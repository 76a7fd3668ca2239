/*
 * Checks workspace_summary, parsed_totals, totals_text and add_to_totals against archives forged
 * in memory from a manifest JSON and a list of source entries. The summary prints a header, a
 * fixed-width document table, an optional reference-frame block, the view state, optional
 * workspace bounds and the compressed size of every entry under "sources/". parsed_totals parses
 * each document's source and adds its counts, and totals_text renders them for a given document
 * count. Exact strings fix truncation, size units, handling of repeated ids and shared sources,
 * and the error that ends the totals when a source fails.
 */
#include "app/report_workspace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../workspace/workspace_fixtures.hpp"

using namespace brelo;
using brelo::app::ParsedTotals;
using brelo::workspace::testing::ForgedEntry;

namespace {

// Forges archive bytes from the manifest and entries, then opens them with the archive reader. If
// opening fails, the reader's message is recorded as a test failure.
workspace::BwkArchive open_forged(const std::string& manifest, std::vector<ForgedEntry> sources = {}) {
  auto archive = workspace::testing::open_bytes(workspace::testing::workspace_bytes(manifest, std::move(sources)));
  if (!archive) ADD_FAILURE() << archive.error().message();
  return std::move(*archive);
}

// The column heading line, printed even when there are no documents.
constexpr const char* kHeaderRow =
    "  id   kind     display_name                crs_status           yaw\u00b0   scale    \u0394 N (m)    "
    "\u0394 E (m)   \u0394 Up (m)        size\n";

// The view-state block expected for the manifest that manifest_json builds by default:
// exaggeration 1.0×, metric units, textures and CG-point groups on, skybox off.
constexpr const char* kDefaultViewState =
    "\n"
    "View state:\n"
    "  vertical exaggeration: 1.0\u00d7\n"
    "  unit system:           metric\n"
    "  toggles:               textures=true  skybox=false  cg_groups=true\n";

// A small LandXML with one surface of 4 points and 2 faces, one CgPoint, one alignment, two
// parcels, one pipe network, one pressure network and one roadway. In totals its pipe network
// count is 2, because both kinds of network are counted together.
constexpr const char* kLandXml =
    "<LandXML><Surfaces><Surface name=\"g\"><Definition surfType=\"TIN\"><Pnts>"
    "<P id=\"1\">0 0 0</P><P id=\"2\">1 0 0</P><P id=\"3\">0 1 0</P><P id=\"4\">1 1 0</P></Pnts>"
    "<Faces><F>1 2 3</F><F>2 4 3</F></Faces></Definition></Surface></Surfaces>"
    "<CgPoints><CgPoint>5 5 5</CgPoint></CgPoints>"
    "<Alignments><Alignment name=\"a\"><CoordGeom><Line><Start>0 0</Start><End>1 1</End></Line></CoordGeom>"
    "</Alignment></Alignments>"
    "<Parcels><Parcel name=\"p\"/><Parcel name=\"q\"></Parcel></Parcels>"
    "<PipeNetworks><PipeNetwork name=\"n\"></PipeNetwork></PipeNetworks>"
    "<PressurePipeNetworks><PressurePipeNetwork name=\"m\"></PressurePipeNetwork></PressurePipeNetworks>"
    "<Roadways><Roadway name=\"r\"></Roadway></Roadways></LandXML>";

}  // namespace

TEST(WorkspaceReport, AWorkspaceWithoutDocuments) {
  // The extra reference_doc_id field alone produces the "reference doc" line, with no reference
  // block around it.
  auto archive = open_forged(workspace::testing::manifest_json({}, "\"reference_doc_id\": 7"));
  EXPECT_EQ(app::workspace_summary("empty.bwk", archive),
            std::string("File:        empty.bwk\n"
                        "BWK version: 2\n"
                        "Brelo ver:   0.7.2\n"
                        "Created:     t\n"
                        "Documents:   0 (0 LandXML, 0 GeoJSON, 0 IFC)\n"
                        "\n") +
                kHeaderRow +
                // Without a reference frame the line follows the table directly.
                "  reference doc:   id 7\n" + kDefaultViewState +
                "\n"
                "On-disk compressed source size: 0 B\n"
                "\n");
  // An archive with no documents still parses, to all-zero totals. The document count printed by
  // totals_text is passed in separately.
  const auto totals = app::parsed_totals(archive);
  ASSERT_TRUE(totals);
  EXPECT_EQ(app::totals_text(0, *totals),
            "Parsed totals across 0 document(s):\n"
            "  surfaces:        0\n"
            "  triangles:       0\n"
            "  surface points:  0\n"
            "  cg points:       0\n"
            "  alignments:      0\n"
            "  parcels:         0\n"
            "  pipe networks:   0\n"
            "  roadways:        0\n");
}

TEST(WorkspaceReport, TableReferenceFrameViewStateBoundsAndSizes) {
  const std::string manifest = R"({
    "bwk_version": 1, "brelo_version": "0.6.0", "created_at": "2024-05-01T08:00:00Z",
    "documents": [
      {"id": 0, "source_filename": "sources/0000-ground.xml", "display_name": "Ground model", "kind": "land_xml",
       "crs_status": {"kind": "reference"},
       "bounds": {"min": {"x": 100, "y": 200, "z": 3}, "max": {"x": 110, "y": 210, "z": 12.5}}},
      {"id": 1, "source_filename": "sources/0001-pts.geojson", "display_name": "abcdefghijklmnopqrstuvwxyz",
       "kind": "geo_json", "crs_status": {"kind": "match"},
       "manual_yaw_deg": -1234.56, "manual_scale": 0.5, "manual_offset_n": 1.25, "manual_offset_e": -2.5,
       "manual_offset_up": 0.125},
      {"id": 1234, "source_filename": "sources/1234-m.ifc", "display_name": "ABCDEFGHIJKLMNOPQRSTUVWXYZ!",
       "kind": "ifc", "crs_status": {"kind": "reprojected", "source": "EPSG:2056"},
       "manual_yaw_deg": 12.345, "manual_scale": 2, "manual_offset_up": -0.0,
       "bounds": {"min": {"x": 101, "y": -5, "z": 0}, "max": {"x": 1, "y": 250, "z": 20}}},
      {"id": 5, "source_filename": "mimetype", "display_name": "éééééééééééééééééééééééééé", "kind": "land_xml",
       "crs_status": {"kind": "raw", "reason": "no CRS"}},
      {"id": 6, "source_filename": "sources/0006-odd.xml", "display_name": "d", "kind": "land_xml",
       "crs_status": {"kind": "anchored", "offset": {"x": 1, "y": 2, "z": 3}}}
    ],
    "reference": {"centroid": {"x": 1.5, "y": -2.25, "z": 0.0625}, "representative_z": 12.5,
                  "elev_range": [3, 12.5], "reference_cs": {"name": "WGS 84 / UTM zone 33N", "epsg_code": 32633}},
    "reference_doc_id": 0,
    "view_state": {"layers": {"surfaces": true, "cg_points": true, "alignments": true, "parcels": true,
                              "pipe_structs": true, "pipes": true, "contours": true, "plan_features": true,
                              "pressure_pipes": true, "junctions": true, "appurtenances": true,
                              "instances": true, "spatial_hulls": true},
                   "vertical_exaggeration": 2.5, "show_textures": false, "show_skybox": true,
                   "connect_cg_point_groups": false, "unit_system": "imperial"}
  })";
  // An entry in a method the reader cannot open: its row shows 0 B, but its compressed bytes
  // still count on disk.
  ForgedEntry odd = ForgedEntry::stored("sources/0006-odd.xml", "1234567");
  odd.method = 99;
  // Document 5 names the archive's "mimetype" entry and shows its size, 23 B. "orphan.bin" belongs
  // to no document but still counts in the on-disk total. "Sources/" differs in case and is left
  // out of it.
  auto archive = open_forged(manifest, {ForgedEntry::stored("sources/0000-ground.xml", std::string(1280, 'g')),
                                        ForgedEntry::stored("sources/0001-pts.geojson", std::string(1048575, 'p')),
                                        odd, ForgedEntry::stored("sources/orphan.bin", "0123456789"),
                                        ForgedEntry::stored("Sources/not-counted.bin", "0123456789")});
  EXPECT_EQ(app::workspace_summary("site.bwk", archive),
            std::string("File:        site.bwk\n"
                        "BWK version: 1\n"
                        "Brelo ver:   0.6.0\n"
                        "Created:     2024-05-01T08:00:00Z\n"
                        "Documents:   5 (3 LandXML, 1 GeoJSON, 1 IFC)\n"
                        "\n") +
                kHeaderRow +
                "  0    LandXml  Ground model                reference            0.00   1.000      0.000      "
                "0.000      0.000     1.2 KiB\n"
                "  1    GeoJson  abcdefghijklmnopqrstuvwxyz  match             -1234.56   0.500      1.250     "
                "-2.500      0.125  1024.0 KiB\n"
                "  1234  Ifc      ABCDEFGHIJKLMNOPQRSTUVWXY\u2026  reprojected         12.35   2.000      0.000      "
                "0.000     -0.000         0 B\n"
                "  5    LandXml  \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9  raw                  "
                "0.00   1.000      0.000      0.000      0.000        23 B\n"
                "  6    LandXml  d                           anchored             0.00   1.000      0.000      "
                "0.000      0.000         0 B\n"
                "\n"
                "Reference frame:\n"
                "  centroid:        (1.500, -2.250, 0.062)\n"
                "  representative z: 12.500\n"
                "  elev range:      3.000 .. 12.500\n"
                "  CRS:             EPSG:32633 (WGS 84 / UTM zone 33N)\n"
                "  reference doc:   id 0\n"
                "\n"
                "View state:\n"
                "  vertical exaggeration: 2.5\u00d7\n"
                "  unit system:           imperial\n"
                "  toggles:               textures=false  skybox=true  cg_groups=false\n"
                "\n"
                "Workspace bounds (x/y/z min..max):\n"
                "  x:        100.000 ..        110.000\n"
                "  y:         -5.000 ..        250.000\n"
                "  z:          0.000 ..         20.000\n"
                "\n"
                // 1280 + 1048575 + 7 + 10 bytes under "sources/"
                "On-disk compressed source size: 1.0 MiB\n"
                "\n");
}

// The CRS line shows "EPSG:<code>" for a code, the name for a name alone, and nothing for a datum
// alone.
TEST(WorkspaceReport, ReferenceCrsLine) {
  const struct {
    const char* cs;
    const char* line;
  } cases[] = {
      {R"({"epsg_code": 4326})", "  CRS:             EPSG:4326\n"},
      {R"({"name": "Local grid"})", "  CRS:             Local grid\n"},
      {R"({"datum": "WGS 84"})", ""},
  };
  for (const auto& c : cases) {
    auto archive = open_forged(workspace::testing::manifest_json(
        {}, std::string(R"("reference": {"centroid": {"x": 0, "y": 0, "z": 0}, "representative_z": 0,)"
                        R"( "elev_range": [0, 0], "reference_cs": )") +
                c.cs + "}"));
    EXPECT_EQ(app::workspace_summary("w.bwk", archive),
              std::string("File:        w.bwk\nBWK version: 2\nBrelo ver:   0.7.2\nCreated:     t\n"
                          "Documents:   0 (0 LandXML, 0 GeoJSON, 0 IFC)\n\n") +
                  kHeaderRow +
                  "\n"
                  "Reference frame:\n"
                  "  centroid:        (0.000, 0.000, 0.000)\n"
                  "  representative z: 0.000\n"
                  "  elev range:      0.000 .. 0.000\n" +
                  c.line + kDefaultViewState + "\nOn-disk compressed source size: 0 B\n\n")
        << c.cs;
  }
}

// Totals add once per document, so the repeated id counts twice. For example, pipe networks are (1
// + 1) × 2 = 4. The second document never reads "not even XML", so parsing does not fail.
TEST(WorkspaceReport, TotalsCountEveryDocumentAndARepeatedIdTwice) {
  // Both documents named 3 read the first one's source.
  auto archive = open_forged(workspace::testing::manifest_json({{3, "sources/a.xml"}, {3, "sources/b.xml"}}),
                             {ForgedEntry::zstd("sources/a.xml", kLandXml),
                              ForgedEntry::zstd("sources/b.xml", "not even XML")});
  const auto totals = app::parsed_totals(archive);
  ASSERT_TRUE(totals) << totals.error().message();
  EXPECT_EQ(app::totals_text(2, *totals),
            "Parsed totals across 2 document(s):\n"
            "  surfaces:        2\n"
            "  triangles:       4\n"
            "  surface points:  8\n"
            "  cg points:       2\n"
            "  alignments:      2\n"
            "  parcels:         2\n"
            "  pipe networks:   4\n"
            "  roadways:        2\n");
  // Both rows show the size of the first one's entry, not "12 B" of the second.
  const std::string summary = app::workspace_summary("w.bwk", archive);
  std::vector<std::string> rows;
  // at is advanced past each match so the next find does not return the same row again.
  for (std::size_t at = 0; (at = summary.find("\n  3  ", at)) != std::string::npos; ++at) {
    rows.push_back(summary.substr(at + 1, summary.find('\n', at + 1) - at - 1));
  }
  ASSERT_EQ(rows.size(), 2u) << summary;
  EXPECT_EQ(rows[0], rows[1]);
  // The row size equals the length of kLandXml, the first source's text.
  EXPECT_TRUE(rows[0].ends_with(" " + std::to_string(std::string_view(kLandXml).size()) + " B")) << rows[0];
}

// Three documents naming one source give three times the counts of one document: 6 triangles and
// 12 points.
TEST(WorkspaceReport, DocumentsNamingOneSourceEachCountIt) {
  // The source is parsed once; each of the three documents adds its counts.
  auto archive = open_forged(
      workspace::testing::manifest_json({{0, "sources/a.xml"}, {1, "sources/a.xml"}, {2, "sources/a.xml"}}),
      {ForgedEntry::zstd("sources/a.xml", kLandXml)});
  const auto totals = app::parsed_totals(archive);
  ASSERT_TRUE(totals) << totals.error().message();
  EXPECT_EQ(app::totals_text(3, *totals),
            "Parsed totals across 3 document(s):\n"
            "  surfaces:        3\n"
            "  triangles:       6\n"
            "  surface points:  12\n"
            "  cg points:       3\n"
            "  alignments:      3\n"
            "  parcels:         3\n"
            "  pipe networks:   6\n"
            "  roadways:        3\n");
}

// The first case has no entry for b.xml. The second has a root element other than LandXML. Either
// way, parsed_totals returns the error instead of partial totals, even though b is the last
// document.
TEST(WorkspaceReport, AFailingSourceEndsTheTotalsEvenWhenLast) {
  const struct {
    std::vector<ForgedEntry> sources;
    const char* message;
  } cases[] = {
      {{ForgedEntry::zstd("sources/a.xml", kLandXml)},
       "manifest references source \"sources/b.xml\" but it is not in the archive"},
      {{ForgedEntry::zstd("sources/a.xml", kLandXml), ForgedEntry::zstd("sources/b.xml", "<Other></Other>")},
       "i/o error: expected <LandXML> root element, found <Other>"},
  };
  for (const auto& c : cases) {
    auto archive =
        open_forged(workspace::testing::manifest_json({{0, "sources/a.xml"}, {1, "sources/b.xml"}}), c.sources);
    const auto totals = app::parsed_totals(archive);
    ASSERT_FALSE(totals);
    EXPECT_EQ(totals.error().message(), c.message);
  }
}

// Mesh triangles are added directly, and each instance adds its prototype's triangle count. a and
// b use the default prototype, which the expected total shows to be box: 3 + 2 × 12 = 27. The
// instance naming prototype 4, where only one exists, adds nothing. The surfaces count set
// beforehand is left at 1.
TEST(WorkspaceReport, AnIfcDocumentAddsItsExpandedTrianglesOnly) {
  core::IfcDocument doc;
  core::MeshPrototype box;
  box.triangles.resize(12);
  doc.prototypes = {box};
  core::IfcNode node;
  core::Mesh mesh;
  mesh.triangles.resize(3);
  core::Instance a;
  core::Instance b;
  core::Instance out_of_range;
  out_of_range.prototype = 4;
  node.geometries = {mesh, a, b, out_of_range};
  doc.roots = {node};
  ParsedTotals totals;
  totals.surfaces = 1;
  app::add_to_totals(totals, workspace::ParsedSource{workspace::ParsedSource::Ifc{doc}});
  ParsedTotals expected;
  expected.surfaces = 1;
  expected.triangles = 27;
  EXPECT_EQ(totals, expected);
}
