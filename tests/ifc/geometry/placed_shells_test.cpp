// Closed advanced B-reps drawn through the whole reader as a product's body, where they are
// written and at other rigid placements, in metres and in other length units: each comes out
// holding the volume its solid has, closed (every edge used once each way) and facing out, after
// the document's de-duplication of triangles. A face's drawing must not depend on where the
// shell lies or on how large it is in metres.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
#include "geometry/step_rewrite.hpp"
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
// `units` the metres per file unit it is read at; `within` how far the drawing's volume may
// stray from `volume`, a share of it.
struct Case {
  std::string name;
  std::function<int(Writer&)> shell;
  double volume = 0.0;
  std::vector<double> units = {1.0};
  double within = 0.01;
  // The representation item holding the shell.
  std::string brep = "IFCADVANCEDBREP";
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
std::string model(const std::string& data, int shell, double unit, const std::string& brep = "IFCADVANCEDBREP") {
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
       "#900020="
    << brep << "(#" << shell
    << ");\n"
       "#900021=IFCSHAPEREPRESENTATION($,'Body','"
    << (brep == "IFCADVANCEDBREP" ? "AdvancedBrep" : "Brep")
    << "',(#900020));\n"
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
  for (const core::IfcGeometry& g : doc->roots[0].children[0].children[0].geometries) testing::append_geometry(*doc, g, out);
  return out;
}

// The case drawn at `at` and read at `unit`: within 1 % of its solid's volume, closed, one way
// and facing out, with nothing left out or drawn otherwise but what `named` reports.
void expect_holds(const Case& c, const Placement& at, double unit, const std::string& how,
                  const std::string& named = "") {
  Writer w;
  w.turn(at.turn);
  w.move(at.move);
  const int shell = c.shell(w);
  std::string report;
  const LocalMesh mesh = body_of(model(w.text(), shell, unit, c.brep), report);
  const double want = c.volume * unit * unit * unit;
  const double volume = signed_volume(mesh.vertices, mesh.triangles);
  const EdgeCounts edges = testing::edge_counts(mesh);
  std::ostringstream seen;
  seen << c.name << how << " at " << unit << " m a unit: volume " << volume << " of " << want << ", "
       << mesh.triangles.size() << " triangles, " << edges << (report.empty() ? "" : "; report: " + report);
  EXPECT_EQ(edges, EdgeCounts{}) << seen.str();
  EXPECT_NEAR(volume, want, c.within * want) << seen.str();
  EXPECT_EQ(report, named) << seen.str();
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
int split_torus(Writer& w, double major, double minor, bool second_sense = true) {
  const int surface = toroidal(w, major, minor);
  const int zero = tube_ring(w, major, minor, 0.0), half = tube_ring(w, major, minor, kPi);
  // Seen from outside, a face lies to the left of the tube circle where it ends running up the
  // tube's outside, and of the one where it starts running down.
  const int first = w.face({{{zero, false}}, {{half, true}}}, surface, true);
  const int second = w.face({{{half, false}}, {{zero, true}}}, surface, second_sense);
  return w.add("IFCCLOSEDSHELL(" + Writer::refs({first, second}) + ")");
}

// A pipe elbow: the torus about the z axis of radii `major` and `minor` from sweep angle 0 round
// to `sweep`, one face between its tube circles there (no seam), and a straight pipe of length
// `pipe` welded on at each end along the sweep's tangent, a cylinder band between two circles
// closed by a flat disk. The tube circle at the elbow's end starts `phase` round the tube from
// where the one at its start does: a cut between them runs askew.
int pipe_elbow(Writer& w, double major, double minor, double sweep, double pipe, double phase = 0.0,
               bool bend_sense = true) {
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
  faces.push_back(w.face({{{ends[0], false}}, {{ends[1], true}}}, torus, bend_sense));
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

// A shell of a band on `side` between two rims, each one closed edge round from its vertex
// `foot_at`, `top_at` on curves `foot_curve`, `top_curve` running alike round the band's axis,
// and a flat cap on each, on planes `foot_plane`, `top_plane` facing the way the band runs from
// its foot to its top. The band faces out where its surface's normal does; it is cut open along
// `seam`, a curve from the foot's vertex to the top's, where one is given.
int capped_band(Writer& w, int side, int foot_curve, const Xyz& foot_at, int foot_plane, int top_curve,
                const Xyz& top_at, int top_plane, int seam = 0) {
  const int fv = w.vertex(w.point(foot_at[0], foot_at[1], foot_at[2]));
  const int tv = w.vertex(w.point(top_at[0], top_at[1], top_at[2]));
  const int foot = w.edge(fv, fv, foot_curve), top = w.edge(tv, tv, top_curve);
  const int cut = seam != 0 ? w.edge(fv, tv, seam) : 0;
  const int band = seam != 0 ? w.face({{{foot, true}, {cut, true}, {top, false}, {cut, false}}}, side, true)
                             : w.face({{{foot, true}}, {{top, false}}}, side, true);
  const int base = w.face({{{foot, false}}}, foot_plane, false);
  const int lid = w.face({{{top, true}}}, top_plane, true);
  return w.add("IFCCLOSEDSHELL(" + Writer::refs({band, base, lid}) + ")");
}

// An elliptic prism 1.5 high on the ellipse of semi-axes 0.8 along x and 0.4 centred at
// (3.2, 2, 0), its side one band on an extrusion. With `in_place` false the extrusion's profile
// is a 2D ellipse about (1.2, 1) under a Position at (2, 1, 0), where the ellipse starts, and its
// direction is given under the Position; with `in_place`, the ellipse and the direction are
// written where they lie, in the shell's coordinates, with a Position at the ellipse's start, its
// axis along the sweep (as one writer of building models gives them).
int elliptic_prism(Writer& w, bool in_place) {
  const int surface = [&] {
    if (!in_place) {
      const int ellipse = w.add("IFCELLIPSE(" + Writer::ref(w.placement2(1.2, 1)) + ",0.8,0.4)");
      const int profile = w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(ellipse) + ")");
      const int position = w.placement(2, 1, 0);
      return w.add("IFCSURFACEOFLINEAREXTRUSION(" + Writer::ref(profile) + "," + Writer::ref(position) + "," +
                   Writer::ref(w.direction_in_frame(0, 0, 1)) + ",1.5)");
    }
    const int ellipse = w.add("IFCELLIPSE(" + Writer::ref(w.placement(3.2, 2, 0)) + ",0.8,0.4)");
    const int profile = w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(ellipse) + ")");
    const int position = w.placement({4, 2, 0}, {0, 0, 1}, {0, 1, 0});
    return w.add("IFCSURFACEOFLINEAREXTRUSION(" + Writer::ref(profile) + "," + Writer::ref(position) + "," +
                 Writer::ref(w.direction(0, 0, 1)) + ",1.5)");
  }();
  const auto rim = [&](double z) {
    return w.add("IFCELLIPSE(" + Writer::ref(w.placement(3.2, 2, z)) + ",0.8,0.4)");
  };
  return capped_band(w, surface, rim(0), {4, 2, 0}, w.plane(w.placement(3.2, 2, 0)), rim(1.5), {4, 2, 1.5},
                     w.plane(w.placement(3.2, 2, 1.5)));
}

// The bottle's profile, (distance from its axis, height along it) at t in [0, 1]: a quartic
// Bezier curve from radius 0.3 at its foot, bulging and drawn in to a neck of radius 0.1 up to
// height 1.1.
constexpr std::array<std::array<double, 2>, 5> kBottle = {{{0.3, 0}, {0.34, 0.4}, {0.3, 0.8}, {0.1, 0.8}, {0.1, 1.1}}};

std::array<double, 2> bottle_at(double t) {
  std::array<std::array<double, 2>, 5> p = kBottle;
  for (int n = 4; n > 0; --n) {
    for (int k = 0; k < n; ++k) p[k] = {p[k][0] + (p[k + 1][0] - p[k][0]) * t, p[k][1] + (p[k + 1][1] - p[k][1]) * t};
  }
  return p[0];
}

// The bottle's volume, the sum of π r² dh over the frustums between close points of its
// profile (its height only rises).
double bottle_volume() {
  constexpr int kSteps = 20000;
  double sum = 0.0;
  std::array<double, 2> a = bottle_at(0.0);
  for (int k = 1; k <= kSteps; ++k) {
    const std::array<double, 2> b = bottle_at(static_cast<double>(k) / kSteps);
    sum += kPi * (b[1] - a[1]) * (a[0] * a[0] + a[0] * b[0] + b[0] * b[0]) / 3.0;
    a = b;
  }
  return sum;
}

// The bottle standing up the y axis on the xz plane: its side one face on the revolution of its
// Bezier profile, written in the xy plane of a Position at (0.15, 0, 0) from local (0.15, 0),
// where the Position lies, about an axis through the origin given under the Position; cut open
// along the profile as it lies in the xy plane.
int revolved_spline_bottle(Writer& w) {
  const auto bezier = [&](const std::vector<int>& points) {
    return w.add("IFCBSPLINECURVEWITHKNOTS(4," + Writer::refs(points) +
                 ",.UNSPECIFIED.,.F.,.F.,(5,5),(0.,1.),.UNSPECIFIED.)");
  };
  std::vector<int> points, placed;
  for (const auto& [r, h] : kBottle) {
    points.push_back(w.point2(r - 0.15, h));
    placed.push_back(w.point(r, h, 0));
  }
  const int curve = bezier(points);
  const int profile = w.add("IFCARBITRARYOPENPROFILEDEF(.CURVE.,$," + Writer::ref(curve) + ")");
  const int axis = w.add("IFCAXIS1PLACEMENT(" + Writer::ref(w.point_in_frame(-0.15, 0, 0)) + "," +
                         Writer::ref(w.direction_in_frame(0, 1, 0)) + ")");
  const int position = w.placement(0.15, 0, 0);
  const int surface = w.add("IFCSURFACEOFREVOLUTION(" + Writer::ref(profile) + "," + Writer::ref(position) + "," +
                            Writer::ref(axis) + ")");
  const auto across = [&](double h) { return w.placement({0, h, 0}, {0, 1, 0}, {1, 0, 0}); };
  const std::array<double, 2> foot = kBottle.front(), neck = kBottle.back();
  return capped_band(w, surface, w.circle(across(foot[1]), foot[0]), {foot[0], foot[1], 0}, w.plane(across(foot[1])),
                     w.circle(across(neck[1]), neck[0]), {neck[0], neck[1], 0}, w.plane(across(neck[1])),
                     bezier(placed));
}

// The bottle of the B-rep writer (a cylinder, a frustum, a narrower cylinder up z), its side one
// face on the revolution of its profile written where it lies, a polyline in the shell's
// coordinates, with a Position at its first point, and its axis written where it lies too; cut
// open along the profile.
int revolved_bottle_in_place(Writer& w) {
  const int profile =
      w.add("IFCPOLYLINE(" + Writer::refs({w.point(2, 0, 0), w.point(2, 0, 3), w.point(1, 0, 4), w.point(1, 0, 5)}) +
            ")");
  const int axis =
      w.add("IFCAXIS1PLACEMENT(" + Writer::ref(w.point(0, 0, 0)) + "," + Writer::ref(w.direction(0, 0, 1)) + ")");
  const int position = w.placement({2, 0, 0}, {0, -1, 0}, {0, 0, 1});
  const int open = w.add("IFCARBITRARYOPENPROFILEDEF(.CURVE.,$," + Writer::ref(profile) + ")");
  const int surface = w.add("IFCSURFACEOFREVOLUTION(" + Writer::ref(open) + "," + Writer::ref(position) + "," +
                            Writer::ref(axis) + ")");
  return capped_band(w, surface, w.circle(w.placement(0, 0, 0), 2), {2, 0, 0}, w.plane(w.placement(0, 0, 0)),
                     w.circle(w.placement(0, 0, 5), 1), {1, 0, 5}, w.plane(w.placement(0, 0, 5)), profile);
}

// A frustum as one writer gives it, in feet: a disk of radius 10 at z 0 about (10, 4), one of
// radius 2 at z 10, and the side as two halves, each on a surface of revolution of an open
// polyline (0, 0)-(12.806, 0) under a Position at a point of the top rim, its x down the slant
// to the bottom rim, about the axis through the apex (10, 4, 12.5) pointing down, which is given
// where it lies, in the rims' frame, not under the Position.
int slant_frustum(Writer& w) {
  constexpr double kY = 4.0;
  const int slant =
      w.add("IFCPOLYLINE((" + Writer::ref(w.point2(0, 0)) + "," + Writer::ref(w.point2(12.806, 0)) + "))");
  const int profile = w.add("IFCARBITRARYOPENPROFILEDEF(.CURVE.,$," + Writer::ref(slant) + ")");
  const auto half = [&](double x, double side, double run) {
    const int apex = w.point(10, kY, 12.5), down = w.direction(0, 0, -1);
    const int axis = w.add("IFCAXIS1PLACEMENT(" + Writer::ref(apex) + "," + Writer::ref(down) + ")");
    const int position = w.placement({x, kY, 10}, {0, side, 0}, {run, 0, -10});
    return w.add("IFCSURFACEOFREVOLUTION(" + Writer::ref(profile) + "," + Writer::ref(position) + "," +
                 Writer::ref(axis) + ")");
  };
  const int left = half(8, -1, -8), right = half(12, 1, 8);
  const int bottom = w.circle(w.placement(10, kY, 0), 10), top = w.circle(w.placement(10, kY, 10), 2);
  // The rims' points at angles 0 and 180 degrees about the axis, and the slant lines up between.
  int lv[2], hv[2], up[2], low[2], high[2];
  for (int k = 0; k < 2; ++k) {
    const double c = k == 0 ? 1.0 : -1.0;
    const int lp = w.point(10 + 10 * c, kY, 0), hp = w.point(10 + 2 * c, kY, 10);
    lv[k] = w.vertex(lp);
    hv[k] = w.vertex(hp);
    up[k] = w.edge(lv[k], hv[k], w.line(lp, hp));
  }
  for (int k = 0; k < 2; ++k) {
    low[k] = w.edge(lv[k], lv[1 - k], bottom);
    high[k] = w.edge(hv[k], hv[1 - k], top);
  }
  // The half from angle 0 to 180 degrees lies on the surface placed at (8, 4, 10), the other on
  // the one placed at (12, 4, 10).
  const int sides[2] = {left, right};
  std::vector<int> faces;
  for (int k = 0; k < 2; ++k) {
    faces.push_back(w.face({{{low[k], true}, {up[1 - k], true}, {high[k], false}, {up[k], false}}}, sides[k], true));
  }
  faces.push_back(w.face({{{low[1], false}, {low[0], false}}}, w.plane(w.placement(10, kY, 0)), false));
  faces.push_back(w.face({{{high[0], true}, {high[1], true}}}, w.plane(w.placement(10, kY, 10)), true));
  return w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
}

// A unit cube whose edge along the top of its front is written twice, as two lines between the
// same corners, one bounding the top and the other the front, and a sliver face between them on
// a surface of linear extrusion along that edge, as one writer leaves a rounding too thin to
// keep: its loop runs out along one line and back along the other, through an edge of no length
// (a rational B-spline whose control points are one corner) at each end. It bounds nothing.
int sliver_cube(Writer& w) {
  const auto corner = [&](double x, double y, double z) {
    const int p = w.point(x, y, z);
    return std::pair{p, w.vertex(p)};
  };
  const auto [pa, a] = corner(0, 0, 0);
  const auto [pb, b] = corner(1, 0, 0);
  const auto [pc, c] = corner(1, 1, 0);
  const auto [pd, d] = corner(0, 1, 0);
  const auto [pA, A] = corner(0, 0, 1);
  const auto [pB, B] = corner(1, 0, 1);
  const auto [pC, C] = corner(1, 1, 1);
  const auto [pD, D] = corner(0, 1, 1);
  const auto line = [&](int from, int p, int to, int q) { return w.edge(from, to, w.line(p, q)); };
  const int ab = line(a, pa, b, pb), bc = line(b, pb, c, pc), cd = line(c, pc, d, pd), da = line(d, pd, a, pa);
  const int top_ab = line(A, pA, B, pB), front_ab = line(A, pA, B, pB);
  const int BC = line(B, pB, C, pC), CD = line(C, pC, D, pD), DA = line(D, pD, A, pA);
  const int aA = line(a, pa, A, pA), bB = line(b, pb, B, pB), cC = line(c, pc, C, pC), dD = line(d, pd, D, pD);
  const auto nowhere = [&](int v, int p) {
    const std::string at = Writer::ref(p);
    return w.edge(v, v, w.add("IFCRATIONALBSPLINECURVEWITHKNOTS(2,(" + at + "," + at + "," + at + "," + at + "," + at +
                              "),.UNSPECIFIED.,.F.,.U.,(3,2,3),(0.,0.2982,0.5965),.UNSPECIFIED.,(0.98642,0.99304,1.,"
                              "0.99305,0.98643))"));
  };
  const int at_A = nowhere(A, pA), at_B = nowhere(B, pB);
  const auto plane = [&](const Xyz& at, const Xyz& normal, const Xyz& x) { return w.plane(w.placement(at, normal, x)); };
  std::vector<int> faces{
      w.face({{{da, false}, {cd, false}, {bc, false}, {ab, false}}}, plane({0, 0, 0}, {0, 0, -1}, {1, 0, 0}), true),
      w.face({{{at_A, true}, {top_ab, true}, {BC, true}, {CD, true}, {DA, true}}}, plane({0, 0, 1}, {0, 0, 1}, {1, 0, 0}),
             true),
      w.face({{{ab, true}, {bB, true}, {at_B, true}, {front_ab, false}, {aA, false}}},
             plane({0, 0, 0}, {0, -1, 0}, {1, 0, 0}), true),
      w.face({{{bc, true}, {cC, true}, {BC, false}, {bB, false}}}, plane({1, 0, 0}, {1, 0, 0}, {0, 1, 0}), true),
      w.face({{{cd, true}, {dD, true}, {CD, false}, {cC, false}}}, plane({0, 1, 0}, {0, 1, 0}, {1, 0, 0}), true),
      w.face({{{da, true}, {aA, true}, {DA, false}, {dD, false}}}, plane({0, 0, 0}, {-1, 0, 0}, {0, 1, 0}), true),
  };
  // The rounding's profile starts on the edge and runs half a millimetre out; it is swept along
  // the edge, which is its Position's z.
  const int arc = w.add("IFCPOLYLINE((" + Writer::ref(w.point2(0, 0)) + "," + Writer::ref(w.point2(-0.0004, 0.0003)) + "))");
  const int rounding = w.add("IFCSURFACEOFLINEAREXTRUSION(" +
                             Writer::ref(w.add("IFCARBITRARYOPENPROFILEDEF(.CURVE.,$," + Writer::ref(arc) + ")")) + "," +
                             Writer::ref(w.placement({0, 0, 1}, {1, 0, 0}, {0, 1, 0})) + "," +
                             Writer::ref(w.direction_in_frame(0, 0, 1)) + ",1.)");
  faces.push_back(w.face({{{front_ab, true}, {at_B, false}, {top_ab, false}, {at_A, false}}}, rounding, false));
  return w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
}

std::vector<Case> profile_cases() {
  std::vector<Case> out;
  out.push_back({"elliptic prism: a 2D ellipse extruded under a Position where it starts",
                 [](Writer& w) { return elliptic_prism(w, false); }, kPi * 0.8 * 0.4 * 1.5});
  out.push_back({"bottle: a Bezier profile revolved under a Position where it starts", revolved_spline_bottle,
                 bottle_volume()});
  out.push_back({"frustum in feet: two halves revolved about an axis given in the rims' frame", slant_frustum,
                 kPi * 10.0 / 3.0 * (100.0 + 20.0 + 4.0), {0.3048}});
  out.push_back({"elliptic prism: the ellipse and the direction written where they lie",
                 [](Writer& w) { return elliptic_prism(w, true); }, kPi * 0.8 * 0.4 * 1.5});
  out.push_back({"bottle: a polyline profile and its axis written where they lie", revolved_bottle_in_place,
                 testing::revolved_bottle_volume()});
  out.push_back({"unit cube with a sliver face bounding nothing between two lines along one edge", sliver_cube, 1.0});
  return out;
}

// ---------------------------------------------------------------------------------------------
// Small parts: no two points drawn closer than the document's de-duplication tells apart

namespace small_parts {

Xyz plus(const Xyz& a, const Xyz& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Xyz minus(const Xyz& a, const Xyz& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Xyz times(const Xyz& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double dot(const Xyz& a, const Xyz& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Xyz cross(const Xyz& a, const Xyz& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The unit vector along axis k, turned by `sign`.
Xyz along(int k, double sign = 1.0) {
  Xyz e{0, 0, 0};
  e[static_cast<std::size_t>(k)] = sign;
  return e;
}

int vertex_at(Writer& w, const Xyz& p) { return w.vertex(w.point(p[0], p[1], p[2])); }
int closed_shell(Writer& w, const std::vector<int>& faces) {
  return w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
}

// An edge and the points it runs from and to.
struct Edge {
  int id = 0;
  Xyz from, to;
};

// A face of `surface` (its normal pointing out) bounded by one loop of `edges`, given in any
// order and either way: they are chained end to start and run so that the polygon of their ends
// turns counter-clockwise seen from `outward`, the face on the loop's left.
int face_out(Writer& w, const std::vector<Edge>& edges, int surface, const Xyz& outward) {
  const auto same = [](const Xyz& a, const Xyz& b) { return dot(minus(a, b), minus(a, b)) < 1e-18; };
  std::vector<std::pair<std::size_t, bool>> loop{{0, true}};
  std::vector<bool> used(edges.size(), false);
  used[0] = true;
  Xyz end = edges[0].to;
  while (loop.size() < edges.size()) {
    const std::size_t before = loop.size();
    for (std::size_t k = 0; k < edges.size() && loop.size() == before; ++k) {
      if (used[k] || !(same(edges[k].from, end) || same(edges[k].to, end))) continue;
      const bool forward = same(edges[k].from, end);
      used[k] = true;
      loop.emplace_back(k, forward);
      end = forward ? edges[k].to : edges[k].from;
    }
    EXPECT_GT(loop.size(), before) << "the edges make no loop";
    if (loop.size() == before) break;
  }
  Xyz normal{0, 0, 0};
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const auto start = [&](std::size_t i) {
      const auto& [e, forward] = loop[i % loop.size()];
      return forward ? edges[e].from : edges[e].to;
    };
    normal = plus(normal, cross(start(k), start(k + 1)));
  }
  // Turned round, the loop runs its edges in the other order, each the other way.
  const bool turned = dot(normal, outward) < 0.0;
  std::vector<std::pair<int, bool>> oriented;
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const auto& [e, forward] = loop[turned ? loop.size() - 1 - k : k];
    oriented.emplace_back(edges[e].id, forward != turned);
  }
  return w.face({oriented}, surface, true);
}

// A box 2·half across whose edges and corners are rounded to `radius`: six flat faces, twelve
// quarter cylinders and eight octants of spheres, meeting along straight lines and quarter
// circles. Each sphere's axis is z: the octants on top and bottom reach their poles.
int rounded_box(Writer& w, double half, double radius) {
  const double s = half - radius;
  // Corner c lies along axis k on the side bit k of c says.
  const auto sign = [](int c, int k) { return (c >> k & 1) != 0 ? 1.0 : -1.0; };
  const auto centre = [&](int c) { return Xyz{sign(c, 0) * s, sign(c, 1) * s, sign(c, 2) * s}; };
  // The point of corner c's octant on the flat face across axis k.
  std::array<std::array<Xyz, 3>, 8> at{};
  std::array<std::array<int, 3>, 8> vertex{};
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 3; ++k) {
      at[c][k] = plus(centre(c), along(k, sign(c, k) * radius));
      vertex[c][k] = vertex_at(w, at[c][k]);
    }
  }
  // Corner c's quarter circle about axis m, between its points across the other two axes.
  std::array<std::array<Edge, 3>, 8> arc{};
  for (int c = 0; c < 8; ++c) {
    for (int m = 0; m < 3; ++m) {
      const int k = (m + 1) % 3, j = (m + 2) % 3;
      const Xyz x = times(minus(at[c][k], centre(c)), 1.0 / radius), y = times(minus(at[c][j], centre(c)), 1.0 / radius);
      const int circle = w.circle(w.placement(centre(c), cross(x, y), x), radius);
      arc[c][m] = {w.edge(vertex[c][k], vertex[c][j], circle), at[c][k], at[c][j]};
    }
  }
  // The straight line on the flat face across axis k, along axis j, from corner c (bit j clear).
  std::array<std::array<std::array<Edge, 3>, 3>, 8> line{};
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) {
        if (j == k || (c >> j & 1) != 0) continue;
        const int d = c | 1 << j;
        const int points = w.line(w.point(at[c][k][0], at[c][k][1], at[c][k][2]), w.point(at[d][k][0], at[d][k][1], at[d][k][2]));
        line[c][k][j] = {w.edge(vertex[c][k], vertex[d][k], points), at[c][k], at[d][k]};
      }
    }
  }
  std::vector<int> faces;
  for (int k = 0; k < 3; ++k) {
    for (const double side : {-1.0, 1.0}) {
      std::vector<Edge> edges;
      for (int c = 0; c < 8; ++c) {
        if (sign(c, k) != side) continue;
        for (int j = 0; j < 3; ++j) {
          if (j != k && (c >> j & 1) == 0) edges.push_back(line[c][k][j]);
        }
      }
      const int plane = w.plane(w.placement(along(k, side * half), along(k, side), along((k + 1) % 3)));
      faces.push_back(face_out(w, edges, plane, along(k, side)));
    }
  }
  for (int m = 0; m < 3; ++m) {
    const int k = (m + 1) % 3, j = (m + 2) % 3;
    for (int c = 0; c < 8; ++c) {
      if ((c >> m & 1) != 0) continue;
      const int d = c | 1 << m;
      const Xyz out = plus(along(k, sign(c, k)), along(j, sign(c, j)));
      const Xyz axis_at = plus(along(k, sign(c, k) * s), along(j, sign(c, j) * s));
      const int cylinder = w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(axis_at, along(m), along(k))) + "," +
                                 Writer::num(radius) + ")");
      faces.push_back(face_out(w, {line[c][k][m], line[c][j][m], arc[c][m], arc[d][m]}, cylinder, out));
    }
  }
  for (int c = 0; c < 8; ++c) {
    const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(centre(c), along(2), along(0))) + "," +
                             Writer::num(radius) + ")");
    faces.push_back(face_out(w, {arc[c][0], arc[c][1], arc[c][2]}, sphere, centre(c)));
  }
  return closed_shell(w, faces);
}

