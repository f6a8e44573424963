#pragma once
// Small helpers for text that came from a page.

#include <cstddef>
#include <string_view>

namespace fw {

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 sequence. Bytes that are not UTF-8 count as one character
// each, so the cut never runs past `maxBytes`.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace fw
