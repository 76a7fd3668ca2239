// Context and scene steps that must grow with the input, not its square: each shape is read
// through the IFC reader at n and 4n and the ratio of the two times reported (about 4 when
// linear, 16 when quadratic).
//  - an alignment of n horizontal, n vertical and n cant segments, its centreline and rails
//    sampled at every station;
//  - n referents placed linearly along an alignment of n segments, half of them through its
//    gradient curve (heights from the vertical layout);
//  - a chain of n local placements closed into a cycle, n/10 products placed on it;
//  - n products on IfcGridPlacements over two axes drawn as polylines of n and n/4 points,
//    each on a crossing of its own, at one of four pairs of offsets;
//  - one representation map of n items, each styled with its own colour.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/ifc_document.hpp"
#include "ifc/reader.hpp"
#include "scaling.hpp"

namespace {

using namespace brelo;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s(buf);
  if (s.find_first_of(".eEn") == std::string::npos) s += '.';
  return s;
}

std::string ref(std::size_t id) { return "#" + std::to_string(id); }

// A project, a site #11 at the origin placed by #10, and the unit and context the shapes use.
std::string head(const char* schema) {
  return std::string("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n") +
         "FILE_SCHEMA(('" + schema + "'));\nENDSEC;\nDATA;\n" +
         "#1=IFCPROJECT('0000000000000000000001',$,'p',$,$,$,$,(#4),#9);\n"
         "#2=IFCCARTESIANPOINT((0.,0.,0.));\n#3=IFCAXIS2PLACEMENT3D(#2,$,$);\n"
         "#4=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-5,#3,$);\n"
         "#5=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n#6=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n"
         "#9=IFCUNITASSIGNMENT((#5,#6));\n#10=IFCLOCALPLACEMENT($,#3);\n"
         "#11=IFCSITE('0000000000000000000002',$,'s',$,$,#10,$,$,.ELEMENT.,$,$,$,$,$);\n"
         "#12=IFCRELAGGREGATES('0000000000000000000003',$,$,$,#1,(#11));\n";
}

const char* const kTail = "ENDSEC;\nEND-ISO-10303-21;\n";

// The products `ids`, contained in the site by #30.
std::string contained(const std::string& ids) {
  return "#30=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000004',$,$,$,(" + ids + "),#11);\n";
}

// A unit cube extruded from a square, as product shape #44.
const char* const kCube =
    "#40=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);\n#41=IFCDIRECTION((0.,0.,1.));\n"
    "#42=IFCEXTRUDEDAREASOLID(#40,$,#41,1.);\n#43=IFCSHAPEREPRESENTATION(#4,'Body','SweptSolid',(#42));\n"
    "#44=IFCPRODUCTDEFINITIONSHAPE($,$,(#43));\n";