// The rounded box's volume: the inner box, a slab on each face, a quarter cylinder along each
// edge and a sphere's worth of corners.
double rounded_box_volume(double half, double radius) {
  const double l = 2.0 * (half - radius);
  return l * l * l + 6.0 * l * l * radius + 3.0 * kPi * l * radius * radius + 4.0 / 3.0 * kPi * radius * radius * radius;
}

// The point of the torus about the z axis at sweep angle u and tube angle v.
Xyz on_torus(double major, double minor, double u, double v) {
  const double rho = major + minor * std::cos(v);
  return {rho * std::cos(u), rho * std::sin(u), minor * std::sin(v)};
}

// The tube circle of a torus at sweep angle u, from its outermost point rising to the top.
int meridian(Writer& w, double major, double minor, double u) {
  const double c = std::cos(u), s = std::sin(u);
  return w.circle(w.placement({major * c, major * s, 0}, {s, -c, 0}, {c, s, 0}), minor);
}

// The circle about the z axis of radius r at height z, counter-clockwise seen from above.
int ring(Writer& w, double r, double z) { return w.circle(w.placement(0, 0, z), r); }

int toroidal(Writer& w, double major, double minor) {
  return w.add("IFCTOROIDALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + "," + Writer::num(major) + "," +
               Writer::num(minor) + ")");
}

