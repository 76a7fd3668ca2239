// Closed shells drawn facing one way and outward whatever flags their faces carry, and shells
// that do not close drawn as the file faces them.
#include "ifc/geometry/shell_facing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "geometry/brep_writer.hpp"
#include "geometry/mesh_checks.hpp"
#include "geometry/step_rewrite.hpp"
#include "ifc/context/local_mesh.hpp"
#include "ifc/geometry/items.hpp"
#include "ifc/geometry/primitives.hpp"
#include "ifc/step/file.hpp"
#include "parametric/synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::closed_and_consistent;
using testing::SynthFixture;
using testing::Writer;
using testing::Xyz;

std::string sense(bool same) { return same ? ".T." : ".F."; }

// A cylinder of radius 1 and height 2 about the z axis: its side two half-cylinders (y ≥ 0,
// then y ≤ 0) between seams at x = ±1, each bounded by half circles, and a flat disk at each
// end; a closed shell of the faces with the senses `senses` (the halves, the floor, the lid),
// each face listed as a fresh instance `copies` times over the same bounds and surfaces, each
// copy a shell of its own. All true: each face faces out of the solid. Raised by `base`, with
// the faces of the last copy put in `last_faces` when given.
std::vector<int> cylinder(Writer& w, std::array<bool, 4> senses, int copies = 1, double base = 0.0,
                          std::vector<int>* last_faces = nullptr) {
  const double z0 = base, z2 = base + 2.0;
  const int p0 = w.point(1, 0, z0), p1 = w.point(-1, 0, z0), p2 = w.point(1, 0, z2), p3 = w.point(-1, 0, z2);
  const int v0 = w.vertex(p0), v1 = w.vertex(p1), v2 = w.vertex(p2), v3 = w.vertex(p3);
  const int low = w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, z0)) + ",1.)");
  const int high = w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, z2)) + ",1.)");
  const int b0 = w.edge(v0, v1, low), b1 = w.edge(v1, v0, low), t0 = w.edge(v2, v3, high), t1 = w.edge(v3, v2, high);
  const int s0 = w.edge(v0, v2, w.line(p0, p2)), s1 = w.edge(v1, v3, w.line(p1, p3));
  const auto bound = [&](const std::vector<std::pair<int, bool>>& edges) {
    std::vector<int> oriented;
    for (const auto& [edge, along] : edges) {
      oriented.push_back(w.add("IFCORIENTEDEDGE(*,*," + Writer::ref(edge) + "," + sense(along) + ")"));
    }
    return w.add("IFCFACEOUTERBOUND(" + Writer::ref(w.add("IFCEDGELOOP(" + Writer::refs(oriented) + ")")) + ",.T.)");
  };
  const int side = w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(0, 0, z0)) + ",1.)");
  const std::array<std::pair<int, int>, 4> faces = {{
      {bound({{b0, true}, {s1, true}, {t0, false}, {s0, false}}), side},
      {bound({{b1, true}, {s0, true}, {t1, false}, {s1, false}}), side},
      {bound({{b0, true}, {b1, true}}), w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, z0)) + ")")},
      {bound({{t0, true}, {t1, true}}), w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, z2)) + ")")},
  }};
  // The floor's plane points up, into the solid: it faces out against its plane.
  const std::array<bool, 4> plane_flip = {false, false, true, false};
  std::vector<int> shells;
  for (int copy = 0; copy < copies; ++copy) {
    std::vector<int> listed;
    for (std::size_t k = 0; k < faces.size(); ++k) {
      listed.push_back(w.add("IFCADVANCEDFACE((" + Writer::ref(faces[k].first) + ")," + Writer::ref(faces[k].second) +
                             "," + sense(senses[k] != plane_flip[k]) + ")"));
    }
    shells.push_back(w.add("IFCCLOSEDSHELL(" + Writer::refs(listed) + ")"));
    if (last_faces != nullptr) *last_faces = listed;
  }
  return shells;
}

// Flat faces of poly loops, one point instance per corner of each face.
using Loops = std::vector<std::vector<Vec3>>;

std::vector<int> poly_faces(Writer& w, const Loops& loops) {
  std::vector<int> faces;
  for (const auto& loop : loops) {
    std::vector<int> corners;
    for (const Vec3& p : loop) corners.push_back(w.point(p.x, p.y, p.z));
    const int bound =
        w.add("IFCFACEOUTERBOUND(" + Writer::ref(w.add("IFCPOLYLOOP(" + Writer::refs(corners) + ")")) + ",.T.)");
    faces.push_back(w.add("IFCFACE((" + Writer::ref(bound) + "))"));
  }
  return faces;
}

// An IfcFaceBasedSurfaceModel of one IfcConnectedFaceSet of `loops`, listed `listings` times.
int surface_model(Writer& w, const Loops& loops, int listings = 1) {
  const int set = w.add("IFCCONNECTEDFACESET(" + Writer::refs(poly_faces(w, loops)) + ")");
  return w.add("IFCFACEBASEDSURFACEMODEL(" + Writer::refs(std::vector<int>(static_cast<std::size_t>(listings), set)) +
               ")");
}

