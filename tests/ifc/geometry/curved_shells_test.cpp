// Closed advanced B-reps written as CAD exporters write them, each against the volume its
// solid has: faces that run across a closed profile's start, seam edges one face uses both
// ways, faces reaching a pole or an apex, tori, turned placements. Single faces on a torus
// against the area of the region their loops bound, and a wall of many holes drawn whole.
//
// Every fixture is written as the schema has it: edges with real curves between vertex
// points, each shared by its two faces and run once each way (a seam twice by its one face),
// every loop running with its face on its left seen from the side the face's normal (its
// surface's, turned by its sense) points to, and every face pointing out of the solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/brep_writer.hpp"
#include "geometry/mesh_checks.hpp"
#include "geometry/step_rewrite.hpp"
#include "ifc/context/local_mesh.hpp"

namespace brelo::ifc {
namespace {

using testing::closed_and_consistent;
using testing::drawn;
using testing::edge_counts;
using testing::EdgeCounts;
using testing::Rotation;
using testing::Writer;
using testing::Xyz;

constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2.0 * kPi;

double degrees(double d) { return d * kPi / 180.0; }

double area(const LocalMesh& m) {
  double sum = 0.0;
  for (const core::Triangle& t : m.triangles) {
    const core::Point3 &a = m.vertices[t.indices[0]], &b = m.vertices[t.indices[1]], &c = m.vertices[t.indices[2]];
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    sum += 0.5 * std::sqrt((uy * vz - uz * vy) * (uy * vz - uz * vy) + (uz * vx - ux * vz) * (uz * vx - ux * vz) +
                           (ux * vy - uy * vx) * (ux * vy - uy * vx));
  }
  return sum;
}

// `a` after `b`.
Rotation after(const Rotation& a, const Rotation& b) {
  Rotation out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  }
  return out;
}

// The rotation by `angle` about `axis`.
Rotation rotation(Xyz axis, double angle) {
  const double n = std::hypot(axis[0], axis[1], axis[2]);
  const double x = axis[0] / n, y = axis[1] / n, z = axis[2] / n, c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  return {Xyz{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
          Xyz{t * x * y + s * z, t * y * y + c, t * y * z - s * x},
          Xyz{t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
}

int closed_shell(Writer& w, const std::vector<int>& faces) {
  return w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
}
int open_shell(Writer& w, const std::vector<int>& faces) { return w.add("IFCOPENSHELL(" + Writer::refs(faces) + ")"); }

// A circle about the z axis at height z, counter-clockwise seen from above, from angle 0.
int ring(Writer& w, double radius, double z) { return w.circle(w.placement(0, 0, z), radius); }

// A plane through height z facing up; a face on it facing down says so by its sense.
int level(Writer& w, double z) { return w.plane(w.placement(0, 0, z)); }

// ---------------------------------------------------------------------------------------------
// Surfaces

// The extrusion up the z axis of a circle of radius r about it, written as a 2D profile.
int extruded_circle(Writer& w, double r, double depth) {
  const int profile =
      w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(w.circle(w.placement2(0, 0), r)) + ")");
  return w.add("IFCSURFACEOFLINEAREXTRUSION(" + Writer::ref(profile) + "," + Writer::ref(w.placement(0, 0, 0)) + "," +
               Writer::ref(w.direction_in_frame(0, 0, 1)) + "," + Writer::num(depth) + ")");
}

int cylindrical(Writer& w, double r) {
  return w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + "," + Writer::num(r) + ")");
}

// A circle of radius r about the z axis at height z as the nine control points of a rational
// quadratic B-spline from (r, 0, z) round counter-clockwise seen from above.
std::vector<int> circle_net(Writer& w, double r, double z) {
  const double xs[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, ys[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  std::vector<int> out;
  for (int k = 0; k < 9; ++k) out.push_back(w.point(r * xs[k], r * ys[k], z));
  return out;
}

// A cylinder of radius r from z 0 to `height` as a rational B-spline surface closed in u: u
// round the axis (the nine-point circle), v up.
int spline_cylinder(Writer& w, double r, double height) {
  const auto low = circle_net(w, r, 0.0), high = circle_net(w, r, height);
  std::string rows, weights;
  const std::string corner = Writer::num(std::sqrt(0.5));
  for (int k = 0; k < 9; ++k) {
    rows += (k ? ",(" : "(") + Writer::ref(low[k]) + "," + Writer::ref(high[k]) + ")";
    const std::string weight = k % 2 ? corner : "1.";
    weights += (k ? ",(" : "(") + weight + "," + weight + ")";
  }
  return w.add("IFCRATIONALBSPLINESURFACEWITHKNOTS(2,1,(" + rows + "),.UNSPECIFIED.,.T.,.F.,.F.,(3,2,2,2,3),(2,2)," +
               "(0.,1.,2.,3.,4.),(0.,1.),.UNSPECIFIED.,(" + weights + "))");
}

// The torus of radii `major` and `minor` as the revolution of a circle profile round
// (major, 0) in the xy plane about the y axis. With no Position, the profile's plane and the
// axis's frame are the item's own, however a reader takes them. Written under kOntoY, which turns
// onto that axis the z axis the other helpers build round: its direction here is z, so turned.
int revolved_torus(Writer& w, double major, double minor) {
  const int profile =
      w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(w.circle(w.placement2(major, 0), minor)) + ")");
  const int axis =
      w.add("IFCAXIS1PLACEMENT(" + Writer::ref(w.point(0, 0, 0)) + "," + Writer::ref(w.direction(0, 0, 1)) + ")");
  return w.add("IFCSURFACEOFREVOLUTION(" + Writer::ref(profile) + ",$," + Writer::ref(axis) + ")");
}

// The same torus under a Position, which the writer's turn places wherever it is turned: the
// profile in the Position's xy plane (its x along x, its y along z), the axis its y axis.
int placed_revolved_torus(Writer& w, double major, double minor) {
  const int profile =
      w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(w.circle(w.placement2(major, 0), minor)) + ")");
  const int position = w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0});
  const int axis = w.add("IFCAXIS1PLACEMENT(" + Writer::ref(w.point_in_frame(0, 0, 0)) + "," +
                         Writer::ref(w.direction_in_frame(0, 1, 0)) + ")");
  return w.add("IFCSURFACEOFREVOLUTION(" + Writer::ref(profile) + "," + Writer::ref(position) + "," +
               Writer::ref(axis) + ")");
}

// A quarter turn about the x axis, taking z to y: a revolved profile in the xy plane then sweeps
// round the axis the other helpers take as z, starting where they start.
const Rotation kOntoY = {Xyz{1, 0, 0}, Xyz{0, 0, 1}, Xyz{0, -1, 0}};

int toroidal(Writer& w, double major, double minor) {
  return w.add("IFCTOROIDALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + "," + Writer::num(major) + "," +
               Writer::num(minor) + ")");
}

// The point of the torus about the z axis at sweep angle u and tube angle v.
Xyz on_torus(double major, double minor, double u, double v) {
  const double rho = major + minor * std::cos(v);
  return {rho * std::cos(u), rho * std::sin(u), minor * std::sin(v)};
}

// The tube circle of a torus at sweep angle u, its parameter the tube angle (0 outermost,
// rising to the top first).
int meridian(Writer& w, double major, double minor, double u) {
  const double c = std::cos(u), s = std::sin(u);
  return w.circle(w.placement({major * c, major * s, 0}, {s, -c, 0}, {c, s, 0}), minor);
}

// The circle of the torus at tube angle v, round the z axis counter-clockwise from above.
int parallel(Writer& w, double major, double minor, double v) {
  return ring(w, major + minor * std::cos(v), minor * std::sin(v));
}

int vertex_at(Writer& w, const Xyz& p) { return w.vertex(w.point(p[0], p[1], p[2])); }

// ---------------------------------------------------------------------------------------------
// Closed shells

struct Shell {
  std::string name;
  std::string text;
  int shell = 0;
  double volume = 0.0;  // the solid's, by its formula
};

using SurfaceMaker = std::function<int(Writer&)>;

