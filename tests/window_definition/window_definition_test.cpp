/*
 * Tests parseWindowDefinition and parseWindowDefinitions, which read JSON text into
 * WindowDefinition values. A table of defaults and a table of key cases each cover the same 63
 * fields. The defaults test and the all-keys test both use these tables, so every field is checked
 * both at its default and after a change. Later groups cover each accepted value form, the exact
 * error messages for duplicate, unknown, missing, wrongly typed and out-of-range values, malformed
 * JSON, and the list form, where errors gain a zero-based definition index.
 */
#include "fw/window_definition.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using fw::AppPath;
using fw::BackgroundThrottling;
using fw::Color;
using fw::ExternalUrl;
using fw::parseWindowDefinition;
using fw::parseWindowDefinitions;
using fw::PreventOverflowMargin;
using fw::ScrollBarStyle;
using fw::Theme;
using fw::TitleBarStyle;
using fw::WindowDefinition;
using fw::WindowEffects;
using W = WindowDefinition;

// A string from a literal that holds NUL characters.
template <std::size_t N>
std::string withNul(const char (&text)[N]) {
  // N counts the terminating NUL the literal adds, so N - 1 keeps every character, embedded NULs
  // included. For example, withNul("{}\0") has N = 4 and gives a 3-character string, where the
  // const char* constructor would stop at the first NUL.
  return std::string(text, N - 1);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- defaults

struct DefaultCase {
  // The field name as text, produced by #field in the DEFAULT macro, and used only for
  // SCOPED_TRACE.
  const char* field;
  // Returns true while the field still equals its default. The all-keys test uses this to prove
  // that every field was moved.
  std::function<bool(const W&)> holds;
};

// clang-format off
#define DEFAULT(field, value) {#field, [](const W& d) { return d.field == value; }}
// clang-format on

const std::vector<DefaultCase>& defaultCases() {
  // Static, so the table is built once and shared by the defaults test and the all-keys test. Each
  // DEFAULT entry compares d.field with the value through the field type's operator==, so
  // std::nullopt checks for absence and the url entry compares whole WebviewUrl variants.
  static const std::vector<DefaultCase> cases = {
      DEFAULT(label, "main"),
      DEFAULT(create, true),
      DEFAULT(url, fw::WebviewUrl(AppPath{"index.html"})),
      DEFAULT(userAgent, std::nullopt),
      DEFAULT(dragDropEnabled, true),
      DEFAULT(center, false),
      DEFAULT(x, std::nullopt),
      DEFAULT(y, std::nullopt),
      DEFAULT(width, 800.0),
      DEFAULT(height, 600.0),
      DEFAULT(minWidth, std::nullopt),
      DEFAULT(minHeight, std::nullopt),
      DEFAULT(maxWidth, std::nullopt),
      DEFAULT(maxHeight, std::nullopt),
      DEFAULT(preventOverflow, std::nullopt),
      DEFAULT(resizable, true),
      DEFAULT(maximizable, true),
      DEFAULT(minimizable, true),
      DEFAULT(closable, true),
      DEFAULT(title, "Untitled"),
      DEFAULT(fullscreen, false),
      DEFAULT(focus, true),
      DEFAULT(focusable, true),
      DEFAULT(transparent, false),
      DEFAULT(maximized, false),
      DEFAULT(visible, true),
      DEFAULT(decorations, true),
      DEFAULT(alwaysOnBottom, false),
      DEFAULT(alwaysOnTop, false),
      DEFAULT(visibleOnAllWorkspaces, false),
      DEFAULT(contentProtected, false),
      DEFAULT(skipTaskbar, false),
      DEFAULT(windowClassname, std::nullopt),
      DEFAULT(noRedirectionBitmap, false),
      DEFAULT(theme, std::nullopt),
      DEFAULT(titleBarStyle, TitleBarStyle::Visible),
      DEFAULT(trafficLightPosition, std::nullopt),
      DEFAULT(hiddenTitle, false),
      DEFAULT(acceptFirstMouse, false),
      DEFAULT(tabbingIdentifier, std::nullopt),
      DEFAULT(additionalBrowserArgs, std::nullopt),
      DEFAULT(shadow, true),
      DEFAULT(windowEffects, std::nullopt),
      DEFAULT(incognito, false),
      DEFAULT(parent, std::nullopt),
      DEFAULT(proxyUrl, std::nullopt),
      DEFAULT(zoomHotkeysEnabled, false),
      DEFAULT(browserExtensionsEnabled, false),
      DEFAULT(useHttpsScheme, false),
      DEFAULT(devtools, std::nullopt),
      DEFAULT(backgroundColor, std::nullopt),
      DEFAULT(backgroundThrottling, std::nullopt),
      DEFAULT(javascriptDisabled, false),
      DEFAULT(allowLinkPreview, true),
      DEFAULT(disableInputAccessoryView, false),
      DEFAULT(dataDirectory, std::nullopt),
      DEFAULT(dataStoreIdentifier, std::nullopt),
      DEFAULT(scrollBarStyle, ScrollBarStyle::Default),
      DEFAULT(limitNavigationsToAppBoundDomains, false),
      DEFAULT(activityName, std::nullopt),
      DEFAULT(createdByActivityName, std::nullopt),
      DEFAULT(requestedBySceneIdentifier, std::nullopt),
      DEFAULT(generalAutofillEnabled, true),
  };
  return cases;
}

#undef DEFAULT

TEST(WindowDefinitionDefaults, EveryFieldOfAnEmptyObjectTakesItsDefault) {
  // The count must match keyCases, so adding a field without a default entry is noticed. The final
  // whole-object equality also covers fields this table might miss.
  ASSERT_EQ(defaultCases().size(), 63u);
  const auto parsed = parseWindowDefinition("{}");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  // A default-constructed W is checked against the same table and against the parsed object. This
  // keeps the parser's defaults and the constructor's defaults in step.
  const W constructed;
  for (const auto& c : defaultCases()) {
    SCOPED_TRACE(c.field);
    EXPECT_TRUE(c.holds(*parsed));
    EXPECT_TRUE(c.holds(constructed));
  }
  EXPECT_EQ(*parsed, constructed);
}

TEST(WindowDefinitionDefaults, WhitespaceAroundTheObjectIsAllowed) {
  // Spaces, tabs and CR/LF are allowed outside the braces and inside an empty object.
  const auto parsed = parseWindowDefinition(" \n\t{ }\r\n ");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(*parsed, W{});
}

// ---- every key and alias

struct KeyCase {
  std::string key;
  std::vector<std::string> aliases;
  std::string json;  // a value that differs from the default
  // Sets on a default W the field that json encodes, giving the whole expected definition for that
  // key.
  std::function<void(W&)> apply;
};

const std::vector<KeyCase>& keyCases() {
  // Aliases are kebab-case spellings of the camelCase key; disableInputAccessoryView also takes a
  // snake_case form. Keys with no alias, such as width or windowClassname, accept only their
  // camelCase spelling.
  static const std::vector<KeyCase> cases = {
      {"label", {}, R"("settings")", [](W& d) { d.label = "settings"; }},
      {"create", {}, "false", [](W& d) { d.create = false; }},
      {"url",
       {},
       R"("https://example.com/start")",
       [](W& d) { d.url = ExternalUrl{"https://example.com/start"}; }},
      {"userAgent", {"user-agent"}, R"("Agent/1.0")", [](W& d) { d.userAgent = "Agent/1.0"; }},
      {"dragDropEnabled", {"drag-drop-enabled"}, "false", [](W& d) { d.dragDropEnabled = false; }},
      {"center", {}, "true", [](W& d) { d.center = true; }},
      {"x", {}, "-12.5", [](W& d) { d.x = -12.5; }},
      {"y", {}, "40", [](W& d) { d.y = 40; }},
      {"width", {}, "1280", [](W& d) { d.width = 1280; }},
      {"height", {}, "820.5", [](W& d) { d.height = 820.5; }},
      {"minWidth", {"min-width"}, "900", [](W& d) { d.minWidth = 900; }},
      {"minHeight", {"min-height"}, "600", [](W& d) { d.minHeight = 600; }},
      {"maxWidth", {"max-width"}, "1920", [](W& d) { d.maxWidth = 1920; }},
      {"maxHeight", {"max-height"}, "1080", [](W& d) { d.maxHeight = 1080; }},
      {"preventOverflow",
       {"prevent-overflow"},
       R"({"width": 10, "height": 4294967295})",
       [](W& d) {
         // 4294967295 is the largest margin accepted; the range-error test refuses 4294967296.
         d.preventOverflow = PreventOverflowMargin{10, 4294967295u};
       }},
      {"resizable", {}, "false", [](W& d) { d.resizable = false; }},
      {"maximizable", {}, "false", [](W& d) { d.maximizable = false; }},
      {"minimizable", {}, "false", [](W& d) { d.minimizable = false; }},
      {"closable", {}, "false", [](W& d) { d.closable = false; }},
      {"title", {}, R"("Tolvar AI")", [](W& d) { d.title = "Tolvar AI"; }},
      {"fullscreen", {}, "true", [](W& d) { d.fullscreen = true; }},
      {"focus", {}, "false", [](W& d) { d.focus = false; }},
      {"focusable", {}, "false", [](W& d) { d.focusable = false; }},
      {"transparent", {}, "true", [](W& d) { d.transparent = true; }},
      {"maximized", {}, "true", [](W& d) { d.maximized = true; }},
      {"visible", {}, "false", [](W& d) { d.visible = false; }},
      {"decorations", {}, "false", [](W& d) { d.decorations = false; }},
      {"alwaysOnBottom", {"always-on-bottom"}, "true", [](W& d) { d.alwaysOnBottom = true; }},
      {"alwaysOnTop", {"always-on-top"}, "true", [](W& d) { d.alwaysOnTop = true; }},
      {"visibleOnAllWorkspaces",
       {"visible-on-all-workspaces"},
       "true",
       [](W& d) { d.visibleOnAllWorkspaces = true; }},
      {"contentProtected", {"content-protected"}, "true", [](W& d) { d.contentProtected = true; }},
      {"skipTaskbar", {"skip-taskbar"}, "true", [](W& d) { d.skipTaskbar = true; }},
      {"windowClassname",
       {},
       R"("TolvarWindow")",
       [](W& d) { d.windowClassname = "TolvarWindow"; }},
      {"noRedirectionBitmap",
       {"no-redirection-bitmap"},
       "true",
       [](W& d) { d.noRedirectionBitmap = true; }},
      {"theme", {}, R"("dark")", [](W& d) { d.theme = Theme::Dark; }},
      {"titleBarStyle",
       {"title-bar-style"},
       R"("overlay")",
       [](W& d) { d.titleBarStyle = TitleBarStyle::Overlay; }},
      {"trafficLightPosition",
       {"traffic-light-position"},
       R"({"x": 12, "y": 18.5})",
       [](W& d) {
         // Both members are given, because a position with a member missing is refused as a
         // missing field.
         d.trafficLightPosition = fw::LogicalPosition{12, 18.5};
       }},
      {"hiddenTitle", {"hidden-title"}, "true", [](W& d) { d.hiddenTitle = true; }},
      {"acceptFirstMouse", {"accept-first-mouse"}, "true", [](W& d) { d.acceptFirstMouse = true; }},
      {"tabbingIdentifier",
       {"tabbing-identifier"},
       R"("docs")",
       [](W& d) { d.tabbingIdentifier = "docs"; }},
      {"additionalBrowserArgs",
       {"additional-browser-args"},
       R"("--enable-foo")",
       [](W& d) { d.additionalBrowserArgs = "--enable-foo"; }},
      {"shadow", {}, "false", [](W& d) { d.shadow = false; }},
      {"windowEffects",
       {"window-effects"},
       R"({"effects": [1, 255], "state": 2, "radius": 8.5, "color": "#10203040"})",
       [](W& d) {
         // Fields in brace order are effects, state, radius, color. Each hex pair of "#10203040"
         // gives one channel in order: 0x10 = 16, 0x20 = 32, 0x30 = 48, 0x40 = 64.
         d.windowEffects = WindowEffects{{1, 255}, 2, 8.5, Color{16, 32, 48, 64}};
       }},
      {"incognito", {}, "true", [](W& d) { d.incognito = true; }},
      {"parent", {}, R"("main")", [](W& d) { d.parent = "main"; }},
      {"proxyUrl",
       {"proxy-url"},
       R"("socks5://127.0.0.1:1080")",
       [](W& d) { d.proxyUrl = "socks5://127.0.0.1:1080"; }},
      {"zoomHotkeysEnabled",
       {"zoom-hotkeys-enabled"},
       "true",
       [](W& d) { d.zoomHotkeysEnabled = true; }},
      {"browserExtensionsEnabled",
       {"browser-extensions-enabled"},
       "true",
       [](W& d) { d.browserExtensionsEnabled = true; }},
      {"useHttpsScheme", {"use-https-scheme"}, "true", [](W& d) { d.useHttpsScheme = true; }},
      {"devtools", {}, "false", [](W& d) { d.devtools = false; }},
      {"backgroundColor",
       {"background-color"},
       "[1, 2, 3, 4]",
       [](W& d) {
         // The array form gives the four channels directly, alpha last.
         d.backgroundColor = Color{1, 2, 3, 4};
       }},
      {"backgroundThrottling",
       {"background-throttling"},
       R"("suspend")",
       [](W& d) { d.backgroundThrottling = BackgroundThrottling::Suspend; }},
      {"javascriptDisabled",
       {"javascript-disabled"},
       "true",
       [](W& d) { d.javascriptDisabled = true; }},
      {"allowLinkPreview",
       {"allow-link-preview"},
       "false",
       [](W& d) { d.allowLinkPreview = false; }},
      {"disableInputAccessoryView",
       {"disable-input-accessory-view", "disable_input_accessory_view"},
       "true",
       [](W& d) { d.disableInputAccessoryView = true; }},
      {"dataDirectory",
       {"data-directory"},
       R"("/var/lib/tolvar/web")",
       [](W& d) { d.dataDirectory = "/var/lib/tolvar/web"; }},
      {"dataStoreIdentifier",
       {"data-store-identifier"},
       "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255]",
       [](W& d) {
         // Exactly 16 values are needed; three values are refused as an invalid value.
         d.dataStoreIdentifier =
             std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
       }},
      {"scrollBarStyle",
       {"scroll-bar-style"},
       R"("fluentOverlay")",
       [](W& d) { d.scrollBarStyle = ScrollBarStyle::FluentOverlay; }},
      {"limitNavigationsToAppBoundDomains",
       {"limit-navigations-to-app-bound-domains"},
       "true",
       [](W& d) { d.limitNavigationsToAppBoundDomains = true; }},
      {"activityName",
       {"activity-name"},
       R"("MainActivity")",
       [](W& d) { d.activityName = "MainActivity"; }},
      {"createdByActivityName",
       {"created-by-activity-name"},
       R"("Launcher")",
       [](W& d) { d.createdByActivityName = "Launcher"; }},
      {"requestedBySceneIdentifier",
       {"requested-by-scene-identifier"},
       R"("scene-1")",
       [](W& d) { d.requestedBySceneIdentifier = "scene-1"; }},
      {"generalAutofillEnabled",
       {"general-autofill-enabled"},
       "false",
       [](W& d) { d.generalAutofillEnabled = false; }},
  };
  return cases;
}

TEST(WindowDefinitionKeys, EveryKeyAndAliasSetsItsFieldAndNothingElse) {
  // Must match the defaults table, so each field has both a default check and a key case.
  ASSERT_EQ(keyCases().size(), 63u);
  std::set<std::string> seen;
  for (const auto& c : keyCases()) {
    W expected;
    c.apply(expected);
    // Without this, a value equal to the default would pass even if the parser ignored the key.
    ASSERT_NE(expected, W{}) << c.key << ": the test value must differ from the default";
    std::vector<std::string> forms = {c.key};
    forms.insert(forms.end(), c.aliases.begin(), c.aliases.end());
    for (const auto& form : forms) {
      SCOPED_TRACE(form);
      // seen is shared across all cases, so a spelling listed twice anywhere in the table fails.
      // insert().second is false when the form is already present.
      EXPECT_TRUE(seen.insert(form).second) << "listed twice";
      // Each spelling is parsed alone in a one-key object. The whole-struct comparison below then
      // proves that only this field changed.
      const auto parsed = parseWindowDefinition("{\"" + form + "\": " + c.json + "}");
      ASSERT_TRUE(parsed.ok()) << parsed.error().message;
      EXPECT_EQ(*parsed, expected);
    }
  }
}

TEST(WindowDefinitionKeys, AllKeysTogetherFillEveryField) {
  // Builds one object that holds all 63 keys. Each key's value is applied to expected in the same
  // pass, so expected ends with every field set.
  std::string text = "{";
  W expected;
  for (const auto& c : keyCases()) {
    // Use the last alias where there is one, so aliases and keys mix.
    const std::string& form = c.aliases.empty() ? c.key : c.aliases.back();
    // A size greater than 1 means an entry already follows "{", so a separator is needed only
    // before the second and later entries.
    if (text.size() > 1) text += ",\n";
    text += "\"" + form + "\": " + c.json;
    c.apply(expected);
  }
  text += "}";
  const auto parsed = parseWindowDefinition(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(*parsed, expected);
  // After parsing, no field may still equal its default. This also relies on every key-case value
  // differing from the default.
  for (const auto& c : defaultCases()) {
    SCOPED_TRACE(c.field);
    EXPECT_FALSE(c.holds(*parsed)) << "still at its default";
  }
}

TEST(WindowDefinitionKeys, KeysWithoutAnAliasOrInAnotherSpellingAreUnknown) {
  // Covers camelCase keys written in kebab-case where no alias exists, wrong case, snake_case, no
  // separator, the empty key and a trailing space. The whole message must match.
  const std::string keys[] = {"window-classname", "dev-tools", "Width",
                              "min_width",        "minwidth",  "drag_drop_enabled",
                              "always-on-Top",    "",          "label "};
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    // The value 1 would be the wrong type for several of these fields if they were known, so the
    // expected message shows that the key is refused before its value is looked at.
    const auto parsed = parseWindowDefinition("{\"" + key + "\": 1}");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, "unknown field `" + key + "`");
  }
}