// A prism over the triangle (0, 0), (4, 0), (0, 3) from z = 0 to 2 (volume 12): its bottom
// facing down, its sides out; its top wound as `top` says, out when it runs counter-clockwise
// seen from above.
Loops prism(bool top_out, bool with_top = true) {
  const Vec3 a{0, 0, 0}, b{4, 0, 0}, c{0, 3, 0}, d{0, 0, 2}, e{4, 0, 2}, f{0, 3, 2};
  Loops loops = {{a, c, b}, {a, b, e, d}, {b, c, f, e}, {c, a, d, f}};
  if (with_top) loops.push_back(top_out ? std::vector<Vec3>{d, e, f} : std::vector<Vec3>{d, f, e});
  return loops;
}

// A box from `lo` to `hi`, each face out, or each in.
Loops box(Vec3 lo, Vec3 hi, bool out) {
  const auto at = [&](int k) { return Vec3{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z}; };
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  Loops loops;
  for (const auto& q : quads) {
    std::vector<Vec3> loop;
    for (int k = 0; k < 4; ++k) loop.push_back(at(q[out ? k : 3 - k]));
    loops.push_back(loop);
  }
  return loops;
}

// Each shell comes out closed, its triangles agreeing on its outside, and outward: the volume
// it encloses is the solid's. Items listing several shells or sets hold each of them.
TEST(ShellFacing, ClosedShellsFaceOneWayAndOutward) {
  struct Case {
    std::string what;
    std::string text;
    std::vector<int> items;
    double volume;
  };
  std::vector<Case> cases;
  const double cylinder_volume = 2.0 * std::numbers::pi;
  const auto advanced = [](Writer& w, int shell) { return w.add("IFCADVANCEDBREP(" + Writer::ref(shell) + ")"); };
  {
    // One half of the side turned in by its sense against its loops and the rest of the shell.
    Writer w;
    const int item = advanced(w, cylinder(w, {true, false, true, true})[0]);
    cases.push_back({"a half-cylinder against the shell", w.text(), {item}, cylinder_volume});
  }
  {
    Writer w;
    const int item = advanced(w, cylinder(w, {false, false, false, false})[0]);
    cases.push_back({"a cylinder facing in as a whole", w.text(), {item}, cylinder_volume});
  }
  {
    // The band's sense turns it against both its caps.
    Writer w;
    const int item = advanced(w, testing::revolved_bottle(w, false));
    cases.push_back({"a revolved band against its caps", w.text(), {item}, testing::revolved_bottle_volume()});
  }
  {
    // Three shells of fresh faces over the same surfaces and bounds: the third is drawn as a
    // copy of the second's drawing.
    Writer w;
    std::vector<int> items;
    for (const int shell : cylinder(w, {false, true, true, true}, 3)) items.push_back(advanced(w, shell));
    cases.push_back({"faces drawn alike", w.text(), items, cylinder_volume});
  }
  {
    // A surface model listing a closed shell of curved faces twice: two solids, each turned.
    Writer w;
    const int shell = cylinder(w, {true, true, true, false})[0];
    const int item = w.add("IFCFACEBASEDSURFACEMODEL(" + Writer::refs({shell, shell}) + ")");
    cases.push_back({"a curved shell listed twice", w.text(), {item}, 2.0 * cylinder_volume});
  }
  {
    Writer w;
    const int item = w.add(
        "IFCFACETEDBREP(" +
        Writer::ref(w.add("IFCCLOSEDSHELL(" + Writer::refs(poly_faces(w, box({0, 0, 0}, {2, 3, 4}, false))) + ")")) +
        ")");
    cases.push_back({"a faceted box facing in", w.text(), {item}, 24.0});
  }
  {
    Writer w;
    const int item = surface_model(w, prism(false));
    cases.push_back({"a surface-model prism with its top against the rest", w.text(), {item}, 12.0});
  }
  {
    // Each face set a shell of its own: together their edges would be used four times each.
    Writer w;
    const int item = surface_model(w, prism(false), 2);
    cases.push_back({"the same face set listed twice", w.text(), {item}, 24.0});
  }
  {
    // A shell-based surface model's shells each on their own.
    Writer w;
    const int one = w.add("IFCCLOSEDSHELL(" + Writer::refs(poly_faces(w, prism(false))) + ")");
    const int two = w.add("IFCCLOSEDSHELL(" + Writer::refs(poly_faces(w, box({5, 0, 0}, {6, 1, 1}, false))) + ")");
    const int item = w.add("IFCSHELLBASEDSURFACEMODEL(" + Writer::refs({one, two}) + ")");
    cases.push_back({"a shell-based surface model", w.text(), {item}, 13.0});
  }
  {
    // Two boxes on one another, each closed by its own face where they meet: the four sides
    // of that face are run by four faces, two of each box. The lower box's top is turned
    // against it, the upper box faces in as a whole.
    Loops loops = box({0, 0, 0}, {2, 1, 1}, true);
    std::reverse(loops[1].begin(), loops[1].end());
    for (const auto& loop : box({0, 0, 1}, {2, 1, 3}, false)) loops.push_back(loop);
    Writer w;
    const int item = surface_model(w, loops);
    cases.push_back({"two boxes that touch along a whole face", w.text(), {item}, 6.0});
  }
  {
    // Two cylinders on one another in one shell, each with its own disk, vertices and edges
    // where they meet: the rim's segments are run by four faces. The lower one's lid is turned
    // against it, the upper one faces in as a whole.
    Writer w;
    std::vector<int> lower, upper;
    cylinder(w, {true, true, true, false}, 1, 0.0, &lower);
    cylinder(w, {false, false, false, false}, 1, 2.0, &upper);
    lower.insert(lower.end(), upper.begin(), upper.end());
    const int item = advanced(w, w.add("IFCCLOSEDSHELL(" + Writer::refs(lower) + ")"));
    cases.push_back({"two cylinders on one another, each with its own disk", w.text(), {item}, 2.0 * cylinder_volume});
  }
  for (const Case& c : cases) {
    SynthFixture f(c.text, "IFC4");
    for (const int id : c.items) {
      const auto mesh = tessellate_representation_item(f.bctx, f.entity(static_cast<std::uint32_t>(id)));
      ASSERT_TRUE(mesh) << c.what;
      ASSERT_FALSE(mesh->triangles.empty()) << c.what;
      EXPECT_TRUE(closed_and_consistent(*mesh)) << c.what;
      EXPECT_NEAR(signed_volume(mesh->vertices, mesh->triangles), c.volume, 0.005 * c.volume) << c.what << " #" << id;
    }
  }
}

