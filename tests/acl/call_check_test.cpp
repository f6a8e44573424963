// Judging bridge calls: origin classification, grant matching and the fixed
// order of the call check with its refusal texts.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fw/acl.hpp"
#include "tolvar/config/permissions.hpp"

namespace {

// This is the key the authority expects. The wrong-key cases below change one character's case,
// drop the last character, append one or send it empty.
constexpr std::string_view kKey = "0123456789abcdefghij";

// The services this program registers: the framework's core services (minus
// tray) with every manifest command except the few they leave unhandled, the
// channel-data service and the notification service.
class FakeServices : public fw::ServiceDirectory {
 public:
  // Services are every "core:" manifest except core:tray, named without the prefix. Each handles
  // all of its manifest's commands except the listed five. So "plugin:tray|new" is granted but
  // meets no service, and "plugin:app|register_listener" meets a service that does not handle it.
  // The channel-data service handles only fetch, and notification handles seven of its commands.
  FakeServices() {
    const std::set<std::string> unhandled = {"app|register_listener", "app|remove_listener",
                                             "webview|internal_toggle_devtools",
                                             "window|activity_name", "window|scene_identifier"};
    for (const auto& [name, manifest] : tolvar::config::buildPermissionManifests()) {
      if (!name.starts_with("core:") || name == "core:tray") continue;
      const std::string service = name.substr(5);
      services_.insert(service);
      for (const auto& [id, p] : manifest.permissions) {
        for (const auto& c : p.allowedCommands) {
          if (!unhandled.contains(service + "|" + c)) handled_.insert(service + "|" + c);
        }
      }
    }
    services_.insert(std::string(fw::kChannelDataService));
    handled_.insert(std::string(fw::kChannelDataService) + "|fetch");
    services_.insert("notification");
    for (const char* c : {"notify", "request_permission", "is_permission_granted",
                          "register_action_types", "register_listener", "remove_listener",
                          "remove_active"}) {
      handled_.insert(std::string("notification|") + c);
    }
  }
  bool hasService(std::string_view name) const override {
    return services_.contains(std::string(name));
  }
  // Commands are stored and looked up as "service|command", the same form as in the unhandled
  // list.
  bool handles(std::string_view service, std::string_view command) const override {
    return handled_.contains(std::string(service) + "|" + std::string(command));
  }

