/*
 * Decides whether a bridge call from a page may run, and where it goes. checkCommandCall first
 * classifies the calling frame as local or remote through classifyFrameOrigin and
 * classifyCallOrigin, then checks the bridge key, then asks the CommandAuthority for grants that
 * fit the command, labels and origin. Last, it resolves the name against the ServiceDirectory into
 * a service or application dispatch. CommandAuthority guards its tables with a mutex, so the grant
 * match and the manifest flag are read together under one lock.
 */
#include "fw/acl.hpp"

#include <algorithm>

namespace fw {
namespace {

constexpr std::string_view kServicePrefix = "plugin:";

bool anyMatches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const LabelPattern& p) { return p.matches(label); });
}

// "<scheme>://localhost" with no port: the only form in which this platform
// serves the application's own schemes.
bool isSchemeOrigin(const Url& url, std::string_view scheme) {
  return url.scheme() == scheme && url.host() == "localhost" && !url.port();
}

// Compares the keys without letting the time taken depend on where they first
// differ, so the bridge key cannot be guessed byte by byte.
bool keysEqual(std::string_view expected, std::string_view received) {
  // Runs over the longer length and reads missing bytes as 0, and a length mismatch alone sets
  // diff, so "abc" against "abcd" is unequal yet still costs four steps.
  const std::size_t n = std::max(expected.size(), received.size());
  unsigned char diff = expected.size() == received.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    const unsigned char b = i < received.size() ? static_cast<unsigned char>(received[i]) : 0;
    diff = static_cast<unsigned char>(diff | (a ^ b));
  }
  return diff == 0;
}

