// libFuzzer target: request handling of the private asset scheme, over the
// fixture table or (built with FUZZ_REAL_ASSET_TABLE) the program's own.
//
// Input: one mode byte, then text. Mode 0 puts the text after
// "app://localhost/", mode 1 uses it as the whole URL, mode 2 puts it right
// after "app://localhost" (no "/"). Every answer is checked against what the
// Part promises, and the text is also looked up as a key directly.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fw/assets.hpp"
#ifdef FUZZ_REAL_ASSET_TABLE
#include "tolvar/fuzz_real_assets.hpp"
#else
#include "tolvar/fuzz_fixture_assets.hpp"
#endif

namespace {

constexpr std::string_view kOrigin = "app://localhost";

void check(bool ok) {
  if (!ok) std::abort();
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80)
      need = 0;
    else if (b >= 0xC2 && b <= 0xDF)
      need = 1;
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    ++i;
    for (int k = 0; k < need; ++k, ++i) {
      if (i >= s.size()) return false;
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < lo || c > hi) return false;
      lo = 0x80;
      hi = 0xBF;
    }
  }
  return true;
}

struct Fixture {
#ifdef FUZZ_REAL_ASSET_TABLE
  fw::EmbeddedAssets assets{tolvar::fuzz_real::realAssetParts()};
#else
  fw::EmbeddedAssets assets{tolvar::fuzz_fixture::fixtureAssetParts()};
#endif
  std::vector<std::vector<std::uint8_t>> decoded;
  Fixture() {
    for (const auto& [key, stored] : assets.listAssets()) {
      const fw::ByteBuffer bytes = *assets.getAsset(key);
      decoded.emplace_back(bytes.begin(), bytes.end());
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string url;
  switch (data[0] % 3) {
    case 0:
      url = std::string(kOrigin) + "/" + std::string(text);
      break;
    case 1:
      url = std::string(text);
      break;
    default:
      url = std::string(kOrigin) + std::string(text);
      break;
  }

  // The steps: the requested path is UTF-8; the key is normalised.
  const std::string path = fw::requestedAssetPath(url, kOrigin);
  check(validUtf8(path));
  const std::string key = fw::assetKeyFor(path);
  check(!key.empty() && key.front() == '/');
  check(key.find("//") == std::string::npos && key.find('\\') == std::string::npos);
  check(key.find("/./") == std::string::npos && !key.ends_with("/."));
  check(key == "/" || !key.ends_with('/'));
  if (text.find('%') == std::string_view::npos && validUtf8(text)) {
    check(fw::percentDecodeLossy(text) == text);
  }

  // Lookup: only the key itself is ever found.
  const auto& files = fixture.assets.parts().files;
  if (const auto* found = files.find(text)) {
    bool own = false;
    for (const auto& entry : files.entries)
      own = own || (&entry.second == found && entry.first == text);
    check(own);
  }

  // The answer: the start page exists, so always 200 with a file's bytes.
  const fw::AssetResponse r = fw::serveAssetRequest(fixture.assets, url, kOrigin);
  check(r.status == 200);
  check(!r.contentType.empty());
  check(r.headers.size() == 3);
  check(r.headers[0].first == "Content-Type" && r.headers[0].second == r.contentType);
  check(r.headers[1].first == "Access-Control-Allow-Origin" && r.headers[1].second == kOrigin);
  check(r.headers[2].first == "Content-Security-Policy" && r.headers[2].second == "frame-ancestors 'none'");
  bool known = false;
  for (const auto& file : fixture.decoded) known = known || file == r.body;
  check(known);
  return 0;
}
