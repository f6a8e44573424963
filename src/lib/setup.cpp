/*
 * Builds the main window from the first window definition in the configuration and routes its
 * page's new-window requests to handleNewWindowRequest, with the app handle captured by the
 * callback; an empty window list is a fatal stop, and builder errors go back to the caller.
 */
#include "fw/panic.hpp"
#include "tolvar/shell.hpp"

namespace tolvar {

fw::Result<void> setupMainWindow(fw::App& app) {
  fw::AppHandle handle = app.shared_from_this();
  const auto& windows = app.config().app.windows;
  if (windows.empty()) fw::panic("index out of bounds: the len is 0 but the index is 0");
  fw::WindowDefinition definition = windows.front();

  auto builder = fw::WindowBuilder::fromDefinition(handle, std::move(definition));
  if (!builder) return fw::unexpected(builder.error());
  builder->onNewWindow([app = std::move(handle)](fw::PopupRequest request) {
    return handleNewWindowRequest(app, std::move(request));
  });
  auto built = std::move(*builder).build();
  if (!built) return fw::unexpected(built.error());
  return {};
}

}  // namespace tolvar
