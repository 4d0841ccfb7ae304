// Small readers of picture headers. Each reads a few fixed fields and, where the format has a
// floor for its data, walks the chunks or blocks that hold the data, but stops counting as soon
// as the floor is met: a whole picture costs a few reads however large it is.
#include "picture_header.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "jpeg_data_check.hpp"
#include "jpeg_markers.hpp"
#include "orvale/base/saturating.hpp"
#include "read_only_file.hpp"

namespace orvale::photos::detail {
namespace {

using namespace std::string_view_literals;

// Bytes of a file (read by offset, never moving its position) or of memory, through one window.
class Bytes {
 public:
  explicit Bytes(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) size_ = st.st_size;
  }
  explicit Bytes(std::span<const std::uint8_t> memory)
      : memory_(memory), size_(static_cast<std::int64_t>(memory.size())) {}

  std::int64_t size() const { return size_; }

  // Copies count bytes at offset into out; false when they are not all there.
  bool read(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset < 0 || count > static_cast<std::size_t>(size_) || offset > size_ - static_cast<std::int64_t>(count)) {
      return false;
    }
    if (count == 0) return true;
    if (fd_ < 0) {
      std::memcpy(out, memory_.data() + offset, count);
      return true;
    }
    if (offset < windowStart_ || offset + static_cast<std::int64_t>(count) > windowStart_ + windowLength_) {
      if (count > kWindow || !fill(offset)) return false;
      if (offset + static_cast<std::int64_t>(count) > windowStart_ + windowLength_) return false;
    }
    std::memcpy(out, window_.data() + (offset - windowStart_), count);
    return true;
  }

  std::optional<std::uint8_t> byte(std::int64_t offset) {
    std::uint8_t b = 0;
    if (!read(offset, &b, 1)) return std::nullopt;
    return b;
  }

 private:
  static constexpr std::size_t kWindow = 64 * 1024;

  bool fill(std::int64_t offset) {
    window_.resize(kWindow);
    windowStart_ = offset;
    windowLength_ = 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, size_ - offset));
    while (static_cast<std::size_t>(windowLength_) < wanted) {
      const ssize_t n = ::pread(fd_, window_.data() + windowLength_, wanted - static_cast<std::size_t>(windowLength_),
                                static_cast<off_t>(offset + windowLength_));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      windowLength_ += n;
    }
    return true;
  }

  int fd_ = -1;
  std::span<const std::uint8_t> memory_;
  std::int64_t size_ = 0;
  std::vector<std::uint8_t> window_;
  std::int64_t windowStart_ = 0;
  std::int64_t windowLength_ = 0;
};

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint32_t littleEndian16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }

bool startsWith(const std::uint8_t* head, std::size_t length, std::string_view magic, std::size_t at = 0) {
  return length >= at + magic.size() && std::memcmp(head + at, magic.data(), magic.size()) == 0;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Deflate, with the cheapest codes a dynamic table allows, spends 2 bits on a copy of 258 bytes.
constexpr std::int64_t kDeflateMostExpansion = 1032;

// Channels of each PNG colour type (0 for one that does not exist).
int pngChannels(int colourType) {
  switch (colourType) {
    case 0:
    case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

void readPng(Bytes& file, PictureFile& picture) {
  std::uint8_t header[29];
  if (!file.read(0, header, sizeof header) || std::memcmp(header + 12, "IHDR", 4) != 0) return;
  const std::int64_t width = bigEndian32(header + 16), height = bigEndian32(header + 20);
  const int depth = header[24], channels = pngChannels(header[25]);
  picture.layout.interlaced = header[28] == 1;
  if (width == 0 || height == 0 || channels == 0 || depth == 0 || depth > 16) return;
  // Every row starts with its filter byte; the passes of an interlaced picture only add rows. A
  // header at the format's limits claims more bytes than 64 bits count: the floor stops there.
  const std::int64_t raw = base::saturatingMultiply(height, 1 + ceilDiv(width * depth * channels, 8));
  PictureFile::Floor floor{width, height, raw / kDeflateMostExpansion, 0};
  std::int64_t at = 8;
  std::uint8_t chunk[8];
  while (floor.dataBytes < floor.shortestBytes && file.read(at, chunk, sizeof chunk)) {
    const std::int64_t length = bigEndian32(chunk);
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0) floor.dataBytes += std::min(length, file.size() - at - 8);
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  picture.floor = floor;
}

// Walks a GIF to its first image and counts that image's LZW data.
void readGif(Bytes& file, PictureFile& picture) {
  std::uint8_t screen[13];
  if (!file.read(0, screen, sizeof screen)) return;
  std::int64_t at = 13;
  if (screen[10] & 0x80) at += 3 * (std::int64_t{2} << (screen[10] & 7));
  const auto skipBlocks = [&file](std::int64_t from) -> std::int64_t {
    for (;;) {
      const auto length = file.byte(from);
      if (!length) return -1;
      ++from;
      if (*length == 0) return from;
      from += *length;
    }
  };
  for (;;) {
    const auto introducer = file.byte(at);
    if (introducer == 0x21) {
      at = skipBlocks(at + 2);
      if (at < 0) return;
      continue;
    }
    if (introducer != 0x2C) return;
    std::uint8_t descriptor[10];
    if (!file.read(at, descriptor, sizeof descriptor)) return;
    at += 10;
    if (descriptor[9] & 0x80) at += 3 * (std::int64_t{2} << (descriptor[9] & 7));
    const auto minimumCodeSize = file.byte(at);
    if (!minimumCodeSize) return;
    PictureFile::Floor floor{littleEndian16(descriptor + 5), littleEndian16(descriptor + 7), 0, 0};
    floor.shortestBytes =
        shortestLzwBytes(floor.width * floor.height, std::clamp(static_cast<int>(*minimumCodeSize) + 1, 1, 12));
    ++at;
    while (floor.dataBytes < floor.shortestBytes) {
      const auto length = file.byte(at);
      if (!length || *length == 0) break;
      floor.dataBytes += std::min<std::int64_t>(*length, file.size() - at - 1);
      at += 1 + *length;
    }
    picture.floor = floor;
    return;
  }
}

// The first directory of a TIFF (classic or BigTIFF): how the loader holds its strips or tiles.
// libtiff decodes a strip or tile whole, except that the image library reads a strip of more than
// 128 rows one row at a time when its samples are interleaved and not YCbCr; libtiff still reads
// such a strip's compressed bytes whole first. Separate planes are read a strip of every plane at
// a time.
void readTiff(Bytes& file, PictureFile& picture) {
  std::uint8_t head[16];
  if (!file.read(0, head, 8)) return;
  const bool little = head[0] == 'I';
  const auto number = [little](const std::uint8_t* p, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= std::uint64_t{p[little ? i : size - 1 - i]} << (8 * i);
    return value;
  };
  const bool big = number(head + 2, 2) == 43;
  if (big && !file.read(0, head, 16)) return;
  const int offsetSize = big ? 8 : 4, countSize = big ? 8 : 2, entrySize = big ? 20 : 12;
  const auto directory = static_cast<std::int64_t>(number(head + (big ? 8 : 4), offsetSize));
  std::uint8_t countBytes[8];
  if (directory < 0 || !file.read(directory, countBytes, static_cast<std::size_t>(countSize))) return;
  const std::uint64_t entries = std::min<std::uint64_t>(number(countBytes, countSize), 4096);
  std::uint64_t width = 0, height = 0, compression = 1, rowsPerStrip = 0, tileWidth = 0, tileLength = 0,
                photometric = 0, planar = 1;
  // The strips' byte counts: their type's size, how many, and where they lie.
  int countsSize = 0;
  std::uint64_t counts = 0;
  std::int64_t countsAt = -1;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::int64_t at = directory + countSize + static_cast<std::int64_t>(i) * entrySize;
    std::uint8_t entry[20] = {};
    if (!file.read(at, entry, static_cast<std::size_t>(entrySize))) break;
    const auto tag = number(entry, 2), type = number(entry + 2, 2);
    const int size = type == 3 ? 2 : type == 16 && big ? 8 : 4;
    // Only single values are read, which lie in the entry itself: a short, a long or (BigTIFF)
    // a long of 8 bytes.
    const std::uint64_t value = number(entry + 4 + offsetSize, size);
    switch (tag) {
      case 256: width = value; break;
      case 257: height = value; break;
      case 259: compression = value; break;
      case 262: photometric = value; break;
      case 278: rowsPerStrip = value; break;
      case 279:
        countsSize = type == 3 || type == 4 || (type == 16 && big) ? size : 0;
        counts = number(entry + 4, offsetSize);
        countsAt = counts <= static_cast<std::uint64_t>(offsetSize / size)
                       ? at + 4 + offsetSize
                       : static_cast<std::int64_t>(
                             std::min(number(entry + 4 + offsetSize, offsetSize), std::uint64_t{INT64_MAX}));
        break;
      case 284: planar = value; break;
      case 322: tileWidth = value; break;
      case 323: tileLength = value; break;
      default: break;
    }
  }
  constexpr std::uint64_t kLargest = std::uint64_t{1} << 28;
  const auto clamped = [&](std::uint64_t value) { return static_cast<std::int64_t>(std::min(value, kLargest)); };
  if (tileWidth > 0 && tileLength > 0) {
    picture.layout.pieceRows = clamped(tileLength);
    picture.layout.pieceWidth = clamped((std::max<std::uint64_t>(width, 1) + tileWidth - 1) / tileWidth * tileWidth);
    return;
  }
  const std::uint64_t rows =
      std::clamp<std::uint64_t>(rowsPerStrip == 0 ? height : rowsPerStrip, 1, std::max<std::uint64_t>(height, 1));
  constexpr std::uint64_t kRowsReadWhole = 128;
  constexpr std::uint64_t kSeparatePlanes = 2, kYCbCr = 6;
  if (rows <= kRowsReadWhole || planar == kSeparatePlanes || photometric == kYCbCr) {
    picture.layout.pieceRows = clamped(rows);
    picture.layout.pieceWidth = clamped(width);
  } else if (compression != 1) {
    // The largest strip's bytes, which the file cannot exceed (libtiff reads no more than it
    // holds); the file's size when the counts are too many to read.
    std::int64_t largest = 0;
    constexpr std::uint64_t kMostCounts = std::uint64_t{1} << 17;
    if (countsSize == 0 || countsAt < 0 || counts > kMostCounts) largest = file.size();
    for (std::uint64_t i = 0; largest < file.size() && i < counts; ++i) {
      std::uint8_t count[8];
      if (!file.read(countsAt + static_cast<std::int64_t>(i) * countsSize, count,
                     static_cast<std::size_t>(countsSize))) {
        largest = file.size();
        break;
      }
      largest = std::max(largest, static_cast<std::int64_t>(
                                      std::min<std::uint64_t>(number(count, countsSize), std::uint64_t{INT64_MAX})));
    }
    picture.layout.readBytes = std::min(largest, file.size());
  }
}

// The length of the entropy-coded data that starts at `from`, counted up to `enough`: it ends at
// the first marker, an FF followed by neither a stuffed 00 nor a restart marker (whose bytes
// count, as a decoder reads them too), or at the end of the file.
std::int64_t entropyBytes(Bytes& file, std::int64_t from, std::int64_t enough) {
  std::int64_t at = from;
  std::uint8_t chunk[4096];
  while (at - from < enough) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(sizeof chunk, file.size() - at));
    if (count == 0 || !file.read(at, chunk, count)) break;
    for (std::size_t i = 0; i < count; ++i) {
      if (chunk[i] != 0xFF) continue;
      std::uint8_t next = 0;
      if (i + 1 < count) {
        next = chunk[i + 1];
      } else if (const auto after = file.byte(at + static_cast<std::int64_t>(i) + 1)) {
        next = *after;
      } else {
        break;
      }
      if (next != 0x00 && (next < 0xD0 || next > 0xD7)) return at + static_cast<std::int64_t>(i) - from;
    }
    at += static_cast<std::int64_t>(count);
  }
  return std::min(at, file.size()) - from;
}

}  // namespace

