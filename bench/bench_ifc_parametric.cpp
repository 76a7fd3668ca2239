// Parametric synthesis over a model of about 3 million instances (some 140 MB of text): 5,000
// walls given by their axes and material layer set usages, 5,000 windows and 2,000 doors
// given by their type's lining properties, the relationships in the proportions of real
// exports (one type relationship per type, one material association per hundred walls), and
// 3,000,000 other instances. Each element reaches its relationships through the indices, so
// the time follows the number of elements, not the size of the table.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ifc/context/context.hpp"
#include "ifc/decode/units.hpp"
#include "ifc/parametric/doors.hpp"
#include "ifc/parametric/walls.hpp"
#include "ifc/parametric/windows.hpp"
#include "ifc/step/file.hpp"
#include "ifc_model.hpp"

namespace {

using namespace brelo::ifc;
using brelo::bench::guid;
using brelo::bench::IfcWriter;
using brelo::bench::ref_list;

constexpr std::size_t kWalls = 5000;
constexpr std::size_t kWindows = 5000;
constexpr std::size_t kDoors = 2000;
constexpr std::size_t kFiller = 3'000'000;

struct Model {
  std::string text;
  StepFile file;
  std::vector<std::uint32_t> walls, windows, doors;
};

const Model& model() {
  static const Model m = [] {
    Model out;
    IfcWriter w(150'000'000);
    w.raw("ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n");
    std::size_t g = 0;
    const std::size_t mm = w.add("IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)");
    w.add("IFCUNITASSIGNMENT((#%zu))", mm);
    for (std::size_t i = 0; i < kFiller / 2; ++i) w.add("IFCCARTESIANPOINT((%zu.,%zu.,0.))", i, i % 977);

    // Walls: an axis and a body extrusion each, layer set usages shared by a hundred walls.
    const std::size_t layer_a = w.add("IFCMATERIALLAYER($,100.,$)");
    const std::size_t layer_b = w.add("IFCMATERIALLAYER($,150.,$)");
    const std::size_t set = w.add("IFCMATERIALLAYERSET((#%zu,#%zu),$)", layer_a, layer_b);
    const std::size_t usage = w.add("IFCMATERIALLAYERSETUSAGE(#%zu,.AXIS2.,.NEGATIVE.,50.)", set);
    std::vector<std::size_t> batch;
    for (std::size_t i = 0; i < kWalls; ++i) {
      const std::size_t a = w.add("IFCCARTESIANPOINT((0.,0.))");
      const std::size_t b = w.add("IFCCARTESIANPOINT((%zu.,0.))", 3000 + i % 4000);
      const std::size_t c = w.add("IFCCARTESIANPOINT((%zu.,2500.))", 3000 + i % 4000);
      const std::size_t axis = w.add("IFCPOLYLINE((#%zu,#%zu,#%zu))", a, b, c);
      const std::size_t axis_rep = w.add("IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#%zu))", axis);
      const std::size_t solid = w.add("IFCEXTRUDEDAREASOLID($,$,$,2700.)");
      const std::size_t body = w.add("IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#%zu))", solid);
      const std::size_t shape = w.add("IFCPRODUCTDEFINITIONSHAPE($,$,(#%zu,#%zu))", axis_rep, body);
      batch.push_back(w.add("IFCWALL('%s',$,'Wall',$,$,$,#%zu,$)", guid(++g).c_str(), shape));
      out.walls.push_back(static_cast<std::uint32_t>(batch.back()));
      if (batch.size() == 100) {
        w.add("IFCRELASSOCIATESMATERIAL('%s',$,$,$,%s,#%zu)", guid(++g).c_str(), ref_list(batch).c_str(), usage);
        batch.clear();
      }
    }
    for (std::size_t i = 0; i < kFiller / 2; ++i) w.add("IFCCARTESIANPOINT((%zu.,%zu.,1.))", i, i % 983);

    // Windows of ten styles and doors of five, one type relationship per style.
    const char* layouts[] = {"SINGLE_PANEL", "DOUBLE_PANEL_VERTICAL", "TRIPLE_PANEL_BOTTOM", "TRIPLE_PANEL_LEFT",
                             "DOUBLE_PANEL_HORIZONTAL"};
    for (std::size_t s = 0; s < 10; ++s) {
      const std::size_t lining =
          w.add("IFCWINDOWLININGPROPERTIES('%s',$,$,$,100.,50.,80.,80.,$,$,$,$,$)", guid(++g).c_str());
      const std::size_t style = w.add("IFCWINDOWSTYLE('%s',$,$,$,$,(#%zu),$,$,.NOTDEFINED.,.%s.,.F.,.F.)",
                                      guid(++g).c_str(), lining, layouts[s % 5]);
      batch.clear();
      for (std::size_t i = 0; i < kWindows / 10; ++i) {
        batch.push_back(w.add("IFCWINDOW('%s',$,'Window',$,$,$,$,$,1500.,1200.)", guid(++g).c_str()));
        out.windows.push_back(static_cast<std::uint32_t>(batch.back()));
      }
      w.add("IFCRELDEFINESBYTYPE('%s',$,$,$,%s,#%zu)", guid(++g).c_str(), ref_list(batch).c_str(), style);
    }
    const char* operations[] = {"SINGLE_SWING_LEFT", "DOUBLE_DOOR_SINGLE_SWING", "REVOLVING", "SLIDING_TO_LEFT",
                                "DOUBLE_SWING_RIGHT"};
    for (std::size_t s = 0; s < 5; ++s) {
      const std::size_t lining =
          w.add("IFCDOORLININGPROPERTIES('%s',$,$,$,100.,50.,$,20.,$,$,$,$,$,$,$)", guid(++g).c_str());
      const std::size_t style = w.add("IFCDOORSTYLE('%s',$,$,$,$,(#%zu),$,$,.%s.,.NOTDEFINED.,.F.,.F.)",
                                      guid(++g).c_str(), lining, operations[s]);
      batch.clear();
      for (std::size_t i = 0; i < kDoors / 5; ++i) {
        batch.push_back(w.add("IFCDOOR('%s',$,'Door',$,$,$,$,$,2100.,900.)", guid(++g).c_str()));
        out.doors.push_back(static_cast<std::uint32_t>(batch.back()));
      }
      w.add("IFCRELDEFINESBYTYPE('%s',$,$,$,%s,#%zu)", guid(++g).c_str(), ref_list(batch).c_str(), style);
    }
    w.raw("ENDSEC;\nEND-ISO-10303-21;\n");
    out.text = w.take();
    out.file = std::move(*parse_step(out.text));
    return out;
  }();
  return m;
}

std::unique_ptr<BuildContext> context(const Model& m) {
  const Ctx ctx{m.file.table.get(), SchemaVersion::Ifc2x3};
  auto bctx = std::make_unique<BuildContext>(ctx);
  bctx->length_factor = length_unit_factor(*m.file.table);
  bctx->relations = build_relations(*m.file.table);
  return bctx;
}

template <class Synth>
void run(benchmark::State& state, const std::vector<std::uint32_t>& ids, Synth synth) {
  const Model& m = model();
  const auto bctx = context(m);
  std::size_t triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (const std::uint32_t id : ids) {
      for (const auto& g : synth(*bctx, *m.file.table->find(id), brelo::core::kIdentity4)) {
        triangles += std::get<brelo::core::Mesh>(g).triangles.size();
      }
    }
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["instances"] = static_cast<double>(m.file.table->size());
  state.counters["MB"] = static_cast<double>(m.text.size()) / 1e6;
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_SynthesizeWalls(benchmark::State& state) { run(state, model().walls, synth_parametric_wall); }
// Each wall as a document build meets it: once, with a fresh context (whose memo of wall shapes
// starts empty) for each pass.
void BM_SynthesizeWallsFresh(benchmark::State& state) {
  const Model& m = model();
  std::size_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto bctx = context(m);
    state.ResumeTiming();
    triangles = 0;
    for (const std::uint32_t id : m.walls) {
      for (const auto& g : synth_parametric_wall(*bctx, *m.file.table->find(id), brelo::core::kIdentity4)) {
        triangles += std::get<brelo::core::Mesh>(g).triangles.size();
      }
    }
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
void BM_SynthesizeWindowGlass(benchmark::State& state) {
  run(state, model().windows, synth_parametric_window_glass);
}
void BM_SynthesizeDoors(benchmark::State& state) { run(state, model().doors, synth_parametric_door); }

}  // namespace

BENCHMARK(BM_SynthesizeWalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthesizeWallsFresh)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SynthesizeWindowGlass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthesizeDoors)->Unit(benchmark::kMillisecond);
