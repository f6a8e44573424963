#pragma once

#include <cstdint>
#include <span>

namespace fw {

// Fills `out` from the system random source (getrandom(2)); retries on
// interruption. Returns false only when the kernel refuses outright.
bool systemRandomBytes(std::span<std::uint8_t> out);

}  // namespace fw
