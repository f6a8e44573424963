// Menus as resources of the calling web view: menus, submenus and items
// built by the page, shown as a menu bar above a window's web view or as a
// pop-up. An activated item emits the event "menu" with its id.

#include <algorithm>
#include <set>
#include <unordered_set>

#include "core_services.hpp"

namespace fw::gtk {

namespace {

using nlohmann::json;

// The kinds a page may create, and the kinds the `kind` argument of every command is checked
// against.
const std::set<std::string, std::less<>> kKinds{"menu", "submenu", "item", "check", "icon", "predefined"};
// The predefined items this platform can carry out.
const std::set<std::string, std::less<>> kPredefined{"Separator", "Copy",     "Cut",         "Paste", "SelectAll",
                                                     "Undo",      "Redo",     "Minimize",    "Maximize",
                                                     "CloseWindow", "Quit"};

struct MenuNode;
// One slot of a menu or submenu: the rid under which the calling view's resource table knows the
// node, plus a shared pointer to that node. Menus own their children through these pointers. The
// same node may fill slots in several menus, or several slots in one menu.
struct Child {
  std::uint64_t rid;
  std::shared_ptr<MenuNode> node;
};

// One menu, submenu or item, living as a resource of the web view that created it. Links go both
// ways: owning `children` downward and raw `parents` upward. `insertChildren`, `remove`,
// `removeAt` and the destructor keep the two sides matched entry for entry.
struct MenuNode final : Resource {
  // One of kKinds, fixed at creation, and reported as the resource kind.
  std::string itemKind;
  // The value sent with the "menu" event. It is taken from the options or generated, and it is not
  // checked for uniqueness: `get` returns the first match.
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  // Kept as the page's text, which is validated when it is set and parsed again each time widgets
  // are built.
  std::optional<std::string> accelerator;
  // Set only for the "icon" kind.
  std::shared_ptr<ImageResource> icon;
  // The predefined item's name, which is empty for every other kind.
  std::string predefined;
  std::vector<Child> children;  // menu and submenu only
  // The menus and submenus that hold this node, once for each time they hold it.
  std::vector<MenuNode*> parents;
  // Removes this menu from each child's `parents`, once for each slot it held. This keeps a
  // child's raw parent pointers from outliving the menu.
  ~MenuNode() override {
    for (auto& c : children) dropParent(*c.node, this);
  }
  std::string_view kind() const override { return itemKind; }
  // Only menus and submenus hold children and become GTK submenus.
  bool container() const { return itemKind == "menu" || itemKind == "submenu"; }
  // Removes a single occurrence. A child held twice by the same menu therefore stays linked
  // through its other slot.
  static void dropParent(MenuNode& child, const MenuNode* parent) {
    auto it = std::find(child.parents.begin(), child.parents.end(), parent);
    if (it != child.parents.end()) child.parents.erase(it);
  }
};

// The menus that hold `n` at the top (no menu holds them), `n` itself when
// nothing holds it.
std::vector<const MenuNode*> rootsAbove(const MenuNode& n) {
  // Walks upward depth first. `seen` makes an ancestor reached by two paths count once. Example:
  // an item in submenu S, which is held by menus A and B, yields A and B.
  std::vector<const MenuNode*> roots, todo{&n};
  std::unordered_set<const MenuNode*> seen{&n};
  while (!todo.empty()) {
    const MenuNode* at = todo.back();
    todo.pop_back();
    if (at->parents.empty()) roots.push_back(at);
    for (const MenuNode* p : at->parents)
      if (seen.insert(p).second) todo.push_back(p);
  }
  return roots;
}

// Why the trees that hold `n` are past a limit, or nothing.
std::optional<std::string> pastLimits(const MenuNode& n) {
  // An insertion below `n` changes every top tree above it, so each tree is measured.
  // `measureMenu` is told how to list children, which nodes open a level, and the two limits. The
  // first tree past a limit gives the reason.
  for (const MenuNode* root : rootsAbove(n)) {
    MenuShape shape = measureMenu(
        root,
        [](const MenuNode* m) {
          std::vector<const MenuNode*> out;
          out.reserve(m->children.size());
          for (const auto& c : m->children) out.push_back(c.node.get());
          return out;
        },
        [](const MenuNode* m) { return m->container(); }, kMaxMenuLevels, kMaxMenuEntries);
    if (shape.levels > kMaxMenuLevels)
      return "menus may nest at most " + std::to_string(kMaxMenuLevels) + " levels deep";
    if (shape.entries > kMaxMenuEntries)
      return "a menu may show at most " + std::to_string(kMaxMenuEntries) + " entries in all";
  }
  return std::nullopt;
}

// The error shared by every path that checks the per-menu item count.
std::string tooManyItems() {
  return "a menu or submenu may hold at most " + std::to_string(kMaxMenuItems) + " items";
}

// Numbers generated ids across all views for the process. Each "new" without an id bumps it, so
// the first generated id is "menu-item-1".
std::uint64_t gLastGeneratedId = 0;

// "Ctrl+Shift+S" as a GTK accelerator; false when it is not one.
bool parseAccelerator(std::string_view text, guint* key, GdkModifierType* mods) {
  *key = 0;
  *mods = static_cast<GdkModifierType>(0);
  // Splits on "+". "Ctrl+Shift+S" gives "Ctrl", "Shift", "S". In "Ctrl++" the second "+" sits at
  // the last position right where a part starts, so it becomes the part "+". In "Ctrl+" the last
  // part is empty and is rejected.
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto plus = text.find('+', at);
    // A trailing "+" is the plus key itself.
    if (plus == text.size() - 1 && plus == at) plus = std::string_view::npos;
    if (plus == std::string_view::npos) plus = text.size();
    parts.emplace_back(text.substr(at, plus - at));
    at = plus + 1;
  }
  if (parts.empty()) return false;
  // Every part but the last must be a modifier, matched without regard to case. One unknown word
  // fails the whole text.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = parts[i];
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::tolower(c); });
    if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol") {
      *mods = static_cast<GdkModifierType>(*mods | GDK_CONTROL_MASK);
    } else if (m == "shift") {
      *mods = static_cast<GdkModifierType>(*mods | GDK_SHIFT_MASK);
    } else if (m == "alt" || m == "option") {
      *mods = static_cast<GdkModifierType>(*mods | GDK_MOD1_MASK);
    } else if (m == "super" || m == "meta" || m == "cmd" || m == "command") {
      *mods = static_cast<GdkModifierType>(*mods | GDK_SUPER_MASK);
    } else {
      return false;
    }
  }
  // The last part is the key.
  std::string k = parts.back();
  if (k.empty()) return false;
  // Friendly names mapped to GDK keyval names. Any other name, such as "F5", is passed to GDK
  // unchanged.
  static const std::pair<const char*, const char*> kNames[] = {
      {"enter", "Return"}, {"return", "Return"}, {"space", "space"},     {"plus", "plus"},   {"minus", "minus"},
      {"tab", "Tab"},      {"escape", "Escape"}, {"esc", "Escape"},      {"delete", "Delete"}, {"backspace", "BackSpace"},
      {"up", "Up"},        {"down", "Down"},     {"left", "Left"},       {"right", "Right"}, {"home", "Home"},
      {"end", "End"},      {"pageup", "Page_Up"}, {"pagedown", "Page_Down"}, {"insert", "Insert"}, {"+", "plus"}};
  std::string lower = k;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (auto [name, gdk] : kNames)
    if (lower == name) k = gdk;
  // A single character is lowercased because keyval names are case-sensitive, and Shift is
  // expressed as a modifier. "S" becomes the keyval "s".
  if (k.size() == 1) k = lower;
  *key = gdk_keyval_from_name(k.c_str());
  // GDK answers GDK_KEY_VoidSymbol for a name it does not know.
  return *key != GDK_KEY_VoidSymbol && *key != 0;
}