// A torus about the z axis as its outer and inner halves, meeting on the circles along its top
// and bottom, each cut open along the tube circle at sweep angle 0.
int torus(Writer& w, double major, double minor) {
  const int surface = toroidal(w, major, minor);
  const int tv = vertex_at(w, on_torus(major, minor, 0, kPi / 2)), bv = vertex_at(w, on_torus(major, minor, 0, -kPi / 2));
  const int top = w.edge(tv, tv, ring(w, major, minor));
  const int bottom = w.edge(bv, bv, ring(w, major, -minor));
  const int tube = meridian(w, major, minor, 0);
  const int outer = w.edge(bv, tv, tube), inner = w.edge(tv, bv, tube);
  const int outside = w.face({{{bottom, true}, {outer, true}, {top, false}, {outer, false}}}, surface, true);
  const int inside = w.face({{{top, true}, {inner, true}, {bottom, false}, {inner, false}}}, surface, true);
  return closed_shell(w, {outside, inside});
}

// A hemisphere of radius r over the xy plane: the dome bounded by the equator and a seam up to
// the pole and back, and a flat disk.
int hemisphere(Writer& w, double r) {
  const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + "," + Writer::num(r) + ")");
  const int v = vertex_at(w, {r, 0, 0}), pole = vertex_at(w, {0, 0, r});
  const int equator = w.edge(v, v, ring(w, r, 0));
  const int seam = w.edge(v, pole, w.circle(w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0}), r));
  const int dome = w.face({{{equator, true}, {seam, true}, {seam, false}}}, sphere, true);
  const int floor = w.face({{{equator, false}}}, w.plane(w.placement(0, 0, 0)), false);
  return closed_shell(w, {dome, floor});
}

