// world-tiles: cuts a whole-world picture into the map's tiles.
//
//   world-tiles --image FILE --out DIR [--max-zoom 3] [--quality 85]
//
// The picture is a plate carrée world (longitude −180…180 from left to right,
// latitude 90…−90 from top to bottom, twice as wide as high), such as NASA's
// Blue Marble. The tiles are the web map's usual grid (spherical Mercator,
// 256 × 256 pixels, 2^z × 2^z tiles at zoom z, x from the antimeridian
// eastwards, y from the north), written as DIR/z/x/y.jpg for every zoom from
// 0 to the highest. Each tile pixel takes the picture's colour at its own
// longitude and latitude, blended from the four nearest picture pixels.
// Exits 0 when every tile was written; otherwise says why and exits 1
// (2 for wrong arguments).

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kTile = 256;

// Owns one reference to a picture.
class Picture {
 public:
  explicit Picture(GdkPixbuf* pixbuf = nullptr) : pixbuf_(pixbuf) {}
  ~Picture() {
    if (pixbuf_) g_object_unref(pixbuf_);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  GdkPixbuf* get() const { return pixbuf_; }
  explicit operator bool() const { return pixbuf_ != nullptr; }

 private:
  GdkPixbuf* pixbuf_;
};

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

int fail(int code, const std::string& why) {
  std::cerr << "world-tiles: " << why << '\n';
  return code;
}

// Reads the source picture's pixels with bilinear blending, wrapping around in
// longitude and clamping at the poles.
class World {
 public:
  explicit World(GdkPixbuf* picture)
      : width_(gdk_pixbuf_get_width(picture)),
        height_(gdk_pixbuf_get_height(picture)),
        stride_(gdk_pixbuf_get_rowstride(picture)),
        channels_(gdk_pixbuf_get_n_channels(picture)),
        pixels_(gdk_pixbuf_read_pixels(picture)) {}

  void colourAt(double longitude, double latitude, guchar* out) const {
    const double x = (longitude + 180.0) / 360.0 * width_ - 0.5;
    const double y = std::clamp((90.0 - latitude) / 180.0 * height_ - 0.5, 0.0, height_ - 1.0);
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const int y1 = std::min(y0 + 1, height_ - 1);
    for (int c = 0; c < 3; ++c) {
      const double top = pixel(x0, y0, c) * (1 - fx) + pixel(x0 + 1, y0, c) * fx;
      const double bottom = pixel(x0, y1, c) * (1 - fx) + pixel(x0 + 1, y1, c) * fx;
      out[c] = static_cast<guchar>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }

 private:
  double pixel(int x, int y, int channel) const {
    x = ((x % width_) + width_) % width_;
    return pixels_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x) * channels_ + channel];
  }
  int width_, height_, stride_, channels_;
  const guint8* pixels_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string image, out;
  int maxZoom = 3, quality = 85;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* given = nullptr;
    if (arg == "--image" && (given = value())) image = given;
    else if (arg == "--out" && (given = value())) out = given;
    else if (arg == "--max-zoom" && (given = value())) maxZoom = std::atoi(given);
    else if (arg == "--quality" && (given = value())) quality = std::atoi(given);
    else return fail(2, "usage: world-tiles --image FILE --out DIR [--max-zoom 0-6] [--quality 1-100]");
  }
  if (image.empty() || out.empty()) return fail(2, "--image and --out are needed");
  if (maxZoom < 0 || maxZoom > 6) return fail(2, "--max-zoom must be 0 to 6");
  if (quality < 1 || quality > 100) return fail(2, "--quality must be 1 to 100");

  ErrorHolder loadError;
  Picture picture(gdk_pixbuf_new_from_file(image.c_str(), &loadError.error));
  if (!picture) return fail(1, "cannot read " + image + ": " + loadError.text());
  if (gdk_pixbuf_get_bits_per_sample(picture.get()) != 8 || gdk_pixbuf_get_n_channels(picture.get()) < 3) {
    return fail(1, image + " is not an 8-bit colour picture");
  }
  const World world(picture.get());

  Picture tile(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kTile, kTile));
  if (!tile) return fail(1, "out of memory");
  guchar* pixels = gdk_pixbuf_get_pixels(tile.get());
  const int stride = gdk_pixbuf_get_rowstride(tile.get());
  const std::string qualityText = std::to_string(quality);
  int written = 0;
  for (int z = 0; z <= maxZoom; ++z) {
    const int count = 1 << z;
    const double worldPixels = static_cast<double>(kTile) * count;
    for (int x = 0; x < count; ++x) {
      const fs::path column = fs::path(out) / std::to_string(z) / std::to_string(x);
      std::error_code ec;
      fs::create_directories(column, ec);
      if (ec) return fail(1, "cannot make " + column.string() + ": " + ec.message());
      for (int y = 0; y < count; ++y) {
        for (int py = 0; py < kTile; ++py) {
          // The pixel's centre, in the whole world's Mercator pixels.
          const double my = (y * kTile + py + 0.5) / worldPixels;
          const double latitude = std::atan(std::sinh(std::numbers::pi * (1 - 2 * my))) * 180.0 / std::numbers::pi;
          for (int px = 0; px < kTile; ++px) {
            const double longitude = (x * kTile + px + 0.5) / worldPixels * 360.0 - 180.0;
            world.colourAt(longitude, latitude, pixels + py * stride + px * 3);
          }
        }
        const fs::path file = column / (std::to_string(y) + ".jpg");
        ErrorHolder saveError;
        if (!gdk_pixbuf_save(tile.get(), file.c_str(), "jpeg", &saveError.error, "quality", qualityText.c_str(), nullptr)) {
          return fail(1, "cannot write " + file.string() + ": " + saveError.text());
        }
        ++written;
      }
    }
  }
  std::cout << "world-tiles: " << written << " tiles, zoom 0 to " << maxZoom << ", in " << out << '\n';
  return 0;
}
