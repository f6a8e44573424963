#include <cmath>
#include <memory>
#include <string>

#include "fw/log.hpp"
#include "fw/panic.hpp"
#include "fw/stderr_lines.hpp"
#include "bridge.hpp"
#include "internal.hpp"
#include "render_policy.hpp"
#include "services/core_services.hpp"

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

bool isAppOriginUri(std::string_view uri) {
  constexpr std::string_view origin = kAssetOrigin;
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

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

// One line on standard error naming an address a page chose: cut short and
// with control characters replaced, so a page cannot flood or forge lines.
std::string printableUri(std::string_view uri) {
  constexpr std::size_t kMax = 120;
  std::string out;
  for (char c : uri.substr(0, kMax)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (uri.size() > kMax) out += "...";
  return out;
}

}  // namespace

void reportRefusedNavigation(const WindowImpl& window, std::string_view uri) {
  reportLine("navigation of window `" + window.label_ + "` to " + printableUri(uri) + " refused: its main frame stays on " +
             kAssetOrigin);
}

std::vector<guint64> stayingPageIds(const std::map<std::string, std::shared_ptr<WindowImpl>, std::less<>>& windows) {
  std::vector<guint64> ids;
  for (const auto& [label, w] : windows)
    if (w->staysOnAppOrigin && w->view && !w->destroyed) ids.push_back(webkit_web_view_get_page_id(w->view));
  return ids;
}

namespace {

// The main frame of a window that starts on the app's own pages never
// leaves the app's origin. Its web process stops such a navigation before
// the request leaves (see the web extension); a navigation that gets past
// that (one the engine answers itself, such as data: or blob:) is stopped
// here, at the response, before the new document is committed; the current
// page stays.
//
// The app's pages are shown only as a window's page, never in a frame, in
// any window: their replies forbid every frame ancestor, but the engine does
// not hold a page of a custom scheme to that when another origin's page
// frames it, so the frame's document is refused here as it arrives.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
    if (!uri || !isAppOriginUri(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!self->staysOnAppOrigin || (uri && isAppOriginUri(uri))) return FALSE;
  webkit_policy_decision_ignore(decision);
  reportRefusedNavigation(*self, uri ? uri : "");
  return TRUE;
}

// A failed load elsewhere, or a navigation its web process refused, shows no
// error page in such a window (the engine's error page would carry the failed
// address); the current page stays.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  if (!self->staysOnAppOrigin) return FALSE;
  return !uri || !isAppOriginUri(uri) || kRefusedNavigationUri == uri ? TRUE : FALSE;
}

// The main frame shows a new document (a load, a reload; not a change of
// address within the page): what the old one made goes with it.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) endDocument(static_cast<WindowImpl*>(data)->app_, view);
}

// The clock the reload budget below is measured with: the system's, unless
// a test names a file (FW_WEBVIEW_TEST_CLOCK_FILE) that holds the time now in
// seconds, so that how fast its machine runs does not decide which ends fall
// within a minute.
std::chrono::steady_clock::time_point reloadClockNow() {
  const char* file = g_getenv("FW_WEBVIEW_TEST_CLOCK_FILE");
  if (!file || !*file) return std::chrono::steady_clock::now();
  gchar* text = nullptr;
  double seconds = 0;
  if (g_file_get_contents(file, &text, nullptr, nullptr)) seconds = g_ascii_strtod(text, nullptr);
  g_free(text);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
}

// The web process behind the window ended: load the page again, at most
// three times a minute; past that the program cannot show its pages and
// stops.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  constexpr std::size_t kReloadsPerMinute = 3;
  const auto now = reloadClockNow();
  auto& ends = self->webProcessEnds;
  while (!ends.empty() && now - ends.front() >= std::chrono::minutes(1)) ends.pop_front();
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "ended";
  if (ends.size() >= kReloadsPerMinute)
    panic("the web process of window `" + self->label_ + "` " + why + " " + std::to_string(ends.size() + 1) +
          " times within a minute; giving up");
  ends.push_back(now);
  // Its document is gone with it; the next process numbers its documents
  // afresh, so nothing of the old one may reach the new one.
  endDocument(self->app_, view);
  writeStderr("the web process of window `" + self->label_ + "` " + why + "; loading its page again\n");
  // Loaded from the loop, once the engine has finished with the ended process.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer p) -> gboolean {
        auto* ref = static_cast<WebViewRef*>(p);
        auto* w = static_cast<WindowImpl*>(g_object_get_data(G_OBJECT(ref->get()), "fw-window"));
        if (!w || w->destroyed) return G_SOURCE_REMOVE;
        const char* current = webkit_web_view_get_uri(ref->get());
        if (current && *current && (!w->staysOnAppOrigin || isAppOriginUri(current)))
          webkit_web_view_reload(ref->get());
        else
          webkit_web_view_load_uri(ref->get(), w->startUri.c_str());
        return G_SOURCE_REMOVE;
      },
      new WebViewRef(view), [](gpointer p) { delete static_cast<WebViewRef*>(p); });
}