// Alignment #20 of n lines of 10 along x, n parabolic vertical segments and n cant transitions,
// its gradient curve #25; `referents` referents along it at #1000000 on.
std::string alignment(std::size_t n, std::size_t referents) {
  std::string t = head("IFC4X3_ADD2");
  // The alignment's shape names its gradient curve, which draws nothing here, so its centreline
  // and rails are sampled from the layouts.
  t += "#20=IFCALIGNMENT('0000000000000000000005',$,'a',$,$,#10,#28,$);\n"
       "#27=IFCSHAPEREPRESENTATION(#4,'Axis','Curve3D',(#25));\n#28=IFCPRODUCTDEFINITIONSHAPE($,$,(#27));\n"
       "#21=IFCALIGNMENTHORIZONTAL('0000000000000000000006',$,$,$,$,$,$);\n"
       "#22=IFCALIGNMENTVERTICAL('0000000000000000000007',$,$,$,$,$,$);\n"
       "#23=IFCALIGNMENTCANT('0000000000000000000008',$,$,$,$,$,$,1.435);\n"
       "#24=IFCRELNESTS('0000000000000000000009',$,$,$,#20,(#21,#22,#23));\n"
       "#25=IFCGRADIENTCURVE((),.F.,#21,$);\n";
  t += kCube;
  std::string products = "#20";
  for (std::size_t i = 0; i < referents; ++i) products += "," + ref(1000000 + 10 * i);
  t += contained(products);
  std::string lists[3];
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t b = 100 + 10 * i;
    const double s = 10.0 * static_cast<double>(i);
    t += ref(b) + "=IFCCARTESIANPOINT((" + num(s) + ",0.));\n";
    t += ref(b + 1) + "=IFCALIGNMENTHORIZONTALSEGMENT($,$," + ref(b) + ",0.,0.,0.,10.,$,.LINE.);\n";
    t += ref(b + 2) + "=IFCALIGNMENTSEGMENT('g',$,$,$,$,$,$," + ref(b + 1) + ");\n";
    t += ref(b + 3) + "=IFCALIGNMENTVERTICALSEGMENT($,$," + num(s) + ",10.," + num(0.01 * double(i % 7)) +
         ",0.01,0.02,$,.PARABOLICARC.);\n";
    t += ref(b + 4) + "=IFCALIGNMENTSEGMENT('g',$,$,$,$,$,$," + ref(b + 3) + ");\n";
    t += ref(b + 5) + "=IFCALIGNMENTCANTSEGMENT($,$," + num(s) + ",10.,0.," + num(0.01 * double(i % 5)) +
         ",0.,0.,.LINEARTRANSITION.);\n";
    t += ref(b + 6) + "=IFCALIGNMENTSEGMENT('g',$,$,$,$,$,$," + ref(b + 5) + ");\n";
    for (std::size_t k = 0; k < 3; ++k) lists[k] += (i ? "," : "") + ref(b + 2 + 2 * k);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    t += ref(31 + k) + "=IFCRELNESTS('000000000000000000000" + std::to_string(k) + "',$,$,$," + ref(21 + k) + ",(" +
         lists[k] + "));\n";
  }
  for (std::size_t i = 0; i < referents; ++i) {
    const std::size_t b = 1000000 + 10 * i;
    const double d = static_cast<double>(i) * 10.0 * static_cast<double>(n) / static_cast<double>(referents) + 3.3;
    t += ref(b + 1) + "=IFCPOINTBYDISTANCEEXPRESSION(" + num(d) + ",0.5,0.,$," + (i % 2 ? "#25" : "#21") + ");\n";
    t += ref(b + 2) + "=IFCAXIS2PLACEMENTLINEAR(" + ref(b + 1) + ",$,$);\n";
    t += ref(b + 3) + "=IFCLINEARPLACEMENT(#10," + ref(b + 2) + ",$);\n";
    t += ref(b) + "=IFCREFERENT('r',$,'" + std::to_string(i) + "',$,$," + ref(b + 3) + ",#44,.STATION.);\n";
  }
  return t + kTail;
}

// Local placements #100.. each relative to the next, the last to the first, all one step of
// 1 along x; a product on every tenth.
std::string placement_cycle(std::size_t n) {
  std::string t = head("IFC4");
  t += kCube;
  t += "#50=IFCCARTESIANPOINT((1.,0.,0.));\n#51=IFCAXIS2PLACEMENT3D(#50,$,$);\n";
  for (std::size_t i = 0; i < n; ++i) t += ref(100 + i) + "=IFCLOCALPLACEMENT(" + ref(100 + (i + 1) % n) + ",#51);\n";
  std::string products;
  for (std::size_t k = 0; k < n / 10; ++k) {
    const std::size_t p = 100 + n + 10 + k;
    t += ref(p) + "=IFCBUILDINGELEMENTPROXY('p',$,$,$,$," + ref(100 + 10 * k) + ",#44,$,$);\n";
    products += (k ? "," : "") + ref(p);
  }
  return t + contained(products) + kTail;
}

// Axis A zigzags along x through n points, axis 1 runs up x = n / 2 through n / 4 points (the
// crossing of 4n and n points still within the pairs tried); n columns stand on crossings of
// their own, the axes moved by one of four offsets.
std::string grid_of_polylines(std::size_t n) {
  std::string t = head("IFC4");
  t += kCube;
  std::string lists[2];
  std::size_t id = 100;
  const double half = static_cast<double>(n) / 2.0;
  for (std::size_t i = 0; i < n; ++i, ++id) {
    t += ref(id) + "=IFCCARTESIANPOINT((" + num(double(i)) + "," + num(0.25 * double(i % 2)) + "));\n";
    lists[0] += (i ? "," : "") + ref(id);
  }
  for (std::size_t i = 0; i < n / 4; ++i, ++id) {
    t += ref(id) + "=IFCCARTESIANPOINT((" + num(half + 0.1 + 0.25 * double(i % 2)) + "," + num(4.0 * double(i) - half) +
         "));\n";
    lists[1] += (i ? "," : "") + ref(id);
  }
  t += "#60=IFCPOLYLINE((" + lists[0] + "));\n#61=IFCPOLYLINE((" + lists[1] + "));\n";
  t += "#62=IFCGRIDAXIS('A',#60,.T.);\n#63=IFCGRIDAXIS('1',#61,.T.);\n"
       "#64=IFCGRID('000000000000000000000G',$,$,$,$,#10,$,(#62),(#63),$,$);\n";
  std::string products = "#64";
  for (std::size_t k = 0; k < n; ++k, id += 3) {
    const double offset = 0.5 * double(k % 4);
    t += ref(id) + "=IFCVIRTUALGRIDINTERSECTION((#62,#63),(" + num(offset) + "," + num(-offset) + ",0.));\n";
    t += ref(id + 1) + "=IFCGRIDPLACEMENT(" + ref(id) + ",$);\n";
    t += ref(id + 2) + "=IFCCOLUMN('c',$,$,$,$," + ref(id + 1) + ",#44,$,$);\n";
    products += "," + ref(id + 2);
  }
  return t + contained(products) + kTail;
}

