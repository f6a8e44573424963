#pragma once
// Bounds on what one page can make the core services hold or do: decoded
// images, event deliveries and menus. Platform-neutral, so the arithmetic
// is tested on its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace fw {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// Bytes of decoded images (4 per pixel) one web view may hold at a time.
inline constexpr std::uint64_t kImageBudgetBytes = 256 * kMiB;
// The largest image file `from_path` reads.
inline constexpr std::uint64_t kMaxImageFileBytes = 32 * kMiB;
// Bytes one emit may deliver in all: its message times the listeners it reaches.
inline constexpr std::uint64_t kMaxEmitBytes = 32 * kMiB;
// Bytes of event messages sent in one turn of the event loop (at least one message).
inline constexpr std::uint64_t kEventSliceBytes = 1 * kMiB;
// Menus: levels of nesting (the menu itself counts), items of one menu or
// submenu, and the entries one menu shows in all (an item shown twice counts twice).
inline constexpr std::size_t kMaxMenuLevels = 64;
inline constexpr std::size_t kMaxMenuItems = 1000;
inline constexpr std::size_t kMaxMenuEntries = 10000;

// "256 MiB" for whole mebibytes, else "<n> bytes".
std::string describeBytes(std::uint64_t bytes);

// A number of bytes shared by several holders and threads, never passed.
class ByteBudget {
 public:
  explicit ByteBudget(std::uint64_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes `bytes` when they fit in what is left; false (and nothing taken) otherwise.
  bool reserve(std::uint64_t bytes);
  // Gives back bytes taken with reserve.
  void release(std::uint64_t bytes);
  std::uint64_t used() const { return used_.load(); }
  std::uint64_t limit() const { return limit_; }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
};

// The bytes `count` messages of `messageBytes` each make; saturates instead of wrapping.
std::uint64_t deliveryBytes(std::uint64_t messageBytes, std::uint64_t count);

// The shape of a menu tree: its levels (containers on the longest path, the
// root counting) and entries (every item it shows, counting each time an item
// appears, submenus included; the root not counted).
struct MenuShape {
  std::size_t levels = 0;
  std::size_t entries = 0;
};

// Measures the tree at `root`, whose nodes are graph nodes that may be shared
// (each is measured once). `children(node)` gives a node's children in order
// (empty for an item); `container(node)` tells menus and submenus from items.
// Stops as soon as either limit is passed, so the walk never goes deeper
// than `maxLevels` + 1 nor counts much past `maxEntries`; the shape returned
// then passes a limit.
template <class Node, class Children, class Container>
MenuShape measureMenu(const Node* root, Children children, Container container, std::size_t maxLevels,
                      std::size_t maxEntries) {
  std::unordered_map<const Node*, MenuShape> known;
  struct Walk {
    Children& children;
    Container& container;
    std::unordered_map<const Node*, MenuShape>& known;
    std::size_t maxLevels, maxEntries;
    MenuShape operator()(const Node* n, std::size_t depth) {
      if (!container(n)) return {0, 0};
      if (auto it = known.find(n); it != known.end()) return it->second;
      MenuShape shape{1, 0};
      if (depth > maxLevels) return shape;  // the caller sees the levels passed
      for (const Node* c : children(n)) {
        MenuShape inner = (*this)(c, depth + 1);
        if (inner.levels + 1 > shape.levels) shape.levels = inner.levels + 1;
        shape.entries += 1 + inner.entries;
        if (depth + shape.levels - 1 > maxLevels || shape.entries > maxEntries) return shape;
      }
      known.emplace(n, shape);
      return shape;
    }
  };
  Walk walk{children, container, known, maxLevels, maxEntries};
  return walk(root, 1);
}

}  // namespace fw
