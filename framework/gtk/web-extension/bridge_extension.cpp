// The bridge's transport inside the web process. Every document of every
// frame gets a native function that forwards a call to the web view that
// holds the page, together with the calling frame's URL, so the application
// side always knows exactly which view and which frame called, whatever the
// page claims. Each function speaks only for the document it was made for: a
// page that keeps the function of a frame's earlier document gets nothing
// through it once the frame shows another one.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fw/bridge_limits.hpp"

namespace {

WebKitWebExtension* gExtension = nullptr;

constexpr const char* kInvokeMessage = "fw-invoke";
constexpr const char* kNativeName = "__fwNativeInvoke";
constexpr const char* kOpenFeaturesMessage = "fw-open-features";
constexpr const char* kOpenDoneMessage = "fw-open-done";
constexpr const char* kEventMessage = "fw-event";
constexpr const char* kEventSinkName = "__fwNativeEventSink";
constexpr const char* kStaysMessage = "fw-stays-on-app-origin";
constexpr const char* kNavigationRefusedMessage = "fw-navigation-refused";
constexpr std::string_view kAppOrigin = "app://localhost";
// Where a refused navigation is sent instead: the app's scheme answers it
// with a failure, so the load ends and the current page stays.
constexpr const char* kRefusedNavigationUri = "app://localhost/__fw/refused-navigation";

// The pages (by id) whose main frame stays on the app's origin: the
// application names them when it starts this process and when it makes one.
std::unordered_set<guint64> gStayingPages;

// The document each frame shows now, by frame id: a new number every time a
// frame's window object is cleared for a new document.
std::unordered_map<guint64, guint64> gCurrentDocument;
guint64 gLastDocument = 0;

// The function the bridge script of a main frame's document gave for events
// from the native side, by frame id: the first one each document offers.
struct EventSink {
  guint64 document = 0;
  JSCValue* deliver = nullptr;  // a reference of ours
};
std::unordered_map<guint64, EventSink> gEventSinks;
// The main frame of each page, by page id.
std::unordered_map<guint64, guint64> gMainFrames;

void dropEventSink(guint64 frameId) {
  auto it = gEventSinks.find(frameId);
  if (it == gEventSinks.end()) return;
  if (it->second.deliver) g_object_unref(it->second.deliver);
  gEventSinks.erase(it);
}

struct FrameRef {
  GWeakRef frame;
  guint64 pageId;
  guint64 frameId;
  guint64 document;
  // The addresses of the frames that hold this document's frame, read once:
  // they stay for as long as the document does (a frame goes with its
  // parent's document).
  bool ancestorsRead = false;
  std::vector<std::string> ancestors;
};

// A script world of the extension's own: page scripts cannot reach into it,
// so what it reads of the frame tree is the engine's, whatever a page has
// replaced in its own.
WebKitScriptWorld* gOwnWorld = nullptr;

// The addresses of the frames that hold `frame`, nearest first; empty text
// for one whose address the frame may not read (another origin's page).
const std::vector<std::string>& ancestorsOf(FrameRef* ref, WebKitFrame* frame) {
  if (ref->ancestorsRead) return ref->ancestors;
  ref->ancestorsRead = true;
  if (webkit_frame_is_main_frame(frame)) return ref->ancestors;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, gOwnWorld);
  JSCValue* list = jsc_context_evaluate(context,
                                        "(function () { var found = [], w = window;"
                                        "  while (w !== w.parent) { w = w.parent; var href = '';"
                                        "    try { href = String(w.location.href); } catch (e) {}"
                                        "    found.push(href); }"
                                        "  return found; })()",
                                        -1);
  if (list && jsc_value_is_array(list)) {
    JSCValue* length = jsc_value_object_get_property(list, "length");
    const auto count = static_cast<guint>(jsc_value_to_int32(length));
    g_object_unref(length);
    for (guint i = 0; i < count; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(list, i);
      char* text = jsc_value_is_string(item) ? jsc_value_to_string(item) : nullptr;
      ref->ancestors.emplace_back(text && g_utf8_validate(text, -1, nullptr) ? text : "");
      g_free(text);
      g_object_unref(item);
    }
  } else {
    // Unread, the frame counts as held by a page that is not the app's.
    ref->ancestors.emplace_back();
  }
  if (list) g_object_unref(list);
  jsc_context_clear_exception(context);
  g_object_unref(context);
  return ref->ancestors;
}

