// The application side of the bridge: a call arrives from the web-process
// extension on the web view that holds the calling page, with the calling
// frame's URL; it is checked against the command authority and handed to
// the service that handles it.

#include "bridge.hpp"

#include "fw/bridge_protocol.hpp"
#include "fw/panic.hpp"
#include "fw/popup_features.hpp"

namespace fw::gtk {

namespace {

constexpr const char* kInvokeMessage = "fw-invoke";
constexpr const char* kOpenFeaturesMessage = "fw-open-features";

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

}  // namespace

gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* window = static_cast<WindowImpl*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), kOpenFeaturesMessage) == 0) {
    GVariant* features = webkit_user_message_get_parameters(message);
    if (features && g_variant_is_of_type(features, G_VARIANT_TYPE_STRING))
      window->pendingPopupGeometry = parsePopupFeatures(g_variant_get_string(features, nullptr));
    return TRUE;
  }
  if (g_strcmp0(webkit_user_message_get_name(message), kInvokeMessage) != 0) return FALSE;
  AppImpl& app = window->app_;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sbs)"))) {
    writeStderr("bridge call dropped: malformed transport message\n");
    return TRUE;
  }
  const char* frameUri = nullptr;
  gboolean mainFrame = FALSE;
  const char* body = nullptr;
  g_variant_get(params, "(&sb&s)", &frameUri, &mainFrame, &body);

  auto decoded = decodeInvokeMessage(body);
  if (!decoded) {
    // Without a readable key the call cannot be trusted: dropped unanswered.
    writeStderr("bridge call dropped: " + decoded.error().message + "\n");
    return TRUE;
  }
  InvokeMessage call = std::move(decoded).value();

  auto reply = std::make_shared<Reply>(message);
  // A frame whose address does not parse cannot be one of ours: it is
  // judged as a remote page.
  auto frameUrl = Url::parse(frameUri);
  if (!frameUrl) frameUrl = Url::parse("about:blank");
  if (!frameUrl) return TRUE;

  Directory directory(app);
  AppOriginInfo origin;
  origin.assetScheme = kAssetScheme;
  CallDecision decision = checkCommandCall(*app.context().authority, origin,
                                           CallInput{app.bridgeKey(), call.key, call.cmd, window->label_,
                                                     window->label_, *frameUrl},
                                           directory);
  if (auto* drop = std::get_if<CallDrop>(&decision)) {
    writeStderr(drop->logLine + "\n");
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
        if (!once->exchange(true)) reply->send(encodeOkReply(value));
      },
      [reply, once](nlohmann::json value) {
        if (!once->exchange(true)) reply->send(encodeErrReply(value));
      },
  };
  service->invoke(app, std::move(invocation));
  return TRUE;
}

}  // namespace fw::gtk
