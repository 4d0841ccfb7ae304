// Pictures of library files for display: photographs through libvips, videos from a frame.
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "decode_budget.hpp"
#include "decode_here.hpp"
#include "jpeg_data_check.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/image_decoder.hpp"
#include "unfillable_claim.hpp"
#include "video_frame.hpp"
#include "vips_support.hpp"

namespace orvale::photos {
namespace {

using detail::VipsImagePtr;

// Full images are shrunk on load to what a screen can show; smaller ones keep their own size.
constexpr int kMaxFullImageEdge = 8192;

// Replaces image by the result of one vips operation; false (and image untouched) on failure.
bool replaceWith(VipsImagePtr& image, const std::function<int(VipsImage*, VipsImage**)>& operation) {
  VipsImage* out = nullptr;
  if (operation(image.get(), &out) != 0) {
    vips_error_clear();
    return false;
  }
  image.reset(out);
  return true;
}

// Computes the pipeline into 8-bit sRGB with alpha. Requesting stop kills the computation.
std::optional<RGBAImage> computeRGBA(VipsImagePtr image, std::stop_token stop) {
  if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB &&
      !replaceWith(image, [](VipsImage* in, VipsImage** out) {
        return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
      })) {
    return std::nullopt;
  }
  const int bands = vips_image_get_bands(image.get());
  if (bands == 3 &&
      !replaceWith(image, [](VipsImage* in, VipsImage** out) { return vips_bandjoin_const1(in, out, 255, nullptr); })) {
    return std::nullopt;
  }
  if (bands > 4 && !replaceWith(image, [](VipsImage* in, VipsImage** out) {
        return vips_extract_band(in, out, 0, "n", 4, nullptr);
      })) {
    return std::nullopt;
  }
  if (vips_image_get_bands(image.get()) != 4) return std::nullopt;
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
      !replaceWith(image, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); })) {
    return std::nullopt;
  }

  // Computed straight into the buffer the caller keeps: no second copy of the pixels.
  RGBAImage result;
  result.width = vips_image_get_width(image.get());
  result.height = vips_image_get_height(image.get());
  result.pixels.resize(static_cast<size_t>(result.width) * static_cast<size_t>(result.height) * 4);
  VipsImagePtr target(vips_image_new_from_memory(result.pixels.data(), result.pixels.size(),
                                                 static_cast<int>(result.width), static_cast<int>(result.height), 4,
                                                 VIPS_FORMAT_UCHAR));
  if (!target) {
    vips_error_clear();
    return std::nullopt;
  }
  VipsImage* pipeline = image.get();
  VipsImage* sink = target.get();
  std::stop_callback kill(stop, [pipeline, sink] {
    vips_image_set_kill(pipeline, TRUE);
    vips_image_set_kill(sink, TRUE);
  });
  if (vips_image_write(pipeline, sink) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  return result;
}

VipsImagePtr wrapRGBA(const RGBAImage& frame) {
  return VipsImagePtr(vips_image_new_from_memory(frame.pixels.data(), frame.pixels.size(),
                                                 static_cast<int>(frame.width), static_cast<int>(frame.height), 4,
                                                 VIPS_FORMAT_UCHAR));
}

// What a shrunk decode keeps of a picture of imageWidth x imageHeight shrunk to fit (or, with
// crop, to fill) width x height: the loaded picture (which turning needs whole), the result and
// the memory file it crosses into this process in, at most 4 bytes a pixel each.
std::int64_t shrunkBytes(std::int64_t imageWidth, std::int64_t imageHeight, int width, int height, bool crop) {
  constexpr std::int64_t kCopies = 3;
  if (crop) return std::int64_t{width} * height * 4 * kCopies;
  const double scale = std::min({1.0, static_cast<double>(width) / static_cast<double>(imageWidth),
                                 static_cast<double>(height) / static_cast<double>(imageHeight)});
  const auto fitted = [scale](std::int64_t edge) { return static_cast<std::int64_t>(std::ceil(edge * scale)); };
  return fitted(imageWidth) * fitted(imageHeight) * 4 * kCopies;
}

// A decode of one asset's picture: which asset, for the log line of a refusal.
struct DecodeRequest {
  int fd;
  const std::string& identifier;
  const std::shared_ptr<base::LogSink>& log;
  std::stop_token stop;
};

// What a shrunk decode of the open file holds while it runs, read from its header before it
// starts, with the file as its header reads.
struct ShrunkEstimate {
  detail::PictureFile file;
  std::int64_t bytes = 0;
  std::int64_t pixels = 0;  // as the header claims them
};

