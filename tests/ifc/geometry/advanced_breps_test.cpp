// Closed advanced B-reps drawn whole: each face facing as its surface and sense say, the faces
// meeting at their edges' points, the volume that of the solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/brep_writer.hpp"
#include "geometry/mesh_checks.hpp"
#include "ifc/context/local_mesh.hpp"

namespace brelo::ifc {
namespace {

using testing::closed_and_consistent;
using testing::drawn;
using testing::Writer;

// A circle of radius r about the z axis at height z: a rational quadratic B-spline of nine
// control points from (r, 0, z) round counter-clockwise seen from above.
std::vector<int> circle_net(Writer& w, double r, double z) {
  const double xs[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, ys[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  std::vector<int> out;
  for (int k = 0; k < 9; ++k) out.push_back(w.point(r * xs[k], r * ys[k], z));
  return out;
}
std::string circle_weights() {
  const std::string h = Writer::num(std::sqrt(0.5));
  return "(1.," + h + ",1.," + h + ",1.," + h + ",1.," + h + ",1.)";
}

// A frustum of a cone about the z axis from radius `low` at height `z0` to `high` at `z1`,
// written as a rational B-spline surface: u from the low rim to the high, v round
// counter-clockwise seen from above, so that its normal points in towards the axis.
int frustum(Writer& w, double low, double z0, double high, double z1) {
  const auto a = circle_net(w, low, z0), b = circle_net(w, high, z1);
  const std::string weights = circle_weights();
  return w.add("IFCRATIONALBSPLINESURFACEWITHKNOTS(1,2,(" + Writer::refs(a) + "," + Writer::refs(b) +
               "),.UNSPECIFIED.,.F.,.T.,.F.,(2,2),(3,2,2,2,3),(0.,1.),(0.,1.,2.,3.,4.),.UNSPECIFIED.,(" + weights + "," +
               weights + "))");
}

// A basin: a bowl outside (radius 3 at the rim, 2 at the foot, 2 deep) and a bowl inside
// (2.5 at the rim, 1.5 at the floor, 1.5 deep), each a B-spline surface round a seam, with a
// flat foot, a flat floor and a flat rim between them. Both bowls face as their sense turns
// their normals; the foot and the floor are bounded by loops running against their sense.
struct Basin {
  std::string text;
  int shell;
};

Basin basin() {
  Writer w;
  const int outer = frustum(w, 2.0, -2.0, 3.0, 0.0), inner = frustum(w, 1.5, -1.5, 2.5, 0.0);
  const int foot_v = w.vertex(w.point(2, 0, -2)), rim_v = w.vertex(w.point(3, 0, 0));
  const int floor_v = w.vertex(w.point(1.5, 0, -1.5)), lip_v = w.vertex(w.point(2.5, 0, 0));
  // The rims as rational B-spline curves, the foot and floor as circles.
  const std::string weights = circle_weights();
  const auto rim_curve = [&](double r) {
    return w.add("IFCRATIONALBSPLINECURVEWITHKNOTS(2," + Writer::refs(circle_net(w, r, 0.0)) + ",.CIRCULAR_ARC.,.T.,.F.,"
                 "(3,2,2,2,3),(0.,1.,2.,3.,4.),.UNSPECIFIED.," + weights + ")");
  };
  const int rim = w.edge(rim_v, rim_v, rim_curve(3.0)), lip = w.edge(lip_v, lip_v, rim_curve(2.5));
  const int foot = w.edge(foot_v, foot_v, w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, -2)) + ",2.)"));
  const int floor = w.edge(floor_v, floor_v, w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, -1.5)) + ",1.5)"));
  const int outer_seam = w.edge(foot_v, rim_v, w.line(w.point(2, 0, -2), w.point(3, 0, 0)));
  const int inner_seam = w.edge(floor_v, lip_v, w.line(w.point(1.5, 0, -1.5), w.point(2.5, 0, 0)));
  const auto plane = [&](double z) { return w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, z)) + ")"); };
  std::vector<int> faces;
  // The outer bowl's normal points in: its sense turns it out. The inner bowl's points in, into
  // the basin, out of the solid.
  faces.push_back(w.face({{{foot, true}, {outer_seam, true}, {rim, false}, {outer_seam, false}}}, outer, false));
  faces.push_back(w.face({{{floor, true}, {inner_seam, true}, {lip, false}, {inner_seam, false}}}, inner, true));
  // The foot faces down and the floor up, each bound by a loop running the other way round.
  const int foot_face = w.face({{{foot, true}}}, plane(-2.0), false);
  const int floor_face = w.face({{{floor, false}}}, plane(-1.5), true);
  const int rim_face = w.face({{{rim, true}}, {{lip, false}}}, plane(0.0), true);
  faces.insert(faces.end(), {foot_face, floor_face, rim_face});
  const int shell = w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
  return {w.text(), shell};
}