// A cylinder of radius 1 from z 0 to 2: its side two faces on `side`, cut by lines up at angle
// a and a + π, and a flat disk on each end.
Shell halved_cylinder(std::string name, const SurfaceMaker& side, double a, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  const int surface = side(w);
  const int low = ring(w, 1, 0), high = ring(w, 1, 2);
  int lv[2], hv[2], up[2], bottom[2], top[2];
  for (int k = 0; k < 2; ++k) {
    const double c = std::cos(a + k * kPi), s = std::sin(a + k * kPi);
    const int lp = w.point(c, s, 0), hp = w.point(c, s, 2);
    lv[k] = w.vertex(lp);
    hv[k] = w.vertex(hp);
    up[k] = w.edge(lv[k], hv[k], w.line(lp, hp));
  }
  for (int k = 0; k < 2; ++k) {
    bottom[k] = w.edge(lv[k], lv[1 - k], low);
    top[k] = w.edge(hv[k], hv[1 - k], high);
  }
  std::vector<int> faces;
  for (int k = 0; k < 2; ++k) {
    faces.push_back(w.face({{{bottom[k], true}, {up[1 - k], true}, {top[k], false}, {up[k], false}}}, surface, true));
  }
  faces.push_back(w.face({{{bottom[1], false}, {bottom[0], false}}}, level(w, 0), false));
  faces.push_back(w.face({{{top[0], true}, {top[1], true}}}, level(w, 2), true));
  const int shell = closed_shell(w, faces);
  return {std::move(name), w.text(), shell, kTau};
}

// The same cylinder, its halves each on an extrusion of its own arc written where it lies, in
// the file's coordinates, with a Position at the arc's first point besides, turned about z: as
// one writer of building models writes them. Placed again, the arcs would lie off the faces.
Shell placed_arcs_cylinder(std::string name, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  const int low = ring(w, 1, 0), high = ring(w, 1, 2);
  int lp[2], lv[2], hv[2], up[2], bottom[2], top[2], side[2];
  for (int k = 0; k < 2; ++k) {
    const double c = std::cos(k * kPi), s = std::sin(k * kPi);
    lp[k] = w.point(c, s, 0);
    const int hp = w.point(c, s, 2);
    lv[k] = w.vertex(lp[k]);
    hv[k] = w.vertex(hp);
    up[k] = w.edge(lv[k], hv[k], w.line(lp[k], hp));
  }
  for (int k = 0; k < 2; ++k) {
    bottom[k] = w.edge(lv[k], lv[1 - k], low);
    top[k] = w.edge(hv[k], hv[1 - k], high);
    const int arc = w.add("IFCTRIMMEDCURVE(" + Writer::ref(low) + ",(" + Writer::ref(lp[k]) + "),(" +
                          Writer::ref(lp[1 - k]) + "),.T.,.CARTESIAN.)");
    const int profile = w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(arc) + ")");
    const double c = std::cos(k * kPi), s = std::sin(k * kPi);
    const int position = w.placement({c, s, 0}, {0, 0, 1}, {-s, c, 0});
    side[k] = w.add("IFCSURFACEOFLINEAREXTRUSION(" + Writer::ref(profile) + "," + Writer::ref(position) + "," +
                    Writer::ref(w.direction(0, 0, 1)) + ",2.)");
  }
  std::vector<int> faces;
  for (int k = 0; k < 2; ++k) {
    faces.push_back(w.face({{{bottom[k], true}, {up[1 - k], true}, {top[k], false}, {up[k], false}}}, side[k], true));
  }
  faces.push_back(w.face({{{bottom[1], false}, {bottom[0], false}}}, level(w, 0), false));
  faces.push_back(w.face({{{top[0], true}, {top[1], true}}}, level(w, 2), true));
  const int shell = closed_shell(w, faces);
  return {std::move(name), w.text(), shell, kTau};
}

// The same cylinder with its side one face, cut open by a line up at angle a.
Shell seamed_cylinder(std::string name, const SurfaceMaker& side, double a, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  const int surface = side(w);
  const double c = std::cos(a), s = std::sin(a);
  const int lp = w.point(c, s, 0), hp = w.point(c, s, 2);
  const int lv = w.vertex(lp), hv = w.vertex(hp);
  const int bottom = w.edge(lv, lv, ring(w, 1, 0)), top = w.edge(hv, hv, ring(w, 1, 2));
  const int seam = w.edge(lv, hv, w.line(lp, hp));
  const int wall = w.face({{{bottom, true}, {seam, true}, {top, false}, {seam, false}}}, surface, true);
  const int floor = w.face({{{bottom, false}}}, level(w, 0), false);
  const int lid = w.face({{{top, true}}}, level(w, 2), true);
  const int shell = closed_shell(w, {wall, floor, lid});
  return {std::move(name), w.text(), shell, kTau};
}

// A 2 × 2 × 1 box whose four walls are one face on the extrusion of a closed square polyline
// from (-1, -1) counter-clockwise, cut open by a line up at the corner `seam` of that list.
Shell square_walls(std::string name, int seam, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  const double xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
  std::vector<int> outline;
  for (int k = 0; k <= 4; ++k) outline.push_back(w.point2(xs[k % 4], ys[k % 4]));
  const int profile = w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," +
                            Writer::ref(w.add("IFCPOLYLINE(" + Writer::refs(outline) + ")")) + ")");
  const int surface = w.add("IFCSURFACEOFLINEAREXTRUSION(" + Writer::ref(profile) + "," +
                            Writer::ref(w.placement(0, 0, 0)) + "," + Writer::ref(w.direction_in_frame(0, 0, 1)) +
                            ",1.)");
  int lp[4], hp[4], lv[4], hv[4], bottom[4], top[4];
  for (int k = 0; k < 4; ++k) {
    lp[k] = w.point(xs[k], ys[k], 0);
    hp[k] = w.point(xs[k], ys[k], 1);
    lv[k] = w.vertex(lp[k]);
    hv[k] = w.vertex(hp[k]);
  }
  for (int k = 0; k < 4; ++k) {
    bottom[k] = w.edge(lv[k], lv[(k + 1) % 4], w.line(lp[k], lp[(k + 1) % 4]));
    top[k] = w.edge(hv[k], hv[(k + 1) % 4], w.line(hp[k], hp[(k + 1) % 4]));
  }
  const int cut = w.edge(lv[seam], hv[seam], w.line(lp[seam], hp[seam]));
  std::vector<std::pair<int, bool>> round;
  for (int k = 0; k < 4; ++k) round.emplace_back(bottom[(seam + k) % 4], true);
  round.emplace_back(cut, true);
  for (int k = 3; k >= 0; --k) round.emplace_back(top[(seam + k) % 4], false);
  round.emplace_back(cut, false);
  const int walls = w.face({round}, surface, true);
  const int floor =
      w.face({{{bottom[3], false}, {bottom[2], false}, {bottom[1], false}, {bottom[0], false}}}, level(w, 0), false);
  const int lid = w.face({{{top[0], true}, {top[1], true}, {top[2], true}, {top[3], true}}}, level(w, 1), true);
  const int shell = closed_shell(w, {walls, floor, lid});
  return {std::move(name), w.text(), shell, 4.0};
}

double torus_volume(double major, double minor) { return 2.0 * kPi * kPi * major * minor * minor; }

// A torus about the z axis (turned by `turn`) as one face: cut open along the circle round its
// outside and the tube circle at sweep angle 0, both through one vertex.
Shell whole_torus(std::string name, const SurfaceMaker& make, double major, double minor, const Rotation& turn) {
  Writer w;
  w.turn(turn);
  const int surface = make(w);
  const int v = vertex_at(w, on_torus(major, minor, 0, 0));
  const int round = w.edge(v, v, parallel(w, major, minor, 0));
  const int tube = w.edge(v, v, meridian(w, major, minor, 0));
  const int face = w.face({{{round, true}, {tube, true}, {round, false}, {tube, false}}}, surface, true);
  const int shell = closed_shell(w, {face});
  return {std::move(name), w.text(), shell, torus_volume(major, minor)};
}

// A torus as its outer and inner halves, which meet on the circles along its top and bottom.
// With `seams` each half is cut open along the tube circle at sweep angle 0; without, each is
// the band between the two circles.
Shell torus_halves(std::string name, const SurfaceMaker& make, double major, double minor, bool seams,
                   const Rotation& turn) {
  Writer w;
  w.turn(turn);
  const int surface = make(w);
  const int tv = vertex_at(w, on_torus(major, minor, 0, kPi / 2)),
            bv = vertex_at(w, on_torus(major, minor, 0, -kPi / 2));
  const int top = w.edge(tv, tv, parallel(w, major, minor, kPi / 2));
  const int bottom = w.edge(bv, bv, parallel(w, major, minor, -kPi / 2));
  std::vector<int> faces;
  if (seams) {
    const int tube = meridian(w, major, minor, 0);
    const int outer = w.edge(bv, tv, tube), inner = w.edge(tv, bv, tube);
    faces.push_back(w.face({{{bottom, true}, {outer, true}, {top, false}, {outer, false}}}, surface, true));
    faces.push_back(w.face({{{top, true}, {inner, true}, {bottom, false}, {inner, false}}}, surface, true));
  } else {
    faces.push_back(w.face({{{bottom, true}}, {{top, false}}}, surface, true));
    faces.push_back(w.face({{{top, true}}, {{bottom, false}}}, surface, true));
  }
  const int shell = closed_shell(w, faces);
  return {std::move(name), w.text(), shell, torus_volume(major, minor)};
}

