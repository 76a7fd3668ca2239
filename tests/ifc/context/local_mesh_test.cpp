/*
 * Checks how surface_facing classifies variants of a box mesh: Positive when closed and wound
 * outward, Negative when closed and wound inward, Open otherwise. The variants turn faces, drop
 * faces, add degenerate or out-of-range triangles, write some zeros as -0.0, or give no triangles
 * at all. cube_of_faces builds a cube whose triangles share no vertex indices, so closure must be
 * judged by where the corners are, not by their indices.
 */
#include "ifc/context/local_mesh.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ifc/geometry/primitives.hpp"

namespace brelo::ifc {
namespace {

// A unit cube facing outward, each face with vertices of its own as B-rep faces have them.
LocalMesh cube_of_faces() {
  const LocalMesh box = tessellate_axis_aligned_box(core::Point3{0, 0, 0}, 1, 1, 1);
  LocalMesh out;
  // Each triangle's three corners are copied as new vertices.
  for (const core::Triangle& t : box.triangles) {
    const auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (const std::uint32_t i : t.indices) out.vertices.push_back(box.vertices[i]);
    // The copies keep the triangle's corner order, so the winding stays outward.
    out.triangles.push_back(core::Triangle{{base, base + 1, base + 2}});
  }
  return out;
}

TEST(SurfaceFacing, ClosedSurfacesByTheirVolumeOthersOpen) {
  const LocalMesh box = tessellate_axis_aligned_box(core::Point3{0, 0, 0}, 2, 1, 1);
  LocalMesh inward = box;
  reverse_winding(inward.triangles);
  LocalMesh one_face_turned = box;
  reverse_winding(std::span(one_face_turned.triangles).subspan(0, 2));
  LocalMesh no_top = box;
  no_top.triangles.erase(no_top.triangles.begin() + 2, no_top.triangles.begin() + 4);
  LocalMesh with_slivers = box;
  with_slivers.triangles.push_back(core::Triangle{{0, 0, 1}});   // two corners at one vertex
  with_slivers.triangles.push_back(core::Triangle{{0, 1, 99}});  // an index out of range
  LocalMesh minus_zero = cube_of_faces();
  for (core::Point3& p : minus_zero.vertices) {
    // Only even-indexed vertices get -0.0, so one corner appears with both signs of zero across
    // its triangles.
    if (p.x == 0.0 && (&p - minus_zero.vertices.data()) % 2 == 0) p.x = -0.0;
  }
  const struct {
    std::string_view what;
    LocalMesh mesh;
    Facing want;
  } cases[] = {
      {"box", box, Facing::Positive},
      {"box wound inward", inward, Facing::Negative},
      {"faces with vertices of their own", cube_of_faces(), Facing::Positive},
      {"-0 and 0 are one position", minus_zero, Facing::Positive},
      {"one face turned", one_face_turned, Facing::Open},
      {"top left out", no_top, Facing::Open},
      {"slivers and bad indices passed over", with_slivers, Facing::Positive},
      {"no triangle", LocalMesh{box.vertices, {}}, Facing::Open},
      {"flat: two triangles back to back", LocalMesh{box.vertices, {{{0, 1, 2}}, {{0, 2, 1}}}}, Facing::Open},
  };
  for (const auto& c : cases) EXPECT_EQ(surface_facing(c.mesh.vertices, c.mesh.triangles), c.want) << c.what;
}

}  // namespace
}  // namespace brelo::ifc
