#pragma once
// SipHash (Aumasson and Bernstein), own implementation.
//
// The asset table's perfect-hash map hashes its keys with SipHash-1-3 in the
// 128-bit output form (one compression round per 8-byte block, three
// finalisation rounds, 0xee/0xdd domain separation). SipHash-2-4 is offered
// beside it because its published test vectors cross-check the shared code.
//
// All functions are pure: no state, no allocation, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fw {

// The 16-byte output of a 128-bit SipHash, as two 64-bit halves: h1 is the
// first eight output bytes read little-endian, h2 the last eight.
struct SipHash128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
  friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

// SipHash-1-3, 128-bit output, keys k0 and k1 (the 16-byte key is k0 then k1,
// each little-endian).
SipHash128 sipHash13_128(std::uint64_t k0, std::uint64_t k1,
                         std::span<const std::uint8_t> data) noexcept;
SipHash128 sipHash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) noexcept;

// SipHash-1-3, 64-bit output.
std::uint64_t sipHash13_64(std::uint64_t k0, std::uint64_t k1,
                           std::span<const std::uint8_t> data) noexcept;

// SipHash-2-4 (the reference parameters), 64-bit and 128-bit output.
std::uint64_t sipHash24_64(std::uint64_t k0, std::uint64_t k1,
                           std::span<const std::uint8_t> data) noexcept;
SipHash128 sipHash24_128(std::uint64_t k0, std::uint64_t k1,
                         std::span<const std::uint8_t> data) noexcept;

// The 16 output bytes of a 128-bit hash, in output order (h1 then h2, each
// little-endian).
void sipHashBytes(const SipHash128& hash, std::uint8_t out[16]) noexcept;

}  // namespace fw