// A hemisphere of radius 1 over the xy plane: the dome one face bounded by the equator and a
// seam from it up to the pole and back, and a flat disk.
Shell hemisphere(std::string name, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  const int v = vertex_at(w, {1, 0, 0}), pole = vertex_at(w, {0, 0, 1});
  const int equator = w.edge(v, v, ring(w, 1, 0));
  const int seam = w.edge(v, pole, w.circle(w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0}), 1));
  const int dome = w.face({{{equator, true}, {seam, true}, {seam, false}}}, sphere, true);
  const int floor = w.face({{{equator, false}}}, level(w, 0), false);
  const int shell = closed_shell(w, {dome, floor});
  return {std::move(name), w.text(), shell, kTau / 3.0};
}

// A sphere of radius 1 as two hemispheres on one spherical surface, both bounded by the one
// circle round its equator (an edge from a vertex back to itself), run one way by the northern
// face and the other way by the southern: each a cap about its pole.
Shell two_hemispheres(std::string name, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  const int v = vertex_at(w, {1, 0, 0});
  const int equator = w.edge(v, v, ring(w, 1, 0));
  const int north = w.face({{{equator, true}}}, sphere, true);
  const int south = w.face({{{equator, false}}}, sphere, true);
  const int shell = closed_shell(w, {north, south});
  return {std::move(name), w.text(), shell, 2.0 * kTau / 3.0};
}

// A sphere of radius 1 as one face cut open by a seam from its south pole to its north pole
// through (1, 0, 0).
Shell seamed_sphere(std::string name, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  const int south = vertex_at(w, {0, 0, -1}), north = vertex_at(w, {0, 0, 1});
  const int seam = w.edge(south, north, w.circle(w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0}), 1));
  const int face = w.face({{{seam, true}, {seam, false}}}, sphere, true);
  const int shell = closed_shell(w, {face});
  return {std::move(name), w.text(), shell, 2.0 * kTau / 3.0};
}

// A sphere of radius 1 below z 0.5: one face cut open by a seam from pole to pole and bounded
// by the circle at z 0.5, run so that the face lies below it, and a flat lid on that circle.
Shell lidded_sphere(std::string name, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  const int south = vertex_at(w, {0, 0, -1}), north = vertex_at(w, {0, 0, 1});
  const int seam = w.edge(south, north, w.circle(w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0}), 1));
  const double r = std::sqrt(0.75);
  const int v = vertex_at(w, {r, 0, 0.5});
  const int rim = w.edge(v, v, ring(w, r, 0.5));
  const int face = w.face({{{seam, true}, {seam, false}}, {{rim, false}}}, sphere, true);
  const int lid = w.face({{{rim, true}}}, level(w, 0.5), true);
  const int shell = closed_shell(w, {face, lid});
  // The whole ball less the cap of height 0.5 above the lid.
  return {std::move(name), w.text(), shell, 2.0 * kTau / 3.0 - kPi * 0.25 * 2.5 / 3.0};
}

// A wedge of the ball of radius 1 between the half-planes through the z axis at angles 0 and
// `angle`: its curved face is bounded by the two meridians alone, meeting at both poles, and
// two flat half-disks close it.
Shell ball_wedge(std::string name, double angle, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  const int south = vertex_at(w, {0, 0, -1}), north = vertex_at(w, {0, 0, 1});
  const Xyz out0{std::cos(angle), std::sin(angle), 0.0};
  const int first = w.edge(south, north, w.circle(w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0}), 1));
  const int last = w.edge(south, north, w.circle(w.placement({0, 0, 0}, {out0[1], -out0[0], 0}, out0), 1));
  const int axis = w.edge(north, south, w.line(w.point(0, 0, 1), w.point(0, 0, -1)));
  // Up the last meridian and down the first: the wedge lies to the left seen from outside.
  const int side = w.face({{{last, true}, {first, false}}}, sphere, true);
  const int near = w.face({{{first, true}, {axis, true}}}, w.plane(w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0})), true);
  const int far =
      w.face({{{last, true}, {axis, true}}}, w.plane(w.placement({0, 0, 0}, {-out0[1], out0[0], 0}, out0)), true);
  const int shell = closed_shell(w, {side, near, far});
  return {std::move(name), w.text(), shell, 2.0 * kTau / 3.0 * angle / kTau};
}

// A cone of half-angle 30 degrees standing on a rim of radius 1 at z 0, its apex at height √3:
// the side one face on a conical surface cut open by a line from the apex down to the rim, and
// a flat disk; the whole turned by `turn`.
Shell apex_cone(std::string name, const Rotation& turn) {
  Writer w;
  w.turn(turn);
  const double h = std::sqrt(3.0);
  // The surface widens along its axis, so the axis points down, away from the apex: its angle
  // runs clockwise seen from above.
  const int cone = w.add("IFCCONICALSURFACE(" + Writer::ref(w.placement({0, 0, 0}, {0, 0, -1}, {1, 0, 0})) + ",1.," +
                         Writer::num(kPi / 6) + ")");
  const int ap = w.point(0, 0, h), rp = w.point(1, 0, 0);
  const int apex = w.vertex(ap), rim_v = w.vertex(rp);
  const int rim = w.edge(rim_v, rim_v, ring(w, 1, 0));
  const int seam = w.edge(apex, rim_v, w.line(ap, rp));
  // Seen from outside, the side lies above the rim running counter-clockwise seen from above.
  const int side = w.face({{{seam, true}, {rim, true}, {seam, false}}}, cone, true);
  const int disk = w.face({{{rim, false}}}, level(w, 0), false);
  const int shell = closed_shell(w, {side, disk});
  return {std::move(name), w.text(), shell, kPi * h / 3.0};
}

// A box over the square [-1, 1]² from z 0 up to a face on `top`, bounded by the curves
// `rims[k]` from its corner k to corner k + 1 (the corners counter-clockwise seen from above
// from (-1, -1), at the points `corners`); flat sides and a flat floor.
int box_under(Writer& w, int top, const std::array<int, 4>& corners, const std::array<int, 4>& rims) {
  const double xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
  const Xyz outward[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  int lp[4], lv[4], hv[4], bottom[4], edge[4], up[4];
  for (int k = 0; k < 4; ++k) {
    lp[k] = w.point(xs[k], ys[k], 0);
    lv[k] = w.vertex(lp[k]);
    hv[k] = w.vertex(corners[k]);
    up[k] = w.edge(lv[k], hv[k], w.line(lp[k], corners[k]));
  }
  for (int k = 0; k < 4; ++k) {
    bottom[k] = w.edge(lv[k], lv[(k + 1) % 4], w.line(lp[k], lp[(k + 1) % 4]));
    edge[k] = w.edge(hv[k], hv[(k + 1) % 4], rims[k]);
  }
  std::vector<int> faces;
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    const int side = w.plane(w.placement({(xs[k] + xs[n]) / 2, (ys[k] + ys[n]) / 2, 0}, outward[k], {0, 0, 1}));
    faces.push_back(w.face({{{bottom[k], true}, {up[n], true}, {edge[k], false}, {up[k], false}}}, side, true));
  }
  faces.push_back(
      w.face({{{bottom[3], false}, {bottom[2], false}, {bottom[1], false}, {bottom[0], false}}}, level(w, 0), false));
  faces.push_back(w.face({{{edge[0], true}, {edge[1], true}, {edge[2], true}, {edge[3], true}}}, top, true));
  return closed_shell(w, faces);
}

