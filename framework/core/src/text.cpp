#include "fw/text.hpp"

namespace fw {

namespace {

bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the sequence a byte starts, as its high bits say.
std::size_t sequenceLength(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

}  // namespace

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // The byte at `end` is the first one left out. When it continues a
  // character whose lead byte is kept, cut before that lead byte instead.
  const std::size_t end = maxBytes;
  std::size_t start = end;
  while (start > 0 && end - start < 3 && continues(text[start])) --start;
  if (start < end && start + sequenceLength(text[start]) > end) return text.substr(0, start);
  return text.substr(0, end);
}

}  // namespace fw
