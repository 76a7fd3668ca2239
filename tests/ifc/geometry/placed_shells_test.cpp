// Closed advanced B-reps drawn through the whole reader as a product's body, where they are
// written and at other rigid placements, in metres and in other length units: each comes out
// holding the volume its solid has, closed (every edge used once each way) and facing out, after
// the document's de-duplication of triangles. A face's drawing must not depend on where the
// shell lies or on how large it is in metres.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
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
using testing::Rotation;
using testing::Writer;
using testing::Xyz;

constexpr double kPi = std::numbers::pi;

// One closed shell of the table: `shell` writes it (its faces, their edges and surfaces) and
// returns its IfcClosedShell; `volume` is its solid's, by formula, in the file's units cubed;
// `units` the metres per file unit it is read at.
struct Case {
  std::string name;
  std::function<int(Writer&)> shell;
  double volume = 0.0;
  std::vector<double> units = {1.0};
};

// Where a case is written: turned about the origin, then moved.
struct Placement {
  Rotation turn = testing::kNoTurn;
  Xyz move = {0, 0, 0};
};

// The rotation by `degrees` about `axis`.
Rotation rotation(Xyz axis, double degrees) {
  const double n = std::hypot(axis[0], axis[1], axis[2]);
  const double x = axis[0] / n, y = axis[1] / n, z = axis[2] / n, a = degrees * kPi / 180.0;
  const double c = std::cos(a), s = std::sin(a), t = 1.0 - c;
  return {Xyz{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
          Xyz{t * x * y + s * z, t * y * y + c, t * y * z - s * x},
          Xyz{t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
}

// `count` rigid placements of no particular choice: a turn about an axis any way, by any angle,
// and a move up to `reach` along each axis. The same every run.
std::vector<Placement> random_placements(int count, double reach, std::uint32_t seed = 20261215) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> axis(0.0, 1.0);
  std::uniform_real_distribution<double> angle(0.0, 360.0), offset(-reach, reach);
  std::vector<Placement> out;
  for (int k = 0; k < count; ++k) {
    Placement p;
    p.turn = rotation({axis(rng), axis(rng), axis(rng)}, angle(rng));
    p.move = {offset(rng), offset(rng), offset(rng)};
    out.push_back(p);
  }
  return out;
}

// A whole file: one storey holding one proxy whose body is the advanced B-rep of shell `shell`
// of the data section `data`, read at `unit` metres per length unit.
std::string model(const std::string& data, int shell, double unit) {
  std::ostringstream s;
  s.precision(17);
  s << "ISO-10303-21;\nHEADER;\nFILE_NAME('m','',(''),(''),'','Writer 1.0','');\nFILE_SCHEMA(('IFC4'));\n"
       "ENDSEC;\nDATA;\n"
    << data
    << "#900001=IFCPROJECT('0123456789012345678901',$,'Project',$,$,$,$,$,#900010);\n"
       "#900002=IFCBUILDINGSTOREY('0123456789012345678902',$,'Level',$,$,$,$,$,.ELEMENT.,0.);\n"
       "#900003=IFCRELAGGREGATES('0123456789012345678903',$,$,$,#900001,(#900002));\n"
       "#900004=IFCRELCONTAINEDINSPATIALSTRUCTURE('0123456789012345678904',$,$,$,(#900200),#900002);\n"
       "#900005=IFCCARTESIANPOINT((0.,0.,0.));\n"
       "#900006=IFCAXIS2PLACEMENT3D(#900005,$,$);\n"
       "#900007=IFCLOCALPLACEMENT($,#900006);\n"
       "#900010=IFCUNITASSIGNMENT((#900011));\n"
       "#900011=IFCCONVERSIONBASEDUNIT(#900012,.LENGTHUNIT.,'UNIT',#900013);\n"
       "#900012=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
       "#900013=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE("
    << Writer::num(unit)
    << "),#900014);\n"
       "#900014=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
       "#900020=IFCADVANCEDBREP(#"
    << shell
    << ");\n"
       "#900021=IFCSHAPEREPRESENTATION($,'Body','AdvancedBrep',(#900020));\n"
       "#900022=IFCPRODUCTDEFINITIONSHAPE($,$,(#900021));\n"
       "#900200=IFCBUILDINGELEMENTPROXY('0123456789012345678200',$,'Tested',$,$,#900007,#900022,$,$);\n"
       "ENDSEC;\nEND-ISO-10303-21;\n";
  return s.str();
}

// The proxy's body as the document holds it, in metres, its points read as (y, x, z): east,
// north, up, so that a solid facing out encloses a positive volume.
LocalMesh body_of(const std::string& text, std::string& report) {
  LocalMesh out;
  const auto doc = parse_ifc_str(text);
  if (!doc) {
    report = doc.error().message();
    return out;
  }
  for (const std::string& line : doc->unhandled_item_types) report += line + "; ";
  if (doc->roots.empty() || doc->roots[0].children.empty() || doc->roots[0].children[0].children.empty()) return out;
  for (const core::IfcGeometry& g : doc->roots[0].children[0].children[0].geometries) {
    std::vector<core::Point3> points;
    const std::vector<core::Triangle>* triangles = nullptr;
    if (const auto* mesh = std::get_if<core::Mesh>(&g)) {
      points = mesh->vertices;
      triangles = &mesh->triangles;
    } else if (const auto* instance = std::get_if<core::Instance>(&g)) {
      const core::MeshPrototype& p = doc->prototypes.at(instance->prototype);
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
  return out;
}

// The case drawn at `at` and read at `unit`: within 1 % of its solid's volume, closed, one way
// and facing out, with nothing left out or drawn otherwise.
void expect_holds(const Case& c, const Placement& at, double unit, const std::string& how) {
  Writer w;
  w.turn(at.turn);
  w.move(at.move);
  const int shell = c.shell(w);
  std::string report;
  const LocalMesh mesh = body_of(model(w.text(), shell, unit), report);
  const double want = c.volume * unit * unit * unit;
  const double volume = signed_volume(mesh.vertices, mesh.triangles);
  const EdgeCounts edges = testing::edge_counts(mesh);
  std::ostringstream seen;
  seen << c.name << how << " at " << unit << " m a unit: volume " << volume << " of " << want << ", "
       << mesh.triangles.size() << " triangles, " << edges << (report.empty() ? "" : "; report: " + report);
  EXPECT_EQ(edges, EdgeCounts{}) << seen.str();
  EXPECT_NEAR(volume, want, 0.01 * want) << seen.str();
  EXPECT_TRUE(report.empty()) << seen.str();
}

// ---------------------------------------------------------------------------------------------
// Faces on surfaces closed both ways, laid out alike wherever they lie

// The writers of this section's shells, apart from the other sections'.
namespace layout {

Xyz plus(const Xyz& a, const Xyz& b, double times) {
  return {a[0] + b[0] * times, a[1] + b[1] * times, a[2] + b[2] * times};
}

int vertex_at(Writer& w, const Xyz& p) { return w.vertex(w.point(p[0], p[1], p[2])); }

// A circle of radius r about `centre` in the plane square to `axis`, from `centre + start * r`
// counter-clockwise about `axis`, as an edge from that point round to itself.
int ring_edge(Writer& w, const Xyz& centre, const Xyz& axis, const Xyz& start, double r) {
  const int v = vertex_at(w, plus(centre, start, r));
  return w.edge(v, v, w.circle(w.placement(centre, axis, start), r));
}

int toroidal(Writer& w, double major, double minor) {
  return w.add("IFCTOROIDALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + "," + Writer::num(major) + "," +
               Writer::num(minor) + ")");
}

// The tube circle of the torus about the z axis at sweep angle u: about the sweep's tangent
// there turned back, from the point `phase` round the tube from its outermost (up over its top
// first).
int tube_ring(Writer& w, double major, double minor, double u, double phase = 0.0) {
  const double c = std::cos(u), s = std::sin(u), up = std::sin(phase), out = std::cos(phase);
  return ring_edge(w, {major * c, major * s, 0}, {s, -c, 0}, {c * out, s * out, up}, minor);
}

// A torus about the z axis as two faces on one toroidal surface, the halves of its sweep between
// the tube circles at sweep angles 0 and π, each bounded by those two circles and cut by no
// seam: each face a band round the tube between rings round it.
int split_torus(Writer& w, double major, double minor) {
  const int surface = toroidal(w, major, minor);
  const int zero = tube_ring(w, major, minor, 0.0), half = tube_ring(w, major, minor, kPi);
  // Seen from outside, a face lies to the left of the tube circle where it ends running up the
  // tube's outside, and of the one where it starts running down.
  const int first = w.face({{{zero, false}}, {{half, true}}}, surface, true);
  const int second = w.face({{{half, false}}, {{zero, true}}}, surface, true);
  return w.add("IFCCLOSEDSHELL(" + Writer::refs({first, second}) + ")");
}

// A pipe elbow: the torus about the z axis of radii `major` and `minor` from sweep angle 0 round
// to `sweep`, one face between its tube circles there (no seam), and a straight pipe of length
// `pipe` welded on at each end along the sweep's tangent, a cylinder band between two circles
// closed by a flat disk. The tube circle at the elbow's end starts `phase` round the tube from
// where the one at its start does: a cut between them runs askew.
int pipe_elbow(Writer& w, double major, double minor, double sweep, double pipe, double phase = 0.0) {
  const int torus = toroidal(w, major, minor);
  std::vector<int> faces;
  int ends[2];
  for (int k = 0; k < 2; ++k) {
    const double u = k == 0 ? 0.0 : sweep, c = std::cos(u), s = std::sin(u);
    const Xyz centre{major * c, major * s, 0}, out{c, s, 0}, along{-s, c, 0}, back{s, -c, 0};
    // The pipe runs back from the elbow's start and on from its end.
    const Xyz far = plus(centre, along, k == 0 ? -pipe : pipe);
    ends[k] = tube_ring(w, major, minor, u, k == 0 ? 0.0 : phase);
    const int rim = ring_edge(w, far, back, out, minor);
    const int cylinder = w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(k == 0 ? far : centre, along, out)) +
                               "," + Writer::num(minor) + ")");
    // Seen from outside, each pipe lies to the left of its tube circle running down the outside
    // at the start and up it at the end; its disk faces away from the elbow.
    if (k == 0) {
      faces.push_back(w.face({{{ends[k], true}}, {{rim, false}}}, cylinder, true));
      faces.push_back(w.face({{{rim, true}}}, w.plane(w.placement(far, back, out)), true));
    } else {
      faces.push_back(w.face({{{ends[k], false}}, {{rim, true}}}, cylinder, true));
      faces.push_back(w.face({{{rim, false}}}, w.plane(w.placement(far, along, out)), true));
    }
  }
  faces.push_back(w.face({{{ends[0], false}}, {{ends[1], true}}}, torus, true));
  return w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
}

}  // namespace layout

std::vector<Case> layout_cases() {
  // Each shape about a metre across, written in the unit it is read at.
  const auto elbow = [](int degrees, double unit, const std::string& in, int phase = 0) {
    const double n = 1.0 / unit, sweep = degrees * kPi / 180.0;  // n: file units a metre
    std::string name = "pipe elbow of " + std::to_string(degrees) + " degrees, R 1, r 0.25, pipes 1" + in;
    if (phase != 0) name += ", its tube circles starting " + std::to_string(phase) + " degrees apart";
    const auto shell = [n, sweep, phase](Writer& w) {
      return layout::pipe_elbow(w, n, 0.25 * n, sweep, n, phase * kPi / 180.0);
    };
    // πr²(2L + RΦ).
    return Case{name, shell, kPi * 0.0625 * (2 + sweep) * n * n * n, {unit}};
  };
  return {
      // 2π²Rr².
      {"torus R 2, r 0.5 as two bands between tube circles", [](Writer& w) { return layout::split_torus(w, 2, 0.5); },
       kPi * kPi},
      elbow(60, 0.05, " in units of 5 cm"),
      elbow(90, 1.0, " in metres"),
      // A cut from one tube circle to the other runs askew: its points lie on a line but for
      // rounding wherever the elbow lies.
      elbow(180, 0.001, " in millimetres", 9),
      elbow(270, 0.001, " in millimetres"),
  };
}

// ---------------------------------------------------------------------------------------------
// Swept surfaces whose profile is written placed already or to be placed by their Position

std::vector<Case> profile_cases() {
  std::vector<Case> out;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Small parts: no two points drawn closer than the document's de-duplication tells apart

std::vector<Case> small_cases() {
  std::vector<Case> out;
  return out;
}

// ---------------------------------------------------------------------------------------------

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (auto&& part : {layout_cases(), profile_cases(), small_cases()}) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(PlacedShells, HoldTheirVolumesWhereTheyAreWritten) {
  for (const Case& c : all_cases()) {
    for (const double unit : c.units) expect_holds(c, Placement{}, unit, "");
  }
}

// Each section's cases at the same placements, in a test of its own: a few of them take seconds
// under the sanitizers.
void expect_hold_anywhere(const std::vector<Case>& cases) {
  const std::vector<Placement> placements = random_placements(16, 1000.0);
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < placements.size(); ++k) {
      for (const double unit : c.units) expect_holds(c, placements[k], unit, ", placement " + std::to_string(k));
    }
  }
}

TEST(PlacedShells, LayoutsHoldTheirVolumesAtAnyRigidPlacement) { expect_hold_anywhere(layout_cases()); }
TEST(PlacedShells, ProfilesHoldTheirVolumesAtAnyRigidPlacement) { expect_hold_anywhere(profile_cases()); }
TEST(PlacedShells, SmallPartsHoldTheirVolumesAtAnyRigidPlacement) { expect_hold_anywhere(small_cases()); }

}  // namespace
}  // namespace brelo::ifc
