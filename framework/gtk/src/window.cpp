#include <cmath>

#include "fw/log.hpp"
#include "fw/panic.hpp"
#include "bridge.hpp"
#include "internal.hpp"
#include "render_policy.hpp"

namespace fw {

namespace {

bool validLabel(std::string_view label) {
  if (label.empty()) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

int px(double v) { return static_cast<int>(std::lround(v)); }

std::string startUri(const WebviewUrl& url) {
  if (auto* external = std::get_if<ExternalUrl>(&url)) return external->url;
  std::string path = std::get<AppPath>(url).path;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return std::string(gtk::kAssetOrigin) + "/" + path;
}

}  // namespace

Result<WindowBuilder> WindowBuilder::fromDefinition(AppHandle app, WindowDefinition definition) {
  if (!app) return unexpected(Error{"no application"});
  if (!validLabel(definition.label))
    return unexpected(Error{"window labels may only hold letters, digits, `-`, `/`, `:` and `_`, got `" +
                            definition.label + "`"});
  return WindowBuilder(std::move(app), std::move(definition));
}

Result<WindowBuilder> WindowBuilder::create(AppHandle app, std::string label, WebviewUrl url) {
  WindowDefinition def;
  def.label = std::move(label);
  def.url = std::move(url);
  return fromDefinition(std::move(app), std::move(def));
}

WindowBuilder& WindowBuilder::title(std::string title) {
  def_.title = std::move(title);
  return *this;
}
WindowBuilder& WindowBuilder::position(double x, double y) {
  def_.x = x;
  def_.y = y;
  def_.center = false;
  return *this;
}
WindowBuilder& WindowBuilder::innerSize(double width, double height) {
  def_.width = width;
  def_.height = height;
  return *this;
}
WindowBuilder& WindowBuilder::environment(std::shared_ptr<BrowserEnvironment> env) {
  environment_ = std::move(env);
  return *this;
}
WindowBuilder& WindowBuilder::onNewWindow(NewWindowHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<std::shared_ptr<Window>> WindowBuilder::build() && {
  auto& app = static_cast<gtk::AppImpl&>(*app_);
  auto env = environment_ ? environment_ : app.defaultEnvironment();
  auto built = app.buildWindow(std::move(def_), std::move(env), std::move(handler_));
  if (!built) return unexpected(built.error());
  return std::shared_ptr<Window>(built.value());
}

namespace gtk {

WindowImpl::~WindowImpl() = default;

std::string WindowImpl::title() const {
  if (destroyed || !window) return {};
  const char* t = gtk_window_get_title(window);
  return t ? t : "";
}

void WindowImpl::close() {
  if (!destroyed && window) gtk_widget_destroy(GTK_WIDGET(window));
}

namespace {

// A page asked for a new top-level window: ask the window's handler, if it
// has one; without one nothing opens.
// The work area of the monitor that shows `window` (or of the primary one).
WorkArea workAreaOf(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {double(area.x), double(area.y), double(area.width), double(area.height)};
}

GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  // Only a window.open of one of the application's own frames announces
  // itself ahead of the request; anything else opens nothing.
  auto requested = std::exchange(self->pendingPopupGeometry, std::nullopt);
  if (!self->newWindowHandler || !requested || !self->window) return nullptr;
  const WindowDefinition defaults;
  auto geometry = fitPopupGeometry(*requested, workAreaOf(self->window), defaults.width, defaults.height);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto url = Url::parse(uri ? uri : "");
  if (!url) return nullptr;
  std::optional<LogicalPoint> position;
  std::optional<LogicalSize> size;
  if (geometry.x && geometry.y) position = LogicalPoint{*geometry.x, *geometry.y};
  if (geometry.width && geometry.height) size = LogicalSize{*geometry.width, *geometry.height};
  PopupRequest request{*url, position, size, std::make_shared<WebViewRef>(view),
                       std::make_shared<BrowserEnvironment>(webkit_web_view_get_context(view),
                                                            webkit_web_view_get_user_content_manager(view), view)};
  PopupDecision decision = self->newWindowHandler(std::move(request));
  if (decision.kind != PopupDecision::Kind::UseWindow || !decision.window) return nullptr;
  auto* target = dynamic_cast<WindowImpl*>(decision.window.get());
  // The engine accepts only a web view created as related to the opener.
  if (!target || target->destroyed || !target->view || target->relatedTo != view) {
    decision.window->close();
    return nullptr;
  }
  return GTK_WIDGET(target->view);
}

void onViewClose(WebKitWebView*, gpointer data) { static_cast<WindowImpl*>(data)->close(); }

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  return static_cast<WindowImpl*>(data)->closable ? FALSE : TRUE;
}

void onDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  self->destroyed = true;
  self->window = nullptr;
  self->view = nullptr;
  self->newWindowHandler = nullptr;
  self->app_.forgetWindow(self);
}

GdkPixbuf* pixbufFromImage(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

Result<std::shared_ptr<WindowImpl>> AppImpl::buildWindow(WindowDefinition def, std::shared_ptr<BrowserEnvironment> env,
                                                         NewWindowHandler handler) {
  if (windows_.count(def.label))
    return unexpected(Error{"a window with label `" + def.label + "` already exists"});

  auto w = std::make_shared<WindowImpl>(*this, def.label);
  w->closable = def.closable;
  w->newWindowHandler = std::move(handler);
  w->relatedTo = env->relatedView();

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return unexpected(Error{"failed to create the window `" + def.label + "`"});
  w->window = GTK_WINDOW(widget);

  GObject* viewObject = nullptr;
  if (env->relatedView()) {
    viewObject = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", env->relatedView(),
                                       "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  } else {
    viewObject = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", env->context(), "user-content-manager",
                                       env->contentManager(), "is-controlled-by-automation",
                                       automation_ ? TRUE : FALSE, nullptr));
  }
  if (!viewObject) {
    gtk_widget_destroy(widget);
    return unexpected(Error{"failed to create the web view of window `" + def.label + "`"});
  }
  w->view = WEBKIT_WEB_VIEW(viewObject);

