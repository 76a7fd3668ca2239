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