// The faces as the file faces them: each loop filled as it runs.
LocalMesh as_written(const Loops& loops) {
  LocalMesh mesh;
  for (const auto& loop : loops) append_face_loop(mesh, loop);
  return mesh;
}

TEST(ShellFacing, ShellsThatDoNotCloseKeepTheirFacing) {
  // A box whose faces are each listed twice, the second copy of its floor turned: every edge
  // is run by four faces, each a lump of its own, and which two of them meet is not known.
  Loops doubled = box({0, 0, 0}, {1, 1, 1}, true);
  for (const auto& loop : box({0, 0, 0}, {1, 1, 1}, true)) doubled.push_back(loop);
  std::reverse(doubled[6].begin(), doubled[6].end());
  // The projective plane in six points and ten triangles: each edge shared by two of them, but
  // no way round them agrees with all its neighbours.
  const std::array<Vec3, 6> p = {{{0, 0, 3}, {2, 0, 0}, {1, 2, 0.5}, {-1, 2, 1}, {-2, 0, 0.5}, {0, -2, 1}}};
  const int triangles[10][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1},
                                {1, 2, 4}, {2, 3, 5}, {3, 4, 1}, {4, 5, 2}, {5, 1, 3}};
  Loops one_sided;
  for (const auto& t : triangles) one_sided.push_back({p[t[0]], p[t[1]], p[t[2]]});
  const struct {
    std::string what;
    Loops loops;
  } cases[] = {
      {"a prism without its top, its bottom against its sides",
       [] {
         Loops open = prism(true, false);
         std::reverse(open[0].begin(), open[0].end());
         return open;
       }()},
      {"a box whose faces are each listed twice, one copy turned", doubled},
      {"a one-sided shell", one_sided},
      // Four times as far as the prism's corners are made one (a millionth of its 5.4 across).
      {"a prism whose top lies 20 micrometres off one corner of its sides",
       [] {
         Loops loops = prism(false);
         loops.back()[0].x += 2e-5;
         return loops;
       }()},
  };
  for (const auto& c : cases) {
    Writer w;
    const int item = surface_model(w, c.loops);
    SynthFixture f(w.text(), "IFC4");
    const auto mesh = tessellate_representation_item(f.bctx, f.entity(static_cast<std::uint32_t>(item)));
    ASSERT_TRUE(mesh) << c.what;
    const LocalMesh want = as_written(c.loops);
    EXPECT_EQ(mesh->vertices, want.vertices) << c.what;
    EXPECT_EQ(mesh->triangles, want.triangles) << c.what;
    EXPECT_FALSE(closed_and_consistent(*mesh)) << c.what;
  }
}

// The shell drawn as a B-rep's is, closed (every edge used once each way) and facing out:
// within 1 % of the volume `volume`.
void expect_closed_outward(const std::string& what, const std::string& text, int shell, double volume) {
  const LocalMesh mesh = testing::drawn(text, shell);
  const double drawn_volume = signed_volume(mesh.vertices, mesh.triangles);
  const testing::EdgeCounts edges = testing::edge_counts(mesh);
  std::ostringstream seen;
  seen << what << ": volume " << drawn_volume << " of " << volume << ", " << mesh.triangles.size() << " triangles, "
       << edges;
  EXPECT_EQ(edges, testing::EdgeCounts{}) << seen.str();
  EXPECT_NEAR(drawn_volume, volume, 0.01 * volume) << seen.str();
}