// A 2 × 2 × 1 box whose top is a quadratic Bézier patch, its centre control point raised by d:
// the top's height is 1 + 4d·u(1 - u)·v(1 - v) over the square (x = 2u - 1, y = 2v - 1), so the
// solid's volume is 4(1 + d/9).
Shell bezier_box(std::string name, double d, const Rotation& turn = testing::kNoTurn) {
  Writer w;
  w.turn(turn);
  int net[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) net[i][j] = w.point(i - 1.0, j - 1.0, i == 1 && j == 1 ? 1.0 + d : 1.0);
  }
  std::string rows;
  for (int i = 0; i < 3; ++i) rows += std::string(i ? "," : "") + Writer::refs({net[i][0], net[i][1], net[i][2]});
  // u along x and v along y: the normal points up.
  const int top = w.add("IFCBSPLINESURFACEWITHKNOTS(2,2,(" + rows +
                        "),.UNSPECIFIED.,.F.,.F.,.F.,(3,3),(3,3),(0.,1.),(0.,1.),.UNSPECIFIED.)");
  const std::array<int, 4> corners = {net[0][0], net[2][0], net[2][2], net[0][2]};
  std::array<int, 4> rims{};
  for (int k = 0; k < 4; ++k) rims[k] = w.line(corners[k], corners[(k + 1) % 4]);
  const int shell = box_under(w, top, corners, rims);
  return {std::move(name), w.text(), shell, 4.0 * (1.0 + d / 9.0)};
}

// A box over [-1, 1]² whose top is a cubic B-spline patch of 24 × 24 control points over
// uniform clamped knots, wavy everywhere, its edges too, and sides bounded by those edges.
// The control points stand over the knots' Greville points, so x and y run linearly with u
// and v, and the volume is the control heights weighted by their basis functions' integrals.
Shell wavy_box(std::string name, const Rotation& turn = testing::kNoTurn) {
  constexpr int n = 24, p = 3, spans = n - p;
  std::vector<double> knots;  // with their multiplicities
  for (int k = 0; k <= p; ++k) knots.push_back(0.0);
  for (int k = 1; k < spans; ++k) knots.push_back(k);
  for (int k = 0; k <= p; ++k) knots.push_back(spans);
  std::vector<double> at(n), weight(n);
  for (int i = 0; i < n; ++i) {
    at[i] = -1.0 + 2.0 * (knots[i + 1] + knots[i + 2] + knots[i + 3]) / 3.0 / spans;
    weight[i] = (knots[i + p + 1] - knots[i]) / (p + 1) / spans;
  }
  Writer w;
  w.turn(turn);
  std::vector<std::vector<int>> net(n, std::vector<int>(n));
  double volume = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double z = 1.0 + 0.12 * std::sin(0.9 * i) * std::cos(0.7 * j) + 0.05 * std::sin(0.4 * (i + 2 * j));
      net[i][j] = w.point(at[i], at[j], z);
      volume += 4.0 * z * weight[i] * weight[j];
    }
  }
  const testing::SplineTop top = testing::bicubic_top(w, net);
  const int shell = box_under(w, top.surface, top.corners, top.rims);
  return {std::move(name), w.text(), shell, volume};
}

// The table's shells, each turned by `turn` about the origin.
std::vector<Shell> shells(const Rotation& turn = testing::kNoTurn) {
  const bool turned = turn != testing::kNoTurn;
  const SurfaceMaker extrusion = [](Writer& w) { return extruded_circle(w, 1, 2); };
  const SurfaceMaker spline = [](Writer& w) { return spline_cylinder(w, 1, 2); };
  // With no Position a revolved profile lies in the item's own xy plane, which no turn moves.
  const SurfaceMaker revolution = [turned](Writer& w) {
    return turned ? placed_revolved_torus(w, 2, 0.5) : revolved_torus(w, 2, 0.5);
  };
  const SurfaceMaker torus = [](Writer& w) { return toroidal(w, 2, 0.5); };
  const SurfaceMaker small_torus = [](Writer& w) { return toroidal(w, 1, 0.25); };
  const Rotation onto_y = after(turn, kOntoY);
  std::vector<Shell> out;
  out.push_back(halved_cylinder("1 cylinder: two halves on an extruded circle, cut at 0 and 180 degrees", extrusion,
                                0.0, turn));
  out.push_back(halved_cylinder("1 cylinder: two halves on an extruded circle, cut at 90 and 270 degrees", extrusion,
                                kPi / 2, turn));
  out.push_back(seamed_cylinder("2 cylinder: one face on an extruded circle, seam at 200 degrees", extrusion,
                                degrees(200), turn));
  out.push_back(seamed_cylinder("2 cylinder: one face on an extruded circle, seam at its start", extrusion, 0.0, turn));
  out.push_back(
      placed_arcs_cylinder("1 cylinder: halves on extruded arcs written in place, a Position at their starts", turn));
  out.push_back(square_walls("3 box: walls one face on an extruded square, seam at its third corner", 2, turn));
  out.push_back(square_walls("3 box: walls one face on an extruded square, seam at its first corner", 0, turn));
  out.push_back(whole_torus("4 revolved torus: one face cut along two circles", revolution, 2, 0.5, onto_y));
  out.push_back(
      torus_halves("4 revolved torus: outer and inner halves, each cut by a seam", revolution, 2, 0.5, true, onto_y));
  out.push_back(torus_halves("4 revolved torus: outer and inner halves, bands", revolution, 2, 0.5, false, onto_y));
  out.push_back(whole_torus("4 toroidal surface: one face cut along two circles", torus, 2, 0.5, turn));
  out.push_back(torus_halves("5 toroidal surface: outer and inner halves, each cut by a seam", small_torus, 1, 0.25,
                             true, turn));
  out.push_back(torus_halves("5 toroidal surface: outer and inner halves, bands", small_torus, 1, 0.25, false, turn));
  out.push_back(hemisphere("7 hemisphere: dome cut by a seam up to the pole", turn));
  out.push_back(seamed_sphere("8 sphere: one face cut by a seam from pole to pole", turn));
  out.push_back(two_hemispheres("8 sphere: two hemispheres, each a cap within the equator", turn));
  out.push_back(
      lidded_sphere("8 sphere below z 0.5: one face cut by a seam from pole to pole, a hole and a lid", turn));
  out.push_back(ball_wedge("7 wedge of a ball, 90 degrees, between two meridians through both poles", kTau / 4, turn));
  out.push_back(
      ball_wedge("7 wedge of a ball, 270 degrees, between two meridians through both poles", 3 * kTau / 4, turn));
  out.push_back(apex_cone("9 cone: side cut by a seam to the apex", turn));
  // About (1, 2, 3) by 37 degrees, and a few more turns of no particular choice.
  const std::pair<Xyz, double> turns[] = {{{1, 2, 3}, 37},        {{-0.3, 0.8, 0.2}, 131},  {{0.9, -0.1, 0.4}, 253},
                                          {{0.2, 0.3, -0.9}, 77}, {{-0.6, -0.5, 0.7}, 301}, {{0.5, 0.5, 0.1}, 164}};
  for (const auto& [axis, angle] : turns) {
    std::ostringstream name;
    name << "9 cone: turned " << angle << " degrees about (" << axis[0] << ", " << axis[1] << ", " << axis[2] << ")";
    out.push_back(apex_cone(name.str(), after(turn, rotation(axis, degrees(angle)))));
  }
  out.push_back(halved_cylinder("10 cylinder: two halves on a rational B-spline closed in u, cut at 90 and 270 degrees",
                                spline, kPi / 2, turn));
  out.push_back(seamed_cylinder("10 cylinder: one face on that B-spline, seam at its start", spline, 0.0, turn));
  out.push_back(bezier_box("11 box under a quadratic Bezier patch raised 0.6", 0.6, turn));
  out.push_back(wavy_box("13 box under a wavy 24 x 24 B-spline patch", turn));
  return out;
}

// The shell drawn within 1 % of its solid's volume, closed and consistent: every edge used
// once each way.
void expect_holds(const Shell& s, std::string_view how) {
  const LocalMesh mesh = drawn(s.text, s.shell);
  const double volume = signed_volume(mesh.vertices, mesh.triangles);
  const EdgeCounts edges = edge_counts(mesh);
  const bool consistent = closed_and_consistent(mesh);
  std::ostringstream seen;
  seen << s.name << how << ": volume " << volume << " of " << s.volume << ", " << mesh.triangles.size()
       << " triangles, " << edges << (consistent ? "" : ", not closed and consistent");
  EXPECT_EQ(edges, EdgeCounts{}) << seen.str();
  EXPECT_TRUE(consistent) << seen.str();
  EXPECT_NEAR(volume, s.volume, 0.01 * s.volume) << seen.str();
}

TEST(CurvedShells, HoldTheirVolumesClosedAndFacingOut) {
  for (const Shell& s : shells()) expect_holds(s, "");
}

