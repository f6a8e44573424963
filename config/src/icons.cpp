/*
 * Pairs the three generated icon files with the pixel sizes 32, 128 and 256, in that order, in one
 * static table returned as a span.
 */
#include <array>

#include "tolvar/config/app_context.hpp"

namespace tolvar::config {

// Generated from config/icons at build time.
extern const std::pair<std::string_view, std::span<const std::uint8_t>> kIconFiles[3];

std::span<const IconResource> iconResources() {
  static const std::array<IconResource, 3> resources{{
      {32, kIconFiles[0].second},
      {128, kIconFiles[1].second},
      {256, kIconFiles[2].second},
  }};
  return resources;
}

}  // namespace tolvar::config