// An item as the page names it: a rid plus the kind it expects that rid to be.
struct ItemRef {
  std::uint64_t rid;
  std::string kind;
};

// Accepts any array of at least two elements whose first element is an unsigned number and second
// a string. Later elements are ignored.
Result<ItemRef> itemRef(const Args& args, std::string_view key, const json& v) {
  if (!v.is_array() || v.size() < 2 || !v[0].is_number_unsigned() || !v[1].is_string())
    return unexpected(args.invalid(key, "expected an item as [rid, kind]"));
  return ItemRef{v[0].get<std::uint64_t>(), v[1].get<std::string>()};
}

// Serves the "menu" commands. As a document observer, it also forgets the bars whose page has
// ended.
class MenuService final : public Service, public DocumentObserver {
 public:
  std::string_view name() const override { return "menu"; }
  bool handles(std::string_view command) const override { return kCommands.count(command) > 0; }

  // Turns the dispatch result into a resolve or a reject of the call.
  void invoke(App& base, Invocation call) override {
    auto& app = static_cast<AppImpl&>(base);
    Answer answer = dispatch(app, call);
    if (answer) {
      call.resolve(std::move(answer).value());
    } else {
      call.reject(answer.error().message);
    }
  }

 private:
  static inline const std::set<std::string, std::less<>> kCommands{
      "new",       "append",           "prepend",      "insert",       "remove",
      "remove_at", "items",            "get",          "popup",        "create_default",
      "set_as_app_menu", "set_as_window_menu", "text", "set_text",     "is_enabled",
      "set_enabled", "set_checked",    "is_checked",   "set_accelerator", "set_icon",
      "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"};

