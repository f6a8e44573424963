#include "render_policy.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdlib>
#include <cstring>

#include "fw/log.hpp"
#include "fw/render_policy.hpp"

namespace fw::gtk {

namespace {

// The native display the probe opens EGL on. On X11 it is a connection of
// its own, so that the EGL display it initialises and terminates is never the
// one the engine uses; on Wayland EGL is only initialised (never terminated),
// which leaves an engine's use of it unharmed.
class NativeDisplay {
 public:
  NativeDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
      own_ = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(display)));
      if (own_) {
        platform_ = EGL_PLATFORM_X11_KHR;
        native_ = own_;
        terminate_ = true;
      }
      return;
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
      platform_ = EGL_PLATFORM_WAYLAND_KHR;
      native_ = gdk_wayland_display_get_wl_display(display);
    }
#endif
  }
  ~NativeDisplay() {
#ifdef GDK_WINDOWING_X11
    if (own_) XCloseDisplay(own_);
#endif
  }
  NativeDisplay(const NativeDisplay&) = delete;
  NativeDisplay& operator=(const NativeDisplay&) = delete;

  EGLenum platform() const { return platform_; }
  void* native() const { return native_; }
  bool mayTerminate() const { return terminate_; }

 private:
#ifdef GDK_WINDOWING_X11
  Display* own_ = nullptr;
#endif
  EGLenum platform_ = 0;
  void* native_ = nullptr;
  bool terminate_ = false;
};

// Whatever EGL had current on this thread (and its bound API), put back on
// leaving.
class CurrentContextKeeper {
 public:
  CurrentContextKeeper()
      : api_(eglQueryAPI()),
        display_(eglGetCurrentDisplay()),
        draw_(eglGetCurrentSurface(EGL_DRAW)),
        read_(eglGetCurrentSurface(EGL_READ)),
        context_(eglGetCurrentContext()) {}
  ~CurrentContextKeeper() {
    if (api_ != EGL_NONE) eglBindAPI(api_);
    if (display_ != EGL_NO_DISPLAY && context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, draw_, read_, context_);
    }
  }
  CurrentContextKeeper(const CurrentContextKeeper&) = delete;
  CurrentContextKeeper& operator=(const CurrentContextKeeper&) = delete;

 private:
  EGLenum api_;
  EGLDisplay display_;
  EGLSurface draw_, read_;
  EGLContext context_;
};

// An EGL display initialised for the probe, terminated after it when it is
// the probe's own.
class ProbeDisplay {
 public:
  explicit ProbeDisplay(const NativeDisplay& native) : terminate_(native.mayTerminate()) {
    if (!native.native()) return;
    display_ = eglGetPlatformDisplay(native.platform(), native.native(), nullptr);
    if (display_ != EGL_NO_DISPLAY && !eglInitialize(display_, nullptr, nullptr)) {
      display_ = EGL_NO_DISPLAY;
    }
  }
  ~ProbeDisplay() {
    if (display_ != EGL_NO_DISPLAY && terminate_) eglTerminate(display_);
  }
  ProbeDisplay(const ProbeDisplay&) = delete;
  ProbeDisplay& operator=(const ProbeDisplay&) = delete;

  EGLDisplay get() const { return display_; }
  bool hasExtension(const char* name) const {
    return extensionListed(eglQueryString(display_, EGL_EXTENSIONS), name);
  }

  // Mesa's name for the driver behind the display ("swrast", "iris", ...),
  // known without making a context; null where the query is not offered.
  const char* driverName() const {
    if (!hasExtension("EGL_MESA_query_driver")) return nullptr;
    auto query = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(
        eglGetProcAddress("eglGetDisplayDriverName"));
    return query ? query(display_) : nullptr;
  }

 private:
  static bool extensionListed(const char* list, const char* name) {
    if (!list) return false;
    const std::size_t n = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + n, name)) {
      if ((at == list || at[-1] == ' ') && (at[n] == ' ' || at[n] == '\0')) return true;
    }
    return false;
  }

  bool terminate_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
};

// A GLES 2 context made current on the probe's display (surfaceless where the
// display allows it, else on a 1 x 1 pbuffer), torn down in order.
class ProbeContext {
 public:
  explicit ProbeContext(const ProbeDisplay& display) : display_(display.get()) {
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return;
    const bool surfaceless = display.hasExtension("EGL_KHR_surfaceless_context");
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                       surfaceless ? EGL_DONT_CARE : EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display_, configAttributes, &config, 1, &count) || count < 1) return;
    if (!surfaceless) {
      const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
      surface_ = eglCreatePbufferSurface(display_, config, size);
      if (surface_ == EGL_NO_SURFACE) return;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
    if (context_ == EGL_NO_CONTEXT) return;
    current_ = eglMakeCurrent(display_, surface_, surface_, context_);
  }
  ~ProbeContext() {
    if (current_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  }
  ProbeContext(const ProbeContext&) = delete;
  ProbeContext& operator=(const ProbeContext&) = delete;

  // GL_RENDERER of the context, or nothing when none could be made current.
  std::optional<std::string> renderer() const {
    if (!current_) return std::nullopt;
    using GetString = const GLubyte* (*)(GLenum);
    auto getString = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    const GLubyte* text = getString ? getString(GL_RENDERER) : nullptr;
    if (!text) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text));
  }

 private:
  EGLDisplay display_;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool current_ = false;
};

const char* policyName(HardwareAcceleration choice) {
  return choice == HardwareAcceleration::Never ? "never" : "the engine's default";
}

}  // namespace

std::optional<std::string> probeDisplayGlRenderer() {
  const NativeDisplay native;
  const ProbeDisplay display(native);
  if (display.get() == EGL_NO_DISPLAY) return std::nullopt;
  // A software driver shows in its name already; making a context on it
  // would start the rasteriser's threads and compiler for nothing.
  if (const char* driver = display.driverName(); driver && isSoftwareRenderer(driver)) {
    return std::string(driver);
  }
  const CurrentContextKeeper keeper;
  return ProbeContext(display).renderer();
}

HardwareAcceleration decidedHardwareAcceleration() {
  static const HardwareAcceleration choice = [] {
    std::optional<std::string> renderer;
    const HardwareAcceleration decided =
        chooseHardwareAcceleration(std::getenv(kHardwareAccelerationVariable), [&] {
          renderer = probeDisplayGlRenderer();
          return renderer;
        });
    if (log::maxLevel() >= log::Level::Debug) {
      log::debug("fw::render", "hardware acceleration: " + std::string(policyName(decided)) +
                                   " (GL renderer: " + renderer.value_or("none") + ")");
    }
    return decided;
  }();
  return choice;
}

void applyRenderPolicy(WebKitSettings* settings) {
  if (decidedHardwareAcceleration() == HardwareAcceleration::Never) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

std::optional<std::string> softwareRenderingPageScript() {
  if (decidedHardwareAcceleration() != HardwareAcceleration::Never) return std::nullopt;
  // At document start the root element normally exists already; should it
  // not, it is marked as soon as the document has one.
  return std::string(R"JS((() => {
  const mark = () => {
    const root = document.documentElement;
    if (root) root.classList.add(")JS") +
         kSoftwareRenderingClass + R"JS(");
    return !!root;
  };
  if (!mark()) document.addEventListener("readystatechange", mark, { once: true });
})();)JS";
}

}  // namespace fw::gtk