// A D-shaped prism: a half disk of radius 0.6 over y ≥ 0, its arc on the extrusion of a
// trimmed semicircle up 1.2 and its flat side on the plane y = 0, as one writer of building
// models writes it: the arc's edges end at (-0.6, 7.35e-17) (the cosine and sine of π times
// 0.6), the straight ones at (-0.6, 0). Its closed shell, every face facing out.
int d_prism(Writer& w) {
  const double r = 0.6, h = 1.2;
  const double end_y = r * std::sin(std::numbers::pi);
  const int arc_profile = w.add(
      "IFCTRIMMEDCURVE(" + Writer::ref(w.circle(w.placement2(0, 0), r)) + ",(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(" +
      Writer::num(std::numbers::pi) + ")),.T.,.PARAMETER.)");
  const int side = w.add("IFCSURFACEOFLINEAREXTRUSION(" +
                         Writer::ref(w.add("IFCARBITRARYOPENPROFILEDEF(.CURVE.,$," + Writer::ref(arc_profile) + ")")) +
                         "," + Writer::ref(w.placement(0, 0, 0)) + "," + Writer::ref(w.direction_in_frame(0, 0, 1)) + "," +
                         Writer::num(h) + ")");
  int a[2], b_arc[2], b_line[2], arc[2], line[2];
  int pa[2], pb[2];
  for (int k = 0; k < 2; ++k) {
    const double z = k * h;
    pa[k] = w.point(r, 0, z);
    pb[k] = w.point(-r, 0, z);
    a[k] = w.vertex(pa[k]);
    b_arc[k] = w.vertex(w.point(-r, end_y, z));
    b_line[k] = w.vertex(pb[k]);
    arc[k] = w.edge(a[k], b_arc[k], w.circle(w.placement(0, 0, z), r));
    line[k] = w.edge(b_line[k], a[k], w.line(pb[k], pa[k]));
  }
  const int up_a = w.edge(a[0], a[1], w.line(pa[0], pa[1]));
  const int up_b = w.edge(b_line[0], b_line[1], w.line(pb[0], pb[1]));
  const int flat = w.plane(w.placement({0, 0, 0}, {0, -1, 0}, {1, 0, 0}));
  return w.add("IFCCLOSEDSHELL(" +
               Writer::refs({w.face({{{arc[0], true}, {up_b, true}, {arc[1], false}, {up_a, false}}}, side, true),
                             w.face({{{line[0], true}, {up_a, true}, {line[1], false}, {up_b, false}}}, flat, true),
                             w.face({{{line[0], false}, {arc[0], false}}}, w.plane(w.placement(0, 0, 0)), false),
                             w.face({{{arc[1], true}, {line[1], true}}}, w.plane(w.placement(0, 0, h)), true)}) +
               ")");
}

// A cylinder of radius 1 and height 2 in two halves on a cylindrical surface, cut at angles
// a and a + π, each edge's vertex points worked out at the angles it runs between: the seam
// at a is written at a and again at a + 2π. Its closed shell, every face facing out.
int cylinder_of_own_vertices(Writer& w, double a) {
  const double pi = std::numbers::pi;
  const auto at = [&](double angle, double z) { return w.vertex(w.point(std::cos(angle), std::sin(angle), z)); };
  const int surface = w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  int bottom[2], top[2], up[2];
  int low_start = 0, high_start = 0;
  for (int k = 0; k < 2; ++k) {
    // Each half's arc from a + kπ to a + (k + 1)π: the first vertex of the first is the seam's.
    const int lo = at(a + k * pi, 0), hi = at(a + k * pi, 2);
    if (k == 0) {
      low_start = lo;
      high_start = hi;
    }
    bottom[k] = w.edge(lo, at(a + (k + 1) * pi, 0), w.circle(w.placement(0, 0, 0), 1));
    top[k] = w.edge(hi, at(a + (k + 1) * pi, 2), w.circle(w.placement(0, 0, 2), 1));
  }
  const auto line_up = [&](double angle, int lo, int hi) {
    const double c = std::cos(angle), s = std::sin(angle);
    return w.edge(lo, hi, w.line(w.point(c, s, 0), w.point(c, s, 2)));
  };
  up[0] = line_up(a, low_start, high_start);
  up[1] = line_up(a + pi, at(a + pi, 0), at(a + pi, 2));
  std::vector<int> faces;
  for (int k = 0; k < 2; ++k) {
    faces.push_back(w.face({{{bottom[k], true}, {up[1 - k], true}, {top[k], false}, {up[k], false}}}, surface, true));
  }
  faces.push_back(w.face({{{bottom[1], false}, {bottom[0], false}}}, w.plane(w.placement(0, 0, 0)), false));
  faces.push_back(w.face({{{top[0], true}, {top[1], true}}}, w.plane(w.placement(0, 0, 2)), true));
  return w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
}

// Where the vertex points of one corner differ in their last digits, the faces meeting there
// meet all the same: the shell closes, and written inside out it is turned out.
TEST(ShellFacing, CornersWrittenOnceForEachEdgeCloseTheShell) {
  const double half_disk = std::numbers::pi * 0.6 * 0.6 * 1.2 / 2.0;
  {
    Writer w;
    const int shell = d_prism(w);
    expect_closed_outward("a D-shaped prism", w.text(), shell, half_disk);
    expect_closed_outward("a D-shaped prism inside out", testing::with_faces_turned(w.text()), shell, half_disk);
  }
  {
    Writer w;
    const int shell = cylinder_of_own_vertices(w, 1.1);
    expect_closed_outward("a cylinder's seam written at two angles", w.text(), shell, 2.0 * std::numbers::pi);
    expect_closed_outward("a cylinder's seam written at two angles, inside out", testing::with_faces_turned(w.text()),
                          shell, 2.0 * std::numbers::pi);
  }
}

