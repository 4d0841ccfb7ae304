// The one place that talks to exiv2 for reading.
#include "exif_reader.hpp"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvale::photos::detail {
namespace {

// Trailing NULs and spaces are stripped, and a tag that is empty after that counts as absent.
// Unlike textTag, a tag of any type is read through its text form.
std::optional<std::string> stringTag(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end()) return std::nullopt;
  std::string value = it->toString();
  while (!value.empty() && (value.back() == '\0' || value.back() == ' ')) value.pop_back();
  if (value.empty()) return std::nullopt;
  return value;
}

// A text tag as stored, only the NUL that ends EXIF text removed; none for a tag of another type.
std::optional<std::string> textTag(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  // Unlike stringTag, trailing spaces are kept and an empty value comes back as an empty string,
  // so a blank tag can be told apart from a missing one.
  if (it == exif.end() || it->typeId() != Exiv2::asciiString) return std::nullopt;
  std::string value = it->toString();
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

// The capture time tags of both readers, taken the same way.
ExifCaptureTime captureTimeOf(const Exiv2::ExifData& exif) {
  return ExifCaptureTime{.dateTimeOriginal = textTag(exif, "Exif.Photo.DateTimeOriginal"),
                         .subSecTimeOriginal = textTag(exif, "Exif.Photo.SubSecTimeOriginal"),
                         .offsetTimeOriginal = textTag(exif, "Exif.Photo.OffsetTimeOriginal")};
}

// The block without the "Exif\0\0" that some decoders keep in front of it; none when too short.
std::optional<std::pair<const std::uint8_t*, size_t>> tiffStructure(const std::uint8_t* block, size_t size) {
  static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  // The prefix is skipped only when all six bytes match; a block without it is read as TIFF from
  // its first byte.
  if (size >= sizeof kExifHeader && std::equal(kExifHeader, kExifHeader + sizeof kExifHeader, block)) {
    block += sizeof kExifHeader;
    size -= sizeof kExifHeader;
  }
  // Eight bytes is the smallest TIFF header (byte order, magic number, first IFD offset). A
  // 14-byte block with the prefix leaves 8 and passes.
  if (size < 8) return std::nullopt;
  return std::make_pair(block, size);
}

// readCameraTags uses this so that Orientation is read only from an integer type; a text or
// rational value leaves it unset.
bool isInteger(Exiv2::TypeId type) {
  return type == Exiv2::unsignedByte || type == Exiv2::unsignedShort || type == Exiv2::unsignedLong ||
         type == Exiv2::signedByte || type == Exiv2::signedShort || type == Exiv2::signedLong;
}

// Degrees from the three rationals (degrees, minutes, seconds) of a GPS coordinate tag.
std::optional<double> degrees(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() < 1) return std::nullopt;
  double total = 0;
  const double scale[3] = {1.0, 60.0, 3600.0};
  // At most three parts are read, and a tag with only a degrees part gives just that.
  for (long i = 0; i < 3 && i < it->count(); ++i) {
    Exiv2::Rational r = it->toRational(i);
    // A zero denominator fails the whole coordinate, except 0/0 in the minutes or seconds, which
    // is skipped: 51/1, 30/1, 0/0 gives 51.5.
    if (r.second == 0) {
      if (r.first == 0 && i > 0) continue;  // an unset minutes or seconds part
      return std::nullopt;
    }
    // Minutes are divided by 60 and seconds by 3600: 51/1, 30/1, 36/1 gives 51 + 0.5 + 0.01 =
    // 51.51.
    total += static_cast<double>(r.first) / static_cast<double>(r.second) / scale[i];
  }
  if (!std::isfinite(total)) return std::nullopt;
  return total;
}

}  // namespace

// The setup runs at most once per process, however many threads call this. It mutes exiv2's log,
// initialises the XMP parser, and turns on the BMFF formats when exiv2 was built with them.
void prepareExifReading() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
#ifdef EXV_ENABLE_BMFF
    Exiv2::enableBMFF(true);
#endif
  });
}

static void readFacts(const Exiv2::ExifData& exif, ExifFacts& facts) {
  // An empty block leaves every fact unset, including the capture time.
  if (exif.empty()) return;
  facts.captureTime = captureTimeOf(exif);

  auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (orientation != exif.end() && orientation->count() > 0) {
    long value = orientation->toLong(0);
    // A value outside the eight EXIF orientations is ignored, leaving orientation unset.
    if (value >= 1 && value <= 8) facts.orientation = static_cast<int>(value);
  }

  auto latitude = degrees(exif, "Exif.GPSInfo.GPSLatitude");
  auto longitude = degrees(exif, "Exif.GPSInfo.GPSLongitude");
  auto latitudeRef = stringTag(exif, "Exif.GPSInfo.GPSLatitudeRef");
  auto longitudeRef = stringTag(exif, "Exif.GPSInfo.GPSLongitudeRef");
  // Both coordinates are needed; if either is missing or unreadable, the position is dropped
  // entirely.
  if (latitude && longitude) {
    // A missing reference tag counts as north or east, and only its first letter is read: "S" with
    // 33.9 gives -33.9.
    double lat = (latitudeRef && (*latitudeRef)[0] == 'S') ? -*latitude : *latitude;
    double lon = (longitudeRef && (*longitudeRef)[0] == 'W') ? -*longitude : *longitude;
    // An out-of-range position is dropped, not clamped.
    if (std::fabs(lat) <= 90 && std::fabs(lon) <= 180) {
      facts.latitude = lat;
      facts.longitude = lon;
    }
  }
}

