// Benchmarks of the real embedded asset table.
//
//   bench_assets [--benchmark_filter=...]
//
// BM_GetAssetLargest and BM_RawBrotliDecodeLargest run side by side: their
// times' ratio is what serving the largest file costs over the bare decoder.
// "faults" counts the minor page faults per call.
//
// To measure another web client build, configure with -DTOLVAR_DIST_DIR=<dir>.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "fw/assets.hpp"
#include "fw/siphash.hpp"
#include "tolvar/embedded_assets.hpp"

namespace {

const fw::EmbeddedAssets& assets() {
  static const fw::EmbeddedAssets instance(tolvar::config::embeddedAssetParts());
  return instance;
}

// The largest file of the table by decoded length (the module script).
std::string largestAssetKey() {
  std::string_view largest = "/index.html";
  std::size_t most = 0;
  for (const auto& [key, stored] : assets().parts().files.entries) {
    if (stored.decodedSize > most) {
      most = stored.decodedSize;
      largest = key;
    }
  }
  return std::string(largest);
}

// Minor page faults of this thread so far.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

void describe(benchmark::State& state, const std::string& key, const fw::StoredFile& stored,
              long faults) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stored.decodedSize));
  state.counters["faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
  state.SetLabel(key + ": " + std::to_string(stored.bytes.size()) + " stored, " +
                 std::to_string(stored.decodedSize) + " decoded");
}

// getAsset of the largest file: one lookup and a full Brotli decode into a
// fresh buffer of its own, as every request for it does.
void BM_GetAssetLargest(benchmark::State& state) {
  const std::string key = largestAssetKey();
  const fw::StoredFile& stored = *assets().parts().files.find(key);
  const long before = minorFaults();
  for (auto _ : state) {
    auto bytes = assets().getAsset(key);
    benchmark::DoNotOptimize(bytes->data());
  }
  describe(state, key, stored, minorFaults() - before);
}
BENCHMARK(BM_GetAssetLargest)->Unit(benchmark::kMicrosecond);

// The decoder's floor, beside the one above: the same stored bytes through
// the library's one-shot decoder into one buffer of the right size, made once.
void BM_RawBrotliDecodeLargest(benchmark::State& state) {
  const std::string key = largestAssetKey();
  const fw::StoredFile& stored = *assets().parts().files.find(key);
  std::vector<std::uint8_t> out(stored.decodedSize);
  const long before = minorFaults();
  for (auto _ : state) {
    std::size_t size = out.size();
    const auto r =
        BrotliDecoderDecompress(stored.bytes.size(), stored.bytes.data(), &size, out.data());
    if (r != BROTLI_DECODER_RESULT_SUCCESS || size != stored.decodedSize) {
      state.SkipWithError("the stored bytes do not decode");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  describe(state, key, stored, minorFaults() - before);
}
BENCHMARK(BM_RawBrotliDecodeLargest)->Unit(benchmark::kMicrosecond);

// getAsset of the start page, the most frequent small answer.
void BM_GetAssetStartPage(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = assets().getAsset("/index.html");
    benchmark::DoNotOptimize(bytes->data());
  }
}
BENCHMARK(BM_GetAssetStartPage)->Unit(benchmark::kMicrosecond);

// The perfect-hash lookup alone (hash, displacement, one comparison), over
// every key of the table in turn.
void BM_LookupHit(benchmark::State& state) {
  std::vector<std::string> keys;
  for (const auto& [key, stored] : assets().listAssets()) keys.emplace_back(key);
  const auto& files = assets().parts().files;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(files.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_LookupHit);

void BM_LookupMiss(benchmark::State& state) {
  const auto& files = assets().parts().files;
  const std::string key = "/tasks/42";
  for (auto _ : state) benchmark::DoNotOptimize(files.find(key));
}
BENCHMARK(BM_LookupMiss);

// A whole request on a client-side route: three misses, then the start page.
void BM_ServeClientRoute(benchmark::State& state) {
  for (auto _ : state) {
    auto r = fw::serveAssetRequest(assets(), "app://localhost/tasks/42", "app://localhost");
    benchmark::DoNotOptimize(r.body.data());
  }
}
BENCHMARK(BM_ServeClientRoute)->Unit(benchmark::kMicrosecond);

}  // namespace
