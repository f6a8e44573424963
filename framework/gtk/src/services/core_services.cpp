/*
 * Shared plumbing for the core services: it builds a service by name, reads typed arguments from
 * an invocation, and keeps each web view's ViewState attached to the view as object data. Argument
 * errors name both the argument and the command. Resource lookups go from the caller's window to
 * its view's table, and endDocument empties that table and tells every DocumentObserver service.
 * TableService looks up a command's handler and turns its Answer into a resolve or a reject.
 */
#include "core_services.hpp"

#include <cmath>

namespace fw::gtk {

namespace {

// Key under which the ViewState hangs on the web view's GObject.
constexpr const char* kViewStateKey = "fw-core-view-state";

// Any type not listed, including the integer, unsigned and float kinds, falls to the default.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "a number";
  }
}

}  // namespace

// A name with no service, such as "clipboard", gives nullptr.
std::unique_ptr<Service> makeCoreService(std::string_view name) {
  if (name == "path") return makePathService();
  if (name == "event") return makeEventService();
  if (name == "window") return makeWindowService();
  if (name == "webview") return makeWebviewService();
  if (name == "app") return makeAppService();
  if (name == "resources") return makeResourcesService();
  if (name == "image") return makeImageService();
  if (name == "menu") return makeMenuService();
  return nullptr;
}

// Gives, for example: invalid args `width` for command `new`: expected 1 to 16384 pixels.
Error Args::invalid(std::string_view key, std::string_view why) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + call_.command + "`: " + std::string(why)};
}

// A JSON null counts as absent, so {"label": null} acts like no label; when args is not an object,
// every key is absent.
const nlohmann::json* Args::find(std::string_view key) const {
  if (!call_.args.is_object()) return nullptr;
  auto it = call_.args.find(key);
  if (it == call_.args.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::string> Args::string(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return unexpected(invalid(key, "expected a string, got nothing"));
  if (!v->is_string()) return unexpected(invalid(key, "expected a string, got " + describe(*v)));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optionalString(std::string_view key) const {
  // Absent or null gives an empty optional; a present non-string fails with string()'s message.
  if (!find(key)) return std::optional<std::string>();
  FW_TRY(s, string(key));
  return std::optional<std::string>(std::move(s));
}

Result<double> Args::number(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return unexpected(invalid(key, "expected a number, got nothing"));
  if (!v->is_number()) return unexpected(invalid(key, "expected a number, got " + describe(*v)));
  double d = v->get<double>();
  if (!std::isfinite(d)) return unexpected(invalid(key, "expected a finite number"));
  return d;
}

Result<std::uint64_t> Args::unsignedInt(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return unexpected(invalid(key, "expected an unsigned integer, got nothing"));
  // A negative integer such as -1 is held as signed and is refused. A float such as 3.0 is taken
  // as 3, while 3.5 or anything above 2^53−1 is refused.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (d >= 0 && d <= 9007199254740991.0 && std::floor(d) == d) return static_cast<std::uint64_t>(d);
  }
  return unexpected(invalid(key, "expected an unsigned integer, got " + describe(*v)));
}

Result<bool> Args::boolean(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return unexpected(invalid(key, "expected a boolean, got nothing"));
  if (!v->is_boolean()) return unexpected(invalid(key, "expected a boolean, got " + describe(*v)));
  return v->get<bool>();
}

Result<std::vector<std::uint8_t>> Args::bytes(std::string_view key) const {
  const auto* v = find(key);
  if (!v || !v->is_array()) return unexpected(invalid(key, "expected an array of bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& b : *v) {
    // One bad element, such as 256 or 1.5, fails the whole array.
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return unexpected(invalid(key, "expected an array of bytes (integers 0 to 255)"));
    out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  return out;
}

Result<std::vector<std::string>> Args::strings(std::string_view key) const {
  const auto* v = find(key);
  if (!v || !v->is_array()) return unexpected(invalid(key, "expected an array of strings"));
  std::vector<std::string> out;
  for (const auto& s : *v) {
    if (!s.is_string()) return unexpected(invalid(key, "expected an array of strings"));
    out.push_back(s.get<std::string>());
  }
  return out;
}

Result<WindowImpl*> Args::window(AppImpl& app, std::string_view key) const {
  FW_TRY(label, optionalString(key));
  // With no label given, the caller's own window is used.
  std::string name = label.value_or(call_.windowLabel);
  auto w = app.window(name);
  auto* impl = dynamic_cast<WindowImpl*>(w.get());
  // A window that exists but is destroyed, or has no window, counts as missing.
  if (!impl || impl->destroyed || !impl->window) return unexpected(invalid(key, "no window `" + name + "`"));
  return impl;
}

ViewState& viewState(WebKitWebView* view) {
  auto* state = static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kViewStateKey));
  // The state is made on first use. The destroy notify deletes it when the view is freed.
  if (!state) {
    state = new ViewState;
    g_object_set_data_full(G_OBJECT(view), kViewStateKey, state, [](gpointer p) { delete static_cast<ViewState*>(p); });
  }
  return *state;
}

void endDocument(AppImpl& app, WebKitWebView* view) {
  auto& state = viewState(view);
  // A new generation makes work started for the old document, such as pending decodes and queued
  // event deliveries, see a mismatch and drop its result.
  ++state.generation;
  state.listeners.clear();
  // Moved out first: a resource's destructor may reach back into the table.
  auto resources = std::move(state.resources);
  // The member is left empty and valid before any resource destructor runs.
  state.resources.clear();
  resources.clear();
  // Every registered service is checked; only those that implement DocumentObserver are told.
  for (auto name : app.serviceNames())
    if (auto* observer = dynamic_cast<DocumentObserver*>(app.service(name))) observer->documentEnded(app, view);
}

WebKitWebView* callerView(AppImpl& app, const Invocation& call) {
  auto* w = dynamic_cast<WindowImpl*>(app.window(call.windowLabel).get());
  // Null when the window is missing or destroyed, so callers report that the web view is gone.
  return w && !w->destroyed ? w->view : nullptr;
}

Result<std::shared_ptr<Resource>> findResource(AppImpl& app, const Invocation& call, std::string_view key,
                                               std::string_view kind) {
  Args args(call);
  FW_TRY(rid, args.unsignedInt(key));
  WebKitWebView* view = callerView(app, call);
  if (!view) return unexpected(args.invalid(key, "the calling web view is gone"));
  auto& table = viewState(view).resources;
  auto it = table.find(rid);
  if (it == table.end()) return unexpected(args.invalid(key, "no resource " + std::to_string(rid)));
  // An empty kind accepts any resource, as the close command does.
  if (!kind.empty() && it->second->kind() != kind)
    return unexpected(args.invalid(key, "resource " + std::to_string(rid) + " is not " + std::string(kind)));
  return it->second;
}

void TableService::invoke(App& app, Invocation call) {
  auto it = handlers_.find(call.command);
  // An unknown command is rejected, e.g. "Command foo not found".
  if (it == handlers_.end()) return call.reject("Command " + call.command + " not found");
  Answer answer = it->second(static_cast<AppImpl&>(app), call);
  if (answer) {
    call.resolve(std::move(answer).value());
  } else {
    call.reject(answer.error().message);
  }
}

}  // namespace fw::gtk
