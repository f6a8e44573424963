// Benchmarks of the real embedded asset table.
//
//   bench_assets [--benchmark_filter=...]
//
// To measure another web client build, configure with -DTOLVAR_DIST_DIR=<dir>.

#include <benchmark/benchmark.h>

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

std::string moduleScriptKey() {
  for (const auto& [key, stored] : assets().listAssets()) {
    if (key.starts_with("/assets/") && key.ends_with(".js")) return std::string(key);
  }
  return "/index.html";
}

// getAsset of the module script: one lookup and a full Brotli decode into a
// fresh buffer, as every request for it does.
void BM_GetAssetModuleScript(benchmark::State& state) {
  const std::string key = moduleScriptKey();
  const auto* stored = assets().parts().files.find(key);
  std::size_t decoded = 0;
  for (auto _ : state) {
    auto bytes = assets().getAsset(key);
    decoded = bytes->size();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
  state.SetLabel(key + ": " + std::to_string(stored->size()) + " stored, " +
                 std::to_string(decoded) + " decoded");
}
BENCHMARK(BM_GetAssetModuleScript)->Unit(benchmark::kMicrosecond);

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