// A pipe elbow: the torus about the z axis of radii `major` and `minor` from sweep angle 0
// round to `sweep`, a straight pipe of length `pipe` welded on at each end along its tangent
// there, and a flat disk closing each pipe. Each band is cut open by a seam along its outside.
int elbow(Writer& w, double major, double minor, double sweep, double pipe) {
  const double c = std::cos(sweep), s = std::sin(sweep);
  const Xyz tangent{-s, c, 0};
  const Xyz a0 = on_torus(major, minor, 0, 0), a1 = on_torus(major, minor, sweep, 0);
  const Xyz b0 = plus(a0, {0, -pipe, 0}), b1 = plus(a1, times(tangent, pipe));
  const Xyz far0{major, -pipe, 0}, far1 = plus(Xyz{major * c, major * s, 0}, times(tangent, pipe));
  const int va0 = vertex_at(w, a0), va1 = vertex_at(w, a1), vb0 = vertex_at(w, b0), vb1 = vertex_at(w, b1);
  const int start = w.edge(va0, va0, meridian(w, major, minor, 0));
  const int end = w.edge(va1, va1, meridian(w, major, minor, sweep));
  const int seam = w.edge(va0, va1, ring(w, major + minor, 0));
  const int seam0 = w.edge(va0, vb0, w.line(w.point(a0[0], a0[1], a0[2]), w.point(b0[0], b0[1], b0[2])));
  const int seam1 = w.edge(va1, vb1, w.line(w.point(a1[0], a1[1], a1[2]), w.point(b1[0], b1[1], b1[2])));
  // The end circles run as the tube circles they face do.
  const int rim0 = w.edge(vb0, vb0, w.circle(w.placement(far0, {0, -1, 0}, {1, 0, 0}), minor));
  const int rim1 = w.edge(vb1, vb1, w.circle(w.placement(far1, {s, -c, 0}, {c, s, 0}), minor));
  const int bend = w.face({{{start, false}, {seam, true}, {end, true}, {seam, false}}}, toroidal(w, major, minor), true);
  const auto cylinder = [&](const Xyz& at, const Xyz& axis, const Xyz& ref) {
    return w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(at, axis, ref)) + "," + Writer::num(minor) + ")");
  };
  const int pipe0 = w.face({{{start, true}, {seam0, true}, {rim0, false}, {seam0, false}}},
                           cylinder({major, 0, 0}, {0, -1, 0}, {1, 0, 0}), true);
  const int pipe1 = w.face({{{end, false}, {seam1, true}, {rim1, true}, {seam1, false}}},
                           cylinder({major * c, major * s, 0}, tangent, {c, s, 0}), true);
  const int disk0 = w.face({{{rim0, true}}}, w.plane(w.placement(far0, {0, -1, 0}, {1, 0, 0})), true);
  const int disk1 = w.face({{{rim1, false}}}, w.plane(w.placement(far1, tangent, {c, s, 0})), true);
  return closed_shell(w, {bend, pipe0, pipe1, disk0, disk1});
}

double elbow_volume(double major, double minor, double sweep, double pipe) {
  return kPi * minor * minor * (2.0 * pipe + major * sweep);
}

// The cubic B-spline top of wavy_box: 24 × 24 control points over uniform clamped knots, the
// knots with their multiplicities.
constexpr int kWavyPoints = 24, kWavyDegree = 3, kWavySpans = kWavyPoints - kWavyDegree;
double wavy_knot(int k) { return std::min(std::max(k - kWavyDegree, 0), kWavySpans); }
// Control point (i, j) of the top of a box `size` across, at half its height but over a corner
// of it (the first 5 rows by 8 columns), where it waves by `wave`: over the knots' Greville
// points, so that x and y run linearly with u and v.
Xyz wavy_point(double size, double wave, int i, int j) {
  const auto greville = [&](int k) {
    return size * ((wavy_knot(k + 1) + wavy_knot(k + 2) + wavy_knot(k + 3)) / 3.0 / kWavySpans - 0.5);
  };
  const double z = i < 5 && j < 8 ? wave * std::sin(2.2 * i) * std::cos(1.3 * j) : 0.0;
  return {greville(i), greville(j), size / 2 + z};
}

// The volume under the top: its control heights weighted by their basis functions' integrals.
double wavy_box_volume(double size, double wave) {
  const auto weight = [&](int k) {
    return size * (wavy_knot(k + kWavyDegree + 1) - wavy_knot(k)) / (kWavyDegree + 1) / kWavySpans;
  };
  double volume = 0.0;
  for (int i = 0; i < kWavyPoints; ++i) {
    for (int j = 0; j < kWavyPoints; ++j) volume += wavy_point(size, wave, i, j)[2] * weight(i) * weight(j);
  }
  return volume;
}

// A box `size` across, from z 0 up to the wavy top (at 1 m across and waving by 0.04, bent to a
// radius of about 1 cm), its edges B-spline curves along the net's edge rows and its sides flat.
int wavy_box(Writer& w, double size, double wave) {
  constexpr int n = kWavyPoints;
  std::vector<std::vector<int>> net(n, std::vector<int>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const Xyz p = wavy_point(size, wave, i, j);
      net[i][j] = w.point(p[0], p[1], p[2]);
    }
  }
  // u along x and v along y: the normal points up.
  const testing::SplineTop spline = testing::bicubic_top(w, net);
  const int top = spline.surface;
  const std::array<int, 4> corners = spline.corners, rims = spline.rims;
  // The corners counter-clockwise seen from above from (-, -), each with the point under it.
  const double h = size / 2, xs[4] = {-h, h, h, -h}, ys[4] = {-h, -h, h, h};
  const Xyz outward[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  std::array<int, 4> low{}, lv{}, hv{}, bottom{}, edge{}, up{};
  for (int k = 0; k < 4; ++k) {
    low[k] = w.point(xs[k], ys[k], 0);
    lv[k] = w.vertex(low[k]);
    hv[k] = w.vertex(corners[k]);
    up[k] = w.edge(lv[k], hv[k], w.line(low[k], corners[k]));
  }
  for (int k = 0; k < 4; ++k) {
    bottom[k] = w.edge(lv[k], lv[(k + 1) % 4], w.line(low[k], low[(k + 1) % 4]));
    edge[k] = w.edge(hv[k], hv[(k + 1) % 4], rims[k]);
  }
  std::vector<int> faces;
  for (int k = 0; k < 4; ++k) {
    const int m = (k + 1) % 4;
    const int side = w.plane(w.placement({(xs[k] + xs[m]) / 2, (ys[k] + ys[m]) / 2, 0}, outward[k], {0, 0, 1}));
    faces.push_back(w.face({{{bottom[k], true}, {up[m], true}, {edge[k], false}, {up[k], false}}}, side, true));
  }
  faces.push_back(w.face({{{bottom[3], false}, {bottom[2], false}, {bottom[1], false}, {bottom[0], false}}},
                         w.plane(w.placement(0, 0, 0)), false));
  faces.push_back(w.face({{{edge[0], true}, {edge[1], true}, {edge[2], true}, {edge[3], true}}}, top, true));
  return closed_shell(w, faces);
}

