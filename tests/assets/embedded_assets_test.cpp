// The owned asset object over the fixture table: getAsset, listAssets,
// contentHashesFor.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "fw/assets.hpp"
#include "test_support.hpp"
#include "tolvar/fixture_assets.hpp"

namespace {

using assets_test::bytesOf;
using assets_test::fixtureFile;
using Entry = std::pair<std::string_view, fw::StoredFile>;

const fw::AssetTableParts& fixture() { return tolvar::fixture::fixtureAssetParts(); }

std::set<std::string> fixtureKeysOnDisk() {
  namespace fs = std::filesystem;
  std::set<std::string> keys;
  for (const auto& e : fs::recursive_directory_iterator(TOLVAR_FIXTURE_DIR)) {
    if (e.is_regular_file()) {
      keys.insert(std::string("/").append(fs::relative(e.path(), TOLVAR_FIXTURE_DIR).generic_string()));
    }
  }
  return keys;
}

std::vector<std::uint8_t> brotli(std::span<const std::uint8_t> bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 64;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    bytes.data(), &size, out.data()));
  out.resize(size);
  return out;
}

// A copy of the fixture's file map with one slot's stored bytes (and, when
// given, its decoded length) replaced; the hash key and displacements are
// kept, so every key still finds its slot.
struct PatchedTable {
  std::vector<Entry> entries;
  fw::AssetTableParts parts;

  PatchedTable(std::string_view key, std::span<const std::uint8_t> stored,
               std::optional<std::size_t> decodedSize = std::nullopt)
      : entries(fixture().files.entries.begin(), fixture().files.entries.end()), parts(fixture()) {
    for (auto& e : entries) {
      if (e.first != key) continue;
      e.second.bytes = stored;
      if (decodedSize) e.second.decodedSize = *decodedSize;
    }
    parts.files.entries = entries;
  }
};

TEST(EmbeddedAssets, ListAssetsGivesEveryEntryInSlotOrderAsStored) {
  const fw::EmbeddedAssets assets(fixture());
  const auto list = assets.listAssets();
  const auto& entries = fixture().files.entries;
  ASSERT_EQ(list.size(), entries.size());
  std::set<std::string> keys;
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].first, entries[i].first);
    // Handed out as stored: the very bytes of the table, not a copy.
    EXPECT_EQ(list[i].second.data(), entries[i].second.bytes.data());
    EXPECT_EQ(list[i].second.size(), entries[i].second.bytes.size());
    keys.insert(std::string(list[i].first));
  }
  EXPECT_EQ(keys, fixtureKeysOnDisk());
  EXPECT_TRUE(keys.contains("/.htaccess"));
}

TEST(EmbeddedAssets, GetAssetDecodesEveryFileToItsBytes) {
  const fw::EmbeddedAssets assets(fixture());
  for (const auto& [key, stored] : assets.listAssets()) {
    const auto decoded = assets.getAsset(key);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(*decoded, fixtureFile(key)) << key;
    // Stored compressed, not as the raw file.
    EXPECT_NE(std::vector<std::uint8_t>(stored.begin(), stored.end()), *decoded) << key;
  }
}

