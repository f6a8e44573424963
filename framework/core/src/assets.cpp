/*
 * Resolves asset requests against a table of Brotli-compressed files and builds HTTP-style
 * responses from them. A request URL loses its query, fragment and origin, is percent-decoded into
 * a path, and is tried under several candidate names, each turned into a table key. decodeBrotli
 * expands a stored file into a buffer of its recorded size. The content type comes from the body's
 * leading bytes, or failing that from the requested path's extension. perfectHashSlot maps a key
 * to a table slot, and EmbeddedAssets also hands out content-security hashes, global ones merged
 * with those of a page.
 */
#include "fw/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "fw/siphash.hpp"

namespace fw {

// ---------------------------------------------------------------------------
// Perfect-hash lookup

std::size_t detail::perfectHashSlot(
    std::uint64_t hashKey, std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements,
    std::size_t entryCount, std::string_view key) noexcept {
  // With no displacements or no entries there is no slot to pick; otherwise the result is always
  // below entryCount.
  if (displacements.empty() || entryCount == 0) return kNoSlot;
  const SipHash128 h = sipHash13_128(0, hashKey, key);
  const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
  const auto f1 = static_cast<std::uint32_t>(h.h1);
  const auto f2 = static_cast<std::uint32_t>(h.h2);
  // The top half of h1 picks the displacement pair, and the low halves of h1 and h2 are mixed with
  // it. For example, with 4 pairs and g = 10, index 2 is used; if that pair is (3, 5) and f1 = 7,
  // f2 = 1, mixed is 5 + 7*3 + 1 = 27, and with 10 entries the slot is 7.
  const auto& [d1, d2] = displacements[g % displacements.size()];
  const std::uint32_t mixed = d2 + f1 * d1 + f2;  // wraps modulo 2^32
  return mixed % entryCount;
}

// ---------------------------------------------------------------------------
// Brotli

std::optional<ByteBuffer> decodeBrotli(std::span<const std::uint8_t> stored,
                                       std::size_t decodedSize) {
  if (stored.empty()) return std::nullopt;  // a stream has at least one byte
  ByteBuffer out = ByteBuffer::uninitialized(decodedSize);
  // The one-shot decoder: one pass into the caller's buffer. It fails when the
  // content does not fit, so a longer stream is refused without growing.
  std::size_t produced = out.size();
  const BrotliDecoderResult r =
      BrotliDecoderDecompress(stored.size(), stored.data(), &produced, out.data());
  if (r != BROTLI_DECODER_RESULT_SUCCESS || produced != decodedSize) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------
// EmbeddedAssets

void EmbeddedAssets::prepareAssets(App&) {}

// Decompresses on every call, so each caller gets a new buffer of its own; an unknown key gives
// nullopt, and so does a stream that does not decode to its recorded size.
std::optional<ByteBuffer> EmbeddedAssets::getAsset(std::string_view key) const {
  const StoredFile* stored = parts_.files.find(key);
  if (!stored) return std::nullopt;
  return decodeBrotli(stored->bytes, stored->decodedSize);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedAssets::listAssets()
    const {
  // The pairs view each entry's key and its stored bytes, which are still Brotli-compressed.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list;
  list.reserve(parts_.files.entries.size());
  for (const auto& [key, stored] : parts_.files.entries) list.emplace_back(key, stored.bytes);
  return list;
}

std::vector<ContentSecurityHash> EmbeddedAssets::contentHashesFor(std::string_view pageKey) const {
  // Global hashes come first, then the page's own; a page with no entry gets only the global ones.
  std::vector<ContentSecurityHash> hashes(parts_.globalHashes.begin(), parts_.globalHashes.end());
  if (const auto* own = parts_.pageHashes.find(pageKey)) {
    hashes.insert(hashes.end(), own->begin(), own->end());
  }
  return hashes;
}

// ---------------------------------------------------------------------------
// Serving steps

namespace {

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Copies valid UTF-8 through and replaces each maximal ill-formed subpart
// with U+FFFD.
std::string utf8Lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // need counts the continuation bytes, and [lo, hi] is the range allowed for the first of them.
    // It is narrowed for E0, ED, F0 and F4 to refuse overlong forms, surrogates and values above
    // U+10FFFF. Lead bytes 80..C1 and F5..FF go to the else branch and become one replacement
    // each.
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        complete = false;
        break;
      }
      const auto c = static_cast<unsigned char>(in[j]);
      if (c < lo || c > hi) {
        complete = false;
        break;
      }
      // Only the first continuation byte has the narrowed range; the rest accept 80..BF.
      lo = 0x80;
      hi = 0xBF;
    }
    // For example, E2 82 followed by 'A': E2 needs two bytes, 82 passes and 'A' fails at j = i +
    // 2. One U+FFFD then replaces E2 82, and the loop resumes on 'A'.
    if (complete) {
      out.append(in.substr(i, j - i));
    } else {
      out.append(kReplacement);  // the offending byte (at j) starts afresh
    }
    i = j;
  }
  return out;
}