  // Commands not matched here fall through to `property`. Because `handles` admits only kCommands,
  // those commands are the getters and setters.
  Answer dispatch(AppImpl& app, const Invocation& call) {
    const auto& c = call.command;
    if (c == "new") return create(app, call);
    if (c == "create_default") return createDefault(app, call);
    // These two commands only check that `rid` names a node of the given kind, and answer null.
    if (c == "set_as_windows_menu_for_nsapp" || c == "set_as_help_menu_for_nsapp") {
      FW_TRY(n, node(app, call, "rid"));
      return json(nullptr);
    }
    if (c == "append" || c == "prepend" || c == "insert") return add(app, call);
    if (c == "remove") return remove(app, call);
    if (c == "remove_at") return removeAt(app, call);
    if (c == "items") return items(app, call);
    if (c == "get") return get(app, call);
    if (c == "popup") return popup(app, call);
    if (c == "set_as_app_menu") return setAsAppMenu(app, call);
    if (c == "set_as_window_menu") return setAsWindowMenu(app, call);
    return property(app, call);
  }

  // The node `rid` of the kind named by `kind` (menu and submenu also
  // match their own commands when the kind is one of the two).
  Result<std::shared_ptr<MenuNode>> node(AppImpl& app, const Invocation& call, std::string_view key) {
    Args args(call);
    FW_TRY(kind, args.string("kind"));
    if (!kKinds.count(kind)) return unexpected(args.invalid("kind", "unknown kind `" + kind + "`"));
    FW_TRY(r, findResource(app, call, key));
    auto n = std::dynamic_pointer_cast<MenuNode>(r);
    if (!n) return unexpected(args.invalid(key, "not a menu or menu item"));
    if (n->itemKind != kind) return unexpected(args.invalid("kind", "resource is a " + n->itemKind + ", not a " + kind));
    return n;
  }

  Result<std::shared_ptr<MenuNode>> container(AppImpl& app, const Invocation& call) {
    FW_TRY(n, node(app, call, "rid"));
    if (!n->container()) return unexpected(Args(call).invalid("kind", "expected a menu or submenu"));
    return n;
  }

  // Looks the rid up in the calling view's own table, so a child must belong to the same view as
  // the menu. A "menu" is refused as a child, while a "submenu" may be nested.
  Result<Child> childOf(AppImpl& app, const Invocation& call, std::string_view key, const json& v) {
    Args args(call);
    FW_TRY(ref, itemRef(args, key, v));
    WebKitWebView* view = callerView(app, call);
    if (!view) return unexpected(args.invalid(key, "the calling web view is gone"));
    auto& table = viewState(view).resources;
    auto it = table.find(ref.rid);
    auto n = it == table.end() ? nullptr : std::dynamic_pointer_cast<MenuNode>(it->second);
    if (!n) return unexpected(args.invalid(key, "no menu item " + std::to_string(ref.rid)));
    if (n->itemKind != ref.kind) return unexpected(args.invalid(key, "resource is a " + n->itemKind + ", not a " + ref.kind));
    if (n->itemKind == "menu") return unexpected(args.invalid(key, "a menu cannot be an item"));
    return Child{ref.rid, n};
  }

  // Depth first search downward for `what`. `add` uses it to refuse a child that is the menu
  // itself or holds it anywhere below, which would make a cycle.
  static bool contains(const MenuNode& in, const MenuNode* what) {
    std::vector<const MenuNode*> todo{&in};
    std::unordered_set<const MenuNode*> seen{&in};
    while (!todo.empty()) {
      const MenuNode* at = todo.back();
      todo.pop_back();
      if (at == what) return true;
      for (const auto& c : at->children)
        if (seen.insert(c.node.get()).second) todo.push_back(c.node.get());
    }
    return false;
  }

  // Puts `children` into `menu` at `at` when every tree that then holds them
  // stays within the limits; the error names the limit otherwise.
  static Result<void> insertChildren(const Args& args, std::string_view key, MenuNode& menu, std::size_t at,
                                     const std::vector<Child>& children) {
    // The second test runs only when children.size() is within the limit, so the subtraction
    // cannot wrap.
    if (children.size() > kMaxMenuItems || menu.children.size() > kMaxMenuItems - children.size())
      return unexpected(args.invalid(key, tooManyItems()));
    // Inserts first and links parents, so that `pastLimits` measures the trees as they would be.
    menu.children.insert(menu.children.begin() + static_cast<std::ptrdiff_t>(at), children.begin(), children.end());
    for (const auto& c : children) c.node->parents.push_back(&menu);
    // On failure, one parent entry is dropped per inserted child, matching the one pushed above,
    // and the inserted range is erased. The menu is left as before.
    if (auto why = pastLimits(menu)) {
      for (const auto& c : children) MenuNode::dropParent(*c.node, &menu);
      menu.children.erase(menu.children.begin() + static_cast<std::ptrdiff_t>(at),
                          menu.children.begin() + static_cast<std::ptrdiff_t>(at + children.size()));
      return unexpected(args.invalid(key, *why));
    }
    return {};
  }