// One representation map of n unit cubes, each styled with its own colour, instanced once.
std::string coloured_map(std::size_t n) {
  std::string t = head("IFC4");
  t += "#40=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);\n#41=IFCDIRECTION((0.,0.,1.));\n";
  std::string items;
  for (std::size_t i = 0, id = 100; i < n; ++i, id += 7) {
    t += ref(id) + "=IFCCARTESIANPOINT((" + num(2.0 * double(i % 100)) + "," + num(2.0 * double(i / 100)) + ",0.));\n";
    t += ref(id + 1) + "=IFCAXIS2PLACEMENT3D(" + ref(id) + ",$,$);\n";
    t += ref(id + 2) + "=IFCEXTRUDEDAREASOLID(#40," + ref(id + 1) + ",#41,1.);\n";
    t += ref(id + 3) + "=IFCCOLOURRGB($," + num(double(i % 256) / 255.0) + "," + num(double(i / 256 % 256) / 255.0) +
         "," + num(double(i / 65536 % 256) / 255.0) + ");\n";
    t += ref(id + 4) + "=IFCSURFACESTYLERENDERING(" + ref(id + 3) + ",0.,$,$,$,$,$,$,.NOTDEFINED.);\n";
    t += ref(id + 5) + "=IFCSURFACESTYLE($,.BOTH.,(" + ref(id + 4) + "));\n";
    t += ref(id + 6) + "=IFCSTYLEDITEM(" + ref(id + 2) + ",(" + ref(id + 5) + "),$);\n";
    items += (i ? "," : "") + ref(id + 2);
  }
  t += "#50=IFCSHAPEREPRESENTATION(#4,'Body','SweptSolid',(" + items + "));\n";
  t += "#51=IFCREPRESENTATIONMAP(#3,#50);\n#52=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#2,$,$);\n"
       "#53=IFCMAPPEDITEM(#51,#52);\n#54=IFCSHAPEREPRESENTATION(#4,'Body','MappedRepresentation',(#53));\n"
       "#55=IFCPRODUCTDEFINITIONSHAPE($,$,(#54));\n#56=IFCLOCALPLACEMENT(#10,#3);\n"
       "#57=IFCBUILDINGELEMENTPROXY('x',$,$,$,$,#56,#55,$,$);\n";
  return t + contained("#57") + kTail;
}

std::size_t read(const std::string& text) {
  auto doc = ifc::parse_ifc_str(text);
  return doc ? core::triangle_count(*doc) : 0;
}

void BM_AlignmentStations(benchmark::State& state) {
  brelo_bench::scaling_case(state, 20'000, [](std::size_t n) { return alignment(n, 0); }, read);
}
BENCHMARK(BM_AlignmentStations)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ReferentsAlongAlignment(benchmark::State& state) {
  brelo_bench::scaling_case(state, 20'000, [](std::size_t n) { return alignment(n, n); }, read);
}
BENCHMARK(BM_ReferentsAlongAlignment)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PlacementCycle(benchmark::State& state) {
  brelo_bench::scaling_case(state, 10'000, placement_cycle, read);
}
BENCHMARK(BM_PlacementCycle)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GridOfPolylines(benchmark::State& state) {
  brelo_bench::scaling_case(state, 1000, grid_of_polylines, read);
}
BENCHMARK(BM_GridOfPolylines)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ColouredMap(benchmark::State& state) {
  brelo_bench::scaling_case(state, 10'000, coloured_map, read);
}
BENCHMARK(BM_ColouredMap)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
