/*
 * Turns two compiled-in tables into the permission catalogue and the allowed command table.
 * buildPermissionManifests gives each source a manifest whose "default" group holds its members in
 * written order, plus an "allow-" and a "deny-" permission per command, named through hyphenated.
 * buildAllowedCommands maps each "plugin:<service>|<command>" key to a single grant for the window
 * "main" from local pages, without a scope. The allowed table is read only from kAllowed, not
 * derived from the manifests' default groups, so the two tables change together or not at all.
 */
#include "tolvar/config/permissions.hpp"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace tolvar::config {
namespace {

using Names = std::initializer_list<std::string_view>;

// Command names are written with underscores; the permission names are made from them by
// hyphenated.
struct ManifestSource {
  std::string_view name;
  Names commands;        // in byte order
  Names defaultMembers;  // in written order
};

// The framework-version command of core:app is called "toolkit_version" here.
const ManifestSource kManifests[] = {
    {"core",
     {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
      "fetch_data_store_identifiers", "identifier", "name", "register_listener",
      "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
      "supports_multiple_windows", "toolkit_version", "version"},
     {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier",
      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
      "allow-supports-multiple-windows"}},
    {"core:event",
     {"emit", "emit_to", "listen", "unlisten"},
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
      "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
      "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
      "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
      "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
      "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"close"}, {"allow-close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-icon-with-as-template",
      "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
      "webview_position", "webview_show", "webview_size"},
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"}},
    {"core:window",
     {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
      "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
      "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom",
      "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
      "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
      "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
      "set_enabled", "set_focus", "set_focusable", "set_fullscreen",
      "set_fullscreen_on_monitor", "set_icon", "set_ignore_cursor_events", "set_max_size",
      "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
      "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
      "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
      "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize",
      "unminimize"},
     {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
      "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
      "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
      "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
      "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
      "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
      "allow-scene-identifier", "allow-internal-toggle-maximize"}},
    {"log", {"log"}, {"allow-log"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "remove_listener",
      "request_permission", "show"},
     {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
      "allow-register-action-types", "allow-register-listener", "allow-remove-listener",
      "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
      "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
      "allow-delete-channel", "allow-create-channel", "allow-permission-state"}},
};

// The allowed commands by service, each list in byte order.
struct ServiceCommands {
  // The short service name without any "core:" prefix, put straight into the key: "app" gives
  // "plugin:app|version".
  std::string_view service;
  Names commands;
};

// Each list holds the commands whose "allow-" permissions the matching manifest's default group
// names: core:webview's four defaults give its four commands here. "log" has no entry, so
// "plugin:log|log" gets no grant from this table. The lists add up to 109 commands.
const ServiceCommands kAllowed[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "toolkit_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "remove_listener",
      "request_permission", "show"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
};

// Copies the name with every '_' turned into '-' and all other bytes kept: "set_as_app_menu" gives
// "set-as-app-menu".
std::string hyphenated(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// A permission naming exactly one command, in allowedCommands when allow is true and in
// deniedCommands otherwise; description, scopes, platforms and version stay unset.
fw::CommandPermission permission(std::string identifier, std::string_view command, bool allow) {
  fw::CommandPermission p;
  p.identifier = std::move(identifier);
  (allow ? p.allowedCommands : p.deniedCommands).emplace_back(command);
  return p;
}

}  // namespace

fw::ManifestMap buildPermissionManifests() {
  fw::ManifestMap manifests;
  for (const auto& source : kManifests) {
    fw::PermissionGroup group;
    group.identifier = "default";
    // Members keep source order; in "core" they are references to other manifests' default groups.
    group.members.assign(source.defaultMembers.begin(), source.defaultMembers.end());

    fw::PermissionMap permissions;
    // All "allow-" permissions are inserted before the "deny-" ones. Their ids differ by prefix,
    // so as long as a manifest's commands are distinct no insertion replaces another.
    // core:resources gets "allow-close" and "deny-close"; "core", which has no commands, gets an
    // empty map.
    for (const bool allow : {true, false}) {
      for (std::string_view command : source.commands) {
        const std::string id = (allow ? "allow-" : "deny-") + hyphenated(command);
        fw::insertOrReplace(permissions, id, permission(id, command, allow));
      }
    }

    fw::PluginPermissionManifest manifest;
    manifest.defaultGroup = std::move(group);
    manifest.permissions = std::move(permissions);
    // Source names are distinct, so every manifest is a new entry; the map iterates in byte order,
    // "core" before "core:app".
    fw::insertOrReplace(manifests, std::string(source.name), std::move(manifest));
  }
  return manifests;
}

fw::CommandPermissionTable buildAllowedCommands() {
  fw::CommandPermissionTable table;
  for (const auto& entry : kAllowed) {
    for (std::string_view command : entry.commands) {
      // Builds the exact byte string matched at check time, e.g. "plugin:notification|notify".
      std::string key = "plugin:";
      key += entry.service;
      key += '|';
      key += command;

      // A fresh pattern is compiled for every command, because each grant owns the pattern moved
      // into it.
      auto main = fw::LabelPattern::compile("main");
      if (!main) {
        // Cannot happen for a literal label; building the context stops here.
        std::fprintf(stderr, "label pattern \"main\" does not compile: %s\n",
                     main.error().text().c_str());
        std::abort();
      }
      // scopeRef, webviewPatterns and allowedOrigin keep CommandGrant's defaults, so the grant
      // admits only local pages in the window labelled "main".
      fw::CommandGrant grant;
      grant.windowPatterns.push_back(std::move(main.value()));
      std::vector<fw::CommandGrant> grants;
      grants.push_back(std::move(grant));
      // Keys differ even where a command name repeats across services ("register_listener" under
      // app and notification), so every key holds a vector of exactly one grant.
      fw::insertOrReplace(table, std::move(key), std::move(grants));
    }
  }
  return table;
}

}  // namespace tolvar::config
