// Cheap checks that a JPEG or PNG file is whole, without decoding its pixels: a file still being
// copied, or cut short by a failed transfer, must not enter the index as a good photograph.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <variant>
#include <vector>

#include "media_probe.hpp"

namespace orvale::photos::detail {
namespace {

// Entropy-coded data is read in pieces this large while looking for the marker that ends it.
constexpr off_t kScanChunk = 256 * 1024;
constexpr size_t kBlock = 4096;

// Reads an open file (not owned) through one window, so walking the small segments at the head
// of a JPEG costs one or two system calls rather than one per segment, and a scan that searches
// the bytes ahead reads each of them once however often it stops and starts again.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(int fd) : fd_(fd) {
    struct stat st {};
    ok_ = ::fstat(fd_, &st) == 0;
    if (ok_) size_ = st.st_size;
  }

  bool ok() const { return ok_; }
  off_t size() const { return size_; }

  // Reads exactly count bytes at offset, or reports false.
  bool readAt(off_t offset, unsigned char* out, size_t count) {
    if (offset < 0 || offset + static_cast<off_t>(count) > size_) return false;
    if (count > kBlock) return readDirect(offset, out, count);
    if (!holds(offset, count) && !fill(offset, kBlock)) return false;
    if (!holds(offset, count)) return false;
    std::memcpy(out, window_.data() + (offset - windowStart_), count);
    return true;
  }

  // The bytes from offset on that the window holds, at least `atLeast` of them unless the file
  // ends first; the window is filled from offset with up to kScanChunk bytes only when it holds
  // fewer. Empty at the end of the file or when it cannot be read.
  std::span<const unsigned char> bytesFrom(off_t offset, size_t atLeast = 1) {
    if (offset < 0 || offset >= size_) return {};
    if (!holds(offset, atLeast) && !fill(offset, static_cast<size_t>(kScanChunk))) return {};
    const off_t end = windowStart_ + windowLength_;
    if (offset < windowStart_ || offset >= end) return {};
    return {window_.data() + (offset - windowStart_), static_cast<size_t>(end - offset)};
  }

  // Reads exactly count bytes at offset straight into out, past the window.
  bool readDirect(off_t offset, unsigned char* out, size_t count) const {
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_, out + done, count - done, offset + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  bool holds(off_t offset, size_t count) const {
    return offset >= windowStart_ && offset + static_cast<off_t>(count) <= windowStart_ + windowLength_;
  }
  bool fill(off_t offset, size_t capacity) {
    windowStart_ = offset;
    windowLength_ = 0;
    const size_t wanted = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(capacity), size_ - offset));
    if (window_.size() < wanted) window_.resize(wanted);
    if (!readDirect(offset, window_.data(), wanted)) return false;
    windowLength_ = static_cast<off_t>(wanted);
    return true;
  }
  int fd_;
  bool ok_ = false;
  off_t size_ = 0;
  std::vector<unsigned char> window_ = std::vector<unsigned char>(kBlock);
  off_t windowStart_ = 0;
  off_t windowLength_ = 0;
};

// Where the entropy-coded data that starts at `from` ends: the offset of the marker that closes
// it. Inside the data FF is always followed by 00 (a stuffed byte) or a restart marker, and fill
// bytes FF may precede a marker. -1 when the file ends first.
off_t endOfEntropyData(ReadOnlyFile& file, off_t from) {
  off_t pos = from;
  for (;;) {
    const auto bytes = file.bytesFrom(pos, 2);
    if (bytes.size() < 2) return -1;  // the file ends first, or with a lone FF
    const unsigned char* begin = bytes.data();
    const unsigned char* end = begin + bytes.size();
    const unsigned char* at = begin;
    while ((at = static_cast<const unsigned char*>(std::memchr(at, 0xFF, static_cast<size_t>(end - at))))) {
      const unsigned char* next = at + 1;
      while (next < end && *next == 0xFF) ++next;
      if (next == end) break;  // the byte after the FF lies beyond what is read
      if (*next != 0x00 && (*next < 0xD0 || *next > 0xD7)) return pos + (next - 1 - begin);
      at = next + 1;
    }
    // Read on from the last byte of a run of FF that reaches the end, so the byte after it is
    // judged with it.
    pos += static_cast<off_t>(bytes.size()) - (at ? 1 : 0);
  }
}

// The offset of the first FF at or after `from`; -1 when the file ends first.
off_t nextFF(ReadOnlyFile& file, off_t from) {
  for (off_t pos = from;;) {
    const auto bytes = file.bytesFrom(pos);
    if (bytes.empty()) return -1;
    if (const void* found = std::memchr(bytes.data(), 0xFF, bytes.size()))
      return pos + (static_cast<const unsigned char*>(found) - bytes.data());
    pos += static_cast<off_t>(bytes.size());
  }
}