// ---- value forms

struct FormCase {
  std::string json;  // a whole definition
  std::function<void(W&)> apply;
};

TEST(WindowDefinitionValues, EachAcceptedFormGivesItsValue) {
  // A string counts as an ExternalUrl only when it starts with a scheme beginning with a letter,
  // followed by ':' and a non-empty rest. Any other string becomes an AppPath: a plain path, a
  // colon after a slash, a leading digit such as "8080:x", or "". The scheme keeps its case, and
  // '+', '.', '-' and digits may follow its first letter. "https:" alone is refused in the range
  // tests.
  const FormCase cases[] = {
      {R"({"url": "index.html"})", [](W& d) { d.url = AppPath{"index.html"}; }},
      {R"({"url": "pages/settings.html"})", [](W& d) { d.url = AppPath{"pages/settings.html"}; }},
      {R"({"url": "/art/a:b.png"})", [](W& d) { d.url = AppPath{"/art/a:b.png"}; }},
      {R"({"url": "8080:x"})", [](W& d) { d.url = AppPath{"8080:x"}; }},
      {R"({"url": ""})", [](W& d) { d.url = AppPath{""}; }},
      {R"({"url": "about:blank"})", [](W& d) { d.url = ExternalUrl{"about:blank"}; }},
      {R"({"url": "HTTP://Example.com"})", [](W& d) { d.url = ExternalUrl{"HTTP://Example.com"}; }},
      {R"({"url": "web+app.v2-x:/p"})", [](W& d) { d.url = ExternalUrl{"web+app.v2-x:/p"}; }},
      {R"({"preventOverflow": true})", [](W& d) { d.preventOverflow = true; }},
      {R"({"preventOverflow": false})", [](W& d) { d.preventOverflow = false; }},
      {R"({"preventOverflow": {"height": 0, "width": 0}})",
       [](W& d) {
         // Key order inside the margin object does not matter, and zero is inside the range.
         d.preventOverflow = PreventOverflowMargin{0, 0};
       }},
      {R"({"backgroundColor": "#a0B1c2"})",
       [](W& d) {
         // With six hex digits, alpha is 255; upper and lower case digits are both accepted.
         d.backgroundColor = Color{0xa0, 0xb1, 0xc2, 255};
       }},
      {R"({"backgroundColor": "#FFFFFF00"})",
       [](W& d) {
         d.backgroundColor = Color{255, 255, 255, 0};
       }},
      {R"({"backgroundColor": [0, 0, 0, 255]})",
       [](W& d) {
         d.backgroundColor = Color{0, 0, 0, 255};
       }},
      {R"({"windowEffects": {"effects": []}})", [](W& d) { d.windowEffects = WindowEffects{}; }},
      {R"({"windowEffects": {"color": [9, 8, 7, 6], "effects": [3], "state": null}})",
       [](W& d) {
         // Only effects is required; state may be null, and color takes the array form here too.
         d.windowEffects = WindowEffects{{3}, std::nullopt, std::nullopt, Color{9, 8, 7, 6}};
       }},
      {R"({"theme": "light"})", [](W& d) { d.theme = Theme::Light; }},
      {R"({"titleBarStyle": "visible"})", [](W& d) { d.titleBarStyle = TitleBarStyle::Visible; }},
      {R"({"titleBarStyle": "transparent"})",
       [](W& d) { d.titleBarStyle = TitleBarStyle::Transparent; }},
      {R"({"backgroundThrottling": "disabled"})",
       [](W& d) { d.backgroundThrottling = BackgroundThrottling::Disabled; }},
      {R"({"backgroundThrottling": "throttle"})",
       [](W& d) { d.backgroundThrottling = BackgroundThrottling::Throttle; }},
      {R"({"scrollBarStyle": "default"})",
       [](W& d) { d.scrollBarStyle = ScrollBarStyle::Default; }},
      {R"({"proxy-url": "http://proxy.local:3128/"})",
       [](W& d) { d.proxyUrl = "http://proxy.local:3128/"; }},
      // Numbers are taken as given; sizes are not range-checked.
      {R"({"width": -5, "height": 0, "x": 1e308, "minWidth": -0.25})",
       [](W& d) {
         // Negative, zero and very large sizes are stored unchanged. 1e308 still fits a double,
         // while 1e400 is refused as malformed JSON.
         d.width = -5;
         d.height = 0;
         d.x = 1e308;
         d.minWidth = -0.25;
       }},
      {R"({"devtools": true, "title": "", "label": "ünï ✓"})",
       [](W& d) {
         // An empty title is kept, not replaced by the default, and non-ASCII UTF-8 in a label is
         // kept byte for byte.
         d.devtools = true;
         d.title = "";
         d.label = "ünï ✓";
       }},
      // null leaves an optional field absent.
      {R"({"x": null, "theme": null, "proxyUrl": null, "windowEffects": null, "devtools": null,
           "backgroundColor": null, "dataStoreIdentifier": null, "preventOverflow": null})",
       [](W&) {}},
      // The same name may be used at different levels.
      {R"({"x": 1, "trafficLightPosition": {"x": 2, "y": 3}, "y": 4})",
       [](W& d) {
         // Top-level x and y do not clash with the x inside trafficLightPosition, because
         // duplicates are tracked per object, as the nested duplicate messages with dotted paths
         // show.
         d.x = 1;
         d.y = 4;
         d.trafficLightPosition = fw::LogicalPosition{2, 3};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    W expected;
    c.apply(expected);
    const auto parsed = parseWindowDefinition(c.json);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(*parsed, expected);
  }
}

// The definition this program compiles in, written as configuration text.
TEST(WindowDefinitionValues, TheProgramsOwnDefinitionReadsFromText) {
  // Only the fields that differ from the defaults are set; label and url keep their defaults.
  W expected;
  expected.create = false;
  expected.center = true;
  expected.width = 1280;
  expected.height = 820;
  expected.minWidth = 900;
  expected.minHeight = 600;
  expected.title = "Tolvar AI";
  // The first text writes label and url explicitly with their default values. The second leaves
  // them out, uses kebab-case aliases and another key order, and must give the same definition.
  const char* texts[] = {
      R"({"label": "main", "create": false, "url": "index.html", "title": "Tolvar AI",
          "width": 1280, "height": 820, "minWidth": 900, "minHeight": 600, "center": true})",
      R"({"center": true, "min-height": 600, "min-width": 900, "height": 820, "width": 1280,
          "title": "Tolvar AI", "create": false})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto parsed = parseWindowDefinition(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(*parsed, expected);
    // std::get throws std::bad_variant_access if url is not an AppPath, so this also checks which
    // variant alternative was chosen.
    EXPECT_EQ(std::get<AppPath>(parsed->url).path, "index.html");
    EXPECT_EQ(parsed->label, "main");
  }
}

