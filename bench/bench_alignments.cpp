// Reading alignments through the document loop: a generated file of about 100 MB of horizontal
// geometry (lines and curves with their point children), and one of about 100 MB of cross
// sections whose PntList2D lists carry the bulk, the number-list path that roadway templates
// and profile surfaces share.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "landxml/parser.hpp"

namespace {

using namespace brelo;

// kTarget is 100 MiB, 100 × 1,048,576 = 104,857,600 bytes. Each generator checks it only between
// blocks, so the text ends a little past it: the last block plus the closing tags.
constexpr std::size_t kTarget = 100u << 20;

const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\">\n"
    " <Units><Imperial linearUnit=\"foot\"/></Units>\n <Alignments>\n";

// The static lambda builds the text once, on the first call. run's caller asks for it before the
// timed loop starts, so generation is never timed.
const std::string& geometry_document() {
  static const std::string doc = [] {
    std::string s;
    // The extra 1 MiB leaves room for the overshoot past kTarget, so the string is not regrown
    // while it fills.
    s.reserve(kTarget + (1u << 20));
    s += kHead;
    char buf[512];
    std::size_t i = 0;
    // The size is checked only between alignments, so every alignment holds all 500 elements.
    while (s.size() < kTarget) {
      s += "  <Alignment name=\"A\" staStart=\"1000\">\n   <CoordGeom>\n";
      // i keeps counting across alignments, so coordinates go on changing from one alignment to
      // the next. Even k writes a Line and odd k a Curve, which gives 250 of each per alignment.
      for (int k = 0; k < 500; ++k, ++i) {
        // x and y cycle with different periods, 100000 and 7919. At i = 100000, x is back to
        // 5000000.0 but y has index 4972, so the pairs rarely repeat.
        const double x = 5000000.0 + static_cast<double>(i % 100000) * 0.731;
        const double y = 300000.0 + static_cast<double>(i % 7919) * 1.129;
        const int n =
            (k % 2 == 0)
                ? std::snprintf(buf, sizeof buf,
                                "    <Line length=\"%.3f\"><Start>%.3f %.3f 0</Start><End>%.3f %.3f 0</End></Line>\n",
                                12.5, x, y, x + 10.0, y + 7.5)
                : std::snprintf(buf, sizeof buf,
                                "    <Curve length=\"%.3f\" radius=\"800\" rot=\"ccw\"><Start>%.3f %.3f 0</Start>"
                                "<Center>%.3f %.3f 0</Center><End>%.3f %.3f 0</End></Curve>\n",
                                31.4, x, y, x + 400.0, y - 692.8, x + 20.0, y + 24.0);
        // n is snprintf's length, so exactly the formatted line is appended.
        s.append(buf, static_cast<std::size_t>(n));
      }
      s += "   </CoordGeom>\n  </Alignment>\n";
    }
    s += " </Alignments>\n</LandXML>\n";
    return s;
  }();
  return doc;
}

const std::string& cross_section_document() {
  static const std::string doc = [] {
    std::string s;
    s.reserve(kTarget + (1u << 20));
    s += kHead;
    s += "  <Alignment name=\"A\">\n   <CrossSects>\n";
    char buf[64];
    std::size_t i = 0;
    while (s.size() < kTarget) {
      s += "    <CrossSect sta=\"1000\"><CrossSectSurf name=\"EG\"><PntList2D>";
      for (int k = 0; k < 200; ++k, ++i) {
        // The first pair has no leading blank. Offsets run from -50.0 (k = 0) to 49.5 (k = 199) in
        // steps of 0.5, and the elevation cycles with i % 997.
        const int n = std::snprintf(buf, sizeof buf, "%s%.3f %.3f", k == 0 ? "" : " ",
                                    -50.0 + k * 0.5, 100.0 + static_cast<double>(i % 997) * 0.013);
        s.append(buf, static_cast<std::size_t>(n));
      }
      s += "</PntList2D></CrossSectSurf></CrossSect>\n";
    }
    s += "   </CrossSects>\n  </Alignment>\n </Alignments>\n</LandXML>\n";
    return s;
  }();
  return doc;
}

// A failed parse aborts, so a failure is never timed as a fast run. The bytes processed are
// iterations times the document's size, which makes the report a throughput.
void run(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    auto parsed = landxml::parse_land_xml_bytes(doc);
    if (!parsed) std::abort();
    benchmark::DoNotOptimize(parsed->alignments.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_AlignmentGeometry(benchmark::State& state) { run(state, geometry_document()); }
BENCHMARK(BM_AlignmentGeometry)->Unit(benchmark::kMillisecond);

void BM_CrossSectionLists(benchmark::State& state) { run(state, cross_section_document()); }
BENCHMARK(BM_CrossSectionLists)->Unit(benchmark::kMillisecond);

}  // namespace
