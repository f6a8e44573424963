// The choice of the web views' hardware acceleration policy: the renderer
// strings that drivers report, and the environment variable that forces it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fw/render_policy.hpp"

namespace {

using fw::HardwareAcceleration;

struct RendererCase {
  const char* renderer;
  bool software;
};

// GL_RENDERER strings as drivers report them, and Mesa's driver names (what
// the probe reads first, before it makes a context).
constexpr RendererCase kRenderers[] = {
    {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
    {"llvmpipe (LLVM 19.1.7, 128 bits)", true},
    {"softpipe", true},
    {"Software Rasterizer", true},
    {"Mesa X11 software rasterizer", true},
    {"swrast", true},
    {"kms_swrast", true},
    {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
    {"zink Vulkan 1.3(lavapipe)", true},
    {"virgl (LLVMPIPE (LLVM 15.0.6, 256 bits))", true},
    {"Google SwiftShader", true},
    {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true},
    {"D3D12 (Microsoft Basic Render Driver)", true},
    {"Apple Software Renderer", true},
    {"", true},
    {"   ", true},
    {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
    {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
    {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
    {"NV167", false},
    {"virgl (Mesa Intel(R) Xe Graphics (TGL GT2))", false},
    {"SVGA3D; build: RELEASE;  LLVM;", false},
    {"D3D12 (NVIDIA GeForce GTX 1650)", false},
    {"zink Vulkan 1.3(AMD Radeon RX 6600 (RADV NAVI23))", false},
    {"Mali-G52 (Panfrost)", false},
    {"V3D 4.2", false},
    {"iris", false},
    {"radeonsi", false},
};

TEST(RenderPolicy, SoftwareRenderersAreToldFromGpus) {
  for (const auto& c : kRenderers) {
    EXPECT_EQ(fw::isSoftwareRenderer(c.renderer), c.software) << '"' << c.renderer << '"';
  }
}

// The display's renderer decides unless the variable forces a choice; a
// forced choice never runs the probe.
TEST(RenderPolicy, VariableForcesEitherWayElseTheDisplayDecides) {
  struct Case {
    const char* variable;
    std::optional<std::string> renderer;  // nothing: no GL on the display
    HardwareAcceleration expected;
    bool probes;
  };
  const std::optional<std::string> gpu = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
  const std::optional<std::string> cpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
  const std::optional<std::string> none;
  const Case cases[] = {
      {nullptr, gpu, HardwareAcceleration::EngineDefault, true},
      {nullptr, cpu, HardwareAcceleration::Never, true},
      {nullptr, none, HardwareAcceleration::Never, true},
      {"on", cpu, HardwareAcceleration::EngineDefault, false},
      {"on", none, HardwareAcceleration::EngineDefault, false},
      {"off", gpu, HardwareAcceleration::Never, false},
      // Anything else forces nothing.
      {"", gpu, HardwareAcceleration::EngineDefault, true},
      {"", cpu, HardwareAcceleration::Never, true},
      {"auto", cpu, HardwareAcceleration::Never, true},
      {"ON", cpu, HardwareAcceleration::Never, true},
      {"1", cpu, HardwareAcceleration::Never, true},
      {"off ", gpu, HardwareAcceleration::EngineDefault, true},
  };
  for (const Case& c : cases) {
    int probes = 0;
    const HardwareAcceleration chosen = fw::chooseHardwareAcceleration(c.variable, [&] {
      ++probes;
      return c.renderer;
    });
    SCOPED_TRACE(std::string("variable ") + (c.variable ? '"' + std::string(c.variable) + '"' : "unset") +
                 ", renderer " + c.renderer.value_or("none"));
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(probes, c.probes ? 1 : 0);
  }
}

}  // namespace
