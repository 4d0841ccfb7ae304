#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/photos/library_asset.hpp"

namespace orvale::photos::detail {

// The kind of file a name promises, judged by its extension alone; none for files the library
// does not hold (sidecars, documents, ...).
std::optional<MediaType> mediaTypeForName(std::string_view name);

// Metadata of a file that could not be parsed and was left out: which, and the parser's reason.
struct LeftOutMetadata {
  std::string part;  // "EXIF", "unreadable metadata"
  std::string reason;
};

// The metadata the index keeps for one file.
struct ProbedMedia {
  MediaType mediaType = MediaType::unknown;
  std::optional<Date> creationDate;
  std::optional<double> latitude;
  std::optional<double> longitude;
  // Upright pixel size (orientation applied).
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
  double durationSeconds = 0;
  std::optional<Date> videoCreationDate;
  // Metadata never decides whether a picture is shown: what could not be read is left out and
  // named here for the log.
  std::optional<LeftOutMetadata> leftOut;
};

// The file is not what its name promises, or cannot be read; what() is the reason for the log.
class UnreadableMedia : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the metadata of one open file; its name's extension (lower case) says what it should
// be. modificationTime stands in for a missing capture date. A decode that `stop` ends throws
// UnreadableMedia like any other.
ProbedMedia probeMedia(int fd, MediaType expected, std::string_view extension, Date modificationTime,
                       std::stop_token stop = {});

// The extension of a file name, in lower case and without the dot; empty when it has none.
std::string lowerExtension(std::string_view name);

// A path that opens the same file as the open descriptor, for libraries that take only paths.
std::string descriptorPath(int fd);

struct ExifCaptureTime;

// The one reading of an image's capture date, for the index and the provenance record alike: the
// date-time must have exactly the shape "yyyy:MM:dd HH:mm:ss" (no other separators, nothing
// before or after) and be a real calendar time, or there is none. A well-formed offset
// ("+09:00") is honoured, so the date is the instant the photograph was taken wherever that
// was; without one the wall-clock time is read in this computer's time zone. Sub-second digits
// (up to six) refine it.
std::optional<Date> exifDate(const ExifCaptureTime& time);

// A date in ISO 8601 form as video containers write it; none when unusable.
std::optional<Date> isoDate(const char* text);

// Latitude and longitude from an ISO 6709 string ("+48.8566+002.3522/"), as videos carry them.
std::optional<std::pair<double, double>> iso6709Location(std::string_view text);

// No format the library reads holds a picture or a video in fewer bytes. Shorter files are
// refused before any decoder sees them: libvips 8.14 aborts the whole process on an empty one.
inline constexpr std::int64_t kSmallestMediaFile = 16;

// Why an open file cannot hold a photograph or video for its size ("empty file"), or cannot
// even be looked at; none when it is long enough.
std::optional<std::string> sizeDefect(int fd);

// The reason a JPEG or PNG file is cut short or damaged in its structure; none when whole.
std::optional<std::string> structuralDefect(int fd, std::string_view extension);

// The EXIF block (its "Exif\0\0" header kept) of the first APP1 segment that holds one in the
// head of a JPEG as readJpegHead returns it; empty when there is none.
std::span<const std::uint8_t> jpegExifBlock(std::span<const std::uint8_t> head);

// Everything of a JPEG before its entropy-coded data, after checking that the file is whole.
// None when the file does not start like a JPEG; throws UnreadableMedia when it is damaged.
std::optional<std::vector<std::uint8_t>> readJpegHead(int fd);

// Video facts from the container.
struct VideoFacts {
  double durationSeconds = 0;
  int64_t width = 0;  // as shown: the display rotation applied
  int64_t height = 0;
  std::optional<Date> creationDate;
  std::optional<std::pair<double, double>> location;
};

// Throws UnreadableMedia when the container cannot be opened or holds no video stream.
VideoFacts probeVideo(const std::filesystem::path& file);

// Pixel size read from the header by the image decoder; throws UnreadableMedia, also when `stop`
// ended the read (a GIF's frames are all read with its header).
std::pair<int64_t, int64_t> decoderPixelSize(int fd, std::stop_token stop = {});
// The same for a picture whose decode a lease the caller holds covers already (a decoder's result,
// checked while its order's lease is held): a header read that falls back to the data check asks
// the budget for nothing, since a wait for a second lease behind the caller's own could last for
// ever.
std::pair<int64_t, int64_t> coveredPixelSize(int fd);

// What the image decoder reads from a HEIF header: the size of the picture as shown (the
// container's rotation and mirroring applied) and the raw EXIF block (empty when none).
struct HeifHeader {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<std::uint8_t> exif;
};
// Throws UnreadableMedia, also when `stop` ended the read.
HeifHeader heifHeader(int fd, std::stop_token stop = {});

// The content type the first bytes of the open file announce.
std::optional<std::string> contentTypeOf(int fd);

}  // namespace orvale::photos::detail
