/*
 * Turns JSON text into one WindowDefinition or an array of them, reporting the first problem as an
 * Error message. parseText runs the JSON parser with a KeyChecker callback, which rejects unknown
 * and duplicate keys in text order as parsing goes, counting a key and its aliases as one field.
 * readDefinition then walks each parsed object and sends every key through the kFields table to a
 * typed read overload, and nested objects go through readNested with their own key tables. Every
 * failure is thrown as ParseFailure and turned into an Error by the two public functions, and in a
 * list each message is prefixed with the definition's index.
 */
#include "fw/window_definition.hpp"

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>

namespace fw {
namespace {

// Keeps the keys in the order of the text, so the first faulty key in the
// text is the one reported.
using Json = nlohmann::ordered_json;

// Thrown inside this file only; the public functions turn it into an Error.
struct ParseFailure {
  // Not const, so readDefinition can put the definition's index in front before it rethrows.
  std::string message;
};

// Wraps a name in backticks for messages, e.g. x becomes `x`.
std::string tick(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '`';
  out += name;
  out += '`';
  return out;
}

// Used when the JSON kind is wrong; the message names the kind found, e.g. "expected a number,
// found string".
[[noreturn]] void wrongType(const std::string& field, std::string_view expected, const Json& j) {
  throw ParseFailure{"invalid type for field " + tick(field) + ": expected " +
                     std::string(expected) + ", found " + j.type_name()};
}

// Used when the kind is right but the content is not; the message shows the value as JSON text.
[[noreturn]] void badValue(const std::string& field, std::string_view expected, const Json& j) {
  throw ParseFailure{"invalid value for field " + tick(field) + ": expected " +
                     std::string(expected) + ", found " + j.dump()};
}

// The dotted name of a key inside another field, e.g. "windowEffects.radius".
std::string nested(const std::string& owner, std::string_view key) {
  // An empty owner gives the bare key, so top-level fields get no leading dot.
  return owner.empty() ? std::string(key) : owner + "." + std::string(key);
}

// A scheme (a letter, then letters, digits, "+", "-" or "."), then ":".
// Returns the length of the scheme, or 0 when the text does not start with one.
std::size_t schemeLength(std::string_view text) {
  // Plain ASCII tests, so the result does not depend on the C locale.
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || !isAlpha(text[0])) return 0;
  std::size_t i = 1;
  while (i < text.size() && (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? i : 0;
}

// ---- value readers: each reads one JSON value into one C++ type, or throws.

void read(const Json& j, LogicalPosition& out, const std::string& field);
// Declared ahead of their definitions further down, so code written before those definitions can
// call them.
void read(const Json& j, PreventOverflow& out, const std::string& field);
void read(const Json& j, WindowEffects& out, const std::string& field);

void read(const Json& j, bool& out, const std::string& field) {
  // No conversion: 0, 1 or "true" are refused.
  if (!j.is_boolean()) wrongType(field, "a boolean", j);
  out = j.get<bool>();
}

void read(const Json& j, double& out, const std::string& field) {
  // Integers pass as well, since is_number covers every numeric kind.
  if (!j.is_number()) wrongType(field, "a number", j);
  out = j.get<double>();
}

void read(const Json& j, std::string& out, const std::string& field) {
  if (!j.is_string()) wrongType(field, "a string", j);
  out = j.get<std::string>();
}

// Non-negative integer literals are stored by the JSON library as unsigned, so only they can pass;
// -1, 2.5 and 256 for a byte all end in badValue, while a string ends in wrongType.
template <class Int>
void readInteger(const Json& j, Int& out, const std::string& field, std::string_view expected) {
  if (!j.is_number()) wrongType(field, expected, j);
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v <= std::numeric_limits<Int>::max()) {
      out = static_cast<Int>(v);
      return;
    }
  }
  badValue(field, expected, j);
}

void read(const Json& j, std::uint8_t& out, const std::string& field) {
  readInteger(j, out, field, "an integer from 0 to 255");
}

void read(const Json& j, std::uint32_t& out, const std::string& field) {
  readInteger(j, out, field, "an integer from 0 to 4294967295");
}

// Matching is exact and case-sensitive: "Dark" is refused and the message lists the names
// accepted.
template <class E, std::size_t N>
void readName(const Json& j, E& out, const std::string& field,
              const std::pair<std::string_view, E> (&names)[N], std::string_view expected) {
  if (!j.is_string()) wrongType(field, expected, j);
  const auto& text = j.get_ref<const std::string&>();
  for (const auto& [name, value] : names) {
    if (text == name) {
      out = value;
      return;
    }
  }
  badValue(field, expected, j);
}

void read(const Json& j, Theme& out, const std::string& field) {
  static constexpr std::pair<std::string_view, Theme> kNames[] = {{"light", Theme::Light},
                                                                  {"dark", Theme::Dark}};
  readName(j, out, field, kNames, R"("light" or "dark")");
}

void read(const Json& j, TitleBarStyle& out, const std::string& field) {
  static constexpr std::pair<std::string_view, TitleBarStyle> kNames[] = {
      {"visible", TitleBarStyle::Visible},
      {"transparent", TitleBarStyle::Transparent},
      {"overlay", TitleBarStyle::Overlay}};
  readName(j, out, field, kNames, R"("visible", "transparent" or "overlay")");
}

void read(const Json& j, BackgroundThrottling& out, const std::string& field) {
  static constexpr std::pair<std::string_view, BackgroundThrottling> kNames[] = {
      {"disabled", BackgroundThrottling::Disabled},
      {"suspend", BackgroundThrottling::Suspend},
      {"throttle", BackgroundThrottling::Throttle}};
  readName(j, out, field, kNames, R"("disabled", "suspend" or "throttle")");
}

void read(const Json& j, ScrollBarStyle& out, const std::string& field) {
  static constexpr std::pair<std::string_view, ScrollBarStyle> kNames[] = {
      {"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}};
  readName(j, out, field, kNames, R"("default" or "fluentOverlay")");
}

void read(const Json& j, WebviewUrl& out, const std::string& field) {
  if (!j.is_string()) wrongType(field, "a string", j);
  const auto& text = j.get_ref<const std::string&>();
  const std::size_t scheme = schemeLength(text);
  if (scheme == 0) {
    out = AppPath{text};
  } else if (text.size() > scheme + 1) {
    out = ExternalUrl{text};
  } else {
    badValue(field, "an application path or an absolute URL", j);
  }
}

// Returns -1 for any character that is not a hex digit, in either case.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void read(const Json& j, Color& out, const std::string& field) {
  static constexpr std::string_view kExpected =
      R"(a colour "#RRGGBB", "#RRGGBBAA" or [r, g, b, a])";
  if (j.is_array()) {
    // Each array element goes through the byte reader, so it must be an integer from 0 to 255.
    if (j.size() != 4) badValue(field, kExpected, j);
    read(j[0], out.r, field);
    read(j[1], out.g, field);
    read(j[2], out.b, field);
    read(j[3], out.a, field);
    return;
  }
  if (!j.is_string()) wrongType(field, kExpected, j);
  const auto& text = j.get_ref<const std::string&>();
  // Only "#" followed by 6 or 8 digits passes this check; the loop then reads 3 or 4 pairs, since
  // i * 2 + 1 < size stops at i = 3 for 7 characters and at i = 4 for 9.
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') badValue(field, kExpected, j);
  // Alpha starts at 255, so "#FF8000" gives {255, 128, 0, 255}, and an 8-digit string overwrites
  // the alpha.
  std::uint8_t bytes[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    const int hi = hexDigit(text[1 + i * 2]);
    const int lo = hexDigit(text[2 + i * 2]);
    if (hi < 0 || lo < 0) badValue(field, kExpected, j);
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  out = Color{bytes[0], bytes[1], bytes[2], bytes[3]};
}

void read(const Json& j, std::array<std::uint8_t, 16>& out, const std::string& field) {
  static constexpr std::string_view kExpected = "an array of 16 bytes";
  if (!j.is_array()) wrongType(field, kExpected, j);
  // The length must be exactly 16; each element must be a byte.
  if (j.size() != out.size()) badValue(field, kExpected, j);
  for (std::size_t i = 0; i < out.size(); ++i) read(j[i], out[i], field);
}

void read(const Json& j, std::vector<std::uint8_t>& out, const std::string& field) {
  if (!j.is_array()) wrongType(field, "an array of bytes", j);
  // Clearing first means the JSON array replaces the old contents rather than adding to them.
  out.clear();
  for (const auto& item : j) read(item, out.emplace_back(), field);
}

template <class T>
void read(const Json& j, std::optional<T>& out, const std::string& field) {
  // JSON null clears the field; any other value must fit T.
  if (j.is_null()) {
    out.reset();
    return;
  }
  // The value is read into a temporary, so out is left unchanged if reading throws.
  T value{};
  read(j, value, field);
  out = std::move(value);
}

// Reads a small nested object whose own keys are all known here. `fields`
// maps each key to a reader; keys in `required` must be present.
struct NestedField {
  std::string_view key;
  bool required;
  // Gets the target as void*, so each entry's reader must match the type of the object given to
  // readNested.
  void (*apply)(const Json&, void* target, const std::string& field);
};

template <std::size_t N>
void readNested(const Json& j, void* target, const std::string& owner, std::string_view expected,
                const NestedField (&fields)[N]) {
  if (!j.is_object()) wrongType(owner, expected, j);
  // Keys are handled in text order, so the first unknown or bad key in the text is the one
  // reported.
  for (const auto& [key, value] : j.items()) {
    const NestedField* found = nullptr;
    for (const auto& f : fields) {
      if (f.key == key) found = &f;
    }
    if (found == nullptr) throw ParseFailure{"unknown field " + tick(nested(owner, key))};
    found->apply(value, target, nested(owner, key));
  }
  // Required keys are checked only after every present key has been read, so a bad value is
  // reported ahead of a missing key.
  for (const auto& f : fields) {
    if (f.required && !j.contains(f.key)) {
      throw ParseFailure{"missing field " + tick(nested(owner, f.key))};
    }
  }
}

template <class Owner, auto Member>
void applyMember(const Json& j, void* target, const std::string& field) {
  // Casts the target back to Owner and reads into the member named by Member, picking the read
  // overload from that member's type.
  read(j, static_cast<Owner*>(target)->*Member, field);
}

void read(const Json& j, LogicalPosition& out, const std::string& field) {
  static constexpr NestedField kFields[] = {
      {"x", true, &applyMember<LogicalPosition, &LogicalPosition::x>},
      {"y", true, &applyMember<LogicalPosition, &LogicalPosition::y>}};
  // Both coordinates are required.
  readNested(j, &out, field, R"(a position {"x", "y"})", kFields);
}

void read(const Json& j, PreventOverflow& out, const std::string& field) {
  static constexpr std::string_view kExpected = R"(a boolean or a margin {"width", "height"})";
  // A boolean is stored as it is; anything else must be a margin object.
  if (j.is_boolean()) {
    out = j.get<bool>();
    return;
  }
  static constexpr NestedField kFields[] = {
      {"width", true, &applyMember<PreventOverflowMargin, &PreventOverflowMargin::width>},
      {"height", true, &applyMember<PreventOverflowMargin, &PreventOverflowMargin::height>}};
  // Built apart and stored only once both sizes have been read, so a failure leaves out as it was.
  PreventOverflowMargin margin;
  readNested(j, &margin, field, kExpected, kFields);
  out = margin;
}

void read(const Json& j, WindowEffects& out, const std::string& field) {
  static constexpr NestedField kFields[] = {
      {"effects", true, &applyMember<WindowEffects, &WindowEffects::effects>},
      {"state", false, &applyMember<WindowEffects, &WindowEffects::state>},
      {"radius", false, &applyMember<WindowEffects, &WindowEffects::radius>},
      {"color", false, &applyMember<WindowEffects, &WindowEffects::color>}};
  // Only "effects" is required; the other keys may be left out.
  readNested(j, &out, field, R"(an object {"effects", "state", "radius", "color"})", kFields);
}

// ---- the definition's keys

using FieldReader = void (*)(const Json&, WindowDefinition&, const std::string& field);

template <auto Member>
void readField(const Json& j, WindowDefinition& d, const std::string& field) {
  // Member is a pointer to a WindowDefinition field, so one template serves every row of kFields
  // whose field has a read overload.
  read(j, d.*Member, field);
}

void readProxyUrl(const Json& j, WindowDefinition& d, const std::string& field) {
  // Null clears the proxy, like the optional readers.
  if (j.is_null()) {
    d.proxyUrl.reset();
    return;
  }
  if (!j.is_string()) wrongType(field, "an absolute URL string", j);
  const auto& text = j.get_ref<const std::string&>();
  const std::size_t scheme = schemeLength(text);
  if (scheme == 0 || text.size() <= scheme + 1) badValue(field, "an absolute URL", j);
  d.proxyUrl = text;
}

struct FieldSpec {
  // The canonical key; messages and duplicate checks always use it, even when the text used an
  // alias.
  std::string_view key;
  std::string_view alias;
  std::string_view secondAlias;
  FieldReader read;
};

using W = WindowDefinition;

// Each key or alias may appear only once across the table, since findField returns the first row
// that matches.
constexpr FieldSpec kFields[] = {
    {"label", "", "", &readField<&W::label>},
    {"create", "", "", &readField<&W::create>},
    {"url", "", "", &readField<&W::url>},
    {"userAgent", "user-agent", "", &readField<&W::userAgent>},
    {"dragDropEnabled", "drag-drop-enabled", "", &readField<&W::dragDropEnabled>},
    {"center", "", "", &readField<&W::center>},
    {"x", "", "", &readField<&W::x>},
    {"y", "", "", &readField<&W::y>},
    {"width", "", "", &readField<&W::width>},
    {"height", "", "", &readField<&W::height>},
    {"minWidth", "min-width", "", &readField<&W::minWidth>},
    {"minHeight", "min-height", "", &readField<&W::minHeight>},
    {"maxWidth", "max-width", "", &readField<&W::maxWidth>},
    {"maxHeight", "max-height", "", &readField<&W::maxHeight>},
    {"preventOverflow", "prevent-overflow", "", &readField<&W::preventOverflow>},
    {"resizable", "", "", &readField<&W::resizable>},
    {"maximizable", "", "", &readField<&W::maximizable>},
    {"minimizable", "", "", &readField<&W::minimizable>},
    {"closable", "", "", &readField<&W::closable>},
    {"title", "", "", &readField<&W::title>},
    {"fullscreen", "", "", &readField<&W::fullscreen>},
    {"focus", "", "", &readField<&W::focus>},
    {"focusable", "", "", &readField<&W::focusable>},
    {"transparent", "", "", &readField<&W::transparent>},
    {"maximized", "", "", &readField<&W::maximized>},
    {"visible", "", "", &readField<&W::visible>},
    {"decorations", "", "", &readField<&W::decorations>},
    {"alwaysOnBottom", "always-on-bottom", "", &readField<&W::alwaysOnBottom>},
    {"alwaysOnTop", "always-on-top", "", &readField<&W::alwaysOnTop>},
    {"visibleOnAllWorkspaces", "visible-on-all-workspaces", "",
     &readField<&W::visibleOnAllWorkspaces>},
    {"contentProtected", "content-protected", "", &readField<&W::contentProtected>},
    {"skipTaskbar", "skip-taskbar", "", &readField<&W::skipTaskbar>},
    {"windowClassname", "", "", &readField<&W::windowClassname>},
    {"noRedirectionBitmap", "no-redirection-bitmap", "", &readField<&W::noRedirectionBitmap>},
    {"theme", "", "", &readField<&W::theme>},
    {"titleBarStyle", "title-bar-style", "", &readField<&W::titleBarStyle>},
    {"trafficLightPosition", "traffic-light-position", "", &readField<&W::trafficLightPosition>},
    {"hiddenTitle", "hidden-title", "", &readField<&W::hiddenTitle>},
    {"acceptFirstMouse", "accept-first-mouse", "", &readField<&W::acceptFirstMouse>},
    {"tabbingIdentifier", "tabbing-identifier", "", &readField<&W::tabbingIdentifier>},
    {"additionalBrowserArgs", "additional-browser-args", "", &readField<&W::additionalBrowserArgs>},
    {"shadow", "", "", &readField<&W::shadow>},
    {"windowEffects", "window-effects", "", &readField<&W::windowEffects>},
    {"incognito", "", "", &readField<&W::incognito>},
    {"parent", "", "", &readField<&W::parent>},
    {"proxyUrl", "proxy-url", "", &readProxyUrl},
    {"zoomHotkeysEnabled", "zoom-hotkeys-enabled", "", &readField<&W::zoomHotkeysEnabled>},
    {"browserExtensionsEnabled", "browser-extensions-enabled", "",
     &readField<&W::browserExtensionsEnabled>},
    {"useHttpsScheme", "use-https-scheme", "", &readField<&W::useHttpsScheme>},
    {"devtools", "", "", &readField<&W::devtools>},
    {"backgroundColor", "background-color", "", &readField<&W::backgroundColor>},
    {"backgroundThrottling", "background-throttling", "", &readField<&W::backgroundThrottling>},
    {"javascriptDisabled", "javascript-disabled", "", &readField<&W::javascriptDisabled>},
    {"allowLinkPreview", "allow-link-preview", "", &readField<&W::allowLinkPreview>},
    {"disableInputAccessoryView", "disable-input-accessory-view", "disable_input_accessory_view",
     &readField<&W::disableInputAccessoryView>},
    {"dataDirectory", "data-directory", "", &readField<&W::dataDirectory>},
    {"dataStoreIdentifier", "data-store-identifier", "", &readField<&W::dataStoreIdentifier>},
    {"scrollBarStyle", "scroll-bar-style", "", &readField<&W::scrollBarStyle>},
    {"limitNavigationsToAppBoundDomains", "limit-navigations-to-app-bound-domains", "",
     &readField<&W::limitNavigationsToAppBoundDomains>},
    {"activityName", "activity-name", "", &readField<&W::activityName>},
    {"createdByActivityName", "created-by-activity-name", "",
     &readField<&W::createdByActivityName>},
    {"requestedBySceneIdentifier", "requested-by-scene-identifier", "",
     &readField<&W::requestedBySceneIdentifier>},
    {"generalAutofillEnabled", "general-autofill-enabled", "",
     &readField<&W::generalAutofillEnabled>},
};

// Fails the build when a row is added or removed without updating the count here.
static_assert(std::size(kFields) == 63, "a window definition has 63 fields");

const FieldSpec* findField(std::string_view key) {
  // Rows with no alias hold empty strings, so an empty key must be refused before the loop or it
  // would match the first such row.
  if (key.empty()) return nullptr;
  for (const auto& f : kFields) {
    if (f.key == key || f.alias == key || f.secondAlias == key) return &f;
  }
  return nullptr;
}

// The index starts at 0, so the third entry gives "window definition 2: "; with no index the
// prefix is empty.
std::string definitionPrefix(std::optional<std::size_t> index) {
  return index ? "window definition " + std::to_string(*index) + ": " : std::string();
}

// Watches the parser's events over the raw text: the parsed document keeps
// only the last of two equal keys, so duplicates must be caught here. Inside
// a definition a key and its alias name one field; unknown keys are caught
// here too, in the order of the text.
class KeyChecker {
 public:
  // In list mode the definitions are the objects one level inside the top array; otherwise the
  // root object is the definition.
  explicit KeyChecker(bool list) : definitionDepth_(list ? 1 : 0), list_(list) {}

  // Always returns true so the parser keeps every value; a ParseFailure thrown here stops parsing
  // and, not being a JSON library exception, passes through parseText's catch.
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        Frame frame;
        frame.isObject = event == Json::parse_event_t::object_start;
        if (!stack_.empty()) {
          const Frame& parent = stack_.back();
          // A container inside an object is named by the key before it, while one inside an array
          // takes the array's name with no index; in {"windowEffects": {"color": [1, 2, 3, 4]}}
          // the array's owner is "windowEffects.color".
          frame.owner = parent.isObject ? nested(parent.owner, parent.lastKey) : parent.owner;
        }
        // In list mode this is true only for an object directly inside the top array; in single
        // mode only for the root object.
        frame.isDefinition = frame.isObject && stack_.size() == definitionDepth_ &&
                             (definitionDepth_ == 0 || !stack_.back().isObject);
        // definitions_ counts the definitions started so far, so current_ holds the index of the
        // one being read, starting at 0.
        if (frame.isDefinition && list_) current_ = definitions_++;
        stack_.push_back(std::move(frame));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        // Each start event pushes a frame, so each end pops its own frame.
        if (!stack_.empty()) stack_.pop_back();
        break;
      case Json::parse_event_t::key: {
        if (stack_.empty()) break;
        Frame& frame = stack_.back();
        const auto& key = parsed.get_ref<const std::string&>();
        std::string name = key;
        // Inside a definition an alias is turned into its canonical key, so "minWidth" and
        // "min-width" in one object count as a duplicate.
        if (frame.isDefinition) {
          const FieldSpec* spec = findField(key);
          if (spec == nullptr) throw ParseFailure{prefix() + "unknown field " + tick(key)};
          name = std::string(spec->key);
        }
        // Each object has its own seen set, so the same key in two different objects is allowed.
        if (!frame.seen.insert(name).second) {
          throw ParseFailure{prefix() + "duplicate field " + tick(nested(frame.owner, name))};
        }
        frame.lastKey = std::move(name);
        break;
      }
      case Json::parse_event_t::value:
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool isObject = false;
    bool isDefinition = false;
    std::string owner;  // dotted path of the field this object or array belongs to
    std::string lastKey;
    std::set<std::string> seen;
  };

  // Only keys inside a definition in list mode get the index prefix; problems at the array level
  // get none.
  std::string prefix() const {
    return list_ && stack_.size() > definitionDepth_ ? definitionPrefix(current_) : std::string();
  }

  std::vector<Frame> stack_;
  std::size_t definitionDepth_;
  bool list_;
  std::size_t definitions_ = 0;
  std::size_t current_ = 0;
};

Json parseText(std::string_view text, bool list) {
  // The JSON library stops reading at a NUL byte as if the text ended there;
  // valid JSON never holds a raw NUL, so refuse it outright.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    throw ParseFailure{"invalid JSON: NUL character at byte " + std::to_string(nul)};
  }
  KeyChecker checker(list);
  try {
    // Passed by std::ref so the parser works on this checker, and its stack and counters carry
    // over from one event to the next.
    return Json::parse(text.begin(), text.end(), std::ref(checker));
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what[0] == '[') {
      const auto end = what.find("] ");
      // Cuts everything up to and including "] ", leaving the library's message.
      if (end != std::string::npos) what.erase(0, end + 2);
    }
    throw ParseFailure{"invalid JSON: " + what};
  }
}