static ExifFacts factsOf(Exiv2::Image& image) {
  ExifFacts facts;
  try {
    // Failures here become UnreadableMetadata, kept apart from the UnreadableImage that readExif
    // throws when the format is not recognised.
    image.readMetadata();
    facts.pixelWidth = image.pixelWidth();
    facts.pixelHeight = image.pixelHeight();
    readFacts(image.exifData(), facts);
  } catch (const Exiv2::AnyError& error) {
    // The format was recognised: what failed is one of its metadata blocks.
    throw UnreadableMetadata(error.what());
  }
  return facts;
}

ExifFacts readExif(const std::filesystem::path& file) {
  prepareExifReading();
  std::unique_ptr<Exiv2::Image> image;
  try {
    image.reset(Exiv2::ImageFactory::open(file.string()).release());
  } catch (const Exiv2::AnyError& error) {
    // Any exiv2 failure to open or recognise the file becomes UnreadableImage.
    throw UnreadableImage(error.what());
  }
  // A null image means the file opened but no format matched it.
  if (!image) throw UnreadableImage("not an image");
  return factsOf(*image);
}

ExifFacts readJpegExif(const std::uint8_t* head, size_t size) {
  prepareExifReading();
  // exiv2 0.27 hands its I/O objects over in std::auto_ptr; nothing else here uses it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(head, static_cast<long>(size)));
  // With false, exiv2 reads the existing bytes in io instead of writing a new empty JPEG into it.
  // The bytes at head must stay valid while factsOf reads them.
  Exiv2::JpegImage image(io, false);
#pragma GCC diagnostic pop
  return factsOf(image);
}

// Decodes a raw block; the reason when it is no EXIF the library can read.
static std::optional<std::string> decodeBlock(const std::uint8_t* block, size_t size, Exiv2::ExifData& exif) {
  // The length check comes before any exiv2 setup, so a block that is too short needs none.
  auto structure = tiffStructure(block, size);
  if (!structure) return std::string("EXIF block too short");
  prepareExifReading();
  try {
    Exiv2::ExifParser::decode(exif, structure->first,
                              static_cast<uint32_t>(std::min<size_t>(structure->second, UINT32_MAX)));
    return std::nullopt;
  } catch (const Exiv2::AnyError& error) {
    // Any failure, from exiv2 or from the standard library, becomes a reason string instead of an
    // exception.
    return std::string(error.what());
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

ExifFacts readExifBlock(const std::uint8_t* block, size_t size) {
  ExifFacts facts;
  // An empty block means there is no EXIF at all: the facts come back empty, and this is not an
  // error.
  if (size == 0) return facts;
  Exiv2::ExifData exif;
  // Unlike in readCameraTags, a block that cannot be decoded is an error here.
  if (auto reason = decodeBlock(block, size, exif)) throw UnreadableMetadata(*reason);
  try {
    readFacts(exif, facts);
  } catch (const Exiv2::AnyError& error) {
    throw UnreadableMetadata(error.what());
  }
  return facts;
}

CameraTags readCameraTags(const std::uint8_t* block, size_t size) {
  CameraTags tags;
  Exiv2::ExifData exif;
  // Any decode failure, including an empty or too-short block, leaves every tag unset and raises
  // no error.
  if (decodeBlock(block, size, exif)) return tags;
  try {
    tags.make = textTag(exif, "Exif.Image.Make");
    tags.model = textTag(exif, "Exif.Image.Model");
    tags.captureTime = captureTimeOf(exif);
    auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // Orientation is kept raw here, any integer value, while readFacts keeps only 1 to 8.
    if (orientation != exif.end() && orientation->count() > 0 && isInteger(orientation->typeId())) {
      tags.orientation = orientation->toLong(0);
    }
    tags.gpsLatitudeRef = textTag(exif, "Exif.GPSInfo.GPSLatitudeRef");
    tags.gpsLongitudeRef = textTag(exif, "Exif.GPSInfo.GPSLongitudeRef");
    // The coordinates stay unsigned; the reference tags are returned beside them for the caller to
    // apply.
    tags.gpsLatitude = degrees(exif, "Exif.GPSInfo.GPSLatitude");
    tags.gpsLongitude = degrees(exif, "Exif.GPSInfo.GPSLongitude");
  } catch (const Exiv2::AnyError&) {
    // A failure partway through drops the tags already read, so the result is either complete or
    // empty.
    return CameraTags{};
  } catch (const std::exception&) {
    return CameraTags{};
  }
  return tags;
}

}  // namespace orvale::photos::detail