// A plate 10 mm square and 1 mm thick with a round hole of radius 0.8 mm through its middle,
// written as two parts of a cylinder, each between two arcs of the hole's circles and the two
// lines along the hole that part them: the arcs meet at angle 0 and at `split` about the
// hole's axis. The plate's faces have the circles, each of two arcs, as holes. Drawn no finer
// than the document tells apart, an arc of the hole would be its chord, which runs through the
// hole's axis (half a turn) or round it the other way (more): only the points kept between an
// arc's ends tell each face which part of the hole it is. Sizes in metres times `k`.
int pierced_plate(Writer& w, double k, double split) {
  const double side = 0.01 * k, h = 0.001 * k, r = 0.0008 * k, c = side / 2;
  std::array<int, 8> corner{};
  std::array<Xyz, 8> at{};
  for (int i = 0; i < 8; ++i) {
    at[i] = {(i & 1) != 0 ? side : 0.0, (i & 2) != 0 ? side : 0.0, (i & 4) != 0 ? h : 0.0};
    corner[i] = vertex_at(w, at[i]);
  }
  std::array<std::array<int, 8>, 8> line{};
  const auto edge = [&](int i, int j) {
    if (line[i][j] == 0) {
      const int from = w.point(at[i][0], at[i][1], at[i][2]), to = w.point(at[j][0], at[j][1], at[j][2]);
      line[i][j] = w.edge(corner[i], corner[j], w.line(from, to));
    }
    return line[i][j];
  };
  // The hole's points where its arcs meet, at the foot and the top.
  const Xyz pa{c + r, c, 0}, pb{c + r * std::cos(split), c + r * std::sin(split), 0};
  const int a = vertex_at(w, pa), b = vertex_at(w, pb);
  const int a_top = vertex_at(w, {pa[0], pa[1], h}), b_top = vertex_at(w, {pb[0], pb[1], h});
  const int foot = w.circle(w.placement(c, c, 0), r), top = w.circle(w.placement(c, c, h), r);
  // Counter-clockwise about z: from a to b, and on from b back to a.
  const int foot_first = w.edge(a, b, foot), foot_second = w.edge(b, a, foot);
  const int top_first = w.edge(a_top, b_top, top), top_second = w.edge(b_top, a_top, top);
  const int up_a = w.edge(a, a_top, w.line(w.point(pa[0], pa[1], 0), w.point(pa[0], pa[1], h)));
  const int up_b = w.edge(b, b_top, w.line(w.point(pb[0], pb[1], 0), w.point(pb[0], pb[1], h)));
  std::vector<int> faces;
  // The foot faces down, round its corners clockwise seen from above and round the hole the
  // other way; the top the other way round.
  faces.push_back(w.face({{{edge(0, 2), true}, {edge(2, 3), true}, {edge(1, 3), false}, {edge(0, 1), false}},
                          {{foot_first, true}, {foot_second, true}}},
                         w.plane(w.placement({c, c, 0}, {0, 0, -1}, {1, 0, 0})), true));
  faces.push_back(w.face({{{edge(4, 5), true}, {edge(5, 7), true}, {edge(6, 7), false}, {edge(4, 6), false}},
                          {{top_second, false}, {top_first, false}}},
                         w.plane(w.placement({c, c, h}, {0, 0, 1}, {1, 0, 0})), true));
  // The sides, each counter-clockwise seen from outside.
  const std::array<std::array<int, 2>, 4> sides = {{{0, 1}, {1, 3}, {3, 2}, {2, 0}}};
  const std::array<Xyz, 4> outward = {Xyz{0, -1, 0}, Xyz{1, 0, 0}, Xyz{0, 1, 0}, Xyz{-1, 0, 0}};
  for (int k2 = 0; k2 < 4; ++k2) {
    const int i = sides[k2][0], j = sides[k2][1];
    const auto run = [&](int from, int to) {
      return std::pair{edge(std::min(from, to), std::max(from, to)), from < to};
    };
    const Xyz middle{(at[i][0] + at[j][0]) / 2, (at[i][1] + at[j][1]) / 2, 0};
    faces.push_back(w.face({{run(i, j), run(j, j + 4), run(j + 4, i + 4), run(i + 4, i)}},
                           w.plane(w.placement(middle, outward[k2], {0, 0, 1})), true));
  }
  // The hole's parts face its axis, against the cylinder's normal; the second's bound runs
  // against its loop.
  const int cylinder = w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(c, c, 0)) + "," + Writer::num(r) + ")");
  faces.push_back(w.face({{{up_a, true}, {top_first, true}, {up_b, false}, {foot_first, false}}}, cylinder, false));
  const auto oriented = [&](int e, bool along) {
    return w.add("IFCORIENTEDEDGE(*,*," + Writer::ref(e) + (along ? ",.T.)" : ",.F.)"));
  };
  const int second_loop = w.add("IFCEDGELOOP(" +
                                Writer::refs({oriented(foot_second, true), oriented(up_a, true),
                                              oriented(top_second, false), oriented(up_b, false)}) +
                                ")");
  const int second_bound = w.add("IFCFACEOUTERBOUND(" + Writer::ref(second_loop) + ",.F.)");
  faces.push_back(w.add("IFCADVANCEDFACE((" + Writer::ref(second_bound) + ")," + Writer::ref(cylinder) + ",.F.)"));
  return closed_shell(w, faces);
}

double pierced_plate_volume() { return 0.01 * 0.01 * 0.001 - kPi * 0.0008 * 0.0008 * 0.001; }

// A case written at `k` units a metre and read at 1/k m a unit (1: in metres, 1000: in
// millimetres): `shell` writes it at k units a metre, `volume` is its solid's in m³.
Case at_scale(const std::string& name, double k, const std::function<int(Writer&, double)>& shell, double volume,
              double within = 0.01) {
  return {name + (k == 1.0 ? " in metres" : " in millimetres"), [=](Writer& w) { return shell(w, k); },
          volume * k * k * k, {1.0 / k}, within};
}

}  // namespace small_parts

std::vector<Case> small_cases() {
  using namespace small_parts;
  // Each in metres or in millimetres, every reading costing what a whole file does.
  std::vector<Case> out{
      at_scale("a 10 cm box rounded to 1 cm", 1.0, [](Writer& w, double k) { return rounded_box(w, 0.05 * k, 0.01 * k); },
               rounded_box_volume(0.05, 0.01)),
      at_scale("a 5 cm box rounded to 5 mm", 1000.0,
               [](Writer& w, double k) { return rounded_box(w, 0.025 * k, 0.005 * k); }, rounded_box_volume(0.025, 0.005)),
      // The same at 1/20 of its size, all of it within a few millimetres: its points are kept
      // apart by a share of its size, and its neighbouring triangles, whose corners round to
      // the same millimetres, are all kept. Its floor, a hundredth of its box's diagonal, is the
      // larger box's scaled, so it comes out as close (about 0.1 % short).
      at_scale("a 2.5 mm box rounded to 0.25 mm", 1000.0,
               [](Writer& w, double k) { return rounded_box(w, 0.00125 * k, 0.00025 * k); },
               rounded_box_volume(0.00125, 0.00025)),
      at_scale("a 1 m box under tight B-spline waves", 1.0, [](Writer& w, double k) { return wavy_box(w, 1.0 * k, 0.04 * k); },
               wavy_box_volume(1.0, 0.04)),
      // Smaller still, the parts are drawn coarser than their formulas: a tube of radius 2.5 mm
      // has room for no more than eight points round it (which alone leave out a tenth of its
      // volume), and a dome of radius 1 cm for points about 2 mm apart. They come out closed all
      // the same.
      at_scale("a torus of radii 1 cm and 2.5 mm", 1000.0, [](Writer& w, double k) { return torus(w, 0.01 * k, 0.0025 * k); },
               2.0 * kPi * kPi * 0.01 * 0.0025 * 0.0025, 0.15),
      at_scale("a 90 degree elbow of tube radius 2.5 mm", 1.0,
               [](Writer& w, double k) { return elbow(w, 0.01 * k, 0.0025 * k, kPi / 2, 0.01 * k); },
               elbow_volume(0.01, 0.0025, kPi / 2, 0.01), 0.15),
      at_scale("a hemisphere of radius 1 cm", 1000.0, [](Writer& w, double k) { return hemisphere(w, 0.01 * k); },
               2.0 / 3.0 * kPi * 1e-6, 0.03),
      // A lip 0.15 mm wide between a drum and the narrower one on it, bounded by two edges from
      // one vertex: the document cannot tell them apart, and they are drawn as one.
      at_scale("a drum of radius 25 mm with a lip 0.15 mm wide", 1000.0,
               [](Writer& w, double k) { return testing::lipped_drum(w, 0.025 * k, 0.00015 * k, 0.01 * k, 0.01 * k); },
               testing::lipped_drum_volume(0.025, 0.00015, 0.01, 0.01)),
      // Its arcs' points kept, the hole is drawn as a polygon of three or four corners, which
      // leaves about half of it in the plate (the plate's volume 1 % to 1.3 % over); a part of
      // the hole laid out the wrong way round would leave all of it (2 % over).
      at_scale("a 1 mm plate with a hole of radius 0.8 mm in halves", 1000.0,
               [](Writer& w, double k) { return pierced_plate(w, k, kPi); }, pierced_plate_volume(), 0.016),
      at_scale("a 1 mm plate with a hole of radius 0.8 mm in a quarter and three quarters", 1000.0,
               [](Writer& w, double k) { return pierced_plate(w, k, kPi / 2); }, pierced_plate_volume(), 0.016),
  };
  return out;
}

// ---------------------------------------------------------------------------------------------
// Faces drawn as their own edges say where their surfaces or their senses say otherwise