// The loops of `parts` in one list, as the faces of one shell.
Loops lumps(const std::vector<Loops>& parts) {
  Loops all;
  for (const Loops& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A faceted B-rep of one closed shell whose faces are `loops`, drawn as the reader draws it.
auto faceted_brep(const Loops& loops) {
  Writer w;
  const int item = w.add(
      "IFCFACETEDBREP(" + Writer::ref(w.add("IFCCLOSEDSHELL(" + Writer::refs(poly_faces(w, loops)) + ")")) + ")");
  SynthFixture f(w.text(), "IFC4");
  return tessellate_representation_item(f.bctx, f.entity(static_cast<std::uint32_t>(item)));
}

// Each lump of a closed shell faces out on its own; one within another faces as it is written
// against the one round it, and is turned with it.
TEST(ShellFacing, EachLumpFacesOutwardOnItsOwn) {
  const struct {
    std::string what;
    Loops loops;
    double volume;
  } cases[] = {
      {"a 2 m cube, and a 1 m cube apart facing in",
       lumps({box({0, 0, 0}, {2, 2, 2}, true), box({5, 0, 0}, {6, 1, 1}, false)}), 9.0},
      {"a 2 m cube facing in, and a 1 m cube apart", lumps({box({0, 0, 0}, {2, 2, 2}, false), box({5, 0, 0}, {6, 1, 1}, true)}),
       9.0},
      {"a hollow cube", lumps({box({0, 0, 0}, {3, 3, 3}, true), box({1, 1, 1}, {2, 2, 2}, false)}), 26.0},
      {"a hollow cube inside out", lumps({box({0, 0, 0}, {3, 3, 3}, false), box({1, 1, 1}, {2, 2, 2}, true)}), 26.0},
      {"a cube within a cube", lumps({box({0, 0, 0}, {3, 3, 3}, true), box({1, 1, 1}, {2, 2, 2}, true)}), 28.0},
      // The void's ends lie in the plate's faces, which are written whole across it: a point on
      // them lies on the plate too.
      {"a plate with a void through it", lumps({box({0, 0, 0}, {4, 4, 1}, true), box({1, 1, 0}, {2, 2, 1}, false)}),
       15.0},
      {"a plate with a void through it, inside out",
       lumps({box({0, 0, 0}, {4, 4, 1}, false), box({1, 1, 0}, {2, 2, 1}, true)}), 15.0},
      // As a plate placed far off comes out: the void's ends a rounding past the plate's faces,
      // its box a hair beyond the plate's. It is still within the plate.
      {"a plate with a void through it, its ends a rounding past the plate's faces",
       lumps({box({0, 0, 0}, {4, 4, 1}, true), box({1, 1, -1e-12}, {2, 2, 1 + 1e-12}, false)}), 15.0},
  };
  for (const auto& c : cases) {
    const auto mesh = faceted_brep(c.loops);
    ASSERT_TRUE(mesh) << c.what;
    EXPECT_TRUE(closed_and_consistent(*mesh)) << c.what;
    EXPECT_NEAR(signed_volume(mesh->vertices, mesh->triangles), c.volume, 1e-9) << c.what;
  }
}

// A prism over the convex polygon `section` along `along`, each face out.
Loops prism_along(std::vector<Vec3> section, const Vec3& along) {
  // The far end's loop runs counter-clockwise about `along`, the near end's back.
  if (dot(cross(section[1] - section[0], section[2] - section[0]), along) < 0.0) {
    std::reverse(section.begin(), section.end());
  }
  Loops loops = {std::vector<Vec3>(section.rbegin(), section.rend()), {}};
  for (std::size_t k = 0; k < section.size(); ++k) {
    const Vec3 &a = section[k], &b = section[(k + 1) % section.size()];
    loops[1].push_back(a + along);
    loops.push_back({a, b, b + along, a + along});
  }
  return loops;
}

// A face whose loop crosses itself near a corner (a straight edge and a curve drawn in fine
// steps that leave the corner at a shallow angle and cross) runs every side of its loop: the
// small lobe past the crossing is drawn too, so the faces beside it still meet it and the shell
// closes. Its volume is the section's area as its loop runs (the lobe counted against the
// rest), times the height.
TEST(ShellFacing, FacesWhoseLoopsCrossThemselvesNearACornerClose) {
  // As a Revit part's cap comes out: a straight side from the corner at the origin, a short
  // side, and a curve back to the corner that crosses the straight side just before it.
  const std::vector<Vec3> section = {{0, 0, 0},
                                     {-0.628911496, -2.9808209, 0},
                                     {0.237079428, -2.48076118, 0},
                                     {0.0857935286, -2.18118111, 0},
                                     {-0.0284921496, -1.87492076, 0},
                                     {-0.106786552, -1.56810788, 0},
                                     {-0.151237854, -1.26616248, 0},
                                     {-0.16478101, -0.961263161, 0},
                                     {-0.146015571, -0.645174496, 0},
                                     {-0.0918056691, -0.322811531, 0}};
  double area = 0.0;
  for (std::size_t k = 0; k < section.size(); ++k) {
    const Vec3 &a = section[k], &b = section[(k + 1) % section.size()];
    area += 0.5 * (a.x * b.y - b.x * a.y);
  }
  for (const double height : {1.0, 0.01}) {
    const auto mesh = faceted_brep(prism_along(section, {0, 0, height}));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(testing::edge_counts(*mesh), testing::EdgeCounts{}) << "height " << height;
    EXPECT_NEAR(signed_volume(mesh->vertices, mesh->triangles), area * height, 1e-9 * area * height)
        << "height " << height;
  }
}

// Where faces of two lumps run one segment (two edges between the same two corners, or lumps
// that touch along an edge), that segment pairs none of them: each lump agrees and faces out
// on its own, and two lumps that each run the segment more often one way than the other are
// joined there.
TEST(ShellFacing, SegmentsRunByFourFacesPairNone) {
  Loops touching = lumps({box({0, 0, 0}, {1, 1, 1}, true), box({1, 1, 0}, {2, 2, 1}, true)});
  touching[0] = box({0, 0, 0}, {1, 1, 1}, false)[0];
  // A box from z = 0 to 2 written as two halves that share no edge: the lower's sides end at
  // z = 1 where the upper's begin, and along each of those four edges a wedge (a prism over a
  // triangle of area 1/2, as long as the edge) touches the box with its ridge. The upper half
  // is written facing in.
  Loops lower = box({0, 0, 0}, {1, 1, 1}, true);
  lower.erase(lower.begin() + 1);
  Loops upper = box({0, 0, 1}, {1, 1, 2}, false);
  upper.erase(upper.begin());
  const Loops wedges = lumps({prism_along({{1, 0, 1}, {2, 0, 0.5}, {2, 0, 1.5}}, {0, 1, 0}),
                              prism_along({{0, 0, 1}, {-1, 0, 0.5}, {-1, 0, 1.5}}, {0, 1, 0}),
                              prism_along({{0, 0, 1}, {0, -1, 0.5}, {0, -1, 1.5}}, {1, 0, 0}),
                              prism_along({{0, 1, 1}, {0, 2, 0.5}, {0, 2, 1.5}}, {1, 0, 0})});
  const struct {
    std::string what;
    Loops loops;
    double volume;
    std::size_t shared;
  } cases[] = {
      {"two boxes sharing an edge, one face against its box", touching, 2.0, 1},
      {"a box in halves that meet where wedges touch it, the upper half facing in",
       lumps({lower, upper, wedges}), 4.0, 4},
      {"the same, the upper half listed first", lumps({upper, lower, wedges}), 4.0, 4},
  };
  for (const auto& c : cases) {
    const auto mesh = faceted_brep(c.loops);
    ASSERT_TRUE(mesh) << c.what;
    EXPECT_TRUE(closed_and_consistent(*mesh)) << c.what;
    EXPECT_EQ(testing::edge_counts(*mesh), (testing::EdgeCounts{0, c.shared, 0})) << c.what;
    EXPECT_NEAR(signed_volume(mesh->vertices, mesh->triangles), c.volume, 1e-9) << c.what;
  }
}

// Two boxes of planes and straight edges in one closed shell, written as a building model's
// exporter writes a part whose fillet has shrunk to a line: A = [0, 1]³, and B = [1.1, 2] ×
// [0, 1] × [-1, -0.1], whose two corners nearest A are written as A's vertices (1, y, 0) while
// B's edges run through (1.1, y, -0.1). B's edge between those two corners is an edge of its
// own beside A's between the same vertices; both drawn from vertex to vertex, they are one
// segment that four faces run. B's side at x = 2 stands on a plane written facing in. Its
// closed shell.
int boxes_through_one_segment(Writer& w) {
  using Corners = std::array<int, 4>;
  // A box's faces by their corners k = x + 2y + 4z (1 where the corner is at the box's high
  // end), each counter-clockwise seen from outside, and their outward normals.
  const std::pair<Corners, Xyz> sides[6] = {{{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}},
                                            {{0, 1, 5, 4}, {0, -1, 0}}, {{2, 6, 7, 3}, {0, 1, 0}},
                                            {{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}}};
  const std::array<std::pair<Xyz, Xyz>, 2> boxes = {{{{0, 0, 0}, {1, 1, 1}}, {{1.1, 0, -1}, {2, 1, -0.1}}}};
  std::array<int, 8> a_vertices{};
  std::vector<int> faces;
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    const auto corner = [&](int k) {
      const auto& [lo, hi] = boxes[b];
      return Xyz{k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]};
    };
    std::array<int, 8> vertices{};
    for (int k = 0; k < 8; ++k) {
      const Xyz p = corner(k);
      // B's corners at x = 1.1, z = -0.1 (4 and 6) are written as A's at x = 1, z = 0 (1 and 3).
      vertices[k] = b == 1 && (k == 4 || k == 6) ? a_vertices[k - 3] : w.vertex(w.point(p[0], p[1], p[2]));
    }
    if (b == 0) a_vertices = vertices;
    std::map<std::pair<int, int>, int> edges;
    for (std::size_t side = 0; side < 6; ++side) {
      const auto& [corners, normal] = sides[side];
      std::vector<std::pair<int, bool>> loop;
      for (int i = 0; i < 4; ++i) {
        const int from = corners[i], to = corners[(i + 1) % 4];
        const auto [low, high] = std::minmax(from, to);
        auto it = edges.find({low, high});
        if (it == edges.end()) {
          const Xyz p = corner(low), q = corner(high);
          const int line = w.line(w.point(p[0], p[1], p[2]), w.point(q[0], q[1], q[2]));
          it = edges.emplace(std::pair{low, high}, w.edge(vertices[low], vertices[high], line)).first;
        }
        loop.emplace_back(it->second, from == low);
      }
      const Xyz at = corner(corners[0]), next = corner(corners[1]);
      const double way = b == 1 && side == 5 ? -1.0 : 1.0;
      const int plane = w.plane(w.placement(at, {way * normal[0], way * normal[1], way * normal[2]},
                                            {next[0] - at[0], next[1] - at[1], next[2] - at[2]}));
      faces.push_back(w.face({loop}, plane, true));
    }
  }
  return w.add("IFCCLOSEDSHELL(" + Writer::refs(faces) + ")");
}

