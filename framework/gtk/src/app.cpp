#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fw/log.hpp"
#include "fw/panic.hpp"
#include "fw/random.hpp"
#include "fw/stderr_lines.hpp"
#include "fw/thread.hpp"
#include "fw/z85.hpp"
#include "internal.hpp"
#include "render_policy.hpp"
#include "services/core_services.hpp"

namespace fw {

namespace {

// Spelling is checked as the user types, in the languages of the user's
// locale that have a dictionary installed, else in English, as desktop
// programs on Linux do. The locale's names ("de_DE.UTF-8", "de_DE", "de",
// "C") become dictionary names ("de_DE", "de"); the engine skips those it
// has no dictionary for.
void enableSpellChecking(WebKitWebContext* context) {
  std::vector<std::string> languages;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) {
    std::string_view n(*name);
    const bool lang = n.size() >= 2 && n.size() <= 3 && std::all_of(n.begin(), n.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    const bool langRegion = n.size() >= 5 && n.size() <= 6 && n[n.size() - 3] == '_' &&
                            std::all_of(n.begin(), n.end() - 3, [](char c) { return c >= 'a' && c <= 'z'; }) &&
                            std::all_of(n.end() - 2, n.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if ((lang || langRegion) && std::find(languages.begin(), languages.end(), n) == languages.end())
      languages.emplace_back(n);
  }
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  auto apply = [&](const std::vector<std::string>& names) {
    std::vector<const char*> list;
    for (const auto& l : names) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    const char* const* loaded = webkit_web_context_get_spell_checking_languages(context);
    return loaded && *loaded;
  };
  if (!languages.empty() && apply(languages)) return;
  apply({"en_US"});
}

// A function-local static: the start-up hook below may run before the
// file's own globals are constructed.
std::string& executablePath() {
  static std::string path;
  return path;
}

// Start-up hooks, run from the C runtime's initialiser table before main:
// the starting thread is the main thread (the event loop must run there),
// and the starting executable's path is kept for the build step.
__attribute__((constructor)) void recordStartup() {
  recordMainThread();
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) executablePath() = exe.string();
}

bool envFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && (std::string_view(v) == "1" || std::string_view(v) == "true");
}

// A command service whose commands are handled elsewhere (or not yet).
class NamedService final : public Service {
 public:
  explicit NamedService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handles(std::string_view) const override { return false; }
  void invoke(App&, Invocation call) override { call.reject("Command " + call.command + " not found"); }

 private:
  std::string name_;
};

// The framework's channel-data service: large answers would be parked here
// and fetched by the page; nothing is parked in this build.
class ChannelDataService final : public Service {
 public:
  std::string_view name() const override { return kChannelDataService; }
  bool handles(std::string_view command) const override { return command == "fetch"; }
  void invoke(App&, Invocation call) override { call.reject("channel data not found"); }
};

// The page's side of the bridge. The key lives only in this closure, and
// every built-in that touches it is taken before the page's own scripts run:
// no page script, whatever it replaces, can read the key. Every document gets
// its own, also one that takes over the window object of the blank document
// before it (which the engine keeps for a first page of the same origin).
constexpr const char* kBridgeTemplate = R"JS((function () {
  var key = "@KEY@";
  var os = "@OS@";
  var channelFetch = "@FETCH@";
  var native = window.__fwNativeInvoke;
  var eventSink = window.__fwNativeEventSink;
  var stringify = JSON.stringify;
  var S = String;
  var P = Promise;
  var freeze = Object.freeze;
  var defineProperty = Object.defineProperty;
  function rejected(reason) {
    return new P(function (resolve, reject) { reject(reason); });
  }
  function invoke(cmd, args) {
    if (typeof native !== "function") return rejected("the native bridge is not available");
    var name, body;
    try {
      name = S(cmd);
      var argsJson = args === undefined ? "{}" : stringify(args);
      if (argsJson === undefined) argsJson = "null";
      body = '{"cmd":' + stringify(name) + ',"key":' + stringify(key) + ',"args":' + argsJson + "}";
    } catch (e) {
      return rejected(e);
    }
    return native(name, body);
  }
  // Page functions the native side may call back (event handlers), by id;
  // ids are this document's own and never reused.
  var callbacks = Object.create(null);
  var lastCallback = 0;
  function transformCallback(fn, once) {
    if (typeof fn !== "function") throw new TypeError("a callback must be a function");
    lastCallback += 1;
    callbacks[lastCallback] = { fn: fn, once: once === true };
    return lastCallback;
  }
  function unregisterCallback(id) {
    delete callbacks[id];
  }
  if (typeof eventSink === "function") {
    eventSink(function (id, message) {
      var entry = callbacks[id];
      if (!entry) return;
      if (entry.once) delete callbacks[id];
      try { entry.fn(message); } catch (e) { setTimeout(function () { throw e; }, 0); }
    });
  }
  defineProperty(window, "__FW__", {
    value: freeze({ os: os, invoke: invoke, channelFetch: channelFetch, transformCallback: transformCallback,
                    unregisterCallback: unregisterCallback }),
    writable: false, configurable: true, enumerable: false
  });
})();)JS";