// A drum from a ring of radius `low` at z 0 to one of radius `high` at z `height`, its side
// one face on `side` cut open by a line up at angle 0, and a flat disk on each end.
Shell seamed_drum(std::string name, const SurfaceMaker& side, double low, double high, double height) {
  Writer w;
  const int surface = side(w);
  const int lp = w.point(low, 0, 0), hp = w.point(high, 0, height);
  const int lv = w.vertex(lp), hv = w.vertex(hp);
  const int bottom = w.edge(lv, lv, ring(w, low, 0)), top = w.edge(hv, hv, ring(w, high, height));
  const int seam = w.edge(lv, hv, w.line(lp, hp));
  const int wall = w.face({{{bottom, true}, {seam, true}, {top, false}, {seam, false}}}, surface, true);
  const int floor = w.face({{{bottom, false}}}, level(w, 0), false);
  const int lid = w.face({{{top, true}}}, level(w, height), true);
  const int shell = closed_shell(w, {wall, floor, lid});
  return {std::move(name), w.text(), shell, kPi * height * (low * low + low * high + high * high) / 3.0};
}

// Cylinders, cones and tori hold their volumes drawn in no more triangles than the circles
// round them ask: a cylinder or a cone is straight along its axis, and a side ten times as tall
// as it is wide is not split along it (each of its rims' 48 steps one strip of two triangles
// from rim to rim, each disk 46 triangles); a torus bends both ways, and where the two bends
// add up (round its outside) its triangles come a little shorter than its circles' steps: fewer
// than twice the triangles of a grid of 48 steps each way.
TEST(CurvedShells, CylindersConesAndToriAreNotSplitWhereTheyAreStraight) {
  struct Case {
    Shell shell;
    std::size_t most_triangles;
  };
  const SurfaceMaker cylinder = [](Writer& w) { return cylindrical(w, 1); };
  const SurfaceMaker cone = [](Writer& w) {
    return w.add("IFCCONICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.," + Writer::num(std::atan(0.1)) + ")");
  };
  const SurfaceMaker torus = [](Writer& w) { return toroidal(w, 2, 0.5); };
  const Case cases[] = {
      {seamed_drum("cylinder of radius 1, 20 tall", cylinder, 1, 1, 20), 2 * 48 + 2 * 46},
      {seamed_drum("cone from radius 1 to 3, 20 tall", cone, 1, 3, 20), 2 * 48 + 2 * 46},
      {whole_torus("torus of radii 2 and 0.5, one face", torus, 2, 0.5, testing::kNoTurn), 2 * 2 * 48 * 48},
  };
  for (const Case& c : cases) {
    expect_holds(c.shell, "");
    const LocalMesh mesh = drawn(c.shell.text, c.shell.shell);
    EXPECT_LE(mesh.triangles.size(), c.most_triangles) << c.shell.name;
  }
}

// Spheres of two hemispheres written alike at other places, the last one turned, read through
// one document: a face after the second of its shape is that drawing moved into its frame, and
// each sphere holds its volume, closed and facing out, its equator drawn at its own edge's
// points.
TEST(CurvedShells, ShapesDrawnOnceAndMovedHoldTheirVolumes) {
  Writer w;
  const std::array<std::array<Xyz, 3>, 5> frames = {{{Xyz{0, 0, 0}, Xyz{0, 0, 1}, Xyz{1, 0, 0}},
                                                     {Xyz{10.3, 0, 0}, Xyz{0, 0, 1}, Xyz{1, 0, 0}},
                                                     {Xyz{0, 7.1, -3.3}, Xyz{0, 0, 1}, Xyz{1, 0, 0}},
                                                     {Xyz{-41.7, 2.5, 1.9}, Xyz{0, 0, 1}, Xyz{1, 0, 0}},
                                                     {Xyz{-4.2, 2.5, 1.9}, Xyz{0, 0.6, 0.8}, Xyz{1, 0, 0}}}};
  std::vector<int> shells;
  for (const auto& [at, axis, ref] : frames) {
    const int place = w.placement(at, axis, ref);
    const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(place) + ",1.)");
    const int v = vertex_at(w, {at[0] + ref[0], at[1] + ref[1], at[2] + ref[2]});
    const int equator = w.edge(v, v, w.circle(place, 1));
    const int north = w.face({{{equator, true}}}, sphere, true);
    const int south = w.face({{{equator, false}}}, sphere, true);
    shells.push_back(closed_shell(w, {north, south}));
  }
  testing::StepFixture f(w.text());
  SurfaceBudget budget;
  std::size_t kept_triangles = 0;
  for (std::size_t k = 0; k < shells.size(); ++k) {
    const auto faces = decode_shell_faces(f.ctx, static_cast<std::uint32_t>(shells[k]), budget);
    ASSERT_TRUE(faces) << testing::error_of(faces);
    LocalMesh mesh;
    append_brep_faces(f.ctx, mesh, *faces);
    if (k == 1) kept_triangles = mesh.triangles.size();
    const double volume = signed_volume(mesh.vertices, mesh.triangles);
    EXPECT_EQ(edge_counts(mesh), EdgeCounts{}) << k;
    EXPECT_TRUE(closed_and_consistent(mesh)) << k;
    EXPECT_NEAR(volume, 2.0 * kTau / 3.0, 0.01 * 2.0 * kTau / 3.0) << k;
    if (k > 1) {
      EXPECT_EQ(mesh.triangles.size(), kept_triangles) << k;
    }
  }
  // The first two spheres are drawn (the second kept), the three after them moved.
  EXPECT_EQ(budget.faces_moved, 6u);
  EXPECT_EQ(budget.faces_drawn, 4u);
}

// How a sphere of two hemispheres is written: each half facing out; the north half facing in (its
// loop and sense turned); the south half's sense alone turned, so that it is drawn as the north
// half is until the shell is settled.
enum class Halves { Out, NorthIn, SouthSenseTurned };

// Spheres of two hemispheres written as `halves` says, each placed by its own turn and place; the
// shells, in order.
std::vector<int> placed_spheres(Writer& w, std::span<const std::pair<Rotation, Xyz>> placed,
                                std::span<const Halves> halves) {
  std::vector<int> shells;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const auto& [turn, at] = placed[k];
    const Xyz axis{turn[0][2], turn[1][2], turn[2][2]}, ref{turn[0][0], turn[1][0], turn[2][0]};
    const int place = w.placement(at, axis, ref);
    const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(place) + ",1.)");
    const int v = vertex_at(w, {at[0] + ref[0], at[1] + ref[1], at[2] + ref[2]});
    const int equator = w.edge(v, v, w.circle(place, 1));
    const bool north_in = halves[k] == Halves::NorthIn;
    const int north = w.face({{{equator, !north_in}}}, sphere, !north_in);
    const int south = w.face({{{equator, false}}}, sphere, halves[k] != Halves::SouthSenseTurned);
    shells.push_back(closed_shell(w, {north, south}));
  }
  return shells;
}

// Each shell of `shells` read and finished through one budget, with the shell memo or without it.
std::vector<LocalMesh> finished(const testing::StepFixture& f, const std::vector<int>& shells, SurfaceBudget& budget,
                                bool memo) {
  std::vector<LocalMesh> out;
  for (const int shell : shells) {
    auto faces = decode_shell_faces(f.ctx, static_cast<std::uint32_t>(shell), budget);
    EXPECT_TRUE(faces) << testing::error_of(faces);
    LocalMesh mesh;
    if (faces && memo) append_brep_faces(f.ctx, mesh, std::move(*faces), budget);
    if (faces && !memo) append_brep_faces(f.ctx, mesh, std::move(*faces));
    out.push_back(std::move(mesh));
  }
  return out;
}

