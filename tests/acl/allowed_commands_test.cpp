// The allowed command table: its exact keys, their grants, and agreement with
// what the manifests' default groups reach.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tolvar/config/permissions.hpp"

namespace {

using Keys = std::vector<std::string>;

// Keys come out in the table's own iteration order. The tests compare them with lists in
// lexicographic order, including a std::set, so they also check that the table iterates in sorted
// key order.
Keys keysOf(const fw::CommandPermissionTable& table) {
  Keys keys;
  for (const auto& entry : table) keys.push_back(entry.first);
  return keys;
}

// Expected keys are written per service and then joined as "plugin:<service>|<command>". Services
// come from the std::map in sorted order and each command list is alphabetical, so want is sorted
// too, because no service name is a prefix of another.
TEST(AllowedCommands, ExactKeysByService) {
  const std::map<std::string, Keys> expected = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "toolkit_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"notification", {"batch", "cancel", "check_permissions", "create_channel",
                        "delete_channel", "get_active", "get_pending", "is_permission_granted",
                        "list_channels", "notify", "permission_state", "register_action_types",
                        "register_listener", "remove_active", "remove_listener",
                        "request_permission", "show"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                   "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                  "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                  "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                  "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor",
                  "scene_identifier", "theme", "title"}},
  };
  Keys want;
  for (const auto& [service, commands] : expected) {
    for (const auto& c : commands) want.push_back("plugin:" + service + "|" + c);
  }
  const Keys got = keysOf(tolvar::config::buildAllowedCommands());
  // Per service: 8+4+5+22+17+8+1+12+4+28 = 109. The count fails with one readable number before
  // the long vector comparison prints its difference.
  EXPECT_EQ(got.size(), 109u);
  EXPECT_EQ(got, want);
}

// Each key must carry exactly one grant: no scope reference, the single window pattern "main", no
// web view patterns and a local origin. Together these mean only the main window's local page can
// reach any command.
TEST(AllowedCommands, EveryKeyHasOneLocalGrantForMain) {
  for (const auto& [key, grants] : tolvar::config::buildAllowedCommands()) {
    SCOPED_TRACE(key);
    ASSERT_EQ(grants.size(), 1u);
    const auto& g = grants[0];
    EXPECT_FALSE(g.scopeRef);
    ASSERT_EQ(g.windowPatterns.size(), 1u);
    EXPECT_EQ(g.windowPatterns[0].text(), "main");
    EXPECT_TRUE(g.webviewPatterns.empty());
    EXPECT_TRUE(g.allowedOrigin.isLocal());
  }
}

// The table is written out by hand; it must be exactly what the default groups
// named by "core" (plus notification's) allow.
TEST(AllowedCommands, AgreeWithTheManifestsDefaultGroups) {
  const auto manifests = tolvar::config::buildPermissionManifests();
  std::set<std::string> resolved;
  auto addGroup = [&](const std::string& manifestName) {
    // Core manifests are named "core:<service>" and drop that 5-character prefix, so "core:window"
    // gives "window". Other manifests, such as "notification", keep their name as the service.
    const auto& manifest = manifests.at(manifestName);
    const std::string service =
        manifestName.starts_with("core:") ? manifestName.substr(5) : manifestName;
    // Each member of the default group names a permission, and all of that permission's allowed
    // commands are added. The set removes duplicates shared between permissions and keeps the
    // result sorted for the comparison below.
    for (const auto& member : manifest.defaultGroup->members) {
      for (const auto& command : manifest.permissions.at(member).allowedCommands) {
        resolved.insert("plugin:" + service + "|" + command);
      }
    }
  };
  for (const auto& ref : manifests.at("core").defaultGroup->members) {
    // The members are references such as "core:app:default". Removing the 8-character ":default"
    // gives the manifest name "core:app". ASSERT stops the test if a member has some other shape.
    ASSERT_TRUE(ref.ends_with(":default"));
    addGroup(ref.substr(0, ref.size() - 8));
  }
  addGroup("notification");
  const Keys got = keysOf(tolvar::config::buildAllowedCommands());
  EXPECT_EQ(got, Keys(resolved.begin(), resolved.end()));
}

// Only maximise and devtools toggles among the window and web view commands
// change anything; the rest are queries.
TEST(AllowedCommands, NoWindowOrWebviewSetterIsGranted) {
  for (const auto& key : keysOf(tolvar::config::buildAllowedCommands())) {
    if (!key.starts_with("plugin:window|") && !key.starts_with("plugin:webview|")) continue;
    // The command is everything after the first '|'. Matching is by prefix only, so
    // "internal_toggle_maximize" passes the "maximize" check because it starts with "internal_".
    const std::string command = key.substr(key.find('|') + 1);
    for (const char* verb : {"set_", "create", "close", "show", "hide", "destroy", "start_",
                             "maximize", "minimize", "center", "print", "reparent"}) {
      EXPECT_FALSE(command.starts_with(verb)) << key;
    }
  }
}

}  // namespace
