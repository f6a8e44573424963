// embed-assets: turns a built web client folder into a compiled-in asset table.
//
//   embed-assets --dist DIR --out-cpp FILE --out-header FILE
//                [--header-include tolvar/embedded_assets.hpp]
//                [--namespace tolvar::config] [--function embeddedAssetParts]
//                [--quality 11] [--seed N]
//
// Every regular file under DIR (hidden ones too) becomes one entry keyed by
// its absolute URL path ("/index.html"), its bytes compressed into one
// standard Brotli stream (RFC 7932; window 2^24, no large-window extension).
// The keys are laid out in a CHD perfect-hash map (SipHash-1-3, 128-bit,
// k0 = 0, k1 = the map's key): about one displacement pair per five keys, as
// the published construction does, and new keys are drawn from a fixed-seed
// generator until every key has a slot of its own, so the same folder always
// gives the same table. The global content-security hash list holds
// "'sha256-<base64>'" of the module script (the one ".js" under "/assets/").
// The output is a .cpp of constant-initialised data (one string literal per
// file) and a header declaring the accessor.

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fw/assets.hpp"
#include "fw/siphash.hpp"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path dist;
  fs::path outCpp;
  fs::path outHeader;
  std::string headerInclude = "tolvar/embedded_assets.hpp";
  std::string ns = "tolvar::config";
  std::string function = "embeddedAssetParts";
  int quality = BROTLI_MAX_QUALITY;
  std::uint64_t seed = 0;
};

struct Entry {
  std::string key;  // "/index.html"
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> stored;
};

struct Layout {
  std::uint64_t key = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::vector<std::size_t> slots;  // slot -> index into the entries
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "embed-assets: " << message << "\n";
  std::exit(1);
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--dist")
      o.dist = value();
    else if (arg == "--out-cpp")
      o.outCpp = value();
    else if (arg == "--out-header")
      o.outHeader = value();
    else if (arg == "--header-include")
      o.headerInclude = value();
    else if (arg == "--namespace")
      o.ns = value();
    else if (arg == "--function")
      o.function = value();
    else if (arg == "--quality")
      o.quality = std::stoi(value());
    else if (arg == "--seed")
      o.seed = std::stoull(value(), nullptr, 0);
    else
      fail("unknown argument " + arg);
  }
  if (o.dist.empty() || o.outCpp.empty() || o.outHeader.empty()) {
    fail(
        "usage: embed-assets --dist DIR --out-cpp FILE --out-header FILE [--header-include H] "
        "[--namespace NS] [--function NAME] [--quality Q] [--seed N]");
  }
  if (o.quality < BROTLI_MIN_QUALITY || o.quality > BROTLI_MAX_QUALITY) fail("bad --quality");
  return o;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Entry> collect(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    fail(dist.string() +
         " is not a folder; build the web client first (npm --prefix web run build)");
  }
  std::vector<Entry> entries;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    Entry e;
    e.key = std::string("/").append(fs::relative(it->path(), dist).generic_string());
    e.bytes = readFile(it->path());
    entries.push_back(std::move(e));
  }
  if (ec) fail("cannot list " + dist.string() + ": " + ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return entries;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& bytes, int quality) {
  std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64);
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bytes.size(),
                             bytes.data(), &size, out.data())) {
    fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

void compressAll(std::vector<Entry>& entries, int quality) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < entries.size(); i = next++) {
      entries[i].stored = compress(entries[i].bytes, quality);
    }
  };
  const unsigned n = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                     static_cast<unsigned>(entries.size())));
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
}

struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

struct KeyHash {
  std::uint32_t g, f1, f2;
};

