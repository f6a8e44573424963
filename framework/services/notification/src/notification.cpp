#include "fw/services/notification.hpp"

#include <gio/gio.h>

#include <atomic>
#include <string>

namespace fw {

namespace {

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
    std::string title = text(*options, "title");
    if (title.empty()) title = appName_;
    std::string body = text(*options, "body");

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier_.c_str()));
    GVariant* args = g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0u, "", title.c_str(), body.c_str(), nullptr,
                                   &hints, -1);

    // The bus connection is made once and shared; the call's answer only
    // settles the page's promise.
    struct Pending {
      Invocation call;
      GVariant* args;
    };
    auto* pending = new Pending{std::move(call), g_variant_ref_sink(args)};
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* error = nullptr;
          GDBusConnection* bus = g_bus_get_finish(result, &error);
          if (!bus) {
            p->call.reject(std::string("notifications are not available: ") + (error ? error->message : ""));
            if (error) g_error_free(error);
            g_variant_unref(p->args);
            delete p;
            return;
          }
          g_dbus_connection_call(
              bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
              "org.freedesktop.Notifications", "Notify", p->args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
              nullptr,
              +[](GObject* source, GAsyncResult* res, gpointer d) {
                auto* q = static_cast<Pending*>(d);
                GError* err = nullptr;
                GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
                if (answer) {
                  q->call.resolve(nullptr);
                  g_variant_unref(answer);
                } else {
                  q->call.reject(std::string("could not show the notification: ") + (err ? err->message : ""));
                  if (err) g_error_free(err);
                }
                g_variant_unref(q->args);
                delete q;
              },
              p);
          g_object_unref(bus);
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