// Spheres alike at places and turns of no particular choice, some whose north half is written
// facing in (the shell facing turns it out), and some whose south half is drawn as the north
// half until the shell is settled: a shell whose faces are all moved copies of those of a shell
// finished before, moved alike, is that shell moved, point for point what finishing it again
// gives; a shell that differs in one face, or whose faces change as it is settled, is finished
// by itself. Each holds its volume, closed and facing out.
TEST(CurvedShells, ShellsOfFacesMovedAlikeAreFinishedOnce) {
  const std::pair<Xyz, double> turns[] = {
      {{0, 0, 1}, 0},         {{1, 2, 3}, 37},       {{-0.3, 0.8, 0.2}, 131}, {{0.9, -0.1, 0.4}, 253},
      {{0.2, 0.3, -0.9}, 77}, {{-0.6, -0.5, 0.7}, 301}, {{0.5, 0.5, 0.1}, 164},  {{0, 0, 1}, 0},
      {{0.7, 0.1, 0.2}, 13},  {{0.1, -0.4, 0.3}, 98},   {{-0.2, 0.6, 0.9}, 222}, {{0.4, 0.4, -0.5}, 310}};
  std::vector<std::pair<Rotation, Xyz>> placed;
  for (std::size_t k = 0; k < std::size(turns); ++k) {
    const double d = static_cast<double>(k);
    placed.push_back({rotation(turns[k].first, degrees(turns[k].second)), Xyz{4.1 * d, -2.3 * d + 0.7, 13.9 - d}});
  }
  // Five as written, three with their north halves facing in, four with their south halves'
  // senses turned.
  using enum Halves;
  const Halves halves[] = {Out,     Out,     Out,     Out,     Out,     NorthIn,
                           NorthIn, NorthIn, SouthSenseTurned, SouthSenseTurned, SouthSenseTurned, SouthSenseTurned};
  Writer w;
  const std::vector<int> shells = placed_spheres(w, placed, halves);
  const testing::StepFixture f(w.text());
  SurfaceBudget with_memo, without_memo;
  const std::vector<LocalMesh> memo = finished(f, shells, with_memo, true);
  const std::vector<LocalMesh> plain = finished(f, shells, without_memo, false);
  const double sphere = 2.0 * kTau / 3.0;
  for (std::size_t k = 0; k < shells.size(); ++k) {
    const LocalMesh& mesh = memo[k];
    EXPECT_EQ(edge_counts(mesh), EdgeCounts{}) << k;
    EXPECT_TRUE(closed_and_consistent(mesh)) << k;
    EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), sphere, 0.01 * sphere) << k;
    EXPECT_EQ(mesh, plain[k]) << k;
  }
  // Of the spheres as written, the first two are drawn (the second's shapes kept), the third is
  // finished from their shapes moved and kept, the other two moved whole. Those facing in differ
  // in their north halves: finished by themselves, never as the others. Those whose south halves
  // are drawn again as they are settled are never kept.
  EXPECT_EQ(with_memo.shells_moved, 2u);
  EXPECT_EQ(without_memo.shells_moved, 0u);
  EXPECT_EQ(with_memo.faces_moved, without_memo.faces_moved);
}

// The same text with every face's sense and every bound's orientation the other way: each face
// the same region of its surface, its loops still following its side, facing into the solid.
std::string flipped(std::string text) {
  for (const std::string_view entity : {"=IFCADVANCEDFACE(", "=IFCFACEOUTERBOUND(", "=IFCFACEBOUND("}) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      const std::size_t flag = text.find(");\n", at) - 3;
      text[flag + 1] = text[flag + 1] == 'T' ? 'F' : 'T';
    }
  }
  return text;
}

// Placed anew the shells stay as they were: turned about axes of no particular choice, and
// written inside out (whole shells facing in are turned out).
TEST(CurvedShells, HoldTheirVolumesTurnedAndInsideOut) {
  const std::pair<Xyz, double> turns[] = {{{0.3, -0.7, 0.6}, 23}, {{-0.8, 0.1, 0.5}, 141}, {{0.4, 0.9, -0.2}, 268}};
  for (const auto& [axis, angle] : turns) {
    std::ostringstream how;
    how << ", turned " << angle << " degrees about (" << axis[0] << ", " << axis[1] << ", " << axis[2] << ")";
    for (const Shell& s : shells(rotation(axis, degrees(angle)))) expect_holds(s, how.str());
  }
  for (Shell s : shells()) {
    s.text = flipped(s.text);
    expect_holds(s, ", inside out");
  }
}

// Written as exporters write them, each edge ending at vertex points of its own that differ
// from its neighbours' in the last digits or by a few tenths of a micrometre, the shells hold
// as well: as written, inside out, with one face facing against the rest, and in millimetres
// 41 m from the origin.
TEST(CurvedShells, HoldTheirVolumesWithVertexPointsOfEachEdgesOwn) {
  for (const Shell& s : shells()) {
    // A band between two rings has no corner two edges meet at.
    if (s.name.find("bands") != std::string::npos) continue;
    Shell own = s;
    own.text = testing::with_own_vertex_points(s.text, 3e-7);
    expect_holds(own, ", own vertex points");
    own.text = testing::with_own_vertex_points(testing::with_faces_turned(s.text), 3e-7);
    expect_holds(own, ", own vertex points, inside out");
    own.text = testing::with_own_vertex_points(testing::with_faces_turned(s.text, 0), 3e-7);
    expect_holds(own, ", own vertex points, its first face turned");
    // A revolved profile without a Position stays where it is written.
    if (s.text.find("=IFCSURFACEOFREVOLUTION(") != std::string::npos) continue;
    own.text = testing::with_own_vertex_points(testing::in_millimetres_moved(s.text, {41234.5, -5067.25, 3700.0}), 3e-4);
    own.volume = s.volume * 1e9;
    expect_holds(own, ", own vertex points, in millimetres and moved");
  }
}