// The estimate of a decode by decodeShrunk; none when the header claims more pixels than any
// decode may have or a loader's work larger than the whole decode budget (a line in the log), or
// a picture its data cannot fill.
std::optional<ShrunkEstimate> measureShrunk(const DecodeRequest& request, int width, int height, bool crop) {
  const int fd = request.fd;
  ShrunkEstimate estimate{detail::pictureFileOf(fd)};
  if (detail::refusedAsUnfillable(estimate.file, request.identifier, request.log.get())) return std::nullopt;
  {
    detail::VipsSourcePtr source = detail::sourceFromStart(fd);
    if (!source) return std::nullopt;
    VipsImagePtr header(vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header || !detail::withinPixelCap(header.get())) {
      vips_error_clear();
      return std::nullopt;
    }
    const std::int64_t imageWidth = vips_image_get_width(header.get()),
                       imageHeight = vips_image_get_height(header.get());
    estimate.pixels = imageWidth * imageHeight;
    const std::int64_t working = detail::decodeBytes(header.get(), estimate.file, 0);
    const auto bytes =
        detail::decodeRequest(working, working + shrunkBytes(imageWidth, imageHeight, width, height, crop),
                              request.identifier, request.log.get());
    if (!bytes) return std::nullopt;
    estimate.bytes = *bytes;
  }
  return estimate;
}

// The picture in the open file, upright, shrunk on load to fit width x height (never enlarged)
// or, with crop, to fill it with its centre kept, once the memory measureShrunk estimated is
// admitted under `lease`. None when its data ends early: no grey picture for a file cut short. The
// decode itself runs in a decoder process, which a stop ends at once (the lease goes with it).
std::optional<RGBAImage> decodeShrunkAdmitted(const DecodeRequest& request, const ShrunkEstimate& estimate, int width,
                                              int height, bool crop, std::optional<detail::DecodeLease>& lease) {
  const int fd = request.fd;
  const std::stop_token& stop = request.stop;
  detail::DecodeOrder order;
  order.kind = detail::DecodeKind::shrunk;
  order.width = width;
  order.height = height;
  order.crop = crop ? 1 : 0;
  order.headersWarned = estimate.file.headersWarned() ? 1 : 0;
  order.pixels = estimate.pixels;
  // Its sizes and its bytes' are checked against the order.
  auto decoded = detail::decodeInDecoder(fd, order, request.identifier, request.log, stop, lease);
  if (!decoded) return std::nullopt;
  RGBAImage image;
  image.width = decoded->reply.width;
  image.height = decoded->reply.height;
  if (!detail::readResult(*decoded, image.pixels)) return std::nullopt;
  return image;
}

// Both halves, waiting while other decodes hold the budget.
std::optional<RGBAImage> decodeShrunk(const DecodeRequest& request, int width, int height, bool crop) {
  const auto estimate = measureShrunk(request, width, height, crop);
  if (!estimate) return std::nullopt;
  auto lease = detail::admitDecode(estimate->bytes, request.identifier, request.log.get(), request.stop);
  if (!lease) return std::nullopt;
  return decodeShrunkAdmitted(request, *estimate, width, height, crop, lease);
}

std::optional<RGBAImage> squareOf(VipsImagePtr image, int64_t pixelEdge, std::stop_token stop) {
  const int edge = static_cast<int>(pixelEdge);
  if (!image || !replaceWith(image, [edge](VipsImage* in, VipsImage** out) {
        return vips_thumbnail_image(in, out, edge, "height", edge, "crop", VIPS_INTERESTING_CENTRE, nullptr);
      })) {
    return std::nullopt;
  }
  return computeRGBA(std::move(image), stop);
}

// The asset's current version, opened through the library (never out of its root), with its
// kind: a rendered edit is always a photograph.
struct OpenedAsset {
  OpenedAsset(base::UniqueFd descriptor, MediaType type) : fd(std::move(descriptor)), mediaType(type) {}
  base::UniqueFd fd;
  MediaType mediaType;
  std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd.get()); }
};

std::unique_ptr<OpenedAsset> openAsset(const FolderPhotoLibrary& library, const std::string& identifier) {
  auto asset = library.index().find(identifier);
  if (!asset || (asset->mediaType != MediaType::image && asset->mediaType != MediaType::video)) return nullptr;
  try {
    auto version = library.openCurrentVersion(identifier);
    return std::make_unique<OpenedAsset>(std::move(version.fd), version.edited ? MediaType::image : asset->mediaType);
  } catch (const PhotoLibraryChangeError&) {
    return nullptr;
  }
}

}  // namespace

std::optional<MeasuredDecode> ImageDecoder::measureThumbnail(const std::string& identifier, int64_t pixelEdge,
                                                             std::stop_token) {
  return MeasuredDecode{0, [this, identifier, pixelEdge](std::stop_token stop, std::optional<detail::DecodeLease>&) {
                          return thumbnail(identifier, pixelEdge, stop);
                        }};
}

