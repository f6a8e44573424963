// Images held in the calling web view's resource table, and the closing of
// any resource of that table. Decoding runs on the task pool and the result
// is posted back to the event loop; each web view's decoded images share a
// budget (kImageBudgetBytes), which an image takes before its pixels are
// decoded.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "core_services.hpp"
#include "fw/bridge_limits.hpp"

namespace fw::gtk {

namespace {

using nlohmann::json;

// Largest image side accepted, in pixels.
constexpr std::uint64_t kMaxImageSide = 16384;
// Encoded bytes handed to the decoder at a time: a refused image stops
// after the chunk that told its size.
constexpr std::size_t kDecodeChunk = 4096;

std::string overBudget() {
  return "the images of this web view would take more than their " + describeBytes(kImageBudgetBytes) +
         " budget for decoded images";
}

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

// One decode on the task pool: what it reads, what it makes, and the call
// it answers back on the event loop.
struct Decode {
  AppImpl* app;
  Invocation call;
  std::string key;  // the argument an error names
  GRef<WebKitWebView> view;
  std::uint64_t generation;
  std::shared_ptr<ByteBudget> budget;
  std::optional<std::string> path;
  std::vector<std::uint8_t> bytes;
  // The result.
  std::shared_ptr<ImageResource> image;
  std::string error;
};

// The file's bytes, read without ever waiting on it: only a regular file of
// at most kMaxImageFileBytes is read.
bool readImageFile(Decode& d) {
  int fd = open(d.path->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    d.error = std::string("could not open the file: ") + std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = false;
  if (fstat(fd, &info) != 0) {
    d.error = std::string("could not read the file: ") + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    d.error = "not a regular file";
  } else if (std::uint64_t(info.st_size) > kMaxImageFileBytes) {
    d.error = "the file is larger than the " + describeBytes(kMaxImageFileBytes) + " an image file may take";
  } else {
    d.bytes.resize(std::size_t(info.st_size));
    std::size_t got = 0;
    ok = true;
    while (got < d.bytes.size()) {
      ssize_t n = read(fd, d.bytes.data() + got, d.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        d.error = std::string("could not read the file: ") + std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;  // the file got shorter
      got += std::size_t(n);
    }
    d.bytes.resize(got);
  }
  close(fd);
  return ok;
}

// Decodes `d.bytes`. The size the image declares is checked, and its pixels
// taken from the budget, before any pixel is decoded.
void decode(Decode& d) {
  if (d.path && !readImageFile(d)) return;
  if (d.bytes.empty()) {
    d.error = "expected the bytes of an image, got none";
    return;
  }
  struct Size {
    Decode* d;
    std::uint64_t reserved = 0;
    std::string refusal;
  } size{&d, 0, {}};
  auto loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(+[](GdkPixbufLoader*, int width, int height, gpointer p) {
                     auto* s = static_cast<Size*>(p);
                     if (s->reserved || !s->refusal.empty()) return;
                     if (width <= 0 || height <= 0 || std::uint64_t(width) > kMaxImageSide ||
                         std::uint64_t(height) > kMaxImageSide) {
                       s->refusal = "the image is too large (at most 16384 × 16384 pixels)";
                       return;
                     }
                     const std::uint64_t need = std::uint64_t(width) * std::uint64_t(height) * 4;
                     if (!s->d->budget->reserve(need)) {
                       s->refusal = overBudget();
                       return;
                     }
                     s->reserved = need;
                   }),
                   &size);
  GError* error = nullptr;
  bool written = true;
  for (std::size_t at = 0; at < d.bytes.size() && size.refusal.empty(); at += kDecodeChunk) {
    written = gdk_pixbuf_loader_write(loader.get(), d.bytes.data() + at, std::min(kDecodeChunk, d.bytes.size() - at),
                                      &error);
    if (!written) break;
  }
  // The loader is always closed, also after a failed or stopped write.
  GError* closeError = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written && !error ? &error : &closeError);
  if (closeError) g_error_free(closeError);
  std::string why = error ? error->message : "not an image";
  if (error) g_error_free(error);
  GdkPixbuf* decoded = written && closed && size.refusal.empty() ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (decoded) {
    // A decoder that told no size, or another one, is counted as it came out.
    const std::uint64_t actual =
        std::uint64_t(gdk_pixbuf_get_width(decoded)) * std::uint64_t(gdk_pixbuf_get_height(decoded)) * 4;
    if (actual != size.reserved) {
      d.budget->release(size.reserved);
      size.reserved = d.budget->reserve(actual) ? actual : 0;
      if (!size.reserved) size.refusal = overBudget();
    }
    if (size.reserved) d.image = fromPixbuf(decoded);
  }
  if (d.image) {
    d.image->budget = d.budget;
    d.image->reserved = size.reserved;
    return;
  }
  if (size.reserved) d.budget->release(size.reserved);
  if (!size.refusal.empty()) {
    d.error = size.refusal;
  } else if (decoded) {
    d.error = "unsupported pixel format";
  } else {
    d.error = (d.path ? "could not read the image: " : "could not decode the image: ") + why;
  }
}

Answer store(AppImpl& app, const Invocation& call, std::string_view key, std::shared_ptr<Resource> r) {
  WebKitWebView* view = callerView(app, call);
  if (!view) return unexpected(Args(call).invalid(key, "the calling web view is gone"));
  return json(viewState(view).add(std::move(r)));
}

// Hands the decode to the task pool; the call is answered from the event
// loop when it is done, if the document that asked is still there.
void startDecode(AppImpl& app, Invocation call, std::string key, std::optional<std::string> path,
                 std::vector<std::uint8_t> bytes) {
  WebKitWebView* view = callerView(app, call);
  if (!view) return call.reject(Args(call).invalid(key, "the calling web view is gone").message);
  auto& state = viewState(view);
  auto* d = new Decode{&app,           std::move(call), std::move(key), GRef<WebKitWebView>::retain(view),
                       state.generation, state.images,  std::move(path), std::move(bytes), nullptr, {}};
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult*, gpointer data) {
        std::unique_ptr<Decode> d(static_cast<Decode*>(data));
        Args args(d->call);
        const bool present = g_object_get_data(G_OBJECT(d->view.get()), "fw-window") != nullptr;
        if (!present || viewState(d->view.get()).generation != d->generation)
          return d->call.reject(args.invalid(d->key, "the calling page is gone").message);
        if (!d->image) return d->call.reject(args.invalid(d->key, d->error).message);
        d->call.resolve(json(viewState(d->view.get()).add(std::move(d->image))));
      },
      d);
  g_task_set_task_data(task, d, nullptr);
  g_task_run_in_thread(task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
    decode(*static_cast<Decode*>(data));
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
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
  WebKitWebView* view = callerView(app, call);
  if (!view) return unexpected(args.invalid("rgba", "the calling web view is gone"));
  auto budget = viewState(view).images;
  if (!budget->reserve(rgba.size())) return unexpected(args.invalid("rgba", overBudget()));
  auto image = std::make_shared<ImageResource>();
  image->budget = budget;
  image->reserved = rgba.size();
  image->rgba = std::move(rgba);
  image->width = static_cast<std::uint32_t>(width);
  image->height = static_cast<std::uint32_t>(height);
  return store(app, call, "rgba", std::move(image));
}

void fromBytes(AppImpl& app, Invocation call) {
  Args args(call);
  auto bytes = args.bytes("bytes");
  if (!bytes) return call.reject(bytes.error().message);
  if (bytes->empty()) return call.reject(args.invalid("bytes", "expected the bytes of an image, got none").message);
  startDecode(app, std::move(call), "bytes", std::nullopt, std::move(*bytes));
}

void fromPath(AppImpl& app, Invocation call) {
  Args args(call);
  auto path = args.string("path");
  if (!path) return call.reject(path.error().message);
  if (path->empty() || path->front() != '/')
    return call.reject(args.invalid("path", "expected an absolute path").message);
  startDecode(app, std::move(call), "path", std::move(*path), {});
}

// The pixels as base64 text (4 characters for every 3 bytes), refused when
// the answer would not fit in one bridge message.
Answer rgba(AppImpl& app, const Invocation& call) {
  FW_TRY(r, findResource(app, call, "rid", "image"));
  const auto& image = static_cast<ImageResource&>(*r);
  const std::uint64_t encoded = (image.rgba.size() + 2) / 3 * 4;
  // The reply's envelope: {"ok":"…"}
  if (encoded + 16 > kMaxBridgeMessageBytes)
    return unexpected(Args(call).invalid(
        "rid", "the image's " + std::to_string(image.rgba.size()) + " bytes take " + std::to_string(encoded) +
                   " bytes as base64, more than a bridge message may carry (" +
                   describeBytes(kMaxBridgeMessageBytes) + ")"));
  GOwned<gchar> text(g_base64_encode(image.rgba.data(), image.rgba.size()));
  return json(std::string(text.get() ? text.get() : ""));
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

class ImageService final : public Service {
 public:
  std::string_view name() const override { return "image"; }
  bool handles(std::string_view c) const override {
    return c == "new" || c == "from_bytes" || c == "from_path" || c == "rgba" || c == "size";
  }
  void invoke(App& base, Invocation call) override {
    auto& app = static_cast<AppImpl&>(base);
    if (call.command == "from_bytes") return fromBytes(app, std::move(call));
    if (call.command == "from_path") return fromPath(app, std::move(call));
    Answer answer = call.command == "new" ? newImage(app, call) : call.command == "rgba" ? rgba(app, call) : size(app, call);
    if (answer) {
      call.resolve(std::move(answer).value());
    } else {
      call.reject(answer.error().message);
    }
  }
};

}  // namespace

std::unique_ptr<Service> makeImageService() { return std::make_unique<ImageService>(); }

std::unique_ptr<Service> makeResourcesService() {
  return std::make_unique<TableService>("resources",
                                        std::map<std::string, TableService::Handler, std::less<>>{{"close", close}});
}

}  // namespace fw::gtk