 private:
  std::set<std::string> services_, handled_;
};

// Builds the authority from the program's manifests and its hand-written allowed table. All other
// table fields keep their defaults, so there is no application manifest, no denied entries and no
// scopes.
std::unique_ptr<fw::CommandAuthority> programAuthority() {
  fw::ResolvedTables tables;
  tables.allowedTable = tolvar::config::buildAllowedCommands();
  return fw::newCommandAuthority(tolvar::config::buildPermissionManifests(), std::move(tables));
}

fw::Url url(const std::string& text) {
  // A URL that does not parse is reported with its text, so a typo in a case shows which case it
  // was.
  auto u = fw::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return std::move(u.value());
}

// Outcome of a check, flattened for comparison: "drop", "refuse: <text>",
// "service <service> <command> grants=<n>", "app <name> grants=<n>".
std::string describe(const fw::CallDecision& d) {
  if (std::holds_alternative<fw::CallDrop>(d)) return "drop";
  if (auto* r = std::get_if<fw::CallRefusal>(&d)) return "refuse: " + r->text;
  if (auto* s = std::get_if<fw::ServiceDispatch>(&d)) {
    return "service " + s->service + " " + s->command + " grants=" +
           std::to_string(s->grants.size());
  }
  // Every other alternative has been handled above, so what remains is read as an application
  // dispatch.
  const auto& a = std::get<fw::AppDispatch>(d);
  return "app " + a.name + " grants=" + std::to_string(a.grants.size());
}

constexpr const char* kMainPage = "app://localhost/index.html";
constexpr const char* kSignInPage = "https://tolvar-app.firebaseapp.com/__/auth/handler?x=1";

TEST(CheckCommandCall, OutcomesAndTexts) {
  struct Case {
    const char* window;
    const char* webview;
    const char* frame;
    std::optional<std::string> key;  // none: the call carries no text key
    std::string name;
    std::string outcome;
  };
  const std::string k(kKey);
  // Read in order, the cases show the checks. First the key, which drops the call. Then, for
  // "plugin:" names, the allowed table for this window, web view and origin, giving "not allowed
  // by ACL" with the full name. Then whether the service exists, giving "plugin <service> not
  // found". Then whether it handles the command, giving "Command <command> not found" with the
  // bare command. Window labels must equal "main" exactly, so "Main", "main " and "mainx" fail. An
  // uppercase "PLUGIN:" or a bare "plugin" is an application name, and from a local page it is not
  // found.
  const Case cases[] = {
      // The main window's page reaches the notification service.
      {"main", "main", kMainPage, k, "plugin:notification|notify", "service notification notify grants=1"},
      {"main", "main", kMainPage, k, "plugin:notification|request_permission", "service notification request_permission grants=1"},
      {"main", "main", "app://localhost/tasks?x#y", k, "plugin:window|title", "service window title grants=1"},
      {"main", "some-webview", kMainPage, k, "plugin:path|join", "service path join grants=1"},
      // Sign-in windows and any label other than exactly "main" get nothing.
      {"auth-0", "auth-0", kSignInPage, k, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      {"auth-0", "auth-0", "about:blank", k, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      // The grants name no web view labels: a web view labelled "main" in another window gets nothing.
      {"auth-7", "main", kMainPage, k, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      {"Main", "Main", kMainPage, k, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      {"main ", "main ", kMainPage, k, "plugin:window|title", "refuse: Command plugin:window|title not allowed by ACL"},
      {"mainx", "mainx", kMainPage, k, "plugin:window|title", "refuse: Command plugin:window|title not allowed by ACL"},
      {"", "", kMainPage, k, "plugin:window|title", "refuse: Command plugin:window|title not allowed by ACL"},
      // Remote pages get nothing, even inside the main window.
      {"main", "main", "https://evil.example/", k, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      // Any local server answers at http(s)://app.localhost.
      {"main", "main", "http://app.localhost/", k, "plugin:event|listen", "refuse: Command plugin:event|listen not allowed by ACL"},
      {"main", "main", "https://APP.localhost:8443/x", k, "plugin:notification|is_permission_granted", "refuse: Command plugin:notification|is_permission_granted not allowed by ACL"},
      {"main", "main", "http://app.localhost.evil.example/", k, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      {"main", "main", "app://localhost:8080/", k, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      {"main", "main", "app://evil/", k, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      {"main", "main", "about:blank", k, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      // Names the table lacks, or that go on after the command.
      {"main", "main", kMainPage, k, "plugin:window|set_title", "refuse: Command plugin:window|set_title not allowed by ACL"},
      {"main", "main", kMainPage, k, "plugin:notification|notify|x", "refuse: Command plugin:notification|notify|x not allowed by ACL"},
      {"main", "main", kMainPage, k, "plugin:notification", "refuse: Command plugin:notification not allowed by ACL"},
      {"main", "main", kMainPage, k, "plugin:", "refuse: Command plugin: not allowed by ACL"},
      {"main", "main", kMainPage, k, "PLUGIN:window|title", "refuse: Command PLUGIN:window|title not found"},
      {"main", "main", kMainPage, k, "plugin:log|log", "refuse: Command plugin:log|log not allowed by ACL"},
      // Granted, but no such service.
      {"main", "main", kMainPage, k, "plugin:tray|new", "refuse: plugin tray not found"},
      {"main", "main", kMainPage, k, "plugin:tray|set_show_menu_on_left_click", "refuse: plugin tray not found"},
      // Granted, but the service does not handle the command.
      {"main", "main", kMainPage, k, "plugin:app|register_listener", "refuse: Command register_listener not found"},
      {"main", "main", kMainPage, k, "plugin:app|remove_listener", "refuse: Command remove_listener not found"},
      {"main", "main", kMainPage, k, "plugin:notification|batch", "refuse: Command batch not found"},
      {"main", "main", kMainPage, k, "plugin:notification|cancel", "refuse: Command cancel not found"},
      {"main", "main", kMainPage, k, "plugin:notification|check_permissions", "refuse: Command check_permissions not found"},
      {"main", "main", kMainPage, k, "plugin:notification|create_channel", "refuse: Command create_channel not found"},
      {"main", "main", kMainPage, k, "plugin:notification|delete_channel", "refuse: Command delete_channel not found"},
      {"main", "main", kMainPage, k, "plugin:notification|get_active", "refuse: Command get_active not found"},
      {"main", "main", kMainPage, k, "plugin:notification|get_pending", "refuse: Command get_pending not found"},
      {"main", "main", kMainPage, k, "plugin:notification|list_channels", "refuse: Command list_channels not found"},
      {"main", "main", kMainPage, k, "plugin:notification|permission_state", "refuse: Command permission_state not found"},
      {"main", "main", kMainPage, k, "plugin:notification|show", "refuse: Command show not found"},
      {"main", "main", kMainPage, k, "plugin:webview|internal_toggle_devtools", "refuse: Command internal_toggle_devtools not found"},
      {"main", "main", kMainPage, k, "plugin:window|activity_name", "refuse: Command activity_name not found"},
      {"main", "main", kMainPage, k, "plugin:window|scene_identifier", "refuse: Command scene_identifier not found"},
      // Application commands: not found from local pages, not allowed from others.
      {"main", "main", kMainPage, k, "greet", "refuse: Command greet not found"},
      {"auth-0", "auth-0", kMainPage, k, "greet", "refuse: Command greet not found"},
      {"main", "main", kMainPage, k, "plugin", "refuse: Command plugin not found"},
      {"main", "main", kMainPage, k, "", "refuse: Command  not found"},
      {"main", "main", "https://evil.example/", k, "greet", "refuse: Command greet not allowed by ACL"},
      {"auth-0", "auth-0", kSignInPage, k, "greet", "refuse: Command greet not allowed by ACL"},
      // The channel-data fetch skips the ACL step, from anywhere.
      {"auth-0", "auth-0", kSignInPage, k, "plugin:__fw_channel|fetch", "service __fw_channel fetch grants=0"},
      {"auth-0", "auth-0", kSignInPage, k, "plugin:__fw_channel|other", "refuse: Command plugin:__fw_channel|other not allowed by ACL"},
      // A wrong key is dropped before anything else is looked at.
      {"main", "main", kMainPage, "0123456789abcdefghiJ", "plugin:notification|notify", "drop"},
      {"main", "main", kMainPage, "0123456789abcdefghi", "plugin:notification|notify", "drop"},
      {"main", "main", kMainPage, k + "x", "plugin:notification|notify", "drop"},
      {"main", "main", kMainPage, "", "plugin:notification|notify", "drop"},
      {"auth-0", "auth-0", kSignInPage, "", "plugin:window|set_title", "drop"},
      {"main", "main", kMainPage, "", "plugin:__fw_channel|fetch", "drop"},
      // So is a call without a key, from anywhere.
      {"main", "main", kMainPage, std::nullopt, "plugin:notification|notify", "drop"},
      {"main", "main", kMainPage, std::nullopt, "plugin:__fw_channel|fetch", "drop"},
      {"auth-0", "auth-0", kSignInPage, std::nullopt, "greet", "drop"},
  };
  const auto authority = programAuthority();
  const FakeServices services;
  const fw::AppOriginInfo app;
  for (const auto& c : cases) {
    const fw::Url frame = url(c.frame);
    const fw::CallInput call{kKey, c.key, c.name, c.window, c.webview, frame};
    EXPECT_EQ(describe(fw::checkCommandCall(*authority, app, call, services)), c.outcome)
        << c.window << " / " << c.webview << " / " << c.frame << " / " << c.name;
  }
}

// A frame is the application's own only when every frame that holds it is
// too: the app's page framed by another site gets nothing, wherever it sits.
TEST(CheckCommandCall, FramesInsideOtherPages) {
  struct Case {
    const char* frame;
    std::vector<std::string> ancestors;  // nearest first; "" for one the frame cannot read
    std::string name;
    std::string outcome;
  };
  const std::string auth = "https://tolvar-app.firebaseapp.com/frame";
  // Ancestors are listed nearest first, and "" stands for one the frame cannot read. A single
  // unreadable, blank, loopback, remote or unparsable ancestor at any depth makes the call
  // non-local. A remote frame stays remote even when every frame holding it is the application's.
  const Case cases[] = {
      // The main frame, and frames inside the app's own pages.
      {kMainPage, {}, "plugin:notification|notify", "service notification notify grants=1"},
      {kMainPage, {kMainPage}, "plugin:notification|notify", "service notification notify grants=1"},
      {kMainPage, {"app://localhost/tasks", kMainPage}, "plugin:window|title", "service window title grants=1"},
      // The app's page inside another site's frame, at any depth.
      {kMainPage, {auth, kMainPage}, "plugin:notification|is_permission_granted",
       "refuse: Command plugin:notification|is_permission_granted not allowed by ACL"},
      {kMainPage, {"", kMainPage}, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
      {kMainPage, {kMainPage, "", kMainPage}, "plugin:window|title", "refuse: Command plugin:window|title not allowed by ACL"},
      {kMainPage, {""}, "plugin:window|title", "refuse: Command plugin:window|title not allowed by ACL"},
      {kMainPage, {"about:blank", kMainPage}, "plugin:window|title", "refuse: Command plugin:window|title not allowed by ACL"},
      {kMainPage, {"http://app.localhost/", kMainPage}, "plugin:window|title", "refuse: Command plugin:window|title not allowed by ACL"},
      {kMainPage, {"not a url", kMainPage}, "plugin:window|title", "refuse: Command plugin:window|title not allowed by ACL"},
      // There, application commands are refused as from any other site.
      {kMainPage, {auth, kMainPage}, "greet", "refuse: Command greet not allowed by ACL"},
      // A remote frame inside the app's page stays remote.
      {"https://evil.example/", {kMainPage}, "plugin:notification|notify", "refuse: Command plugin:notification|notify not allowed by ACL"},
  };
  const auto authority = programAuthority();
  const FakeServices services;
  for (const auto& c : cases) {
    const fw::Url frame = url(c.frame);
    // The same key is passed as both the expected key and the one the call carries, so every case
    // gets past the key check.
    fw::CallInput call{kKey, std::string_view(kKey), c.name, "main", "main", frame};
    call.ancestorUrls = c.ancestors;
    std::string chain;
    // The chain is built only for the failure message, showing the ancestors from the frame
    // outward.
    for (const auto& a : c.ancestors) chain += " < " + (a.empty() ? std::string("(unreadable)") : a);
    EXPECT_EQ(describe(fw::checkCommandCall(*authority, {}, call, services)), c.outcome) << c.frame << chain << " / " << c.name;
  }
}

TEST(CheckCommandCall, WrongKeyLogLineRevealsNeitherKey) {
  const auto authority = programAuthority();
  const fw::Url frame = url(kMainPage);
  const fw::CallInput call{kKey, "0123456789abcdefghiX", "plugin:notification|notify", "main",
                           "main", frame};
  auto d = fw::checkCommandCall(*authority, fw::AppOriginInfo{}, call, FakeServices{});
  ASSERT_TRUE(std::holds_alternative<fw::CallDrop>(d));
  const std::string& line = std::get<fw::CallDrop>(d).logLine;
  EXPECT_NE(line.find("did not match"), std::string::npos);
  // Both keys start with "0123456789". Its absence shows that the drop line quotes neither the
  // expected key nor the one given.
  EXPECT_EQ(line.find("0123456789"), std::string::npos) << line;
}

TEST(CheckCommandCall, AppCommandsWithAManifestOrAHandler) {
  struct WithGreet : FakeServices {
    bool handlesAppCommand(std::string_view name) const override { return name == "greet"; }
  };
  const fw::Url frame = url(kMainPage);
  const fw::CallInput greet{kKey, kKey, "greet", "main", "main", frame};

  // A registered application command is handed over (without grants here).
  auto plain = programAuthority();
  // Without an application manifest, a command the services handle skips the ACL step and is
  // dispatched with no grants.
  EXPECT_EQ(describe(fw::checkCommandCall(*plain, {}, greet, WithGreet{})), "app greet grants=0");

  // Once the application declares permissions, its commands need a grant too.
  fw::ResolvedTables tables;
  tables.appManifestPresent = true;
  // appManifestPresent with an empty allowed table means no grant exists for "greet", so even the
  // main window's local page is refused.
  auto declared = fw::newCommandAuthority({}, std::move(tables));
  EXPECT_EQ(describe(fw::checkCommandCall(*declared, {}, greet, WithGreet{})),
            "refuse: Command greet not allowed by ACL");

  fw::ResolvedTables granted;
  granted.appManifestPresent = true;
  fw::CommandGrant g;
  g.windowPatterns.push_back(fw::LabelPattern::compile("main").value());
  // A grant with only the "main" window pattern keeps the default origin, which matches the local
  // page here, so one grant is passed on.
  granted.allowedTable["greet"].push_back(g);
  auto withGrant = fw::newCommandAuthority({}, std::move(granted));
  EXPECT_EQ(describe(fw::checkCommandCall(*withGrant, {}, greet, WithGreet{})),
            "app greet grants=1");
}

TEST(ClassifyCallOrigin, LocalAndRemotePages) {
  struct Case {
    const char* page;
    bool local;
  };
  fw::AppOriginInfo app;
  app.customProtocols = {"media"};
  // Only scheme "app" or a listed custom protocol, with host exactly "localhost" in lower case and
  // no port, counts as local. Every http(s) or ws host under "localhost" is remote, even when it
  // is named after the scheme. A remote origin carries the page's full href unchanged.
  const Case cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost", true},
      {"media://localhost/a.png", true},
      // Loopback, where any local server may answer.
      {"http://app.localhost/x", false},
      {"https://app.localhost/x", false},
      {"https://APP.LOCALHOST/", false},
      {"http://app.localhost:1234/", false},
      {"http://media.localhost/a.png", false},
      {"https://media.localhost/", false},
      {"ws://app.localhost/", false},
      {"app://localhost:1/", false},
      {"app://other/", false},
      {"app:/.//local%68ost/", false},
      {"app://LOCALHOST/", false},
      {"media://localhost:80/", false},
      {"file://localhost/index.html", false},
      {"http://localhost/", false},
      {"http://app.localhost.example/", false},
      {"http://xapp.localhost/", false},
      {"http://evil.example/?app.localhost", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
  };
  for (const auto& c : cases) {
    const fw::Url page = url(c.page);
    const fw::CallOrigin origin = fw::classifyCallOrigin(app, page);
    EXPECT_EQ(origin.isLocal(), c.local) << c.page;
    if (!origin.isLocal()) {
      EXPECT_EQ(origin.remoteUrl()->href(), page.href());
    }
  }

  // With the web files at a URL, that URL's origin replaces "app://localhost".
  app.frontendUrl = url("http://127.0.0.1:5173/");
  EXPECT_TRUE(fw::classifyCallOrigin(app, url("http://127.0.0.1:5173/tasks")).isLocal());
  EXPECT_FALSE(fw::classifyCallOrigin(app, url("http://127.0.0.1:5174/")).isLocal());
  EXPECT_FALSE(fw::classifyCallOrigin(app, url("app://localhost/index.html")).isLocal());
  EXPECT_FALSE(fw::classifyCallOrigin(app, url("http://app.localhost/")).isLocal());
}

// Tables with denied entries, web view patterns and remote grants, which this
// program does not use but the matching must honour.
TEST(MatchGrants, DeniedTableWebviewPatternsAndRemoteGrants) {
  // The pattern text compiles here by construction, so value() is read directly.
  auto pattern = [](const char* p) { return fw::LabelPattern::compile(p).value(); };
  fw::ResolvedTables t;
  fw::CommandGrant byWebview;
  byWebview.webviewPatterns.push_back(pattern("panel-*"));
  fw::CommandGrant remote;
  remote.windowPatterns.push_back(pattern("main"));
  remote.allowedOrigin = fw::AllowedOrigin::remote("https://docs.example/*");
  fw::CommandGrant exactRemote = remote;
  exactRemote.allowedOrigin = fw::AllowedOrigin::remote("https://docs.example/exact");
  t.allowedTable["plugin:x|a"] = {byWebview, remote, exactRemote};
  // This default-constructed grant has no labels and a local origin, and it sits in the denied
  // table for "plugin:x|b".
  fw::CommandGrant anyLocal;  // denies for local pages, whatever the labels
  t.allowedTable["plugin:x|b"] = {byWebview};
  t.deniedTable["plugin:x|b"] = {anyLocal};
  t.commandScopeTable[7] = {};
  t.commandScopeTable[3] = {};
  auto authority = fw::newCommandAuthority({}, std::move(t));

  std::vector<std::uint64_t> stateKeys;
  for (const auto& entry : authority->commandScopeStates()) stateKeys.push_back(entry.first);
  // The scopes were inserted as 7 then 3 but are expected in ascending key order.
  EXPECT_EQ(stateKeys, (std::vector<std::uint64_t>{3, 7}));

  const auto local = fw::CallOrigin::local();
  const auto docs = fw::CallOrigin::remote(url("https://docs.example/page"));
  const auto exact = fw::CallOrigin::remote(url("https://docs.example/exact"));
  const auto other = fw::CallOrigin::remote(url("https://other.example/"));
  auto count = [&](std::string_view name, std::string_view window, std::string_view webview,
                   const fw::CallOrigin& o) -> int {
    auto g = fw::matchGrants(*authority, name, window, webview, o);
    // A missing result and an empty grant list both count as 0.
    return g ? static_cast<int>(g->size()) : 0;
  };
  // byWebview names only a web view pattern, so any window label matches when the web view is
  // "panel-1" and the page is local.
  EXPECT_EQ(count("plugin:x|a", "any", "panel-1", local), 1);
  EXPECT_EQ(count("plugin:x|a", "any", "other", local), 0);
  // The two remote grants name window "main" but only match remote origins, so a local page gets
  // none of them.
  EXPECT_EQ(count("plugin:x|a", "main", "other", local), 0);
  EXPECT_EQ(count("plugin:x|a", "main", "other", docs), 1);
  // The exact page matches both the wildcard grant and the exact one, giving 2. The other docs
  // page matches only the wildcard, giving 1.
  EXPECT_EQ(count("plugin:x|a", "main", "other", exact), 2);
  EXPECT_EQ(count("plugin:x|a", "main", "panel-1", other), 0);
  // A denied entry that matches removes the command even though byWebview would allow it for this
  // web view.
  EXPECT_EQ(count("plugin:x|b", "any", "panel-1", local), 0);  // denied
  // This entry's only allowed grant is local, so a remote docs page gets nothing whatever the
  // denied table says.
  EXPECT_EQ(count("plugin:x|b", "any", "panel-1", docs), 0);   // local grant only
  // A name with no entry in either table yields no grants.
  EXPECT_EQ(count("plugin:x|c", "main", "main", local), 0);
}

}  // namespace