std::optional<MeasuredDecode> LibraryImageDecoder::measureThumbnail(const std::string& identifier, int64_t pixelEdge,
                                                                    std::stop_token stop) {
  std::shared_ptr<OpenedAsset> asset = openAsset(library_, identifier);
  if (!asset || stop.stop_requested()) return std::nullopt;
  if (asset->mediaType == MediaType::video) {
    return MeasuredDecode{
        0, [asset, pixelEdge](std::stop_token stop, std::optional<detail::DecodeLease>&) -> std::optional<RGBAImage> {
          auto frame = detail::firstVideoFrame(asset->procPath(), stop);
          if (!frame) return std::nullopt;
          return squareOf(wrapRGBA(*frame), pixelEdge, stop);
        }};
  }
  // The loader shrinks while it decodes (JPEG by 2, 4 or 8), then the rest is resampled, the
  // orientation applied and the centre cut out.
  const int edge = static_cast<int>(pixelEdge);
  auto estimate = measureShrunk({asset->fd.get(), identifier, library_.log(), stop}, edge, edge, true);
  if (!estimate) return std::nullopt;
  return MeasuredDecode{
      estimate->bytes, [asset, identifier, log = library_.log(), estimate = std::move(*estimate), edge](
                           std::stop_token stop, std::optional<detail::DecodeLease>& lease) {
        return decodeShrunkAdmitted({asset->fd.get(), identifier, log, stop}, estimate, edge, edge, true, lease);
      }};
}

void prepareDecoders() { detail::prepareDecoders(); }

void stopPreparingDecoders() { detail::stopPreparingDecoders(); }

LibraryImageDecoder::LibraryImageDecoder(const FolderPhotoLibrary& library) : library_(library) {
  detail::prepareDecoders();
}

std::optional<RGBAImage> LibraryImageDecoder::thumbnail(const std::string& identifier, int64_t pixelEdge,
                                                        std::stop_token stop) {
  auto measured = measureThumbnail(identifier, pixelEdge, stop);
  if (!measured) return std::nullopt;
  std::optional<detail::DecodeLease> lease;
  if (measured->bytes > 0) {
    lease = detail::admitDecode(measured->bytes, identifier, library_.log().get(), stop);
    if (!lease) return std::nullopt;
  }
  return measured->decode(stop, lease);
}

std::optional<RGBAImage> LibraryImageDecoder::fullImage(const std::string& identifier, std::stop_token stop) {
  auto asset = openAsset(library_, identifier);
  if (!asset || stop.stop_requested()) return std::nullopt;
  if (asset->mediaType == MediaType::video) return detail::firstVideoFrame(asset->procPath(), stop);
  return decodeShrunk({asset->fd.get(), identifier, library_.log(), stop}, kMaxFullImageEdge, kMaxFullImageEdge, false);
}

namespace detail {

namespace {

// The shrunk picture's pipeline, up to its pixels; none when it cannot be built.
VipsImagePtr shrunkPipeline(int fd, int width, int height, bool crop, const char* options) {
  VipsSourcePtr source = stoppableSourceFromStart(fd, {});
  if (!source) return nullptr;
  VipsImage* out = nullptr;
  const int status = crop ? vips_thumbnail_source(source.get(), &out, width, "height", height, "crop",
                                                  VIPS_INTERESTING_CENTRE, "option_string", options, nullptr)
                          : vips_thumbnail_source(source.get(), &out, width, "height", height, "size", VIPS_SIZE_DOWN,
                                                  "option_string", options, nullptr);
  if (status != 0) {
    vips_error_clear();
    return nullptr;
  }
  return VipsImagePtr(out);
}

}  // namespace

std::optional<RGBAImage> decodeShrunkHere(int fd, int width, int height, bool crop, bool headersWarned) {
  // The loader reports a warning only when the pixels are computed, so each attempt runs to the
  // end.
  const auto attempt = [&](const char* options) -> std::optional<RGBAImage> {
    VipsImagePtr image = shrunkPipeline(fd, width, height, crop, options);
    if (!image) return std::nullopt;
    return computeRGBA(std::move(image), {});
  };
  return decodeWhole(
      attempt, [&] { return jpegDataWhole(fd, {}); }, headersWarned);
}

bool decodeShrunkOnThisThread(int fd, int width, int height) {
  // Not cropped, nor converted to RGBA: libvips copies a small picture's crop, and the picture it
  // joins an alpha band to, into memory through a worker.
  VipsImagePtr image = shrunkPipeline(fd, width, height, false, kWholeImageOnly);
  if (!image) return false;
  // A region computes what it is asked for in the caller's thread: no sink, so no worker.
  VipsRegion* region = vips_region_new(image.get());
  VipsRect whole{0, 0, vips_image_get_width(image.get()), vips_image_get_height(image.get())};
  const bool computed = region && vips_region_prepare(region, &whole) == 0;
  if (region) g_object_unref(region);
  vips_error_clear();
  return computed;
}

}  // namespace detail

}  // namespace orvale::photos
