// The IFC reader on a generated model of 2,000 tanks written as advanced B-reps, 10,000
// advanced faces in all (cylindrical, planar and bicubic B-spline): the whole read as
// `inspect` runs it, with its throughput over the file's size and the triangles it makes.
// Beside it, one wavy B-spline sheet under 64 and 256 faces within the same four edges, which
// must end within a few times what the largest real model of the corpus takes (read in the
// same run), with the heap each read holds at its peak; and 8 and 32 flat half discs whose
// arcs each begin with a knot span shrunk to a point, whose time must grow with the discs.
//
//   bench_ifc_advanced_faces --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/report_ifc.hpp"
#include "corpus_files.hpp"
#include "heap_count.hpp"
#include "ifc/reader.hpp"
#include "ifc_model.hpp"

namespace {

using namespace brelo;

const std::string& model_text() {
  static const std::string text = bench::make_ifc_model(bench::advanced_face_counts());
  return text;
}

// Reads `text` as `inspect` does, `state`'s iterations over, with its size, speed and peak heap.
void read_whole(benchmark::State& state, const std::string& text) {
  double seconds = 0;
  std::size_t peak = 0;
  bool read = true;
  for (auto _ : state) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    const auto start = std::chrono::steady_clock::now();
    auto doc = ifc::parse_ifc_str(text);
    read = doc.has_value();
    if (doc) benchmark::DoNotOptimize(app::ifc_report("model.ifc", *doc));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, g_peak.load() - before);
  }
  const double bytes = static_cast<double>(text.size());
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["MB_per_s"] = bytes / 1e6 / (seconds / static_cast<double>(state.iterations()));
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["read"] = read ? 1.0 : 0.0;
}

void BM_AdvancedFacesRead(benchmark::State& state) { read_whole(state, model_text()); }

// The sheet under state.range(0) faces.
void BM_SheetFacesRead(benchmark::State& state) {
  read_whole(state, bench::make_sheet_model(static_cast<std::size_t>(state.range(0))));
}

// `faces` flat half discs of radius 3.81 mm in a row, each bounded by a rational quadratic
// B-spline arc and a straight edge, in one shell of one proxy; metres. Each arc starts with a
// knot span that has shrunk to a point (its first three control points one point, the span
// 3.5e-8 long), as one exporter writes them: drawn over that span, the curve gives thousands
// of copies of its first point. About 1.5 kB a face.
std::string make_half_discs_model(std::size_t faces) {
  bench::IfcWriter w(faces * 1600 + 4096);
  std::size_t g = 0;
  const auto [zdir, xdir, world, context] = bench::begin_model(w, "half_discs.ifc");
  const std::size_t m = w.add("IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)");
  const std::size_t units = w.add("IFCUNITASSIGNMENT((#%zu))", m);
  const std::size_t project =
      w.add("IFCPROJECT('%s',$,'Discs',$,$,$,$,(#%zu),#%zu)", bench::guid(++g).c_str(), context, units);
  const std::size_t site_place = w.add("IFCLOCALPLACEMENT($,#%zu)", world);
  const std::size_t site =
      w.add("IFCSITE('%s',$,'Site',$,$,#%zu,$,$,.ELEMENT.,$,$,$,$,$)", bench::guid(++g).c_str(), site_place);
  w.add("IFCRELAGGREGATES('%s',$,$,$,#%zu,(#%zu))", bench::guid(++g).c_str(), project, site);
  constexpr double r = 0.00381, y = -0.36247359820429387, z = 0.5416;
  std::vector<std::size_t> face_ids;
  for (std::size_t f = 0; f < faces; ++f) {
    const double x = -0.010952806539090264 + 0.01 * static_cast<double>(f);
    const auto point = [&](double px, double py) { return w.add("IFCCARTESIANPOINT((%.17g,%.17g,%.17g))", px, py, z); };
    const std::size_t a = point(x + r, y), b = point(x - r, y);
    const std::size_t p1 = point(x + r, y + r), p2 = point(x, y + r), p3 = point(x - r, y + r);
    const std::size_t arc = w.add(
        "IFCRATIONALBSPLINECURVEWITHKNOTS(2,(#%zu,#%zu,#%zu,#%zu,#%zu,#%zu,#%zu),.UNSPECIFIED.,.F.,.U.,(3,2,2,3),"
        "(0.,3.542515597532159E-08,0.250000035425156,0.500000016941979),.UNSPECIFIED.,(0.999999916993709,"
        "0.999999958496849,1.,0.707106781186548,1.,0.707106802840936,0.999999956691227))",
        a, a, a, p1, p2, p3, b);
    const std::size_t line = w.add("IFCPOLYLINE((#%zu,#%zu))", b, a);
    const std::size_t from = w.add("IFCVERTEXPOINT(#%zu)", a), to = w.add("IFCVERTEXPOINT(#%zu)", b);
    const std::size_t round = w.add("IFCEDGECURVE(#%zu,#%zu,#%zu,.T.)", from, to, arc);
    const std::size_t across = w.add("IFCEDGECURVE(#%zu,#%zu,#%zu,.T.)", to, from, line);
    const std::size_t e1 = w.add("IFCORIENTEDEDGE(*,*,#%zu,.T.)", round);
    const std::size_t e2 = w.add("IFCORIENTEDEDGE(*,*,#%zu,.T.)", across);
    const std::size_t loop = w.add("IFCEDGELOOP((#%zu,#%zu))", e1, e2);
    const std::size_t bound = w.add("IFCFACEOUTERBOUND(#%zu,.T.)", loop);
    const std::size_t centre = point(x, y);
    const std::size_t plane = w.add("IFCPLANE(#%zu)", w.add("IFCAXIS2PLACEMENT3D(#%zu,#%zu,#%zu)", centre, zdir, xdir));
    face_ids.push_back(w.add("IFCADVANCEDFACE((#%zu),#%zu,.T.)", bound, plane));
  }
  const std::size_t shape = bench::advanced_brep_shape(w, context, face_ids);
  const std::size_t proxy =
      w.add("IFCBUILDINGELEMENTPROXY('%s',$,'Discs',$,$,#%zu,#%zu,$,$)", bench::guid(++g).c_str(), site_place, shape);
  w.add("IFCRELCONTAINEDINSPATIALSTRUCTURE('%s',$,$,$,(#%zu),#%zu)", bench::guid(++g).c_str(), proxy, site);
  w.raw("ENDSEC;\nEND-ISO-10303-21;\n");
  return w.take();
}

// The half discs under state.range(0) faces: the time grows with the faces.
void BM_HalfDiscsRead(benchmark::State& state) {
  read_whole(state, make_half_discs_model(static_cast<std::size_t>(state.range(0))));
}

// The largest IFC file of the corpus, the yardstick of the sheets' times.
void BM_LargestCorpusModel(benchmark::State& state) {
  const auto files = bench::corpus_files("ifc");
  if (files.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  read_whole(state, *std::max_element(files.begin(), files.end(),
                                      [](const std::string& a, const std::string& b) { return a.size() < b.size(); }));
}

}  // namespace

BENCHMARK(BM_AdvancedFacesRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LargestCorpusModel)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_HalfDiscsRead)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SheetFacesRead)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
