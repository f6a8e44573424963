// The world picture cut into map tiles: each tile pixel shows the picture at
// its own longitude and latitude (spherical Mercator), on a picture whose
// colours tell the places apart.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

struct Rgb {
  int r, g, b;
};

// A 720 × 360 plate carrée world (half a degree a pixel): the western half
// red, the eastern half blue, except a green band from 50° to 60° north and
// a white antarctic cap south of 80°.
Rgb placeColour(double longitude, double latitude) {
  if (latitude < -80) return {255, 255, 255};
  if (latitude > 50 && latitude < 60) return {0, 255, 0};
  return longitude < 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
}


void writeWorld(const fs::path& file) {
  GdkPixbuf* world = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 720, 360);
  guchar* pixels = gdk_pixbuf_get_pixels(world);
  const int stride = gdk_pixbuf_get_rowstride(world);
  for (int y = 0; y < 360; ++y) {
    for (int x = 0; x < 720; ++x) {
      const Rgb c = placeColour(x / 2.0 - 180 + 0.25, 90 - y / 2.0 - 0.25);
      guchar* p = pixels + y * stride + x * 3;
      p[0] = static_cast<guchar>(c.r), p[1] = static_cast<guchar>(c.g), p[2] = static_cast<guchar>(c.b);
    }
  }
  gdk_pixbuf_save(world, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(world);
}

int run(const std::string& arguments, std::string* said = nullptr) {
  tolvar::testing::Scratch scratch{"tolvar-tiles"};
  const auto err = scratch / "err";
  const int status = std::system(("'" + std::string(std::getenv("TOLVAR_WORLD_TILES")) + "' " + arguments + " 2>'" +
                                  err.string() + "' >/dev/null").c_str());
  if (said) {
    std::ifstream in(err);
    said->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The colour at a longitude and latitude, read from the tiles of zoom z.
Rgb tileColour(const fs::path& tiles, int z, double longitude, double latitude) {
  const double n = std::pow(2.0, z);
  const double fx = (longitude + 180) / 360 * n;
  const double rad = latitude * M_PI / 180;
  const double fy = (1 - std::asinh(std::tan(rad)) / M_PI) / 2 * n;
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const auto file = tiles / std::to_string(z) / std::to_string(x) / (std::to_string(y) + ".jpg");
  GdkPixbuf* tile = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!tile) return {-1, -1, -1};
  EXPECT_EQ(gdk_pixbuf_get_width(tile), 256);
  EXPECT_EQ(gdk_pixbuf_get_height(tile), 256);
  const int px = static_cast<int>((fx - x) * 256), py = static_cast<int>((fy - y) * 256);
  const guchar* p = gdk_pixbuf_get_pixels(tile) + py * gdk_pixbuf_get_rowstride(tile) + px * gdk_pixbuf_get_n_channels(tile);
  Rgb c{p[0], p[1], p[2]};
  g_object_unref(tile);
  return c;
}

}  // namespace

TEST(WorldTiles, EachPlaceKeepsItsColourAtEveryZoom) {
  tolvar::testing::Scratch scratch{"tolvar-tiles"};
  const auto world = scratch / "world.png", tiles = scratch / "tiles";
  writeWorld(world);
  ASSERT_EQ(run("--image '" + world.string() + "' --out '" + tiles.string() + "' --max-zoom 3"), 0);
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tiles)) count += entry.path().extension() == ".jpg";
  EXPECT_EQ(count, 1 + 4 + 16 + 64);

  struct Place {
    const char* name;
    double longitude, latitude;
  };
  // Away from the colour edges by more than a zoom-0 pixel, so JPEG and the
  // blending at edges do not matter.
  const Place places[] = {
      {"Colombo (west is red, east blue)", 79.9, 6.9},
      {"Lima", -77.0, -12.0},
      {"Moscow, in the green band", 37.6, 55.5},
      {"Calgary, in the green band", -114.0, 55.0},
      {"London, above the band", -5.0, 64.0},
      {"near the map's southern edge, white", 20.0, -84.0},
  };
  for (const auto& place : places) {
    const Rgb want = placeColour(place.longitude, place.latitude);
    for (int z = 0; z <= 3; ++z) {
      SCOPED_TRACE(std::string(place.name) + " at zoom " + std::to_string(z));
      const Rgb got = tileColour(tiles, z, place.longitude, place.latitude);
      EXPECT_NEAR(got.r, want.r, 40);
      EXPECT_NEAR(got.g, want.g, 40);
      EXPECT_NEAR(got.b, want.b, 40);
    }
  }
}

TEST(WorldTiles, SaysWhyWhenItCannot) {
  tolvar::testing::Scratch scratch{"tolvar-tiles"};
  std::ofstream(scratch / "not-a-picture.jpg") << "words";
  struct Case {
    std::string arguments;
    int exit;
    const char* says;
  };
  const Case cases[] = {
      {"--image /nonexistent/earth.jpg --out '" + (scratch / "a").string() + "'", 1, "cannot read /nonexistent/earth.jpg"},
      {"--image '" + (scratch / "not-a-picture.jpg").string() + "' --out '" + (scratch / "b").string() + "'", 1, "cannot read"},
      {"--image x.jpg", 2, "--image and --out are needed"},
      {"--image x.jpg --out y --max-zoom 9", 2, "--max-zoom must be 0 to 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string said;
    EXPECT_EQ(run(c.arguments, &said), c.exit);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}
