// Cost of judging one bridge call against the program's command table.
#include <benchmark/benchmark.h>

#include "fw/acl.hpp"
#include "tolvar/config/permissions.hpp"

namespace {

// Both bridge keys of the call are this same text, so the key check always passes and each
// iteration times grant matching and the service lookup.
constexpr std::string_view kKey = "0123456789abcdefghij";

// Knows one service, "notification", which handles only "notify", so a call that is granted ends
// as a service dispatch.
class Services : public fw::ServiceDirectory {
 public:
  bool hasService(std::string_view name) const override { return name == "notification"; }
  bool handles(std::string_view service, std::string_view command) const override {
    return service == "notification" && command == "notify";
  }
};

void run(benchmark::State& state, const char* window, const char* frameUrl) {
  fw::ResolvedTables tables;
  tables.allowedTable = tolvar::config::buildAllowedCommands();
  const auto authority =
      fw::newCommandAuthority(tolvar::config::buildPermissionManifests(), std::move(tables));
  const fw::Url frame = fw::Url::parse(frameUrl).value();
  const fw::AppOriginInfo app;
  const Services services;
  // The window and web view labels are the same name, and no ancestor URLs are given, so the frame
  // counts as a main frame.
  const fw::CallInput call{kKey, kKey, "plugin:notification|notify", window, window, frame};
  for (auto _ : state) {
    benchmark::DoNotOptimize(fw::checkCommandCall(*authority, app, call, services));
  }
}

void BM_CheckGrantedNotifyFromMain(benchmark::State& state) {
  run(state, "main", "app://localhost/index.html");
}
void BM_CheckRefusedFromSignInWindow(benchmark::State& state) {
  // "auth-0" matches no grant's "main" pattern and the https frame is a remote origin, so every
  // call here is refused.
  run(state, "auth-0", "https://tolvar-app.firebaseapp.com/__/auth/handler");
}
BENCHMARK(BM_CheckGrantedNotifyFromMain);
BENCHMARK(BM_CheckRefusedFromSignInWindow);

}  // namespace
