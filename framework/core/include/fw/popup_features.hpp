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
