/*
 * Encodes a picture of four coloured quadrants as an HEVC-coded HEIF file through libheif, with
 * the display orientation stored in the container and a raw EXIF block attached. phoneStyleHeic
 * builds that block with exiv2 from a make, a model, the orientation and an optional capture date.
 * heicWithExifBlock passes a given block with orientation 1. Both go through heicWithBlock, which
 * holds each libheif object under its own deleter so that any failing step returns none without
 * leaking, and which gathers the output through appendTo.
 */
#include <libheif/heif.h>

#include <exiv2/exiv2.hpp>
#include <memory>

#include "orvale/testing/quadrant_fixtures.hpp"

namespace orvale::testkit {
namespace {

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncoderRelease {
  void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct OptionsFree {
  void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

// libheif's writer callback: each call appends one piece of the file to the Bytes passed as the
// user pointer, and reporting Ok lets heif_context_write go on.
heif_error appendTo(heif_context*, const void* data, size_t size, void* out) {
  auto* bytes = static_cast<Bytes*>(out);
  bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

namespace {

// The quadrants encoded as HEIC, turned for display by `orientation`, with the raw EXIF block.
std::optional<Bytes> heicWithBlock(int width, int height, int orientation, const Bytes& exifBlock) {
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  heif_image* rawImage = nullptr;
  // Any non-zero error code gives none.
  if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage).code) {
    return std::nullopt;
  }
  std::unique_ptr<heif_image, ImageRelease> image(rawImage);
  if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code) return std::nullopt;
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  // Red, green, blue and white quadrants, as quadrantImage stores them.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool left = x < width / 2, top = y < height / 2;
      // Rows advance by the plane's stride, which may be wider than width × 3 bytes.
      std::uint8_t* pixel = plane + y * stride + x * 3;
      // Top left comes out red (255,0,0), top right green, bottom left blue, and bottom right gets
      // all three, so it is white; with width 5, columns 0 and 1 count as left.
      pixel[0] = (top && left) || (!top && !left) ? 255 : 0;
      pixel[1] = (top && !left) || (!top && !left) ? 255 : 0;
      pixel[2] = (!top && left) || (!top && !left) ? 255 : 0;
    }
  }
  heif_encoder* rawEncoder = nullptr;
  // Gives none when libheif offers no HEVC encoder on this machine.
  if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code) {
    return std::nullopt;
  }
  std::unique_ptr<heif_encoder, EncoderRelease> encoder(rawEncoder);
  heif_encoder_set_lossy_quality(encoder.get(), 95);
  std::unique_ptr<heif_encoding_options, OptionsFree> options(heif_encoding_options_alloc());
  // EXIF orientations 1 to 8 map one to one onto libheif's enum; the stored pixels are not turned.
  options->image_orientation = static_cast<heif_orientation>(orientation);  // irot and imir boxes
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle).code) {
    return std::nullopt;
  }
  std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);

  // The block is tied to the handle of the encoded image, so it can only be added after encoding.
  if (heif_context_add_exif_metadata(context.get(), handle.get(), exifBlock.data(), static_cast<int>(exifBlock.size()))
          .code) {
    return std::nullopt;
  }
  Bytes bytes;
  // Writer API version 1, with appendTo collecting every piece into bytes.
  heif_writer writer{1, &appendTo};
  if (heif_context_write(context.get(), &writer, &bytes).code) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<Bytes> phoneStyleHeic(int width, int height, int orientation,
                                    const std::optional<std::string>& dateTimeOriginal) {
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Orvale";
  exif["Exif.Image.Model"] = "Fixture Phone";
  exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
  if (dateTimeOriginal) exif["Exif.Photo.DateTimeOriginal"] = *dateTimeOriginal;
  Exiv2::Blob block;
  // Little-endian TIFF bytes whose orientation repeats the one that heicWithBlock writes into the
  // container.
  Exiv2::ExifParser::encode(block, Exiv2::littleEndian, exif);
  return heicWithBlock(width, height, orientation, Bytes(block.begin(), block.end()));
}

std::optional<Bytes> heicWithExifBlock(int width, int height, const Bytes& exifBlock) {
  // Orientation 1 keeps the quadrants upright in the container, whatever orientation the given
  // block states.
  return heicWithBlock(width, height, 1, exifBlock);
}

}  // namespace orvale::testkit