  // Answers [rid, id]. Options that are missing or null take their defaults. Options of the wrong
  // type fail the call before anything is registered.
  Answer create(AppImpl& app, const Invocation& call) {
    Args args(call);
    FW_TRY(kind, args.string("kind"));
    if (!kKinds.count(kind)) return unexpected(args.invalid("kind", "unknown kind `" + kind + "`"));
    const json* options = args.find("options");
    if (options && !options->is_object()) return unexpected(args.invalid("options", "expected an object"));
    static const json kEmpty = json::object();
    const json& o = options ? *options : kEmpty;
    auto n = std::make_shared<MenuNode>();
    n->itemKind = kind;
    auto text = [&](const char* k) -> Result<std::optional<std::string>> {
      auto it = o.find(k);
      if (it == o.end() || it->is_null()) return std::optional<std::string>();
      if (!it->is_string()) return unexpected(args.invalid("options", std::string("`") + k + "` must be a string"));
      return std::optional<std::string>(it->get<std::string>());
    };
    auto flag = [&](const char* k, bool fallback) -> Result<bool> {
      auto it = o.find(k);
      if (it == o.end() || it->is_null()) return fallback;
      if (!it->is_boolean()) return unexpected(args.invalid("options", std::string("`") + k + "` must be a boolean"));
      return it->get<bool>();
    };
    FW_TRY(id, text("id"));
    FW_TRY(label, text("text"));
    FW_TRY(enabled, flag("enabled", true));
    FW_TRY(checked, flag("checked", false));
    FW_TRY(accelerator, text("accelerator"));
    // A page-given id is used as is, even an empty one. Only an absent or null id is generated.
    n->id = id ? *id : "menu-item-" + std::to_string(++gLastGeneratedId);
    n->text = label.value_or("");
    n->enabled = enabled;
    n->checked = checked;
    if (accelerator) {
      guint key = 0;
      GdkModifierType mods{};
      // Only validated here; the text is kept and parsed again when widgets are built.
      if (!parseAccelerator(*accelerator, &key, &mods))
        return unexpected(args.invalid("options", "`accelerator` is not an accelerator: " + *accelerator));
      n->accelerator = accelerator;
    }
    if (kind == "predefined") {
      FW_TRY(item, text("item"));
      if (!item || !kPredefined.count(*item))
        return unexpected(args.invalid("options", "`item` must name a predefined item"));
      n->predefined = *item;
      // A predefined item without text shows its own name, for example "Copy".
      if (n->text.empty()) n->text = *item;
    }
    if (kind == "icon") {
      if (auto it = o.find("icon"); it != o.end() && !it->is_null()) {
        // A copy of the call whose only argument is the icon as `rid`, so that `findResource` can
        // check it is an image of this view. The icon option is ignored for other kinds.
        Invocation probe = call;
        probe.args = json{{"rid", *it}};
        auto image = findResource(app, probe, "rid", "image");
        if (!image) return unexpected(args.invalid("options", "`icon` is not an image"));
        n->icon = std::static_pointer_cast<ImageResource>(image.value());
      }
    }
    WebKitWebView* view = callerView(app, call);
    if (!view) return unexpected(args.invalid("kind", "the calling web view is gone"));
    auto& state = viewState(view);
    // The node is registered before its items are checked. Every later failure goes through
    // `fail`, which takes the rid back out.
    std::uint64_t rid = state.add(n);
    // `items` counts only for menus and submenus. The new node has no parents yet, so none of its
    // items can hold it and no cycle check is needed.
    if (auto it = o.find("items"); n->container() && it != o.end() && !it->is_null()) {
      auto fail = [&](Error e) -> Answer {
        state.resources.erase(rid);
        return unexpected(std::move(e));
      };
      if (!it->is_array()) return fail(args.invalid("options", "`items` must be an array"));
      if (it->size() > kMaxMenuItems) return fail(args.invalid("options", tooManyItems()));
      std::vector<Child> children;
      for (const auto& v : *it) {
        auto child = childOf(app, call, "options", v);
        if (!child) return fail(child.error());
        children.push_back(*child);
      }
      if (auto put = insertChildren(args, "options", *n, 0, children); !put) return fail(put.error());
    }
    changed(app);
    return json::array({rid, n->id});
  }

  // Replaces every argument, so the default is an empty menu with a generated id.
  Answer createDefault(AppImpl& app, const Invocation& call) {
    Invocation c = call;
    c.args = json{{"kind", "menu"}};
    return create(app, c);
  }

