// The bridge's transport inside the web process. Every frame gets a native
// function that forwards a call to the web view that holds the page, together
// with the calling frame's URL, so the application side always knows exactly
// which view and which frame called, whatever the page claims.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace {

WebKitWebExtension* gExtension = nullptr;

constexpr const char* kInvokeMessage = "fw-invoke";
constexpr const char* kNativeName = "__fwNativeInvoke";
constexpr const char* kOpenFeaturesMessage = "fw-open-features";

struct FrameRef {
  GWeakRef frame;
  guint64 pageId;
};

struct PendingCall {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(PendingCall* call, const char* replyJson) {
  JSCContext* context = jsc_value_get_context(call->resolve);
  JSCValue* reply = jsc_value_new_from_json(context, replyJson);
  if (reply && jsc_value_is_object(reply)) {
    if (jsc_value_object_has_property(reply, "ok")) {
      JSCValue* value = jsc_value_object_get_property(reply, "ok");
      g_object_unref(jsc_value_function_call(call->resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE));
      g_object_unref(value);
    } else {
      JSCValue* value = jsc_value_object_get_property(reply, "err");
      g_object_unref(jsc_value_function_call(call->reject, JSC_TYPE_VALUE, value, G_TYPE_NONE));
      g_object_unref(value);
    }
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

// send(json, resolve, reject)
void nativeSend(GPtrArray* args, gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  if (args->len < 3) return;
  auto* json = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* resolve = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* reject = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  if (!jsc_value_is_string(json) || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;

  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref->frame));
  WebKitWebPage* page = gExtension ? webkit_web_extension_get_page(gExtension, ref->pageId) : nullptr;
  if (!frame || !page) {
    if (frame) g_object_unref(frame);
    return;
  }
  const char* uri = webkit_frame_get_uri(frame);
  char* body = jsc_value_to_string(json);
  GVariant* params = g_variant_new("(sbs)", uri ? uri : "", webkit_frame_is_main_frame(frame), body);
  g_free(body);
  g_object_unref(frame);

  auto* call = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kInvokeMessage, params), nullptr, onReply, call);
}

// report(features): tells the view which geometry the next window.open asks
// for, ahead of the engine's own new-window request.
void reportOpenFeatures(GPtrArray* args, gpointer data) {
  auto* ref = static_cast<FrameRef*>(data);
  if (args->len < 1 || !gExtension) return;
  auto* features = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  WebKitWebPage* page = webkit_web_extension_get_page(gExtension, ref->pageId);
  if (!page || !jsc_value_is_string(features)) return;
  char* text = jsc_value_to_string(features);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kOpenFeaturesMessage, g_variant_new_string(text)),
                                       nullptr, nullptr, nullptr);
  g_free(text);
}

FrameRef* newFrameRef(WebKitWebPage* page, WebKitFrame* frame) {
  auto* ref = new FrameRef{};
  g_weak_ref_init(&ref->frame, frame);
  ref->pageId = webkit_web_page_get_id(page);
  return ref;
}

void freeFrameRef(gpointer p) {
  auto* r = static_cast<FrameRef*>(p);
  g_weak_ref_clear(&r->frame);
  delete r;
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* send = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(nativeSend),
                                                   newFrameRef(page, frame), freeFrameRef, G_TYPE_NONE);
  JSCValue* wrap = jsc_context_evaluate(
      context,
      "(function (send) { return function (cmd, json) {"
      "  return new Promise(function (resolve, reject) { send(String(json), resolve, reject); }); }; })",
      -1);
  JSCValue* invoke = jsc_value_function_call(wrap, JSC_TYPE_VALUE, send, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, kNativeName, static_cast<JSCValuePropertyFlags>(0), invoke);
  g_object_unref(global);
  g_object_unref(invoke);
  g_object_unref(wrap);
  g_object_unref(send);

  JSCValue* report = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(reportOpenFeatures),
                                                     newFrameRef(page, frame), freeFrameRef, G_TYPE_NONE);
  JSCValue* wrapOpen = jsc_context_evaluate(
      context,
      "(function (report) { var open = window.open; if (typeof open !== 'function') return;"
      "  window.open = function (url, target, features) {"
      "    report(features === undefined || features === null ? '' : String(features));"
      "    return open.apply(window, arguments); }; })",
      -1);
  g_object_unref(jsc_value_function_call(wrapOpen, JSC_TYPE_VALUE, report, G_TYPE_NONE));
  g_object_unref(wrapOpen);
  g_object_unref(report);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  gExtension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   nullptr);
}