// The engine's permission requests. Only the app's own page in the main
// window may capture, and only sound (dictation records from the
// microphone); every other request, of any kind, is refused.
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const char* uri = webkit_web_view_get_uri(view);
    allow = self->capturesAudio && uri && isAppOriginUri(uri) && webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            !webkit_user_media_permission_is_for_display_device(media);
  }
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// The engine's context menu keeps only what works in an app: editing and
// spelling in editable text, Copy on a selection, Copy Link Location on a
// link that leaves the app (an address of the app's own opens nowhere
// outside it); nowhere else is there a menu (no Back, Reload, Open in New
// Window or Download, which do nothing or lose the page's state here). A
// page's own contextmenu handler runs first, as ever.
struct MenuChoice {
  WebKitContextMenuAction action;
  const char* name;  // for the automation log
};

constexpr MenuChoice kEditingChoices[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste-as-plain-text"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all"},
};
constexpr MenuChoice kSelectionChoices[] = {{WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy"}};
constexpr MenuChoice kLinkChoices[] = {{WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "copy-link"}};

const MenuChoice* keptChoice(WebKitContextMenuAction action, WebKitHitTestResult* hit) {
  auto find = [&](const auto& choices) -> const MenuChoice* {
    for (const auto& c : choices)
      if (c.action == action) return &c;
    return nullptr;
  };
  if (webkit_hit_test_result_context_is_editable(hit)) return find(kEditingChoices);
  if (webkit_hit_test_result_context_is_link(hit)) {
    const char* link = webkit_hit_test_result_get_link_uri(hit);
    if (const auto* c = link && !isAppOriginUri(link) ? find(kLinkChoices) : nullptr) return c;
  }
  if (webkit_hit_test_result_context_is_selection(hit)) return find(kSelectionChoices);
  return nullptr;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  std::vector<WebKitContextMenuItem*> kept;
  std::string names;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (webkit_context_menu_item_is_separator(entry)) continue;
    if (const auto* choice = keptChoice(webkit_context_menu_item_get_stock_action(entry), hit)) {
      kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(entry)));
      names += names.empty() ? choice->name : std::string(" ") + choice->name;
    }
  }
  webkit_context_menu_remove_all(menu);
  for (auto* entry : kept) {
    webkit_context_menu_append(menu, entry);
    g_object_unref(entry);
  }
  // Under automation the kept items are written instead of shown, so a test
  // can read them (a shown menu would hold the pointer); each menu is
  // numbered, so that equal menus are not held back as repeats.
  if (self->app_.automation()) {
    static unsigned menus = 0;
    reportLine("context menu " + std::to_string(++menus) + " of window `" + self->label_ +
               "`: " + (names.empty() ? std::string("none") : names));
    return TRUE;
  }
  return kept.empty() ? TRUE : FALSE;
}

// How long a page may take to answer a close before its window goes anyway.
constexpr guint kCloseAnswerSeconds = 5;

void armCloseTimer(WindowImpl* self) {
  if (self->closeTimer) g_source_remove(self->closeTimer);
  self->closeTimer = g_timeout_add_seconds(
      kCloseAnswerSeconds,
      +[](gpointer data) -> gboolean {
        auto* w = static_cast<WindowImpl*>(data);
        w->closeTimer = 0;
        writeStderr("the page of window `" + w->label_ + "` did not answer the close in time; closing it\n");
        w->close();
        return G_SOURCE_REMOVE;
      },
      self);
}

void disarmCloseTimer(WindowImpl* self) {
  if (self->closeTimer) g_source_remove(self->closeTimer);
  self->closeTimer = 0;
}

// The user closes the window: the page is asked first (its leave-page
// confirmation may keep it); the engine's close signal then ends it.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  if (!self->closable) return TRUE;
  if (!self->view) return FALSE;
  if (!self->closing) {
    self->closing = true;
    ++self->closeRound;
    self->closeAsked = self->closeStayed = self->closeLeaving = false;
    armCloseTimer(self);
    webkit_web_view_try_close(self->view);
  }
  return TRUE;
}

// The page has dealt with everything sent to it before: its answer to the
// close is in. (The page's process handles what it is sent in order, and a
// script of the shell's own world is answered only once the page's close
// question, if any, has been shown and answered.)
void onCloseAnswerIn(WindowImpl* self) {
  if (self->closeLeaving || !self->closeAsked)
    self->close();  // Leave, or the page closes without a question
  else if (self->closeStayed)
    self->closing = false;  // Stay: a later close asks again
}

void afterPageAnswered(WindowImpl* self) {
  struct Round {
    unsigned number;
  };
  webkit_web_view_evaluate_javascript(
      self->view, "0", -1, "fw-close-answer", nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Round> round(static_cast<Round*>(data));
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(value);
        // Without a running page the script fails at once: its answer is in too.
        auto* w = static_cast<WindowImpl*>(g_object_get_data(view, "fw-window"));
        if (!w || w->destroyed || !w->closing || w->closeRound != round->number) return;
        onCloseAnswerIn(w);
      },
      new Round{self->closeRound});
}

