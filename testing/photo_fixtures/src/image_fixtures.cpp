/*
 * Builds test pictures in memory with libvips and exiv2. It makes noisy or flat pictures encoded
 * as JPEG, PNG, HEIC or any format libvips saves by suffix, byte-patched files whose headers claim
 * another size, and JPEGs carrying chosen EXIF tags. It can also decode any loadable image back to
 * 8-bit pixels for checks. Encoders start from testPattern or a drawn canvas and pass libvips'
 * output buffer to takeBuffer, which copies it into Bytes and frees it. Formats libvips may not
 * write give an empty optional after the libvips error is cleared, while other failures throw
 * std::runtime_error.
 */
#include <vips/vips.h>
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "orvale/testing/photo_fixtures.hpp"
#include "vips_image.hpp"

namespace orvale::testkit {
namespace {

using libvips::Image;

// A three-band picture with some texture, so encoders produce files of a realistic shape.
Image testPattern(int width, int height) {
  libvips::start();
  VipsImage* noise = nullptr;
  VipsImage* rgb = nullptr;
  VipsImage* bytes = nullptr;
  // One band of noise centred on 128 with spread 40. Three copies of it joined make a three-band
  // grey picture, and the cast to 8-bit samples makes it something every encoder here accepts.
  if (vips_gaussnoise(&noise, width, height, "mean", 128.0, "sigma", 40.0, nullptr)) throw std::runtime_error("noise");
  Image noiseOwned(noise);
  VipsImage* bands[3] = {noise, noise, noise};
  if (vips_bandjoin(bands, &rgb, 3, nullptr)) throw std::runtime_error("bandjoin");
  Image rgbOwned(rgb);
  if (vips_cast_uchar(rgb, &bytes, nullptr)) throw std::runtime_error("cast");
  return Image(bytes);
}

// Only takes buffers that libvips allocated, such as save buffers and vips_image_write_to_memory
// output, because it releases them with g_free after copying.
Bytes takeBuffer(void* buffer, size_t length) {
  Bytes bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
  g_free(buffer);
  return bytes;
}

// Writes an EXIF GPS coordinate as degree, minute and second rationals with the sign dropped,
// since the hemisphere goes in the Ref tag. For example, 51.5074 gives 51 degrees, 0.5074×60 =
// 30.444 so 30 minutes, then 0.444×60 = 26.64 seconds, giving "51/1 30/1 2664/100".
std::string rationalDegrees(double value) {
  value = std::fabs(value);
  int degrees = static_cast<int>(value);
  double minutesFull = (value - degrees) * 60;
  int minutes = static_cast<int>(minutesFull);
  long hundredthsOfSeconds = std::lround((minutesFull - minutes) * 60 * 100);
  return std::to_string(degrees) + "/1 " + std::to_string(minutes) + "/1 " + std::to_string(hundredthsOfSeconds) +
         "/100";
}

// "strip" leaves the encoded file with no metadata, so any EXIF added later by withExif is the
// only EXIF in it.
Bytes encodeJpeg(int width, int height, int quality) {
  Image image = testPattern(width, height);
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", quality, "strip", TRUE, nullptr)) {
    throw std::runtime_error("jpegsave");
  }
  return takeBuffer(buffer, length);
}

// What a phone camera writes besides the capture date and place; exiv2 reads each text in the
// tag's own type.
constexpr std::pair<const char*, const char*> kCameraTags[] = {
    {"Exif.Image.Make", "Orvale"},
    {"Exif.Image.Model", "Fixture Camera Mark II"},
    {"Exif.Image.Software", "Fixture 1.0"},
    {"Exif.Image.XResolution", "72/1"},
    {"Exif.Image.YResolution", "72/1"},
    {"Exif.Image.ResolutionUnit", "2"},
    {"Exif.Image.YCbCrPositioning", "1"},
    {"Exif.Image.Artist", "Reading room"},
    {"Exif.Image.Copyright", "Public domain"},
    {"Exif.Photo.ExposureTime", "1/125"},
    {"Exif.Photo.FNumber", "28/10"},
    {"Exif.Photo.ExposureProgram", "2"},
    {"Exif.Photo.ISOSpeedRatings", "200"},
    {"Exif.Photo.ExifVersion", "48 50 51 50"},
    {"Exif.Photo.ComponentsConfiguration", "1 2 3 0"},
    {"Exif.Photo.ShutterSpeedValue", "6965784/1000000"},
    {"Exif.Photo.ApertureValue", "2970854/1000000"},
    {"Exif.Photo.BrightnessValue", "5/1"},
    {"Exif.Photo.ExposureBiasValue", "0/1"},
    {"Exif.Photo.MeteringMode", "5"},
    {"Exif.Photo.Flash", "16"},
    {"Exif.Photo.FocalLength", "425/100"},
    {"Exif.Photo.SubjectArea", "2015 1511 2217 1330"},
    {"Exif.Photo.FlashpixVersion", "48 49 48 48"},
    {"Exif.Photo.ColorSpace", "1"},
    {"Exif.Photo.PixelXDimension", "4032"},
    {"Exif.Photo.PixelYDimension", "3024"},
    {"Exif.Photo.SensingMethod", "2"},
    {"Exif.Photo.SceneType", "1"},
    {"Exif.Photo.ExposureMode", "0"},
    {"Exif.Photo.WhiteBalance", "0"},
    {"Exif.Photo.FocalLengthIn35mmFilm", "26"},
    {"Exif.Photo.SceneCaptureType", "0"},
    {"Exif.Photo.LensMake", "Orvale"},
    {"Exif.Photo.LensModel", "Fixture lens 4.25mm f/2.8"},
    {"Exif.Photo.LensSpecification", "425/100 425/100 28/10 28/10"},
};

// Sets the fixed camera tags, then embeds a 160x120 JPEG thumbnail. The thumbnail is encoded once
// per process on first use, with the same 72-per-inch resolution as the main tags.
void addCameraTags(Exiv2::ExifData& exif) {
  for (const auto& [key, value] : kCameraTags) exif[key] = value;
  static const Bytes thumbnail = encodeJpeg(160, 120, 75);
  Exiv2::ExifThumb thumb(exif);
  thumb.setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()), Exiv2::URational(72, 1),
                         Exiv2::URational(72, 1), 2);
}

}  // namespace

