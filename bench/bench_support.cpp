// Throughput of the text helpers that sit in every reader's hot path.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "support/quote.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace {

// Both generated texts grow in whole chunks until they reach at least this size, so they can end
// up slightly longer. Their reserve calls add a little slack so the last chunk does not
// reallocate.
constexpr std::size_t kSize = 100u << 20;  // 100 MiB

// LandXML-like point text: numbers separated by spaces and line ends.
const std::string& number_text() {
  // The text is a function-local static, built once on first use. The ASCII check and the
  // whitespace split share it, and building it stays outside every timed loop.
  static const std::string text = [] {
    std::string s;
    s.reserve(kSize + 64);
    // The fixed seed makes the text identical from run to run, so results can be compared.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> coord(100000.0, 999999.0);
    while (s.size() < kSize) {
      for (int k = 0; k < 3; ++k) {
        // std::to_string of a double prints six decimals, so each coordinate is about thirteen
        // ASCII bytes, for example "523456.123456".
        s += std::to_string(coord(rng));
        // After every third number comes a newline plus three spaces, so the splitter sees runs of
        // mixed white space as well as single spaces.
        s += k == 2 ? "\n   " : " ";
      }
    }
    return s;
  }();
  return text;
}

// Mostly ASCII with a non-ASCII name every few hundred bytes.
const std::string& mixed_text() {
  static const std::string text = [] {
    std::string s;
    s.reserve(kSize + 256);
    // Each pass appends two lines, one holding multi-byte sequences and one pure ASCII, so the
    // UTF-8 check is forced off any all-ASCII path at regular intervals.
    while (s.size() < kSize)
      s += "<CgPoint name=\"Stra\xC3\x9F" "e \xE2\x84\x96 12\">5001234.125 612345.500 "
           "101.250</CgPoint>\n<CgPoint name=\"P2\">5001235.000 612346.000 101.000</CgPoint>\n";
    return s;
  }();
  return text;
}

void BM_CheckUtf8Ascii(benchmark::State& state) {
  const std::string& text = number_text();
  for (auto _ : state) benchmark::DoNotOptimize(brelo::support::check_utf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckUtf8Ascii)->Unit(benchmark::kMillisecond);

void BM_CheckUtf8Mixed(benchmark::State& state) {
  const std::string& text = mixed_text();
  for (auto _ : state) benchmark::DoNotOptimize(brelo::support::check_utf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckUtf8Mixed)->Unit(benchmark::kMillisecond);

void BM_WsSplit(benchmark::State& state) {
  const std::string& text = number_text();
  for (auto _ : state) {
    std::size_t bytes = 0;
    // Summing the piece sizes keeps the split from being optimised away. The reported throughput
    // still counts the whole text, white space included.
    brelo::support::WsSplit pieces(text);
    while (auto p = pieces.next()) bytes += p->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WsSplit)->Unit(benchmark::kMillisecond);

void BM_TrimShort(benchmark::State& state) {
  // The four inputs cover spaces on both sides, none at all, tab and newline, and a leading
  // multi-byte sequence.
  const std::string values[] = {"  5001234.125 ", "612345.5", "\t101.25\n", "\xC2\xA0" "7 "};
  for (auto _ : state)
    for (const auto& v : values) benchmark::DoNotOptimize(brelo::support::trim_ws(v));
  // Each iteration trims all four values, so items equal iterations times four.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(values)));
}
BENCHMARK(BM_TrimShort);

void BM_Quoted(benchmark::State& state) {
  const std::string value = "Surface \"EG\" \xE2\x80\x94 caf\xC3\xA9\te\xCC\x81";
  for (auto _ : state) benchmark::DoNotOptimize(brelo::support::quoted(value));
}
BENCHMARK(BM_Quoted);

}  // namespace
