/*
 * Computes keyed 64- and 128-bit hashes of a byte string with a four-word add-rotate-xor state.
 * absorb seeds the state from the two key words and fixed constants, mixes in each 8-byte
 * little-endian block with C rounds, then a final block that holds the leftover bytes and the
 * length's low byte. hash64 and hash128 then run D finishing rounds and fold the four words; the
 * 128-bit form folds twice to get two halves. The public functions choose C and D (1 and 3, or 2
 * and 4), adapt string_view input, and sipHashBytes writes a 128-bit result out as bytes.
 */
#include "fw/siphash.hpp"

#include <bit>

namespace fw {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void rounds(int n) noexcept {
    for (int i = 0; i < n; ++i) round();
  }

  // XOR of all four words; it is taken only after the finishing rounds.
  std::uint64_t fold() const noexcept { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t readLe64(const std::uint8_t* p) noexcept {
  std::uint64_t v = 0;
  // Going from byte 7 down to byte 0 puts p[0] in the lowest bits whatever the host's byte order,
  // so bytes 01 02 … 08 read as 0x0807060504030201.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Initialises the state and absorbs the whole message (all full blocks and
// the final block carrying the length), with C compression rounds each.
template <int C>
SipState absorb(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data,
                bool wide) noexcept {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  // The wide flag alters the starting state, so the 64- and 128-bit forms differ from the start
  // for the same key and data.
  if (wide) s.v1 ^= 0xee;

  const std::size_t len = data.size();
  // Rounds down to whole blocks: a length of 13 gives 8, one block, with 5 bytes left for the
  // final block.
  const std::size_t full = len - len % 8;
  const std::uint8_t* p = data.data();
  for (std::size_t off = 0; off < full; off += 8) {
    const std::uint64_t m = readLe64(p + off);
    s.v3 ^= m;
    s.rounds(C);
    s.v0 ^= m;
  }
  // The top byte holds the length modulo 256, so a length of 300 stores 0x2C there; the leftover
  // bytes fill the lower bytes, with the first one lowest.
  std::uint64_t last = static_cast<std::uint64_t>(len & 0xff) << 56;
  for (std::size_t i = 0; i < len % 8; ++i) {
    last |= static_cast<std::uint64_t>(p[full + i]) << (8 * i);
  }
  s.v3 ^= last;
  s.rounds(C);
  s.v0 ^= last;
  return s;
}

template <int C, int D>
std::uint64_t hash64(std::uint64_t k0, std::uint64_t k1,
                     std::span<const std::uint8_t> data) noexcept {
  SipState s = absorb<C>(k0, k1, data, false);
  s.v2 ^= 0xff;
  s.rounds(D);
  return s.fold();
}

template <int C, int D>
SipHash128 hash128(std::uint64_t k0, std::uint64_t k1,
                   std::span<const std::uint8_t> data) noexcept {
  SipState s = absorb<C>(k0, k1, data, true);
  s.v2 ^= 0xee;
  s.rounds(D);
  SipHash128 out;
  out.h1 = s.fold();
  // Another constant and another set of rounds make the second half differ from the first.
  s.v1 ^= 0xdd;
  s.rounds(D);
  out.h2 = s.fold();
  return out;
}

}  // namespace

SipHash128 sipHash13_128(std::uint64_t k0, std::uint64_t k1,
                         std::span<const std::uint8_t> data) noexcept {
  return hash128<1, 3>(k0, k1, data);
}

SipHash128 sipHash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) noexcept {
  // The characters are viewed as bytes in place; nothing is copied.
  return hash128<1, 3>(k0, k1, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

std::uint64_t sipHash13_64(std::uint64_t k0, std::uint64_t k1,
                           std::span<const std::uint8_t> data) noexcept {
  return hash64<1, 3>(k0, k1, data);
}

std::uint64_t sipHash24_64(std::uint64_t k0, std::uint64_t k1,
                           std::span<const std::uint8_t> data) noexcept {
  return hash64<2, 4>(k0, k1, data);
}

SipHash128 sipHash24_128(std::uint64_t k0, std::uint64_t k1,
                         std::span<const std::uint8_t> data) noexcept {
  return hash128<2, 4>(k0, k1, data);
}

void sipHashBytes(const SipHash128& hash, std::uint8_t out[16]) noexcept {
  // Each half is written low byte first, h1 in bytes 0 to 7 and h2 in bytes 8 to 15.
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<std::uint8_t>(hash.h1 >> (8 * i));
    out[8 + i] = static_cast<std::uint8_t>(hash.h2 >> (8 * i));
  }
}

}  // namespace fw