WindowDefinition readDefinition(const Json& j, std::optional<std::size_t> index) {
  // An array element that is not an object is refused here, with its index in the message.
  if (!j.is_object()) {
    throw ParseFailure{definitionPrefix(index) + "expected a window definition object, found " +
                       j.type_name()};
  }
  // Fields absent from the text keep their WindowDefinition defaults.
  WindowDefinition d;
  try {
    for (const auto& [key, value] : j.items()) {
      const FieldSpec* spec = findField(key);
      if (spec == nullptr) throw ParseFailure{"unknown field " + tick(key)};
      // The canonical key is passed as the field name, so messages never show the alias.
      spec->read(value, d, std::string(spec->key));
    }
  } catch (ParseFailure& failure) {
    // Catching by reference and rethrowing with throw; sends on the same object, now with the
    // prefix in its message.
    failure.message.insert(0, definitionPrefix(index));
    throw;
  }
  return d;
}

}  // namespace

Result<WindowDefinition> parseWindowDefinition(std::string_view jsonText) {
  try {
    // Single mode: the text must hold one object, with no index in messages.
    return readDefinition(parseText(jsonText, false), std::nullopt);
  } catch (const ParseFailure& failure) {
    return unexpected(Error{failure.message});
  }
}

Result<std::vector<WindowDefinition>> parseWindowDefinitions(std::string_view jsonArrayText) {
  try {
    // List mode for the key checks; an object at the top is parsed and then refused below.
    const Json j = parseText(jsonArrayText, true);
    if (!j.is_array()) {
      throw ParseFailure{std::string("expected an array of window definitions, found ") +
                         j.type_name()};
    }
    std::vector<WindowDefinition> out;
    out.reserve(j.size());
    // The loop index becomes the definition's number in messages, matching the count the key
    // checker kept while parsing.
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(readDefinition(j[i], i));
    return out;
  } catch (const ParseFailure& failure) {
    return unexpected(Error{failure.message});
  }
}

}  // namespace fw