// ---- errors

struct ErrorCase {
  std::string json;
  std::string message;  // the whole message
};

// An ASSERT failure here returns only from this helper and skips the remaining cases of that list.
// The test then goes on with its next statement.
void expectErrors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto parsed = parseWindowDefinition(c.json);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(WindowDefinitionErrors, AKeyGivenTwiceIsRefusedByName) {
  // Messages always give the canonical camelCase name, whichever spellings were used. Mixing a key
  // and its alias, or two aliases, counts as a repeat, and an equal value repeated is still
  // refused. Nested repeats are named by a dotted path under the canonical outer name, so the
  // "prevent-overflow" alias is reported as preventOverflow.
  expectErrors({
      {R"({"width": 800, "width": 900})", "duplicate field `width`"},
      {R"({"width": 800, "width": 800})", "duplicate field `width`"},
      {R"({"title": "a", "height": 1, "title": "a"})", "duplicate field `title`"},
      {R"({"minWidth": 1, "min-width": 2})", "duplicate field `minWidth`"},
      {R"({"min-width": 1, "minWidth": 2})", "duplicate field `minWidth`"},
      {R"({"user-agent": "a", "user-agent": "b"})", "duplicate field `userAgent`"},
      {R"({"disable-input-accessory-view": true, "disable_input_accessory_view": true})",
       "duplicate field `disableInputAccessoryView`"},
      {R"({"disableInputAccessoryView": true, "disable_input_accessory_view": true})",
       "duplicate field `disableInputAccessoryView`"},
      // Caught even when the first value is of the wrong type.
      {R"({"width": "wide", "width": 900})", "duplicate field `width`"},
      {R"({"trafficLightPosition": {"x": 1, "y": 2, "x": 3}})",
       "duplicate field `trafficLightPosition.x`"},
      {R"({"windowEffects": {"effects": [], "effects": [1]}})",
       "duplicate field `windowEffects.effects`"},
      {R"({"prevent-overflow": {"width": 1, "height": 2, "height": 2}})",
       "duplicate field `preventOverflow.height`"},
  });
}

