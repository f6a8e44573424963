// SipHash against the table written by the independent Python reference
// (siphash_vectors.py), which itself checks the SipHash paper's values.

#include "fw/siphash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "siphash_vectors.inc"

namespace {

constexpr std::uint64_t kK0 = 0x0706050403020100ULL;  // key bytes 00 01 .. 07
constexpr std::uint64_t kK1 = 0x0F0E0D0C0B0A0908ULL;  // key bytes 08 09 .. 0f

// The tests hash the first n bytes, for n from 0 to 63, so every tail length modulo 8 is covered
// several times.
std::array<std::uint8_t, 64> message() {
  std::array<std::uint8_t, 64> m{};
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint8_t>(i);
  return m;
}

// sipHashBytes writes the 128-bit result as 16 bytes, in the byte order the reference table uses.
std::array<std::uint8_t, 16> bytes128(const fw::SipHash128& h) {
  std::array<std::uint8_t, 16> out{};
  fw::sipHashBytes(h, out.data());
  return out;
}

// Byte i holds bits 8i to 8i+7 (little-endian), matching the reference rows for 64-bit outputs.
std::array<std::uint8_t, 8> bytes64(std::uint64_t h) {
  std::array<std::uint8_t, 8> out{};
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(h >> (8 * i));
  return out;
}

// Copies a C-array row of the vectors into std::array, so EXPECT_EQ can compare it and print it.
template <std::size_t N>
std::array<std::uint8_t, N> row(const std::uint8_t (&r)[N]) {
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), r, N);
  return out;
}

TEST(SipHash, PaperValueOfSipHash24) {
  const auto m = message();
  // Hashes the 15-byte message 00 to 0e under the key above with SipHash-2-4, the paper's
  // published example.
  EXPECT_EQ(fw::sipHash24_64(kK0, kK1, {m.data(), 15}), 0xA129CA6149BE45E5ULL);
}

TEST(SipHash, Sip13With128BitOutputMatchesReference) {
  const auto m = message();
  for (std::size_t n = 0; n < 64; ++n) {
    EXPECT_EQ(bytes128(fw::sipHash13_128(kK0, kK1, std::span<const std::uint8_t>(m.data(), n))),
              row(siphash_vectors::kSip13_128[n]))
        << "length " << n;
  }
}

TEST(SipHash, Sip13With64BitOutputMatchesReference) {
  const auto m = message();
  for (std::size_t n = 0; n < 64; ++n) {
    EXPECT_EQ(bytes64(fw::sipHash13_64(kK0, kK1, {m.data(), n})),
              row(siphash_vectors::kSip13_64[n]))
        << "length " << n;
  }
}

TEST(SipHash, Sip24MatchesReference) {
  const auto m = message();
  for (std::size_t n = 0; n < 64; ++n) {
    EXPECT_EQ(bytes128(fw::sipHash24_128(kK0, kK1, {m.data(), n})),
              row(siphash_vectors::kSip24_128[n]))
        << "length " << n;
    EXPECT_EQ(bytes64(fw::sipHash24_64(kK0, kK1, {m.data(), n})),
              row(siphash_vectors::kSip24_64[n]))
        << "length " << n;
  }
}

TEST(SipHash, KeysAsThePerfectHashMapUsesThem) {
  for (const auto& v : siphash_vectors::kMapHashes) {
    // k0 is fixed at 0, and each vector supplies k1, the key text and the expected 16 bytes.
    EXPECT_EQ(bytes128(fw::sipHash13_128(0, v.k1, std::string_view(v.text))), row(v.out)) << v.text;
  }
}

TEST(SipHash, TextAndByteOverloadsAgree) {
  const std::string_view text = "/assets/index-B5F7v19d.js";
  // reinterpret_cast views the same bytes as uint8_t, so both overloads must hash the identical
  // input and agree.
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_EQ(fw::sipHash13_128(1, 2, text), fw::sipHash13_128(1, 2, {p, text.size()}));
}

}  // namespace
