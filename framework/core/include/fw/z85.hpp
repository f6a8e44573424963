#pragma once
// Z85 (ZeroMQ RFC 32) text encoding of binary data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// Encodes data whose length is a multiple of 4; returns nothing otherwise.
std::optional<std::string> z85Encode(std::span<const std::uint8_t> data);
// Decodes text whose length is a multiple of 5; nothing for bad length or characters.
std::optional<std::vector<std::uint8_t>> z85Decode(std::string_view text);

}  // namespace fw
