// Shapes that once cost the square of their size, each read at n and 4n: the ratio of the two
// times should stay near 4 (a little more for n log n).
//
//   bench_scaling_readers --benchmark_counters_tabular=true
//
// - IfcOverrides: one IFC2X3 property set of n properties, overridden for a second wall by
//   one relation of n values (half of them names of the set, half new names).
// - IfcSharedSetRefused: one property set of n properties related to n proxies, whose n² rows
//   are refused by the property budget after counting, in time linear in n.
// - IfcStyledLayersOfOneRepresentation / IfcMaterialsOfOneRepresentation: one representation
//   of n points named by n styled layers, or by n material definitions.
// - IfcxWideAttributes / IfcxWideChildren: one IFCX node inheriting n nodes, each with one
//   attribute or one child, whose keys come in descending order (n sorted runs of one).
// - IfcxChain: n nodes, each inheriting the next and adding an attribute of its own. Every
//   node holds all the attributes after it, so the scene has n²/2 properties whatever the
//   reader does; here n counts those properties (the chain is √(2n) long), and the ratio
//   shows the cost per property staying flat.
// - IfcxBombRefused: n levels, each naming the next level twice as a child, refused by the
//   file's budget after counting, in time linear in the levels.
// - WorkspaceInspectOneSource: a workspace of n documents that all name one LandXML source,
//   counted as `inspect` counts them; the source is parsed once.
// - GeoJsonLateTypes: n geometry collections nested in each other, each with a line of a
//   thousand positions and with its "type" after its members: once each level skipped the
//   text inside it again.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/report_workspace.hpp"
#include "geojson/geojson.hpp"
#include "ifc/ifcx/reader.hpp"
#include "ifc/reader.hpp"
#include "scaling.hpp"
#include "workspace/reader.hpp"
#include "workspace/writer.hpp"
#include "zip/byte_source.hpp"