// Quality 85 is the baseline shape the size-claiming and EXIF helpers start from.
Bytes plainJpeg(int width, int height) { return encodeJpeg(width, height, 85); }

namespace {

// The JPEG with its frame header (FF, frameMarker, length, precision, then height and width)
// claiming width x height.
Bytes claimingSize(Bytes jpeg, std::uint8_t frameMarker, int width, int height) {
  // The bound keeps i+8 inside the buffer. The size sits 5 bytes past FF because the marker, the
  // two-byte length and the precision come first, and height and width are big-endian. For
  // example, 20000 (0x4E20) is written as 4E 20.
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == frameMarker) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  // Reached when no FF is followed by the requested marker, such as asking for the baseline marker
  // in a progressive file.
  throw std::runtime_error("no frame header");
}

}  // namespace

// The pixel data still decodes as 64x48 while the baseline frame header (C0) claims the requested
// size.
Bytes jpegClaimingSize(int width, int height) { return claimingSize(plainJpeg(64, 48), 0xC0, width, height); }

// Progressive JPEGs carry their size in a C2 frame header, so that is the marker patched.
Bytes progressiveJpegClaimingSize(int width, int height, bool subsampled) {
  return claimingSize(progressiveJpeg(64, 48, subsampled), 0xC2, width, height);
}

