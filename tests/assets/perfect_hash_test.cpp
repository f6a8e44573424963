// The CHD perfect-hash lookup.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fw/assets.hpp"
#include "tolvar/fixture_assets.hpp"

using namespace std::string_view_literals;

namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;

// The Part's own file map: hash key, displacements and the keys in slot order.
// Landing every key on its slot checks SipHash-1-3 (128-bit, k0 = 0) and the
// displacement arithmetic together against the published layout.
constexpr std::uint64_t kSpecKey = 0xE1B435A9F095E808ULL;
// Four displacement pairs serve sixteen entries. The entries are listed in slot order and each
// value equals its index, so a correct lookup can be checked by both address and value.
constexpr Pair kSpecDisplacements[] = {{0, 0}, {1, 2}, {2, 10}, {0, 6}};
constexpr std::pair<std::string_view, int> kSpecEntries[] = {
    {"/flights/colombo-sydney.jpg", 0},
    {"/art/signin-window.jpg", 1},
    {"/apple_logo.png", 2},
    {"/focus_plane.png", 3},
    {"/.htaccess", 4},
    {"/art/tasks-notebook.jpg", 5},
    {"/assets/index-DRzup4Ih.css", 6},
    {"/logo.png", 7},
    {"/art/chat-backdrop.jpg", 8},
    {"/art/home-hero.jpg", 9},
    {"/assets/index-B5F7v19d.js", 10},
    {"/index.html", 11},
    {"/art/friends-landscape.jpg", 12},
    {"/mark.png", 13},
    {"/trophy.png", 14},
    {"/flights/colombo-honolulu.jpg", 15},
};
// The test below expects find to return a pointer into kSpecEntries itself, so a hit can be
// compared by address with the array element.
constexpr fw::PerfectHashMap<int> kSpecMap{kSpecKey, kSpecDisplacements, kSpecEntries};

// For each slot, find must return the address of that slot's value, and the value must equal the
// slot number. The direct perfectHashSlot call, with a table size of 16, pins "/index.html" to
// slot 11.
TEST(PerfectHashMap, EveryKeyOfThePartsTableLandsOnItsSlot) {
  for (std::size_t slot = 0; slot < std::size(kSpecEntries); ++slot) {
    const auto& [key, value] = kSpecEntries[slot];
    const int* found = kSpecMap.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(found, &kSpecEntries[slot].second) << key;
    EXPECT_EQ(*found, static_cast<int>(slot));
  }
  EXPECT_EQ(fw::detail::perfectHashSlot(kSpecKey, kSpecDisplacements, 16, "/index.html"), 11u);
}

// Each miss differs from a stored key only by case, a missing or extra slash, an unresolved "..",
// or a trailing NUL. find normalizes none of these, so each must return nullptr.
TEST(PerfectHashMap, MissesAreNotFound) {
  for (std::string_view miss : std::initializer_list<std::string_view>{
           "/Index.html", "/INDEX.HTML", "..", "/assets/../index.html", "", "/", "index.html",
           "/index.html/", "/index.html\0"sv, "/unknown.png", "/tasks/42",
           "/assets/index-old.js"}) {
    // The quotes around the key make the empty string and trailing characters visible in a failure
    // message.
    EXPECT_EQ(kSpecMap.find(miss), nullptr) << '"' << miss << '"';
  }
  // The key is compared byte for byte, including its length.
  const std::string withNul("/index.html\0", 12);
  // The same 12-byte key is built as a std::string with an explicit length, so the NUL survives in
  // an owning string too.
  EXPECT_EQ(kSpecMap.find(withNul), nullptr);
}

// With no displacement pairs, every stored key misses. A map with neither pairs nor entries misses
// both a real key and the empty string.
TEST(PerfectHashMap, MapWithoutDisplacementsFindsNothing) {
  const fw::PerfectHashMap<int> noPairs{kSpecKey, {}, kSpecEntries};
  for (const auto& [key, value] : kSpecEntries) EXPECT_EQ(noPairs.find(key), nullptr) << key;
  const fw::PerfectHashMap<int> empty{0x1234, {}, {}};
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  EXPECT_EQ(empty.find(""), nullptr);
}

// Flipping the lowest bit of the hash key moves keys off their slots. The test only requires that
// at least one of the sixteen keys misses.
TEST(PerfectHashMap, ADifferentHashKeyMovesKeys) {
  const fw::PerfectHashMap<int> otherKey{kSpecKey ^ 1, kSpecDisplacements, kSpecEntries};
  int found = 0;
  for (const auto& [key, value] : kSpecEntries) found += otherKey.find(key) != nullptr;
  EXPECT_LT(found, 16);  // a lookup never finds another key's entry, only misses
}

// The tool-built fixture holds 14 files. Each is found at its own entry's address, the listed
// misses are not found, and the page-hash table is empty.
TEST(PerfectHashMap, EveryKeyOfTheToolsFixtureTableFindsItsOwnSlot) {
  const fw::AssetTableParts& parts = tolvar::fixture::fixtureAssetParts();
  const auto& files = parts.files;
  ASSERT_EQ(files.entries.size(), 14u);
  EXPECT_EQ(files.displacements.size(), 3u);  // ceil(14 / 5)
  for (const auto& entry : files.entries) {
    const auto* found = files.find(entry.first);
    ASSERT_NE(found, nullptr) << entry.first;
    EXPECT_EQ(found, &entry.second) << entry.first;
  }
  for (std::string_view miss : {"/Index.html", "..", "/unknown", "/assets/../index.html", "/docs",
                                "/docs/", "about.html", ""}) {
    EXPECT_EQ(files.find(miss), nullptr) << miss;
  }
  EXPECT_TRUE(parts.pageHashes.displacements.empty());
  EXPECT_TRUE(parts.pageHashes.entries.empty());
}

}  // namespace
