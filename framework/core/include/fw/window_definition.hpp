#pragma once
// One configured top-level window and the web view that fills it, and the
// reader for its configuration text (JSON).
//
// Sizes and positions are logical pixels. Every field's default member
// initialiser is the value a definition gets when its configuration text
// leaves the field out, so `WindowDefinition{}` is the all-defaults window.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fw/result.hpp"

namespace fw {

// The title a window gets when its definition names none.
inline constexpr std::string_view kDefaultWindowTitle = "Untitled";

// A start page served from the embedded assets, e.g. "index.html".
struct AppPath {
  std::string path;
  bool operator==(const AppPath&) const = default;
};

// A start page given as an absolute URL, e.g. "https://example.com/".
struct ExternalUrl {
  std::string url;
  bool operator==(const ExternalUrl&) const = default;
};

using WebviewUrl = std::variant<AppPath, ExternalUrl>;

// Margin kept between the window and the edges of the monitor's work area.
struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PreventOverflowMargin&) const = default;
};

// `true` keeps the window inside the work area; a margin keeps it that far in.
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

enum class Theme { Light, Dark };

enum class TitleBarStyle { Visible, Transparent, Overlay };

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  bool operator==(const Color&) const = default;
};

struct WindowEffects {
  std::vector<std::uint8_t> effects;
  std::optional<std::uint8_t> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

enum class BackgroundThrottling { Disabled, Suspend, Throttle };

enum class ScrollBarStyle { Default, FluentOverlay };

struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  WebviewUrl url = AppPath{"index.html"};
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = std::string(kDefaultWindowTitle);
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  bool noRedirectionBitmap = false;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  bool limitNavigationsToAppBoundDomains = false;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;

  bool operator==(const WindowDefinition&) const = default;
};

// Reads one definition from a JSON object. Keys are the field names above;
// most also accept a hyphenated alias ("min-width"). A missing key takes the
// default. A key given twice (also once by name and once by alias), an
// unknown key or a value of the wrong type is an error naming the key.
//
// Value forms: `url` is a string, external when it is an absolute URL
// ("https://…"), otherwise an application path; colours are "#RRGGBB",
// "#RRGGBBAA" or [r, g, b, a]; `preventOverflow` is a flag or
// {"width", "height"}; `trafficLightPosition` is {"x", "y"}; `windowEffects`
// is {"effects": [bytes], "state", "radius", "color"}; `theme` is "light" or
// "dark"; `titleBarStyle` is "visible", "transparent" or "overlay";
// `backgroundThrottling` is "disabled", "suspend" or "throttle";
// `scrollBarStyle` is "default" or "fluentOverlay"; `dataStoreIdentifier` is
// an array of 16 bytes. An optional field given as null stays absent.
Result<WindowDefinition> parseWindowDefinition(std::string_view jsonText);

// Reads a JSON array of definitions, in order.
Result<std::vector<WindowDefinition>> parseWindowDefinitions(std::string_view jsonArrayText);

}  // namespace fw
