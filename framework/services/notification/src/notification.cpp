#include "fw/services/notification.hpp"

#include <gio/gio.h>

#include <atomic>
#include <string>

#include "fw/text.hpp"

namespace fw {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Replaces the page's standard notification interface: constructing a
// notification sends it to the desktop; permission reads "granted" once this
// script has run, which is before the page's own scripts.
constexpr const char* kPageScript = R"JS((function () {
  var bridge = window.__FW__;
  if (!bridge || typeof bridge.invoke !== "function") return;
  var invoke = bridge.invoke;
  var permission = "default";
  function Notification(title, options) {
    if (!(this instanceof Notification)) throw new TypeError("Notification requires 'new'");
    var opts;
    if (options !== null && typeof options === "object") {
      opts = Object.assign({}, options);
      opts.title = title;
    } else {
      opts = { title: title };
    }
    invoke("plugin:notification|notify", { options: opts }).catch(function () {});
  }
  Object.defineProperty(Notification, "permission", {
    enumerable: true,
    get: function () { return permission; },
    set: function () { throw new Error("Readonly property"); }
  });
  Notification.requestPermission = function () {
    return invoke("plugin:notification|request_permission").then(function (answer) {
      permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;
      return answer;
    });
  };
  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
  permission = "granted";
})();)JS";

// Longest title and body handed to the desktop, in bytes.
constexpr std::size_t kMaxNotificationTitleBytes = 256;
constexpr std::size_t kMaxNotificationBodyBytes = 4096;

// One notification on its way to the daemon.
struct PendingNotification {
  Invocation call;
  std::string appName, identifier, title, body;
  GDBusConnection* bus = nullptr;
  ~PendingNotification() {
    if (bus) g_object_unref(bus);
  }
};

void onCapabilities(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<PendingNotification*>(data);
  GError* err = nullptr;
  bool markup = false;
  if (GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err)) {
    GVariant* list = g_variant_get_child_value(answer, 0);
    gsize n = 0;
    const gchar** caps = g_variant_get_strv(list, &n);
    for (gsize i = 0; i < n; ++i) markup = markup || g_strcmp0(caps[i], "body-markup") == 0;
    g_free(caps);
    g_variant_unref(list);
    g_variant_unref(answer);
  } else if (err) {
    // A daemon that cannot say is given the body as plain text.
    g_error_free(err);
  }
  std::string body = p->body;
  if (markup) {
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    body = escaped;
    g_free(escaped);
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(p->identifier.c_str()));
  GVariant* args = g_variant_new("(susssasa{sv}i)", p->appName.c_str(), 0u, "", p->title.c_str(), body.c_str(),
                                 nullptr, &hints, -1);
  g_dbus_connection_call(
      p->bus, kBusName, kObjectPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      +[](GObject* src, GAsyncResult* r, gpointer d) {
        auto* q = static_cast<PendingNotification*>(d);
        GError* e = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), r, &e);
        if (answer) {
          q->call.resolve(nullptr);
          g_variant_unref(answer);
        } else {
          q->call.reject(std::string("could not show the notification: ") + (e ? e->message : ""));
          if (e) g_error_free(e);
        }
        delete q;
      },
      p);
}

class NotificationService final : public Service {
 public:
  std::string_view name() const override { return "notification"; }

  Result<void> initialise(App& app, const nlohmann::json&) override {
    const auto& config = app.config();
    appName_ = config.productName.value_or(config.identifier);
    identifier_ = config.identifier;
    return {};
  }

  std::vector<std::string> pageScripts() const override { return {kPageScript}; }

  bool handles(std::string_view command) const override {
    return command == "notify" || command == "request_permission" || command == "is_permission_granted" ||
           command == "register_action_types" || command == "register_listener" || command == "remove_listener" ||
           command == "remove_active";
  }

  void invoke(App&, Invocation call) override {
    const auto& c = call.command;
    if (c == "notify") return notify(std::move(call));
    if (c == "request_permission") return call.resolve("granted");
    if (c == "is_permission_granted") return call.resolve(true);
    if (c == "register_listener") return call.resolve(++nextListener_);
    // Action types, listener removal and active notifications need no state here.
    call.resolve(nullptr);
  }

 private:
  static std::string text(const nlohmann::json& options, const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
  }

  void notify(Invocation call) {
    const nlohmann::json* options = nullptr;
    if (auto it = call.args.find("options"); call.args.is_object() && it != call.args.end() && it->is_object())
      options = &*it;
    if (!options) return call.reject("invalid notification options");
    // A page's text is cut before it reaches the desktop: a daemon can take
    // only so much, and no one reads more.
    std::string title(utf8Prefix(text(*options, "title"), kMaxNotificationTitleBytes));
    if (title.empty()) title = appName_;
    std::string body(utf8Prefix(text(*options, "body"), kMaxNotificationBodyBytes));

    // The bus connection is made once and shared; the daemon's capabilities
    // are asked each time (it may be replaced while the program runs), since
    // a daemon that reads markup in the body must be given it escaped. The
    // answer to Notify only settles the page's promise.
    auto* pending = new PendingNotification{std::move(call), appName_, identifier_, std::move(title), std::move(body)};
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<PendingNotification*>(data);
          GError* error = nullptr;
          p->bus = g_bus_get_finish(result, &error);
          if (!p->bus) {
            p->call.reject(std::string("notifications are not available: ") + (error ? error->message : ""));
            if (error) g_error_free(error);
            delete p;
            return;
          }
          g_dbus_connection_call(p->bus, kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
                                 G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onCapabilities, p);
        },
        pending);
  }

  std::string appName_ = "Tolvar";
  std::string identifier_;
  std::atomic<std::uint64_t> nextListener_{0};
};

}  // namespace

std::unique_ptr<Service> makeNotificationService() { return std::make_unique<NotificationService>(); }

}  // namespace fw