  // Every entry is checked before the menu changes, so a bad entry or a limit error leaves it as
  // it was. "append" adds at the end, "prepend" at 0, and "insert" at `position`. A position equal
  // to the size appends.
  Answer add(AppImpl& app, const Invocation& call) {
    Args args(call);
    FW_TRY(menu, container(app, call));
    const json* list = args.find("items");
    if (!list || !list->is_array()) return unexpected(args.invalid("items", "expected an array of [rid, kind]"));
    if (list->size() > kMaxMenuItems) return unexpected(args.invalid("items", tooManyItems()));
    std::vector<Child> children;
    for (const auto& v : *list) {
      FW_TRY(child, childOf(app, call, "items", v));
      if (contains(*child.node, menu.get())) return unexpected(args.invalid("items", "a menu cannot hold itself"));
      children.push_back(child);
    }
    std::size_t at = menu->children.size();
    if (call.command == "prepend") at = 0;
    if (call.command == "insert") {
      FW_TRY(position, args.unsignedInt("position"));
      if (position > menu->children.size()) return unexpected(args.invalid("position", "past the end of the menu"));
      at = position;
    }
    if (auto put = insertChildren(args, "items", *menu, at, children); !put) return unexpected(put.error());
    changed(app);
    return json(nullptr);
  }

  // Removes only the first slot whose rid and kind match. Another slot of the same node stays.
  Answer remove(AppImpl& app, const Invocation& call) {
    Args args(call);
    FW_TRY(menu, container(app, call));
    const json* item = args.find("item");
    if (!item) return unexpected(args.invalid("item", "expected an item as [rid, kind]"));
    FW_TRY(ref, itemRef(args, "item", *item));
    auto it = std::find_if(menu->children.begin(), menu->children.end(),
                           [&](const Child& c) { return c.rid == ref.rid && c.node->itemKind == ref.kind; });
    if (it == menu->children.end()) return unexpected(args.invalid("item", "not an item of this menu"));
    MenuNode::dropParent(*it->node, menu.get());
    menu->children.erase(it);
    changed(app);
    return json(nullptr);
  }

  // A position past the end is no error and answers null. Otherwise the answer is the removed slot
  // as [rid, kind, id].
  Answer removeAt(AppImpl& app, const Invocation& call) {
    Args args(call);
    FW_TRY(menu, container(app, call));
    FW_TRY(position, args.unsignedInt("position"));
    if (position >= menu->children.size()) return json(nullptr);
    Child c = menu->children[position];
    MenuNode::dropParent(*c.node, menu.get());
    menu->children.erase(menu->children.begin() + static_cast<std::ptrdiff_t>(position));
    changed(app);
    return json::array({c.rid, c.node->itemKind, c.node->id});
  }

  // Lists only direct children, in order, as [rid, kind, id].
  Answer items(AppImpl& app, const Invocation& call) {
    FW_TRY(menu, container(app, call));
    json list = json::array();
    for (const auto& c : menu->children) list.push_back(json::array({c.rid, c.node->itemKind, c.node->id}));
    return list;
  }

  // The first item with `id` in the tree, depth first (the tree is within
  // the nesting limit; a node shared by several menus is looked at once).
  static const Child* findById(const MenuNode& menu, std::string_view id,
                               std::unordered_set<const MenuNode*>& seen) {
    // `seen` also stops the walk at a node met twice.
    if (!seen.insert(&menu).second) return nullptr;
    for (const auto& c : menu.children) {
      // A child is matched before its own subtree is searched, and the id of `menu` itself is
      // never compared.
      if (c.node->id == id) return &c;
      if (const Child* inner = findById(*c.node, id, seen)) return inner;
    }
    return nullptr;
  }

  Answer get(AppImpl& app, const Invocation& call) {
    FW_TRY(menu, container(app, call));
    FW_TRY(id, Args(call).string("id"));
    std::unordered_set<const MenuNode*> seen;
    // Points into a children vector; it is read at once, before anything can change the menu.
    const Child* c = findById(*menu, id, seen);
    if (!c) return json(nullptr);
    return json::array({c->rid, c->node->itemKind, c->node->id});
  }

  Answer property(AppImpl& app, const Invocation& call) {
    Args args(call);
    FW_TRY(n, node(app, call, "rid"));
    const auto& c = call.command;
    // The getters return before `changed`; only setters schedule a rebuild.
    if (c == "text") return json(n->text);
    if (c == "is_enabled") return json(n->enabled);
    if (c == "is_checked") {
      if (n->itemKind != "check") return unexpected(args.invalid("kind", "only a check item is checked"));
      return json(n->checked);
    }
    if (c == "set_text") {
      FW_TRY(text, args.string("text"));
      n->text = text;
    } else if (c == "set_enabled") {
      FW_TRY(enabled, args.boolean("enabled"));
      n->enabled = enabled;
    } else if (c == "set_checked") {
      if (n->itemKind != "check") return unexpected(args.invalid("kind", "only a check item can be checked"));
      FW_TRY(checked, args.boolean("checked"));
      n->checked = checked;
    } else if (c == "set_accelerator") {
      // A null or missing accelerator clears it.
      FW_TRY(accelerator, args.optionalString("accelerator"));
      guint key = 0;
      GdkModifierType mods{};
      if (accelerator && !parseAccelerator(*accelerator, &key, &mods))
        return unexpected(args.invalid("accelerator", "not an accelerator: " + *accelerator));
      n->accelerator = accelerator;
    } else if (c == "set_icon") {
      if (n->itemKind != "icon") return unexpected(args.invalid("kind", "only an icon item has an icon"));
      // Without an `icon` argument the icon is cleared.
      if (!args.find("icon")) {
        n->icon = nullptr;
      } else {
        FW_TRY(image, findResource(app, call, "icon", "image"));
        n->icon = std::static_pointer_cast<ImageResource>(image);
      }
    }
    changed(app);
    return json(nullptr);
  }

