#pragma once
// The web views' hardware acceleration policy, decided once per process.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "fw/render_policy.hpp"

namespace fw::gtk {

// The GL renderer string of a context made on the default GDK display through
// EGL, or nothing when the display has no GL. Where Mesa's driver name already
// names a software rasteriser ("swrast"), that name, and no context is made.
// Leaves the engine's EGL state alone.
std::optional<std::string> probeDisplayGlRenderer();

// The choice for the whole process: the first call decides it (by
// FW_WEBVIEW_HARDWARE_ACCELERATION or the probe). Main thread only, after the
// windowing system is initialised.
HardwareAcceleration decidedHardwareAcceleration();

// Sets the decided policy on a new web view's settings.
void applyRenderPolicy(WebKitSettings* settings);

// Where pages paint on the CPU, a script for the start of every top-level
// document that puts kSoftwareRenderingClass on its root element, so a page
// can trade effects that are cheap only on a GPU (blurs behind elements,
// endless animations, fixed backgrounds) for cheaper ones. Nothing where the
// engine keeps its default.
std::optional<std::string> softwareRenderingPageScript();

}  // namespace fw::gtk
