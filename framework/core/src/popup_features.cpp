/*
 * Reads a list of name=value features, separated by commas or spaces, into an optional position
 * and size, and fits a requested geometry into a screen work area. parsePopupFeatures splits the
 * text into tokens and reads each value with parseInteger. fitPopupGeometry clamps the sizes
 * first, then the positions against the fitted or default size.
 */
#include "fw/popup_features.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace fw {

namespace {

bool isSeparator(char c) { return c == ',' || c == '=' || std::isspace(static_cast<unsigned char>(c)); }

// Skips leading spaces, then reads an optional sign and at most 12 digits, ignoring whatever
// follows. So "12px" gives 12, "1234567890123" gives 123456789012, and text with no digits gives
// nullopt.
std::optional<double> parseInteger(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  double value = 0;
  std::size_t digits = 0;
  for (; i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && digits < 12; ++i, ++digits)
    value = value * 10 + (v[i] - '0');
  if (digits == 0) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

// Names are case-insensitive and a later feature overrides an earlier one; a feature with no value
// or a non-numeric value is skipped. For example, "width=300, LEFT = 20" sets width 300 and x 20.
PopupGeometry parsePopupFeatures(std::string_view text) {
  PopupGeometry g;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    std::string name(text.substr(start, i - start));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view value;
    if (i < text.size() && text[i] == '=') {
      ++i;
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      std::size_t vs = i;
      while (i < text.size() && !isSeparator(text[i])) ++i;
      value = text.substr(vs, i - vs);
    }
    if (name.empty()) continue;
    auto number = parseInteger(value);
    if (!number) continue;
    if (name == "left" || name == "screenx") g.x = number;
    else if (name == "top" || name == "screeny") g.y = number;
    else if (name == "width" || name == "innerwidth") g.width = number;
    else if (name == "height" || name == "innerheight") g.height = number;
  }
  return g;
}

}  // namespace fw

namespace fw {

namespace {

std::optional<double> finite(std::optional<double> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

double clampSize(double value, double minimum, double available) {
  // Taking the smaller of minimum and available keeps the clamp range ordered: a minimum of 100 in
  // an area 80 wide gives 80.
  const double low = std::min(minimum, available);
  return std::isfinite(value) ? std::clamp(value, low, available) : low;
}

// The start of a span of `length` inside [origin, origin + available].
double clampStart(double value, double length, double origin, double available) {
  // For example, value 900, length 300, origin 0 and available 1000 give 700, so the span ends at
  // the area's edge.
  return std::clamp(value, origin, origin + std::max(0.0, available - length));
}

}  // namespace

PopupGeometry fitPopupGeometry(const PopupGeometry& requested, const WorkArea& area, double defaultWidth,
                               double defaultHeight) {
  PopupGeometry fitted;
  // An unusable work area gives a geometry with every field unset.
  if (!(std::isfinite(area.x) && std::isfinite(area.y) && std::isfinite(area.width) &&
        std::isfinite(area.height) && area.width > 0 && area.height > 0))
    return fitted;
  if (auto w = finite(requested.width)) fitted.width = clampSize(*w, kMinPopupWidth, area.width);
  if (auto h = finite(requested.height)) fitted.height = clampSize(*h, kMinPopupHeight, area.height);
  // A missing size is replaced by the clamped default only for placing the position; in the result
  // it stays unset.
  const double width = fitted.width.value_or(clampSize(defaultWidth, kMinPopupWidth, area.width));
  const double height = fitted.height.value_or(clampSize(defaultHeight, kMinPopupHeight, area.height));
  if (auto x = finite(requested.x)) fitted.x = clampStart(*x, width, area.x, area.width);
  if (auto y = finite(requested.y)) fitted.y = clampStart(*y, height, area.y, area.height);
  return fitted;
}

}  // namespace fw