// The engine closes the view: the page asked for it (window.close), or it
// ends a close through the page. In that case the engine's close is no
// answer of the page's: the engine stops waiting for the page after a short
// while of its own (on a busy machine, a page about to ask its question, or
// to take in the user's Stay, answers later). The shell waits for the page's
// own answer instead.
void onViewClose(WebKitWebView*, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  if (!self->closing || self->closeLeaving) {
    self->close();
    return;
  }
  if (!self->closeAsked) afterPageAnswered(self);
  // Asked: the user's answer decides (see onLeavePageAnswer).
}

struct LeavePage {
  WindowImpl* window;
  WebKitScriptDialog* dialog;
};

void onLeavePageAnswer(GtkDialog* native, gint response, gpointer data) {
  std::unique_ptr<LeavePage> ask(static_cast<LeavePage*>(data));
  const bool leave = response == GTK_RESPONSE_ACCEPT;
  webkit_script_dialog_confirm_set_confirmed(ask->dialog, leave);
  webkit_script_dialog_close(ask->dialog);
  webkit_script_dialog_unref(ask->dialog);
  gtk_widget_destroy(GTK_WIDGET(native));
  WindowImpl* self = ask->window;
  if (!self || self->destroyed || !self->closing) return;
  if (leave) {
    self->closeLeaving = true;
    armCloseTimer(self);  // the page now unloads; the engine closes the view
  } else {
    self->closeStayed = true;
  }
  // Once the page has the answer the round ends (and after Leave the window
  // goes, should the engine have stopped waiting before the question).
  afterPageAnswered(self);
}

// The page's leave-page confirmation, shown as a native dialog in the
// shell's own words: pages give no text for it (the engine's message is
// empty or its own). Other script dialogs keep the engine's own.
constexpr const char* kLeavePageTitle = "Leave this page?";
constexpr const char* kLeavePageText = "Changes you made may not be saved.";

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM || !self->window)
    return FALSE;
  disarmCloseTimer(self);  // the page answered: the user decides now
  if (self->closing) self->closeAsked = true;
  GtkWidget* native = gtk_message_dialog_new(self->window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kLeavePageTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(native), "%s", kLeavePageText);
  gtk_dialog_add_buttons(GTK_DIALOG(native), "_Leave", GTK_RESPONSE_ACCEPT, "_Stay", GTK_RESPONSE_REJECT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(native), GTK_RESPONSE_REJECT);
  gtk_window_set_title(GTK_WINDOW(native), gtk_window_get_title(self->window));
  auto* ask = new LeavePage{self, webkit_script_dialog_ref(dialog)};
  g_signal_connect(native, "response", G_CALLBACK(onLeavePageAnswer), ask);
  gtk_widget_show_all(native);
  return TRUE;
}

void onDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WindowImpl*>(data);
  self->destroyed = true;
  disarmCloseTimer(self);
  if (self->view) g_object_set_data(G_OBJECT(self->view), "fw-window", nullptr);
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
  w->staysOnAppOrigin = std::holds_alternative<AppPath>(def.url);
  w->startUri = startUri(def.url);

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
  // Media capture for the main window's own page (its permission requests
  // decide the rest); the engine's stand-in devices only under automation,
  // so tests record without a microphone.
  w->capturesAudio = def.label == kMainWindowLabel && !env->relatedView();
  webkit_settings_set_enable_media_stream(settings, w->capturesAudio);
  if (w->capturesAudio && automation_) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  if (def.backgroundColor) {
    GdkRGBA rgba{def.backgroundColor->r / 255.0, def.backgroundColor->g / 255.0, def.backgroundColor->b / 255.0,
                 def.backgroundColor->a / 255.0};
    webkit_web_view_set_background_color(w->view, &rgba);
  }

  auto* raw = w.get();
  g_object_set_data(G_OBJECT(w->view), "fw-window", raw);
  g_signal_connect(w->view, "create", G_CALLBACK(onCreate), raw);
  g_signal_connect(w->view, "close", G_CALLBACK(onViewClose), raw);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(onContextMenu), raw);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(onDecidePolicy), raw);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(onLoadFailed), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(onLoadChanged), raw);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), raw);
  g_signal_connect(w->view, "permission-request", G_CALLBACK(onPermissionRequest), raw);
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(onScriptDialog), raw);
  g_signal_connect(w->view, "user-message-received", G_CALLBACK(onUserMessage), raw);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(onDelete), raw);
  g_signal_connect(w->window, "destroy", G_CALLBACK(onDestroy), raw);

  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  windows_.emplace(def.label, w);
  windowOrder_.push_back(def.label);

  // The web process keeps this page's main frame on the app's origin too.
  if (w->staysOnAppOrigin)
    webkit_web_view_send_message_to_page(w->view, webkit_user_message_new(kStaysOnAppOriginMessage, nullptr), nullptr,
                                         nullptr, nullptr);

  // A pop-up's target gets its page from the engine; every other window
  // loads its start page.
  if (!env->relatedView()) webkit_web_view_load_uri(w->view, w->startUri.c_str());
  if (def.visible) gtk_widget_show_all(widget);
  return w;
}

}  // namespace gtk
}  // namespace fw
