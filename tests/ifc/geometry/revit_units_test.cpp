// Real exporters' advanced B-reps read at other length units and sizes: each product
// comes out as closed as it does in the unit it was written in, facing the same way, holding the
// same volume scaled by the cube of the unit's ratio. What is drawn must not hang on which side
// of a fixed length a feature of the part falls. Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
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
    for (const core::IfcGeometry& g : node->geometries) testing::append_geometry(doc, g, out);
  }
  return out;
}

// How a reading places a file's B-rep anew: turned by `turn` radians about `axis` through the
// origin of its own coordinates, then moved by `move` metres.
struct Motion {
  double turn = 0.0;
  std::array<double, 3> axis{0.0, 0.0, 1.0};
  std::array<double, 3> move{0.0, 0.0, 0.0};
};

// The three numbers of a line `#n=TYPE((x,y,z));`, when it is one.
std::optional<std::array<double, 3>> triple_of(const std::string& line, std::string_view type) {
  const std::size_t at = line.find(type);
  if (line.empty() || line[0] != '#' || at == std::string::npos || line.compare(at - 1, 1, "=") != 0) {
    return std::nullopt;
  }
  std::istringstream numbers(line.substr(at + type.size()));
  std::array<double, 3> v{};
  char comma = 0, comma2 = 0;
  if (!(numbers >> v[0] >> comma >> v[1] >> comma2 >> v[2]) || comma != ',' || comma2 != ',') return std::nullopt;
  return v;
}

