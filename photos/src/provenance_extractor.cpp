// The provenance record of a photograph: header and preview through libvips, camera tags from
// the raw EXIF block through the exiv2 adapter, the digest through the base module.
#include <cctype>
#include <string_view>

#include "commented_source.hpp"
#include "decode_budget.hpp"
#include "decode_here.hpp"
#include "exif_reader.hpp"
#include "jpeg_data_check.hpp"
#include "media_probe.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/photos/provenance_extractor.hpp"
#include "unfillable_claim.hpp"
#include "vips_support.hpp"

namespace orvale::photos::detail {
namespace {

constexpr int kPreviewMaxPixelSize = 512;
constexpr int kPreviewQuality = 70;

}  // namespace
}  // namespace orvale::photos::detail

namespace orvale::photos::ProvenanceExtractor {
namespace {

using detail::kPreviewMaxPixelSize;

// South and west are negative only for the exact references "S" and "W"; both coordinates or
// neither.
std::optional<Coordinate> parseGPS(const detail::CameraTags& tags) {
  if (!tags.gpsLatitude || !tags.gpsLongitude) return std::nullopt;
  Coordinate position{*tags.gpsLatitude, *tags.gpsLongitude};
  if (tags.gpsLatitudeRef == "S") position.latitude = -position.latitude;
  if (tags.gpsLongitudeRef == "W") position.longitude = -position.longitude;
  return position;
}

// An upright JPEG of at most 512 pixels on its longest side, never enlarged; none when the
// image cannot be decoded whole or its loader's work exceeds the decode budget (the picture's own
// thumbnail has said so in the log). `header` is the image's header, read. Its decoder's failures
// are told to `log` for `name`.
std::optional<std::vector<std::uint8_t>> makeThumbnail(std::span<const std::uint8_t> imageData, const VipsImage* header,
                                                       const std::string& name,
                                                       const std::shared_ptr<base::LogSink>& log,
                                                       std::stop_token stop) {
  const detail::PictureFile file = detail::pictureFileOf(imageData);
  if (detail::refusedAsUnfillable(file, {}, nullptr)) return std::nullopt;
  // The bytes cross to the decoder in a memory file of their own.
  const std::int64_t working = detail::decodeBytes(header, file, 0);
  const auto asked = detail::decodeRequest(working,
                                           working + std::int64_t{kPreviewMaxPixelSize} * kPreviewMaxPixelSize * 4 * 2 +
                                               static_cast<std::int64_t>(imageData.size()),
                                           {}, nullptr);
  auto lease = detail::admitDecodeRequest(asked, stop);
  if (!lease) return std::nullopt;
  detail::DecodeOrder order;
  order.kind = detail::DecodeKind::preview;
  order.width = order.height = kPreviewMaxPixelSize;
  order.pixels = std::int64_t{vips_image_get_width(header)} * vips_image_get_height(header);
  order.headersWarned = file.headersWarned() ? 1 : 0;
  const auto decoded = detail::decodeInDecoder(imageData, order, name, log, stop, lease);
  std::vector<std::uint8_t> bytes;
  if (!decoded || !detail::readResult(*decoded, bytes) || bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace

ImportedAssetData extract(std::span<const std::uint8_t> imageData, const std::optional<std::string>& localIdentifier,
                          const std::optional<std::string>& originalFilename, const std::optional<Date>& captureDate,
                          const std::optional<Coordinate>& location, std::stop_token stop,
                          const std::shared_ptr<base::LogSink>& log) {
  ImportedAssetData record;
  record.localIdentifier = localIdentifier;
  record.originalFilename = originalFilename;
  record.sha256 = base::sha256Hex(imageData);
  record.fileByteSize = static_cast<int64_t>(imageData.size());

  std::optional<Date> exifDate;
  std::optional<Coordinate> exifPosition;
  if (!imageData.empty()) {
    detail::startVips();
    const auto commented = detail::withExcessCommentedOut(imageData);
    const std::span<const std::uint8_t> decoded = commented ? std::span<const std::uint8_t>(*commented) : imageData;
    // Reads the header only; the pixels are decoded by the preview alone.
    detail::VipsImagePtr image(vips_image_new_from_buffer(decoded.data(), decoded.size(), "", nullptr));
    if (image) {
      record.pixelWidth = vips_image_get_width(image.get());
      record.pixelHeight = vips_image_get_height(image.get());
      const void* block = nullptr;
      size_t blockSize = 0;
      int orientation = 0;
      if (vips_image_get_typeof(image.get(), VIPS_META_EXIF_NAME) != 0 &&
          vips_image_get_blob(image.get(), VIPS_META_EXIF_NAME, &block, &blockSize) == 0) {
        auto tags = detail::readCameraTags(static_cast<const std::uint8_t*>(block), blockSize);
        record.cameraMake = tags.make;
        record.cameraModel = tags.model;
        // The tag as stored: the decoder's own field is clamped into 1 to 8, and HEIF decoders,
        // which turn pictures by the container's transforms, report none.
        record.exifOrientation = tags.orientation;
        exifDate = detail::exifDate(tags.captureTime);
        exifPosition = parseGPS(tags);
      } else if (vips_image_get_typeof(image.get(), VIPS_META_ORIENTATION) != 0 &&
                 vips_image_get_int(image.get(), VIPS_META_ORIENTATION, &orientation) == 0) {
        record.exifOrientation = orientation;  // a TIFF states it in its own header
      }
      // A header that claims more pixels than any decode may have gets no preview.
      if (detail::withinPixelCap(image.get())) {
        const std::string name = localIdentifier.value_or(originalFilename.value_or("a photograph"));
        record.thumbnailData = makeThumbnail(decoded, image.get(), name, log, stop);
      }
    } else {
      vips_error_clear();
    }
  }

  record.captureDate = captureDate ? captureDate : exifDate;
  if (auto position = location ? location : exifPosition) {
    record.gpsLatitude = position->latitude;
    record.gpsLongitude = position->longitude;
  }
  return record;
}

}  // namespace orvale::photos::ProvenanceExtractor

namespace orvale::photos::detail {

std::optional<std::vector<std::uint8_t>> previewHere(int fd, bool headersWarned) {
  // The loader reports a warning only when the pixels are computed: each attempt encodes.
  const auto attempt = [fd](const char* options) -> std::optional<std::vector<std::uint8_t>> {
    VipsImage* raw = nullptr;
    const VipsSourcePtr source = stoppableSourceFromStart(fd, {});
    if (!source || vips_thumbnail_source(source.get(), &raw, kPreviewMaxPixelSize, "height", kPreviewMaxPixelSize,
                                         "size", VIPS_SIZE_DOWN, "option_string", options, nullptr) != 0) {
      vips_error_clear();
      return std::nullopt;
    }
    VipsImagePtr thumbnail(raw);
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_jpegsave_buffer(thumbnail.get(), &buffer, &length, "Q", kPreviewQuality, "strip", TRUE, nullptr) != 0) {
      vips_error_clear();
      return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    return bytes;
  };
  return decodeWhole(
      attempt, [fd] { return jpegDataWhole(fd, {}); }, headersWarned);
}

}  // namespace orvale::photos::detail
