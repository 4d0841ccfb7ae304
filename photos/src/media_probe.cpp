#include "media_probe.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "exif_reader.hpp"
#include "orvale/photos/content_types.hpp"

namespace orvale::photos::detail {
namespace {

constexpr std::array<std::string_view, 9> kImageExtensions = {"jpg", "jpeg", "heic", "heif", "png",
                                                              "tif", "tiff", "webp", "gif"};
constexpr std::array<std::string_view, 7> kVideoExtensions = {"mov", "mp4", "m4v", "avi", "mkv", "webm", "3gp"};

// The EXIF facts of a raw block; none, with what was left out, when it cannot be parsed.
ExifFacts exifOfBlock(std::span<const std::uint8_t> block, std::optional<LeftOutMetadata>& leftOut) {
  try {
    return readExifBlock(block.data(), block.size());
  } catch (const UnreadableMetadata& error) {
    leftOut = LeftOutMetadata{"EXIF", error.what()};
    return {};
  }
}

// The EXIF facts and frame size of a JPEG from its head. When a metadata block fails the reader,
// the EXIF block is read alone, so a damaged colour profile costs no capture date.
ExifFacts jpegFacts(std::span<const std::uint8_t> head, std::optional<LeftOutMetadata>& leftOut) {
  try {
    return readJpegExif(head.data(), head.size());
  } catch (const UnreadableMetadata& error) {
    ExifFacts facts = exifOfBlock(jpegExifBlock(head), leftOut);
    if (!leftOut) leftOut = LeftOutMetadata{"unreadable metadata", error.what()};
    return facts;  // the size comes from the decoder's header
  }
}

ProbedMedia probeImage(int fd, std::string_view extension, Date modificationTime, std::stop_token stop) {
  ExifFacts facts;
  std::optional<LeftOutMetadata> leftOut;
  // HEIF decoders turn the picture by the container's own rotation and mirroring and leave an
  // EXIF orientation alone (a phone writes both, for the same turn): the size they report is
  // already upright.
  bool decoderTurnsUpright = false;
  try {
    std::optional<std::vector<std::uint8_t>> jpegHead;
    if (extension == "jpg" || extension == "jpeg") jpegHead = readJpegHead(fd);
    const auto type = jpegHead ? std::nullopt : contentTypeOf(fd);
    if (jpegHead) {
      facts = jpegFacts(*jpegHead, leftOut);
    } else if (type && ContentTypes::conformsTo(*type, ContentTypes::kHEIF)) {
      // The EXIF reader finds no EXIF in many HEIF files; the decoder does.
      HeifHeader header = heifHeader(fd, stop);
      facts = exifOfBlock(header.exif, leftOut);
      facts.pixelWidth = header.width;
      facts.pixelHeight = header.height;
      decoderTurnsUpright = true;
    } else {
      // Whatever the name says, the bytes decide the format.
      try {
        facts = readExif(descriptorPath(fd));
      } catch (const UnreadableMetadata& error) {
        leftOut = LeftOutMetadata{"unreadable metadata", error.what()};
      } catch (const UnreadableImage&) {
        // A format the EXIF reader does not know may still be an image the decoder reads.
      }
      if (auto defect = structuralDefect(fd, extension == "png" ? "png" : "")) throw UnreadableMedia(*defect);
      // Container formats state sizes the EXIF reader misreads (HEIF reports its coding tiles);
      // the decoder's header is the authority outside JPEG.
      std::tie(facts.pixelWidth, facts.pixelHeight) = decoderPixelSize(fd, stop);
    }
  } catch (const UnreadableImage& error) {
    throw UnreadableMedia(std::string("not a readable image: ") + error.what());
  }
  if (facts.pixelWidth <= 0 || facts.pixelHeight <= 0) {
    std::tie(facts.pixelWidth, facts.pixelHeight) = decoderPixelSize(fd, stop);
  }

  ProbedMedia media;
  media.mediaType = MediaType::image;
  media.creationDate = exifDate(facts.captureTime);
  if (!media.creationDate) media.creationDate = modificationTime;
  media.latitude = facts.latitude;
  media.longitude = facts.longitude;
  const bool quarterTurned = !decoderTurnsUpright && facts.orientation >= 5 && facts.orientation <= 8;
  media.pixelWidth = quarterTurned ? facts.pixelHeight : facts.pixelWidth;
  media.pixelHeight = quarterTurned ? facts.pixelWidth : facts.pixelHeight;
  media.leftOut = std::move(leftOut);
  return media;
}

ProbedMedia probeVideoFile(int fd, Date modificationTime) {
  VideoFacts facts = probeVideo(descriptorPath(fd));
  ProbedMedia media;
  media.mediaType = MediaType::video;
  media.durationSeconds = facts.durationSeconds;
  media.pixelWidth = facts.width;
  media.pixelHeight = facts.height;
  media.videoCreationDate = facts.creationDate;
  media.creationDate = facts.creationDate ? facts.creationDate : modificationTime;
  if (facts.location) {
    media.latitude = facts.location->first;
    media.longitude = facts.location->second;
  }
  return media;
}

}  // namespace

std::string lowerExtension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::optional<std::string> contentTypeOf(int fd) {
  std::array<std::uint8_t, 32> head{};
  const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  if (n <= 0) return std::nullopt;
  return ContentTypes::ofImageData(std::span<const std::uint8_t>(head.data(), static_cast<size_t>(n)));
}

std::optional<MediaType> mediaTypeForName(std::string_view name) {
  std::string ext = lowerExtension(name);
  if (ext.empty()) return std::nullopt;
  if (std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end()) {
    return MediaType::image;
  }
  if (std::find(kVideoExtensions.begin(), kVideoExtensions.end(), ext) != kVideoExtensions.end()) {
    return MediaType::video;
  }
  return std::nullopt;
}

ProbedMedia probeMedia(int fd, MediaType expected, std::string_view extension, Date modificationTime,
                       std::stop_token stop) {
  if (auto defect = sizeDefect(fd)) throw UnreadableMedia(*defect);
  if (expected == MediaType::video) return probeVideoFile(fd, modificationTime);
  return probeImage(fd, extension, modificationTime, stop);
}

}  // namespace orvale::photos::detail
