// Throughput of the XML pull reader over a generated LandXML TIN of about 100 MB, from memory
// and from a file, and of the point-text path that the surface reader takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "landxml/reading.hpp"
#include "xml/reader.hpp"

namespace {

using namespace brelo;

const std::string& tin_document() {
  // The document is built once per process. Its reserve of 105 MiB covers the two 50 MiB halves
  // plus the closing tags.
  static const std::string doc = [] {
    std::string s;
    s.reserve(105u << 20);
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<LandXML xmlns=\"http://www.landxml.org/schema/LandXML-1.2\" version=\"1.2\">\n"
         " <Surfaces>\n  <Surface name=\"Bench\">\n   <Definition surfType=\"TIN\">\n    <Pnts>\n";
    // Points are written until the text passes 50 MiB, then faces until it passes 100 MiB, so the
    // two kinds of element are about equal in size.
    const std::size_t half = 50u << 20;
    std::size_t id = 0;
    char line[128];
    while (s.size() < half) {
      ++id;
      // The modulo terms vary each coordinate within a fixed range. For id 1 the line holds
      // 5000000.731, 300001.129 and 10.510.
      const int n = std::snprintf(line, sizeof line, "     <P id=\"%zu\">%.3f %.3f %.3f</P>\n", id,
                                  5000000.0 + static_cast<double>(id % 100000) * 0.731,
                                  300000.0 + static_cast<double>(id % 7919) * 1.129, 10.5 + static_cast<double>(id % 97) * 0.01);
      s.append(line, static_cast<std::size_t>(n));
    }
    s += "    </Pnts>\n    <Faces>\n";
    std::size_t f = 0;
    while (s.size() < 2 * half) {
      ++f;
      // Here id is the last point written, so a runs over 1..id and every face names an existing
      // point. For example, with id 3 and f 2, a is 3 and the face is "3 1 2".
      const std::size_t a = f % id + 1;
      const int n = std::snprintf(line, sizeof line, "     <F>%zu %zu %zu</F>\n", a, a % id + 1, (a + 1) % id + 1);
      s.append(line, static_cast<std::size_t>(n));
    }
    s += "    </Faces>\n   </Definition>\n  </Surface>\n </Surfaces>\n</LandXML>\n";
    return s;
  }();
  return doc;
}

// Every event except Eof is counted, and any read error aborts, so a broken parse never reports a
// time.
std::size_t count_events(xml::Reader& r) {
  std::size_t events = 0;
  while (true) {
    auto ev = xml::next_event(r);
    if (!ev) std::abort();
    if (ev->kind == xml::EventKind::Eof) return events;
    ++events;
  }
}

void BM_ReaderMemory(benchmark::State& state) {
  const std::string& doc = tin_document();
  for (auto _ : state) {
    // A fresh reader is made on each iteration so every pass starts at the beginning of the text.
    auto r = xml::Reader::from_memory(doc);
    benchmark::DoNotOptimize(count_events(r));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReaderMemory)->Unit(benchmark::kMillisecond);

void BM_ReaderFile(benchmark::State& state) {
  const std::string& doc = tin_document();
  // The document is written to a unique temporary file once, outside the timed loop. The file is
  // removed after the loop ends.
  char path[] = "/tmp/brelo_bench_xml_XXXXXX";
  const int fd = ::mkstemp(path);
  // A short or failed write aborts, since timing a partial file would understate the cost.
  if (fd < 0 || ::write(fd, doc.data(), doc.size()) != static_cast<ssize_t>(doc.size())) std::abort();
  ::close(fd);
  for (auto _ : state) {
    auto r = xml::Reader::open_file(path);
    if (!r) std::abort();
    benchmark::DoNotOptimize(count_events(*r));
  }
  std::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReaderFile)->Unit(benchmark::kMillisecond);

// What a surface reader does per point and face: attribute, element text, numbers.
void BM_PointTexts(benchmark::State& state) {
  const std::string& doc = tin_document();
  for (auto _ : state) {
    auto r = xml::Reader::from_memory(doc);
    double sum = 0;
    while (true) {
      auto ev = xml::next_event(r);
      if (!ev) std::abort();
      if (ev->kind == xml::EventKind::Eof) break;
      if (ev->kind != xml::EventKind::Start) continue;
      // Point elements follow the surface reader: the id attribute, then the text up to the
      // matching end tag, then three numbers. Adding z keeps the parse live.
      if (ev->local_name() == "P") {
        auto id = landxml::attr_str(*ev, "id");
        auto text = landxml::read_text(r, ev->name());
        if (!id || !text) std::abort();
        auto p = landxml::parse_point3_with(*text, landxml::PointFormat::Default);
        if (!p) std::abort();
        sum += p->z;
      } else if (ev->local_name() == "F") {
        auto text = landxml::read_text(r, ev->name());
        if (!text) std::abort();
        sum += static_cast<double>(text->size());
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_PointTexts)->Unit(benchmark::kMillisecond);

}  // namespace