std::int64_t shortestLzwBytes(std::int64_t pixels, int codeBits) {
  constexpr std::int64_t kTableEntries = 4096;
  constexpr int kWidestCode = 12;
  // The table holds a root for each colour and the clear and end codes; each code after the first
  // adds an entry, and codes are read one bit wider once the next entry needs it.
  const std::int64_t roots = std::int64_t{1} << (std::clamp(codeBits, 1, kWidestCode) - 1);
  const auto width = [&](std::int64_t code) {
    const std::int64_t nextEntry = roots + std::max<std::int64_t>(code, 2);
    int bits = codeBits;
    while (bits < kWidestCode && nextEntry >= std::int64_t{1} << bits) ++bits;
    return std::int64_t{bits};
  };
  std::int64_t codes = 0, covered = 0, bits = 0;
  while (covered < pixels && codes + 1 < kTableEntries) {
    covered += ++codes + 1;
    bits += width(codes);
  }
  if (covered < pixels) bits += ceilDiv(pixels - covered, kTableEntries) * kWidestCode;
  return bits / 8;
}

namespace {

// A Huffman code is at least a bit long, and every block of every component has its DC
// coefficient coded once, in a scan of the writer's choice and order (a progressive file in the
// first scan that codes that component's DC, a sequential one in the scan that codes the
// component): each such scan takes at least a bit for each block it codes first, and is paid for
// by its own data alone. A component whose DC no scan codes cannot be whole, whatever else the file
// holds. Arithmetic coding can spend far less than a bit on a likely symbol: no floor then. The
// walk stops once every component's DC is paid for.
std::optional<PictureFile::Floor> jpegFloor(ReadOnlyFile& markers, Bytes& file, const JpegFrame& frame) {
  struct Component {
    int id = 0;
    std::int64_t blocks = 0;
    bool coded = false;
  };
  std::vector<Component> components;
  bool progressive = false;
  PictureFile::Floor floor{frame.width, frame.height, 0, 0};
  std::size_t coded = 0;
  JpegMarkerWalk walk(markers);
  while (const auto marker = walk.next()) {
    // A frame header of 255 components is the longest segment read here.
    std::uint8_t segment[10 + 3 * 255];
    const auto length = static_cast<std::size_t>(std::min<off_t>(marker->end - marker->offset, sizeof segment));
    const bool frameHeader = marker->code >= 0xC0 && marker->code <= 0xCF && marker->code != 0xC4 &&
                             marker->code != 0xC8 && marker->code != 0xCC;
    if (frameHeader && components.empty()) {
      // Only the Huffman-coded frames libjpeg reads: baseline, extended and progressive.
      if (marker->code > 0xC2 || length < 10 || !markers.readAt(marker->offset, segment, length)) return std::nullopt;
      progressive = marker->code == 0xC2;
      const std::size_t count = std::min<std::size_t>(segment[9], (length - 10) / 3);
      int mostHorizontal = 1, mostVertical = 1;
      for (std::size_t i = 0; i < count; ++i) {
        mostHorizontal = std::max(mostHorizontal, segment[11 + 3 * i] >> 4);
        mostVertical = std::max(mostVertical, segment[11 + 3 * i] & 15);
      }
      for (std::size_t i = 0; i < count; ++i) {
        const int horizontal = std::max(segment[11 + 3 * i] >> 4, 1), vertical = std::max(segment[11 + 3 * i] & 15, 1);
        components.push_back({segment[10 + 3 * i], ceilDiv(frame.width * horizontal, 8 * mostHorizontal) *
                                                       ceilDiv(frame.height * vertical, 8 * mostVertical)});
      }
      if (components.empty()) return std::nullopt;
      continue;
    }
    if (marker->code != kStartOfScan || components.empty()) continue;
    if (length < 8 || !markers.readAt(marker->offset, segment, length)) break;
    const std::size_t count = segment[4];
    if (length < 8 + 2 * count) break;
    const int spectralStart = segment[5 + 2 * count], highBit = segment[7 + 2 * count] >> 4;
    // A sequential frame codes every coefficient in each scan, whatever its header's fields say.
    if (progressive && (spectralStart != 0 || highBit != 0)) continue;
    std::int64_t blocks = 0;
    for (std::size_t i = 0; i < count; ++i) {
      for (auto& component : components) {
        if (component.id != segment[5 + 2 * i] || component.coded) continue;
        component.coded = true;
        ++coded;
        blocks += component.blocks;
        break;
      }
    }
    const std::int64_t shortest = blocks / 8;
    floor.shortestBytes += shortest;
    floor.dataBytes += std::min(shortest, entropyBytes(file, marker->end, shortest));
    if (coded == components.size()) break;
  }
  if (components.empty()) return std::nullopt;
  for (const auto& component : components) {
    if (!component.coded) floor.shortestBytes += component.blocks / 8;
  }
  return floor;
}

PictureFile read(Bytes& file, ReadOnlyFile& markers, std::optional<JpegFrame> jpeg) {
  PictureFile picture;
  std::array<std::uint8_t, 16> head{};
  const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(file.size(), 16));
  if (!file.read(0, head.data(), length)) return picture;
  if (jpeg) {
    picture.format = PictureFormat::jpeg;
    picture.floor = jpegFloor(markers, file, *jpeg);
    picture.jpeg = std::move(jpeg);
  } else if (startsWith(head.data(), length, "\x89PNG\r\n\x1a\n"sv)) {
    picture.format = PictureFormat::png;
    readPng(file, picture);
  } else if (startsWith(head.data(), length, "GIF87a"sv) || startsWith(head.data(), length, "GIF89a"sv)) {
    picture.format = PictureFormat::gif;
    readGif(file, picture);
  } else if (startsWith(head.data(), length, "II*\0"sv) || startsWith(head.data(), length, "MM\0*"sv) ||
             startsWith(head.data(), length, "II+\0"sv) || startsWith(head.data(), length, "MM\0+"sv)) {
    picture.format = PictureFormat::tiff;
    readTiff(file, picture);
  } else if (startsWith(head.data(), length, "RIFF"sv) && startsWith(head.data(), length, "WEBP"sv, 8)) {
    picture.format = PictureFormat::webp;
  } else if (startsWith(head.data(), length, "ftyp"sv, 4)) {
    picture.format = PictureFormat::heif;
  }
  return picture;
}

}  // namespace

PictureFile pictureFileOf(int fd) {
  Bytes file(fd);
  ReadOnlyFile markers(fd);
  return read(file, markers, jpegFrameOf(fd));
}

PictureFile pictureFileOf(std::span<const std::uint8_t> bytes) {
  Bytes memory(bytes);
  ReadOnlyFile markers(bytes);
  return read(memory, markers, jpegFrameOf(bytes));
}

}  // namespace orvale::photos::detail
