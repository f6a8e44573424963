// The application side of the bridge: a call arrives from the web-process
// extension on the web view that holds the calling page, with the calling
// frame's URL and those of the frames that hold it; it is checked against the
// command authority and handed to the service that handles it.

#include "bridge.hpp"

#include <cstring>

#include "fw/bridge_protocol.hpp"
#include "fw/popup_features.hpp"
#include "fw/stderr_lines.hpp"

namespace fw::gtk {

namespace {

constexpr const char* kInvokeMessage = "fw-invoke";
constexpr const char* kOpenFeaturesMessage = "fw-open-features";
constexpr const char* kOpenDoneMessage = "fw-open-done";

// Answers one call, once, from the main thread.
class Reply {
 public:
  explicit Reply(WebKitUserMessage* message) : message_(GRef<WebKitUserMessage>::retain(message)) {}

  void send(std::string body) {
    struct Job {
      GRef<WebKitUserMessage> message;
      std::string body;
    };
    auto* job = new Job{message_, std::move(body)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
          auto* j = static_cast<Job*>(p);
          webkit_user_message_send_reply(j->message.get(),
                                         webkit_user_message_new("fw-reply", g_variant_new_string(j->body.c_str())));
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<Job*>(p); });
  }

 private:
  GRef<WebKitUserMessage> message_;
};

class Directory final : public ServiceDirectory {
 public:
  explicit Directory(const AppImpl& app) : app_(app) {}
  bool hasService(std::string_view name) const override { return app_.service(name) != nullptr; }
  bool handles(std::string_view service, std::string_view command) const override {
    Service* s = app_.service(service);
    return s && s->handles(command);
  }

 private:
  const AppImpl& app_;
};


// The addresses of the frames that hold a calling frame, as its web process
// read them (nearest first).
std::vector<std::string> ancestorList(GVariant* list) {
  std::vector<std::string> ancestors;
  gsize count = 0;
  const char** items = g_variant_get_strv(list, &count);
  for (gsize i = 0; i < count; ++i) ancestors.emplace_back(items[i]);
  g_free(items);
  return ancestors;
}

// Whether a frame is one of the application's own pages, held only by its own pages.
bool isAppFrame(const char* uri, const std::vector<std::string>& ancestors) {
  auto url = Url::parse(uri ? uri : "");
  if (!url) return false;
  AppOriginInfo origin;
  origin.assetScheme = kAssetScheme;
  return classifyFrameOrigin(origin, *url, ancestors).isLocal();
}

}  // namespace

gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* window = static_cast<WindowImpl*>(data);
  const char* name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, kOpenFeaturesMessage) == 0) {
    // Only the application's own frames may open a window, and so only they
    // announce one; an announcement from any other frame cancels the last.
    window->pendingPopupGeometry.reset();
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(sbass)"))) {
      const char* frameUri = nullptr;
      gboolean mainFrame = FALSE;
      GVariant* ancestors = nullptr;
      const char* features = nullptr;
      g_variant_get(params, "(&sb@as&s)", &frameUri, &mainFrame, &ancestors, &features);
      if (isAppFrame(frameUri, ancestorList(ancestors))) window->pendingPopupGeometry = parsePopupFeatures(features);
      g_variant_unref(ancestors);
    }
    return TRUE;
  }
  if (g_strcmp0(name, kNavigationRefusedMessage) == 0) {
    if (window->staysOnAppOrigin && params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING))
      reportRefusedNavigation(*window, g_variant_get_string(params, nullptr));
    return TRUE;
  }
  if (g_strcmp0(name, kOpenDoneMessage) == 0) {
    window->pendingPopupGeometry.reset();
    return TRUE;
  }
  if (g_strcmp0(name, kInvokeMessage) != 0) return FALSE;

  AppImpl& app = window->app_;
  auto reply = std::make_shared<Reply>(message);
  // Every call that gets here is answered, except one with the wrong key.
  auto refuseUnread = [&](std::string_view why) {
    reportLine("bridge call refused: " + std::string(why));
    reply->send(encodeErrReply(kUnreadableCallText));
    return TRUE;
  };
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sbasst)")))
    return refuseUnread("malformed transport message");
  const char* frameUri = nullptr;
  gboolean mainFrame = FALSE;
  GVariant* ancestorsValue = nullptr;
  const char* body = nullptr;
  guint64 document = 0;
  g_variant_get(params, "(&sb@as&st)", &frameUri, &mainFrame, &ancestorsValue, &body, &document);
  const std::vector<std::string> ancestors = ancestorList(ancestorsValue);
  g_variant_unref(ancestorsValue);
  if (std::strlen(body) > kMaxBridgeMessageBytes)
    return refuseUnread("message longer than " + std::to_string(kMaxBridgeMessageBytes) + " bytes");

  auto decoded = decodeInvokeMessage(body);
  if (!decoded) return refuseUnread(decoded.error().message);
  InvokeMessage call = std::move(decoded).value();

  // A frame whose address does not parse cannot be one of ours: it is
  // judged as a remote page.
  auto frameUrl = Url::parse(frameUri);
  if (!frameUrl) frameUrl = Url::parse("about:blank");
  if (!frameUrl) return refuseUnread("no frame address");

  Directory directory(app);
  AppOriginInfo origin;
  origin.assetScheme = kAssetScheme;
  CallDecision decision = checkCommandCall(*app.context().authority, origin,
                                           CallInput{app.bridgeKey(), call.key, call.cmd, window->label_,
                                                     window->label_, *frameUrl, ancestors},
                                           directory);
  if (auto* drop = std::get_if<CallDrop>(&decision)) {
    reportLine(drop->logLine);
    return TRUE;
  }
  if (auto* refusal = std::get_if<CallRefusal>(&decision)) {
    reply->send(encodeErrReply(refusal->text));
    return TRUE;
  }
  if (auto* app_call = std::get_if<AppDispatch>(&decision)) {
    reply->send(encodeErrReply("Command " + app_call->name + " not found"));
    return TRUE;
  }
  auto& dispatch = std::get<ServiceDispatch>(decision);
  Service* service = app.service(dispatch.service);
  if (!service) {
    reply->send(encodeErrReply("plugin " + dispatch.service + " not found"));
    return TRUE;
  }
  auto once = std::make_shared<std::atomic<bool>>(false);
  Invocation invocation{
      dispatch.command,
      std::move(call.args),
      std::move(dispatch.grants),
      window->label_,
      [reply, once](nlohmann::json value) {
        if (once->exchange(true)) return;
        // An answer has the same bound as a call.
        std::string body = encodeOkReply(value);
        if (body.size() > kMaxBridgeMessageBytes)
          body = encodeErrReply("the answer takes " + std::to_string(body.size()) +
                                " bytes, more than a bridge message may carry (" +
                                std::to_string(kMaxBridgeMessageBytes) + " bytes)");
        reply->send(std::move(body));
      },
      [reply, once](nlohmann::json value) {
        if (!once->exchange(true)) reply->send(encodeErrReply(value));
      },
      mainFrame != FALSE,
      document,
  };
  service->invoke(app, std::move(invocation));
  return TRUE;
}

}  // namespace fw::gtk