  Answer setAsAppMenu(AppImpl& app, const Invocation& call) {
    FW_TRY(menu, node(app, call, "rid"));
    if (menu->itemKind != "menu") return unexpected(Args(call).invalid("kind", "expected a menu"));
    // The answer is the previous app menu as [rid, kind, id], or null when there was none.
    json previous = refOf(appMenu_);
    appMenu_ = {ridOf(app, call), menu};
    // The owner is recorded so that `documentEnded` drops the menu with its page.
    appMenuOwner_ = callerView(app, call);
    changed(app);
    return previous;
  }

  Answer setAsWindowMenu(AppImpl& app, const Invocation& call) {
    Args args(call);
    FW_TRY(menu, node(app, call, "rid"));
    if (menu->itemKind != "menu") return unexpected(args.invalid("kind", "expected a menu"));
    FW_TRY(w, args.window(app, "window"));
    // For a window with no menu yet, `operator[]` inserts an empty slot, and `refOf` turns it into
    // null.
    json previous = refOf(windowMenus_[w->label_]);
    windowMenus_[w->label_] = {ridOf(app, call), menu};
    windowMenuOwners_[w->label_] = callerView(app, call);
    changed(app);
    return previous;
  }

  // Reads `rid` a second time, giving 0 when it is absent.
  static std::uint64_t ridOf(AppImpl&, const Invocation& call) {
    auto rid = Args(call).unsignedInt("rid");
    return rid ? *rid : 0;
  }
  static json refOf(const Child& c) {
    if (!c.node) return nullptr;
    return json::array({c.rid, c.node->itemKind, c.node->id});
  }