bool endsWith(std::string_view s, std::string_view suffix) noexcept {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view sig,
                std::size_t offset = 0) noexcept {
  if (bytes.size() < offset + sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

// Each %XX with two hex digits becomes one byte, while any other '%' is copied as it is and '+' is
// left alone, so "%41%zz" gives "A%zz". The bytes then go through utf8Lossy, so decoded bytes that
// are not UTF-8 become U+FFFD.
std::string percentDecodeLossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hiNibble = hexValue(text[i + 1]);
      const int loNibble = hexValue(text[i + 2]);
      if (hiNibble >= 0 && loNibble >= 0) {
        bytes.push_back(static_cast<char>(hiNibble * 16 + loNibble));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8Lossy(bytes);
}

std::string requestedAssetPath(std::string_view requestUrl, std::string_view origin) {
  std::string_view url = requestUrl.substr(0, requestUrl.find_first_of("?#"));
  std::string_view rest = url.starts_with(origin) ? url.substr(origin.size()) : std::string_view{};
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string path = percentDecodeLossy(rest);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

// Splits on both '/' and '\', drops empty and "." components and puts '/' before each kept one. So
// "a//./b\c" becomes "/a/b/c", and an empty path becomes "/".
std::string assetKeyFor(std::string_view candidatePath) {
  std::string key;
  key.reserve(candidatePath.size() + 1);
  std::size_t start = 0;
  while (start <= candidatePath.size()) {
    std::size_t end = candidatePath.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidatePath.size();
    const std::string_view component = candidatePath.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key.push_back('/');
      key.append(component);
    }
    start = end + 1;
  }
  if (key.empty()) key.push_back('/');
  return key;
}

// Compares the leading bytes with fixed signatures; WebP needs RIFF at the start and its tag at
// offset 8. An empty view means no signature matched.
std::string_view sniffContentType(std::span<const std::uint8_t> bytes) noexcept {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return "image/gif";
  if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return "image/webp";
  return {};
}

// The match is exact and case-sensitive, and a path with no dot is looked up whole. So "bin" gives
// application/octet-stream, while "LOGO.CSS" or "about" fall back to text/html.
std::string_view contentTypeForExtension(std::string_view path) noexcept {
  const std::size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr std::array<Row, 16> kTable{{
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const Row& row : kTable) {
    if (row.ext == ext) return row.type;
  }
  return "text/html";
}

// SVG is typed by its extension alone; any other body with a known signature gets the sniffed
// type, even when its extension says otherwise.
std::string_view assetContentType(std::span<const std::uint8_t> bytes,
                                  std::string_view requestedPath) noexcept {
  if (!endsWith(requestedPath, ".svg")) {
    const std::string_view sniffed = sniffContentType(bytes);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return contentTypeForExtension(requestedPath);
}

AssetResponse serveAssetRequest(const Assets& assets, std::string_view requestUrl,
                                std::string_view origin) {
  const std::string path = requestedAssetPath(requestUrl, origin);
  // The candidates in order; each fallback would be reported at debug level
  // through the logging facade, which has no logger and writes nothing.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  // For path "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and
  // "/index.html", so an unknown path falls back to the index page whenever that page is stored.
  for (const std::string& candidate : candidates) {
    if (auto body = assets.getAsset(assetKeyFor(candidate))) {
      AssetResponse response;
      response.status = 200;
      // The type is judged from the requested path, not from the candidate that matched: "about"
      // served from "about.html" has no dot, so it takes the table's default.
      response.contentType = std::string(assetContentType(*body, path));
      response.headers = {{"Content-Type", response.contentType},
                          {"Access-Control-Allow-Origin", std::string(origin)},
                          {"Content-Security-Policy", std::string(kAssetFramePolicy)}};
      response.body = std::move(*body);
      return response;
    }
  }
  // Reached only when no candidate, the index page included, is stored; the reply is a plain-text
  // 500 that names the decoded path.
  AssetResponse response;
  response.status = 500;
  response.contentType = "text/plain";
  response.headers = {{"Content-Type", "text/plain"},
                      {"Access-Control-Allow-Origin", std::string(origin)},
                      {"Content-Security-Policy", std::string(kAssetFramePolicy)}};
  response.body = ByteBuffer::copyOf("asset not found: " + path);
  return response;
}

}  // namespace fw
