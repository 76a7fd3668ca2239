// Guards against work that grows with the square of the input: a shape is generated at n and
// at 4n, both are read in every iteration, and the counters report each time and their ratio.
// A linear step gives a ratio near 4 (n log n a little more); a quadratic one gives 16.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace brelo_bench {

// `make(n)` builds the input of size n (once per size, outside the timing); `run(input)` reads
// it and returns something to keep alive. Reports "n", "t_n", "t_4n" (seconds, the fastest of
// the iterations) and "ratio".
template <class Make, class Run>
void scaling_case(benchmark::State& state, std::size_t n, Make&& make, Run&& run) {
  // Freed memory stays with the process, so that after the first iteration neither size pays
  // the kernel for fresh pages: otherwise the 4n read, run after the n one has freed less,
  // faults in pages the n read gets back for free and the ratio measures the kernel.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, -1);
  const auto small = make(n);
  const auto large = make(4 * n);
  using clock = std::chrono::steady_clock;
  double best_small = 1e300;
  double best_large = 1e300;
  for (auto _ : state) {
    const auto t0 = clock::now();
    auto a = run(small);
    benchmark::DoNotOptimize(a);
    const auto t1 = clock::now();
    auto b = run(large);
    benchmark::DoNotOptimize(b);
    const auto t2 = clock::now();
    best_small = std::min(best_small, std::chrono::duration<double>(t1 - t0).count());
    best_large = std::min(best_large, std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["n"] = static_cast<double>(n);
  state.counters["t_n"] = best_small;
  state.counters["t_4n"] = best_large;
  state.counters["ratio"] = best_small > 0 ? best_large / best_small : 0.0;
}

}  // namespace brelo_bench
