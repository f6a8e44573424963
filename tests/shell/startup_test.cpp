// Start-up and every fatal stop, each run in a child process.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "fw/panic.hpp"
#include "tolvar/config/app_context.hpp"
#include "tolvar/embedded_assets.hpp"
#include "tolvar/shell.hpp"

namespace {

using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

tolvar::StartupSeams seamsWith(std::function<fw::AppContext(const fw::AssetTableParts&)> build) {
  auto seams = tolvar::defaultSeams();
  seams.buildContext = std::move(build);
  return seams;
}

// Exactly the given text as the whole standard error, after the report's
// first line ("thread 'main' panicked at <file>:<line>:<col>:").
std::string panicReport(const std::string& message) {
  return "^thread 'main' panicked at [^\n]+:[0-9]+:[0-9]+:\n" + message + "\n$";
}

TEST_F(Startup, ThreadCreationFailureIsFatal) {
  auto seams = tolvar::defaultSeams();
  seams.spawnThread = [](std::string, std::size_t, std::function<void()>) -> fw::Result<fw::Thread, int> {
    return fw::unexpected(EAGAIN);
  };
  EXPECT_EXIT(tolvar::runWith(seams), ExitedWithCode(101),
              panicReport("unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error 11\\)"));
}

TEST_F(Startup, ContextThreadHasAnEightMebibyteStack) {
  auto seams = tolvar::defaultSeams();
  seams.spawnThread = [](std::string name, std::size_t stack, std::function<void()>) -> fw::Result<fw::Thread, int> {
    std::fprintf(stderr, "%s %zu\n", name.c_str(), stack);
    std::_Exit(0);
  };
  EXPECT_EXIT(tolvar::runWith(seams), ExitedWithCode(0), "^tolvar-context 8388608\n$");
}

TEST_F(Startup, FatalStopWhileBuildingTheContextGivesOneLineFromTheMainThread) {
  auto seams = seamsWith([](const fw::AssetTableParts&) -> fw::AppContext { fw::panic("constant did not parse"); });
  // The context thread's own report, then exactly one line from the main thread.
  EXPECT_EXIT(tolvar::runWith(seams), ExitedWithCode(101),
              "^thread 'tolvar-context' panicked at [^\n]+:\nconstant did not parse\n"
              "the generated application context failed with a fatal stop during creation\n$");
}

TEST_F(Startup, WithoutAScreenTheApplicationCannotBeBuilt) {
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        tolvar::run();
      },
      ExitedWithCode(101), panicReport("error while running Tolvar: [^\n]+"));
}

TEST_F(Startup, AllocationFailureAbortsWithoutUnwinding) {
  EXPECT_EXIT(
      {
        try {
          volatile std::size_t huge = std::size_t{1} << 60;
          char* p = new char[huge];
          p[0] = 1;
        } catch (...) {
          std::_Exit(3);  // unwinding must not happen
        }
      },
      KilledBySignal(SIGABRT), "^memory allocation of 1152921504606846976 bytes failed\n$");
}

// These reach the event loop, so they run under a display of their own.
TEST_F(Startup, DisplayEmptyWindowListStopsBeforeAnyWindow) {
  auto seams = seamsWith([](const fw::AssetTableParts& parts) {
    auto ctx = tolvar::config::buildAppContext(parts);
    ctx.config.app.windows.clear();
    return ctx;
  });
  EXPECT_EXIT(tolvar::runWith(seams), ExitedWithCode(101),
              panicReport("index out of bounds: the len is 0 but the index is 0"));
}

TEST_F(Startup, DisplaySetupHookErrorEndsTheProcess) {
  // A definition built automatically under the same label makes the main
  // window's label taken when the setup hook runs.
  auto seams = seamsWith([](const fw::AssetTableParts& parts) {
    auto ctx = tolvar::config::buildAppContext(parts);
    ctx.config.app.windows.front().create = true;
    return ctx;
  });
  EXPECT_EXIT(tolvar::runWith(seams), ExitedWithCode(101),
              panicReport("Failed to setup app: error encountered during setup hook: "
                          "a window with label `main` already exists"));
}

TEST_F(Startup, DisplayOnlyTheFirstDefinitionIsBuiltByTheHook) {
  // A second definition that is not created automatically is ignored: the
  // program runs with exactly the one main window.
  auto seams = seamsWith([](const fw::AssetTableParts& parts) {
    auto ctx = tolvar::config::buildAppContext(parts);
    auto second = ctx.config.app.windows.front();
    second.label = "second";
    ctx.config.app.windows.push_back(second);
    return ctx;
  });
  EXPECT_EXIT(
      {
        auto builder = fw::AppBuilder::createDefault();
        builder.setup([](fw::App& app) -> fw::Result<void> {
          auto done = tolvar::setupMainWindow(app);
          if (!done) return done;
          auto labels = app.windowLabels();
          std::fprintf(stderr, "%zu %s\n", labels.size(), labels.front().c_str());
          std::_Exit(0);
        });
        auto app = std::move(builder).build(seams.buildContext(tolvar::config::embeddedAssetParts()));
        if (!app) std::_Exit(4);
        (*app)->run();
      },
      ExitedWithCode(0), "^1 main\n$");
}

}  // namespace
