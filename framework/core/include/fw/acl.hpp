#pragma once
// Command permissions: the permission manifests of the command services, the
// resolved command tables, the authority that holds them, and the check that
// judges one bridge call against them.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "fw/label_pattern.hpp"
#include "fw/url.hpp"

namespace fw {

// ---------------------------------------------------------------------------
// Ordered maps with text keys.
//
// std::map over std::string orders keys byte by byte as unsigned values
// (std::char_traits<char>::lt compares as unsigned char), and a key that is a
// prefix of another sorts first: "core" < "core:app" < "\xff". std::less<>
// keeps that order and lets us look keys up by std::string_view.
template <class V>
using ByteOrderedMap = std::map<std::string, V, std::less<>>;

// Inserts value under key. When an equal key is already stored, the stored key
// stays, the stored value is replaced and the old value is handed back (the
// new key is discarded); otherwise nothing is handed back.
template <class V>
std::optional<V> insertOrReplace(ByteOrderedMap<V>& map, std::string key, V value) {
  auto it = map.find(key);
  if (it == map.end()) {
    map.emplace(std::move(key), std::move(value));
    return std::nullopt;
  }
  std::optional<V> old(std::move(it->second));
  it->second = std::move(value);
  return old;
}

// ---------------------------------------------------------------------------
// Permission manifests.

// One named permission: the commands it allows or denies.
struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allowedCommands;
  std::vector<std::string> deniedCommands;
  std::optional<std::string> description;
  std::optional<std::vector<nlohmann::json>> allowedScopes;
  std::optional<std::vector<nlohmann::json>> deniedScopes;
  std::optional<std::vector<std::uint8_t>> platforms;  // one code per platform
  std::optional<std::uint64_t> version;                // greater than zero when present
};

// A named list of permissions, members kept in the order they were written.
// In the "core" manifest the members are references to other manifests'
// groups ("core:path:default").
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

using PermissionMap = ByteOrderedMap<CommandPermission>;
using PermissionGroupMap = ByteOrderedMap<PermissionGroup>;

// The permission catalogue of one command service.
struct PluginPermissionManifest {
  std::optional<PermissionGroup> defaultGroup;
  std::optional<nlohmann::json> globalScopeSchema;
  PermissionMap permissions;
  PermissionGroupMap furtherGroups;
};

// Manifests by name ("core", "core:app", ..., "notification").
using ManifestMap = ByteOrderedMap<PluginPermissionManifest>;

// ---------------------------------------------------------------------------
// Call origin.

// Where a call comes from: the application's own (local) pages, or a remote
// page, which carries its URL.
class CallOrigin {
 public:
  static CallOrigin local() { return CallOrigin(std::nullopt); }
  static CallOrigin remote(Url url) { return CallOrigin(std::move(url)); }

  bool isLocal() const { return !remoteUrl_; }
  // Only for a remote origin.
  const std::optional<Url>& remoteUrl() const { return remoteUrl_; }

 private:
  explicit CallOrigin(std::optional<Url> url) : remoteUrl_(std::move(url)) {}
  std::optional<Url> remoteUrl_;
};

// What the application serves its own pages from.
struct AppOriginInfo {
  // Name of the private asset scheme; the application's pages are served at
  // "<scheme>://localhost". The web view sends every "*.localhost" host of
  // http(s) to loopback, where any local server may answer, so no http(s)
  // form ever counts as the application's own.
  std::string assetScheme = "app";
  // The configured location of the web files when that is a URL; absent when
  // the files are embedded (a directory at build time).
  std::optional<Url> frontendUrl;
  // Names of the custom protocols registered with the application, served at
  // "<name>://localhost" like the asset scheme. The caller takes a snapshot of
  // the registered list under that list's own lock.
  std::vector<std::string> customProtocols;
};

// Local when the URL has the same scheme, host and port as the base URL
// (frontendUrl when set, else "<assetScheme>://localhost" without a port), or
// is "<custom protocol>://localhost" without a port. Otherwise remote,
// carrying the URL.
CallOrigin classifyCallOrigin(const AppOriginInfo& app, const Url& pageUrl);

// The origin of a call from a frame: local only when the frame's page and
// the page of every frame that holds it (nearest first; empty text for one
// the frame cannot read) are the application's own. A page of the
// application framed by anything else is remote, carrying its own URL: another
// site's page must not embed the application with its rights.
CallOrigin classifyFrameOrigin(const AppOriginInfo& app, const Url& frameUrl,
                               std::span<const std::string> ancestorUrls);

// ---------------------------------------------------------------------------
// Resolved grants and tables.

// The origins a grant admits.
class AllowedOrigin {
 public:
  static AllowedOrigin local() { return AllowedOrigin(std::nullopt); }
  // A remote URL pattern, kept as text. It matches a page URL equal to it, or,
  // when it ends in "*", every page URL that begins with the text before the
  // "*". (No grant of this program is remote.)
  static AllowedOrigin remote(std::string urlPattern) { return AllowedOrigin(std::move(urlPattern)); }

  bool isLocal() const { return !pattern_; }
  const std::optional<std::string>& remotePattern() const { return pattern_; }
  bool matches(const CallOrigin& origin) const;

 private:
  explicit AllowedOrigin(std::optional<std::string> pattern) : pattern_(std::move(pattern)) {}
  std::optional<std::string> pattern_;
};

// One resolved grant of a command.
struct CommandGrant {
  std::optional<std::uint64_t> scopeRef;     // a key of the authority's commandScopeTable
  std::vector<LabelPattern> windowPatterns;  // labels of the window holding the caller
  std::vector<LabelPattern> webviewPatterns; // labels of the calling web view itself
  AllowedOrigin allowedOrigin = AllowedOrigin::local();
};