namespace {

// Bitwise reflected CRC-32 with polynomial 0xEDB88320, as PNG uses. The term 0u - (crc & 1u) is
// all ones when the low bit is set and zero otherwise, so the polynomial is XORed in without a
// branch.
std::uint32_t crc32(const std::uint8_t* bytes, size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores lengths, sizes and CRCs. For example, 0x12345678
// becomes 12 34 56 78.
void putBigEndian(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

// In a PNG the header chunk's type starts at offset 12, after the 8-byte signature and the 4-byte
// length. Width is at 16, height at 20, and five one-byte fields follow. Its CRC at 29 covers the
// type and 13 data bytes, which is 17 bytes from offset 12, so it is recomputed to keep the file
// checksum-valid.
Bytes pngClaimingSize(int width, int height) {
  Bytes png = *encodedPicture(8, 8, true, ".png");
  putBigEndian(png.data() + 16, static_cast<std::uint32_t>(width));
  putBigEndian(png.data() + 20, static_cast<std::uint32_t>(height));
  putBigEndian(png.data() + 29, crc32(png.data() + 12, 17));
  return png;
}

// A chunk is its length (4 bytes), its type (4), its data and a CRC (4) over type and data, so 3
// data bytes make a 15-byte chunk. Only the first four characters of the type literal are copied,
// leaving out its terminator.
Bytes withPngChunk(std::span<const std::uint8_t> png, const char (&type)[5], std::span<const std::uint8_t> data) {
  // After the signature (8 bytes) and the header chunk (25).
  constexpr std::ptrdiff_t kAfterHeader = 33;
  Bytes chunk(12 + data.size());
  putBigEndian(chunk.data(), static_cast<std::uint32_t>(data.size()));
  std::copy(type, type + 4, chunk.begin() + 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  putBigEndian(chunk.data() + 8 + data.size(), crc32(chunk.data() + 4, 4 + data.size()));
  Bytes result(png.begin(), png.end());
  // Inserting right after the header chunk places the new chunk before any palette or image data.
  result.insert(result.begin() + kAfterHeader, chunk.begin(), chunk.end());
  return result;
}

// GIF sizes are little-endian, and both the logical screen and the single frame carry the claimed
// size. hi keeps only bits 8 to 15, so only sizes up to 65535 are written as given.
Bytes gifClaimingSize(int width, int height) {
  const auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const auto hi = [](int v) { return static_cast<std::uint8_t>(v >> 8); };
  // Header, screen with a two-colour table, one frame of two LZW codes (clear, a pixel) and the
  // trailer.
  return Bytes{
      'G', 'I',  'F', '8', '9', 'a', lo(width), hi(width), lo(height), hi(height), 0x80, 0, 0, 0,    0,    0, 255,  255,
      255, 0x2C, 0,   0,   0,   0,   lo(width), hi(width), lo(height), hi(height), 0,    2, 2, 0x44, 0x01, 0, 0x3B, 0,
      0,   0,    0,   0,   0,   0,   0};
}

// The suffix picks the saver, for example ".png" or ".webp". With flat, the noise is replaced by
// uniform grey 97, made as black scaled by 1 plus 97. A saver libvips lacks gives an empty
// optional, and the cleared error keeps its message out of later failures.
std::optional<Bytes> encodedPicture(int width, int height, bool flat, const std::string& suffix) {
  libvips::start();
  Image image = testPattern(width, height);
  if (flat) {
    VipsImage* black = nullptr;
    VipsImage* grey = nullptr;
    if (vips_black(&black, width, height, "bands", 3, nullptr)) throw std::runtime_error("black");
    Image blackOwned(black);
    if (vips_linear1(black, &grey, 1.0, 97.0, "uchar", TRUE, nullptr)) throw std::runtime_error("linear");
    image = Image(grey);
  }
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_image_write_to_buffer(image.get(), suffix.c_str(), &buffer, &length, nullptr)) {
    vips_error_clear();
    return std::nullopt;
  }
  return takeBuffer(buffer, length);
}

// interlace makes the file progressive. subsample_mode turns chroma subsampling on or off
// regardless of quality.
Bytes progressiveJpeg(int width, int height, bool subsampled) {
  Image image = testPattern(width, height);
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 85, "strip", TRUE, "interlace", TRUE, "subsample_mode",
                           subsampled ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr)) {
    throw std::runtime_error("jpegsave");
  }
  return takeBuffer(buffer, length);
}

// Unlike encodedPicture with ".png", a failure here throws instead of returning empty.
Bytes pngBytes(int width, int height) {
  Image image = testPattern(width, height);
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_pngsave_buffer(image.get(), &buffer, &length, nullptr)) throw std::runtime_error("pngsave");
  return takeBuffer(buffer, length);
}

