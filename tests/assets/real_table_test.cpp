// The real embedded table (tolvar_assets, made from the built web client).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fw/assets.hpp"
#include "test_support.hpp"
#include "tolvar/embedded_assets.hpp"

namespace {

namespace fs = std::filesystem;

// The key already begins with "/", so it is appended directly to TOLVAR_REAL_DIST_DIR. A file that
// cannot be opened yields an empty vector, which then fails the byte comparison.
std::vector<std::uint8_t> distFile(std::string_view key) {
  std::ifstream in(std::string(TOLVAR_REAL_DIST_DIR) + std::string(key), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks in both directions. Every listed key must be found by the perfect hash, decode to the
// built file's exact bytes and size, and the set of listed keys must equal the set of regular
// files under the dist folder.
TEST(RealAssetTable, EveryListedKeyDecodesAndRoundTripsThroughLookup) {
  const fw::AssetTableParts& parts = tolvar::config::embeddedAssetParts();
  const fw::EmbeddedAssets assets(parts);
  const auto list = assets.listAssets();
  ASSERT_FALSE(list.empty());
  std::set<std::string> keys;
  for (const auto& [key, stored] : list) {
    const auto* found = parts.files.find(key);
    ASSERT_NE(found, nullptr) << key;
    // Equal data() pointers show that listAssets returns views of the table's stored bytes, the
    // same ones find reaches.
    EXPECT_EQ(found->bytes.data(), stored.data()) << key;
    const auto decoded = assets.getAsset(key);
    ASSERT_TRUE(decoded.has_value()) << key;
    const auto file = distFile(key);
    EXPECT_EQ(*decoded, file) << key;
    EXPECT_EQ(found->decodedSize, file.size()) << key;
    keys.insert(std::string(key));
  }
  std::set<std::string> onDisk;
  for (const auto& e : fs::recursive_directory_iterator(TOLVAR_REAL_DIST_DIR)) {
    if (e.is_regular_file()) {
      // generic_string writes "/" separators, and the leading "/" completes the table's key form,
      // e.g. "/assets/x.js".
      onDisk.insert(std::string("/").append(fs::relative(e.path(), TOLVAR_REAL_DIST_DIR).generic_string()));
    }
  }
  EXPECT_EQ(keys, onDisk);
  EXPECT_TRUE(keys.contains("/index.html"));
}

// The root, the bare origin and client routes all get status 200, text/html and the exact
// start-page bytes.
TEST(RealAssetTable, StartPageIsServedForRootAndRoutes) {
  const fw::EmbeddedAssets assets(tolvar::config::embeddedAssetParts());
  const auto page = assets.getAsset("/index.html");
  ASSERT_TRUE(page.has_value());
  for (std::string_view url : {"app://localhost/", "app://localhost", "app://localhost/tasks/42",
                               "app://localhost/journal/2024-05-01"}) {
    const auto r = fw::serveAssetRequest(assets, url, "app://localhost");
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(r.contentType, "text/html") << url;
    EXPECT_EQ(r.body, *page) << url;
  }
}

TEST(RealAssetTable, GlobalHashIsTheStartPagesModuleScript) {
  const fw::EmbeddedAssets assets(tolvar::config::embeddedAssetParts());
  // The client comes in several scripts (a screen's file is fetched when it
  // is needed); the hash is that of the one the start page runs.
  const auto page = assets.getAsset("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string html(page->begin(), page->end());
  std::vector<std::string_view> scripts;
  std::vector<std::string_view> named;
  for (const auto& [key, stored] : assets.listAssets()) {
    if (!key.starts_with("/assets/") || !key.ends_with(".js")) continue;
    scripts.push_back(key);
    // A script belongs to the start page only if the HTML contains exactly src="<key>". Exactly
    // one such script is required.
    if (html.find("src=\"" + std::string(key) + "\"") != std::string::npos) named.push_back(key);
  }
  ASSERT_FALSE(scripts.empty());
  ASSERT_EQ(named.size(), 1u);
  const auto hashes = assets.contentHashesFor("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, fw::ContentSecurityHash::Kind::Script);
  // 53 characters is "'sha256-" (8), plus 44 base64 characters for a 32-byte digest, plus the
  // closing quote (1).
  EXPECT_EQ(hashes[0].text.size(), 53u);
  // sha256Source computes the digest through GLib, so this compares the table's stored hash
  // against a separately computed one.
  EXPECT_EQ(hashes[0].text, assets_test::sha256Source(*assets.getAsset(named[0])));
  // Every script is served whole as text/javascript.
  for (std::string_view script : scripts) {
    const auto r =
        fw::serveAssetRequest(assets, "app://localhost" + std::string(script), "app://localhost");
    EXPECT_EQ(r.status, 200) << script;
    EXPECT_EQ(r.contentType, "text/javascript") << script;
    EXPECT_EQ(r.body, *assets.getAsset(script)) << script;
  }
}

}  // namespace
