// Events between pages and the native side. A page listens with a callback
// id its bridge script made; an emitted event reaches the listening view's
// main frame through the bridge's transport, and only the document that
// listened (the transport checks the document number), never an iframe or a
// later page.

#include <algorithm>
#include <deque>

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

// One emit's messages on their way: the payload is written once, and each
// listener's message is made when its turn comes.
struct Delivery {
  GRef<WebKitWebView> view;
  std::uint64_t generation;
  std::uint64_t listener;
  std::uint64_t document;
  std::uint64_t handler;
};

struct Batch {
  std::string head;     // {"event":<name>,"id":
  std::string payload;  // ,"payload":<payload>}
  std::vector<Delivery> deliveries;
  std::size_t next = 0;
  std::function<void()> sent;
};

// Emits in order; only the main thread touches them.
std::deque<Batch> gBatches;
guint gPump = 0;

bool stillListening(const Delivery& d) {
  if (!g_object_get_data(G_OBJECT(d.view.get()), "fw-window")) return false;
  auto& state = viewState(d.view.get());
  if (state.generation != d.generation) return false;
  auto it = std::lower_bound(state.listeners.begin(), state.listeners.end(), d.listener,
                             [](const Listener& l, std::uint64_t id) { return l.id < id; });
  return it != state.listeners.end() && it->id == d.listener;
}

void send(const Batch& b, const Delivery& d) {
  std::string message = b.head + std::to_string(d.listener) + b.payload;
  GVariant* params = g_variant_new("(tts)", static_cast<guint64>(d.document), static_cast<guint64>(d.handler),
                                   message.c_str());
  webkit_web_view_send_message_to_page(d.view.get(), webkit_user_message_new(kEventMessage, params), nullptr,
                                       nullptr, nullptr);
}

// Sends one slice of messages; true while more are waiting. A listener that
// went away in the meantime (unlistened, or its document gone) gets nothing.
bool pumpSlice() {
  std::uint64_t bytes = 0;
  while (!gBatches.empty() && bytes < kEventSliceBytes) {
    Batch& b = gBatches.front();
    while (b.next < b.deliveries.size() && bytes < kEventSliceBytes) {
      const Delivery& d = b.deliveries[b.next++];
      if (!stillListening(d)) continue;
      send(b, d);
      bytes += b.head.size() + b.payload.size();
    }
    if (b.next < b.deliveries.size()) break;
    auto sent = std::move(b.sent);
    gBatches.pop_front();
    if (sent) sent();
  }
  return !gBatches.empty();
}

void schedulePump() {
  if (gPump || gBatches.empty()) return;
  // Below input and drawing: the window answers between slices.
  gPump = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer) -> gboolean {
        if (pumpSlice()) return G_SOURCE_CONTINUE;
        gPump = 0;
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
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

// An emit is answered once its last message is out.
Result<void> emitFor(AppImpl& app, const Invocation& call, const std::optional<std::string>& target) {
  Args args(call);
  FW_TRY(event, eventName(args));
  const json* payload = args.find("payload");
  auto resolve = call.resolve;
  auto sent = emitEvent(app, event, payload ? *payload : json(nullptr), target, [resolve] { resolve(nullptr); });
  if (!sent) return unexpected(args.invalid("payload", sent.error().message));
  return {};
}

void emit(AppImpl& app, Invocation call) {
  if (auto done = emitFor(app, call, std::nullopt); !done) call.reject(done.error().message);
}

void emitTo(AppImpl& app, Invocation call) {
  Args args(call);
  auto target = args.string("target");
  if (!target) return call.reject(target.error().message);
  auto windows = app.windowLabels();
  if (std::find(windows.begin(), windows.end(), *target) == windows.end())
    return call.reject(args.invalid("target", "no window or web view `" + *target + "`").message);
  if (auto done = emitFor(app, call, *target); !done) call.reject(done.error().message);
}

class EventService final : public Service {
 public:
  std::string_view name() const override { return "event"; }
  bool handles(std::string_view c) const override {
    return c == "listen" || c == "unlisten" || c == "emit" || c == "emit_to";
  }
  void invoke(App& base, Invocation call) override {
    auto& app = static_cast<AppImpl&>(base);
    if (call.command == "emit") return emit(app, std::move(call));
    if (call.command == "emit_to") return emitTo(app, std::move(call));
    Answer answer = call.command == "listen" ? listen(app, call) : unlisten(app, call);
    if (answer) {
      call.resolve(std::move(answer).value());
    } else {
      call.reject(answer.error().message);
    }
  }
};

}  // namespace

Result<void> emitEvent(AppImpl& app, std::string_view event, const json& payload,
                       const std::optional<std::string>& target, std::function<void()> sent) {
  Batch b;
  b.head = "{\"event\":" + json(event).dump() + ",\"id\":";
  b.payload = ",\"payload\":" + payload.dump(-1, ' ', false, json::error_handler_t::replace) + "}";
  b.sent = std::move(sent);
  for (const auto& label : app.windowLabels()) {
    auto* w = dynamic_cast<WindowImpl*>(app.window(label).get());
    if (!w || w->destroyed || !w->view) continue;
    auto& state = viewState(w->view);
    // The view label is the window label: one web view per window.
    for (const auto& l : state.listeners) {
      if (l.event != event) continue;
      if (target && l.target.value_or(label) != *target) continue;
      b.deliveries.push_back(
          Delivery{GRef<WebKitWebView>::retain(w->view), state.generation, l.id, l.document, l.handler});
    }
  }
  // Every message is counted at its largest (the longest listener id).
  const std::uint64_t message = b.head.size() + b.payload.size() + 20;
  const std::uint64_t total = deliveryBytes(message, b.deliveries.size());
  if (total > kMaxEmitBytes)
    return unexpected(Error{"the event would deliver " + std::to_string(total) + " bytes to " +
                            std::to_string(b.deliveries.size()) + " listeners, more than the " +
                            describeBytes(kMaxEmitBytes) + " one emit may deliver"});
  const bool idle = gBatches.empty();
  gBatches.push_back(std::move(b));
  // With nothing ahead of it, the first slice goes out at once.
  if (idle) pumpSlice();
  schedulePump();
  return {};
}

std::unique_ptr<Service> makeEventService() { return std::make_unique<EventService>(); }

}  // namespace fw::gtk