// Empty when libvips cannot write HEIF, so tests can skip rather than fail.
std::optional<Bytes> heicBytes(int width, int height) {
  Image image = testPattern(width, height);
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_heifsave_buffer(image.get(), &buffer, &length, nullptr)) {
    vips_error_clear();
    return std::nullopt;
  }
  return takeBuffer(buffer, length);
}

Bytes quadrantJpeg(int width, int height, Corner white) {
  libvips::start();
  VipsImage* black = nullptr;
  if (vips_black(&black, width, height, "bands", 3, nullptr)) throw std::runtime_error("black");
  Image canvas(black);
  const int halfWidth = width / 2, halfHeight = height / 2;
  // Each white half-size block is anchored to its corner edge. On odd sizes the middle column or
  // row stays black. For example, width 5 gives halfWidth 2, and the right corner starts at column
  // 3 and covers columns 3 and 4, leaving column 2 black.
  const int left = (white == Corner::topLeft || white == Corner::bottomLeft) ? 0 : width - halfWidth;
  const int top = (white == Corner::topLeft || white == Corner::topRight) ? 0 : height - halfHeight;
  double ink[3] = {255, 255, 255};
  // vips_draw_rect paints into the canvas in place, so the canvas is the picture that gets cast
  // and saved.
  if (vips_draw_rect(canvas.get(), ink, 3, left, top, halfWidth, halfHeight, "fill", TRUE, nullptr)) {
    throw std::runtime_error("draw");
  }
  VipsImage* bytes = nullptr;
  if (vips_cast_uchar(canvas.get(), &bytes, nullptr)) throw std::runtime_error("cast");
  Image image(bytes);
  void* buffer = nullptr;
  size_t length = 0;
  if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 90, "strip", TRUE, nullptr)) {
    throw std::runtime_error("jpegsave");
  }
  return takeBuffer(buffer, length);
}

// format comes without a dot, such as "webp", and is turned into the suffix libvips saves by.
// Unreadable input throws, while a format that cannot be written gives an empty optional.
std::optional<Bytes> reencoded(std::span<const std::uint8_t> source, const std::string& format) {
  libvips::start();
  VipsImage* loaded = vips_image_new_from_buffer(source.data(), source.size(), "", nullptr);
  if (!loaded) throw std::runtime_error("not an image");
  Image image(loaded);
  void* buffer = nullptr;
  size_t length = 0;
  const std::string suffix = "." + format;
  if (vips_image_write_to_buffer(image.get(), suffix.c_str(), &buffer, &length, nullptr)) {
    vips_error_clear();
    return std::nullopt;
  }
  return takeBuffer(buffer, length);
}

// Uses the same quadrant geometry as quadrantJpeg but averages only band 0 of each pixel. A
// quadrantJpeg's white corner therefore comes out near 255 and the others near 0, less JPEG loss.
// A picture under 2 pixels wide or tall has empty quadrants and gives 0.
double DecodedImage::meanOf(Corner quadrant) const {
  const int halfWidth = width / 2, halfHeight = height / 2;
  const int left = (quadrant == Corner::topLeft || quadrant == Corner::bottomLeft) ? 0 : width - halfWidth;
  const int top = (quadrant == Corner::topLeft || quadrant == Corner::topRight) ? 0 : height - halfHeight;
  double sum = 0;
  for (int y = top; y < top + halfHeight; ++y)
    for (int x = left; x < left + halfWidth; ++x) sum += pixels[(static_cast<size_t>(y) * width + x) * bands];
  return halfWidth > 0 && halfHeight > 0 ? sum / (halfWidth * halfHeight) : 0;
}

