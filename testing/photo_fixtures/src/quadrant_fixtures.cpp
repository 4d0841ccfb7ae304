/*
 * Builds images split into four solid-coloured quadrants and reads such images back as a
 * four-letter colour string. quadrantImage tiles four half-size solid images in a 2x2 grid and
 * encodes them through libvips in the format the suffix picks. readQuadrants samples one pixel at
 * the centre of each quadrant of a file. readQuadrantsAsShown does the same after vips_autorot
 * turns the image upright by its orientation metadata. Every libvips image is held in an Image, so
 * it is released on both the normal and the throwing paths.
 */
#include <vips/vips.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "orvale/testing/quadrant_fixtures.hpp"
#include "vips_image.hpp"

namespace orvale::testkit {
namespace {

using libvips::Image;

// Takes ownership of what a libvips operation made, or throws when it failed.
Image made(int status, VipsImage* image, const char* what) {
  // The libvips error buffer is cleared so this failure's text does not linger into a later
  // message. On failure the output is never wrapped.
  if (status != 0) {
    vips_error_clear();
    throw std::runtime_error(what);
  }
  return Image(image);
}

Image solid(int width, int height, double r, double g, double b) {
  VipsImage* out = nullptr;
  int status = vips_black(&out, width, height, "bands", 3, nullptr);
  Image black = made(status, out, "black");
  // vips_linear computes input times scale plus offset per band. A zero scale on black leaves
  // exactly the offset, which is the requested colour; the cast then makes it 8-bit.
  double scale[3] = {0, 0, 0};
  double colour[3] = {r, g, b};
  status = vips_linear(black.get(), &out, scale, colour, 3, nullptr);
  Image tinted = made(status, out, "linear");
  status = vips_cast_uchar(tinted.get(), &out, nullptr);
  return made(status, out, "cast");
}

// Names a sampled pixel by the first reference colour it lies within 60 of on all three bands. For
// example, (230, 30, 20) gives 'R' and (128, 128, 128) gives '?'.
char nameOf(const double* pixel) {
  auto near = [&](double r, double g, double b) {
    return std::fabs(pixel[0] - r) < 60 && std::fabs(pixel[1] - g) < 60 && std::fabs(pixel[2] - b) < 60;
  };
  if (near(255, 0, 0)) return 'R';
  if (near(0, 255, 0)) return 'G';
  if (near(0, 0, 255)) return 'B';
  if (near(255, 255, 255)) return 'W';
  return '?';
}

}  // namespace

std::optional<Bytes> quadrantImage(int width, int height, const std::string& suffix) {
  libvips::start();
  // Odd sizes lose a pixel: a width of 101 makes 50-wide tiles and a 100-wide picture.
  const int w = width / 2;
  const int h = height / 2;
  Image tiles[4] = {solid(w, h, 255, 0, 0), solid(w, h, 0, 255, 0), solid(w, h, 0, 0, 255), solid(w, h, 255, 255, 255)};
  VipsImage* joined = nullptr;
  VipsImage* parts[4] = {tiles[0].get(), tiles[1].get(), tiles[2].get(), tiles[3].get()};
  // Two tiles across puts red and green on the top row and blue and white below.
  int status = vips_arrayjoin(parts, &joined, 4, "across", 2, nullptr);
  Image picture = made(status, joined, "arrayjoin");
  void* buffer = nullptr;
  size_t length = 0;
  // "strip" drops metadata. A save that fails, for instance for a suffix libvips cannot write,
  // yields nullopt instead of throwing.
  if (vips_image_write_to_buffer(picture.get(), suffix.c_str(), &buffer, &length, "strip", TRUE, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  Bytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
  // The buffer comes from libvips' GLib allocator, so g_free releases it once the bytes are
  // copied.
  g_free(buffer);
  return bytes;
}

namespace {

QuadrantReading quadrantsOf(VipsImage* image, const std::filesystem::path& file) {
  QuadrantReading reading{vips_image_get_width(image), vips_image_get_height(image), ""};
  // Quarter and three-quarter positions are the quadrant centres. The loops read top-left,
  // top-right, bottom-left, bottom-right, so an untouched picture from quadrantImage reads "RGBW".
  const int xs[2] = {reading.width / 4, reading.width * 3 / 4};
  const int ys[2] = {reading.height / 4, reading.height * 3 / 4};
  for (int y : ys) {
    for (int x : xs) {
      double* pixel = nullptr;
      int bands = 0;
      // An image with fewer than three bands counts as unreadable too. pixel is freed on this path
      // as well.
      if (vips_getpoint(image, &pixel, &bands, x, y, nullptr) != 0 || bands < 3) {
        vips_error_clear();
        g_free(pixel);
        throw std::runtime_error("cannot read a pixel of " + file.string());
      }
      reading.colours += nameOf(pixel);
      g_free(pixel);
    }
  }
  return reading;
}

Image loaded(const std::filesystem::path& file) {
  libvips::start();
  VipsImage* image = vips_image_new_from_file(file.c_str(), nullptr);
  if (!image) {
    vips_error_clear();
    throw std::runtime_error("cannot read " + file.string());
  }
  return Image(image);
}

}  // namespace

QuadrantReading readQuadrants(const std::filesystem::path& file) { return quadrantsOf(loaded(file).get(), file); }

QuadrantReading readQuadrantsAsShown(const std::filesystem::path& file) {
  Image image = loaded(file);
  VipsImage* upright = nullptr;
  const int status = vips_autorot(image.get(), &upright, nullptr);
  // The Image returned by made lives until the full expression ends, so the rotated image stays
  // valid throughout quadrantsOf.
  return quadrantsOf(made(status, upright, "autorot").get(), file);
}

}  // namespace orvale::testkit