std::string notAllowed(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace

CallOrigin classifyCallOrigin(const AppOriginInfo& app, const Url& pageUrl) {
  // With a frontend URL configured, only its origin counts as the app's; otherwise
  // "<assetScheme>://localhost" does. Custom protocol origins are local in both cases.
  if (app.frontendUrl ? sameOrigin(pageUrl, *app.frontendUrl) : isSchemeOrigin(pageUrl, app.assetScheme))
    return CallOrigin::local();
  for (const auto& protocol : app.customProtocols) {
    if (isSchemeOrigin(pageUrl, protocol)) return CallOrigin::local();
  }
  return CallOrigin::remote(pageUrl);
}

CallOrigin classifyFrameOrigin(const AppOriginInfo& app, const Url& frameUrl,
                               std::span<const std::string> ancestorUrls) {
  CallOrigin origin = classifyCallOrigin(app, frameUrl);
  if (!origin.isLocal()) return origin;
  // A local frame inside any remote or unparseable ancestor is treated as remote, and is reported
  // with the frame's own URL.
  for (const std::string& ancestor : ancestorUrls) {
    auto url = Url::parse(ancestor);
    if (!url || !classifyCallOrigin(app, *url).isLocal()) return CallOrigin::remote(frameUrl);
  }
  return origin;
}

bool AllowedOrigin::matches(const CallOrigin& origin) const {
  // A local pattern matches only a local caller, and a remote pattern never matches a local one.
  if (isLocal() || origin.isLocal()) return isLocal() && origin.isLocal();
  const std::string& href = origin.remoteUrl()->href();
  const std::string& pattern = *pattern_;
  if (!pattern.empty() && pattern.back() == '*') {
    return std::string_view(href).starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
  }
  return href == pattern;
}

CommandAuthority::CommandAuthority(ManifestMap manifests, ResolvedTables tables)
    : manifests_(std::move(manifests)),
      allowedTable_(std::move(tables.allowedTable)),
      deniedTable_(std::move(tables.deniedTable)),
      commandScopeTable_(std::move(tables.commandScopeTable)),
      globalScopeTable_(std::move(tables.globalScopeTable)),
      appManifestPresent_(tables.appManifestPresent) {
  // The scope table's keys are already sorted; build the stores in one pass.
  for (const auto& entry : commandScopeTable_) {
    // Hinting end() makes each insertion constant time, because the keys arrive in ascending
    // order.
    commandScopeStates_.emplace_hint(commandScopeStates_.end(), std::piecewise_construct,
                                     std::forward_as_tuple(entry.first), std::forward_as_tuple());
  }
}

std::unique_ptr<CommandAuthority> newCommandAuthority(ManifestMap manifests, ResolvedTables tables) {
  return std::unique_ptr<CommandAuthority>(
      new CommandAuthority(std::move(manifests), std::move(tables)));
}

bool CommandAuthority::appManifestPresent() const {
  std::lock_guard<std::mutex> hold(lock_);
  return appManifestPresent_;
}

// The caller must hold lock_. A denial for this command whose origin matches wins over every
// allow, whatever the labels. A kept allow grant must match the origin and at least one webview or
// window label pattern. An empty result is returned as nullopt, so callers only test for presence.
GrantList CommandAuthority::matchLocked(std::string_view name, std::string_view windowLabel,
                                        std::string_view webviewLabel,
                                        const CallOrigin& origin) const {
  if (auto denied = deniedTable_.find(name); denied != deniedTable_.end()) {
    for (const auto& grant : denied->second) {
      if (grant.allowedOrigin.matches(origin)) return std::nullopt;
    }
  }
  auto allowed = allowedTable_.find(name);
  if (allowed == allowedTable_.end()) return std::nullopt;
  std::vector<CommandGrant> result;
  for (const auto& grant : allowed->second) {
    if (grant.allowedOrigin.matches(origin) &&
        (anyMatches(grant.webviewPatterns, webviewLabel) ||
         anyMatches(grant.windowPatterns, windowLabel))) {
      result.push_back(grant);
    }
  }
  if (result.empty()) return std::nullopt;
  return result;
}

std::pair<GrantList, bool> CommandAuthority::matchWithAppFlag(std::string_view name,
                                                              std::string_view windowLabel,
                                                              std::string_view webviewLabel,
                                                              const CallOrigin& origin) const {
  // Reading the grants and appManifestPresent_ under one lock keeps the pair consistent with each
  // other.
  std::lock_guard<std::mutex> hold(lock_);
  return {matchLocked(name, windowLabel, webviewLabel, origin), appManifestPresent_};
}

GrantList matchGrants(const CommandAuthority& authority, std::string_view name,
                      std::string_view windowLabel, std::string_view webviewLabel,
                      const CallOrigin& origin) {
  return authority.matchWithAppFlag(name, windowLabel, webviewLabel, origin).first;
}

CallDecision checkCommandCall(const CommandAuthority& authority, const AppOriginInfo& app,
                              const CallInput& call, const ServiceDirectory& services) {
  const CallOrigin origin = classifyFrameOrigin(app, call.frameUrl, call.ancestorUrls);

  // Neither key goes into the log: the expected one is the bridge's secret,
  // and the received one may be a near guess of it.
  if (!call.receivedKey || !keysEqual(call.expectedKey, *call.receivedKey)) {
    // A missing or mismatched key gives CallDrop rather than CallRefusal, and this happens before
    // any grant lookup.
    return CallDrop{"bridge call dropped: the bridge key did not match"};
  }

  auto [grants, appManifestPresent] =
      authority.matchWithAppFlag(call.name, call.windowLabel, call.webviewLabel, origin);

  const std::string_view name = call.name;
  // Service names have the form "plugin:<service>|<command>[|...]": "plugin:fs|read" gives service
  // "fs" and command "read". With no '|' the command stays empty.
  const bool serviceCall = name.size() >= kServicePrefix.size() && name.starts_with(kServicePrefix);
  std::string_view service, command;
  if (serviceCall) {
    const std::string_view rest = name.substr(kServicePrefix.size());
    const std::size_t bar = rest.find('|');
    service = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
      const std::string_view after = rest.substr(bar + 1);
      command = after.substr(0, after.find('|'));
    }
  }

  // Only non-service calls from a local origin, when no app manifest exists, bypass the grant
  // check. kChannelFetchCommand is let through even without grants.
  const bool skipAcl = !serviceCall && origin.isLocal() && !appManifestPresent;
  if (!skipAcl && name != kChannelFetchCommand && !grants) {
    return CallRefusal{notAllowed(name)};
  }

  // Whatever grants matched travel with the dispatch; a skipped or exempt check sends an empty
  // list.
  std::vector<CommandGrant> travelling = grants ? std::move(*grants) : std::vector<CommandGrant>{};
  if (serviceCall) {
    if (!services.hasService(service)) {
      return CallRefusal{"plugin " + std::string(service) + " not found"};
    }
    if (!services.handles(service, command)) {
      return CallRefusal{"Command " + std::string(command) + " not found"};
    }
    return ServiceDispatch{std::string(service), std::string(command), std::move(travelling)};
  }
  // Names without the service prefix are looked up as application commands.
  if (!services.handlesAppCommand(name)) {
    return CallRefusal{"Command " + std::string(name) + " not found"};
  }
  return AppDispatch{std::string(name), std::move(travelling)};
}

}  // namespace fw