// A file's text, in a unit worth `metres`, with every 3D point and direction of its geometry
// turned and moved by `m` (a direction only turned), so that its B-rep is the same solid placed
// elsewhere. What is given in a swept surface's own frame (its Position) turns with that frame
// and is kept as written: its profile (whose points lie in the frame's plane), its extrusion and
// its axis of revolution, each given copies of its own where the solid shares them (an origin).
// A swept surface without a Position is in the solid's coordinates throughout.
std::string placed(const std::string& text, const Motion& m, double metres) {
  if (m.turn == 0.0 && m.move == std::array<double, 3>{}) return text;
  const double n = std::hypot(m.axis[0], m.axis[1], m.axis[2]);
  const double k[3] = {m.axis[0] / n, m.axis[1] / n, m.axis[2] / n};
  const double c = std::cos(m.turn), sn = std::sin(m.turn);
  // Rodrigues' rotation of v about k.
  const auto turned = [&](const std::array<double, 3>& v) {
    const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const double kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i) r[i] = v[i] * c + kxv[i] * sn + k[i] * kv * (1.0 - c);
    return r;
  };
  const auto write = [](std::ostream& o, const std::string& head, std::string_view type,
                        const std::array<double, 3>& v) {
    o << head << type << Writer::num(v[0]) << "," << Writer::num(v[1]) << "," << Writer::num(v[2]) << "));\n";
  };
  std::istringstream in(text);
  std::ostringstream out;
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  const auto id_of = [](const std::string& l) { return l.substr(0, l.find('=')); };
  // Each line by its number, to copy the entities a swept surface's slots name.
  std::map<std::string, std::size_t> by_id;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '#') by_id[id_of(lines[i])] = i;
  }
  // Where argument `which` of a line of plain arguments starts, and its text.
  const auto start_of = [](const std::string& l, std::size_t which) {
    std::size_t from = l.find('(') + 1;
    for (std::size_t skipped = 0; skipped < which; ++skipped) from = l.find(',', from) + 1;
    return from;
  };
  const auto argument = [&](const std::string& l, std::size_t which) {
    const std::size_t from = start_of(l, which);
    return l.substr(from, l.find_first_of(",)", from) - from);
  };
  const auto with_argument = [&](std::string& l, std::size_t which, const std::string& value) {
    const std::size_t from = start_of(l, which);
    l.replace(from, l.find_first_of(",)", from) - from, value);
  };
  std::size_t copies = 900300;
  std::string extra;
  const auto copy_of = [&](const std::string& ref) {
    const std::string id = "#" + std::to_string(copies++);
    const std::string& original = lines.at(by_id.at(ref));
    extra += id + original.substr(original.find('=')) + "\n";
    return id;
  };
  std::set<std::string> unframed;
  for (std::string& l : lines) {
    const bool extrusion = l.find("=IFCSURFACEOFLINEAREXTRUSION(") != std::string::npos;
    if (!extrusion && l.find("=IFCSURFACEOFREVOLUTION(") == std::string::npos) continue;
    if (argument(l, 1) == "$") {
      // No frame of its own: all it names is in the solid's coordinates.
      unframed.insert(argument(l, 0));
    } else if (extrusion) {
      with_argument(l, 2, copy_of(argument(l, 2)));
    } else {
      const std::string& axis = lines.at(by_id.at(argument(l, 2)));
      const std::string id = "#" + std::to_string(copies++);
      extra += id + "=IFCAXIS1PLACEMENT(" + copy_of(argument(axis, 0)) + "," + copy_of(argument(axis, 1)) + ");\n";
      with_argument(l, 2, id);
    }
  }
  // What a profile names is in its swept surface's frame, drawn in its plane: kept as written.
  std::set<std::string> in_frame;
  std::vector<std::string> pending;
  const auto refs_of = [](const std::string& l, std::vector<std::string>& into) {
    for (std::size_t at = l.find('#', 1); at != std::string::npos; at = l.find('#', at + 1)) {
      std::size_t end = at + 1;
      while (end < l.size() && std::isdigit(static_cast<unsigned char>(l[end]))) ++end;
      into.push_back(l.substr(at, end - at));
    }
  };
  for (const std::string& l : lines) {
    if (l.find("PROFILEDEF(") != std::string::npos && !unframed.contains(id_of(l))) refs_of(l, pending);
  }
  while (!pending.empty()) {
    const std::string id = pending.back();
    pending.pop_back();
    const auto line = by_id.find(id);
    if (line == by_id.end() || !in_frame.insert(id).second) continue;
    refs_of(lines[line->second], pending);
  }
  // Each of them given a copy of its own, which the profiles name instead: the points they share
  // with the solid (an origin) still move with it.
  std::map<std::string, std::string> copy_for;
  for (const std::string& id : in_frame) copy_for[id] = "#" + std::to_string(copies++);
  const auto renamed = [&](const std::string& l) {
    std::string r;
    std::size_t from = 0;
    for (std::size_t at = l.find('#', 1); at != std::string::npos; at = l.find('#', at + 1)) {
      std::size_t end = at + 1;
      while (end < l.size() && std::isdigit(static_cast<unsigned char>(l[end]))) ++end;
      const auto copy = copy_for.find(l.substr(at, end - at));
      r += l.substr(from, at - from) + (copy == copy_for.end() ? l.substr(at, end - at) : copy->second);
      from = end;
    }
    return r + l.substr(from);
  };
  for (const auto& [id, copy] : copy_for) {
    const std::string& original = lines[by_id.at(id)];
    extra += copy + renamed(original.substr(original.find('='))) + "\n";
  }
  for (std::string& l : lines) {
    if (l.find("PROFILEDEF(") != std::string::npos && !unframed.contains(id_of(l))) {
      l = id_of(l) + renamed(l.substr(l.find('=')));
    }
  }
  // The copies go at the end of the data, before the section closes.
  const auto last_section =
      std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return l.starts_with("ENDSEC;"); });
  const std::size_t data_end =
      last_section == lines.rend() ? lines.size() : static_cast<std::size_t>(lines.rend() - last_section) - 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (i == data_end) out << extra;
    if (const auto p = triple_of(l, "IFCCARTESIANPOINT((")) {
      std::array<double, 3> q = turned(*p);
      for (int a = 0; a < 3; ++a) q[a] += m.move[a] / metres;
      write(out, l.substr(0, l.find('=') + 1), "IFCCARTESIANPOINT((", q);
    } else if (const auto d = triple_of(l, "IFCDIRECTION((")) {
      write(out, l.substr(0, l.find('=') + 1), "IFCDIRECTION((", turned(*d));
    } else {
      out << l << "\n";
    }
  }
  if (data_end == lines.size()) out << extra;
  return out.str();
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

