// Closed shells drawn facing one way and outward whatever flags their faces carry, and shells
// that do not close drawn as the file faces them.
#include "ifc/geometry/shell_facing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numbers>
#include <string>
#include <vector>

#include "core/budget.hpp"
#include "geometry/brep_writer.hpp"
#include "geometry/mesh_checks.hpp"
#include "ifc/context/local_mesh.hpp"
#include "ifc/geometry/items.hpp"
#include "ifc/geometry/primitives.hpp"
#include "parametric/synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::closed_and_consistent;
using testing::SynthFixture;
using testing::Writer;

std::string sense(bool same) { return same ? ".T." : ".F."; }

// A cylinder of radius 1 and height 2 about the z axis: its side two half-cylinders (y ≥ 0,
// then y ≤ 0) between seams at x = ±1, each bounded by half circles, and a flat disk at each
// end; a closed shell of the faces with the senses `senses` (the halves, the floor, the lid),
// each face listed as a fresh instance `copies` times over the same bounds and surfaces, each
// copy a shell of its own. All true: each face faces out of the solid.
std::vector<int> cylinder(Writer& w, std::array<bool, 4> senses, int copies = 1) {
  const int p0 = w.point(1, 0, 0), p1 = w.point(-1, 0, 0), p2 = w.point(1, 0, 2), p3 = w.point(-1, 0, 2);
  const int v0 = w.vertex(p0), v1 = w.vertex(p1), v2 = w.vertex(p2), v3 = w.vertex(p3);
  const int low = w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  const int high = w.add("IFCCIRCLE(" + Writer::ref(w.placement(0, 0, 2)) + ",1.)");
  const int b0 = w.edge(v0, v1, low), b1 = w.edge(v1, v0, low), t0 = w.edge(v2, v3, high), t1 = w.edge(v3, v2, high);
  const int s0 = w.edge(v0, v2, w.line(p0, p2)), s1 = w.edge(v1, v3, w.line(p1, p3));
  const auto bound = [&](const std::vector<std::pair<int, bool>>& edges) {
    std::vector<int> oriented;
    for (const auto& [edge, along] : edges) {
      oriented.push_back(w.add("IFCORIENTEDEDGE(*,*," + Writer::ref(edge) + "," + sense(along) + ")"));
    }
    return w.add("IFCFACEOUTERBOUND(" + Writer::ref(w.add("IFCEDGELOOP(" + Writer::refs(oriented) + ")")) + ",.T.)");
  };
  const int side = w.add("IFCCYLINDRICALSURFACE(" + Writer::ref(w.placement(0, 0, 0)) + ",1.)");
  const std::array<std::pair<int, int>, 4> faces = {{
      {bound({{b0, true}, {s1, true}, {t0, false}, {s0, false}}), side},
      {bound({{b1, true}, {s0, true}, {t1, false}, {s1, false}}), side},
      {bound({{b0, true}, {b1, true}}), w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, 0)) + ")")},
      {bound({{t0, true}, {t1, true}}), w.add("IFCPLANE(" + Writer::ref(w.placement(0, 0, 2)) + ")")},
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
  Loops touching = box({0, 0, 0}, {1, 1, 1}, true);
  touching[0] = box({0, 0, 0}, {1, 1, 1}, false)[0];
  for (const auto& loop : box({1, 1, 0}, {2, 2, 1}, true)) touching.push_back(loop);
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
      {"two boxes sharing an edge, one face against its box", touching},
      {"a one-sided shell", one_sided},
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
