/*
 * Assembles Tolvar's fixed application context from literals and compiled-in data. buildAppContext
 * fills identity, the one window from mainWindowDefinition, build and bundle settings, wraps the
 * given asset parts, loads the window icon with loadDefaultWindowIcon, fills package metadata and
 * last builds the command authority from the permission catalogue and allowed command table. A
 * literal that fails to parse stops the program through panic, while a missing icon only logs a
 * warning and leaves the context without one.
 */
#include "tolvar/config/app_context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "fw/log.hpp"
#include "fw/panic.hpp"
#include "tolvar/config/permissions.hpp"

namespace tolvar::config {

namespace {

// Largest icon edge accepted; asking for more in either dimension gives no icon before any image
// is decoded.
constexpr std::uint32_t kLargestIcon = 1024;

// Unwraps a Result or panics with "<what>: <error message>"; in this file it is applied only to
// fixed literals.
template <class T>
T parsedOrFatal(fw::Result<T> result, std::string_view what) {
  if (!result) fw::panic(std::string(what) + ": " + result.error().message);
  return std::move(result).value();
}

}  // namespace

fw::WindowDefinition mainWindowDefinition() {
  fw::WindowDefinition def;
  def.label = "main";
  def.create = false;
  def.url = fw::AppPath{"index.html"};
  def.title = "Tolvar AI";
  def.width = 1280;
  def.height = 820;
  def.minWidth = 900;
  def.minHeight = 600;
  def.center = true;
  return def;
}

std::optional<fw::Image> loadDefaultWindowIcon(int systemWidth, int systemHeight,
                                               std::span<const IconResource> resources) {
  // Sizes of 0 or less fall back to 32; buildAppContext passes systemIconWidth and
  // systemIconHeight, which return 0, so the icon is built at 32 × 32.
  const auto width = static_cast<std::uint32_t>(systemWidth > 0 ? systemWidth : 32);
  const auto height = static_cast<std::uint32_t>(systemHeight > 0 ? systemHeight : 32);
  if (width > kLargestIcon || height > kLargestIcon) return std::nullopt;

  // The smallest image at least as large as asked for, else the largest.
  const IconResource* chosen = nullptr;
  // Keeps the smallest image that covers the larger asked edge, else the largest seen. With sizes
  // 32, 128, 256: asking 32 keeps 32; asking 200 goes 32, 128, 256; asking 300 also ends at 256.
  for (const auto& r : resources) {
    // Empty images are skipped, so when every image is empty nothing is chosen.
    if (r.png.empty()) continue;
    if (!chosen || (chosen->size < std::max(width, height) && r.size > chosen->size) ||
        (r.size >= std::max(width, height) && r.size < chosen->size))
      chosen = &r;
  }
  if (!chosen) return std::nullopt;

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  // Both write and close must succeed before the pixbuf is taken; that pixbuf belongs to the
  // loader, so only the scaled copy and the loader are unreferenced.
  bool ok = gdk_pixbuf_loader_write(loader, chosen->png.data(), chosen->png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<fw::Image> image;
  // Only full-colour images with transparency make a window icon.
  if (decoded && gdk_pixbuf_get_has_alpha(decoded) && gdk_pixbuf_get_n_channels(decoded) == 4 &&
      gdk_pixbuf_get_bits_per_sample(decoded) == 8) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(decoded, static_cast<int>(width), static_cast<int>(height),
                                                GDK_INTERP_BILINEAR);
    if (scaled) {
      fw::Image out;
      out.width = width;
      out.height = height;
      // Output rows are packed at width × 4 bytes while the pixbuf's rowstride may be larger with
      // padding, so rows are copied one at a time: 32 wide gives 128 bytes per row.
      out.rgba.resize(std::size_t{width} * height * 4);
      const guint8* pixels = gdk_pixbuf_read_pixels(scaled);
      const int stride = gdk_pixbuf_get_rowstride(scaled);
      for (std::uint32_t y = 0; y < height; ++y)
        std::copy_n(pixels + static_cast<std::size_t>(y) * stride, width * 4, out.rgba.begin() + y * width * 4);
      image = std::move(out);
      g_object_unref(scaled);
    }
  }
  g_object_unref(loader);
  return image;
}

fw::AppContext buildAppContext(const fw::AssetTableParts& assets) {
  fw::AppContext ctx;
  fw::EmbeddedConfig& config = ctx.config;

  config.productName = "Tolvar";
  config.mainBinaryName = "Tolvar";
  config.version = "0.1.0";
  config.identifier = "com.moxalabs.tolvarai.desktop";

  config.app.windows.push_back(mainWindowDefinition());
  config.app.security = fw::SecurityConfig{};  // no content-security policy
  config.app.trayIcon = false;
  config.app.withGlobalApi = false;

  config.build.devUrl = parsedOrFatal(fw::Url::parse("http://localhost:3000"), "invalid development-server URL");
  config.build.frontendDist = fw::FrontendDist{std::string("../dist")};

  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.bundle.windows.webviewInstallMode = fw::DownloadBootstrapper{true};

  // The context owns its own EmbeddedAssets built from the parts passed in.
  ctx.assets = std::make_unique<fw::EmbeddedAssets>(assets);

  // A missing icon is not fatal: defaultWindowIcon stays empty and one warning line is logged.
  ctx.defaultWindowIcon = loadDefaultWindowIcon(systemIconWidth(), systemIconHeight(), iconResources());
  if (!ctx.defaultWindowIcon)
    fw::log::warn("fw", "failed to load the default window icon from the application icon resource: no usable image");

  ctx.packageInfo.name = "Tolvar";
  ctx.packageInfo.version = parsedOrFatal(fw::parseSemVer("0.1.0"), "invalid package version");
  ctx.packageInfo.authors = "Moxa Labs";
  ctx.packageInfo.description = "Tolvar AI desktop app";
  ctx.packageInfo.packageName = "tolvar-desktop";

  fw::ResolvedTables tables;
  tables.allowedTable = buildAllowedCommands();
  // The authority takes the manifests and the allowed table; the denied and scope tables stay
  // empty and appManifestPresent stays false, as ResolvedTables defaults them.
  ctx.authority = fw::newCommandAuthority(buildPermissionManifests(), std::move(tables));
  return ctx;
}

}  // namespace tolvar::config
