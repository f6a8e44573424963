// Images held in the calling web view's resource table, and the closing of
// any resource of that table.

#include <limits>

#include "core_services.hpp"

namespace fw::gtk {

namespace {

using nlohmann::json;

// Largest image side accepted, in pixels.
constexpr std::uint64_t kMaxImageSide = 16384;

// RGBA bytes of a decoded image, with an opaque alpha added when it has none.
std::shared_ptr<ImageResource> fromPixbuf(GdkPixbuf* decoded) {
  auto pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_get_has_alpha(decoded) ? GDK_PIXBUF(g_object_ref(decoded))
                                                                          : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4)
    return nullptr;
  auto image = std::make_shared<ImageResource>();
  image->width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get()));
  image->height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get()));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  image->rgba.reserve(std::size_t{image->width} * image->height * 4);
  for (std::uint32_t row = 0; row < image->height; ++row) {
    const guint8* line = pixels + std::size_t(row) * stride;
    image->rgba.insert(image->rgba.end(), line, line + std::size_t{image->width} * 4);
  }
  return image;
}

Answer store(AppImpl& app, const Invocation& call, std::string_view key, std::shared_ptr<Resource> r) {
  WebKitWebView* view = callerView(app, call);
  if (!view) return unexpected(Args(call).invalid(key, "the calling web view is gone"));
  return json(viewState(view).add(std::move(r)));
}

Answer newImage(AppImpl& app, const Invocation& call) {
  Args args(call);
  FW_TRY(width, args.unsignedInt("width"));
  FW_TRY(height, args.unsignedInt("height"));
  if (width == 0 || width > kMaxImageSide) return unexpected(args.invalid("width", "expected 1 to 16384 pixels"));
  if (height == 0 || height > kMaxImageSide) return unexpected(args.invalid("height", "expected 1 to 16384 pixels"));
  FW_TRY(rgba, args.bytes("rgba"));
  if (rgba.size() != width * height * 4)
    return unexpected(args.invalid("rgba", "expected width × height × 4 = " + std::to_string(width * height * 4) +
                                               " bytes, got " + std::to_string(rgba.size())));
  auto image = std::make_shared<ImageResource>();
  image->rgba = std::move(rgba);
  image->width = static_cast<std::uint32_t>(width);
  image->height = static_cast<std::uint32_t>(height);
  return store(app, call, "rgba", std::move(image));
}

Answer fromBytes(AppImpl& app, const Invocation& call) {
  Args args(call);
  FW_TRY(bytes, args.bytes("bytes"));
  if (bytes.empty()) return unexpected(args.invalid("bytes", "expected the bytes of an image, got none"));
  auto loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  // An image that declares a size beyond the limit is refused before its
  // pixels are allocated (it is decoded at 1 × 1 instead).
  bool tooLarge = false;
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, int width, int height, gpointer flag) {
                     if (std::uint64_t(width) > kMaxImageSide || std::uint64_t(height) > kMaxImageSide) {
                       *static_cast<bool*>(flag) = true;
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                     }
                   }),
                   &tooLarge);
  GError* error = nullptr;
  GError* closeError = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
  // The loader is always closed, also after a failed write.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : &closeError);
  if (closeError) g_error_free(closeError);
  const bool ok = written && closed;
  std::string why = error ? error->message : "not an image";
  if (error) g_error_free(error);
  GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!decoded) return unexpected(args.invalid("bytes", "could not decode the image: " + why));
  if (tooLarge) return unexpected(args.invalid("bytes", "the image is too large"));
  auto image = fromPixbuf(decoded);
  if (!image) return unexpected(args.invalid("bytes", "unsupported pixel format"));
  return store(app, call, "bytes", std::move(image));
}

Answer fromPath(AppImpl& app, const Invocation& call) {
  Args args(call);
  FW_TRY(path, args.string("path"));
  if (path.empty() || path.front() != '/') return unexpected(args.invalid("path", "expected an absolute path"));
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height))
    return unexpected(args.invalid("path", "not an image file"));
  if (std::uint64_t(width) > kMaxImageSide || std::uint64_t(height) > kMaxImageSide)
    return unexpected(args.invalid("path", "the image is too large"));
  GError* error = nullptr;
  auto decoded = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), &error));
  std::string why = error ? error->message : "not an image";
  if (error) g_error_free(error);
  if (!decoded) return unexpected(args.invalid("path", "could not read the image: " + why));
  auto image = fromPixbuf(decoded.get());
  if (!image) return unexpected(args.invalid("path", "unsupported pixel format"));
  return store(app, call, "path", std::move(image));
}

Answer rgba(AppImpl& app, const Invocation& call) {
  FW_TRY(r, findResource(app, call, "rid", "image"));
  return json(static_cast<ImageResource&>(*r).rgba);
}

Answer size(AppImpl& app, const Invocation& call) {
  FW_TRY(r, findResource(app, call, "rid", "image"));
  const auto& image = static_cast<ImageResource&>(*r);
  return json{{"width", image.width}, {"height", image.height}};
}

Answer close(AppImpl& app, const Invocation& call) {
  FW_TRY(r, findResource(app, call, "rid"));
  FW_TRY(rid, Args(call).unsignedInt("rid"));
  viewState(callerView(app, call)).resources.erase(rid);
  return json(nullptr);
}

}  // namespace

std::unique_ptr<Service> makeImageService() {
  return std::make_unique<TableService>("image", std::map<std::string, TableService::Handler, std::less<>>{
                                                     {"new", newImage},
                                                     {"from_bytes", fromBytes},
                                                     {"from_path", fromPath},
                                                     {"rgba", rgba},
                                                     {"size", size},
                                                 });
}

std::unique_ptr<Service> makeResourcesService() {
  return std::make_unique<TableService>("resources",
                                        std::map<std::string, TableService::Handler, std::less<>>{{"close", close}});
}

}  // namespace fw::gtk
