#pragma once
// The application context compiled into Tolvar: identity, the main window's
// definition, packaging settings, package metadata, the default window icon,
// the embedded web files and the command permissions.

#include <cstdint>
#include <optional>
#include <span>

#include "fw/assets.hpp"
#include "fw/context.hpp"

namespace tolvar::config {

// Builds the whole context. Reads nothing from disk or the environment.
fw::AppContext buildAppContext(const fw::AssetTableParts& assets);

// The one window definition of the program.
fw::WindowDefinition mainWindowDefinition();

// One compiled-in PNG image of the program's icon.
struct IconResource {
  std::uint32_t size;  // width and height in pixels
  std::span<const std::uint8_t> png;
};

// The program's icon images, smallest first.
std::span<const IconResource> iconResources();

// Loads the default window icon at the system's icon size (32 × 32 when the
// system gives 0 or less) from the given images; nothing when no image can
// serve that size.
std::optional<fw::Image> loadDefaultWindowIcon(int systemWidth, int systemHeight,
                                               std::span<const IconResource> resources);

// The system's icon size; this platform has none to report.
inline int systemIconWidth() { return 0; }
inline int systemIconHeight() { return 0; }

}  // namespace tolvar::config