namespace own_edges {

// A dome of radius r on a flat disk, as one writer gives revolutions: the quarter circle from the
// pole down to the rim a 2D profile placed by a Position at the centre, turned `theta` about the
// axis (its x along the profile's foot, its z level, so that the profile stands up), about the axis
// given in the shell's coordinates, not under the Position. Read under the Position the profile
// turns about an axis square to its plane, where it is a circle; read as written it lies flat on
// the disk and turned about the axis it is the rim, which the dome's loop alone lies on as well.
int dome(Writer& w, double r, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  const int arc = w.add("IFCTRIMMEDCURVE(" + Writer::ref(w.circle(w.placement2(0, 0), r)) + ",(IFCPARAMETERVALUE(" +
                        Writer::num(kPi / 2) + ")),(IFCPARAMETERVALUE(0.)),.F.,.PARAMETER.)");
  const int profile = w.add("IFCARBITRARYOPENPROFILEDEF(.CURVE.,$," + Writer::ref(arc) + ")");
  const int position = w.placement({0, 0, 0}, {s, -c, 0}, {c, s, 0});
  const int axis =
      w.add("IFCAXIS1PLACEMENT(" + Writer::ref(w.point(0, 0, 0)) + "," + Writer::ref(w.direction(0, 0, 1)) + ")");
  const int surface = w.add("IFCSURFACEOFREVOLUTION(" + Writer::ref(profile) + "," + Writer::ref(position) + "," +
                            Writer::ref(axis) + ")");
  const int v = w.vertex(w.point(r, 0, 0));
  const int rim = w.edge(v, v, w.circle(w.placement(0, 0, 0), r));
  const int top = w.face({{{rim, true}}}, surface, true);
  const int base = w.face({{{rim, false}}}, w.plane(w.placement(0, 0, 0)), false);
  return w.add("IFCCLOSEDSHELL(" + Writer::refs({top, base}) + ")");
}

// A sphere of radius r about the origin as two faces on one spherical surface: the halves either
// side of the equator, each bounded by it alone, the lower with its sense turned (`lower_sense`
// false) as if it were the upper's.
int sphere_halves(Writer& w, double r, bool lower_sense) {
  const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + "," + Writer::num(r) + ")");
  const int v = w.vertex(w.point(r, 0, 0));
  const int equator = w.edge(v, v, w.circle(w.placement(0, 0, 0), r));
  const int upper = w.face({{{equator, true}}}, sphere, true);
  const int lower = w.face({{{equator, false}}}, sphere, lower_sense);
  return w.add("IFCCLOSEDSHELL(" + Writer::refs({upper, lower}) + ")");
}

// A sphere of radius r as two lunes between the meridians at 0 and 120 degrees through both poles,
// on one spherical surface; the wider one's sense as `wide_sense` says.
int sphere_lunes(Writer& w, double r, bool wide_sense) {
  const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + "," + Writer::num(r) + ")");
  const int south = w.vertex(w.point(0, 0, -r)), north = w.vertex(w.point(0, 0, r));
  const auto meridian = [&](double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Up from the south pole through the equator at `angle`: about the axis square to that
    // meridian's plane, from the south pole.
    return w.edge(south, north, w.circle(w.placement({0, 0, 0}, {s, -c, 0}, {0, 0, -1}), r));
  };
  const int first = meridian(0.0), second = meridian(2.0 * kPi / 3.0);
  // Seen from outside, the narrow lune lies to the left of the first meridian running down and
  // the second running up.
  const int narrow = w.face({{{second, true}, {first, false}}}, sphere, true);
  const int wide = w.face({{{first, true}, {second, false}}}, sphere, wide_sense);
  return w.add("IFCCLOSEDSHELL(" + Writer::refs({narrow, wide}) + ")");
}


// A prism `height` high on a crescent between two arcs over one chord from (-half, 0) to
// (half, 0), bulging up the y axis to sagittas `inner` and `outer`: two faces on cylinders,
// meeting along the lines up from the chord's ends, and a flat cap at its foot and at its top.
int crescent(Writer& w, double half, double inner, double outer, double height) {
  std::array<int, 2> right{}, left{};
  for (int k = 0; k < 2; ++k) {
    right[static_cast<std::size_t>(k)] = w.vertex(w.point(half, 0, k * height));
    left[static_cast<std::size_t>(k)] = w.vertex(w.point(-half, 0, k * height));
  }
  // Each arc from the right end over the top to the left: counter-clockwise about its axis.
  const auto radius = [&](double s) { return (half * half + s * s) / (2.0 * s); };
  const auto arc = [&](double s, int k) {
    const double r = radius(s);
    return w.edge(right[static_cast<std::size_t>(k)], left[static_cast<std::size_t>(k)],
                  w.circle(w.placement(0, s - r, k * height), r));
  };
  const int inner_foot = arc(inner, 0), inner_top = arc(inner, 1), outer_foot = arc(outer, 0), outer_top = arc(outer, 1);
  const int up_right = w.edge(right[0], right[1], w.line(w.point(half, 0, 0), w.point(half, 0, height)));
  const int up_left = w.edge(left[0], left[1], w.line(w.point(-half, 0, 0), w.point(-half, 0, height)));
  const auto cylinder = [&](double s) {
    const double r = radius(s);
    return w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(0, s - r, 0)) + "," + Writer::num(r) + ")");
  };
  // The outer face faces away from its cylinder's axis, the inner one towards its own.
  const int outside = w.face({{{outer_foot, true}, {up_left, true}, {outer_top, false}, {up_right, false}}},
                             cylinder(outer), true);
  const int inside = w.face({{{up_right, true}, {inner_top, true}, {up_left, false}, {inner_foot, false}}},
                            cylinder(inner), false);
  const int foot = w.face({{{inner_foot, true}, {outer_foot, false}}}, w.plane(w.placement(0, 0, 0)), false);
  const int top = w.face({{{outer_top, true}, {inner_top, false}}}, w.plane(w.placement(0, 0, height)), true);
  return w.add("IFCCLOSEDSHELL(" + Writer::refs({outside, inside, foot, top}) + ")");
}

// A blade: the tetrahedron on the edge from the origin to (length, 0, 0) and two points `reach`
// off it along y, half way along, `half` above and below it: its two long faces meet along that
// edge at so slight a slant that their third corners, nearer each other than a millimetre,
// round alike. Its volume is length · reach · half / 3.
int blade(Writer& w, double length, double reach, double half) {
  using small_parts::Edge;
  const std::array<Xyz, 4> corner{Xyz{0, 0, 0}, Xyz{length, 0, 0}, Xyz{length / 2, reach, half},
                                  Xyz{length / 2, reach, -half}};
  std::array<int, 4> point{}, vertex{};
  for (std::size_t k = 0; k < 4; ++k) {
    point[k] = w.point(corner[k][0], corner[k][1], corner[k][2]);
    vertex[k] = w.vertex(point[k]);
  }
  std::map<std::pair<std::size_t, std::size_t>, Edge> edges;
  const auto edge = [&](std::size_t a, std::size_t b) {
    const auto key = std::minmax(a, b);
    auto it = edges.find(key);
    if (it == edges.end()) {
      const int id = w.edge(vertex[key.first], vertex[key.second], w.line(point[key.first], point[key.second]));
      it = edges.emplace(key, Edge{id, corner[key.first], corner[key.second]}).first;
    }
    return it->second;
  };
  const Xyz centre{length / 2, reach / 2, 0};
  std::vector<int> faces;
  for (const auto& [a, b, c] : {std::array<std::size_t, 3>{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}) {
    const Xyz u = small_parts::minus(corner[b], corner[a]);
    Xyz normal = small_parts::cross(u, small_parts::minus(corner[c], corner[a]));
    if (small_parts::dot(normal, small_parts::minus(corner[a], centre)) < 0.0) normal = {-normal[0], -normal[1], -normal[2]};
    const int plane = w.plane(w.placement(corner[a], normal, u));
    faces.push_back(small_parts::face_out(w, {edge(a, b), edge(b, c), edge(c, a)}, plane, normal));
  }
  return small_parts::closed_shell(w, faces);
}

// A plate `side` square and `thick` high from the origin, its corner at (side, side) rounded by
// a quarter cylinder of radius r, whose surface is an extrusion of a circle of radius r + `off`
// about the same axis: the rounded face's edges lie `off` inside its surface. With `slack`, the
// plate's bottom edge along x is a line from the origin whose direction passes `slack` by the
// edge's far vertex, as an exporter's vertex points stray from their curves; with `spline`, that
// edge is instead part of a B-spline along x from 2 m before the origin to 2 m past the plate,
// `slack` aside from both its vertices. Its volume is thick · (side² − r² + π r² / 4).
int rounded_plate(Writer& w, double side, double thick, double r, double off, double slack, bool spline = false) {
  using small_parts::Edge;
  const std::array<std::array<double, 2>, 5> corner{
      {{0, 0}, {side, 0}, {side, side - r}, {side - r, side}, {0, side}}};
  std::array<std::array<int, 5>, 2> point{}, vertex{};
  const auto at = [&](std::size_t k, int level) { return Xyz{corner[k][0], corner[k][1], level * thick}; };
  for (int level = 0; level < 2; ++level) {
    for (std::size_t k = 0; k < 5; ++k) {
      const Xyz p = at(k, level);
      point[level][k] = w.point(p[0], p[1], p[2]);
      vertex[level][k] = w.vertex(point[level][k]);
    }
  }
  // Round each level from corner k to the next; at the bottom, the first side along x is the line
  // `slack` allows.
  std::array<std::array<Edge, 5>, 2> rim{};
  std::array<Edge, 5> upright{};
  for (int level = 0; level < 2; ++level) {
    for (std::size_t k = 0; k < 5; ++k) {
      const std::size_t next = (k + 1) % 5;
      int curve = 0;
      if (k == 2) {
        curve = w.circle(w.placement(side - r, side - r, level * thick), r);
      } else if (k == 0 && level == 0 && spline) {
        const double reach = 0.2 * side;
        curve = w.add("IFCBSPLINECURVEWITHKNOTS(2,(" + Writer::ref(w.point(-reach, slack, 0)) + "," +
                      Writer::ref(w.point(side / 2, slack, 0)) + "," + Writer::ref(w.point(side + reach, slack, 0)) +
                      "),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.)");
      } else if (k == 0 && level == 0 && slack > 0.0) {
        const int d = w.direction(side, slack, 0);
        curve = w.add("IFCLINE(" + Writer::ref(point[0][0]) + "," + Writer::ref(w.add("IFCVECTOR(" + Writer::ref(d) + ",1.)")) + ")");
      } else {
        curve = w.line(point[level][k], point[level][next]);
      }
      rim[level][k] = {w.edge(vertex[level][k], vertex[level][next], curve), at(k, level), at(next, level)};
    }
  }
  for (std::size_t k = 0; k < 5; ++k) {
    upright[k] = {w.edge(vertex[0][k], vertex[1][k], w.line(point[0][k], point[1][k])), at(k, 0), at(k, 1)};
  }
  std::vector<int> faces;
  faces.push_back(small_parts::face_out(w, {rim[0].begin(), rim[0].end()}, w.plane(w.placement({0, 0, 0}, {0, 0, -1}, {1, 0, 0})),
                                        {0, 0, -1}));
  faces.push_back(small_parts::face_out(w, {rim[1].begin(), rim[1].end()}, w.plane(w.placement(0, 0, thick)), {0, 0, 1}));
  const Xyz outward[5] = {{0, -1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}};
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t next = (k + 1) % 5;
    int surface = 0;
    if (k == 2) {
      const int circle = w.add("IFCCIRCLE(" + Writer::ref(w.placement2(0, 0)) + "," + Writer::num(r + off) + ")");
      const int profile = w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(circle) + ")");
      surface = w.add("IFCSURFACEOFLINEAREXTRUSION(" + Writer::ref(profile) + "," +
                      Writer::ref(w.placement(side - r, side - r, 0)) + "," + Writer::ref(w.direction_in_frame(0, 0, 1)) +
                      "," + Writer::num(thick) + ")");
    } else {
      const Xyz along = small_parts::minus(at(next, 0), at(k, 0));
      surface = w.plane(w.placement(at(k, 0), outward[k], along));
    }
    faces.push_back(small_parts::face_out(w, {rim[0][k], rim[1][k], upright[k], upright[next]}, surface, outward[k]));
  }
  return small_parts::closed_shell(w, faces);
}

