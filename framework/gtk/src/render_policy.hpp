#pragma once
// The web views' hardware acceleration policy, decided once per process.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace fw::gtk {

// The GL renderer string of a context made on the default GDK display through
// EGL, or nothing when the display has no GL. Where Mesa's driver name already
// names a software rasteriser ("swrast"), that name, and no context is made.
// Leaves the engine's EGL state alone.
std::optional<std::string> probeDisplayGlRenderer();

// Sets the policy on a new web view's settings; the first call decides it
// (by FW_WEBVIEW_HARDWARE_ACCELERATION or the probe) for the whole process.
// Main thread only.
void applyRenderPolicy(WebKitSettings* settings);

}  // namespace fw::gtk