// The engine's data folder holds the pages' storage (session tokens among
// it): it and the cache folder are the user's alone. A folder that cannot be
// made private or written is reported; the engine still starts and fails on
// its own terms.
void preparePrivateFolder(const std::string& path, std::string_view what) {
  auto fail = [&](int error) {
    writeStderr("the web view's " + std::string(what) + " folder " + path + " cannot be used: " + std::strerror(error) +
                "\n");
  };
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return fail(errno);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return fail(errno);
  if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
  if ((info.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) return fail(errno);
  if (access(path.c_str(), W_OK | X_OK) != 0) return fail(errno);
}

// Nothing in the program saves files, so every download the engine starts
// (an attachment reply, a link with `download`, a blob saved by script, in
// any window or frame) is cancelled before it has a destination: no byte is
// written anywhere. The line names no address: a page chooses those.
gboolean refuseDestination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(refuseDestination), nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_cancel(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* window = view ? static_cast<gtk::WindowImpl*>(g_object_get_data(G_OBJECT(view), "fw-window")) : nullptr;
  reportLine("download in window `" + (window ? window->label_ : std::string("?")) +
             "` refused: this program saves no files");
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

Result<void> Service::initialise(App&, const nlohmann::json&) { return {}; }

AppBuilder AppBuilder::createDefault() {
  AppBuilder b;
  std::array<std::uint8_t, 16> bytes{};
  systemRandomBytes(bytes);
  b.bridgeKey_ = *z85Encode(bytes);
  std::string script = replaceAll(kBridgeTemplate, "@KEY@", b.bridgeKey_);
  script = replaceAll(std::move(script), "@OS@", "linux");
  b.bridgeScript_ = replaceAll(std::move(script), "@FETCH@", kChannelFetchCommand);
  return b;
}

AppBuilder& AppBuilder::registerService(std::unique_ptr<Service> service) {
  std::erase_if(services_, [&](const auto& s) { return s->name() == service->name(); });
  services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::vector<std::string_view> AppBuilder::serviceNames() const {
  std::vector<std::string_view> names;
  for (const auto& s : services_) names.push_back(s->name());
  return names;
}

Result<AppHandle> AppBuilder::build(AppContext context) && {
  // A fixed web view runtime shipped beside the executable is announced to
  // the engine's loader through the environment.
  if (auto* fixed = std::get_if<FixedRuntime>(&context.config.bundle.windows.webviewInstallMode)) {
    if (!executablePath().empty()) {
      auto folder = (std::filesystem::path(executablePath()).parent_path() / fixed->path).string();
      if (setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str(), 1) != 0)
        panic("failed to set environment variable `WEBVIEW2_BROWSER_EXECUTABLE_FOLDER`");
    }
  }
  if (!isMainThread()) panic("the event loop must be created on the main thread");
  if (!gtk_init_check(nullptr, nullptr))
    return unexpected(Error{"failed to initialise the windowing system (no display available)"});

  auto services = std::move(services_);
  for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu"})
    if (auto core = gtk::makeCoreService(name)) {
      services.push_back(std::move(core));
    } else {
      services.push_back(std::make_unique<NamedService>(name));
    }
  services.push_back(std::make_unique<ChannelDataService>());

  auto app = std::make_shared<gtk::AppImpl>(std::move(context), std::move(bridgeKey_), std::move(bridgeScript_),
                                            std::move(services), std::move(setup_));
  if (auto started = app->start(); !started) return unexpected(started.error());
  return AppHandle(app);
}

namespace gtk {

AppImpl::AppImpl(AppContext context, std::string bridgeKey, std::string bridgeScript,
                 std::vector<std::unique_ptr<Service>> services, SetupHook setup)
    : context_(std::move(context)),
      bridgeKey_(std::move(bridgeKey)),
      bridgeScript_(std::move(bridgeScript)),
      services_(std::move(services)),
      setup_(std::move(setup)) {}

AppImpl::~AppImpl() = default;

Result<void> AppImpl::start() {
  const auto& id = context_.config.identifier;
  if (!id.empty()) g_set_prgname(id.c_str());
  if (context_.config.productName) g_set_application_name(context_.config.productName->c_str());

  // One engine environment for the application, its data kept in a folder
  // derived from the identifier.
  std::string dataDir = std::string(g_get_user_data_dir()) + "/" + (id.empty() ? "fw-app" : id);
  std::string cacheDir = std::string(g_get_user_cache_dir()) + "/" + (id.empty() ? "fw-app" : id);
  preparePrivateFolder(dataDir, "data");
  preparePrivateFolder(cacheDir, "cache");
  auto manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", dataDir.c_str(), "base-cache-directory", cacheDir.c_str(), nullptr));
  webContext_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  auto* security = webkit_web_context_get_security_manager(webContext_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  registerAssetScheme(webContext_.get(), context_.assets.get());
  g_signal_connect(webContext_.get(), "download-started", G_CALLBACK(onDownloadStarted), nullptr);
  enableSpellChecking(webContext_.get());
  // Each new web process learns which pages must keep their main frame on
  // the app's origin (a window made later tells its process itself).
  g_signal_connect(webContext_.get(), "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext* context, gpointer self) {
                     auto ids = stayingPageIds(static_cast<AppImpl*>(self)->windows_);
                     webkit_web_context_set_web_extensions_initialization_user_data(
                         context, g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, ids.data(), ids.size(),
                                                            sizeof(guint64)));
                   }),
                   this);
  // The bridge's transport runs in the web processes, loaded from beside the program.
  if (!executablePath().empty()) {
    auto extensions = std::filesystem::path(executablePath()).parent_path() / "web-extensions";
    webkit_web_context_set_web_extensions_directory(webContext_.get(), extensions.c_str());
  }

  automation_ = envFlag("FW_WEBVIEW_AUTOMATION");
  if (automation_) {
    webkit_web_context_set_automation_allowed(webContext_.get(), TRUE);
    g_signal_connect(webContext_.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, g_get_prgname());
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                          return static_cast<AppImpl*>(s)->firstView();
                                        }),
                                        self);
                     }),
                     this);
  }

  contentManager_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  std::vector<std::string> scripts{bridgeScript_};
  for (const auto& s : services_)
    for (auto& text : s->pageScripts()) scripts.push_back(std::move(text));
  for (const auto& text : scripts) {
    auto* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_.get(), script);
    webkit_user_script_unref(script);
  }
  if (auto mark = softwareRenderingPageScript()) {
    auto* script = webkit_user_script_new(mark->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_.get(), script);
    webkit_user_script_unref(script);
  }

  static const nlohmann::json kNoConfig;
  for (const auto& s : services_) {
    auto it = context_.config.plugins.find(std::string(s->name()));
    auto done = s->initialise(*this, it == context_.config.plugins.end() ? kNoConfig : it->second);
    if (!done) return unexpected(Error{"failed to initialise plugin `" + std::string(s->name()) + "`: " + done.error().message});
  }
  return {};
}