// The area between a circle's arc of sagitta s over a chord 2·half long and the chord.
double segment_area(double half, double s) {
  const double r = (half * half + s * s) / (2.0 * s);
  return r * r * std::acos((r - s) / r) - (r - s) * half;
}
}  // namespace own_edges

// Each case in metres, the same size in a second unit of `unit` metres (its numbers 1 / unit as
// large), and in metres at 1/20 and at 20 times its size.
std::vector<Case> at_sizes(const std::string& name, const std::function<int(Writer&, double)>& shell, double volume,
                           double unit) {
  std::vector<Case> out;
  for (const auto& [k, in] : {std::pair{1.0, 1.0}, std::pair{1.0, unit}, std::pair{0.05, 1.0}, std::pair{20.0, 1.0}}) {
    const double n = k / in;  // file units a metre of the case's own size
    std::ostringstream how;
    how << name << " at " << k << " its size";
    out.push_back({how.str(), [=](Writer& w) { return shell(w, n); }, volume * n * n * n, {in}});
  }
  return out;
}

std::vector<Case> own_edges_cases() {
  std::vector<Case> out;
  const auto add = [&](std::vector<Case> more) { out.insert(out.end(), more.begin(), more.end()); };
  // 2/3 π r³ with r 0.8.
  const double dome = 2.0 / 3.0 * kPi * 0.512;
  for (const double theta : {0.1, 0.3, 0.7, 1.1, 2.0, 2.6}) {
    add(at_sizes("dome of radius 0.8 revolved under a Position turned " + std::to_string(theta),
                 [theta](Writer& w, double k) { return own_edges::dome(w, 0.8 * k, theta); }, dome, 0.01));
  }
  // Two arcs nearer each other than the floor all along bound the two faces either side of a
  // crescent, not a sliver: each is drawn with its own points, and the crescent keeps its width.
  // Drawn as chords, the arcs leave about 1.2 % more of it.
  for (const double gap : {0.0005, 0.0015, 0.0025}) {
    const double crescent = 0.5 * (own_edges::segment_area(1.0, 0.3 + gap) - own_edges::segment_area(1.0, 0.3));
    for (Case c : at_sizes("crescent prism on a 2 m chord, its sides " + std::to_string(gap) + " apart",
                           [gap](Writer& w, double k) { return own_edges::crescent(w, k, 0.3 * k, (0.3 + gap) * k, 0.5 * k); },
                           crescent, 0.0254)) {
      c.within = 0.02;
      out.push_back(c);
    }
  }
  // Triangles of two faces beside the edge they share, whose third corners round alike, are
  // both kept: the two sides of something thinner than the document's rounding.
  add(at_sizes("blade 0.5 m long, 0.6 mm thick at its back",
               [](Writer& w, double k) { return own_edges::blade(w, 0.5 * k, 0.05 * k, 0.0003 * k); },
               0.5 * 0.05 * 0.0003 / 3.0, 0.3048));
  add(at_sizes("sphere of radius 1 in halves, the lower's sense turned",
               [](Writer& w, double k) { return own_edges::sphere_halves(w, k, false); }, 4.0 / 3.0 * kPi, 0.3048));
  add(at_sizes("sphere of radius 1 in lunes of 120 and 240 degrees, the wider's sense turned",
               [](Writer& w, double k) { return own_edges::sphere_lunes(w, k, false); }, 4.0 / 3.0 * kPi, 0.001));
  add(at_sizes("torus R 2, r 0.5 as two bands, the second's sense turned",
               [](Writer& w, double k) { return layout::split_torus(w, 2 * k, 0.5 * k, false); }, kPi * kPi, 0.0254));
  add(at_sizes("pipe elbow of 90 degrees, its bend's sense turned",
               [](Writer& w, double k) { return layout::pipe_elbow(w, k, 0.25 * k, kPi / 2, k, 0.0, false); },
               kPi * 0.0625 * (2 + kPi / 2), 0.01));
  return out;
}

TEST(PlacedShells, FacesAsTheirEdgesSayHoldTheirVolumes) {
  const std::vector<Placement> placements = random_placements(3, 100.0, 106);
  for (const Case& c : own_edges_cases()) {
    for (const double unit : c.units) {
      expect_holds(c, Placement{}, unit, "");
      for (std::size_t k = 0; k < placements.size(); ++k) {
        expect_holds(c, placements[k], unit, ", placement " + std::to_string(k));
      }
    }
  }
}

// A plate 10 m square rounded at one corner to 0.2 m, the rounded face's edges off its surface by
// more than a twentieth of the face's size: it lies on its surface within twice the slack the
// plate's own edges show (a vertex 3 cm off its line, or off the B-spline it uses part of), and
// is drawn there; farther off, or with no slack shown, it is drawn from its edges, the strip
// between its arcs, and named. The slack is how far a vertex lies from the nearest point of its
// curve, not from the curve's ends, which a B-spline used in part has metres away. Alike at
// every unit and size, and wherever it is placed.
TEST(PlacedShells, FacesOffTheirSurfacesAreHeldByTheShellsOwnSlack) {
  const double plate = 0.2 * (100.0 - 0.04 + kPi * 0.04 / 4.0);
  const std::string missed =
      "IFCBUILDINGELEMENTPROXY (1×) left out: curved faces whose loops cannot be laid out on their surfaces; ";
  const struct {
    double off, slack;
    bool spline;
    std::string report;
  } rows[] = {{0.03, 0.03, false, ""},    {0.2, 0.03, false, missed}, {0.03, 0.0, false, missed},
              {0.03, 0.03, true, ""},     {0.03, 0.0, true, missed}};
  const std::vector<Placement> placements = random_placements(3, 100.0, 107);
  for (const auto& row : rows) {
    std::ostringstream name;
    name << "plate rounded on a surface " << row.off << " off its edges, " << row.slack << " slack"
         << (row.spline ? " off a B-spline" : "");
    const double off = row.off, slack = row.slack;
    const bool spline = row.spline;
    for (const Case& c : at_sizes(name.str(),
                                  [off, slack, spline](Writer& w, double k) {
                                    return own_edges::rounded_plate(w, 10 * k, 0.2 * k, 0.2 * k, off * k, slack * k,
                                                                    spline);
                                  },
                                  plate, 0.3048)) {
      for (const double unit : c.units) {
        expect_holds(c, Placement{}, unit, "", row.report);
        for (std::size_t k = 0; k < placements.size(); ++k) {
          expect_holds(c, placements[k], unit, ", placement " + std::to_string(k), row.report);
        }
      }
    }
  }
}

