/*
 * Creates and compares byte buffers. uninitialized takes raw memory from global operator new, free
 * returns it through operator delete, and the copyOf overloads fill a new buffer from bytes or
 * from text.
 */
#include "fw/byte_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace fw {

ByteBuffer ByteBuffer::uninitialized(std::size_t size) {
  // Zero bytes gives an empty buffer with no allocation.
  if (size == 0) return {};
  return {static_cast<std::uint8_t*>(::operator new(size)), size};
}

ByteBuffer ByteBuffer::copyOf(std::span<const std::uint8_t> bytes) {
  ByteBuffer buffer = uninitialized(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return buffer;
}

ByteBuffer ByteBuffer::copyOf(std::string_view text) {
  return copyOf({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void ByteBuffer::free(void* memory) noexcept { ::operator delete(memory); }

bool ByteBuffer::equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  return std::ranges::equal(a, b);
}

}  // namespace fw