  // `at` is taken in device pixels and divided by the window's scale. With scale 2, {x: 300, y:
  // 120} places the menu at (150, 60) in window coordinates. Without `at`, the pointer's position
  // is scaled up and divided back, or (0, 0) when there is no pointer.
  Answer popup(AppImpl& app, const Invocation& call) {
    Args args(call);
    FW_TRY(menu, container(app, call));
    FW_TRY(w, args.window(app, "window"));
    const json* at = args.find("at");
    double x = 0, y = 0;
    if (at) {
      if (!at->is_object() || !at->contains("x") || !at->contains("y") || !(*at)["x"].is_number() ||
          !(*at)["y"].is_number())
        return unexpected(args.invalid("at", "expected a position {x, y}"));
      x = (*at)["x"].get<double>();
      y = (*at)["y"].get<double>();
    }
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (!surface) return unexpected(args.invalid("window", "the window is not shown"));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!at) {
      int px = 0, py = 0;
      if (pointer) gdk_window_get_device_position(surface, pointer, &px, &py, nullptr);
      x = double(px) * scale;
      y = double(py) * scale;
    }
    GtkWidget* shell = gtk_menu_new();
    // Built without a window or accelerator group. Accelerators are only shown as labels, and
    // predefined items get an empty window label.
    fill(app, GTK_MENU_SHELL(shell), *menu, nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(shell), GTK_WIDGET(w->window), nullptr);
    // The shell is destroyed from an idle callback, after the deactivate emission has returned
    // rather than inside it.
    g_signal_connect(shell, "deactivate", G_CALLBACK(+[](GtkWidget* m, gpointer) {
                       g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer p) -> gboolean {
                         gtk_widget_destroy(GTK_WIDGET(p));
                         return G_SOURCE_REMOVE;
                       }, m, nullptr);
                     }),
                     nullptr);
    gtk_widget_show_all(shell);
    GdkRectangle rect{int(x / scale), int(y / scale), 1, 1};
    // A page's call is no input event of its own: the menu is given one,
    // as if the pointer had asked for it there.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(surface));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    // Button 3 at the menu's own position, with the current time.
    trigger->button.button = 3;
    trigger->button.x = rect.x;
    trigger->button.y = rect.y;
    if (pointer) gdk_event_set_device(trigger, pointer);
    gtk_menu_popup_at_rect(GTK_MENU(shell), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    return json(nullptr);
  }

  // GTK widgets from the model.
  struct Activation {
    AppImpl* app;
    std::string id;
    std::string predefined;
    std::string window;
  };

  static void onActivate(GtkMenuItem* item, gpointer data) {
    auto* a = static_cast<Activation*>(data);
    // Skips activations while `fill` is setting a check item's stored state, so that state is not
    // reported as a click.
    if (GTK_IS_CHECK_MENU_ITEM(item) && g_object_get_data(G_OBJECT(item), "fw-building")) return;
    if (!a->predefined.empty()) return runPredefined(*a);
    // An id's event is a few bytes: it always fits.
    (void)emitEvent(*a->app, "menu", json(a->id));
  }

  // Quit exits the app without needing a window. Every other action needs the live window named by
  // the label the item was built with.
  static void runPredefined(const Activation& a) {
    auto* w = dynamic_cast<WindowImpl*>(a.app->window(a.window).get());
    if (a.predefined == "Quit") return a.app->exit(0);
    if (!w || w->destroyed || !w->window) return;
    static const std::pair<const char*, const char*> kEditing[] = {
        {"Copy", WEBKIT_EDITING_COMMAND_COPY},  {"Cut", WEBKIT_EDITING_COMMAND_CUT},
        {"Paste", WEBKIT_EDITING_COMMAND_PASTE}, {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL},
        {"Undo", WEBKIT_EDITING_COMMAND_UNDO},   {"Redo", WEBKIT_EDITING_COMMAND_REDO}};
    for (auto [name, command] : kEditing)
      if (a.predefined == name && w->view) return webkit_web_view_execute_editing_command(w->view, command);
    if (a.predefined == "Minimize") return gtk_window_iconify(w->window);
    // Maximize toggles: it unmaximizes a maximized window.
    if (a.predefined == "Maximize") {
      if (gtk_window_is_maximized(w->window)) return gtk_window_unmaximize(w->window);
      return gtk_window_maximize(w->window);
    }
    if (a.predefined == "CloseWindow") return w->close();
  }

  // Builds one GTK item per slot, recursing into containers. A node held twice shows twice. Labels
  // use mnemonics, so an underscore marks the access key.
  void fill(AppImpl& app, GtkMenuShell* shell, const MenuNode& menu, WindowImpl* w, GtkAccelGroup* accels = nullptr) {
    for (const auto& c : menu.children) {
      const MenuNode& n = *c.node;
      GtkWidget* item = nullptr;
      if (n.predefined == "Separator") {
        item = gtk_separator_menu_item_new();
      } else if (n.itemKind == "check") {
        item = gtk_check_menu_item_new_with_mnemonic(n.text.c_str());
        // The marker is set only around applying the stored state; `onActivate` ignores the item
        // while it is set.
        g_object_set_data(G_OBJECT(item), "fw-building", item);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), n.checked);
        g_object_set_data(G_OBJECT(item), "fw-building", nullptr);
        auto node = c.node;
        // Writes every toggle back into the node. The handler holds its own shared_ptr copy, freed
        // by the destroy notify, so the node lives as long as the handler.
        g_signal_connect_data(item, "toggled", G_CALLBACK(+[](GtkCheckMenuItem* i, gpointer p) {
                                static_cast<MenuNode*>(p)->checked = gtk_check_menu_item_get_active(i);
                              }),
                              new std::shared_ptr<MenuNode>(node),
                              [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<MenuNode>*>(p); },
                              static_cast<GConnectFlags>(0));
      } else {
        item = gtk_menu_item_new_with_mnemonic(n.text.c_str());
      }
      if (!n.enabled) gtk_widget_set_sensitive(item, FALSE);
      // An accelerator that no longer parses is left off the widget.
      if (n.accelerator) {
        guint key = 0;
        GdkModifierType mods{};
        if (parseAccelerator(*n.accelerator, &key, &mods)) {
          if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
          // Only bars pass a group; the shortcut then works in the window as well as showing on
          // the label.
          if (accels) gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
        }
      }
      // Containers open a submenu and get no activation handler, and separators get neither.
      if (n.container()) {
        GtkWidget* sub = gtk_menu_new();
        fill(app, GTK_MENU_SHELL(sub), n, w, accels);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      } else if (n.predefined != "Separator") {
        auto* a = new Activation{&app, n.id, n.predefined, w ? w->label_ : std::string()};
        g_signal_connect_data(item, "activate", G_CALLBACK(onActivate), a,
                              [](gpointer p, GClosure*) { delete static_cast<Activation*>(p); },
                              static_cast<GConnectFlags>(0));
      }
      gtk_menu_shell_append(shell, item);
    }
  }

  // Menus set by a document that is gone go with its other resources.
  void documentEnded(AppImpl& app, WebKitWebView* view) override {
    bool dropped = false;
    if (appMenu_.node && appMenuOwner_ == view) {
      appMenu_ = {0, nullptr};
      appMenuOwner_ = nullptr;
      dropped = true;
    }
    // The window menu is erased by key before its owner entry. The owner erase invalidates `it`,
    // and with it `it->first`.
    for (auto it = windowMenuOwners_.begin(); it != windowMenuOwners_.end();) {
      if (it->second == view) {
        windowMenus_.erase(it->first);
        it = windowMenuOwners_.erase(it);
        dropped = true;
      } else {
        ++it;
      }
    }
    if (dropped) changed(app);
  }

  // A change shows in the menu bars once the calls of this turn of the event
  // loop are done: many changes in a row rebuild the bars once.
  void changed(AppImpl& app) {
    // At most one rebuild is pending, and `rebuild_` holds its source id until it runs.
    if (rebuild_) return;
    struct Pending {
      MenuService* self;
      AppImpl* app;
    };
    // High idle priority runs the rebuild before GTK's redraw. The callback clears `rebuild_`
    // before rebuilding, so a change made during the rebuild schedules another. `Pending` is freed
    // by the destroy notify.
    rebuild_ = g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer p) -> gboolean {
          auto* pending = static_cast<Pending*>(p);
          pending->self->rebuild_ = 0;
          pending->self->rebuildBars(*pending->app);
          return G_SOURCE_REMOVE;
        },
        new Pending{this, &app}, [](gpointer p) { delete static_cast<Pending*>(p); });
  }

  // Places or refreshes the menu bar of every window: its own menu, else
  // the application's.
  void rebuildBars(AppImpl& app) {
    // Skips windows that are gone or lack a GTK window or web view.
    for (const auto& label : app.windowLabels()) {
      auto* w = dynamic_cast<WindowImpl*>(app.window(label).get());
      if (!w || w->destroyed || !w->window || !w->view) continue;
      auto own = windowMenus_.find(label);
      std::shared_ptr<MenuNode> menu = own != windowMenus_.end() && own->second.node ? own->second.node : appMenu_.node;
      auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w->window), "fw-menu-bar"));
      // A window with no menu never gets a bar. Once placed, a bar is kept and only emptied and
      // hidden.
      if (!menu && !bar) continue;
      if (!bar) bar = placeBar(w);
      if (!bar) continue;
      // Old items and the old accelerator group go first. Clearing the data runs its
      // g_object_unref.
      gtk_container_foreach(GTK_CONTAINER(bar), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
      auto* old = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(bar), "fw-accels"));
      if (old) gtk_window_remove_accel_group(w->window, old);
      g_object_set_data(G_OBJECT(bar), "fw-accels", nullptr);
      if (!menu) {
        gtk_widget_hide(bar);
        continue;
      }
      // A fresh group per rebuild, owned by the bar's data, which releases it on the next rebuild.
      GtkAccelGroup* accels = gtk_accel_group_new();
      gtk_window_add_accel_group(w->window, accels);
      g_object_set_data_full(G_OBJECT(bar), "fw-accels", accels, g_object_unref);
      fill(app, GTK_MENU_SHELL(bar), *menu, w, accels);
      gtk_widget_show_all(bar);
    }
  }

  // Puts a menu bar above the window's web view, once.
  static GtkWidget* placeBar(WindowImpl* w) {
    // Only a web view that is the window's direct child can be moved into a box. Otherwise no bar
    // is placed, and the next rebuild tries again.
    GtkWidget* view = GTK_WIDGET(w->view);
    if (gtk_widget_get_parent(view) != GTK_WIDGET(w->window)) return nullptr;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bar = gtk_menu_bar_new();
    // The extra reference keeps the view alive between its removal from the window and its packing
    // into the box.
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(w->window), view);
    // The bar takes its natural height on top, and the view fills the rest.
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    g_object_unref(view);
    gtk_container_add(GTK_CONTAINER(w->window), box);
    gtk_widget_show(box);
    gtk_widget_show(view);
    // Marks the window so that later rebuilds reuse this bar instead of placing another.
    g_object_set_data(G_OBJECT(w->window), "fw-menu-bar", bar);
    return bar;
  }

  // The menus shown in bars. A slot's shared pointer keeps its menu alive for as long as it is
  // set.
  Child appMenu_{0, nullptr};
  // Each window's own menu, keyed by window label. It is preferred over `appMenu_`.
  std::map<std::string, Child, std::less<>> windowMenus_;
  // The web view whose page set each menu (compared, never used).
  WebKitWebView* appMenuOwner_ = nullptr;
  std::map<std::string, WebKitWebView*, std::less<>> windowMenuOwners_;
  // The id of the pending rebuild source, or 0 when none is pending.
  guint rebuild_ = 0;
};

}  // namespace

std::unique_ptr<Service> makeMenuService() { return std::make_unique<MenuService>(); }

}  // namespace fw::gtk