double frustum_volume(double r0, double r1, double h) { return std::numbers::pi * h / 3.0 * (r0 * r0 + r0 * r1 + r1 * r1); }

TEST(AdvancedBreps, BasinFacesAsItsSensesSay) {
  const Basin b = basin();
  const LocalMesh mesh = drawn(b.text, b.shell);
  ASSERT_FALSE(mesh.triangles.empty());
  EXPECT_TRUE(closed_and_consistent(mesh));
  const double truth = frustum_volume(2.0, 3.0, 2.0) - frustum_volume(1.5, 2.5, 1.5);
  EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), truth, 0.005 * truth);

  // The foot's and the floor's loops run against their faces: drawn as the loops run, the two
  // would face into the solid, and the shell would not agree on its outside.
  LocalMesh by_loops = mesh;
  for (core::Triangle& t : by_loops.triangles) {
    const double z = by_loops.vertices[t.indices[0]].z;
    bool flat = z == -2.0 || z == -1.5;
    for (const std::uint32_t i : t.indices) flat = flat && by_loops.vertices[i].z == z;
    if (flat) std::swap(t.indices[1], t.indices[2]);
  }
  EXPECT_FALSE(closed_and_consistent(by_loops));
  EXPECT_LT(signed_volume(by_loops.vertices, by_loops.triangles), 0.9 * truth);
}

// A cylinder of radius 1 and height 2: a cylindrical face round a seam between two circles,
// and a flat disk on each circle, the bottom one's loop running against its sense.
TEST(AdvancedBreps, CylinderHoldsItsVolume) {
  Writer w;
  const int bottom_v = w.vertex(w.point(1, 0, 0)), top_v = w.vertex(w.point(1, 0, 2));
  const int bottom = w.edge(bottom_v, bottom_v, w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)"));
  const int top = w.edge(top_v, top_v, w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, 2)) + ",1.)"));
  const int seam = w.edge(bottom_v, top_v, w.line(w.point(1, 0, 0), w.point(1, 0, 2)));
  const int side = w.face({{{bottom, true}, {seam, true}, {top, false}, {seam, false}}},
                          w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)"), true);
  const int floor = w.face({{{bottom, true}}}, w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, 0)) + ")"), false);
  const int lid = w.face({{{top, true}}}, w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, 2)) + ")"), true);
  const int shell = w.add("IFCCLOSEDSHELL(" + Writer::refs({side, floor, lid}) + ")");
  const LocalMesh mesh = drawn(w.text(), shell);
  ASSERT_FALSE(mesh.triangles.empty());
  EXPECT_TRUE(closed_and_consistent(mesh));
  const double truth = std::numbers::pi * 2.0;
  EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), truth, 0.005 * truth);
}