// The two boxes come out one way and outward, however written, turned or placed. B is drawn
// with its near corners at A's: a prism over (1, 0), (2, -0.1), (2, -1), (1.1, -1) in x and z,
// whose area is B's 0.81 and two triangles of 0.9 · 0.1 / 2 more, so the shell encloses 1.9.
TEST(ShellFacing, TwoEdgesBetweenTheSameCornersPairNoFaces) {
  Writer w;
  const int shell = boxes_through_one_segment(w);
  Writer placed;
  placed.turn({Xyz{2.0 / 3, 2.0 / 3, 1.0 / 3}, Xyz{-2.0 / 3, 1.0 / 3, 2.0 / 3}, Xyz{1.0 / 3, -2.0 / 3, 2.0 / 3}});
  placed.move({1000, -2000, 30});
  const int placed_shell = boxes_through_one_segment(placed);
  const struct {
    std::string what;
    std::string text;
    int shell;
  } cases[] = {
      {"as written", w.text(), shell},
      {"inside out", testing::with_faces_turned(w.text()), shell},
      {"turned and moved", placed.text(), placed_shell},
  };
  for (const auto& c : cases) {
    const LocalMesh mesh = testing::drawn(c.text, c.shell);
    EXPECT_TRUE(closed_and_consistent(mesh)) << c.what;
    EXPECT_EQ(testing::edge_counts(mesh), (testing::EdgeCounts{0, 1, 0})) << c.what;
    EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), 1.9, 1e-9) << c.what;
  }
}

