#pragma once
// The desktop application: builder, services, windows with one web view
// each, the private asset scheme and the event loop on the main thread.
// Nothing here names GTK or WebKit types, so callers need no engine headers.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fw/acl.hpp"
#include "fw/context.hpp"
#include "fw/result.hpp"
#include "fw/url.hpp"
#include "fw/window_definition.hpp"

namespace fw {

class App;
class Window;
class WebViewRef;          // a counted reference to an engine web view
class BrowserEnvironment;  // an engine environment (cookies, storage) a web view lives in

using AppHandle = std::shared_ptr<App>;

struct LogicalPoint {
  double x = 0;
  double y = 0;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};

// A page's request to open a new top-level window.
struct PopupRequest {
  Url url;
  std::optional<LogicalPoint> position;
  std::optional<LogicalSize> size;
  std::shared_ptr<WebViewRef> opener;
  std::shared_ptr<BrowserEnvironment> environment;
};

// The answer to a PopupRequest.
struct PopupDecision {
  enum class Kind { Allow, UseWindow, Deny };
  Kind kind = Kind::Deny;
  std::shared_ptr<Window> window;

  static PopupDecision allow() { return {Kind::Allow, nullptr}; }
  static PopupDecision deny() { return {Kind::Deny, nullptr}; }
  static PopupDecision useWindow(std::shared_ptr<Window> w) { return {Kind::UseWindow, std::move(w)}; }
};

using NewWindowHandler = std::function<PopupDecision(PopupRequest)>;

// One page call that passed the checks and reached a service.
struct Invocation {
  std::string command;
  nlohmann::json args;
  std::vector<CommandGrant> grants;
  std::string windowLabel;
  // Answers the page; exactly one of them, once. Safe from any thread.
  std::function<void(nlohmann::json)> resolve;
  std::function<void(nlohmann::json)> reject;
  // Whether the calling frame is its page's main frame, and the number of
  // the document it showed when it called.
  bool mainFrame = true;
  std::uint64_t document = 0;
};

// A named command service ("plugin"): page calls named
// "plugin:<name>|<command>" are dispatched to it.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Called once while the application is built, with the service's entry of
  // the configuration's plugin section (null when it has none).
  virtual Result<void> initialise(App& app, const nlohmann::json& config);
  // Scripts added to every page and frame before the page's own scripts.
  virtual std::vector<std::string> pageScripts() const { return {}; }
  virtual bool handles(std::string_view command) const = 0;
  virtual void invoke(App& app, Invocation call) = 0;
};

using SetupHook = std::function<Result<void>(App&)>;

class AppBuilder {
 public:
  // Fresh builder with the framework's defaults; makes a new bridge key.
  static AppBuilder createDefault();

  // Replaces any service already registered under the same name.
  AppBuilder& registerService(std::unique_ptr<Service> service);
  AppBuilder& setup(SetupHook hook);

  const std::string& bridgeKey() const { return bridgeKey_; }
  const std::string& bridgeScript() const { return bridgeScript_; }
  std::vector<std::string_view> serviceNames() const;

  // The framework's build step: the runtime on this (main) thread, the core
  // services, then every service initialised with its configuration.
  Result<AppHandle> build(AppContext context) &&;

 private:
  AppBuilder() = default;
  std::string bridgeKey_;
  std::string bridgeScript_;
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::string title() const = 0;
  virtual void close() = 0;
};

class WindowBuilder {
 public:
  // A window from a configured definition; fails for an unusable label.
  static Result<WindowBuilder> fromDefinition(AppHandle app, WindowDefinition definition);
  // A window built by code: label and start page, the rest at the defaults.
  static Result<WindowBuilder> create(AppHandle app, std::string label, WebviewUrl url);

  WindowBuilder& title(std::string title);
  WindowBuilder& position(double x, double y);
  WindowBuilder& innerSize(double width, double height);
  // Share an existing environment (for a pop-up: the opener's).
  WindowBuilder& environment(std::shared_ptr<BrowserEnvironment> env);
  WindowBuilder& onNewWindow(NewWindowHandler handler);

  Result<std::shared_ptr<Window>> build() &&;

 private:
  WindowBuilder(AppHandle app, WindowDefinition def) : app_(std::move(app)), def_(std::move(def)) {}
  AppHandle app_;
  WindowDefinition def_;
  std::shared_ptr<BrowserEnvironment> environment_;
  NewWindowHandler handler_;
};

class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;
  virtual const AppContext& context() const = 0;
  const EmbeddedConfig& config() const { return context().config; }
  virtual const std::string& bridgeKey() const = 0;
  virtual std::shared_ptr<Window> window(std::string_view label) const = 0;
  virtual std::vector<std::string> windowLabels() const = 0;
  virtual std::vector<std::string_view> serviceNames() const = 0;
  // Runs the event loop; when it ends the process exits with its code.
  [[noreturn]] virtual void run() = 0;
  // Asks the event loop to end with `code`. Safe from any thread.
  virtual void exit(int code) = 0;
};

// The service name under which the framework's channel data are fetched.
inline constexpr std::string_view kChannelService = kChannelDataService;

}  // namespace fw