// A sphere of radius 1 as two caps on its equator, each reaching its pole: the upper cap's
// loop runs round +z, the lower one's the other way.
TEST(AdvancedBreps, SphereOfTwoCapsHoldsItsVolume) {
  Writer w;
  const int v = w.vertex(w.point(1, 0, 0));
  const int equator = w.edge(v, v, w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)"));
  const int sphere = w.add("IFCSPHERICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  const int north = w.face({{{equator, true}}}, sphere, true), south = w.face({{{equator, false}}}, sphere, true);
  const int shell = w.add("IFCCLOSEDSHELL(" + Writer::refs({north, south}) + ")");
  const LocalMesh mesh = drawn(w.text(), shell);
  ASSERT_FALSE(mesh.triangles.empty());
  EXPECT_TRUE(closed_and_consistent(mesh));
  const double truth = 4.0 / 3.0 * std::numbers::pi;
  EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), truth, 0.01 * truth);
  double top = -1.0, bottom = 1.0;
  for (const core::Point3& p : mesh.vertices) {
    top = std::max(top, p.z);
    bottom = std::min(bottom, p.z);
  }
  EXPECT_DOUBLE_EQ(top, 1.0);
  EXPECT_DOUBLE_EQ(bottom, -1.0);
}

// The bottle of the shared fixtures: a band round a profile with creases, a flat foot and top.
TEST(AdvancedBreps, RevolvedBottleHoldsItsVolume) {
  Writer w;
  const int shell = testing::revolved_bottle(w);
  const LocalMesh mesh = drawn(w.text(), shell);
  ASSERT_FALSE(mesh.triangles.empty());
  EXPECT_TRUE(closed_and_consistent(mesh));
  const double truth = testing::revolved_bottle_volume();
  EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), truth, 0.005 * truth);
}

// A cube of side 1 whose top is turned 60 degrees against its bottom: four ruled sides, each a
// B-spline surface of degree 3 along the edge up and 1 across. Its cross-section at height t
// is the square of corners (1 - t) p + t R p, of area (1 - t/2)^2 + 3t^2/4, so its volume is
// 5/6.
TEST(AdvancedBreps, TwistedCubeHoldsItsVolume) {
  Writer w;
  const double turn = std::numbers::pi / 3.0;
  const double xs[4] = {-0.5, 0.5, 0.5, -0.5}, ys[4] = {-0.5, -0.5, 0.5, 0.5};
  int low[4], high[4], low_p[4], high_p[4];
  double hx[4], hy[4];
  for (int k = 0; k < 4; ++k) {
    hx[k] = xs[k] * std::cos(turn) - ys[k] * std::sin(turn);
    hy[k] = xs[k] * std::sin(turn) + ys[k] * std::cos(turn);
    low_p[k] = w.point(xs[k], ys[k], 0);
    high_p[k] = w.point(hx[k], hy[k], 1);
    low[k] = w.vertex(low_p[k]);
    high[k] = w.vertex(high_p[k]);
  }
  int bottom[4], top[4], up[4];
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    bottom[k] = w.edge(low[k], low[n], w.line(low_p[k], low_p[n]));
    top[k] = w.edge(high[k], high[n], w.line(high_p[k], high_p[n]));
    up[k] = w.edge(low[k], high[k], w.line(low_p[k], high_p[k]));
  }
  std::vector<int> faces;
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    std::string rows;
    for (int r = 0; r <= 3; ++r) {
      const double t = r / 3.0;
      const int a = w.point((1 - t) * xs[k] + t * hx[k], (1 - t) * ys[k] + t * hy[k], t);
      const int b = w.point((1 - t) * xs[n] + t * hx[n], (1 - t) * ys[n] + t * hy[n], t);
      rows += (r ? ",(" : "(") + Writer::ref(a) + "," + Writer::ref(b) + ")";
    }
    // Up the edge and across to the next: the normal points into the cube.
    const int surface = w.add("IFCBSPLINESURFACEWITHKNOTS(3,1,(" + rows +
                              "),.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
    faces.push_back(w.face({{{bottom[k], true}, {up[n], true}, {top[k], false}, {up[k], false}}}, surface, false));
  }
  faces.push_back(w.face({{{bottom[3], false}, {bottom[2], false}, {bottom[1], false}, {bottom[0], false}}},
                         w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, 0)) + ")"), false));
  faces.push_back(w.face({{{top[0], true}, {top[1], true}, {top[2], true}, {top[3], true}}},
                         w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, 1)) + ")"), true));
  const int shell = w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
  const LocalMesh mesh = drawn(w.text(), shell);
  ASSERT_FALSE(mesh.triangles.empty());
  EXPECT_TRUE(closed_and_consistent(mesh));
  EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), 5.0 / 6.0, 0.01 * 5.0 / 6.0);
}