// Where the entropy-coded data of a whole JPEG starts, or why the file is not one. A JPEG is whole
// when its segments and scans lead to the end-of-image marker; what follows that marker (a video
// of a motion photograph, a camera's trailer) is not part of the image.
std::variant<off_t, std::string> jpegLayout(ReadOnlyFile& file) {
  const off_t size = file.size();
  unsigned char head[4];
  if (!file.readAt(0, head, 2) || head[0] != 0xFF || head[1] != 0xD8) return std::string("not a JPEG file");
  off_t pos = 2;
  off_t firstScan = -1;
  for (;;) {
    if (pos + 2 > size) break;
    if (!file.readAt(pos, head, 2)) return std::string("unreadable JPEG segment");
    if (head[0] != 0xFF || head[1] == 0x00) {
      // Stray bytes where a marker is due (and FF 00, which marks nothing): libjpeg skips them
      // with a warning and reads on from the next marker, and so viewers show the picture.
      pos = head[0] == 0xFF ? pos + 2 : nextFF(file, pos);
      if (pos < 0) break;
      continue;
    }
    const unsigned char marker = head[1];
    if (marker == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    if (marker == 0xD9) {
      if (firstScan < 0) return std::string("JPEG file ends before its image data");
      return firstScan;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (pos + 4 > size || !file.readAt(pos, head, 4)) break;
    const off_t length = (static_cast<off_t>(head[2]) << 8) | head[3];
    if (length < 2) return std::string("damaged JPEG segment length");
    pos += 2 + length;
    if (marker != 0xDA) continue;
    if (pos > size) break;
    if (firstScan < 0) {
      firstScan = pos;
      // The usual file ends with the end marker right after its last scan; entropy-coded data
      // never holds FF D9, so that marker at the very end closes the image without reading it.
      unsigned char last[2];
      if (size - pos >= 2 && file.readAt(size - 2, last, 2) && last[0] == 0xFF && last[1] == 0xD9) return firstScan;
    }
    pos = endOfEntropyData(file, pos);
    if (pos < 0) return std::string("JPEG file cut short (no end-of-image marker)");
  }
  if (firstScan < 0) return std::string("JPEG file cut short before its image data");
  return std::string("JPEG file cut short (no end-of-image marker)");
}

std::optional<std::string> pngDefect(ReadOnlyFile& file) {
  const off_t size = file.size();
  if (size < 8 + 12) return "PNG file cut short";
  off_t start = std::max<off_t>(8, size - static_cast<off_t>(kBlock));
  std::vector<unsigned char> tail(static_cast<size_t>(size - start));
  if (!file.readAt(start, tail.data(), tail.size())) return "unreadable PNG data";
  static const unsigned char kEnd[] = {'I', 'E', 'N', 'D'};
  auto found = std::search(tail.begin(), tail.end(), std::begin(kEnd), std::end(kEnd));
  if (found == tail.end()) return "PNG file cut short (no end chunk)";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> sizeDefect(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string("cannot read: ") + std::strerror(errno);
  if (st.st_size == 0) return std::string("empty file");
  if (st.st_size < kSmallestMediaFile) return "file too short (" + std::to_string(st.st_size) + " bytes)";
  return std::nullopt;
}

std::optional<std::string> structuralDefect(int fd, std::string_view extension) {
  const bool jpeg = extension == "jpg" || extension == "jpeg";
  const bool png = extension == "png";
  if (!jpeg && !png) return std::nullopt;
  ReadOnlyFile file(fd);
  if (!file.ok()) return std::string("cannot read: ") + std::strerror(errno);
  if (png) return pngDefect(file);
  auto layout = jpegLayout(file);
  if (auto* reason = std::get_if<std::string>(&layout)) return *reason;
  return std::nullopt;
}

std::span<const std::uint8_t> jpegExifBlock(std::span<const std::uint8_t> head) {
  static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  size_t pos = 2;
  while (pos + 4 <= head.size()) {
    // Stray bytes and fill bytes where a marker is due are stepped over, as the head's layout was.
    if (head[pos] != 0xFF || head[pos + 1] == 0x00 || head[pos + 1] == 0xFF) {
      ++pos;
      continue;
    }
    const std::uint8_t marker = head[pos + 1];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = (static_cast<size_t>(head[pos + 2]) << 8) | head[pos + 3];
    if (length < 2 || pos + 2 + length > head.size()) break;
    const auto payload = head.subspan(pos + 4, length - 2);
    if (marker == 0xE1 && payload.size() >= sizeof kExifHeader &&
        std::equal(std::begin(kExifHeader), std::end(kExifHeader), payload.begin())) {
      return payload;
    }
    pos += 2 + length;
  }
  return {};
}

std::optional<std::vector<std::uint8_t>> readJpegHead(int fd) {
  ReadOnlyFile file(fd);
  if (!file.ok()) throw UnreadableMedia(std::string("cannot read: ") + std::strerror(errno));
  unsigned char magic[2];
  if (!file.readAt(0, magic, 2) || magic[0] != 0xFF || magic[1] != 0xD8) return std::nullopt;
  auto layout = jpegLayout(file);
  if (auto* reason = std::get_if<std::string>(&layout)) throw UnreadableMedia(*reason);
  std::vector<std::uint8_t> head(static_cast<size_t>(std::get<off_t>(layout)));
  if (!file.readAt(0, head.data(), head.size())) throw UnreadableMedia("unreadable JPEG data");
  return head;
}

}  // namespace orvale::photos::detail