std::shared_ptr<BrowserEnvironment> AppImpl::defaultEnvironment() {
  return std::make_shared<BrowserEnvironment>(webContext_.get(), contentManager_.get(), nullptr);
}

std::shared_ptr<Window> AppImpl::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> AppImpl::windowLabels() const { return windowOrder_; }

std::vector<std::string_view> AppImpl::serviceNames() const {
  std::vector<std::string_view> names;
  for (const auto& s : services_) names.push_back(s->name());
  return names;
}

Service* AppImpl::service(std::string_view name) const {
  for (const auto& s : services_)
    if (s->name() == name) return s.get();
  return nullptr;
}

WebKitWebView* AppImpl::firstView() const {
  for (const auto& label : windowOrder_) {
    auto it = windows_.find(label);
    if (it != windows_.end() && it->second->view) return it->second->view;
  }
  return nullptr;
}

void AppImpl::forgetWindow(WindowImpl* w) {
  auto it = windows_.find(w->label_);
  if (it == windows_.end() || it->second.get() != w) return;
  auto keep = it->second;  // the window object outlives its map entry until this returns
  windows_.erase(it);
  std::erase(windowOrder_, w->label_);
  if (windows_.empty()) exit(0);
}

void AppImpl::run() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer self) -> gboolean {
        static_cast<AppImpl*>(self)->onReady();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  std::fflush(nullptr);
  std::_Exit(exitCode_.load());
}

void AppImpl::exit(int code) {
  exitCode_ = code;
  g_idle_add(
      +[](gpointer) -> gboolean {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void AppImpl::onReady() {
  for (const auto& def : context_.config.app.windows) {
    if (!def.create) continue;
    auto built = buildWindow(def, defaultEnvironment(), nullptr);
    if (!built) panic(built.error().message);
  }
  if (context_.assets) context_.assets->prepareAssets(*this);
  auto hook = std::move(setup_);
  setup_ = nullptr;
  if (hook) {
    auto done = hook(*this);
    if (!done) panic("Failed to setup app: error encountered during setup hook: " + done.error().message);
  }
}

}  // namespace gtk
}  // namespace fw