// A slab of `rings` (the outer one counter-clockwise seen from above, the holes clockwise)
// from z = 0 to z = 1: a flat top and bottom with the holes cut, and a flat side on each edge
// of each ring. Every plane's normal points out of the slab, but for the sides listed in
// `facing_in`, whose planes point in while their loops run round the way out, as an exporter
// writes a plane shared with a face on the other side of it.
int slab(Writer& w, const std::vector<std::vector<std::pair<double, double>>>& rings,
         const std::vector<int>& facing_in = {}) {
  std::vector<std::vector<std::pair<int, bool>>> top_loops, bottom_loops;
  std::vector<int> faces;
  int side = 0;
  for (const auto& ring : rings) {
    const std::size_t n = ring.size();
    std::vector<int> low_p(n), high_p(n), low(n), high(n), bottom(n), top(n), up(n);
    for (std::size_t k = 0; k < n; ++k) {
      low_p[k] = w.point(ring[k].first, ring[k].second, 0);
      high_p[k] = w.point(ring[k].first, ring[k].second, 1);
      low[k] = w.vertex(low_p[k]);
      high[k] = w.vertex(high_p[k]);
    }
    std::vector<std::pair<int, bool>> top_loop, bottom_loop;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t next = (k + 1) % n;
      bottom[k] = w.edge(low[k], low[next], w.line(low_p[k], low_p[next]));
      top[k] = w.edge(high[k], high[next], w.line(high_p[k], high_p[next]));
      up[k] = w.edge(low[k], high[k], w.line(low_p[k], high_p[k]));
      top_loop.push_back({top[k], true});
      bottom_loop.insert(bottom_loop.begin(), {bottom[k], false});
    }
    top_loops.push_back(top_loop);
    bottom_loops.push_back(bottom_loop);
    for (std::size_t k = 0; k < n; ++k, ++side) {
      const std::size_t next = (k + 1) % n;
      const double dx = ring[next].first - ring[k].first, dy = ring[next].second - ring[k].second;
      const bool in = std::find(facing_in.begin(), facing_in.end(), side) != facing_in.end();
      const testing::Xyz normal = {in ? -dy : dy, in ? dx : -dx, 0};
      const int plane = w.plane(w.placement({ring[k].first, ring[k].second, 0}, normal, {dx, dy, 0}));
      faces.push_back(w.face({{{bottom[k], true}, {up[next], true}, {top[k], false}, {up[k], false}}}, plane, true));
    }
  }
  faces.push_back(w.face(top_loops, w.plane(w.placement(0, 0, 1)), true));
  faces.push_back(w.face(bottom_loops, w.plane(w.placement(0, 0, 0)), false));
  return w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
}

// Flat faces with holes whose sides line up: the clipper bridges a hole along the line of
// another's side and takes the vertices on that line out of its ring, and the triangles it
// cuts must still end at them, where the holes' sides end; without that the slab is open
// beside them, and a side whose plane is written facing in (as faces on a plane shared with
// one facing the other way are) cannot be turned to agree with the rest.
TEST(AdvancedBreps, SlabsWithHolesInLineClose) {
  using Ring = std::vector<std::pair<double, double>>;
  const Ring outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Clockwise seen from above, their tops at y = 5.
  const Ring left = {{2, 2}, {2, 5}, {3, 5}, {3, 2}}, right = {{4, 3}, {4, 5}, {5, 5}, {5, 3}};
  // Letters cut through, their tops in one line at y = 6.
  const Ring v = {{2, 3}, {2, 6}, {2.5, 4}, {3, 6}, {3, 3}}, i = {{4, 3}, {4, 6}, {5, 6}, {5, 3}},
             l = {{6, 3}, {6, 6}, {7, 6}, {7, 3}};
  struct Case {
    std::string name;
    std::vector<Ring> rings;
    std::vector<int> facing_in;
    double volume;
  };
  const Case cases[] = {
      {"two holes", {outer, left, right}, {}, 95.0},
      {"two holes, a side's plane facing in", {outer, left, right}, {1}, 95.0},
      {"three letters", {outer, v, i, l}, {}, 92.0},
      {"a box, a side's plane facing in", {outer}, {2}, 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    const int shell = slab(w, c.rings, c.facing_in);
    const LocalMesh mesh = drawn(w.text(), shell);
    ASSERT_FALSE(mesh.triangles.empty());
    EXPECT_EQ(testing::edge_counts(mesh), testing::EdgeCounts{});
    EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), c.volume, 1e-9 * c.volume);
  }
}

