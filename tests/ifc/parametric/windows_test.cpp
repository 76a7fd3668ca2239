#include "ifc/parametric/windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "synth_fixture.hpp"

namespace brelo::ifc {
namespace {

using testing::kLocalFrame;
using testing::kMillimetres;
using testing::num;
using testing::SynthFixture;

// "x0..x1 z0..z1 @y" per pane, "; " between panes.
std::string panes(const std::vector<core::IfcGeometry>& geometries) {
  std::string out;
  for (const core::IfcGeometry& g : geometries) {
    const core::Mesh& m = std::get<core::Mesh>(g);
    if (!out.empty()) out += "; ";
    out += num(m.vertices[0].x) + ".." + num(m.vertices[2].x) + " " + num(m.vertices[0].z) + ".." +
           num(m.vertices[2].z) + " @" + num(m.vertices[0].y);
  }
  return out;
}

// Window #10, 1.2 wide and 1.5 high, whose style #21 has the lining #20 of LiningDepth and
// the following attributes `lining` and the OperationType `operation`.
std::string window(std::string_view lining, std::string_view operation) {
  return "#10=IFCWINDOW('g',$,'w',$,$,$,$,$,1.5,1.2);\n#20=IFCWINDOWLININGPROPERTIES('l',$,$,$," + std::string(lining) +
         ",$);\n#21=IFCWINDOWSTYLE('s',$,$,$,$,(#20),$,$,.NOTDEFINED.," + std::string(operation) +
         ",.F.,.F.);\n#22=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#21);\n";
}

std::string synth(std::string_view data, std::string_view schema = "IFC2X3") {
  SynthFixture f(data, schema);
  return panes(synth_parametric_window_glass(f.bctx, f.entity(10), kLocalFrame));
}

TEST(ParametricWindow, Partitionings) {
  // Lining thickness 0.05; mullion and transom 0.1 where set.
  constexpr std::string_view kPlain = "0.1,0.05,$,$,$,$,$,$";
  constexpr std::string_view kBars = "0.1,0.05,0.1,0.1,$,$,$,$";
  const struct {
    std::string data;
    std::string_view want;
  } cases[] = {
      {window(kPlain, ".SINGLE_PANEL."), "0.05..1.15 0.05..1.45 @0.05"},
      {window("$,0.05,$,$,$,$,$,$", ".SINGLE_PANEL."), "0.05..1.15 0.05..1.45 @0.025"},
      {window(kBars, ".USERDEFINED."), "0.05..1.15 0.05..1.45 @0.05"},
      {window(kBars, "$"), "0.05..1.15 0.05..1.45 @0.05"},
      {window(kBars, ".DOUBLE_PANEL_VERTICAL."), "0.05..0.55 0.05..1.45 @0.05; 0.65..1.15 0.05..1.45 @0.05"},
      {window(kBars, ".double_panel_horizontal."), "0.05..1.15 0.05..0.7 @0.05; 0.05..1.15 0.8..1.45 @0.05"},
      // The second mullion at 0.66 of the clear width.
      {window(kBars, ".TRIPLE_PANEL_VERTICAL."),
       "0.05..0.55 0.05..1.45 @0.05; 0.65..0.726 0.05..1.45 @0.05; 0.826..1.15 0.05..1.45 @0.05"},
      // Overlapping mullions: the middle pane spans from the second's left to the first's right.
      {window("0.1,0.05,$,0.1,$,$,0.5,0.52", ".TRIPLE_PANEL_VERTICAL."),
       "0.05..0.55 0.05..1.45 @0.05; 0.572..0.65 0.05..1.45 @0.05; 0.672..1.15 0.05..1.45 @0.05"},
      // A pane squeezed to nothing is dropped.
      {window("0.1,0.05,$,0.1,$,$,$,1.", ".TRIPLE_PANEL_VERTICAL."),
       "0.05..0.55 0.05..1.45 @0.05; 0.65..1.1 0.05..1.45 @0.05"},
      {window(kBars, ".TRIPLE_PANEL_HORIZONTAL."),
       "0.05..1.15 0.05..0.7 @0.05; 0.05..1.15 0.8..0.924 @0.05; 0.05..1.15 1.024..1.45 @0.05"},
      {window(kBars, ".TRIPLE_PANEL_BOTTOM."),
       "0.05..0.55 0.8..1.45 @0.05; 0.65..1.15 0.8..1.45 @0.05; 0.05..1.15 0.05..0.7 @0.05"},
      {window(kBars, ".TRIPLE_PANEL_TOP."),
       "0.05..1.15 0.8..1.45 @0.05; 0.05..0.55 0.05..0.7 @0.05; 0.65..1.15 0.05..0.7 @0.05"},
      {window(kBars, ".TRIPLE_PANEL_LEFT."),
       "0.05..0.55 0.05..1.45 @0.05; 0.65..1.15 0.8..1.45 @0.05; 0.65..1.15 0.05..0.7 @0.05"},
      {window(kBars, ".TRIPLE_PANEL_RIGHT."),
       "0.05..0.55 0.8..1.45 @0.05; 0.05..0.55 0.05..0.7 @0.05; 0.65..1.15 0.05..1.45 @0.05"},
      // No glass without a lining thickness, or with one of half the width or more.
      {window("0.1,$,$,$,$,$,$,$", ".SINGLE_PANEL."), ""},
      {window("0.1,0.6,$,$,$,$,$,$", ".SINGLE_PANEL."), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(synth(c.data), c.want) << c.data;
}

// Three hundred windows of one style listing many property sets before its lining: the sets
// are looked through once, and each window's glass is the one it has alone.
TEST(ParametricWindow, SharedStyleLookedThroughOnce) {
  constexpr int kWindows = 300;
  std::string sets;
  for (int k = 0; k < 50; ++k) sets += "#30,";
  std::string data = "#20=IFCWINDOWLININGPROPERTIES('l',$,$,$,0.1,0.05,$,$,$,$,$,$,$,$,$,$);\n"
                     "#30=IFCPROPERTYSET('p',$,'x',$,());\n"
                     "#21=IFCWINDOWSTYLE('s',$,$,$,$,(" + sets + "#20),$,$,.NOTDEFINED.,.DOUBLE_PANEL_VERTICAL.,.F.,.F.);\n";
  std::string windows;
  const auto window_id = [](int k) { return static_cast<std::uint32_t>(1000 + k); };
  for (int k = 0; k < kWindows; ++k) {
    const std::string id = "#" + std::to_string(window_id(k));
    data += id + "=IFCWINDOW('g',$,'w',$,$,$,$,$,1.5," + std::to_string(1.0 + 0.001 * k) + ");\n";
    windows += (k ? "," : "") + id;
  }
  data += "#22=IFCRELDEFINESBYTYPE('r',$,$,$,(" + windows + "),#21);\n";
  SynthFixture shared(data);
  std::vector<std::string> glass;
  for (int k = 0; k < kWindows; ++k) glass.push_back(panes(synth_parametric_window_glass(shared.bctx, shared.entity(window_id(k)), kLocalFrame)));
  EXPECT_EQ(shared.bctx.type_linings.size(), 1u);
  EXPECT_EQ(glass[0], "0.05..0.5 0.05..1.45 @0.05; 0.5..0.95 0.05..1.45 @0.05");
  for (const int k : {0, 1, 150, kWindows - 1}) {
    SCOPED_TRACE(k);
    SynthFixture alone(data);
    EXPECT_EQ(panes(synth_parametric_window_glass(alone.bctx, alone.entity(window_id(k)), kLocalFrame)), glass[static_cast<std::size_t>(k)]);
  }
}

// Three hundred windows without their own size sharing one product shape, whose
// representation lists many other items before its bounding box: the items are looked through
// once, and each window's glass is the one it has alone.
TEST(ParametricWindow, SharedShapeBoxFoundOnce) {
  constexpr int kWindows = 300;
  std::string items;
  for (int k = 0; k < 50; ++k) items += "#1,";
  std::string data = "#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCBOUNDINGBOX(#1,0.8,0.2,2.);\n"
                     "#4=IFCSHAPEREPRESENTATION($,'Box','BoundingBox',(" + items + "#2));\n"
                     "#5=IFCPRODUCTDEFINITIONSHAPE($,$,(#4));\n"
                     "#20=IFCWINDOWLININGPROPERTIES('l',$,$,$,0.1,0.05,$,$,$,$,$,$,$,$,$,$);\n"
                     "#21=IFCWINDOWSTYLE('s',$,$,$,$,(#20),$,$,.NOTDEFINED.,.SINGLE_PANEL.,.F.,.F.);\n";
  std::string windows;
  const auto window_id = [](int k) { return static_cast<std::uint32_t>(1000 + k); };
  for (int k = 0; k < kWindows; ++k) {
    const std::string id = "#" + std::to_string(window_id(k));
    data += id + "=IFCWINDOW('g',$,'w',$,$,$,#5,$,$,$);\n";
    windows += (k ? "," : "") + id;
  }
  data += "#22=IFCRELDEFINESBYTYPE('r',$,$,$,(" + windows + "),#21);\n";
  SynthFixture shared(data);
  SynthFixture alone(data);
  const std::string want = panes(synth_parametric_window_glass(alone.bctx, alone.entity(window_id(0)), kLocalFrame));
  EXPECT_EQ(want, "0.05..0.75 0.05..1.95 @0.05");
  for (int k = 0; k < kWindows; ++k) {
    EXPECT_EQ(panes(synth_parametric_window_glass(shared.bctx, shared.entity(window_id(k)), kLocalFrame)), want) << k;
  }
  EXPECT_EQ(shared.bctx.shape_boxes.size(), 1u);
}

TEST(ParametricWindow, PaneMesh) {
  SynthFixture f(window("0.1,0.05,$,$,$,$,$,$", ".SINGLE_PANEL."));
  const auto out = synth_parametric_window_glass(f.bctx, f.entity(10), kLocalFrame);
  ASSERT_EQ(out.size(), 1u);
  const core::Mesh& m = testing::mesh_of(out);
  EXPECT_EQ(m.color, (core::Rgba{0.55f, 0.75f, 0.9f, 0.5f}));
  EXPECT_EQ(m.vertices.size(), 4u);
  EXPECT_EQ(m.triangles, (std::vector<core::Triangle>{{{0, 1, 2}}, {{0, 2, 3}}}));
}

TEST(ParametricWindow, TypesAndSizes) {
  // An IFC4 window type: partitioning at PartitioningType, the lining moved by LiningOffset.
  EXPECT_EQ(synth("#10=IFCWINDOW('g',$,'w',$,$,$,$,$,1.5,1.2,$,$,$);\n"
                  "#20=IFCWINDOWLININGPROPERTIES('l',$,$,$,0.1,0.05,$,0.1,$,$,$,$,$,0.02,$,$);\n"
                  "#21=IFCWINDOWTYPE('t',$,$,$,$,(#20),$,$,$,.WINDOW.,.DOUBLE_PANEL_VERTICAL.,$,$);\n"
                  "#22=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#21);\n",
                  "IFC4"),
            "0.05..0.55 0.05..1.45 @0.07; 0.65..1.15 0.05..1.45 @0.07");
  // The lining and the partitioning each come from the first type that has one: a door
  // style and a window style without either are passed over.
  EXPECT_EQ(synth("#10=IFCWINDOW('g',$,'w',$,$,$,$,$,1.5,1.2);\n"
                  "#20=IFCWINDOWLININGPROPERTIES('l',$,$,$,0.1,0.05,$,0.1,$,$,$,$,$);\n"
                  "#21=IFCWINDOWSTYLE('s',$,$,$,$,$,$,$,.NOTDEFINED.,$,.F.,.F.);\n"
                  "#23=IFCDOORSTYLE('d',$,$,$,$,(#20),$,$,.DOUBLE_DOOR_SINGLE_SWING.,.NOTDEFINED.,.F.,.F.);\n"
                  "#24=IFCWINDOWSTYLE('s',$,$,$,$,(#99,#20),$,$,.NOTDEFINED.,.DOUBLE_PANEL_VERTICAL.,.F.,.F.);\n"
                  "#30=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#21);\n#31=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#23);\n"
                  "#32=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#24);\n"),
            "0.05..0.55 0.05..1.45 @0.05; 0.65..1.15 0.05..1.45 @0.05");
  // Without overall sizes the bounding box of a shape representation gives them.
  const std::string boxed =
      testing::bounding_boxes({"0.9,0.2,2.1"}) +
      "#10=IFCWINDOW('g',$,'w',$,$,$,#5,$,$,$);\n#20=IFCWINDOWLININGPROPERTIES('l',$,$,$,0.1,0.05,$,$,$,$,$,$,$);\n"
      "#21=IFCWINDOWSTYLE('s',$,$,$,$,(#20),$,$,.NOTDEFINED.,.SINGLE_PANEL.,.F.,.F.);\n"
      "#22=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#21);\n";
  EXPECT_EQ(synth(boxed), "0.05..0.85 0.05..2.05 @0.05");
  // No type relation, no size: no glass.
  EXPECT_EQ(synth("#10=IFCWINDOW('g',$,'w',$,$,$,$,$,1.5,1.2);\n"), "");
  std::string unsized = window("0.1,0.05,$,$,$,$,$,$", ".SINGLE_PANEL.");
  unsized.replace(unsized.find("1.5,1.2"), 7, "$,$");
  EXPECT_EQ(synth(unsized), "");
}

TEST(ParametricWindow, BoundingBoxDims) {
  const auto dims = [](std::string_view items, std::string_view rep = "IFCSHAPEREPRESENTATION") {
    SynthFixture f("#1=IFCCARTESIANPOINT((0.,0.,0.));\n#2=IFCBOUNDINGBOX(#1,0.9,0.2,$);\n"
                   "#3=IFCBOUNDINGBOX(#1,0.,0.2,1.);\n#6=IFCBOUNDINGBOX(#1,0.8,0.2,2.);\n#7=IFCBOUNDINGBOX(#1,0.7,0.,1.9);\n"
                   "#4=" +
                   std::string(rep) + "($,'Box','BoundingBox',(" + std::string(items) +
                   "));\n#5=IFCPRODUCTDEFINITIONSHAPE($,$,(#4));\n#10=IFCWINDOW('g',$,'w',$,$,$,#5,$,$,$);\n");
    const auto d = window_bbox_dims(f.bctx, f.entity(10));
    return d ? num(d->first) + "x" + num(d->second) : std::string("none");
  };
  EXPECT_EQ(dims("#99,#1,#3,#6"), "0.8x2");
  EXPECT_EQ(dims("#7"), "0.7x1.9");  // YDim is not looked at
  EXPECT_EQ(dims("#2,#6"), "none");  // the first box lacks ZDim
  EXPECT_EQ(dims("#6", "IFCSHAPEASPECT"), "none");
}

TEST(ParametricWindow, MillimetreFile) {
  EXPECT_EQ(synth(std::string(kMillimetres) + "#10=IFCWINDOW('g',$,'w',$,$,$,$,$,1500.,1200.);\n"
                                              "#20=IFCWINDOWLININGPROPERTIES('l',$,$,$,$,50.,$,$,$,$,$,$,$);\n"
                                              "#21=IFCWINDOWSTYLE('s',$,$,$,$,(#20),$,$,.NOTDEFINED.,.SINGLE_PANEL.,.F.,.F.);\n"
                                              "#22=IFCRELDEFINESBYTYPE('r',$,$,$,(#10),#21);\n"),
            "50..1150 50..1450 @25");
}

}  // namespace
}  // namespace brelo::ifc
