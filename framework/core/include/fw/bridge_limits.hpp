#pragma once
// Bounds on what a page may send over the bridge, shared by the web-process
// transport and the application side. Header only: the web-process
// extension links nothing else of the framework.

#include <cstddef>

namespace fw {

// A call whose message is longer than this is refused with an error answer
// before it leaves the web process (and again on arrival).
inline constexpr std::size_t kMaxBridgeMessageBytes = 4 * 1024 * 1024;

// A window.open features text longer than this is cut before it is reported.
inline constexpr std::size_t kMaxOpenFeaturesBytes = 1024;

}  // namespace fw
