#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvale::testkit {

using Bytes = std::vector<std::uint8_t>;

// A private temporary folder, removed with everything in it when the object goes away.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct GPSPosition {
  double latitude;   // south negative
  double longitude;  // west negative
};

struct JpegFixture {
  std::optional<std::string> dateTimeOriginal;    // "2024:05:01 10:00:00"
  std::optional<std::string> offsetTimeOriginal;  // "+02:00"
  std::optional<std::string> subSecTimeOriginal;  // "250"
  std::optional<GPSPosition> gps;
  int orientation = 1;
  int width = 64;
  int height = 48;
  // The tags a camera writes besides these (make, model, exposure, lens, ...) and a 160 x 120
  // thumbnail, so files carry an EXIF block of a camera's shape.
  bool cameraLike = false;
  // Written last, over what the fields above wrote: key, value and, when not the tag's own
  // type, an exiv2 type name ("Short", "Ascii", ...).
  struct Tag {
    std::string key;
    std::string value;
    std::string type;
  };
  std::vector<Tag> extraTags;
  std::vector<std::string> removedTags;
};

// A JPEG of the given size with no metadata.
Bytes plainJpeg(int width, int height);
// A crafted JPEG of a few kilobytes whose header claims width x height pixels (at most 65,535
// each) while its data is that of a 64 x 48 picture; whole in its structure.
Bytes jpegClaimingSize(int width, int height);
// The same over progressive data with full-resolution colour (4:4:4): libjpeg keeps a coefficient
// buffer of 6 bytes a pixel for the size the header claims; or with subsampled colour (4:2:0), 3
// bytes a pixel.
Bytes progressiveJpegClaimingSize(int width, int height, bool subsampled = false);
// A PNG of a few hundred bytes whose header (its checksum right) claims width x height pixels.
Bytes pngClaimingSize(int width, int height);
// The PNG with a chunk of `type` holding `data` (its checksum right) right after its header chunk.
Bytes withPngChunk(std::span<const std::uint8_t> png, const char (&type)[5], std::span<const std::uint8_t> data);
// A GIF of 43 bytes whose one frame claims width x height pixels (at most 65,535 each).
Bytes gifClaimingSize(int width, int height);
// A flat grey JPEG of width x height pixels whose data is arithmetic-coded (SOF9), which spends far
// less than a bit on a block that repeats the one before; none when this machine's libjpeg cannot
// write it.
std::optional<Bytes> flatArithmeticJpeg(int width, int height);
// A JPEG of three components (Y, Cb, Cr) written by libjpeg with the scans of `scans`, in order,
// as any writer may lay them out; throws std::runtime_error when libjpeg refuses the script.
struct JpegScan {
  std::vector<int> components;  // by their index in the frame
  int firstCoefficient = 0;     // 0 codes the DC coefficient
  int lastCoefficient = 0;
  int highBit = 0;  // successive approximation
  int lowBit = 0;
};
struct ScriptedJpeg {
  int width = 64;
  int height = 48;
  int lumaSampling = 2;  // Y's sampling factor both ways over the chroma's one (2: 4:2:0)
  bool flat = false;     // one colour, or a pattern that differs in every block
  std::vector<JpegScan> scans;
};
Bytes scriptedJpeg(const ScriptedJpeg& shape);
// Edits of a JPEG's scans (counted from 0 in file order): one left out, header and data; zero
// bytes added to the end of one's entropy-coded data; the frame header claiming another size.
Bytes withoutScan(const Bytes& jpeg, std::size_t index);
Bytes withScanDataAdded(const Bytes& jpeg, std::size_t index, std::size_t count);
Bytes withFrameSize(Bytes jpeg, int width, int height);
// A picture of width x height pixels, of one flat colour or of noise, written by the image library
// with the format and options of `suffix` (".png[interlace]", ".jpg[Q=90,interlace]", ".gif",
// ".tif[tile]", ".webp[lossless]", ...); none when this machine cannot write it.
std::optional<Bytes> encodedPicture(int width, int height, bool flat, const std::string& suffix);
// The TIFF rewritten by libtiff's tiffcp with `options` ("-p separate" for planes of their own,
// "-r 64" for strips of 64 rows, "-c zip" for deflate, "-t" for tiles); throws when tiffcp fails.
Bytes tiffCopy(std::span<const std::uint8_t> tiff, const std::string& options);
// A progressive JPEG of the given size with no metadata, full-resolution colour or (subsampled)
// colour at a quarter of the resolution (4:2:0), as phones write it.
Bytes progressiveJpeg(int width, int height, bool subsampled);
// The JPEG with the fixture's EXIF fields written into it (its size fields are ignored).
Bytes withExif(std::span<const std::uint8_t> jpeg, const JpegFixture& fixture);
Bytes jpegBytes(const JpegFixture& fixture);
Bytes pngBytes(int width, int height);
// None when this machine's image library cannot encode HEIF.
std::optional<Bytes> heicBytes(int width, int height);

enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

// A JPEG, black but for one white quadrant, with no metadata.
Bytes quadrantJpeg(int width, int height, Corner white);

// The same picture in another format ("png", "heif"), its EXIF block kept; none when this
// machine's image library cannot encode the format.
std::optional<Bytes> reencoded(std::span<const std::uint8_t> image, const std::string& format);

// Decoded pixels, 8 bits per sample, as the file stores them (no orientation applied).
struct DecodedImage {
  int width = 0;
  int height = 0;
  int bands = 0;
  Bytes pixels;
  // The mean of the first band over one quadrant.
  double meanOf(Corner quadrant) const;
};
// Throws std::runtime_error when the bytes are no image.
DecodedImage decodeImage(std::span<const std::uint8_t> image);

struct VideoFixture {
  int frames = 10;
  int framesPerSecond = 10;  // duration = frames / framesPerSecond
  int width = 64;
  int height = 48;
  std::optional<std::string> creationTime;  // ISO 8601, e.g. "2024-05-01T10:00:00.000000Z"
  std::optional<std::string> location;      // ISO 6709, e.g. "+48.8566+002.3522/"
  // Clockwise degrees players turn the frames by (90 for a phone held upright); the frames are
  // dark but for a bright top-left quadrant as stored.
  int displayRotation = 0;
};

// A Motion-JPEG QuickTime movie; throws std::runtime_error when it cannot be written.
void writeVideo(const std::filesystem::path& file, const VideoFixture& fixture);

// Writes bytes to file, creating missing folders.
std::filesystem::path writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
std::filesystem::path writeJpeg(const std::filesystem::path& file, const JpegFixture& fixture);

void setModificationTime(const std::filesystem::path& file, std::chrono::system_clock::time_point time);

struct NamedBytes {
  std::string name;
  Bytes bytes;
};

// Whole pictures that libjpeg decodes with a warning and viewers show, each made from `jpeg` (a
// baseline JPEG as the builders above write it) by a byte edit: a JFIF 2.01 header, an Adobe
// segment with transform code 2 on three components, a baseline scan header with zeroed spectral
// fields, two zero bytes before the quantisation tables, one before the scan header, and a
// stuffed FF 00 pair before the frame header. Names end in ".jpg".
std::vector<NamedBytes> quirkyJpegs(const Bytes& jpeg);

// Whole pictures whose metadata no reader parses, made from `jpeg` by adding segments after its
// start: an EXIF block whose first directory lies far past its end, one whose byte-order mark is
// neither "II" nor "MM" (both placed before any EXIF `jpeg` has), and an sRGB profile in 17 APP2
// chunks written in reverse order (their sequence numbers right). Names end in ".jpg".
std::vector<NamedBytes> jpegsWithUnreadableMetadata(const Bytes& jpeg);

// Pictures whose image data ends early, each under a header that stays whole: the second half of
// the scan left out, and the frame claiming 20000 x 20000 pixels over the data of `jpeg`. Names
// end in ".jpg".
std::vector<NamedBytes> jpegsEndingEarly(const Bytes& jpeg);

}  // namespace orvale::testkit
