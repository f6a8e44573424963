#pragma once
// The framework's asset interface and the embedded asset table.
//
// The build compiles the web client's files into the program as an
// `AssetTableParts`: a perfect-hash map from absolute URL path ("/index.html")
// to the file's content as one Brotli stream with its decoded length, a global list of
// content-security hashes and a per-page hash map. `EmbeddedAssets` serves
// them behind the `Assets` interface, and `serveAssetRequest` answers a
// request of the private asset scheme from any `Assets`.
//
// Everything here is read-only after construction: lookups allocate nothing,
// every `getAsset` decodes into a buffer of its own, so any number of threads
// may use one table at once without locks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/byte_buffer.hpp"

namespace fw {

class App;  // the framework's application (defined elsewhere; opaque here)

// A hash source for a content-security policy: "'sha256-<base64>'".
struct ContentSecurityHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string_view text;
};

namespace detail {
inline constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
// The CHD slot of `key` in a map of `entryCount` entries with the given hash
// key and displacement pairs, or kNoSlot when the map has no displacement pair
// or no entry. Allocates nothing.
std::size_t perfectHashSlot(std::uint64_t hashKey,
                            std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements,
                            std::size_t entryCount, std::string_view key) noexcept;
}  // namespace detail

// A read-only map laid out when the program is built (CHD: compress, hash and
// displace). An aggregate of views, so generated tables are constant-initialised.
template <class V>
struct PerfectHashMap {
  std::uint64_t key;
  std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::span<const std::pair<std::string_view, V>> entries;

  // The value stored under exactly `k` (byte for byte), or nullptr.
  const V* find(std::string_view k) const noexcept {
    const std::size_t slot = detail::perfectHashSlot(key, displacements, entries.size(), k);
    if (slot == detail::kNoSlot) return nullptr;
    const auto& entry = entries[slot];
    return entry.first == k ? &entry.second : nullptr;
  }
};

// One file of the table: its content as one complete Brotli stream, and the
// length of the content, so that decoding needs exactly one buffer.
struct StoredFile {
  std::span<const std::uint8_t> bytes;
  std::size_t decodedSize;
};

// The three static parts of the compiled-in asset table.
struct AssetTableParts {
  PerfectHashMap<StoredFile> files;
  std::span<const ContentSecurityHash> globalHashes;
  PerfectHashMap<std::span<const ContentSecurityHash>> pageHashes;
};

// The framework's asset interface.
class Assets {
 public:
  virtual ~Assets() = default;
  // Called once while the application is being set up, before the setup hook.
  virtual void prepareAssets(App& app) = 0;
  // The decoded content stored under `key` ("/index.html"), owned by the
  // caller; nothing when the key is unknown or its bytes do not decode.
  virtual std::optional<ByteBuffer> getAsset(std::string_view key) const = 0;
  // Every (key, stored bytes) in slot order; the bytes are not decoded or copied.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> listAssets()
      const = 0;
  // The global hashes followed by the page's own hashes.
  virtual std::vector<ContentSecurityHash> contentHashesFor(std::string_view pageKey) const = 0;
};

// The owned asset object over the compiled-in parts; it copies only their
// views and has nothing to release.
class EmbeddedAssets final : public Assets {
 public:
  explicit EmbeddedAssets(const AssetTableParts& parts) noexcept : parts_(parts) {}

  void prepareAssets(App& app) override;
  // Decodes afresh on every call, straight into one buffer of the file's
  // decoded length.
  std::optional<ByteBuffer> getAsset(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> listAssets()
      const override;
  std::vector<ContentSecurityHash> contentHashesFor(std::string_view pageKey) const override;

  const AssetTableParts& parts() const noexcept { return parts_; }

 private:
  AssetTableParts parts_;
};

// Decodes one complete Brotli stream of `decodedSize` bytes of content into a
// new buffer of exactly that size: no growth, no copy, no zero-filling. A
// malformed stream, one that ends early, or one whose content is longer or
// shorter than `decodedSize` gives nothing (the partial output is discarded).
// Bytes after the end of the stream are ignored.
std::optional<ByteBuffer> decodeBrotli(std::span<const std::uint8_t> stored,
                                       std::size_t decodedSize);

// The answer to one request of the private asset scheme.
struct AssetResponse {
  int status;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  ByteBuffer body;
};

// The policy every answer of the asset scheme carries: no page may frame the
// application's pages, its own neither (it never does), so no other site can
// show them inside its own (a page's policy element cannot say this).
inline constexpr std::string_view kAssetFramePolicy = "frame-ancestors 'none'";

// Answers a request of the private asset scheme. `requestUrl` is the full URL the engine hands over, e.g.
// "app://localhost/tasks/42?x#y"; `origin` is the scheme's fixed origin,
// "app://localhost". Never fails: unknown paths fall back to "index.html",
// and without that the answer is status 500 "asset not found: <path>".
AssetResponse serveAssetRequest(const Assets& assets, std::string_view requestUrl,
                                std::string_view origin);

// The serving steps one by one, for tests and fuzzing.

// Steps 1-5: the requested path of a URL (cut at "?"/"#", origin prefix,
// one trailing "/", percent-decoding, "index.html" for empty, one leading "/").
std::string requestedAssetPath(std::string_view requestUrl, std::string_view origin);

// Percent-decodes `text` ("%" not followed by two hex digits stays as it is);
// byte sequences that are not UTF-8 become U+FFFD (maximal subparts, as the
// WHATWG and Unicode decoders do), so the result is always valid UTF-8.
std::string percentDecodeLossy(std::string_view text);

// Step 6: the table key of a candidate path: "/" and then the components
// (separated by "/" or "\"; empty and "." components dropped; ".." kept)
// joined with "/". "index.html" gives "/index.html".
std::string assetKeyFor(std::string_view candidatePath);

// The content type of a signature at the start of `bytes` (PNG, JPEG, GIF,
// WebP), or an empty view when none is recognised.
std::string_view sniffContentType(std::span<const std::uint8_t> bytes) noexcept;

// The content type named by the text after the last "." of `path` (the whole
// path when it has no "."); "text/html" for anything not in the table.
std::string_view contentTypeForExtension(std::string_view path) noexcept;

// The served content type: sniffed from the bytes unless the requested path
// ends in ".svg" or nothing is recognised, else by extension.
std::string_view assetContentType(std::span<const std::uint8_t> bytes,
                                  std::string_view requestedPath) noexcept;

}  // namespace fw
