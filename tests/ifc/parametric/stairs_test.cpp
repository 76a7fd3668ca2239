#include "ifc/parametric/stairs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::kLocalFrame;
using testing::kMillimetres;
using testing::mesh_of;
using testing::num;
using testing::outline;
using testing::SynthFixture;

// Stair flight #10 with NumberOfRiser, NumberOfTreads, RiserHeight and TreadLength `steps`.
std::string stair(std::string_view steps) {
  return "#10=IFCSTAIRFLIGHT('g',$,'s',$,$,$,$,$," + std::string(steps) + ");\n";
}

std::string synth_stair(std::string_view data) {
  SynthFixture f(data);
  return outline(synth_parametric_stair_flight(f.bctx, f.entity(10), kLocalFrame));
}

TEST(ParametricStairFlight, Steps) {
  const struct {
    std::string data;
    std::string_view want;
  } cases[] = {
      {stair("3,2,0.18,0.28"), "24/36 0..0.84 0..1 0..0.54"},
      {stair("2.9,2,0.18,0.28"), "16/24 0..0.56 0..1 0..0.36"},
      {stair("IFCCOUNTMEASURE(1),$,0.18,0.28"), "8/12 0..0.28 0..1 0..0.18"},
      {stair("-1,2,0.18,0.28"), ""},
      {stair("0,2,0.18,0.28"), ""},
      {stair("0.9,2,0.18,0.28"), ""},
      {stair("$,2,0.18,0.28"), ""},
      {stair("3,2,$,0.28"), ""},
      {stair("3,2,0.18,0."), ""},
      {stair("'3',2,0.18,0.28"), ""},
      // A count no flight has gives nothing rather than exhausting memory.
      {stair("100001,2,0.18,0.28"), ""},
      {stair("1.E300,2,0.18,0.28"), ""},
      {std::string(kMillimetres) + stair("3,2,180.,280."), "24/36 0..840 0..1000 0..540"},
  };
  for (const auto& c : cases) EXPECT_EQ(synth_stair(c.data), c.want) << c.data;
}

TEST(ParametricStairFlight, SolidBlocksPerStep) {
  SynthFixture f(stair("3,2,0.18,0.28"));
  const auto out = synth_parametric_stair_flight(f.bctx, f.entity(10), kLocalFrame);
  const core::Mesh& m = mesh_of(out);
  EXPECT_EQ(m.color, (core::Rgba{0.55f, 0.55f, 0.55f, 1.0f}));
  // Step i: its first corner and its top at (i + 1)·r, triangles offset by 8·i.
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(m.vertices[8 * i].x, 0.28 * i, 1e-12);
    EXPECT_EQ(m.vertices[8 * i].z, 0.0);
    EXPECT_NEAR(m.vertices[8 * i + 6].z, 0.18 * (i + 1), 1e-12);
    EXPECT_EQ(m.triangles[12 * i], (core::Triangle{{8 * i, 8 * i + 2, 8 * i + 1}}));
  }
  EXPECT_NEAR(testing::signed_volume6(m), 6 * 0.28 * (0.18 + 0.36 + 0.54), 1e-12);
}

// The largest count still built is the bound itself.
TEST(ParametricStairFlight, RiserBound) {
  SynthFixture f(stair("100000,2,0.18,0.28"));
  const auto out = synth_parametric_stair_flight(f.bctx, f.entity(10), kLocalFrame);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(mesh_of(out).triangles.size(), 1200000u);
}

// Ramp flight #10 over the bounding boxes `boxes`.
std::string ramp(std::vector<std::string_view> boxes) {
  return testing::bounding_boxes(boxes) + "#10=IFCRAMPFLIGHT('g',$,'r',$,$,$,#5,$);\n";
}

// mesh_text and the height of the low and the high end of the slab's underside.
std::string synth_ramp(std::string_view data) {
  SynthFixture f(data);
  const auto out = synth_parametric_ramp_flight(f.bctx, f.entity(10), kLocalFrame);
  if (out.empty()) return "";
  const core::Mesh& m = mesh_of(out);
  return testing::mesh_text(m) + " rise " + num(m.vertices[1].z - m.vertices[0].z);
}

TEST(ParametricRampFlight, Slab) {
  const struct {
    std::string data;
    std::string_view want;
  } cases[] = {
      {ramp({"6.,1.5,1.2"}), "8/12 0..6 0..1.5 0..1.2 rise 1"},
      // Always run along x.
      {ramp({"1.5,6.,1.2"}), "8/12 0..6 0..1.5 0..1.2 rise 1"},
      // A box no taller than 0.3 rises 1 in 12.
      {ramp({"6.,1.5,0.3"}), "8/12 0..6 0..1.5 0..0.7 rise 0.5"},
      {ramp({"6.,1.5,$"}), "8/12 0..6 0..1.5 0..0.7 rise 0.5"},
      {ramp({"0.,1.5,1.2", "6.,1.5,1.2"}), "8/12 0..6 0..1.5 0..1.2 rise 1"},
      {ramp({"6.,$,1.2", "6.,1.5,1.2"}), ""},
      {"#10=IFCRAMPFLIGHT('g',$,'r',$,$,$,$,$);\n", ""},
      {std::string(kMillimetres) + ramp({"6000.,1500.,1200."}), "8/12 0..6000 0..1500 0..1200 rise 1000"},
      {std::string(kMillimetres) + ramp({"6000.,1500.,300."}), "8/12 0..6000 0..1500 0..700 rise 500"},
  };
  for (const auto& c : cases) EXPECT_EQ(synth_ramp(c.data), c.want) << c.data;
}

TEST(ParametricRampFlight, GreyAndOutward) {
  SynthFixture f(ramp({"6.,1.5,1.2"}));
  const auto out = synth_parametric_ramp_flight(f.bctx, f.entity(10), kLocalFrame);
  const core::Mesh& m = mesh_of(out);
  EXPECT_EQ(m.color, (core::Rgba{0.55f, 0.55f, 0.55f, 1.0f}));
  // A slab 0.2 thick measured vertically: 6 × 1.5 × 0.2.
  EXPECT_NEAR(testing::signed_volume6(m), 6 * 1.8, 1e-12);
}

}  // namespace
}  // namespace brelo::ifc