namespace {

using namespace brelo;

std::string padded(std::size_t v) {
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%09zu", v);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string overrides_text(std::size_t n) {
  std::string t =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('o','2024-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n"
      "#1=IFCPROJECT('0123456789abcdefghijkl',$,'P',$,$,$,$,$,$);\n"
      "#2=IFCWALL('0123456789abcdefghijk2',$,'W2',$,$,$,$,$);\n"
      "#3=IFCWALL('0123456789abcdefghijk3',$,'W3',$,$,$,$,$);\n"
      "#5=IFCRELAGGREGATES('0123456789abcdefghijk5',$,$,$,#1,(#2,#3));\n";
  const std::size_t set = 100 + n;
  std::string members;
  for (std::size_t k = 0; k < n; ++k) {
    t += "#" + std::to_string(100 + k) + "=IFCPROPERTYSINGLEVALUE('P" + std::to_string(k) + "',$,IFCLABEL('v" +
         std::to_string(k) + "'),$);\n";
    members += (k ? ",#" : "#") + std::to_string(100 + k);
  }
  t += "#" + std::to_string(set) + "=IFCPROPERTYSET('0123456789abcdefghijk6',$,'Pset',$,(" + members + "));\n";
  t += "#" + std::to_string(set + 1) + "=IFCRELDEFINESBYPROPERTIES('0123456789abcdefghijk7',$,$,$,(#2),#" +
       std::to_string(set) + ");\n";
  std::string values;
  const std::size_t first = set + 10;
  for (std::size_t k = 0; k < n; ++k) {
    // Names of the set from its end (the longest search by name), and new names.
    const std::string name = k % 2 == 0 ? "P" + std::to_string(n - 1 - k) : "Q" + std::to_string(k);
    t += "#" + std::to_string(first + k) + "=IFCPROPERTYSINGLEVALUE('" + name + "',$,IFCLABEL('o" +
         std::to_string(k) + "'),$);\n";
    values += (k ? ",#" : "#") + std::to_string(first + k);
  }
  t += "#" + std::to_string(first + n) + "=IFCRELOVERRIDESPROPERTIES('0123456789abcdefghijk8',$,$,$,(#3),#" +
       std::to_string(set) + ",(" + values + "));\nENDSEC;\nEND-ISO-10303-21;\n";
  return t;
}

std::string shared_set_text(std::size_t n) {
  std::string t =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('p','2024-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";
  const std::size_t set = 10 + n;
  std::string members;
  std::string related;
  for (std::size_t k = 0; k < n; ++k) {
    t += "#" + std::to_string(10 + k) + "=IFCPROPERTYSINGLEVALUE('P" + std::to_string(k) + "',$,IFCLABEL('v" +
         std::to_string(k) + "'),$);\n";
    members += (k ? ",#" : "#") + std::to_string(10 + k);
    t += "#" + std::to_string(set + 1 + k) + "=IFCBUILDINGELEMENTPROXY($,$,$,$,$,$,$,$,$);\n";
    related += (k ? ",#" : "#") + std::to_string(set + 1 + k);
  }
  t += "#" + std::to_string(set) + "=IFCPROPERTYSET('0123456789abcdefghijk6',$,'Pset',$,(" + members + "));\n";
  t += "#" + std::to_string(set + 1 + n) + "=IFCRELDEFINESBYPROPERTIES('0123456789abcdefghijk7',$,$,$,(" + related +
       "),#" + std::to_string(set) + ");\nENDSEC;\nEND-ISO-10303-21;\n";
  return t;
}

// One shape representation of n points, named by n styled layers or by n material
// definitions.
std::string shared_representation_text(std::size_t n, bool layers) {
  std::string t =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('s','2024-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
      "#1=IFCPROJECT('0123456789abcdefghijkl',$,'P',$,$,$,$,$,$);\n"
      "#11=IFCCOLOURRGB($,1.,0.,0.);\n#12=IFCSURFACESTYLERENDERING(#11,0.,$,$,$,$,$,$,.FLAT.);\n"
      "#13=IFCSURFACESTYLE($,.BOTH.,(#12));\n";
  std::string items;
  for (std::size_t k = 0; k < n; ++k) {
    t += "#" + std::to_string(1000 + k) + "=IFCCARTESIANPOINT((" + std::to_string(k) + ".,0.,0.));\n";
    items += (k ? ",#" : "#") + std::to_string(1000 + k);
  }
  t += "#10=IFCSHAPEREPRESENTATION($,'Body','PointCloud',(" + items + "));\n";
  for (std::size_t k = 0; k < n; ++k) {
    const std::string id = std::to_string(1000 + n + 2 * k);
    if (layers) {
      t += "#" + id + "=IFCPRESENTATIONLAYERWITHSTYLE('L',$,(#10),$,.T.,.F.,.F.,(#13));\n";
    } else {
      t += "#" + id + "=IFCMATERIAL('M',$,$);\n#" + std::to_string(1000 + n + 2 * k + 1) +
           "=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#10),#" + id + ");\n";
    }
  }
  return t + "ENDSEC;\nEND-ISO-10303-21;\n";
}

std::string ifcx_text(const std::string& entries) {
  return R"({"header": {"ifcxVersion": "ifcx_alpha"}, "data": [)" + entries + "]}";
}

// One node inheriting n nodes; each gives one attribute, or one child that is a node of its own.
std::string wide_text(std::size_t n, bool children) {
  std::string entries = R"({"path": "top", "inherits": {)";
  for (std::size_t k = 0; k < n; ++k) {
    entries += (k ? ",\"i" : "\"i") + padded(k) + "\": \"p" + std::to_string(k) + '"';
  }
  entries += "}}";
  for (std::size_t k = 0; k < n; ++k) {
    const std::string p = std::to_string(k);
    if (children) {
      entries += R"(,{"path": "p)" + p + R"(", "children": {"c)" + padded(n - k) + R"(": "leaf)" + p + R"("}})";
      entries += R"(,{"path": "leaf)" + p + R"(", "attributes": {"bsi::ifc::class": {"code": "IfcWall"}}})";
    } else {
      entries += R"(,{"path": "p)" + p + R"(", "attributes": {"bsi::ifc::prop::A)" + padded(n - k) + R"(": 1}})";
    }
  }
  return ifcx_text(entries);
}

// A chain whose scene holds about `rows` inherited properties.
std::string chain_text(std::size_t rows) {
  const auto n = static_cast<std::size_t>(std::sqrt(2.0 * static_cast<double>(rows)));
  std::string entries;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string p = std::to_string(k);
    entries += (k ? ",{" : "{") + std::string(R"("path": "c)") + p + R"(", "attributes": {"bsi::ifc::prop::A)" + p +
               R"(": 1})";
    if (k + 1 < n) entries += R"(, "inherits": {"next": "c)" + std::to_string(k + 1) + R"("})";
    entries += '}';
  }
  return ifcx_text(entries);
}

std::string bomb_text(std::size_t levels) {
  std::string entries;
  for (std::size_t k = 0; k < levels; ++k) {
    const std::string next = "n" + std::to_string(k + 1);
    entries += (k ? ",{" : "{") + std::string(R"("path": "n)") + std::to_string(k) + R"(", "children": {"a": ")" +
               next + R"(", "b": ")" + next + R"("}})";
  }
  return ifcx_text(entries);
}

std::size_t read_ifc(const std::string& text) {
  auto doc = ifc::parse_ifc_str(text);
  if (!doc) std::abort();
  return doc->roots.size();
}

std::size_t refused_ifc(const std::string& text) {
  auto doc = ifc::parse_ifc_str(text);
  if (doc) std::abort();
  return doc.error().message().size();
}

std::size_t read_ifcx(const std::string& text) {
  auto doc = ifc::parse_ifcx(text);
  if (!doc) std::abort();
  return doc->roots.size();
}

std::size_t refused_ifcx(const std::string& text) {
  auto doc = ifc::parse_ifcx(text);
  if (doc) std::abort();
  return doc.error().message().size();
}

