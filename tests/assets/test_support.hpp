#pragma once
// Helpers shared by the asset tests.

#include <glib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assets_test {

inline std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

inline std::string textOf(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

// The bytes of a fixture file, read from the source folder (not from the table).
inline std::vector<std::uint8_t> fixtureFile(std::string_view key) {
  std::ifstream in(std::string(TOLVAR_FIXTURE_DIR) + std::string(key), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "'sha256-<base64>'" of the bytes, computed independently of the tool's code path.
inline std::string sha256Source(std::span<const std::uint8_t> bytes) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, bytes.data(), bytes.size());
  std::vector<guint8> digest;
  for (int i = 0; hex[i] && hex[i + 1]; i += 2) {
    digest.push_back(static_cast<guint8>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  g_free(hex);
  gchar* b64 = g_base64_encode(digest.data(), digest.size());
  std::string text = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return text;
}

}  // namespace assets_test