// Command key ("plugin:<service>|<command>") to its grants, in byte order;
// keys match as exact byte strings.
using CommandPermissionTable = ByteOrderedMap<std::vector<CommandGrant>>;

// A resolved scope: the allowed and denied scope values of a command or
// service. Nothing in this program uses scopes.
struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Run-time state that scoped commands keep; starts empty.
struct ScopeStateStore {
  mutable std::mutex lock;
  std::map<std::string, nlohmann::json> values;
};

// The tables handed to newCommandAuthority, in this order.
struct ResolvedTables {
  CommandPermissionTable allowedTable;
  CommandPermissionTable deniedTable;
  std::map<std::uint64_t, ResolvedScope> commandScopeTable;
  ByteOrderedMap<ResolvedScope> globalScopeTable;  // by service name
  bool appManifestPresent = false;
};

// Grants matched for one call; none when nothing matched.
using GrantList = std::optional<std::vector<CommandGrant>>;

// The permission state of the application: built once, never changed, only
// read afterwards. Checks take its lock.
class CommandAuthority {
 public:
  CommandAuthority(const CommandAuthority&) = delete;
  CommandAuthority& operator=(const CommandAuthority&) = delete;

  const ManifestMap& manifests() const { return manifests_; }
  const CommandPermissionTable& allowedTable() const { return allowedTable_; }
  const CommandPermissionTable& deniedTable() const { return deniedTable_; }
  const std::map<std::uint64_t, ResolvedScope>& commandScopeTable() const { return commandScopeTable_; }
  const ByteOrderedMap<ResolvedScope>& globalScopeTable() const { return globalScopeTable_; }
  const std::map<std::uint64_t, ScopeStateStore>& commandScopeStates() const { return commandScopeStates_; }
  const ScopeStateStore& globalScopeStates() const { return globalScopeStates_; }
  bool appManifestPresent() const;

  // Grant matching and appManifestPresent, read under one hold of the lock.
  std::pair<GrantList, bool> matchWithAppFlag(std::string_view name, std::string_view windowLabel,
                                              std::string_view webviewLabel,
                                              const CallOrigin& origin) const;

 private:
  friend std::unique_ptr<CommandAuthority> newCommandAuthority(ManifestMap, ResolvedTables);
  CommandAuthority(ManifestMap manifests, ResolvedTables tables);

  GrantList matchLocked(std::string_view name, std::string_view windowLabel,
                        std::string_view webviewLabel, const CallOrigin& origin) const;

  mutable std::mutex lock_;
  ManifestMap manifests_;
  CommandPermissionTable allowedTable_;
  CommandPermissionTable deniedTable_;
  std::map<std::uint64_t, ResolvedScope> commandScopeTable_;
  ByteOrderedMap<ResolvedScope> globalScopeTable_;
  std::map<std::uint64_t, ScopeStateStore> commandScopeStates_;
  ScopeStateStore globalScopeStates_;
  bool appManifestPresent_ = false;
};

// Takes ownership of the manifests and tables; makes one fresh scope-state
// store per commandScopeTable key and a fresh global store.
std::unique_ptr<CommandAuthority> newCommandAuthority(ManifestMap manifests, ResolvedTables tables);

// The grants of `name` (copies) that admit the origin and the window or web
// view label; none when the denied table refuses the name for this origin,
// when the name has no entry, or when no grant matches.
GrantList matchGrants(const CommandAuthority& authority, std::string_view name,
                      std::string_view windowLabel, std::string_view webviewLabel,
                      const CallOrigin& origin);

// ---------------------------------------------------------------------------
// The call check.

inline constexpr std::string_view kChannelDataService = "__fw_channel";  // the framework's channel-data service
inline constexpr std::string_view kChannelFetchCommand = "plugin:__fw_channel|fetch";  // exempt from the ACL step

// One bridge call as the native side receives it.
struct CallInput {
  std::string_view expectedKey;  // the application's bridge key
  std::optional<std::string_view> receivedKey;  // the key the call carries, if it carries one
  std::string_view name;         // the full command name
  std::string_view windowLabel;  // label of the window holding the calling web view
  std::string_view webviewLabel; // the calling web view's own label
  const Url& frameUrl;           // URL of the calling frame
  // Addresses of the frames that hold the calling frame, nearest first (none
  // for a main frame); empty text for one whose address the frame cannot read.
  std::span<const std::string> ancestorUrls = {};
};

// The registered command services, as the dispatcher knows them.
class ServiceDirectory {
 public:
  virtual ~ServiceDirectory() = default;
  virtual bool hasService(std::string_view name) const = 0;
  virtual bool handles(std::string_view service, std::string_view command) const = 0;
  // Whether the application registered a command of its own under this name.
  // Applications without commands of their own keep the default.
  virtual bool handlesAppCommand(std::string_view /*name*/) const { return false; }
};

struct CallDrop {        // wrong key: no reply at all, one log line
  std::string logLine;
};
struct CallRefusal {     // answered to the page as an error carrying the text
  std::string text;
};
struct ServiceDispatch { // hand the call to a registered service
  std::string service, command;
  std::vector<CommandGrant> grants;
};
struct AppDispatch {     // hand the call to one of the application's own commands
  std::string name;
  std::vector<CommandGrant> grants;
};
using CallDecision = std::variant<CallDrop, CallRefusal, ServiceDispatch, AppDispatch>;

// Judges one call, in this fixed order: classify the origin; drop a call with
// the wrong key; match grants; split the name; refuse a call without grants as
// not allowed by ACL (except the channel-data fetch, and an application
// command from a local page while the application declares no permissions of
// its own); then refuse what no service or application command handles.
CallDecision checkCommandCall(const CommandAuthority& authority, const AppOriginInfo& app,
                              const CallInput& call, const ServiceDirectory& services);

}  // namespace fw
