#pragma once
// Engine-side types shared by the GTK layer's sources.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "fw/gtk/app.hpp"
#include "fw/popup_features.hpp"
#include "gobject.hpp"

namespace fw {

class WebViewRef {
 public:
  explicit WebViewRef(WebKitWebView* view) : view_(gtk::GRef<WebKitWebView>::retain(view)) {}
  WebKitWebView* get() const { return view_.get(); }

 private:
  gtk::GRef<WebKitWebView> view_;
};

class BrowserEnvironment {
 public:
  BrowserEnvironment(WebKitWebContext* context, WebKitUserContentManager* content, WebKitWebView* related)
      : context_(gtk::GRef<WebKitWebContext>::retain(context)),
        content_(gtk::GRef<WebKitUserContentManager>::retain(content)),
        related_(gtk::GRef<WebKitWebView>::retain(related)) {}
  WebKitWebContext* context() const { return context_.get(); }
  WebKitUserContentManager* contentManager() const { return content_.get(); }
  // The opener a pop-up's web view must be related to (shares its session).
  WebKitWebView* relatedView() const { return related_.get(); }

 private:
  gtk::GRef<WebKitWebContext> context_;
  gtk::GRef<WebKitUserContentManager> content_;
  gtk::GRef<WebKitWebView> related_;
};

namespace gtk {

class AppImpl;

class WindowImpl final : public Window {
 public:
  WindowImpl(AppImpl& app, std::string label) : app_(app), label_(std::move(label)) {}
  ~WindowImpl() override;
  const std::string& label() const override { return label_; }
  std::string title() const override;
  void close() override;

  AppImpl& app_;
  std::string label_;
  GtkWindow* window = nullptr;       // owned by GTK until destroyed
  WebKitWebView* view = nullptr;     // child of `window`
  WebKitWebView* relatedTo = nullptr;
  NewWindowHandler newWindowHandler;
  // Set when one of the application's own frames is calling window.open,
  // with the geometry it asks for, until the engine's new-window request
  // takes it or the call returns. A new-window request without it opens
  // nothing.
  std::optional<PopupGeometry> pendingPopupGeometry;
  bool closable = true;
  bool destroyed = false;
  // A window whose start page is one of the app's own keeps its main frame
  // on the app's origin.
  bool staysOnAppOrigin = false;
  // Closing through the page: asked, and waiting for the page's answer
  // (its leave-page confirmation, or the engine's close) until a timer runs out.
  // The round stays open until the page has taken the user's answer in.
  bool closing = false;
  guint closeTimer = 0;
  unsigned closeRound = 0;  // numbers each close through the page
  bool closeAsked = false;  // the page asked its leave-page question
  bool closeStayed = false; // ... and the user chose to stay
  bool closeLeaving = false;  // ... or to leave
  // The main window's own page may record sound.
  bool capturesAudio = false;
  std::string startUri;
  // When the web process behind this window ended lately (for the reload budget).
  std::deque<std::chrono::steady_clock::time_point> webProcessEnds;
};

class AppImpl final : public App {
 public:
  AppImpl(AppContext context, std::string bridgeKey, std::string bridgeScript,
          std::vector<std::unique_ptr<Service>> services, SetupHook setup);
  ~AppImpl() override;

  const AppContext& context() const override { return context_; }
  const std::string& bridgeKey() const override { return bridgeKey_; }
  std::shared_ptr<Window> window(std::string_view label) const override;
  std::vector<std::string> windowLabels() const override;
  std::vector<std::string_view> serviceNames() const override;
  [[noreturn]] void run() override;
  void exit(int code) override;

  Result<void> start();  // engine environment, services
  std::shared_ptr<BrowserEnvironment> defaultEnvironment();
  Result<std::shared_ptr<WindowImpl>> buildWindow(WindowDefinition def, std::shared_ptr<BrowserEnvironment> env,
                                                  NewWindowHandler handler);
  void forgetWindow(WindowImpl* w);
  Service* service(std::string_view name) const;
  bool automation() const { return automation_; }
  WebKitWebView* firstView() const;

 private:
  void onReady();

  AppContext context_;
  std::string bridgeKey_;
  std::string bridgeScript_;
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_;
  GRef<WebKitWebContext> webContext_;
  GRef<WebKitUserContentManager> contentManager_;
  std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>> windows_;
  std::vector<std::string> windowOrder_;
  std::atomic<int> exitCode_{0};
  bool automation_ = false;
};

// Serves the private asset scheme from the application's asset table.
void registerAssetScheme(WebKitWebContext* context, const Assets* assets);

inline constexpr const char* kAssetScheme = "app";
inline constexpr const char* kAssetOrigin = "app://localhost";
inline constexpr std::string_view kMainWindowLabel = "main";

// True for an address on the app's own origin, `app://localhost` exactly (no
// port, no user); the engine hands over normalised addresses.
bool isAppOriginUri(std::string_view uri);

// The one line, through the rate limiter, for a main-frame navigation of
// `window` to `uri` that was refused.
void reportRefusedNavigation(const WindowImpl& window, std::string_view uri);

// The ids of the pages whose main frame stays on the app's origin, for the
// web processes' side of that rule.
std::vector<guint64> stayingPageIds(const std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>>& windows);

inline constexpr const char* kStaysOnAppOriginMessage = "fw-stays-on-app-origin";
inline constexpr const char* kNavigationRefusedMessage = "fw-navigation-refused";
// The address the web process gives a refused navigation instead of its own;
// the asset scheme answers it with a failure.
inline constexpr std::string_view kRefusedNavigationUri = "app://localhost/__fw/refused-navigation";

}  // namespace gtk
}  // namespace fw
