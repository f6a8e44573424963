// The bounds of the core services: the shared byte budget of decoded images,
// the bytes one emit delivers, and the measure of a menu tree that may share
// nodes.
#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "fw/service_limits.hpp"

namespace {

using fw::ByteBudget;

// Trace: 60 fits. 41 more would make 101, so it is refused and used stays 60. 40 fills it to
// exactly 100, so the limit itself may be reached. After that even 1 byte is refused, until
// releasing 60 leaves room for another 60.
TEST(ByteBudget, TakesUpToItsLimitAndNoMore) {
  ByteBudget budget(100);
  EXPECT_TRUE(budget.reserve(60));
  EXPECT_FALSE(budget.reserve(41));
  EXPECT_EQ(budget.used(), 60u);
  EXPECT_TRUE(budget.reserve(40));
  EXPECT_FALSE(budget.reserve(1));
  budget.release(60);
  EXPECT_TRUE(budget.reserve(60));
  EXPECT_EQ(budget.used(), 100u);
}

// With 10 already used, adding the largest uint64 values to 10 would wrap around to a small total
// that looks under 100. Both must be refused, and a refused request must leave used untouched.
TEST(ByteBudget, RefusesWhatCouldWrapAround) {
  ByteBudget budget(100);
  ASSERT_TRUE(budget.reserve(10));
  EXPECT_FALSE(budget.reserve(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_FALSE(budget.reserve(std::numeric_limits<std::uint64_t>::max() - 5));
  EXPECT_EQ(budget.used(), 10u);
}

// Eight threads each try 1000 reservations of 7 bytes against a limit of 1000. Whatever the
// interleaving, exactly floor(1000 / 7) = 142 can succeed, for 994 bytes. A reserve that let two
// threads both pass the check would push the total past 142.
TEST(ByteBudget, ThreadsTogetherNeverPassIt) {
  ByteBudget budget(1000);
  std::vector<std::thread> threads;
  // One slot per thread, so each lambda writes only its own element and the counts need no lock.
  std::vector<int> taken(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i)
        if (budget.reserve(7)) ++taken[t];
    });
  for (auto& t : threads) t.join();
  int total = 0;
  for (int n : taken) total += n;
  EXPECT_EQ(total, 1000 / 7);
  EXPECT_EQ(budget.used(), std::uint64_t(total) * 7);
}

// 2^20 × 4096 = 2^32 bytes (4 GiB). A count of zero gives zero. 2^40 × 2^30 = 2^70 does not fit in
// uint64, so it must clamp to the maximum rather than wrap.
TEST(DeliveryBytes, MultipliesAndSaturates) {
  EXPECT_EQ(fw::deliveryBytes(1 << 20, 4096), std::uint64_t(4) << 30);
  EXPECT_EQ(fw::deliveryBytes(123, 0), 0u);
  EXPECT_EQ(fw::deliveryBytes(std::uint64_t(1) << 40, std::uint64_t(1) << 30),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(DescribeBytes, NamesWholeMebibytes) {
  // 1000 is not a whole number of kMiB, so it stays in bytes.
  EXPECT_EQ(fw::describeBytes(fw::kImageBudgetBytes), "256 MiB");
  EXPECT_EQ(fw::describeBytes(4 * fw::kMiB), "4 MiB");
  EXPECT_EQ(fw::describeBytes(1000), "1000 bytes");
}

// A menu graph for measuring: containers hold children by index.
struct Node {
  bool container = false;
  std::vector<const Node*> children;
};

// Graph owns every node through unique_ptr, so the raw child pointers stay valid as long as the
// Graph lives. The same node may be the child of several menus.
struct Graph {
  std::vector<std::unique_ptr<Node>> nodes;
  Node* item() { return add(false); }
  Node* menu(std::vector<const Node*> children = {}) {
    Node* n = add(true);
    n->children = std::move(children);
    return n;
  }
  Node* add(bool container) {
    nodes.push_back(std::make_unique<Node>());
    nodes.back()->container = container;
    return nodes.back().get();
  }
};

// The child callback counts its calls. In the doubling test below, staying under 10000 visits
// shows each shared node is expanded once, not once per appearance.
fw::MenuShape measure(const Node* root, std::size_t maxLevels = 64, std::size_t maxEntries = 10000) {
  std::size_t visits = 0;
  auto shape = fw::measureMenu(
      root, [&](const Node* n) { ++visits; return n->children; }, [](const Node* n) { return n->container; },
      maxLevels, maxEntries);
  EXPECT_LT(visits, 10000u) << "a shared node is measured once";
  return shape;
}

// A chain of `levels` containers, the innermost holding one item.
const Node* chain(Graph& g, std::size_t levels) {
  // Each menu has exactly one child, so a chain of n levels reports n levels and n entries.
  const Node* at = g.menu({g.item()});
  for (std::size_t i = 1; i < levels; ++i) at = g.menu({at});
  return at;
}

TEST(MeasureMenu, CountsLevelsAndEntries) {
  Graph g;
  const Node* file = g.menu({g.item(), g.item()});
  const Node* bar = g.menu({file, g.item()});
  // Expected values: an empty menu is still one level with no entries. The bar has two entries of
  // its own plus the file menu's two, giving 4 entries over 2 levels.
  struct Case {
    const char* name;
    const Node* root;
    std::size_t levels, entries;
  } cases[] = {
      {"empty menu", g.menu(), 1, 0},
      {"flat menu", file, 1, 2},
      {"menu with a submenu", bar, 2, 4},
      {"chain of 64", chain(g, 64), 64, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shape = measure(c.root);
    EXPECT_EQ(shape.levels, c.levels);
    EXPECT_EQ(shape.entries, c.entries);
  }
}

// With the default limit of 64, a chain of 65 reports exactly 65, one level past the limit. A
// 5000-level chain only has to land between 65 and 66, showing the walk stops soon after crossing
// maxLevels.
TEST(MeasureMenu, StopsJustPastTheNestingLimit) {
  Graph g;
  EXPECT_EQ(measure(chain(g, 65)).levels, 65u);
  // Thousands of levels are never walked down to the bottom.
  auto deep = measure(chain(g, 5000));
  EXPECT_GT(deep.levels, 64u);
  EXPECT_LE(deep.levels, 66u);
}

TEST(MeasureMenu, CountsASharedSubmenuEachTimeItIsShownYetWalksItOnce) {
  // Each level holds the one below twice: 2^40 entries from 40 nodes.
  Graph g;
  const Node* at = g.menu({g.item()});
  // Each new menu lists `at` twice, so the entries shown double per level, even though only one
  // new node is added.
  for (int i = 0; i < 40; ++i) at = g.menu({at, at});
  auto shape = measure(at);
  EXPECT_GT(shape.entries, 10000u);
  // Within the limits the count is exact.
  Graph small;
  const Node* s = small.menu({small.item()});
  for (int i = 0; i < 3; ++i) s = small.menu({s, s});
  // Trace: s0 holds one item. The top menu shows 2 entries, those show 4, then 8 instances of s0,
  // each showing its one item, for 8 more: 22 in all.
  EXPECT_EQ(measure(s).entries, 2u + 4u + 8u + 8u);
}

}  // namespace
