#include "ifc/parametric/roofs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ifc/decode/vectors.hpp"
#include "synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::kLocalFrame;
using testing::kMillimetres;
using testing::mesh_text;
using testing::num;
using testing::SynthFixture;

// Roof #10 of the given ShapeType over the bounding boxes `boxes`.
std::string roof(std::string_view type, std::vector<std::string_view> boxes) {
  return testing::bounding_boxes(boxes) + "#10=IFCROOF('g',$,'r',$,$,$,#5,$," + std::string(type) + ");\n";
}

// mesh_text, then the points above the eave corners.
std::string synth(std::string_view data) {
  SynthFixture f(data);
  const auto out = synth_parametric_roof(f.bctx, f.entity(10), kLocalFrame);
  if (out.empty()) return "";
  const core::Mesh& m = testing::mesh_of(out);
  std::string text = mesh_text(m);
  for (std::size_t i = 4; i < m.vertices.size() && m.vertices.size() < 8; ++i) {
    text += " (" + num(m.vertices[i].x) + "," + num(m.vertices[i].y) + "," + num(m.vertices[i].z) + ")";
  }
  return text;
}

TEST(ParametricRoof, Shapes) {
  const struct {
    std::string data;
    std::string_view want;
  } cases[] = {
      {roof(".HIP_ROOF.", {"10.,6.,2."}), "6/8 0..10 0..6 0..2 (3,3,2) (7,3,2)"},
      {roof(".HIP_ROOF.", {"8.,8.,2."}), "6/8 0..8 0..8 0..2 (3.6,4,2) (4.4,4,2)"},
      {roof(".MANSARD_ROOF.", {"6.,10.,2."}), "6/8 0..6 0..10 0..2 (3,3,2) (3,7,2)"},
      // A box no higher than 0.5 gives a quarter of the shorter side.
      {roof(".HIP_ROOF.", {"10.,6.,0.4"}), "6/8 0..10 0..6 0..1.5 (3,3,1.5) (7,3,1.5)"},
      {roof(".HIP_ROOF.", {"10.,6.,$"}), "6/8 0..10 0..6 0..1.5 (3,3,1.5) (7,3,1.5)"},
      {roof(".HIP_ROOF.", {"10.,6.,0.6"}), "6/8 0..10 0..6 0..0.6 (3,3,0.6) (7,3,0.6)"},
      {roof(".GABLE_ROOF.", {"4.,9.,0."}), "6/8 0..4 0..9 0..1 (2,0,1) (2,9,1)"},
      {roof(".barrel_roof.", {"9.,4.,2."}), "6/8 0..9 0..4 0..2 (0,2,2) (9,2,2)"},
      {roof(".SHED_ROOF.", {"9.,4.,2."}), "6/8 0..9 0..4 0..2 (9,0,2) (9,4,2)"},
      {roof(".SHED_ROOF.", {"4.,9.,2."}), "6/8 0..4 0..9 0..2 (0,9,2) (4,9,2)"},
      {roof(".DOME_ROOF.", {"10.,6.,2."}), "5/6 0..10 0..6 0..2 (5,3,2)"},
      {roof(".BUTTERFLY_ROOF.", {"12.,5.,2."}), "6/6 0..12 0..5 0..2 (0,5,2) (12,5,2)"},
      {roof(".BUTTERFLY_ROOF.", {"5.,12.,2."}), "6/6 0..5 0..12 0..2 (5,0,2) (5,12,2)"},
      // Flat and every other type: a slab 0.1 thick whatever the height.
      {roof(".FLAT_ROOF.", {"10.,6.,2."}), "8/12 0..10 0..6 0..0.1"},
      {roof("$", {"10.,6.,2."}), "8/12 0..10 0..6 0..0.1"},
      {roof(".FREEFORM.", {"10.,6.,2."}), "8/12 0..10 0..6 0..0.1"},
      // A box of XDim 0 gives way to the next; a first box without YDim ends the search.
      {roof(".FLAT_ROOF.", {"0.,6.,2.", "4.,3.,2."}), "8/12 0..4 0..3 0..0.1"},
      {roof(".FLAT_ROOF.", {"10.,$,2.", "4.,3.,2."}), ""},
      {"#10=IFCROOF('g',$,'r',$,$,$,$,$,.FLAT_ROOF.);\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(synth(c.data), c.want) << c.data;
}

TEST(ParametricRoof, ButterflyValley) {
  const RoofMesh m = butterfly(12, 5, 2);
  EXPECT_EQ(m.vertices[0], (core::Point3{0, 2.5, 0}));
  EXPECT_EQ(m.vertices[1], (core::Point3{12, 2.5, 0}));
}

// Every face turns away from the point the builders orient about; the closed shapes enclose
// a positive volume.
TEST(ParametricRoof, FacesOutward) {
  const auto outward = [](const RoofMesh& m, core::Point3 c, const char* name) {
    for (const core::Triangle& t : m.triangles) {
      const auto v = [&](int k) {
        const core::Point3& p = m.vertices[t.indices[k]];
        return Vec3{p.x, p.y, p.z};
      };
      const Vec3 g = (v(0) + v(1) + v(2)) * (1.0 / 3.0);
      EXPECT_GT(dot(g - Vec3{c.x, c.y, c.z}, cross(v(1) - v(0), v(2) - v(0))), 0.0) << name;
    }
  };
  for (const auto& [x, y] : {std::pair{10.0, 6.0}, std::pair{6.0, 10.0}}) {
    const core::Point3 c{x / 2, y / 2, 0.35 * 2};
    for (const auto& [name, m] : {std::pair{"hip", hip(x, y, 2)}, std::pair{"gable", gable(x, y, 2)},
                                  std::pair{"shed", shed(x, y, 2)}, std::pair{"pyramid", pyramid(x, y, 2)}}) {
      outward(m, c, name);
      EXPECT_GT(testing::signed_volume6(core::Mesh{{}, m.vertices, m.triangles}), 0.0) << name;
    }
    outward(butterfly(x, y, 2), {x / 2, y / 2, 0.6 * 2}, "butterfly");
  }
}

TEST(ParametricRoof, OrientOutwardLeavesFlatTriangles) {
  RoofMesh m{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 3, 1}}}};
  m.orient_outward({0.5, 0.5, 1});
  EXPECT_EQ(m.triangles, (std::vector<core::Triangle>{{{0, 1, 2}}, {{0, 3, 1}}}));
  m.orient_outward({0.5, 0.5, -1});
  EXPECT_EQ(m.triangles, (std::vector<core::Triangle>{{{0, 1, 2}}, {{0, 1, 3}}}));
}

TEST(ParametricRoof, ColourAndMillimetres) {
  SynthFixture f(roof(".HIP_ROOF.", {"10.,6.,2."}));
  EXPECT_EQ(testing::mesh_of(synth_parametric_roof(f.bctx, f.entity(10), kLocalFrame)).color,
            (core::Rgba{0.45f, 0.35f, 0.30f, 1.0f}));
  // The slab and the lowest rise taken as given are metres.
  const std::string mm(kMillimetres);
  EXPECT_EQ(synth(mm + roof(".FLAT_ROOF.", {"10000.,6000.,2000."})), "8/12 0..10000 0..6000 0..100");
  EXPECT_EQ(synth(mm + roof(".HIP_ROOF.", {"10000.,6000.,400."})),
            "6/8 0..10000 0..6000 0..1500 (3000,3000,1500) (7000,3000,1500)");
  EXPECT_EQ(synth(mm + roof(".HIP_ROOF.", {"10000.,6000.,600."})),
            "6/8 0..10000 0..6000 0..600 (3000,3000,600) (7000,3000,600)");
}

}  // namespace
}  // namespace brelo::ifc