GVariant* stringList(const std::vector<std::string>& texts) {
  std::vector<const char*> items;
  for (const auto& t : texts) items.push_back(t.c_str());
  return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
}

struct PendingCall {
  JSCValue* resolve;
  JSCValue* reject;
};

// The frame and page a function was made for, while the frame still shows
// that document; otherwise nothing (and no reference to release).
struct Caller {
  WebKitFrame* frame = nullptr;  // a new reference
  WebKitWebPage* page = nullptr;
};

Caller currentCaller(FrameRef* ref) {
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
  WebKitWebPage* page = gExtension ? webkit_web_extension_get_page(gExtension, ref->pageId) : nullptr;
  auto it = gCurrentDocument.find(ref->frameId);
  if (!frame || !page || it == gCurrentDocument.end() || it->second != ref->document) {
    if (frame) g_object_unref(frame);
    return {};
  }
  return {frame, page};
}

void rejectWith(JSCValue* reject, const char* text) {
  JSCValue* result = jsc_value_function_call(reject, G_TYPE_STRING, text, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

void settle(PendingCall* call, const char* replyJson) {
  JSCContext* context = jsc_value_get_context(call->resolve);
  JSCValue* reply = jsc_value_new_from_json(context, replyJson);
  if (reply && jsc_value_is_object(reply)) {
    const bool ok = jsc_value_object_has_property(reply, "ok");
    JSCValue* value = jsc_value_object_get_property(reply, ok ? "ok" : "err");
    JSCValue* result = jsc_value_function_call(ok ? call->resolve : call->reject, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(value);
  } else {
    rejectWith(call->reject, "the bridge answer could not be read");
  }
  if (reply) g_object_unref(reply);
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  // A call the application dropped gets no answer: its promise stays pending.
  if (reply) {
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING))
      settle(call, g_variant_get_string(params, nullptr));
    g_object_unref(reply);
  }
  if (error) g_error_free(error);
  g_object_unref(call->resolve);
  g_object_unref(call->reject);
  delete call;
}

// Text for a GVariant string: valid UTF-8, bad sequences replaced.
char* validUtf8(char* text) {
  if (g_utf8_validate(text, -1, nullptr)) return text;
  char* valid = g_utf8_make_valid(text, -1);
  g_free(text);
  return valid;
}

// send(json, resolve, reject)
void nativeSend(GPtrArray* args, gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  if (args->len < 3) return;
  auto* json = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* resolve = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* reject = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  if (!jsc_value_is_string(json)) return rejectWith(reject, "the bridge message is not a string");

  Caller caller = currentCaller(ref);
  if (!caller.frame) return rejectWith(reject, "this bridge function belongs to a page that is gone");

  char* body = validUtf8(jsc_value_to_string(json));
  if (!body || std::strlen(body) > fw::kMaxBridgeMessageBytes) {
    g_free(body);
    g_object_unref(caller.frame);
    return rejectWith(reject, "the bridge message is too large");
  }
  const char* uri = webkit_frame_get_uri(caller.frame);
  GVariant* params = g_variant_new("(sb@asst)", uri ? uri : "", webkit_frame_is_main_frame(caller.frame),
                                   stringList(ancestorsOf(ref, caller.frame)), body,
                                   static_cast<guint64>(ref->document));
  g_free(body);
  g_object_unref(caller.frame);

  auto* call = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(caller.page, webkit_user_message_new(kInvokeMessage, params), nullptr, onReply,
                                       call);
}

// report(features): tells the view that this frame is about to call
// window.open and which geometry it asks for, ahead of the engine's own
// new-window request; done() follows once window.open has returned.
void reportOpenFeatures(GPtrArray* args, gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  if (args->len < 1) return;
  auto* features = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  if (!jsc_value_is_string(features)) return;
  Caller caller = currentCaller(ref);
  if (!caller.frame) return;
  char* text = jsc_value_to_string(features);
  if (text && std::strlen(text) > fw::kMaxOpenFeaturesBytes) text[fw::kMaxOpenFeaturesBytes] = '\0';
  text = text ? validUtf8(text) : g_strdup("");
  const char* uri = webkit_frame_get_uri(caller.frame);
  GVariant* params = g_variant_new("(sb@ass)", uri ? uri : "", webkit_frame_is_main_frame(caller.frame),
                                   stringList(ancestorsOf(ref, caller.frame)), text);
  g_free(text);
  g_object_unref(caller.frame);
  webkit_web_page_send_message_to_view(caller.page, webkit_user_message_new(kOpenFeaturesMessage, params), nullptr,
                                       nullptr, nullptr);
}

void reportOpenDone(GPtrArray*, gpointer data) {
  Caller caller = currentCaller(static_cast<FrameRef*>(data));
  if (!caller.frame) return;
  g_object_unref(caller.frame);
  webkit_web_page_send_message_to_view(caller.page, webkit_user_message_new(kOpenDoneMessage, nullptr), nullptr,
                                       nullptr, nullptr);
}

// sink(deliver): the bridge script of a main frame's document hands over the
// function that runs its event callbacks; a later offer changes nothing.
void offerEventSink(GPtrArray* args, gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  if (args->len < 1) return;
  auto* deliver = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  if (!jsc_value_is_function(deliver)) return;
  Caller caller = currentCaller(ref);
  if (!caller.frame) return;
  const bool main = webkit_frame_is_main_frame(caller.frame);
  g_object_unref(caller.frame);
  if (!main) return;
  auto& sink = gEventSinks[ref->frameId];
  if (sink.document == ref->document && sink.deliver) return;
  if (sink.deliver) g_object_unref(sink.deliver);
  sink = EventSink{ref->document, JSC_VALUE(g_object_ref(deliver))};
}

// An event for one callback of the main frame's document `document`: run
// there, or dropped when the frame shows another document by now.
gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kStaysMessage) == 0) {
    gStayingPages.insert(webkit_web_page_get_id(page));
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kEventMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(tts)"))) return TRUE;
  guint64 document = 0, callback = 0;
  const char* json = nullptr;
  g_variant_get(params, "(tt&s)", &document, &callback, &json);
  auto mainFrame = gMainFrames.find(webkit_web_page_get_id(page));
  if (mainFrame == gMainFrames.end()) return TRUE;
  const guint64 frameId = mainFrame->second;
  auto current = gCurrentDocument.find(frameId);
  auto sink = gEventSinks.find(frameId);
  if (current == gCurrentDocument.end() || current->second != document || sink == gEventSinks.end() ||
      sink->second.document != document || !sink->second.deliver)
    return TRUE;
  JSCValue* deliver = JSC_VALUE(g_object_ref(sink->second.deliver));
  JSCContext* context = jsc_value_get_context(deliver);
  JSCValue* value = jsc_value_new_from_json(context, json);
  if (value) {
    JSCValue* result = jsc_value_function_call(deliver, G_TYPE_DOUBLE, static_cast<double>(callback),
                                               JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(value);
  }
  // An exception of the callback stays the page's own.
  jsc_context_clear_exception(context);
  g_object_unref(deliver);
  return TRUE;
}

bool isAppOrigin(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/');
}

// A main-frame navigation of a page that stays on the app's origin is
// stopped here, before its request leaves: a query or body the page put
// into an address elsewhere never reaches that server. The engine names the
// page's address after the navigation's target as it starts it, so a request
// for exactly that address is the navigation itself. Its request is turned
// to an address of the app that fails at once (a request dropped here would
// leave an empty page behind). The view is told, for its log.
gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  if (!gStayingPages.count(webkit_web_page_get_id(page))) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  const char* pageUri = webkit_web_page_get_uri(page);
  if (!uri || !pageUri || std::strcmp(uri, pageUri) != 0 || isAppOrigin(uri)) return FALSE;
  std::string_view shown(uri);
  shown = shown.substr(0, 1024);
  char* text = g_utf8_make_valid(shown.data(), static_cast<gssize>(shown.size()));
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kNavigationRefusedMessage, g_variant_new_take_string(text)), nullptr, nullptr,
      nullptr);
  webkit_uri_request_set_uri(request, kRefusedNavigationUri);
  return FALSE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(onPageMessage), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