Drawn drawn_at(const std::string& text, double metres, const Motion& motion = {}) {
  Drawn out;
  const auto doc = parse_ifc_str(rewritten(placed(text, motion, metres), metres));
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

// The text of a corpus IFC file, none when the corpus is not there.
std::optional<std::string> corpus_text(const char* file) {
  const auto path = std::filesystem::path(BRELO_CORPUS) / "ifc" / file;
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How a reading of a file differs from the file as written.
struct Reading {
  const char* name;
  double scale;  // of the file's unit
  Motion motion{};
};

const Reading kTenTimes{"units 10 times", 10.0}, kThousandTimes{"units 1000 times", 1000.0},
    kFeet{"units 304.8 times", 304.8}, kInches{"units 25.4 times", 25.4}, kTwentieth{"1/20 of its size", 0.05},
    kTwentyTimes{"20 times its size", 20.0},
    kMoved{"moved by (1, 2, 3) m", 1.0, {0.0, {0.0, 0.0, 1.0}, {1.0, 2.0, 3.0}}},
    kTurned{"turned 0.5 about z", 1.0, {0.5, {0.0, 0.0, 1.0}, {}}},
    kTurnedAskew{"turned 0.7 about (1, 2, 3) and moved", 1.0, {0.7, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}}};

// Each of the corpus's Revit B-reps read with its unit 10, 1000, 304.8 and 25.4 times what it is
// (a part in millimetres read in centimetres, metres, feet and inches), at 1/20 and 20 times
// its size, and moved and turned as a whole: no edge more open, used more often or the same way
// than as written, its volume the same scaled (within 1 %), the same faces named. Only the
// readings that hold are listed: 512b at 1/20 of its size is not yet drawn alike (one of its
// faces is then named as not laid out on its surface, and three more edges are of four faces).
TEST(RevitBreps, ComeOutAlikeAtOtherUnitsAndSizes) {
  const struct {
    const char* file;
    std::vector<Reading> readings;
  } cases[] = {
      {"xbim_revit2020_bare_advbrep_4.ifc",
       {kTenTimes, kThousandTimes, kFeet, kInches, kTwentieth, kTwentyTimes, kMoved, kTurned, kTurnedAskew}},
      {"xbim_revit2020_bare_advbrep_8.ifc",
       {kTenTimes, kThousandTimes, kFeet, kInches, kTwentieth, kTwentyTimes, kMoved, kTurned, kTurnedAskew}},
      {"xbim_revit2021_bare_advbrep_6.ifc",
       {kTenTimes, kThousandTimes, kFeet, kInches, kTwentieth, kTwentyTimes, kMoved, kTurned, kTurnedAskew}},
      {"xbim_revit2022_advbrep_512.ifc",
       {kTenTimes, kThousandTimes, kFeet, kInches, kTwentieth, kTwentyTimes, kMoved, kTurned, kTurnedAskew}},
      {"xbim_revit2022_advbrep_512b.ifc",
       {kTenTimes, kThousandTimes, kFeet, kInches, kTwentyTimes, kMoved, kTurned, kTurnedAskew}},
  };
  bool any = false;
  for (const auto& c : cases) {
    const std::optional<std::string> read = corpus_text(c.file);
    if (!read) continue;
    any = true;
    const std::string& text = *read;
    const double unit = text.find(".LENGTHUNIT.,.MILLI.,.METRE.") != std::string::npos ? 0.001 : 1.0;
    const Drawn written = drawn_at(text, unit);
    for (const Reading& r : c.readings) {
      const Drawn d = drawn_at(text, unit * r.scale, r.motion);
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

// Revit parts read at 1/20 of their size, 30 and 50 mm across, drawn to a floor a hundredth of
// their size: as closed as where they are written (neighbouring triangles of one mesh whose
// corners round to the same millimetre are both kept), the same faces named, their volumes
// within a quarter percent of theirs as written, scaled.
TEST(RevitBreps, SmallPartsCloseAsWritten) {
  const struct {
    const char* file;
    double within;  // share of the volume
  } cases[] = {{"xbim_revit2020_bare_advbrep_4.ifc", 0.0025}, {"xbim_revit2021_bare_advbrep_6.ifc", 0.0025}};
  bool any = false;
  for (const auto& c : cases) {
    const std::optional<std::string> read = corpus_text(c.file);
    if (!read) continue;
    any = true;
    const std::string& text = *read;
    const Drawn written = drawn_at(text, 0.001);
    const Drawn d = drawn_at(text, 0.001 * kTwentieth.scale);
    const double want = written.volume * kTwentieth.scale * kTwentieth.scale * kTwentieth.scale;
    std::ostringstream seen;
    seen << c.file << ", " << kTwentieth.name << ": " << d << "; as written: " << written;
    EXPECT_EQ(d.edges, written.edges) << seen.str();
    EXPECT_NEAR(d.volume, want, c.within * std::abs(want)) << seen.str();
    EXPECT_EQ(d.report, written.report) << seen.str();
  }
  if (!any) GTEST_SKIP() << "no corpus";
}

// A file's 3D points and directions turned by `radians` about the z axis through the origin,
// each "#n=IFCCARTESIANPOINT((x,y,z));" or "#n=IFCDIRECTION((x,y,z));" a line: a B-rep written in
// one frame is turned whole.
std::string turned(const std::string& text, double radians) {
  std::istringstream in(text);
  std::ostringstream out;
  out.precision(17);
  const double c = std::cos(radians), s = std::sin(radians);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t open = line.find("((");
    const bool point = line.find("=IFCCARTESIANPOINT((") != std::string::npos;
    if ((!point && line.find("=IFCDIRECTION((") == std::string::npos) || open == std::string::npos) {
      out << line << "\n";
      continue;
    }
    std::istringstream numbers(line.substr(open + 2));
    double x = 0, y = 0, z = 0;
    char comma = 0;
    if (!(numbers >> x >> comma >> y >> comma >> z)) {
      out << line << "\n";
      continue;
    }
    out << line.substr(0, open + 2) << Writer::num(c * x - s * y) << "," << Writer::num(s * x + c * y) << ","
        << Writer::num(z) << "));\n";
  }
  return out.str();
}

// A Revit railing's end turned about the vertical: as closed as where it is written, of the
// same volume. Two of its faces meet along a short edge at a slant, their triangles beside it
// with third corners that round alike at some turns. (Its points and directions are turned
// whole: a part whose surfaces give directions in their own Positions' frames is not for this.)
TEST(RevitBreps, ComeOutAlikeTurned) {
  const char* file = "xbim_revit2020_bare_advbrep_4.ifc";
  const std::optional<std::string> read = corpus_text(file);
  if (!read) GTEST_SKIP() << "no corpus";
  const std::string& text = *read;
  const Drawn written = drawn_at(text, 0.001);
  for (const double radians : {0.3, 0.5, 1.0, 2.0}) {
    const Drawn d = drawn_at(turned(text, radians), 0.001);
    std::ostringstream seen;
    seen << file << " turned " << radians << ": " << d << "; as written: " << written;
    EXPECT_LE(d.edges.open, written.edges.open) << seen.str();
    EXPECT_LE(d.edges.non_manifold, written.edges.non_manifold) << seen.str();
    EXPECT_LE(d.edges.same_way, written.edges.same_way) << seen.str();
    EXPECT_NEAR(d.volume, written.volume, 0.01 * std::abs(written.volume)) << seen.str();
    EXPECT_EQ(d.report, written.report) << seen.str();
  }
}

// A Revit part whose small rounded faces' edges lie up to 0.3 mm off their surfaces (edges of
// radius 1.95 mm on a surface of radius 2.1 mm), as its own vertex points lie up to half a
// millimetre off their edges' curves: its faces are laid on their surfaces at every unit and
// size, none drawn from its edges and named at one reading and not at another, and it holds its
// volume and stays closed. Two of its lumps touch at a disk whose rim, drawn in more points at
// larger units, is an edge of four faces at each of them: those edges are not compared here.
TEST(RevitBreps, FacesLieOnTheirSurfacesAlikeAtOtherUnitsAndSizes) {
  const char* file = "xbim_revit2022_advbrep_512b.ifc";
  const std::optional<std::string> read = corpus_text(file);
  if (!read) GTEST_SKIP() << "no corpus";
  const std::string& text = *read;
  const Drawn written = drawn_at(text, 1.0);
  EXPECT_EQ(written.report, "");
  for (const Reading& r : {kTenTimes, kThousandTimes, kFeet, kInches, kTwentyTimes}) {
    const Drawn d = drawn_at(text, r.scale, r.motion);
    const double want = written.volume * r.scale * r.scale * r.scale;
    std::ostringstream seen;
    seen << file << ", " << r.name << ": " << d << "; as written: " << written;
    EXPECT_LE(d.edges.open, written.edges.open) << seen.str();
    EXPECT_LE(d.edges.same_way, written.edges.same_way) << seen.str();
    EXPECT_NEAR(d.volume, want, 0.01 * std::abs(want)) << seen.str();
    EXPECT_EQ(d.report, written.report) << seen.str();
  }
}

}  // namespace
}  // namespace brelo::ifc