// Parts of building models whose shells two edges of the file join at the same two corners (a
// fillet shrunk to a line, the edge along it trimmed 0.07 mm off its vertices), with faces
// written against their neighbours: each shell closes, faces one way and faces outward. One
// part, in millimetres, is a bracket of about 867,500 mm³ as drawn (its bolt hole's plug, a
// lump of 915 mm³ of its own, counts outward or as a void, within 0.25 %); the other file holds
// one fitting four times over, alike within rounding, of two lumps touching at a disk written
// once for each: the rim's two edges of the file drawn with one set of points, each of its
// segments is an edge of four faces, and each lump is closed by its own disk. Skipped when the
// corpus is absent.
TEST(ShellFacing, CorpusShellsWithTwoEdgesBetweenTheSameCorners) {
  const struct {
    std::string file;
    double unit;
    std::vector<std::uint32_t> shells;
    std::size_t shared;
    double volume;
  } cases[] = {
      {"xbim_revit2020_bare_advbrep_4.ifc", 0.001, {2}, 2, 867'500.0},
      {"xbim_revit2022_advbrep_512b.ifc", 1.0, {10535, 11249, 11963, 12677}, 64, 7.947e-6},
  };
  for (const auto& c : cases) {
    const auto path = std::filesystem::path(BRELO_CORPUS) / "ifc" / c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus file " << c.file;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    auto file = parse_step(content);
    ASSERT_TRUE(file) << c.file;
    Ctx ctx{file->table.get(), schema_version_from_string(schema_text(*file->table, file->header))};
    ctx.length_factor = c.unit;
    std::vector<double> volumes;
    for (const std::uint32_t shell : c.shells) {
      const auto faces = decode_shell_faces(ctx, shell);
      ASSERT_TRUE(faces) << c.file << " #" << shell;
      LocalMesh mesh;
      append_brep_faces(ctx, mesh, *faces);
      EXPECT_TRUE(closed_and_consistent(mesh)) << c.file << " #" << shell;
      EXPECT_EQ(testing::edge_counts(mesh), (testing::EdgeCounts{0, c.shared, 0})) << c.file << " #" << shell;
      volumes.push_back(signed_volume(mesh.vertices, mesh.triangles));
      if (c.volume > 0.0) {
        EXPECT_NEAR(volumes.back(), c.volume, 0.005 * c.volume) << c.file << " #" << shell;
      }
    }
    const auto [least, most] = std::ranges::minmax(volumes);
    EXPECT_GT(least, 0.0) << c.file;
    EXPECT_LT(most - least, 0.001 * most) << c.file;
  }
}

// `loops` with every corner of every face written on its own, moved by up to `spread` along
// each axis: the same every run.
Loops nudged(Loops loops, double spread) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> off(-spread, spread);
  for (auto& loop : loops) {
    for (Vec3& p : loop) p = {p.x + off(rng), p.y + off(rng), p.z + off(rng)};
  }
  return loops;
}