// One attempt at the CHD layout with the given key; nothing when some bucket
// finds no displacement that gives all its keys free slots.
std::optional<Layout> tryLayout(const std::vector<Entry>& entries, std::uint64_t key) {
  const std::size_t n = entries.size();
  constexpr std::size_t kLambda = 5;  // keys per displacement pair
  const std::size_t bucketCount = (n + kLambda - 1) / kLambda;

  std::vector<KeyHash> hashes(n);
  for (std::size_t i = 0; i < n; ++i) {
    const fw::SipHash128 h = fw::sipHash13_128(0, key, entries[i].key);
    hashes[i] = {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                 static_cast<std::uint32_t>(h.h2)};
  }
  std::vector<std::vector<std::size_t>> buckets(bucketCount);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucketCount].push_back(i);
  std::vector<std::size_t> order(bucketCount);
  for (std::size_t b = 0; b < bucketCount; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  Layout layout;
  layout.key = key;
  layout.displacements.assign(bucketCount, {0, 0});
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  layout.slots.assign(n, kFree);
  std::vector<std::uint64_t> triedIn(n, 0);  // generation that last tried a slot
  std::uint64_t generation = 0;
  std::vector<std::size_t> chosen;

  for (std::size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++generation;
        chosen.clear();
        bool fits = true;
        for (std::size_t i : bucket) {
          const std::uint32_t mixed = d2 + hashes[i].f1 * d1 + hashes[i].f2;
          const std::size_t slot = mixed % n;
          if (layout.slots[slot] != kFree || triedIn[slot] == generation) {
            fits = false;
            break;
          }
          triedIn[slot] = generation;
          chosen.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t k = 0; k < bucket.size(); ++k) layout.slots[chosen[k]] = bucket[k];
        layout.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

Layout layOut(const std::vector<Entry>& entries, SplitMix64& rng) {
  if (entries.empty()) return Layout{rng.next(), {}, {}};
  for (int attempt = 0; attempt < 100000; ++attempt) {
    if (auto layout = tryLayout(entries, rng.next())) return *layout;
  }
  fail("no perfect-hash layout found");
}

std::string sha256Source(const std::vector<std::uint8_t>& bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, bytes.data(), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string text = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return text;
}

// The module script: the one ".js" under "/assets/"; with several, the one
// that the start page names in a src attribute.
const Entry& moduleScript(const std::vector<Entry>& entries) {
  std::vector<const Entry*> scripts;
  const Entry* page = nullptr;
  for (const Entry& e : entries) {
    if (e.key.starts_with("/assets/") && e.key.ends_with(".js")) scripts.push_back(&e);
    if (e.key == "/index.html") page = &e;
  }
  if (scripts.empty()) fail("no module script (a .js file under /assets/) in the web client");
  if (scripts.size() == 1) return *scripts.front();
  const std::string html = page ? std::string(page->bytes.begin(), page->bytes.end()) : "";
  std::vector<const Entry*> named;
  for (const Entry* s : scripts) {
    if (html.find("src=\"" + s->key + "\"") != std::string::npos) named.push_back(s);
  }
  if (named.size() != 1) fail("cannot tell the module script among several .js under /assets/");
  return *named.front();
}

// A C++ string literal of `bytes`, broken into lines: printable characters as
// themselves, everything else as three-digit octal escapes.
void writeLiteral(std::ostream& out, std::span<const std::uint8_t> bytes, const char* indent) {
  static const char* kOctal = "01234567";
  std::string line;
  out << indent << '"';
  std::size_t width = 0;
  for (std::uint8_t b : bytes) {
    if (width >= 96) {  // the literal goes on on the next line
      out << line << "\"\n" << indent << '"';
      line.clear();
      width = 0;
    }
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?') {
      line.push_back(static_cast<char>(b));
      width += 1;
    } else {
      line.push_back('\\');
      line.push_back(kOctal[(b >> 6) & 7]);
      line.push_back(kOctal[(b >> 3) & 7]);
      line.push_back(kOctal[b & 7]);
      width += 4;
    }
  }
  out << line << '"';
}

std::span<const std::uint8_t> asBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string hex64(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016llXULL", static_cast<unsigned long long>(v));
  return buf;
}

std::string generateCpp(const Options& o, const std::vector<Entry>& entries, const Layout& files,
                        std::uint64_t pageKey, const std::string& scriptHash,
                        const std::string& scriptKey) {
  std::ostringstream out;
  std::size_t stored = 0, decoded = 0;
  for (const Entry& e : entries) {
    stored += e.stored.size();
    decoded += e.bytes.size();
  }
  out << "// Generated by embed-assets from the built web client; do not edit.\n"
      << "// " << entries.size() << " files, " << stored << " bytes stored for " << decoded
      << " bytes of files.\n"
      << "#include \"" << o.headerInclude << "\"\n\n"
      << "#include <cstdint>\n#include <span>\n#include <string_view>\n#include <utility>\n\n"
      << "namespace " << o.ns << " {\nnamespace {\n\n";
  for (std::size_t slot = 0; slot < files.slots.size(); ++slot) {
    const Entry& e = entries[files.slots[slot]];
    out << "// Slot " << slot << ": ";
    for (char c : e.key) out << (c >= 0x20 && c < 0x7f ? c : '?');
    out << " (" << e.stored.size() << " bytes stored, " << e.bytes.size() << " decoded)\n";
    out << "constexpr unsigned char kFile" << slot << "[] =\n";
    writeLiteral(out, e.stored, "    ");
    out << ";\n\n";
  }
  if (!files.displacements.empty()) {
    out << "constexpr std::pair<std::uint32_t, std::uint32_t> kDisplacements[] = {";
    for (std::size_t i = 0; i < files.displacements.size(); ++i) {
      out << (i ? ", " : "") << "{" << files.displacements[i].first << "u, "
          << files.displacements[i].second << "u}";
    }
    out << "};\n\n";
    out << "constexpr std::pair<std::string_view, fw::StoredFile> kFiles[] = {\n";
    for (std::size_t slot = 0; slot < files.slots.size(); ++slot) {
      const Entry& e = entries[files.slots[slot]];
      out << "    {std::string_view(";
      writeLiteral(out, asBytes(e.key), "");
      out << ", " << e.key.size() << "), {std::span<const std::uint8_t>(kFile" << slot << ", "
          << e.stored.size() << "), " << e.bytes.size() << "}},\n";
    }
    out << "};\n\n";
  }
  out << "// SHA-256 of the module script " << scriptKey << ".\n"
      << "constexpr fw::ContentSecurityHash kGlobalHashes[] = {\n"
      << "    {fw::ContentSecurityHash::Kind::Script, \"" << scriptHash << "\"},\n};\n\n"
      << "constexpr fw::AssetTableParts kParts{\n";
  if (files.displacements.empty()) {
    out << "    {" << hex64(files.key) << ", {}, {}},\n";
  } else {
    out << "    {" << hex64(files.key) << ", kDisplacements, kFiles},\n";
  }
  out << "    kGlobalHashes,\n"
      << "    {" << hex64(pageKey) << ", {}, {}},\n};\n\n"
      << "}  // namespace\n\n"
      << "const fw::AssetTableParts& " << o.function << "() { return kParts; }\n\n"
      << "}  // namespace " << o.ns << "\n";
  return out.str();
}

std::string generateHeader(const Options& o) {
  std::ostringstream out;
  out << "#pragma once\n"
      << "// Generated by embed-assets; do not edit.\n"
      << "#include <fw/assets.hpp>\n\n"
      << "namespace " << o.ns << " {\n\n"
      << "// The compiled-in asset table of the built web client: read-only\n"
      << "// data, constant-initialised, valid for the whole life of the process.\n"
      << "const fw::AssetTableParts& " << o.function << "();\n\n"
      << "}  // namespace " << o.ns << "\n";
  return out.str();
}

void writeFile(const fs::path& path, const std::string& text, bool onlyIfChanged) {
  if (onlyIfChanged) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string old{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (old == text) return;
    }
  }
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

// Checks the finished table with the framework's own lookup and decoder.
void verify(const std::vector<Entry>& entries, const Layout& files) {
  std::vector<std::pair<std::string_view, fw::StoredFile>> table;
  for (std::size_t slot : files.slots) {
    table.emplace_back(entries[slot].key,
                       fw::StoredFile{entries[slot].stored, entries[slot].bytes.size()});
  }
  const fw::PerfectHashMap<fw::StoredFile> map{files.key, files.displacements, table};
  for (const Entry& e : entries) {
    const auto* found = map.find(e.key);
    if (!found || found->bytes.data() != e.stored.data()) fail("layout check failed for " + e.key);
    const auto decoded = fw::decodeBrotli(found->bytes, found->decodedSize);
    if (!decoded || *decoded != std::span<const std::uint8_t>(e.bytes)) {
      fail("round trip failed for " + e.key);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parseOptions(argc, argv);
  std::vector<Entry> entries = collect(o.dist);
  const Entry& script = moduleScript(entries);
  const std::string scriptHash = sha256Source(script.bytes);
  compressAll(entries, o.quality);

  SplitMix64 rng{0x746F6C7661722D61ULL ^ o.seed};
  const Layout files = layOut(entries, rng);
  const std::uint64_t pageKey = rng.next();
  verify(entries, files);

  writeFile(o.outHeader, generateHeader(o), true);
  writeFile(o.outCpp, generateCpp(o, entries, files, pageKey, scriptHash, script.key), false);

  std::size_t stored = 0, decoded = 0;
  for (const Entry& e : entries) {
    stored += e.stored.size();
    decoded += e.bytes.size();
  }
  std::cout << "embed-assets: " << entries.size() << " files, " << stored << " bytes stored for "
            << decoded << ", key " << hex64(files.key) << ", " << files.displacements.size()
            << " displacement pairs\n";
  return 0;
}