FrameRef* newFrameRef(WebKitWebPage* page, WebKitFrame* frame, guint64 document) {
  auto* ref = new FrameRef{};
  g_weak_ref_init(&ref->frame, frame);
  ref->pageId = webkit_web_page_get_id(page);
  ref->frameId = webkit_frame_get_id(frame);
  ref->document = document;
  return ref;
}

void freeFrameRef(gpointer p) {
  auto* r = static_cast<FrameRef*>(p);
  g_weak_ref_clear(&r->frame);
  delete r;
}

JSCValue* nativeFunction(JSCContext* context, GCallback callback, WebKitWebPage* page, WebKitFrame* frame,
                         guint64 document) {
  return jsc_value_new_function_variadic(context, nullptr, callback, newFrameRef(page, frame, document),
                                         freeFrameRef, G_TYPE_NONE);
}

// Calls `source` (a function expression) with the given arguments and
// releases everything.
void callScript(JSCContext* context, const char* source, JSCValue* a, JSCValue* b = nullptr) {
  JSCValue* fn = jsc_context_evaluate(context, source, -1);
  JSCValue* result = b ? jsc_value_function_call(fn, JSC_TYPE_VALUE, a, JSC_TYPE_VALUE, b, G_TYPE_NONE)
                       : jsc_value_function_call(fn, JSC_TYPE_VALUE, a, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(fn);
}

// The document's own functions on its window object. They can be replaced:
// the engine keeps the window object of a frame's first, blank document for
// the page that follows it when both have the same origin, and that page must
// get functions of its own, not the blank document's (which speak for nothing
// once it is gone).
constexpr auto kReplaceable = JSC_VALUE_PROPERTY_CONFIGURABLE;

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  const guint64 document = ++gLastDocument;
  gCurrentDocument[webkit_frame_get_id(frame)] = document;
  dropEventSink(webkit_frame_get_id(frame));
  if (webkit_frame_is_main_frame(frame)) gMainFrames[webkit_web_page_get_id(page)] = webkit_frame_get_id(frame);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);

  // The built-ins these wrappers use are taken now, before any script of
  // the page can replace them.
  JSCValue* send = nativeFunction(context, G_CALLBACK(nativeSend), page, frame, document);
  JSCValue* wrap = jsc_context_evaluate(
      context,
      "(function (send) { var P = Promise;"
      "  return function (cmd, json) { return new P(function (resolve, reject) { send(json, resolve, reject); }); };"
      "})",
      -1);
  JSCValue* invoke = jsc_value_function_call(wrap, JSC_TYPE_VALUE, send, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, kNativeName, kReplaceable, invoke);
  g_object_unref(global);
  g_object_unref(invoke);
  g_object_unref(wrap);
  g_object_unref(send);

  JSCValue* report = nativeFunction(context, G_CALLBACK(reportOpenFeatures), page, frame, document);
  JSCValue* done = nativeFunction(context, G_CALLBACK(reportOpenDone), page, frame, document);
  callScript(context,
             "(function (report, done) { var open = window.open, apply = Reflect.apply, S = String, w = window;"
             "  if (typeof open !== 'function') return;"
             "  window.open = function (url, target, features) {"
             "    report(features === undefined || features === null ? '' : S(features));"
             "    try { return apply(open, w, arguments); } finally { done(); } }; })",
             report, done);
  g_object_unref(report);
  g_object_unref(done);

  JSCValue* sink = nativeFunction(context, G_CALLBACK(offerEventSink), page, frame, document);
  JSCValue* global2 = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global2, kEventSinkName, kReplaceable, sink);
  g_object_unref(global2);
  g_object_unref(sink);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  gExtension = extension;
  gOwnWorld = webkit_script_world_new();
  auto* pages = const_cast<GVariant*>(data);
  if (pages && g_variant_is_of_type(pages, G_VARIANT_TYPE("at"))) {
    gsize count = 0;
    const auto* ids = static_cast<const guint64*>(g_variant_get_fixed_array(pages, &count, sizeof(guint64)));
    gStayingPages.insert(ids, ids + count);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
