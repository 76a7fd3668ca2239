// Reading pipe networks, parcels and survey records through the document loop, each from a
// generated file of about 100 MB: gravity networks of 5,000 structures and pipes each (so that
// end-point resolution by name counts), pressure pipes whose Coords polylines carry the bulk,
// parcels whose boundaries come from Line and Curve chains, and survey observation groups.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "landxml/parser.hpp"

namespace {

using namespace brelo;

// 100 MiB, 104,857,600 bytes; generate stops adding blocks once the text reaches it.
constexpr std::size_t kTarget = 100u << 20;

// Every document opens with this head and units in feet.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\">\n"
    " <Units><Imperial linearUnit=\"foot\"/></Units>\n";

// Repeats `block` (which appends one chunk and is given a running counter) until the document
// reaches the target size, between `open` and `close`.
std::string generate(const char* open, const char* close, const std::function<void(std::string&, std::size_t)>& block) {
  std::string s;
  s.reserve(kTarget + (1u << 20));
  s += kHead;
  s += open;
  // The size is checked only between blocks, so a document can pass the target by up to one block;
  // for the gravity document a block is a whole 5,000-pipe network.
  for (std::size_t i = 0; s.size() < kTarget; ++i) block(s, i);
  s += close;
  s += "</LandXML>\n";
  return s;
}

void append(std::string& s, const char* format, auto... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  s.append(buf, static_cast<std::size_t>(n));
}

const std::string& gravity_document() {
  // The counter is ignored: every block repeats the same network named Storm, with the same pipe
  // and structure names.
  static const std::string doc = generate(" <PipeNetworks>\n", " </PipeNetworks>\n", [](std::string& s, std::size_t) {
    constexpr int kCount = 5000;
    s += "  <PipeNetwork name=\"Storm\">\n   <Pipes>\n";
    // Pipe k runs from MH k to MH k+1, its inverts naming the same two, so refStart, refEnd and
    // refPnt resolve by name against structures listed after the pipes.
    for (int k = 0; k < kCount; ++k) {
      append(s,
             "    <Pipe name=\"P%d\" refStart=\"MH%d\" refEnd=\"MH%d\" slope=\"0.012\" length=\"%.2f\">"
             "<CircPipe diameter=\"1.5\" material=\"RCP\"/><Invert elev=\"%.3f\" refPnt=\"MH%d\"/>"
             "<Invert elev=\"%.3f\" refPnt=\"MH%d\"/></Pipe>\n",
             k, k, k + 1, 100.0 + k % 37, 95.0 - k * 0.001, k, 94.9 - k * 0.001, k + 1);
    }
    s += "   </Pipes>\n   <Structs>\n";
    // k <= kCount makes 5,001 structures, MH0 to MH5000, one more than the pipes, so the last
    // pipe's refEnd MH5000 exists.
    for (int k = 0; k <= kCount; ++k) {
      append(s,
             "    <Struct name=\"MH%d\" elevRefPt=\"%.3f\" elevSump=\"%.3f\"><Center>%.3f %.3f %.3f</Center>"
             "<Manhole diameter=\"4\" material=\"Precast\"/></Struct>\n",
             k, 104.0 - k * 0.001, 94.0 - k * 0.001, 5000000.0 + k * 9.7, 300000.0 + k * 4.1, 100.0 - k * 0.001);
    }
    s += "   </Structs>\n  </PipeNetwork>\n";
  });
  return doc;
}

const std::string& pressure_document() {
  static const std::string doc =
      generate(" <PressurePipeNetworks>\n  <PressurePipeNetwork name=\"Water\">\n   <PressPipes>\n",
               "   </PressPipes>\n  </PressurePipeNetwork>\n </PressurePipeNetworks>\n", [](std::string& s, std::size_t i) {
                 // Each block is one pressure pipe W i, all starting at J1, whose Coords hold 40
                 // triples on one line, the bulk of the text.
                 append(s, "    <PressPipe name=\"W%zu\" refStart=\"J1\" diameter=\"0.15\" length=\"44.7\"><Coords>", i);
                 for (int k = 0; k < 40; ++k) {
                   // Northing repeats every 9,973 pipes and advances by 1 per vertex, easting by
                   // 0.5, elevation by 0.01.
                   append(s, "%s%.3f %.3f %.3f", k == 0 ? "" : " ", 5000000.0 + static_cast<double>(i % 9973) + k,
                          300000.0 + k * 0.5, 20.0 + k * 0.01);
                 }
                 s += "</Coords></PressPipe>\n";
               });
  return doc;
}

const std::string& parcel_document() {
  static const std::string doc = generate(" <Parcels>\n", " </Parcels>\n", [](std::string& s, std::size_t i) {
    const double x = 5000000.0 + static_cast<double>(i % 100000) * 0.731;
    const double y = 300000.0 + static_cast<double>(i % 7919) * 1.129;
    append(s, "  <Parcel name=\"Lot %zu\" area=\"1957.08\"><Center>%.3f %.3f</Center><CoordGeom>\n", i, x + 15, y + 15);
    // Each parcel is a closed chain from (x, y): up 30, across 30, a clockwise curve down to (x +
    // 30, y) about (x + 30, y + 15), then back; each Start repeats the last End.
    append(s, "   <Line><Start>%.3f %.3f</Start><End>%.3f %.3f</End></Line>\n", x, y, x, y + 30);
    append(s, "   <Line><Start>%.3f %.3f</Start><End>%.3f %.3f</End></Line>\n", x, y + 30, x + 30, y + 30);
    // The curve length 47.12 is a half circle of radius 15, pi × 15.
    append(s,
           "   <Curve rot=\"cw\" radius=\"15\" length=\"47.12\"><Start>%.3f %.3f</Start><Center>%.3f %.3f</Center>"
           "<End>%.3f %.3f</End></Curve>\n",
           x + 30, y + 30, x + 30, y + 15, x + 30, y);
    append(s, "   <Line><Start>%.3f %.3f</Start><End>%.3f %.3f</End></Line>\n", x + 30, y, x, y);
    s += "  </CoordGeom></Parcel>\n";
  });
  return doc;
}

const std::string& survey_document() {
  static const std::string doc = generate(" <Survey>\n", " </Survey>\n", [](std::string& s, std::size_t i) {
    // Each block writes setup s i and observation group g i whose setupID points back at it, with
    // 50 reduced observations.
    append(s,
           "  <InstrumentSetup id=\"s%zu\" stationName=\"%zu\" instrumentHeight=\"5.25\"><InstrumentPoint>%.3f %.3f "
           "%.3f</InstrumentPoint><Backsight backsightPointRef=\"b\"><BacksightCircle horizontalCircle=\"0\"/>"
           "</Backsight></InstrumentSetup>\n  <ObservationGroup id=\"g%zu\" setupID=\"s%zu\">\n",
           i, i, 5000.0 + static_cast<double>(i % 1000), 2000.0, 100.0, i, i);
    for (int k = 0; k < 50; ++k) {
      // Azimuth steps by 7.2, so the 50 targets span 0 to 352.8, and slope distance stays 0.01
      // above horizontal distance.
      append(s,
             "   <ReducedObservation targetPointRef=\"%d\" azimuth=\"%.4f\" horizDistance=\"%.3f\" zenithAngle=\"90.1\" "
             "slopeDistance=\"%.3f\" targetHeight=\"5\"/>\n",
             k, k * 7.2, 100.0 + k, 100.01 + k);
    }
    s += "  </ObservationGroup>\n";
  });
  return doc;
}

void run(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    auto parsed = landxml::parse_land_xml_bytes(doc);
    // A failed parse aborts the whole program rather than skipping this benchmark.
    if (!parsed) std::abort();
    // Summing sizes from all four collections lets one loop serve every document kind while
    // keeping the parse result live.
    benchmark::DoNotOptimize(parsed->pipe_networks.size() + parsed->pressure_pipe_networks.size() +
                             parsed->parcels.size() + parsed->survey.has_value());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

// The document is generated in this call, before run enters its timed loop.
void BM_GravityNetworks(benchmark::State& state) { run(state, gravity_document()); }
BENCHMARK(BM_GravityNetworks)->Unit(benchmark::kMillisecond);

void BM_PressurePolylines(benchmark::State& state) { run(state, pressure_document()); }
BENCHMARK(BM_PressurePolylines)->Unit(benchmark::kMillisecond);

void BM_ParcelBoundaries(benchmark::State& state) { run(state, parcel_document()); }
BENCHMARK(BM_ParcelBoundaries)->Unit(benchmark::kMillisecond);

void BM_SurveyObservations(benchmark::State& state) { run(state, survey_document()); }
BENCHMARK(BM_SurveyObservations)->Unit(benchmark::kMillisecond);

}  // namespace
