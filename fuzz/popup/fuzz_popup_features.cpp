// Property: whatever features text a page passes to window.open and
// whatever the monitor's work area, the geometry a pop-up gets lies inside
// the work area: every given size within [minimum, work area], and the
// window, at that size or at the default one, inside the work area.
//
// Input: 12 bytes of work area (x and y as signed 16-bit, width and height
// as unsigned 16-bit) and default size (unsigned 16-bit each, then 2 spare),
// then the features text.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fw/popup_features.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

double u16(const std::uint8_t* p) { return static_cast<double>(p[0] | (p[1] << 8)); }
double s16(const std::uint8_t* p) { return static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 12;
  if (size < kHeader) return 0;
  const fw::WorkArea area{s16(data), s16(data + 2), u16(data + 4), u16(data + 6)};
  const double defaultWidth = u16(data + 8);
  const double defaultHeight = u16(data + 10);
  const std::string_view features(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);

  const fw::PopupGeometry asked = fw::parsePopupFeatures(features);
  for (const auto& v : {asked.x, asked.y, asked.width, asked.height}) check(!v || std::isfinite(*v));
  const fw::PopupGeometry g = fw::fitPopupGeometry(asked, area, defaultWidth, defaultHeight);

  if (area.width <= 0 || area.height <= 0) {
    check(!g.x && !g.y && !g.width && !g.height);
    return 0;
  }
  // Given values stay given, absent ones stay absent.
  check(g.x.has_value() == asked.x.has_value() && g.y.has_value() == asked.y.has_value());
  check(g.width.has_value() == asked.width.has_value() && g.height.has_value() == asked.height.has_value());
  auto within = [](double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; };
  if (g.width) check(within(*g.width, std::min(fw::kMinPopupWidth, area.width), area.width));
  if (g.height) check(within(*g.height, std::min(fw::kMinPopupHeight, area.height), area.height));
  const double width = g.width.value_or(std::clamp(defaultWidth, std::min(fw::kMinPopupWidth, area.width), area.width));
  const double height =
      g.height.value_or(std::clamp(defaultHeight, std::min(fw::kMinPopupHeight, area.height), area.height));
  if (g.x) check(within(*g.x, area.x, area.x + area.width) && *g.x + width <= area.x + area.width);
  if (g.y) check(within(*g.y, area.y, area.y + area.height) && *g.y + height <= area.y + area.height);
  return 0;
}
