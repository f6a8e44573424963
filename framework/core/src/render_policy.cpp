#include "fw/render_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace fw {

std::optional<HardwareAcceleration> forcedHardwareAcceleration(const char* value) noexcept {
  if (!value) return std::nullopt;
  const std::string_view v(value);
  if (v == "on") return HardwareAcceleration::EngineDefault;
  if (v == "off") return HardwareAcceleration::Never;
  return std::nullopt;
}

bool isSoftwareRenderer(std::string_view glRenderer) noexcept {
  std::string lower(glRenderer);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find_first_not_of(" \t") == std::string::npos) return true;
  static constexpr std::array<std::string_view, 8> kSoftware{
      "llvmpipe",             // Mesa's LLVM rasteriser (also under zink as lavapipe's)
      "softpipe",             // Mesa's reference rasteriser
      "swrast",               // Mesa's classic software driver
      "software rasterizer",  // what older Mesa and some vendors report
      "lavapipe",             // Mesa's Vulkan rasteriser, under zink
      "swiftshader",          // Google's CPU renderer
      "basic render driver",  // Microsoft's, under d3d12 (WSL)
      "apple software renderer",
  };
  return std::ranges::any_of(kSoftware, [&](std::string_view name) {
    return lower.find(name) != std::string::npos;
  });
}

HardwareAcceleration chooseHardwareAcceleration(
    const char* variableValue, const std::function<std::optional<std::string>()>& probeRenderer) {
  if (auto forced = forcedHardwareAcceleration(variableValue)) return *forced;
  const std::optional<std::string> renderer = probeRenderer();
  if (!renderer || isSoftwareRenderer(*renderer)) return HardwareAcceleration::Never;
  return HardwareAcceleration::EngineDefault;
}

}  // namespace fw
