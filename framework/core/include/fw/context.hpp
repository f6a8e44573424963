#pragma once
// The compiled-in application context: everything the framework starts from.
// Built once (on a thread of its own), moved into the framework and never
// changed afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "fw/acl.hpp"
#include "fw/assets.hpp"
#include "fw/semver.hpp"
#include "fw/url.hpp"
#include "fw/window_definition.hpp"

namespace fw {

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> devCsp;
  bool freezePrototype = false;
  bool dangerousDisableAssetCspModification = false;
};

struct AppConfig {
  std::vector<WindowDefinition> windows;
  SecurityConfig security;
  bool trayIcon = false;
  bool macOsPrivateApi = false;
  bool withGlobalApi = false;
  bool enableGtkAppId = false;
};

// Where the built web files come from: a URL or a folder.
using FrontendDist = std::variant<Url, std::string>;

struct BuildConfig {
  std::optional<Url> devUrl;
  std::optional<FrontendDist> frontendDist;
};

// How a Windows installer provides the web view runtime. Only the fixed
// runtime carries a folder, and only it has an effect when the program runs.
struct DownloadBootstrapper { bool silent = true; };
struct EmbedBootstrapper { bool silent = true; };
struct OfflineInstaller { bool silent = true; };
struct FixedRuntime { std::string path; };
struct SkipInstall {};
using WebviewInstallMode =
    std::variant<DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, SkipInstall>;

struct WindowsBundle { WebviewInstallMode webviewInstallMode = DownloadBootstrapper{}; };
struct RpmBundle { std::string release = "1"; };
struct DmgPosition { std::uint32_t x = 0, y = 0; };
struct DmgBundle {
  std::uint32_t windowWidth = 660, windowHeight = 400;
  DmgPosition appPosition{180, 170};
  DmgPosition applicationFolderPosition{480, 170};
};
struct MacOsBundle {
  std::string minimumSystemVersion = "10.13";
  DmgBundle dmg;
  std::map<std::string, std::string> files;
};
struct IosBundle { std::string minimumSystemVersion = "15.0"; };
struct LinuxBundle {
  RpmBundle rpm;
  std::map<std::string, std::string> debFiles, rpmFiles, appImageFiles;
};

struct BundleConfig {
  std::vector<std::string> icons;
  WindowsBundle windows;
  LinuxBundle linux;
  MacOsBundle macOs;
  IosBundle ios;
  std::optional<std::string> publisher, copyright, category, shortDescription, longDescription;
};

struct EmbeddedConfig {
  std::optional<std::string> schema;
  std::optional<std::string> productName;
  std::optional<std::string> mainBinaryName;
  std::optional<std::string> version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  // Service name → its configuration value.
  std::map<std::string, nlohmann::json> plugins;
};

struct PackageMetadata {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view packageName;
};

// An RGBA image.
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  EmbeddedConfig config;
  std::unique_ptr<Assets> assets;
  std::optional<Image> defaultWindowIcon;
  std::optional<std::vector<std::uint8_t>> appIconBytes;
  PackageMetadata packageInfo;
  std::unique_ptr<CommandAuthority> authority;
  std::optional<std::vector<std::string>> globalScripts;
};

}  // namespace fw
