#pragma once
// Whether web views composite with the GPU: decided once at start from the
// display's GL renderer. Where no GPU renders (a software rasteriser such as
// llvmpipe, or no GL at all), the engine's GL compositor runs on the CPU and
// costs more time and memory than painting without it; so web views there
// switch hardware acceleration off. Where a GPU renders, the engine keeps its
// own default. The environment variable below forces either way.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

enum class HardwareAcceleration {
  EngineDefault,  // leave the engine's policy as it is
  Never,          // no GL compositing; pages paint on the CPU
};

// "on" keeps the engine's default without looking at the display, "off"
// switches acceleration off; anything else (or unset) decides by the display.
inline constexpr const char* kHardwareAccelerationVariable = "FW_WEBVIEW_HARDWARE_ACCELERATION";

// The class that the root element of every top-level document carries while
// pages paint on the CPU (acceleration switched off, by the variable or by
// the display): a page's stylesheet may give such a window cheaper effects.
inline constexpr const char* kSoftwareRenderingClass = "fw-software-rendering";

// The choice forced by the variable's value, or nothing when it forces none.
std::optional<HardwareAcceleration> forcedHardwareAcceleration(const char* value) noexcept;

// Whether a GL renderer string (GL_RENDERER) names a software rasteriser:
// Mesa's llvmpipe, softpipe and swrast (also under zink or virgl), and the
// other CPU renderers that drivers report. An empty string counts as one.
bool isSoftwareRenderer(std::string_view glRenderer) noexcept;

// The choice for this process: forced by `variableValue` when it forces one
// (and then `probeRenderer` is never called), else by the display's GL
// renderer string that `probeRenderer` gives, nothing meaning that no GL
// context could be made on the display.
HardwareAcceleration chooseHardwareAcceleration(
    const char* variableValue, const std::function<std::optional<std::string>()>& probeRenderer);

}  // namespace fw