TEST(WindowDefinitionErrors, AnUnknownKeyIsRefusedByName) {
  // Unknown keys in nested objects are named with the outer field's path, and a key that differs
  // only in case, such as fullScreen, is unknown.
  expectErrors({
      {R"({"colour": "#fff"})", "unknown field `colour`"},
      {R"({"width": 1, "fullScreen": true})", "unknown field `fullScreen`"},
      {R"({"preventOverflow": {"width": 1, "height": 2, "depth": 3}})",
       "unknown field `preventOverflow.depth`"},
      {R"({"trafficLightPosition": {"x": 1, "y": 2, "z": 3}})",
       "unknown field `trafficLightPosition.z`"},
      {R"({"windowEffects": {"effects": [], "blur": true}})", "unknown field `windowEffects.blur`"},
  });
}

TEST(WindowDefinitionErrors, AMissingPartOfANestedValueIsRefusedByName) {
  // preventOverflow needs width and height, trafficLightPosition needs x and y, and windowEffects
  // needs effects. state, radius and color stay optional, as the value-form cases show.
  expectErrors({
      {R"({"preventOverflow": {"width": 1}})", "missing field `preventOverflow.height`"},
      {R"({"trafficLightPosition": {"y": 1}})", "missing field `trafficLightPosition.x`"},
      {R"({"windowEffects": {"state": 1}})", "missing field `windowEffects.effects`"},
  });
}

TEST(WindowDefinitionErrors, AValueOfTheWrongTypeIsRefusedByField) {
  // The message has the form "invalid type for field `<canonical name>`: expected <form>, found
  // <JSON kind>". null counts as the wrong type for fields that have no absent state, such as
  // height and title. Optional fields accept null. Fields with special forms describe them, such
  // as the colour or margin wording.
  expectErrors({
      {R"({"width": "800"})", "invalid type for field `width`: expected a number, found string"},
      {R"({"min-width": true})",
       "invalid type for field `minWidth`: expected a number, found boolean"},
      {R"({"x": [1]})", "invalid type for field `x`: expected a number, found array"},
      {R"({"height": null})", "invalid type for field `height`: expected a number, found null"},
      {R"({"create": 1})", "invalid type for field `create`: expected a boolean, found number"},
      {R"({"devtools": "yes"})",
       "invalid type for field `devtools`: expected a boolean, found string"},
      {R"({"label": 5})", "invalid type for field `label`: expected a string, found number"},
      {R"({"title": null})", "invalid type for field `title`: expected a string, found null"},
      {R"({"user-agent": {}})",
       "invalid type for field `userAgent`: expected a string, found object"},
      {R"({"url": 5})", "invalid type for field `url`: expected a string, found number"},
      {R"({"data-directory": false})",
       "invalid type for field `dataDirectory`: expected a string, found boolean"},
      {R"({"proxyUrl": 1})",
       "invalid type for field `proxyUrl`: expected an absolute URL string, found number"},
      {R"({"theme": 1})",
       R"(invalid type for field `theme`: expected "light" or "dark", found number)"},
      {R"({"preventOverflow": 5})",
       R"(invalid type for field `preventOverflow`: expected a boolean or a margin {"width", "height"}, found number)"},
      {R"({"trafficLightPosition": [1, 2]})",
       R"(invalid type for field `trafficLightPosition`: expected a position {"x", "y"}, found array)"},
      {R"({"trafficLightPosition": {"x": "1", "y": 2}})",
       "invalid type for field `trafficLightPosition.x`: expected a number, found string"},
      {R"({"windowEffects": {"effects": "blur"}})",
       "invalid type for field `windowEffects.effects`: expected an array of bytes, found string"},
      {R"({"windowEffects": {"effects": [], "radius": "8"}})",
       "invalid type for field `windowEffects.radius`: expected a number, found string"},
      {R"({"backgroundColor": 255})",
       R"(invalid type for field `backgroundColor`: expected a colour "#RRGGBB", "#RRGGBBAA" or [r, g, b, a], found number)"},
      {R"({"dataStoreIdentifier": "abc"})",
       "invalid type for field `dataStoreIdentifier`: expected an array of 16 bytes, found string"},
  });
}

TEST(WindowDefinitionErrors, AValueOutsideItsFieldsRangeIsRefusedByField) {
  // "invalid value" means the JSON kind was right but the content was not accepted. Found strings
  // are quoted and found arrays are printed compactly, as [1,2,3]. Enum names match
  // case-sensitively. Margins must be whole numbers from 0 to 4294967295, so -1, 4294967296 and
  // 1.5 all fail. A colour channel with the wrong kind is reported as an invalid type using the
  // channel's range wording.
  expectErrors({
      {R"({"theme": "blue"})",
       R"(invalid value for field `theme`: expected "light" or "dark", found "blue")"},
      {R"({"theme": "Dark"})",
       R"(invalid value for field `theme`: expected "light" or "dark", found "Dark")"},
      {R"({"titleBarStyle": "Visible"})",
       R"(invalid value for field `titleBarStyle`: expected "visible", "transparent" or "overlay", found "Visible")"},
      {R"({"backgroundThrottling": "off"})",
       R"(invalid value for field `backgroundThrottling`: expected "disabled", "suspend" or "throttle", found "off")"},
      {R"({"scrollBarStyle": "fluent-overlay"})",
       R"(invalid value for field `scrollBarStyle`: expected "default" or "fluentOverlay", found "fluent-overlay")"},
      {R"({"url": "https:"})",
       R"(invalid value for field `url`: expected an application path or an absolute URL, found "https:")"},
      {R"({"proxyUrl": "127.0.0.1:3128"})",
       R"(invalid value for field `proxyUrl`: expected an absolute URL, found "127.0.0.1:3128")"},
      {R"({"proxyUrl": "http:"})",
       R"(invalid value for field `proxyUrl`: expected an absolute URL, found "http:")"},
      {R"({"proxyUrl": ""})",
       R"(invalid value for field `proxyUrl`: expected an absolute URL, found "")"},
      {R"({"preventOverflow": {"width": -1, "height": 0}})",
       "invalid value for field `preventOverflow.width`: expected an integer from 0 to "
       "4294967295, found -1"},
      {R"({"preventOverflow": {"width": 0, "height": 4294967296}})",
       "invalid value for field `preventOverflow.height`: expected an integer from 0 to "
       "4294967295, found 4294967296"},
      {R"({"preventOverflow": {"width": 1.5, "height": 0}})",
       "invalid value for field `preventOverflow.width`: expected an integer from 0 to "
       "4294967295, found 1.5"},
      {R"({"backgroundColor": "#12345"})",
       R"(invalid value for field `backgroundColor`: expected a colour "#RRGGBB", "#RRGGBBAA" or [r, g, b, a], found "#12345")"},
      {R"({"backgroundColor": "#GG0000"})",
       R"(invalid value for field `backgroundColor`: expected a colour "#RRGGBB", "#RRGGBBAA" or [r, g, b, a], found "#GG0000")"},
      {R"({"backgroundColor": "red"})",
       R"(invalid value for field `backgroundColor`: expected a colour "#RRGGBB", "#RRGGBBAA" or [r, g, b, a], found "red")"},
      {R"({"backgroundColor": "1234567"})",
       R"(invalid value for field `backgroundColor`: expected a colour "#RRGGBB", "#RRGGBBAA" or [r, g, b, a], found "1234567")"},
      {R"({"backgroundColor": [1, 2, 3]})",
       R"(invalid value for field `backgroundColor`: expected a colour "#RRGGBB", "#RRGGBBAA" or [r, g, b, a], found [1,2,3])"},
      {R"({"backgroundColor": [256, 0, 0, 0]})",
       "invalid value for field `backgroundColor`: expected an integer from 0 to 255, found 256"},
      {R"({"backgroundColor": [0, 0, "0", 0]})",
       "invalid type for field `backgroundColor`: expected an integer from 0 to 255, found string"},
      {R"({"windowEffects": {"effects": [1, -2]}})",
       "invalid value for field `windowEffects.effects`: expected an integer from 0 to 255, "
       "found -2"},
      {R"({"windowEffects": {"effects": [], "state": 300}})",
       "invalid value for field `windowEffects.state`: expected an integer from 0 to 255, "
       "found 300"},
      {R"({"windowEffects": {"effects": [], "color": "#00"}})",
       R"(invalid value for field `windowEffects.color`: expected a colour "#RRGGBB", "#RRGGBBAA" or [r, g, b, a], found "#00")"},
      {R"({"dataStoreIdentifier": [1, 2, 3]})",
       "invalid value for field `dataStoreIdentifier`: expected an array of 16 bytes, found "
       "[1,2,3]"},
  });
}

TEST(WindowDefinitionErrors, ProxyUrlOnlyNeedsASchemeAndARest) {
  // The check is deliberately simple: "proxy.local" is a well-formed scheme.
  const auto parsed = parseWindowDefinition(R"({"proxyUrl": "proxy.local:3128"})");
  // The scheme check accepts "proxy.local" as a scheme, and the value is stored as the given
  // string.
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed->proxyUrl, "proxy.local:3128");
}

TEST(WindowDefinitionErrors, TheFirstFaultyKeyInTheTextIsReported) {
  // Swapping the two bad values swaps the field reported, so faults are reported in text order. A
  // repeated key comes before an unknown key only when it appears first in the text.
  expectErrors({
      {R"({"width": "a", "height": "b"})",
       "invalid type for field `width`: expected a number, found string"},
      {R"({"height": "b", "width": "a"})",
       "invalid type for field `height`: expected a number, found string"},
      {R"({"zzz": 1, "width": 1, "width": 2})", "unknown field `zzz`"},
      {R"({"width": 1, "width": 2, "zzz": 1})", "duplicate field `width`"},
  });
}

TEST(WindowDefinitionErrors, TextThatIsNotAnObjectIsRefused) {
  // The top level must be an object, and the message names the JSON kind that was found instead.
  expectErrors({
      {"[]", "expected a window definition object, found array"},
      {"5", "expected a window definition object, found number"},
      {"null", "expected a window definition object, found null"},
      {R"("main")", "expected a window definition object, found string"},
  });
}

TEST(WindowDefinitionErrors, MalformedJsonIsRefusedWithoutACrash) {
  // Covers empty or unbalanced input, missing values or colons, single quotes, unquoted keys,
  // trailing commas, text or a NUL after the object, NaN, Infinity, an out-of-range number, a
  // leading zero, a raw tab or invalid UTF-8 byte in a string, a lone surrogate escape, an
  // embedded NUL, and 200000 levels of nesting.
  const std::string cases[] = {
      "",
      "   ",
      "{",
      "}",
      R"({"width": })",
      R"({"width" 1})",
      R"({'width': 1})",
      R"({"width": 1,})",
      R"({width: 1})",
      R"({"width": 1} {})",
      R"({"width": 1} x)",
      R"({"width": NaN})",
      R"({"width": Infinity})",
      R"({"width": 1e400})",
      R"({"width": 01})",
      "{\"title\": \"tab\tinside\"}",
      R"({"title": "\ud800"})",
      "{\"title\": \"\xff\"}",
      withNul("{\"title\": \"a\0b\"}"),
      withNul("{}\0"),
      withNul("{\"width\": 1}\0{\"width\": 2}"),
      withNul("\0{}"),
      R"({"title": "unterminated)",
      std::string(200000, '['),
      "{\"title\": " + std::string(200000, '[') + std::string(200000, ']') + "}",
  };
  for (const auto& text : cases) {
    // The first 60 characters are enough to identify a case and keep the 200000-character inputs
    // out of the trace.
    SCOPED_TRACE(text.substr(0, 60));
    const auto parsed = parseWindowDefinition(text);
    ASSERT_FALSE(parsed.ok());
    const std::string& message = parsed.error().message;
    // The second form of message is accepted for the nested-array title. That input may be read in
    // full and then refused for its value type instead of as malformed JSON.
    EXPECT_TRUE(contains(message, "invalid JSON: ") ||
                contains(message, "invalid type for field `title`"))
        << message;
    // The message must carry its own wording, not the raw exception text that starts with this
    // prefix.
    EXPECT_FALSE(contains(message, "[json.exception")) << message;
  }
}

// ---- lists

TEST(WindowDefinitionList, ReadsEveryDefinitionInOrder) {
  // Definitions come back in array order. An empty object gives a fully default definition, and
  // aliases work inside the list.
  const auto parsed = parseWindowDefinitions(R"([
    {"label": "main", "create": false, "title": "Tolvar AI"},
    {},
    {"label": "second", "width": 300, "min-width": 200}
  ])");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0].label, "main");
  EXPECT_FALSE((*parsed)[0].create);
  EXPECT_EQ((*parsed)[0].title, "Tolvar AI");
  EXPECT_EQ((*parsed)[1], W{});
  EXPECT_EQ((*parsed)[2].label, "second");
  EXPECT_EQ((*parsed)[2].width, 300);
  EXPECT_EQ((*parsed)[2].minWidth, 200);

  // An empty array with surrounding spaces gives an empty list, not an error.
  const auto empty = parseWindowDefinitions(" [ ] ");
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_TRUE(empty->empty());
}

TEST(WindowDefinitionList, ErrorsNameTheDefinitionAndTheKey) {
  // Errors inside the list are prefixed with "window definition N: ", where N is the zero-based
  // index. A repeated key in a top-level object is reported as a duplicate without a prefix, ahead
  // of the not-an-array error that a plain {} gets.
  const std::pair<std::string, std::string> cases[] = {
      {R"({})", "expected an array of window definitions, found object"},
      {R"({"width": 1, "width": 2})", "duplicate field `width`"},
      {R"([{}, 5])", "window definition 1: expected a window definition object, found number"},
      {R"([{"label": "a"}, {"label": "b", "label": "c"}])",
       "window definition 1: duplicate field `label`"},
      {R"([{"label": "a", "max-height": 1, "maxHeight": 2}])",
       "window definition 0: duplicate field `maxHeight`"},
      {R"([{}, {}, {"trafficLightPosition": {"x": 1, "x": 1}}])",
       "window definition 2: duplicate field `trafficLightPosition.x`"},
      {R"([{}, {"label": "b", "size": 3}])", "window definition 1: unknown field `size`"},
      {R"([{"width": "1"}])",
       "window definition 0: invalid type for field `width`: expected a number, found string"},
      {R"([{"windowEffects": {}}])", "window definition 0: missing field `windowEffects.effects`"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parseWindowDefinitions(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, message);
  }
  // Malformed list text gets the same "invalid JSON: " wording as a single definition.
  const auto malformed = parseWindowDefinitions("[{}, ");
  ASSERT_FALSE(malformed.ok());
  EXPECT_TRUE(contains(malformed.error().message, "invalid JSON: "));
}

TEST(WindowDefinitionList, TheSameKeyInDifferentDefinitionsIsFine) {
  // Duplicate tracking starts afresh for each definition, so width in both entries is accepted and
  // each keeps its own value.
  const auto parsed =
      parseWindowDefinitions(R"([{"label": "a", "width": 1}, {"label": "b", "width": 2}])");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[1].width, 2);
}

}  // namespace