// Casting to 8-bit samples means pixels holds width×height×bands bytes, interleaved per pixel,
// whatever the source depth.
DecodedImage decodeImage(std::span<const std::uint8_t> bytes) {
  libvips::start();
  VipsImage* loaded = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!loaded) {
    vips_error_clear();
    throw std::runtime_error("not an image");
  }
  Image image(loaded);
  VipsImage* cast = nullptr;
  if (vips_cast_uchar(image.get(), &cast, nullptr)) throw std::runtime_error("cast");
  Image pixels(cast);
  size_t length = 0;
  void* memory = vips_image_write_to_memory(pixels.get(), &length);
  if (!memory) throw std::runtime_error("decode");
  DecodedImage decoded;
  decoded.width = vips_image_get_width(pixels.get());
  decoded.height = vips_image_get_height(pixels.get());
  decoded.bands = vips_image_get_bands(pixels.get());
  decoded.pixels = takeBuffer(memory, length);
  return decoded;
}

// Builds a fresh ExifData instead of extending what the file holds. Orientation is always written.
// Fixture fields go first, then camera tags, then extra tags, and removals come last, so a removed
// tag is gone even if an earlier step set it.
Bytes withExif(std::span<const std::uint8_t> jpeg, const JpegFixture& fixture) {
  std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size())).release());
  image->readMetadata();
  Exiv2::ExifData exif;
  exif["Exif.Image.Orientation"] = static_cast<uint16_t>(fixture.orientation);
  if (fixture.dateTimeOriginal) exif["Exif.Photo.DateTimeOriginal"] = *fixture.dateTimeOriginal;
  if (fixture.offsetTimeOriginal) exif["Exif.Photo.OffsetTimeOriginal"] = *fixture.offsetTimeOriginal;
  if (fixture.subSecTimeOriginal) exif["Exif.Photo.SubSecTimeOriginal"] = *fixture.subSecTimeOriginal;
  if (fixture.gps) {
    exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
    // The sign picks the hemisphere letter, because rationalDegrees writes only the magnitude.
    exif["Exif.GPSInfo.GPSLatitudeRef"] = fixture.gps->latitude < 0 ? "S" : "N";
    exif["Exif.GPSInfo.GPSLatitude"] = rationalDegrees(fixture.gps->latitude);
    exif["Exif.GPSInfo.GPSLongitudeRef"] = fixture.gps->longitude < 0 ? "W" : "E";
    exif["Exif.GPSInfo.GPSLongitude"] = rationalDegrees(fixture.gps->longitude);
  }
  if (fixture.cameraLike) addCameraTags(exif);
  for (const auto& tag : fixture.extraTags) {
    // With no type given, assignment lets exiv2 pick the type it uses for that key.
    if (tag.type.empty()) {
      exif[tag.key] = tag.value;
      continue;
    }
    // ExifData::add appends even when the key exists, so the old entry is erased first to keep a
    // single entry of the requested type.
    if (auto it = exif.findKey(Exiv2::ExifKey(tag.key)); it != exif.end()) exif.erase(it);
    auto value = Exiv2::Value::create(Exiv2::TypeInfo::typeId(tag.type));
    value->read(tag.value);
    exif.add(Exiv2::ExifKey(tag.key), value.get());
  }
  for (const auto& key : fixture.removedTags) {
    if (auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end()) exif.erase(it);
  }
  image->setExifData(exif);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  // writeMetadata leaves the edited file in the image's IO. It is reopened and read from position
  // 0 to copy every byte out.
  io.open();
  io.seek(0, Exiv2::BasicIo::beg);
  Exiv2::DataBuf data = io.read(static_cast<long>(io.size()));
  io.close();
  return Bytes(data.pData_, data.pData_ + data.size_);
}

Bytes jpegBytes(const JpegFixture& fixture) { return withExif(plainJpeg(fixture.width, fixture.height), fixture); }

// Creates missing parent directories and replaces any existing file. Checking the stream after the
// write turns a failed open or a short write into an exception. It returns the path so calls can
// be nested.
std::filesystem::path writeFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::filesystem::path writeJpeg(const std::filesystem::path& file, const JpegFixture& fixture) {
  return writeFile(file, jpegBytes(fixture));
}

}  // namespace orvale::testkit