// With one face's SameSense turned and its loops left as they were, a face bounded only by rings
// or meridians on a closed surface would name the region beside its neighbour's, the two on one
// side of the ring they share. It takes the other one, which closes the shell: every shell of
// faces on curved surfaces alone holds its volume whichever of its faces is so turned. (Where a
// flat face meets the turned one, its sense says on which side of it the solid lies, and the
// turned face's agrees: a wedge of a ball and its flat sides so written bound the other wedge,
// closed and one way, and are drawn so.)
TEST(CurvedShells, HoldTheirVolumesWithOneFacesSenseTurned) {
  for (const Shell& s : shells()) {
    if (s.text.find("=IFCPLANE(") != std::string::npos) continue;
    int faces = 0;
    for (std::size_t at = s.text.find("=IFCADVANCEDFACE("); at != std::string::npos;
         at = s.text.find("=IFCADVANCEDFACE(", at + 1)) {
      ++faces;
    }
    for (int k = 0; k < faces; ++k) {
      Shell turned = s;
      turned.text = testing::with_sense_turned(s.text, k);
      expect_holds(turned, ", face " + std::to_string(k) + "'s sense turned");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Single faces on a torus

// A face of the torus of radii 1 and 0.25 on an IfcToroidalSurface, bounded by two circles, and
// the region of the torus those bound: tube angles in [lo, hi] (all the way round), or sweep
// angles in [lo, hi] (all the way round the tube).
struct Band {
  std::string name;
  std::string text;
  int shell = 0;
  bool round_tube = true;  // a band of tube angles; else of sweep angles
  double lo = 0.0, hi = 0.0;
};

constexpr double kMajor = 1.0, kMinor = 0.25;

// The band of tube angles from lo up to hi, between the circles of the torus at those angles.
Band tube_band(std::string name, double lo, double hi) {
  Writer w;
  const int surface = toroidal(w, kMajor, kMinor);
  const int lv = vertex_at(w, on_torus(kMajor, kMinor, 0, lo)), hv = vertex_at(w, on_torus(kMajor, kMinor, 0, hi));
  const int low = w.edge(lv, lv, parallel(w, kMajor, kMinor, lo));
  const int high = w.edge(hv, hv, parallel(w, kMajor, kMinor, hi));
  // Seen from outside, the face lies to the left of the low circle running counter-clockwise
  // from above, and of the high one running the other way.
  const int face = w.face({{{low, true}}, {{high, false}}}, surface, true);
  const int shell = open_shell(w, {face});
  return {std::move(name), w.text(), shell, true, lo, hi};
}

// The pipe elbow of sweep angles from lo round to hi, between the tube circles there.
Band elbow(std::string name, double lo, double hi) {
  Writer w;
  const int surface = toroidal(w, kMajor, kMinor);
  const int lv = vertex_at(w, on_torus(kMajor, kMinor, lo, 0)), hv = vertex_at(w, on_torus(kMajor, kMinor, hi, 0));
  const int start = w.edge(lv, lv, meridian(w, kMajor, kMinor, lo));
  const int end = w.edge(hv, hv, meridian(w, kMajor, kMinor, hi));
  // Seen from outside, the face lies to the left of the end's tube circle running up its
  // outside, and of the start's running down.
  const int face = w.face({{{start, false}}, {{end, true}}}, surface, true);
  const int shell = open_shell(w, {face});
  return {std::move(name), w.text(), shell, false, lo, hi};
}

// The area of the region of the torus a band bounds.
double band_area(const Band& b) {
  if (b.round_tube) return kTau * kMinor * (kMajor * (b.hi - b.lo) + kMinor * (std::sin(b.hi) - std::sin(b.lo)));
  return kTau * kMinor * kMajor * (b.hi - b.lo);
}

// The angle of p about the z axis (its sweep angle) or round the tube (its tube angle).
double angle_of(const core::Point3& p, bool round_tube) {
  if (!round_tube) return std::atan2(p.y, p.x);
  return std::atan2(p.z, std::hypot(p.x, p.y) - kMajor);
}

// Whether angle a lies in [lo, hi] up to whole turns, within a small margin.
bool within(double a, double lo, double hi) {
  constexpr double margin = 1e-6;
  const double from_lo = a - lo - kTau * std::floor((a - lo + margin) / kTau);
  return from_lo <= hi - lo + margin;
}

TEST(CurvedShells, FacesOnATorusCoverTheBandTheirLoopsBound) {
  const std::vector<Band> bands = {
      tube_band("6 band of the tube from 0 round to 270 degrees", 0.0, degrees(270)),
      tube_band("6 band of the tube from -90 round to 180 degrees", degrees(-90), degrees(180)),
      elbow("6 elbow from -45 round to 225 degrees", degrees(-45), degrees(225)),
      elbow("6 elbow from 15 round to 345 degrees", degrees(15), degrees(345)),
  };
  for (const Band& b : bands) {
    const LocalMesh mesh = drawn(b.text, b.shell);
    const double measured = area(mesh), truth = band_area(b);
    // Triangles outside the band: a corner, or the middle, lying past its bounding circles.
    std::size_t outside = 0;
    for (const core::Triangle& t : mesh.triangles) {
      bool in = true;
      core::Point3 middle{};
      for (const std::uint32_t i : t.indices) {
        const core::Point3& p = mesh.vertices[i];
        in = in && within(angle_of(p, b.round_tube), b.lo, b.hi);
        middle = {middle.x + p.x / 3, middle.y + p.y / 3, middle.z + p.z / 3};
      }
      in = in && within(angle_of(middle, b.round_tube), b.lo, b.hi);
      outside += in ? 0 : 1;
    }
    std::ostringstream seen;
    seen << b.name << ": area " << measured << " of " << truth << ", " << mesh.triangles.size() << " triangles, "
         << outside << " outside the band, " << edge_counts(mesh);
    EXPECT_NEAR(measured, truth, 0.01 * truth) << seen.str();
    EXPECT_EQ(outside, 0u) << seen.str();
  }
}

// ---------------------------------------------------------------------------------------------
// A face past the triangle bound

// A cylinder wall of radius 1 from z 0 to 1, the band between its two circles, pierced by
// `around` × `up` circular holes of radius `hole` in a grid: each hole's 48 steps make its
// triangles, and 1,400 of them ask for more than one face may have.
struct Wall {
  std::string text;
  int shell = 0;
  double area = 0.0;  // the wall's less its holes'
};

Wall holed_wall(int around, int up, double hole) {
  Writer w;
  const int surface = cylindrical(w, 1);
  const int lv = vertex_at(w, {1, 0, 0}), hv = vertex_at(w, {1, 0, 1});
  const int bottom = w.edge(lv, lv, ring(w, 1, 0)), top = w.edge(hv, hv, ring(w, 1, 1));
  // Seen from outside, the wall lies above its bottom circle running counter-clockwise seen
  // from above.
  std::vector<std::vector<std::pair<int, bool>>> loops = {{{bottom, true}}, {{top, false}}};
  for (int k = 0; k < around; ++k) {
    const double a = (k + 0.5) * kTau / around, c = std::cos(a), s = std::sin(a);
    for (int m = 0; m < up; ++m) {
      const double z = (m + 0.5) / up;
      // The hole's circle faces out of the wall, so the wall runs round it the other way.
      const int circle = w.circle(w.placement({c, s, z}, {c, s, 0}, {0, 0, 1}), hole);
      const int v = vertex_at(w, {c, s, z + hole});
      loops.push_back({{w.edge(v, v, circle), false}});
    }
  }
  const int face = w.face(loops, surface, true);
  const int shell = open_shell(w, {face});
  return {w.text(), shell, kTau - around * up * kPi * hole * hole};
}

TEST(CurvedShells, AWallOfManyHolesIsDrawnAsAWall) {
  const Wall wall = holed_wall(70, 20, 0.015);
  const LocalMesh mesh = drawn(wall.text, wall.shell);
  double low = 1.0, high = 0.0, off = 0.0;
  for (const core::Point3& p : mesh.vertices) {
    low = std::min(low, p.z);
    high = std::max(high, p.z);
    off = std::max(off, std::abs(std::hypot(p.x, p.y) - 1.0));
  }
  const double measured = area(mesh);
  std::ostringstream seen;
  seen << "12 wall of 1,400 holes (" << wall.text.size() << " bytes): " << mesh.triangles.size() << " triangles from z "
       << low << " to " << high << ", " << off << " off the cylinder at most, area " << measured << " of " << wall.area;
  EXPECT_NEAR(low, 0.0, 1e-9) << seen.str();
  EXPECT_NEAR(high, 1.0, 1e-9) << seen.str();
  EXPECT_LT(off, 0.01) << seen.str();
  // Drawn between its bounds' points, past the triangles one face may be split into.
  EXPECT_GT(mesh.triangles.size(), kMaxSurfaceFaceTriangles) << seen.str();
  // However coarse, the wall less its holes.
  EXPECT_NEAR(measured, wall.area, 0.05 * wall.area) << seen.str();
}

// ---------------------------------------------------------------------------------------------
// Tops that are flat, or straight one way

// A box under a B-spline patch of degrees `pu` and `pv` over the net of `rows` by `columns`
// points `at(i, j)` on uniform clamped knots, its sides along the net's edge rows and columns
// as B-spline curves of their points.
template <class At>
std::string box_under_net(int pu, int pv, int rows, int columns, const At& at, int& shell) {
  Writer w;
  std::vector<std::vector<int>> net(static_cast<std::size_t>(rows));
  std::string text;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const Xyz p = at(i, j);
      net[static_cast<std::size_t>(i)].push_back(w.point(p[0], p[1], p[2]));
    }
    text += (i ? "," : "") + Writer::refs(net[static_cast<std::size_t>(i)]);
  }
  const auto [mu, ku] = Writer::clamped_knots(rows, pu);
  const auto [mv, kv] = Writer::clamped_knots(columns, pv);
  const int top = w.add("IFCBSPLINESURFACEWITHKNOTS(" + std::to_string(pu) + "," + std::to_string(pv) + ",(" + text +
                        "),.UNSPECIFIED.,.F.,.F.,.F.," + mu + "," + mv + "," + ku + "," + kv + ",.UNSPECIFIED.)");
  const auto side = [&](int count, int degree, const std::function<int(int)>& point) {
    std::vector<int> points;
    for (int t = 0; t < count; ++t) points.push_back(point(t));
    const auto [mults, knots] = Writer::clamped_knots(count, degree);
    return w.add("IFCBSPLINECURVEWITHKNOTS(" + std::to_string(degree) + "," + Writer::refs(points) +
                 ",.UNSPECIFIED.,.F.,.F.," + mults + "," + knots + ",.UNSPECIFIED.)");
  };
  const auto row = [&](int i, int j) { return net[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; };
  const int last_i = rows - 1, last_j = columns - 1;
  const std::array<int, 4> rims = {side(rows, pu, [&](int t) { return row(t, 0); }),
                                   side(columns, pv, [&](int t) { return row(last_i, t); }),
                                   side(rows, pu, [&](int t) { return row(last_i - t, last_j); }),
                                   side(columns, pv, [&](int t) { return row(0, last_j - t); })};
  shell = box_under(w, top, {row(0, 0), row(last_i, 0), row(last_i, last_j), row(0, last_j)}, rims);
  return w.text();
}

// A box under a flat patch of 16 x 16 control points, its straight sides B-splines along them,
// is drawn in a few triangles: no bend asks for a point between its corners. One whose top
// bends along x alone (a quadratic through a middle row raised 0.5) and runs straight along y
// (16 points a row) is split along nothing: every point of it lies on the box's edges.
TEST(CurvedShells, FlatAndRuledTopsAreNotSplitWhereTheyAreStraight) {
  struct Case {
    const char* name;
    int pu, rows;
    double raised;   // the middle row's height over the top's
    double volume;
    std::size_t most_triangles;
  };
  const Case cases[] = {{"5 box under a flat 16 x 16 net", 3, 16, 0.0, 4.0, 60},
                        {"box under a top ruled along y", 2, 3, 0.5, 4.0 + 4.0 * 0.5 / 3.0, 0}};
  for (const Case& c : cases) {
    int shell = 0;
    const std::string text = box_under_net(c.pu, 3, c.rows, 16, [&](int i, int j) {
      const bool middle = c.rows == 3 && i == 1;
      return Xyz{-1.0 + 2.0 * i / (c.rows - 1), -1.0 + 2.0 * j / 15.0, middle ? 1.0 + c.raised : 1.0};
    }, shell);
    const LocalMesh mesh = drawn(text, shell);
    const double volume = signed_volume(mesh.vertices, mesh.triangles);
    std::ostringstream seen;
    seen << c.name << ": volume " << volume << " of " << c.volume << ", " << mesh.triangles.size() << " triangles";
    EXPECT_TRUE(closed_and_consistent(mesh)) << seen.str();
    EXPECT_NEAR(volume, c.volume, 0.01 * c.volume) << seen.str();
    if (c.most_triangles != 0) {
      EXPECT_LE(mesh.triangles.size(), c.most_triangles) << seen.str();
    }
    for (const core::Point3& p : mesh.vertices) {
      EXPECT_TRUE(std::abs(p.x) == 1.0 || std::abs(p.y) == 1.0) << seen.str() << ": " << p.x << " " << p.y << " " << p.z;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Edges too near for the document to tell apart

// How many triangles of a mesh in metres repeat the corners of an earlier one once rounded to
// millimetres, in any order: those the document leaves out as repeats.
std::size_t repeated_keys(const LocalMesh& m) {
  using Corner = std::array<std::int64_t, 3>;
  std::vector<std::array<Corner, 3>> keys;
  for (const core::Triangle& t : m.triangles) {
    std::array<Corner, 3> key{};
    for (int k = 0; k < 3; ++k) {
      const core::Point3& p = m.vertices[t.indices[k]];
      key[k] = {std::llround(p.x * 1000.0), std::llround(p.y * 1000.0), std::llround(p.z * 1000.0)};
    }
    std::sort(key.begin(), key.end());
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return static_cast<std::size_t>(keys.end() - std::unique(keys.begin(), keys.end()));
}

// Two drums stacked, touching: a cylinder of radius r from z 0 to `low` and on it one whose
// section is an ellipse of semi-axes r and r - `lip` up to `low + high`, each closed by its
// own caps. The lower's top rim and the upper's foot run round from the one vertex (r, 0, low)
// `lip` apart at most, but no face lies between them: each drum's faces meet its own.
Shell touching_drums(double r, double lip, double low, double high) {
  Writer w;
  const int cylinder = cylindrical(w, r);
  const int section = w.add("IFCELLIPSE(" + Writer::ref(w.placement2(0, 0)) + "," + Writer::num(r) + "," +
                            Writer::num(r - lip) + ")");
  const int upright = w.add("IFCSURFACEOFLINEAREXTRUSION(" +
                            Writer::ref(w.add("IFCARBITRARYCLOSEDPROFILEDEF(.CURVE.,$," + Writer::ref(section) + ")")) +
                            "," + Writer::ref(w.placement(0, 0, low)) + "," + Writer::ref(w.direction_in_frame(0, 0, 1)) +
                            "," + Writer::num(high) + ")");
  const auto ellipse = [&](double z) {
    return w.add("IFCELLIPSE(" + Writer::ref(w.placement(0, 0, z)) + "," + Writer::num(r) + "," + Writer::num(r - lip) +
                 ")");
  };
  const int foot_v = vertex_at(w, {r, 0, 0}), touch_v = vertex_at(w, {r, 0, low}), top_v = vertex_at(w, {r, 0, low + high});
  const int foot = w.edge(foot_v, foot_v, ring(w, r, 0)), rim = w.edge(touch_v, touch_v, ring(w, r, low));
  const int waist = w.edge(touch_v, touch_v, ellipse(low)), top = w.edge(top_v, top_v, ellipse(low + high));
  const int faces[] = {w.face({{{foot, true}}, {{rim, false}}}, cylinder, true),
                       w.face({{{foot, false}}}, level(w, 0), false),
                       w.face({{{rim, true}}}, level(w, low), true),
                       w.face({{{waist, true}}, {{top, false}}}, upright, true),
                       w.face({{{waist, false}}}, level(w, low), false),
                       w.face({{{top, true}}}, level(w, low + high), true)};
  const int shell = closed_shell(w, std::vector<int>(std::begin(faces), std::end(faces)));
  return {"two drums touching, their rims " + std::to_string(lip * 1000) + " mm apart", w.text(), shell,
          kPi * r * (r * low + (r - lip) * high)};
}

// A prism `depth` high on a circular segment: the arc of a circle through (±half, 0) and
// (0, rise), and its chord along the x axis, with flat faces on the chord and at each end and a
// cylindrical one on the arc.
Shell segment_prism(double half, double rise, double depth) {
  Writer w;
  const double r = (half * half + rise * rise) / (2.0 * rise);
  const auto arc = [&](double z) { return w.circle(w.placement(0, rise - r, z), r); };
  const int cylinder = w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(0, rise - r, 0)) + "," + Writer::num(r) + ")");
  int lv[2], hv[2], up[2], chord[2], curve[2];
  for (int k = 0; k < 2; ++k) {
    const double x = k == 0 ? -half : half;
    const int lp = w.point(x, 0, 0), hp = w.point(x, 0, depth);
    lv[k] = w.vertex(lp);
    hv[k] = w.vertex(hp);
    up[k] = w.edge(lv[k], hv[k], w.line(lp, hp));
  }
  // Along the x axis from -half to half, and back round the arc counter-clockwise.
  chord[0] = w.edge(lv[0], lv[1], w.line(w.point(-half, 0, 0), w.point(half, 0, 0)));
  chord[1] = w.edge(hv[0], hv[1], w.line(w.point(-half, 0, depth), w.point(half, 0, depth)));
  curve[0] = w.edge(lv[1], lv[0], arc(0));
  curve[1] = w.edge(hv[1], hv[0], arc(depth));
  const int faces[] = {
      w.face({{{curve[0], false}, {chord[0], false}}}, level(w, 0), false),
      w.face({{{chord[1], true}, {curve[1], true}}}, level(w, depth), true),
      w.face({{{chord[0], true}, {up[1], true}, {chord[1], false}, {up[0], false}}},
             w.plane(w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0})), true),
      w.face({{{curve[0], true}, {up[0], true}, {curve[1], false}, {up[1], false}}}, cylinder, true)};
  const int shell = closed_shell(w, std::vector<int>(std::begin(faces), std::end(faces)));
  const double area = r * r * std::acos((r - rise) / r) - (r - rise) * half;
  return {"a prism on a circular segment 20 mm long and 1 mm high", w.text(), shell, area * depth};
}

// Two edges between the same corners that keep within what the document tells apart (1.75 mm)
// and bound one face are drawn as one, the face between them (a lip 0.15 mm wide) left out:
// drawn each with its own points, the lip's triangles come in pairs whose corners round to the
// same millimetres, and the document keeps one of each. Edges that only touch, with no face
// between, keep their own points, as do an arc and its chord 1 mm from it, whose points lie
// farther apart than that: drawn as one, the segment between them would be flat.
TEST(CurvedShells, EdgesTooNearToTellApartAreDrawnAsOneWhereAFaceLiesBetween) {
  struct Case {
    Shell shell;
    double within;     // how far the volume may stray, a share of it
    bool keys_apart;   // no two triangles round alike
  };
  Writer w;
  const int drum = testing::lipped_drum(w, 0.025, 0.00015, 0.01, 0.01);
  const Case cases[] = {
      {{"a drum with a lip 0.15 mm wide", w.text(), drum, testing::lipped_drum_volume(0.025, 0.00015, 0.01, 0.01)},
       0.01,
       true},
      // The caps where they touch lie over each other: that the document cannot tell apart.
      {touching_drums(0.025, 0.00015, 0.01, 0.01), 0.01, false},
      // Its arc is drawn in a few chords.
      {segment_prism(0.01, 0.001, 0.01), 0.15, true},
  };
  for (const Case& c : cases) {
    const LocalMesh mesh = drawn(c.shell.text, c.shell.shell);
    const double volume = signed_volume(mesh.vertices, mesh.triangles);
    const EdgeCounts edges = edge_counts(mesh);
    std::ostringstream seen;
    seen << c.shell.name << ": volume " << volume << " of " << c.shell.volume << ", " << mesh.triangles.size()
         << " triangles, " << edges;
    EXPECT_EQ(edges, EdgeCounts{}) << seen.str();
    EXPECT_TRUE(closed_and_consistent(mesh)) << seen.str();
    EXPECT_NEAR(volume, c.shell.volume, c.within * c.shell.volume) << seen.str();
    if (c.keys_apart) {
      EXPECT_EQ(repeated_keys(mesh), 0u) << seen.str();
    }
  }
}

}  // namespace
}  // namespace brelo::ifc
