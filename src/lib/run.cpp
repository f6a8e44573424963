/*
 * Starts the program: runWith registers the notification service and the main-window setup hook on
 * a default app builder, builds the application context on a separate thread with a large stack,
 * waits for that thread, then builds the app with the context and enters its event loop. A thread
 * that cannot be created, a context that was never produced and a failed app build each end in a
 * fatal stop, so control never comes back.
 */
#include <cstring>
#include <optional>

#include "fw/panic.hpp"
#include "fw/services/notification.hpp"
#include "tolvar/config/app_context.hpp"
#include "tolvar/embedded_assets.hpp"
#include "tolvar/shell.hpp"

namespace tolvar {

StartupSeams defaultSeams() { return {&config::buildAppContext, &fw::spawnThread}; }

void run() { runWith(defaultSeams()); }

void runWith(const StartupSeams& seams) {
  auto builder = fw::AppBuilder::createDefault();
  builder.registerService(fw::makeNotificationService());
  builder.setup(&setupMainWindow);

  // The context is built on a thread of its own with a large stack.
  std::optional<fw::AppContext> context;
  const auto& parts = config::embeddedAssetParts();
  auto thread = seams.spawnThread("tolvar-context", kContextThreadStack,
                                  [&context, &parts, build = seams.buildContext] { context.emplace(build(parts)); });
  if (!thread) {
    int code = thread.error();
    fw::panic("unable to create thread with 8MiB stack: " + std::string(std::strerror(code)) + " (os error " +
              std::to_string(code) + ")");
  }
  // An empty context means the build function stopped before emplace ran; the optional is read
  // only after the join, so the thread's write has finished by then.
  if (!thread->join() || !context)
    fw::exitFatal("the generated application context failed with a fatal stop during creation");

  auto app = std::move(builder).build(std::move(*context));
  if (!app) fw::panic("error while running Tolvar: " + app.error().message);
  (*app)->run();
  __builtin_unreachable();
}

}  // namespace tolvar