// A flat half disc of radius 3.81 mm, its arc a rational quadratic B-spline whose first knot
// span has shrunk to a point (its first three control points one point, the span 3.5e-8 long,
// its weights a hair off 1), as one exporter writes arcs: drawn over that span, the curve
// gives thousands of copies of its first point, each off the others by a unit in the last
// place. The face's loop takes that point once, and its triangles fill what the loop bounds.
TEST(AdvancedBreps, FlatFaceTakesAPointOfItsEdgeOnce) {
  Writer w;
  const double cx = -0.010952806539090264, cy = -0.36247359820429387, z = 0.5416, r = 0.00381;
  const int a = w.point(cx + r, cy, z), b = w.point(cx - r, cy, z);
  const std::vector<int> net = {a,
                               a,
                               a,
                               w.point(cx + r, cy + r, z),
                               w.point(cx, cy + r, z),
                               w.point(cx - r, cy + r, z),
                               b};
  const int arc = w.add("IFCRATIONALBSPLINECURVEWITHKNOTS(2," + Writer::refs(net) +
                        ",.UNSPECIFIED.,.F.,.U.,(3,2,2,3),(0.,3.542515597532159E-08,0.250000035425156,"
                        "0.500000016941979),.UNSPECIFIED.,(0.999999916993709,0.999999958496849,1.,0.707106781186548,"
                        "1.,0.707106802840936,0.999999956691227))");
  const int from = w.vertex(a), to = w.vertex(b);
  const int round = w.edge(from, to, arc), across = w.edge(to, from, w.line(b, a));
  const int face = w.face({{{round, true}, {across, true}}}, w.plane(w.placement(cx, cy, z)), true);
  const LocalMesh mesh = drawn(w.text(), w.add("IFCOPENSHELL((" + Writer::ref(face) + "))"));
  ASSERT_FALSE(mesh.triangles.empty());
  // The loop's points, in order, are the face's vertices: one of them at the arc's start.
  const std::size_t at_start = std::count_if(mesh.vertices.begin(), mesh.vertices.end(), [&](const core::Point3& p) {
    return std::abs(p.x - (cx + r)) < 1e-12 && std::abs(p.y - cy) < 1e-12;
  });
  EXPECT_EQ(at_start, 1u);
  EXPECT_LT(mesh.vertices.size(), 100u);
  double bounded = 0.0, filled = 0.0;
  for (std::size_t k = 0, n = mesh.vertices.size(); k < n; ++k) {
    const core::Point3 &p = mesh.vertices[k], &q = mesh.vertices[(k + 1) % n];
    bounded += ((p.x - cx) * (q.y - cy) - (q.x - cx) * (p.y - cy)) / 2;
  }
  for (const core::Triangle& t : mesh.triangles) {
    const core::Point3& p = mesh.vertices[t.indices[0]];
    const core::Point3& q = mesh.vertices[t.indices[1]];
    const core::Point3& o = mesh.vertices[t.indices[2]];
    filled += ((q.x - p.x) * (o.y - p.y) - (o.x - p.x) * (q.y - p.y)) / 2;
  }
  EXPECT_NEAR(filled, bounded, 1e-9 * bounded);
  EXPECT_GT(bounded, 0.9 * std::numbers::pi * r * r / 2);
}

}  // namespace
}  // namespace brelo::ifc
