// The compiled-in permission manifests: names, order, the naming rule and the
// default groups; and the ordered-map insert they are built with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolvar/config/permissions.hpp"

namespace {

// Collects keys in the map's own iteration order, so tests can compare that order and not just the
// key set.
std::vector<std::string> keysOf(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

// Each test builds a fresh map, so a test that changes its copy cannot affect another.
class Manifests : public ::testing::Test {
 protected:
  fw::ManifestMap manifests = tolvar::config::buildPermissionManifests();
};

// "core" comes before "core:app" because a prefix sorts first, and "log" follows every "core:" key
// because 'l' is greater than 'c'.
TEST_F(Manifests, TwelveNamesInByteOrder) {
  EXPECT_EQ(keysOf(manifests),
            (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                      "core:path", "core:resources", "core:tray", "core:webview",
                                      "core:window", "log", "notification"}));
}

// 366 permissions is exactly twice 183 commands, because every command has one allow- and one
// deny- permission and each names a single command. The 119 members include the nine references
// held by "core".
TEST_F(Manifests, Totals) {
  std::size_t commands = 0, permissions = 0, members = 0;
  for (const auto& [name, manifest] : manifests) {
    permissions += manifest.permissions.size();
    for (const auto& [id, p] : manifest.permissions) commands += p.allowedCommands.size();
    // Every manifest must carry a default group; the count below dereferences it.
    ASSERT_TRUE(manifest.defaultGroup) << name;
    members += manifest.defaultGroup->members.size();
  }
  EXPECT_EQ(commands, 183u);
  EXPECT_EQ(permissions, 366u);
  EXPECT_EQ(members, 119u);
}

// Every permission names one command, follows the allow-/deny- naming rule and
// has no optional field; every allow- has its deny- twin.
TEST_F(Manifests, EveryPermissionFollowsTheNamingRule) {
  for (const auto& [name, manifest] : manifests) {
    EXPECT_FALSE(manifest.globalScopeSchema) << name;
    EXPECT_TRUE(manifest.furtherGroups.empty()) << name;
    std::size_t allows = 0;
    for (const auto& [key, p] : manifest.permissions) {
      SCOPED_TRACE(name + " " + key);
      EXPECT_EQ(key, p.identifier);
      // Each permission lists exactly one command, either allowed or denied.
      EXPECT_EQ(p.allowedCommands.size() + p.deniedCommands.size(), 1u);
      const bool allow = key.starts_with("allow-");
      ASSERT_TRUE(allow || key.starts_with("deny-"));
      const std::string command = allow ? p.allowedCommands.at(0) : p.deniedCommands.at(0);
      std::string hyphenated = command;
      // Underscores become hyphens, so "default_window_icon" gives "allow-default-window-icon".
      // Commands may not hold a hyphen, which keeps this mapping reversible.
      for (char& c : hyphenated) c = c == '_' ? '-' : c;
      EXPECT_EQ(key, (allow ? "allow-" : "deny-") + hyphenated);
      EXPECT_EQ(command.find('-'), std::string::npos);
      EXPECT_FALSE(p.description || p.allowedScopes || p.deniedScopes || p.platforms || p.version);
      if (allow) {
        ++allows;
        EXPECT_TRUE(manifest.permissions.contains("deny-" + hyphenated));
      }
    }
    // Every key is either allow- or deny-, and every allow- has a deny- twin, so allow- entries
    // are exactly half.
    EXPECT_EQ(allows * 2, manifest.permissions.size()) << name;
  }
}

// Byte order puts all 16 allow- keys before all 16 deny- keys because 'a' sorts before 'd'.
TEST_F(Manifests, AllowEntriesPrecedeDenyEntries) {
  const auto& app = manifests.at("core:app").permissions;
  auto keys = keysOf(app);
  ASSERT_EQ(keys.size(), 32u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_TRUE(keys[i].starts_with("allow-")) << keys[i];
  for (std::size_t i = 16; i < 32; ++i) EXPECT_TRUE(keys[i].starts_with("deny-")) << keys[i];
  // Gives a key's index, or keys.size() if the key is absent.
  auto pos = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
  // Within the allow- keys, "reg" sorts before "rem" because 'g' is less than 'm'. "remove-d"
  // sorts before "remove-l".
  EXPECT_LT(pos("allow-register-listener"), pos("allow-remove-data-store"));
  EXPECT_LT(pos("allow-remove-data-store"), pos("allow-remove-listener"));
  // The framework-version command sorts between these two.
  EXPECT_LT(pos("allow-supports-multiple-windows"), pos("allow-toolkit-version"));
  EXPECT_LT(pos("allow-toolkit-version"), pos("allow-version"));
  EXPECT_EQ(app.at("allow-default-window-icon").allowedCommands.at(0), "default_window_icon");
  EXPECT_EQ(app.at("deny-default-window-icon").deniedCommands.at(0), "default_window_icon");
}

// "core" has no permissions of its own. Its default group lists qualified references to the other
// manifests' default groups in written order, not in byte order.
TEST_F(Manifests, CoreGathersNineReferences) {
  const auto& core = manifests.at("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_FALSE(core.permissions.contains("allow-log"));
  EXPECT_EQ(core.defaultGroup->members,
            (std::vector<std::string>{"core:path:default", "core:event:default",
                                      "core:window:default", "core:webview:default",
                                      "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default",
                                      "core:tray:default"}));
}

// Members keep their written order: for core:app, "allow-version" stays ahead of "allow-name" even
// though byte order would reverse them.
TEST_F(Manifests, DefaultGroupsKeepWrittenOrderAndOnlyNameOwnAllowPermissions) {
  EXPECT_EQ(manifests.at("core:path").defaultGroup->members.front(), "allow-resolve-directory");
  EXPECT_EQ(manifests.at("core:event").defaultGroup->members.front(), "allow-listen");
  EXPECT_EQ(manifests.at("core:app").defaultGroup->members,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-toolkit-version",
                                      "allow-identifier", "allow-bundle-type",
                                      "allow-register-listener", "allow-remove-listener",
                                      "allow-supports-multiple-windows"}));
  EXPECT_EQ(manifests.at("notification").defaultGroup->members.back(), "allow-permission-state");
  for (const auto& [name, manifest] : manifests) {
    EXPECT_EQ(manifest.defaultGroup->identifier, "default");
    EXPECT_TRUE(manifest.defaultGroup->description.empty());
    // Core is skipped because its members are references to other manifests, not its own allow-
    // keys.
    if (name == "core") continue;
    for (const auto& member : manifest.defaultGroup->members) {
      EXPECT_TRUE(member.starts_with("allow-")) << name << " " << member;
      EXPECT_TRUE(manifest.permissions.contains(member)) << name << " " << member;
    }
  }
}

// Bytes compare unsigned, so "\xff" sorts last; signed chars would put it first. "" comes first,
// "A" (0x41) comes before "a" (0x61), and "a" comes before "ab" because it is a prefix of it.
TEST(ByteOrderedMap, OrdersBytesUnsignedWithPrefixesFirst) {
  fw::ByteOrderedMap<int> map;
  for (const char* k : {"\xff", "b", "a", "ab", "A", ""}) fw::insertOrReplace(map, k, 0);
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"", "A", "a", "ab", "b", "\xff"}));
}

// A new key gives an empty result. Replacing gives back the old value and keeps the same stored
// key node, which the address check at the end confirms.
TEST(ByteOrderedMap, InsertOrReplaceKeepsOneEntryAndHandsBackTheOldValue) {
  fw::ByteOrderedMap<std::string> map;
  EXPECT_FALSE(fw::insertOrReplace(map, "key", std::string("first")));
  const std::string* storedKey = &map.begin()->first;
  auto old = fw::insertOrReplace(map, "key", std::string("second"));
  ASSERT_TRUE(old);
  EXPECT_EQ(*old, "first");
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("key"), "second");
  EXPECT_EQ(&map.begin()->first, storedKey);

  // Same for whole manifests: the later value under the first-stored name.
  auto manifests = tolvar::config::buildPermissionManifests();
  fw::PluginPermissionManifest replacement;
  auto previous = fw::insertOrReplace(manifests, "log", std::move(replacement));
  ASSERT_TRUE(previous);
  EXPECT_TRUE(previous->permissions.contains("allow-log"));
  EXPECT_EQ(manifests.size(), 12u);
  EXPECT_TRUE(manifests.at("log").permissions.empty());
}

}  // namespace
