// How fast the content check hashes what it reads: bytes a second on one core, for a piece of
// the size the pipeline reads at a time and for one a short recording is read in whole.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pipeline/content_hash.h"

namespace {

void hash(benchmark::State& state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  for (auto _ : state) {
    korvane::ContentHash hash;
    hash.add(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(hash.value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(hash)->Arg(64 * 1024)->Arg(256 * 1024);

BENCHMARK_MAIN();