void BM_IfcOverrides(benchmark::State& state) {
  brelo_bench::scaling_case(state, 32'000, overrides_text, read_ifc);
}
BENCHMARK(BM_IfcOverrides)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IfcSharedSetRefused(benchmark::State& state) {
  brelo_bench::scaling_case(state, 50'000, shared_set_text, refused_ifc);
}
BENCHMARK(BM_IfcSharedSetRefused)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IfcStyledLayersOfOneRepresentation(benchmark::State& state) {
  brelo_bench::scaling_case(state, 40'000, [](std::size_t n) { return shared_representation_text(n, true); }, read_ifc);
}
BENCHMARK(BM_IfcStyledLayersOfOneRepresentation)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IfcMaterialsOfOneRepresentation(benchmark::State& state) {
  brelo_bench::scaling_case(state, 40'000, [](std::size_t n) { return shared_representation_text(n, false); },
                            read_ifc);
}
BENCHMARK(BM_IfcMaterialsOfOneRepresentation)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IfcxWideAttributes(benchmark::State& state) {
  brelo_bench::scaling_case(state, 40'000, [](std::size_t n) { return wide_text(n, false); }, read_ifcx);
}
BENCHMARK(BM_IfcxWideAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IfcxWideChildren(benchmark::State& state) {
  brelo_bench::scaling_case(state, 40'000, [](std::size_t n) { return wide_text(n, true); }, read_ifcx);
}
BENCHMARK(BM_IfcxWideChildren)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IfcxChain(benchmark::State& state) {
  brelo_bench::scaling_case(state, 500'000, chain_text, read_ifcx);
}
BENCHMARK(BM_IfcxChain)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IfcxBombRefused(benchmark::State& state) {
  brelo_bench::scaling_case(state, 50'000, bomb_text, refused_ifcx);
}
BENCHMARK(BM_IfcxBombRefused)->Unit(benchmark::kMillisecond)->Iterations(3);

// A workspace of one document whose LandXML source has some thousand points, opened with the
// document repeated under n ids (the writer keeps one source per id, so the repeats are made
// in the opened manifest).
struct OneSource {
  std::filesystem::path path;
  std::size_t documents;
};

OneSource workspace_of(std::size_t documents) {
  std::string xml = "<?xml version=\"1.0\"?>\n<LandXML version=\"1.2\">\n<CgPoints>\n";
  for (int i = 0; i < 2'000; ++i) {
    xml += "  <CgPoint name=\"P" + std::to_string(i) + "\">" + std::to_string(5400000 + i) + ".125 " +
           std::to_string(300000 + i) + ".5 100.25</CgPoint>\n";
  }
  xml += "</CgPoints>\n</LandXML>\n";
  workspace::BwkBuilder b = workspace::BwkBuilder::create();
  workspace::DocumentEntry e;
  e.source_filename = workspace::BwkBuilder::default_source_filename(0, "one", workspace::SourceKind::LandXml);
  e.display_name = "one";
  b.add_document(e, std::vector<std::uint8_t>(xml.begin(), xml.end()));
  const auto path = std::filesystem::temp_directory_path() / "brelo-bench-one-source.bwk";
  if (auto ok = std::move(b).write_file(path); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().message().c_str());
    std::abort();
  }
  return OneSource{path, documents};
}

std::uint64_t inspect_totals(const OneSource& w) {
  auto archive = workspace::BwkArchive::open(zip::ByteSource::open_file(w.path).value());
  if (!archive) std::abort();
  auto& documents = archive->manifest.documents;
  const workspace::DocumentEntry first = documents.at(0);
  for (std::size_t k = 1; k < w.documents; ++k) {
    documents.push_back(first);
    documents.back().id = static_cast<std::uint32_t>(k);
  }
  const auto totals = app::parsed_totals(*archive);
  if (!totals) std::abort();
  return totals->cg_points;
}

void BM_WorkspaceInspectOneSource(benchmark::State& state) {
  brelo_bench::scaling_case(state, 20'000, workspace_of, inspect_totals);
}
BENCHMARK(BM_WorkspaceInspectOneSource)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string late_types_text(std::size_t levels) {
  std::string line = R"({"coordinates":[)";
  for (int i = 0; i < 1'000; ++i) line += (i ? ",[" : "[") + std::to_string(13 + i % 7) + ".1234567," + std::to_string(52 + i % 5) + ".7654321]";
  line += R"(],"type":"LineString"})";
  std::string t;
  for (std::size_t k = 0; k < levels; ++k) t += R"({"geometries":[)" + line + ",";
  t += line;
  for (std::size_t k = 0; k < levels; ++k) t += R"(],"type":"GeometryCollection"})";
  return t;
}

std::size_t read_geojson(const std::string& text) {
  auto doc = geojson::parse_geojson_str(text);
  if (!doc) std::abort();
  return doc->plan_features.size();
}

void BM_GeoJsonLateTypes(benchmark::State& state) {
  brelo_bench::scaling_case(state, 15, late_types_text, read_geojson);
}
BENCHMARK(BM_GeoJsonLateTypes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