  // Window settings.
  gtk_window_set_title(w->window, def.title.c_str());
  gtk_window_set_default_size(w->window, px(def.width), px(def.height));
  GdkGeometry geometry{};
  int hints = 0;
  if (def.minWidth || def.minHeight) {
    geometry.min_width = px(def.minWidth.value_or(0));
    geometry.min_height = px(def.minHeight.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (def.maxWidth || def.maxHeight) {
    geometry.max_width = def.maxWidth ? px(*def.maxWidth) : G_MAXSHORT;
    geometry.max_height = def.maxHeight ? px(*def.maxHeight) : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(w->window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  if (def.center) {
    gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  } else if (def.x && def.y) {
    gtk_window_move(w->window, px(*def.x), px(*def.y));
  }
  gtk_window_set_resizable(w->window, def.resizable);
  gtk_window_set_decorated(w->window, def.decorations);
  gtk_window_set_deletable(w->window, def.closable);
  gtk_window_set_skip_taskbar_hint(w->window, def.skipTaskbar);
  gtk_window_set_keep_above(w->window, def.alwaysOnTop);
  gtk_window_set_keep_below(w->window, def.alwaysOnBottom);
  gtk_window_set_accept_focus(w->window, def.focusable);
  gtk_window_set_focus_on_map(w->window, def.focus && def.focusable);
  if (def.visibleOnAllWorkspaces) gtk_window_stick(w->window);
  if (def.maximized) gtk_window_maximize(w->window);
  if (def.fullscreen) gtk_window_fullscreen(w->window);
  if (context_.defaultWindowIcon) {
    if (GdkPixbuf* icon = pixbufFromImage(*context_.defaultWindowIcon)) {
      gtk_window_set_icon(w->window, icon);
      g_object_unref(icon);
    }
  }

  // Web view settings.
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, def.devtools.value_or(false));
  webkit_settings_set_enable_javascript(settings, !def.javascriptDisabled);
  if (def.userAgent) webkit_settings_set_user_agent(settings, def.userAgent->c_str());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  applyRenderPolicy(settings);
  if (def.backgroundColor) {
    GdkRGBA rgba{def.backgroundColor->r / 255.0, def.backgroundColor->g / 255.0, def.backgroundColor->b / 255.0,
                 def.backgroundColor->a / 255.0};
    webkit_web_view_set_background_color(w->view, &rgba);
  }

  auto* raw = w.get();
  g_signal_connect(w->view, "create", G_CALLBACK(onCreate), raw);
  g_signal_connect(w->view, "close", G_CALLBACK(onViewClose), raw);
  g_signal_connect(w->view, "user-message-received", G_CALLBACK(onUserMessage), raw);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(onDelete), raw);
  g_signal_connect(w->window, "destroy", G_CALLBACK(onDestroy), raw);

  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  windows_.emplace(def.label, w);
  windowOrder_.push_back(def.label);

  // A pop-up's target gets its page from the engine; every other window
  // loads its start page.
  if (!env->relatedView()) webkit_web_view_load_uri(w->view, startUri(def.url).c_str());
  if (def.visible) gtk_widget_show_all(widget);
  return w;
}

}  // namespace gtk
}  // namespace fw
