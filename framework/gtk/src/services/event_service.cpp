// Events between pages and the native side. A page listens with a callback
// id its bridge script made; an emitted event reaches the listening view's
// main frame through the bridge's transport, and only the document that
// listened (the transport checks the document number), never an iframe or a
// later page.

#include <algorithm>

#include "core_services.hpp"

namespace fw::gtk {

namespace {

using nlohmann::json;

constexpr const char* kEventMessage = "fw-event";
// Listeners one web view may hold; the ones of earlier documents go first.
constexpr std::size_t kMaxListenersPerView = 4096;

bool validEventName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

Result<std::string> eventName(const Args& args) {
  FW_TRY(name, args.string("event"));
  if (!validEventName(name))
    return unexpected(args.invalid("event", "event names may only hold letters, digits, `-`, `/`, `:` and `_`"));
  return name;
}

void deliver(WebKitWebView* view, const Listener& l, std::string_view event, const json& payload) {
  std::string message = json{{"event", event}, {"id", l.id}, {"payload", payload}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
  GVariant* params = g_variant_new("(tts)", static_cast<guint64>(l.document), static_cast<guint64>(l.handler),
                                   message.c_str());
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(kEventMessage, params), nullptr, nullptr,
                                       nullptr);
}

Answer listen(AppImpl& app, const Invocation& call) {
  Args args(call);
  FW_TRY(event, eventName(args));
  FW_TRY(target, args.optionalString("target"));
  FW_TRY(handler, args.unsignedInt("handler"));
  if (!call.mainFrame) return unexpected(args.invalid("handler", "only a page's main frame can listen to events"));
  WebKitWebView* view = callerView(app, call);
  if (!view) return unexpected(args.invalid("handler", "the calling web view is gone"));
  auto& state = viewState(view);
  // Listeners of the view's earlier documents can never be reached again.
  std::erase_if(state.listeners, [&](const Listener& l) { return l.document < call.document; });
  if (state.listeners.size() >= kMaxListenersPerView)
    return unexpected(args.invalid("handler", "too many event listeners"));
  state.listeners.push_back(Listener{++state.lastListener, std::move(event), std::move(target), handler, call.document});
  return json(state.lastListener);
}

Answer unlisten(AppImpl& app, const Invocation& call) {
  Args args(call);
  FW_TRY(event, eventName(args));
  FW_TRY(id, args.unsignedInt("eventId"));
  if (WebKitWebView* view = callerView(app, call))
    std::erase_if(viewState(view).listeners, [&](const Listener& l) { return l.id == id && l.event == event; });
  return json(nullptr);
}

Answer emit(AppImpl& app, const Invocation& call) {
  Args args(call);
  FW_TRY(event, eventName(args));
  const json* payload = args.find("payload");
  emitEvent(app, event, payload ? *payload : json(nullptr));
  return json(nullptr);
}

Answer emitTo(AppImpl& app, const Invocation& call) {
  Args args(call);
  FW_TRY(target, args.string("target"));
  FW_TRY(event, eventName(args));
  auto windows = app.windowLabels();
  if (std::find(windows.begin(), windows.end(), target) == windows.end())
    return unexpected(args.invalid("target", "no window or web view `" + target + "`"));
  const json* payload = args.find("payload");
  emitEvent(app, event, payload ? *payload : json(nullptr), target);
  return json(nullptr);
}

}  // namespace

void emitEvent(AppImpl& app, std::string_view event, const json& payload, const std::optional<std::string>& target) {
  for (const auto& label : app.windowLabels()) {
    auto* w = dynamic_cast<WindowImpl*>(app.window(label).get());
    if (!w || w->destroyed || !w->view) continue;
    // The view label is the window label: one web view per window.
    for (const auto& l : viewState(w->view).listeners) {
      if (l.event != event) continue;
      if (target && l.target.value_or(label) != *target) continue;
      deliver(w->view, l, event, payload);
    }
  }
}

std::unique_ptr<Service> makeEventService() {
  return std::make_unique<TableService>("event", std::map<std::string, TableService::Handler, std::less<>>{
                                                     {"listen", listen},
                                                     {"unlisten", unlisten},
                                                     {"emit", emit},
                                                     {"emit_to", emitTo},
                                                 });
}

}  // namespace fw::gtk