// A surface model whose face sets' corners are written as points of each face's own, a tenth
// of a micrometre apart or so, and some of whose faces are wound against the rest (as the
// chairs of one building model come): each set closes, faces one way and faces out.
TEST(ShellFacing, FaceSetsWhoseCornersDifferBelowAMicrometreClose) {
  Loops cushion = box({0, 0, 0.4}, {0.5, 0.5, 0.46}, true);
  std::reverse(cushion[1].begin(), cushion[1].end());
  std::reverse(cushion[4].begin(), cushion[4].end());
  Loops leg = prism(true);
  for (auto& loop : leg) {
    for (Vec3& p : loop) p = {p.x * 0.01, p.y * 0.01, p.z * 0.2};
  }
  std::reverse(leg[0].begin(), leg[0].end());
  Writer w;
  const int one = w.add("IFCCONNECTEDFACESET(" + Writer::refs(poly_faces(w, nudged(cushion, 6e-8))) + ")");
  const int two = w.add("IFCCONNECTEDFACESET(" + Writer::refs(poly_faces(w, nudged(leg, 6e-8))) + ")");
  const int item = w.add("IFCFACEBASEDSURFACEMODEL(" + Writer::refs({one, two}) + ")");
  SynthFixture f(w.text(), "IFC4");
  const auto mesh = tessellate_representation_item(f.bctx, f.entity(static_cast<std::uint32_t>(item)));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(testing::edge_counts(*mesh), testing::EdgeCounts{});
  EXPECT_NEAR(signed_volume(mesh->vertices, mesh->triangles), 0.5 * 0.5 * 0.06 + 0.04 * 0.03 / 2.0 * 0.4, 1e-7);
}

// A shell of 2,000 small lumps facing in, all within the box of a large one they lie outside
// (in the hole of a torus): each is tested against the torus, whose 20,000 triangles would
// take 80 million steps for them all, until the tests have taken sixteen steps for each
// triangle of the shell; the rest face out on their own.
TEST(ShellFacing, LumpsWithinALargerLumpsBoxAreTestedWithinABound) {
  LocalMesh mesh;
  std::vector<FaceRun> faces;
  constexpr int around = 100, round_tube = 100;
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < round_tube; ++j) {
      const double u = 2.0 * std::numbers::pi * i / around, v = 2.0 * std::numbers::pi * j / round_tube;
      mesh.vertices.push_back({(50 + 10 * std::cos(v)) * std::cos(u), (50 + 10 * std::cos(v)) * std::sin(u), 10 * std::sin(v)});
    }
  }
  for (std::uint32_t i = 0; i < around; ++i) {
    for (std::uint32_t j = 0; j < round_tube; ++j) {
      const std::uint32_t a = i * round_tube + j, b = (i + 1) % around * round_tube + j;
      const std::uint32_t c = (i + 1) % around * round_tube + (j + 1) % round_tube, d = i * round_tube + (j + 1) % round_tube;
      mesh.triangles.push_back({{a, b, c}});
      mesh.triangles.push_back({{a, c, d}});
    }
  }
  faces.push_back({0, mesh.triangles.size()});
  const double torus = 2.0 * std::numbers::pi * std::numbers::pi * 50 * 10 * 10;
  const double torus_drawn = signed_volume(mesh.vertices, mesh.triangles);
  ASSERT_NEAR(torus_drawn, torus, 0.01 * torus);
  constexpr int small = 2000;
  for (int k = 0; k < small; ++k) {
    const core::Point3 at{-20.0 + (k % 40), -20.0 + (k / 40 % 50) * 0.8, 0.0};
    const auto b = static_cast<std::uint32_t>(mesh.vertices.size());
    for (const core::Point3& d : {core::Point3{0, 0, 0}, core::Point3{0.5, 0, 0}, core::Point3{0, 0.5, 0}, core::Point3{0, 0, 0.5}}) {
      mesh.vertices.push_back({at.x + d.x, at.y + d.y, at.z + d.z});
    }
    const std::size_t first = mesh.triangles.size();
    // Each facing in.
    for (const auto& t : {std::array<std::uint32_t, 3>{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}}) {
      mesh.triangles.push_back({{b + t[0], b + t[1], b + t[2]}});
    }
    faces.push_back({first, mesh.triangles.size()});
  }
  core::ExpansionBudget budget;
  Ctx ctx;
  ctx.budget = &budget;
  face_shell_one_way(ctx, mesh, faces);
  EXPECT_TRUE(closed_and_consistent(mesh));
  EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), torus_drawn + small * 0.125 / 6.0, 1e-6 * torus);
  EXPECT_LE(budget.work_used(), 40 * mesh.triangles.size());
}

// A file refused before the shell is looked at leaves its faces as they are.
TEST(ShellFacing, RefusedFileLeavesTheShell) {
  LocalMesh mesh = as_written(prism(false));
  const LocalMesh before = mesh;
  std::vector<FaceRun> faces;
  for (std::size_t k = 0; k < mesh.triangles.size(); ++k) faces.push_back({k, k + 1});
  core::ExpansionBudget budget({0, 1});
  Ctx ctx;
  ctx.budget = &budget;
  face_shell_one_way(ctx, mesh, faces);
  EXPECT_EQ(mesh, before);
  face_shell_one_way(Ctx{}, mesh, faces);
  EXPECT_TRUE(closed_and_consistent(mesh));
  EXPECT_NEAR(signed_volume(mesh.vertices, mesh.triangles), 12.0, 1e-12);
}

}  // namespace
}  // namespace brelo::ifc