// The lengths of a data section multiplied by `k`: its points, its circles' radii, its vectors'
// magnitudes and its extrusions' depths.
std::string scaled(const std::string& data, double k) {
  std::vector<testing::Instance> all = testing::instances_of(data);
  for (testing::Instance& e : all) {
    std::vector<std::string> args = testing::split_args(e.args);
    if (e.type == "IFCCARTESIANPOINT") {
      std::vector<double> c = testing::coordinates_of(e.args);
      for (double& v : c) v *= k;
      e.args = testing::coordinates_text(c);
      continue;
    }
    const std::size_t at = e.type == "IFCCIRCLE" || e.type == "IFCVECTOR" ? 1 : e.type == "IFCSURFACEOFLINEAREXTRUSION" ? 3 : 0;
    if (at == 0) continue;
    args[at] = Writer::num(k * std::stod(args[at]));
    e.args = testing::join_args(args);
  }
  return testing::text_of(all);
}

// A Revit part whose two corner faces lie on extrusions of a profile circle placed about 88 m
// away, on no reading of their surfaces: drawn from their own edges, the part lies where its
// vertex points do, closed, and the faces are named. In millimetres and in centimetres, and at
// 20 times its size.
TEST(PlacedShells, FacesTheirSurfacesMissAreDrawnFromTheirEdges) {
  const auto path = std::filesystem::path(BRELO_CORPUS) / "ifc" / "xbim_revit2021_bare_advbrep_6.ifc";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << "no corpus";
  std::stringstream text;
  text << in.rdbuf();
  std::string data = text.str();
  data = data.substr(data.find("DATA;") + 5);
  data = data.substr(0, data.find("ENDSEC;"));
  data.erase(0, data.find("#2="));
  // The file gives its own unit: millimetres, or centimetres where it is rewritten so.
  for (const auto& [prefix, unit] : {std::pair{".MILLI.", 0.001}, std::pair{".CENTI.", 0.01}}) {
    for (const double k : {1.0, 20.0}) {
      const std::string how = " at " + std::to_string(unit) + " m a unit, " + std::to_string(k) + " its size";
      std::string written = scaled(data, k);
      written.replace(written.find(".MILLI.,.METRE."), 7, prefix);
      std::string report;
      const LocalMesh mesh = body_of(model(written, 2, unit), report);
      // The box of the vertex points, in metres, as (y, x, z) as body_of reads the document.
      std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
      const std::vector<testing::Instance> instances = testing::instances_of(written);
      std::map<int, const testing::Instance*> by_id;
      for (const testing::Instance& e : instances) by_id[e.id] = &e;
      for (const testing::Instance& e : instances) {
        if (e.type != "IFCVERTEXPOINT") continue;
        const std::vector<double> c = testing::coordinates_of(by_id.at(testing::ref_of(e.args))->args);
        const std::array<double, 3> q{c[1] * unit, c[0] * unit, c[2] * unit};
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], q[a]);
          hi[a] = std::max(hi[a], q[a]);
        }
      }
      std::array<double, 3> mlo{1e300, 1e300, 1e300}, mhi{-1e300, -1e300, -1e300};
      for (const core::Point3& p : mesh.vertices) {
        const std::array<double, 3> q{p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
          mlo[a] = std::min(mlo[a], q[a]);
          mhi[a] = std::max(mhi[a], q[a]);
        }
      }
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(mlo[a], lo[a], 0.001) << how;
        EXPECT_NEAR(mhi[a], hi[a], 0.001) << how;
      }
      EXPECT_EQ(testing::edge_counts(mesh), EdgeCounts{}) << how;
      EXPECT_GT(signed_volume(mesh.vertices, mesh.triangles), 0.0) << how;
      EXPECT_EQ(report,
                "IFCBUILDINGELEMENTPROXY (1×) left out: curved faces whose loops cannot be laid out on their "
                "surfaces; ")
          << how;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Thin parts: corners nearer each other than the shell's share of its size, kept apart where
// they are the ends of one edge

namespace thin_parts {

// A plate `length` by `width` by `thickness` from the origin along x, y and z: six flat faces,
// as poly loops of a faceted B-rep, or, when `advanced`, advanced faces on planes bounded by
// lines between vertex points.
int plate(Writer& w, double length, double width, double thickness, bool advanced) {
  const double size[3] = {length, width, thickness};
  const auto corner = [&](int bits) {
    return Xyz{(bits & 1) ? size[0] : 0.0, (bits & 2) ? size[1] : 0.0, (bits & 4) ? size[2] : 0.0};
  };
  std::array<int, 8> points{}, vertices{};
  for (int k = 0; k < 8; ++k) {
    const Xyz p = corner(k);
    points[static_cast<std::size_t>(k)] = w.point(p[0], p[1], p[2]);
    vertices[static_cast<std::size_t>(k)] = w.vertex(points[static_cast<std::size_t>(k)]);
  }
  // Each face's corners counter-clockwise seen from outside, and its outward normal.
  const struct {
    std::array<int, 4> corners;
    Xyz normal;
  } sides[6] = {
      {{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}}, {{0, 1, 5, 4}, {0, -1, 0}},
      {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}},
  };
  // The edge between two corners, each written once, running from the lesser.
  std::map<std::pair<int, int>, int> edges;
  const auto edge = [&](int a, int b) {
    const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
    auto it = edges.find(key);
    if (it == edges.end()) {
      const auto from = static_cast<std::size_t>(key.first), to = static_cast<std::size_t>(key.second);
      it = edges.emplace(key, w.edge(vertices[from], vertices[to], w.line(points[from], points[to]))).first;
    }
    return std::pair{it->second, a < b};
  };
  std::vector<int> faces;
  for (const auto& side : sides) {
    if (!advanced) {
      std::vector<int> loop;
      for (const int c : side.corners) loop.push_back(points[static_cast<std::size_t>(c)]);
      const int bound = w.add("IFCFACEOUTERBOUND(" + Writer::ref(w.add("IFCPOLYLOOP(" + Writer::refs(loop) + ")")) + ",.T.)");
      faces.push_back(w.add("IFCFACE((" + Writer::ref(bound) + "))"));
      continue;
    }
    std::vector<std::pair<int, bool>> loop;
    for (std::size_t k = 0; k < 4; ++k) loop.push_back(edge(side.corners[k], side.corners[(k + 1) % 4]));
    const Xyz at = corner(side.corners[0]), x = side.normal[0] != 0.0 ? Xyz{0, 1, 0} : Xyz{1, 0, 0};
    faces.push_back(w.face({loop}, w.plane(w.placement(at, side.normal, x)), true));
  }
  return w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
}

}  // namespace thin_parts

// Each at the sizes where the document tells its faces apart (by the metres a unit is worth): it
// takes two triangles whose corners round to the same millimetres for one, and the top and the
// bottom of a plate thinner than half a millimetre are such. The shells themselves are drawn in
// feet, at 1/20 and at 20 times their sizes below, before the document.
std::vector<Case> thin_cases() {
  std::vector<Case> out{
      {"a faceted plate 300 m by 5 m, 0.2 mm thick, at 20 times its size",
       [](Writer& w) { return thin_parts::plate(w, 300.0, 5.0, 0.0002, false); }, 300.0 * 5.0 * 0.0002, {20.0}, 0.01,
       "IFCFACETEDBREP"},
      {"an advanced plate 2 km by 5 m, 1.5 mm thick, in millimetres, centimetres and 2 cm",
       [](Writer& w) { return thin_parts::plate(w, 2e6, 5000.0, 1.5, true); }, 2e6 * 5000.0 * 1.5,
       {0.001, 0.01, 0.02}},
  };
  return out;
}

// A plate thinner than a millionth of its size, its shell drawn (before the document) at any
// size and placement: its corners across the thickness are the ends of edges, and are never
// drawn as one, however near; its volume is length by width by thickness. Before, corners within
// a millionth of the shell's diagonal were one point, and the plate came out as four triangles
// of no volume.
TEST(PlacedShells, ThinPlatesKeepTheirThicknessInTheirShells) {
  const std::vector<Placement> placements = random_placements(16, 1000.0);
  for (const bool advanced : {false, true}) {
    const double length = advanced ? 2000.0 : 300.0, thickness = advanced ? 0.0015 : 0.0002;
    for (const double k : {1.0, 0.3048, 0.05, 20.0}) {
      for (std::size_t at = 0; at <= placements.size(); ++at) {
        Writer w;
        if (at < placements.size()) {
          w.turn(placements[at].turn);
          w.move(placements[at].move);
        }
        const int shell = thin_parts::plate(w, length * k, 5.0 * k, thickness * k, advanced);
        const LocalMesh mesh = testing::drawn(w.text(), shell);
        const double want = length * 5.0 * thickness * k * k * k;
        std::ostringstream seen;
        seen << (advanced ? "advanced" : "faceted") << " plate " << length * k << " by " << 5.0 * k << " by "
             << thickness * k << ", placement " << at << ": " << testing::edge_counts(mesh) << ", volume "
             << signed_volume(mesh.vertices, mesh.triangles) << " of " << want;
        EXPECT_EQ(testing::edge_counts(mesh), EdgeCounts{}) << seen.str();
        EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), want, 0.01 * want) << seen.str();
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (auto&& part : {layout_cases(), profile_cases(), small_cases(), thin_cases()}) {
    out.insert(out.end(), part.begin(), part.end());
  }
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
TEST(PlacedShells, ThinPartsHoldTheirVolumesAtAnyRigidPlacement) { expect_hold_anywhere(thin_cases()); }

}  // namespace
}  // namespace brelo::ifc
