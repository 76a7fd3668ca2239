// LandXML and XML shapes whose cost once grew with the square of their size: each is read at n
// and at 4n and the ratio of the times reported (near 4 when linear, 16 when quadratic). Three
// iterations, the fastest counted, so that a busy machine blurs the ratio less.
//
//   bench_scaling_landxml --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "landxml/parser.hpp"
#include "scaling.hpp"

namespace {

// The XML declaration and the root opened in the LandXML 1.2 namespace; every shape except
// root_attributes begins with it.
const char* const kHead =
    "<?xml version=\"1.0\"?>\n<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\">\n";
// Closes the root that kHead opens.
const char* const kTail = "</LandXML>\n";

// Decimal text of an index, used for ids, coordinates and name suffixes; appending ".5" or ".25"
// gives fractions, so num(3) + ".5" is "3.5".
std::string num(std::size_t i) { return std::to_string(i); }

// `open`, then `n` copies of `item(i)`, then `close`, inside the root.
template <class Item>
std::string document(const std::string& open, std::size_t n, Item&& item, const std::string& close) {
  // The text is built by appending, and item is called once for each i from 0 to n - 1 in order.
  std::string out = kHead + open;
  for (std::size_t i = 0; i < n; ++i) out += item(i);
  return out + close + kTail;
}

std::string short_pair_list(std::size_t i) {
  // Two 2D points per list: for i = 3 the text is "3 4 3.5 3.25", the points (3, 4) and (3.5,
  // 3.25).
  return "<PntList2D>" + num(i) + " " + num(i + 1) + " " + num(i) + ".5 " + num(i) + ".25</PntList2D>\n";
}

std::string short_triple_list(std::size_t i) {
  // Two 3D points per list: for i = 3 the text is "3 4 2 3.5 3.25 3", the points (3, 4, 2) and
  // (3.5, 3.25, 3).
  return "<PntList3D>" + num(i) + " " + num(i + 1) + " 2 " + num(i) + ".5 " + num(i) + ".25 3</PntList3D>\n";
}

// A minimal TIN of three points and one face that names them by id.
const std::string kSmallTin =
    "<Definition surfType=\"TIN\"><Pnts><P id=\"1\">0 0 0</P><P id=\"2\">1 0 0</P><P id=\"3\">0 1 0</P></Pnts>"
    "<Faces><F>1 2 3</F></Faces></Definition>";

std::string irregular_line_lists(std::size_t n) {
  // One IrregularLine with its Start and End, then all n PntList2D lists inside it.
  return document("<Alignments><Alignment name=\"a\" length=\"1\" staStart=\"0\"><CoordGeom>"
                  "<IrregularLine><Start>0 0</Start><End>1 1</End>\n",
                  n, short_pair_list, "</IrregularLine></CoordGeom></Alignment></Alignments>\n");
}

std::string chain_lists(std::size_t n) {
  // The CoordGeom is left empty, so the only geometry is the chain's n PntList3D lists.
  return document("<Alignments><Alignment name=\"a\"><CoordGeom/><Chain name=\"c\">\n", n, short_triple_list,
                  "</Chain></Alignment></Alignments>\n");
}

std::string source_lists(std::size_t n, const std::string& list, const std::string& kind) {
  // `list` and `kind` name the container and the element, such as "Breaklines" and "Breakline";
  // all n lists go into a single element after the small TIN.
  return document("<Surfaces><Surface name=\"s\">" + kSmallTin + "<SourceData><" + list + "><" + kind + ">\n", n,
                  short_triple_list, "</" + kind + "></" + list + "></SourceData></Surface></Surfaces>\n");
}

std::string template_lists(std::size_t n) {
  // All n PntList2D lists sit directly in one cross-section template.
  return document("<Roadways><Roadway name=\"r\"><CrossSectTmplt name=\"t\">\n", n, short_pair_list,
                  "</CrossSectTmplt></Roadway></Roadways>\n");
}

std::string coord_geom_lines(std::size_t n) {
  // Unlike irregular_line_lists, each of the n lists has an IrregularLine of its own, running
  // along y = 0 from x = i to x = i + 1 through (i.5, 0.5).
  return document("<Alignments><Alignment name=\"a\" length=\"1\" staStart=\"0\"><CoordGeom>\n", n,
                  [](std::size_t i) {
                    return "<IrregularLine><Start>" + num(i) + " 0</Start><End>" + num(i + 1) +
                           " 0</End><PntList2D>" + num(i) + ".5 0.5</PntList2D></IrregularLine>\n";
                  },
                  "</CoordGeom></Alignment></Alignments>\n");
}

std::string faces_blocks(std::size_t n) {
  std::string open = "<Surfaces><Surface name=\"s\"><Definition surfType=\"TIN\"><Pnts>\n";
  // Three more points than n / 2, so that every face below has three distinct ids to name.
  const std::size_t points = n / 2 + 3;
  for (std::size_t i = 1; i <= points; ++i) open += "<P id=\"" + num(i) + "\">" + num(i) + " " + num(i % 7) + " 0</P>\n";
  open += "</Pnts>\n";
  return document(open, n,
                  [&](std::size_t i) {
                    // a runs from 1 to points - 2, so a + 2 never passes the last id. With n = 4,
                    // points is 5 and the faces are 1 2 3, 2 3 4, 3 4 5, then 1 2 3 again.
                    const std::size_t a = i % (points - 2) + 1;
                    // Each face sits in a Faces block of its own, which gives n blocks in one
                    // Definition.
                    return "<Faces><F>" + num(a) + " " + num(a + 1) + " " + num(a + 2) + "</F></Faces>\n";
                  },
                  "</Definition></Surface></Surfaces>\n");
}

std::string small_surfaces(std::size_t n) {
  return document("<Surfaces>\n", n,
                  [](std::size_t i) { return "<Surface name=\"s" + num(i) + "\">" + kSmallTin + "</Surface>\n"; },
                  "</Surfaces>\n");
}

std::string grid_definitions(std::size_t n) {
  return document("<Surfaces><Surface name=\"s\">\n", n,
                  [](std::size_t) {
                    // The same 2 × 2 grid of four Pnt values is repeated n times within one
                    // Surface.
                    return std::string("<Definition surfType=\"grid\" rows=\"2\" cols=\"2\"><Pnt>1</Pnt><Pnt>2</Pnt>"
                                       "<Pnt>3</Pnt><Pnt>4</Pnt></Definition>\n");
                  },
                  "</Surface></Surfaces>\n");
}

// The root with n attributes of its own (`prefix` "a") or n namespace declarations ("xmlns:p").
std::string root_attributes(std::size_t n, const std::string& prefix) {
  // This root has no default namespace, so the n attributes added next are its only ones besides
  // the version.
  std::string out = "<?xml version=\"1.0\"?>\n<LandXML version=\"1.2\"";
  // For prefix "a" and i = 2 this appends  a2="urn:2"; for "xmlns:p" it appends  xmlns:p2="urn:2",
  // so every declared prefix is distinct.
  for (std::size_t i = 0; i < n; ++i) out += " " + prefix + num(i) + "=\"urn:" + num(i) + "\"";
  return out + ">\n<Units><Metric linearUnit=\"meter\"/></Units>\n</LandXML>\n";
}

void read_shape(benchmark::State& state, std::size_t n, std::string (*make)(std::size_t)) {
  // n is the smaller of the two sizes that scaling_case reads.
  brelo_bench::scaling_case(state, n, make, [](const std::string& text) {
    auto doc = brelo::landxml::parse_land_xml_bytes(text);
    // A generated text that fails to parse throws, instead of giving a time for an empty result.
    if (!doc) throw std::runtime_error("the generated input does not read");
    return doc;
  });
}

void BM_IrregularLineOfManyLists(benchmark::State& state) { read_shape(state, 100000, irregular_line_lists); }
void BM_ChainOfManyLists(benchmark::State& state) { read_shape(state, 100000, chain_lists); }
void BM_BreaklineOfManyLists(benchmark::State& state) {
  read_shape(state, 100000, [](std::size_t n) { return source_lists(n, "Breaklines", "Breakline"); });
}
void BM_BoundaryOfManyLists(benchmark::State& state) {
  read_shape(state, 100000, [](std::size_t n) { return source_lists(n, "Boundaries", "Boundary"); });
}
void BM_TemplateOfManyLists(benchmark::State& state) { read_shape(state, 100000, template_lists); }
void BM_CoordGeomOfManyIrregularLines(benchmark::State& state) { read_shape(state, 100000, coord_geom_lines); }
void BM_SurfaceOfManyFacesBlocks(benchmark::State& state) { read_shape(state, 100000, faces_blocks); }
// The base size differs per shape; 4n is read as well, so here the largest read is 80000
// definitions.
void BM_SurfaceOfManyGridDefinitions(benchmark::State& state) { read_shape(state, 20000, grid_definitions); }
void BM_ManySmallSurfaces(benchmark::State& state) { read_shape(state, 50000, small_surfaces); }
void BM_RootOfManyAttributes(benchmark::State& state) {
  read_shape(state, 250000, [](std::size_t n) { return root_attributes(n, "a"); });
}
void BM_RootOfManyNamespaces(benchmark::State& state) {
  read_shape(state, 200000, [](std::size_t n) { return root_attributes(n, "xmlns:p"); });
}

}  // namespace

BENCHMARK(BM_IrregularLineOfManyLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChainOfManyLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BreaklineOfManyLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BoundaryOfManyLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TemplateOfManyLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CoordGeomOfManyIrregularLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SurfaceOfManyFacesBlocks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SurfaceOfManyGridDefinitions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ManySmallSurfaces)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RootOfManyAttributes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RootOfManyNamespaces)->Unit(benchmark::kMillisecond)->Iterations(3);
