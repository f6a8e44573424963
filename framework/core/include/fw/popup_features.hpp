#pragma once
// The geometry a page asks for in window.open's features text
// ("left=10,top=20,width=500,height=600").

#include <optional>
#include <string_view>

namespace fw {

struct PopupGeometry {
  std::optional<double> x, y, width, height;
};

// Reads left/screenX, top/screenY, width/innerWidth and height/innerHeight
// (names case-insensitive, separators "," "=" and white space); values are
// read as integers, other keys are ignored.
PopupGeometry parsePopupFeatures(std::string_view features);

}  // namespace fw

namespace fw {

// Where a pop-up may go: the work area of the opener's monitor, in logical
// pixels.
struct WorkArea {
  double x = 0, y = 0, width = 0, height = 0;
};

// A pop-up is never made smaller than this (nor larger than the work area).
inline constexpr double kMinPopupWidth = 100;
inline constexpr double kMinPopupHeight = 100;

// Fits requested geometry into the work area: a given width or height is
// clamped to [minimum, work area] (the minimum itself capped by the work
// area), and a given position is moved so that the window, at its given size
// or else at `defaultSize`, lies inside the work area where it fits. Values
// that are not finite count as not given; with an empty work area nothing is
// kept.
PopupGeometry fitPopupGeometry(const PopupGeometry& requested, const WorkArea& area, double defaultWidth,
                               double defaultHeight);

}  // namespace fw
