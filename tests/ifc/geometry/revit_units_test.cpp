// Real exporters' advanced B-reps read at other length units and sizes: each product
// comes out as closed as it does in the unit it was written in, facing the same way, holding the
// same volume scaled by the cube of the unit's ratio. What is drawn must not hang on which side
// of a fixed length a feature of the part falls. Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/geometry.hpp"
#include "geometry/brep_writer.hpp"
#include "geometry/mesh_checks.hpp"
#include "ifc/context/local_mesh.hpp"
#include "ifc/reader.hpp"

namespace brelo::ifc {
namespace {

using testing::EdgeCounts;
using testing::Writer;

// Every product's meshes of the document, in metres, their points read as (y, x, z) so that a
// solid facing out encloses a positive volume.
LocalMesh products_of(const core::IfcDocument& doc) {
  LocalMesh out;
  std::vector<const core::IfcNode*> pending;
  for (const core::IfcNode& root : doc.roots) pending.push_back(&root);
  while (!pending.empty()) {
    const core::IfcNode* node = pending.back();
    pending.pop_back();
    for (const core::IfcNode& child : node->children) pending.push_back(&child);
    for (const core::IfcGeometry& g : node->geometries) {
      std::vector<core::Point3> points;
      const std::vector<core::Triangle>* triangles = nullptr;
      if (const auto* mesh = std::get_if<core::Mesh>(&g)) {
        points = mesh->vertices;
        triangles = &mesh->triangles;
      } else if (const auto* instance = std::get_if<core::Instance>(&g)) {
        const core::MeshPrototype& p = doc.prototypes.at(instance->prototype);
        for (const core::Point3& v : p.vertices) points.push_back(core::transform_point(instance->transform, v));
        triangles = &p.triangles;
      } else {
        continue;
      }
      const auto base = static_cast<std::uint32_t>(out.vertices.size());
      for (const core::Point3& p : points) out.vertices.push_back({p.y, p.x, p.z});
      for (core::Triangle t : *triangles) {
        for (std::uint32_t& i : t.indices) i += base;
        out.triangles.push_back(t);
      }
    }
  }
  return out;
}

// A file's text with its length unit replaced by one worth `metres` (a conversion-based unit),
// and, for a file holding no more than its B-rep `#1`, a proxy of a storey of its project with
// that B-rep as its body.
std::string rewritten(const std::string& text, double metres) {
  std::istringstream in(text);
  std::ostringstream out;
  out.precision(17);
  std::string line;
  const bool bare = text.find("#1=IFCADVANCEDBREP(") != std::string::npos;
  // The unit replaced: the file's millimetres, or else the first metre it declares (another
  // may stand in a derived unit).
  const std::string_view millimetres = "=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)";
  const std::string_view length = text.find(millimetres) != std::string::npos
                                      ? millimetres
                                      : std::string_view("=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)");
  bool replaced = false;
  while (std::getline(in, line)) {
    if (line.find("=IFCPROJECT(") != std::string::npos) {
      if (bare) {
        // The project's own number, which the storey is aggregated to.
        const std::string project = line.substr(0, line.find('='));
        out << "#900002=IFCBUILDINGSTOREY('0123456789012345678902',$,'Level',$,$,$,$,$,.ELEMENT.,0.);\n"
               "#900003=IFCRELAGGREGATES('0123456789012345678903',$,$,$,"
            << project
            << ",(#900002));\n"
               "#900004=IFCRELCONTAINEDINSPATIALSTRUCTURE('0123456789012345678904',$,$,$,(#900200),#900002);\n"
               "#900005=IFCCARTESIANPOINT((0.,0.,0.));\n"
               "#900006=IFCAXIS2PLACEMENT3D(#900005,$,$);\n"
               "#900007=IFCLOCALPLACEMENT($,#900006);\n"
               "#900021=IFCSHAPEREPRESENTATION($,'Body','AdvancedBrep',(#1));\n"
               "#900022=IFCPRODUCTDEFINITIONSHAPE($,$,(#900021));\n"
               "#900200=IFCBUILDINGELEMENTPROXY('0123456789012345678200',$,'Tested',$,$,#900007,#900022,$,$);\n";
      }
    }
    const std::size_t unit = replaced ? std::string::npos : line.find(length);
    if (unit != std::string::npos) {
      replaced = true;
      out << line.substr(0, unit)
          << "=IFCCONVERSIONBASEDUNIT(#900012,.LENGTHUNIT.,'UNIT',#900013);\n"
             "#900012=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
             "#900013=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE("
          << Writer::num(metres)
          << "),#900014);\n"
             "#900014=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n";
      continue;
    }
    out << line << "\n";
  }
  return out.str();
}

struct Drawn {
  EdgeCounts edges;
  double volume = 0.0;
  std::size_t triangles = 0;
  std::string report;
};

Drawn drawn_at(const std::string& text, double metres) {
  Drawn out;
  const auto doc = parse_ifc_str(rewritten(text, metres));
  if (!doc) {
    out.report = doc.error().message();
    return out;
  }
  for (const std::string& line : doc->unhandled_item_types) out.report += line + "; ";
  const LocalMesh mesh = products_of(*doc);
  out.edges = testing::edge_counts(mesh);
  out.volume = signed_volume(mesh.vertices, mesh.triangles);
  out.triangles = mesh.triangles.size();
  return out;
}

std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << d.edges << ", volume " << d.volume << " m3, " << d.triangles << " triangles"
           << (d.report.empty() ? "" : "; report: " + d.report);
}

// How a reading of a file differs from the file as written.
struct Reading {
  const char* name;
  double scale;  // of the file's unit
};

constexpr Reading kTenTimes{"units 10 times", 10.0}, kThousandTimes{"units 1000 times", 1000.0},
    kFeet{"units 304.8 times", 304.8}, kInches{"units 25.4 times", 25.4}, kTwentieth{"1/20 of its size", 0.05},
    kTwentyTimes{"20 times its size", 20.0};

// Each of the corpus's Revit B-reps read with its unit 10, 1000, 304.8 and 25.4 times what it is
// (a part in millimetres read in centimetres, metres, feet and inches), at 1/20 and 20 times
// its size: no edge more open, used more often or the same way than as written, its volume the
// same scaled (within 1 %), the same faces named. Only the readings that hold are listed (the
// others are not yet drawn alike: faces whose loops lie on no reading of their surface, edges
// sampled apart by two faces, and parts at 1/20 of their size drawn coarser than the document's
// millimetres).
TEST(RevitBreps, ComeOutAlikeAtOtherUnitsAndSizes) {
  const struct {
    const char* file;
    std::vector<Reading> readings;
  } cases[] = {
      {"xbim_revit2020_bare_advbrep_4.ifc", {kTenTimes, kThousandTimes, kFeet, kInches, kTwentyTimes}},
      {"xbim_revit2020_bare_advbrep_8.ifc", {kTenTimes, kThousandTimes, kFeet, kInches, kTwentyTimes}},
      {"xbim_revit2021_bare_advbrep_6.ifc", {kTenTimes, kThousandTimes, kFeet, kInches, kTwentyTimes}},
      {"xbim_revit2022_advbrep_512.ifc", {kTenTimes, kThousandTimes, kFeet, kInches, kTwentieth, kTwentyTimes}},
  };
  bool any = false;
  for (const auto& c : cases) {
    const auto path = std::filesystem::path(BRELO_CORPUS) / "ifc" / c.file;
    if (!std::filesystem::exists(path)) continue;
    any = true;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double unit = text.find(".LENGTHUNIT.,.MILLI.,.METRE.") != std::string::npos ? 0.001 : 1.0;
    const Drawn written = drawn_at(text, unit);
    for (const Reading& r : c.readings) {
      const Drawn d = drawn_at(text, unit * r.scale);
      const double want = written.volume * r.scale * r.scale * r.scale;
      std::ostringstream seen;
      seen << c.file << ", " << r.name << ": " << d << "; as written: " << written;
      EXPECT_LE(d.edges.open, written.edges.open) << seen.str();
      EXPECT_LE(d.edges.non_manifold, written.edges.non_manifold) << seen.str();
      EXPECT_LE(d.edges.same_way, written.edges.same_way) << seen.str();
      EXPECT_NEAR(d.volume, want, 0.01 * std::abs(want)) << seen.str();
      EXPECT_EQ(d.report, written.report) << seen.str();
    }
  }
  if (!any) GTEST_SKIP() << "no corpus";
}

}  // namespace
}  // namespace brelo::ifc