TEST(EmbeddedAssets, GetAssetDecodesAfreshOnEveryCall) {
  const fw::EmbeddedAssets assets(fixture());
  auto first = assets.getAsset("/index.html");
  auto second = assets.getAsset("/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_NE(first->data(), second->data());
  (*first)[0] = 'X';  // the caller owns its copy
  EXPECT_EQ(*assets.getAsset("/index.html"), fixtureFile("/index.html"));
}

TEST(EmbeddedAssets, GetAssetFindsNothingForOtherKeys) {
  const fw::EmbeddedAssets assets(fixture());
  for (std::string_view key : {"/Index.html", "index.html", "/index.htm", "/", "", "..",
                               "/assets/../index.html", "/docs", "/unknown.js"}) {
    EXPECT_FALSE(assets.getAsset(key).has_value()) << key;
  }
}

TEST(EmbeddedAssets, TruncatedStreamGivesNothing) {
  const auto* stored = fixture().files.find("/index.html");
  ASSERT_NE(stored, nullptr);
  for (std::size_t n = 0; n < stored->bytes.size(); ++n) {
    const PatchedTable table("/index.html", stored->bytes.first(n));
    const fw::EmbeddedAssets assets(table.parts);
    EXPECT_FALSE(assets.getAsset("/index.html").has_value()) << "prefix of " << n << " bytes";
    // The other entries are unaffected.
    EXPECT_EQ(assets.getAsset("/data.json"), fixtureFile("/data.json"));
  }
}

TEST(EmbeddedAssets, MalformedStreamGivesNothing) {
  const std::vector<std::vector<std::uint8_t>> broken = {
      bytesOf("<!doctype html>"),            // raw text, not Brotli
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // reserved bits set
      {0x1B, 0xFF, 0xFF},                    // a meta-block header that cannot be read
  };
  for (const auto& bytes : broken) {
    const PatchedTable table("/index.html", bytes);
    EXPECT_FALSE(fw::EmbeddedAssets(table.parts).getAsset("/index.html").has_value());
    EXPECT_FALSE(fw::decodeBrotli(bytes, 64).has_value());
  }
}

// The table's decoded length is a promise about the stream: a stream whose
// content is longer or shorter gives nothing rather than a cut or padded file.
TEST(EmbeddedAssets, DecodedLengthThatDisagreesWithTheStreamGivesNothing) {
  const auto* stored = fixture().files.find("/index.html");
  ASSERT_NE(stored, nullptr);
  const std::size_t size = stored->decodedSize;
  ASSERT_EQ(size, fixtureFile("/index.html").size());
  for (std::size_t wrong : {std::size_t{0}, std::size_t{1}, size - 1, size + 1, 2 * size}) {
    const PatchedTable table("/index.html", stored->bytes, wrong);
    EXPECT_FALSE(fw::EmbeddedAssets(table.parts).getAsset("/index.html").has_value()) << wrong;
  }
  const PatchedTable same("/index.html", stored->bytes, size);
  EXPECT_EQ(fw::EmbeddedAssets(same.parts).getAsset("/index.html"), fixtureFile("/index.html"));
}

TEST(EmbeddedAssets, DecoderFillsOneBufferOfTheDecodedLength) {
  // Content far larger than its stream, and bytes that are not all alike.
  std::vector<std::uint8_t> big(3 * 1024 * 1024 + 17, 'a');
  for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<std::uint8_t>(i);
  const auto stored = brotli(big);
  ASSERT_LT(stored.size(), 64u * 1024);
  const auto decoded = fw::decodeBrotli(stored, big.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), big.size());
  EXPECT_EQ(*decoded, big);
  EXPECT_FALSE(fw::decodeBrotli(stored, big.size() - 1).has_value());
  EXPECT_FALSE(fw::decodeBrotli(stored, big.size() + 1).has_value());
  // Bytes after the end of the stream are ignored.
  auto trailing = stored;
  trailing.insert(trailing.end(), {0xFF, 0x00, 0x7F});
  EXPECT_EQ(fw::decodeBrotli(trailing, big.size()), big);
  // An empty file is a one-byte stream and decodes to nothing at all.
  const auto empty = fw::decodeBrotli(brotli({}), 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // No bytes at all are not a stream.
  EXPECT_FALSE(fw::decodeBrotli({}, 0).has_value());
}

// The buffer's memory can be handed on whole and freed by its new owner.
TEST(ByteBuffer, ReleaseHandsTheMemoryOnWithoutACopy) {
  auto buffer = fw::ByteBuffer::copyOf(std::string_view("served bytes"));
  const std::uint8_t* where = buffer.data();
  auto moved = std::move(buffer);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(moved.data(), where);
  const std::size_t size = moved.size();
  std::uint8_t* memory = moved.release();
  EXPECT_EQ(memory, where);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(memory), size), "served bytes");
  fw::ByteBuffer::free(memory);
  EXPECT_EQ(fw::ByteBuffer::uninitialized(0).data(), nullptr);
  EXPECT_EQ(fw::ByteBuffer().release(), nullptr);
}

// The fixture carries several scripts, as the client does; the hash is that
// of the module script the start page runs, not of the others.
TEST(EmbeddedAssets, ContentHashesForAnyPageAreTheOneGlobalScriptHash) {
  const fw::EmbeddedAssets assets(fixture());
  const std::string expected = assets_test::sha256Source(fixtureFile("/assets/index-Fx7aQ2b9.js"));
  ASSERT_EQ(expected.size(), 53u);
  for (std::string_view page : {"/index.html", "index.html", "/about.html", "/", "", "/tasks/42"}) {
    const auto hashes = assets.contentHashesFor(page);
    ASSERT_EQ(hashes.size(), 1u) << page;
    EXPECT_EQ(hashes[0].kind, fw::ContentSecurityHash::Kind::Script);
    EXPECT_EQ(hashes[0].text, expected);
  }
}

TEST(EmbeddedAssets, ContentHashesForAppendThePagesOwnHashes) {
  static constexpr fw::ContentSecurityHash kOwn[] = {
      {fw::ContentSecurityHash::Kind::Style, "'sha256-style'"}};
  static constexpr std::pair<std::uint32_t, std::uint32_t> kPairs[] = {{0, 0}};
  static constexpr std::pair<std::string_view, std::span<const fw::ContentSecurityHash>> kPages[] =
      {{"/about.html", kOwn}};
  fw::AssetTableParts parts = fixture();
  parts.pageHashes = {42, kPairs, kPages};
  const fw::EmbeddedAssets assets(parts);
  const auto about = assets.contentHashesFor("/about.html");
  ASSERT_EQ(about.size(), 2u);
  EXPECT_EQ(about[0].kind, fw::ContentSecurityHash::Kind::Script);
  EXPECT_EQ(about[1].text, "'sha256-style'");
  EXPECT_EQ(assets.contentHashesFor("/index.html").size(), 1u);
}

TEST(EmbeddedAssets, ConcurrentReadersNeedNoLocks) {
  const fw::EmbeddedAssets assets(fixture());
  const auto expected = fixtureFile("/assets/index-Kc3mZp0d.css");
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (assets.getAsset("/assets/index-Kc3mZp0d.css") != expected) ++failures[t];
        if (fw::serveAssetRequest(assets, "app://localhost/tasks/42", "app://localhost").status !=
            200) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
