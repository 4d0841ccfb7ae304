// Cheap checks that a JPEG or PNG file is whole, without decoding its pixels: a file still being
// copied, or cut short by a failed transfer, must not enter the index as a good photograph.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include "media_probe.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::detail {
namespace {

constexpr off_t kTailWindow = 64 * 1024;
constexpr size_t kBlock = 4096;

// Reads through one block-sized window, so walking the small segments at the head of a JPEG
// costs one or two system calls rather than one per segment.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_.valid() && ::fstat(fd_.get(), &st) == 0) size_ = st.st_size;
  }

  bool ok() const { return fd_.valid(); }
  off_t size() const { return size_; }

  // Reads exactly count bytes at offset, or reports false.
  bool readAt(off_t offset, unsigned char* out, size_t count) {
    if (offset < 0 || offset + static_cast<off_t>(count) > size_) return false;
    if (count <= kBlock) {
      if (offset < windowStart_ || offset + static_cast<off_t>(count) > windowStart_ + windowLength_) {
        if (!fill(offset)) return false;
      }
      if (offset + static_cast<off_t>(count) > windowStart_ + windowLength_) return false;
      std::memcpy(out, window_ + (offset - windowStart_), count);
      return true;
    }
    return readDirect(offset, out, count);
  }

 private:
  bool fill(off_t offset) {
    windowStart_ = offset;
    windowLength_ = 0;
    size_t wanted = static_cast<size_t>(std::min<off_t>(kBlock, size_ - offset));
    if (!readDirect(offset, window_, wanted)) return false;
    windowLength_ = static_cast<off_t>(wanted);
    return true;
  }
  bool readDirect(off_t offset, unsigned char* out, size_t count) const {
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_.get(), out + done, count - done, offset + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  base::UniqueFd fd_;
  off_t size_ = 0;
  unsigned char window_[kBlock];
  off_t windowStart_ = 0;
  off_t windowLength_ = 0;
};

// Whether the marker bytes FF D9 occur in [from, to), looking from the end, one block at a time.
bool endMarkerWithin(ReadOnlyFile& file, off_t from, off_t to) {
  unsigned char block[kBlock + 1];
  off_t blockEnd = to;
  while (blockEnd > from) {
    off_t blockStart = std::max(from, blockEnd - static_cast<off_t>(kBlock));
    // One byte of overlap with the following block catches a marker split between blocks.
    off_t readEnd = std::min(to, blockEnd + 1);
    size_t length = static_cast<size_t>(readEnd - blockStart);
    if (!file.readAt(blockStart, block, length)) return false;
    for (size_t i = length; i >= 2; --i) {
      if (block[i - 2] == 0xFF && block[i - 1] == 0xD9) return true;
    }
    blockEnd = blockStart;
  }
  return false;
}

// Where the entropy-coded data of a whole JPEG starts, or why the file is not one.
std::variant<off_t, std::string> jpegLayout(ReadOnlyFile& file) {
  const off_t size = file.size();
  unsigned char head[4];
  if (!file.readAt(0, head, 2) || head[0] != 0xFF || head[1] != 0xD8) return std::string("not a JPEG file");
  off_t pos = 2;
  off_t scanStart = -1;
  while (pos + 4 <= size) {
    if (!file.readAt(pos, head, 4)) return std::string("unreadable JPEG segment");
    if (head[0] != 0xFF) return std::string("damaged JPEG segment structure");
    unsigned char marker = head[1];
    if (marker == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9) return std::string("JPEG file ends before its image data");
    off_t length = (static_cast<off_t>(head[2]) << 8) | head[3];
    if (length < 2) return std::string("damaged JPEG segment length");
    if (marker == 0xDA) {
      scanStart = pos + 2 + length;
      break;
    }
    pos += 2 + length;
  }
  if (scanStart < 0 || scanStart > size) return std::string("JPEG file cut short before its image data");
  // Entropy-coded data never holds FF D9, so the marker near the end means the scan was closed.
  if (!endMarkerWithin(file, std::max(scanStart, size - kTailWindow), size)) {
    return std::string("JPEG file cut short (no end-of-image marker)");
  }
  return scanStart;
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

std::optional<std::string> structuralDefect(const std::filesystem::path& path, std::string_view extension) {
  const bool jpeg = extension == "jpg" || extension == "jpeg";
  const bool png = extension == "png";
  if (!jpeg && !png) return std::nullopt;
  ReadOnlyFile file(path);
  if (!file.ok()) return std::string("cannot open: ") + std::strerror(errno);
  if (png) return pngDefect(file);
  auto layout = jpegLayout(file);
  if (auto* reason = std::get_if<std::string>(&layout)) return *reason;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readJpegHead(const std::filesystem::path& path) {
  ReadOnlyFile file(path);
  if (!file.ok()) throw UnreadableMedia(std::string("cannot open: ") + std::strerror(errno));
  unsigned char magic[2];
  if (!file.readAt(0, magic, 2) || magic[0] != 0xFF || magic[1] != 0xD8) return std::nullopt;
  auto layout = jpegLayout(file);
  if (auto* reason = std::get_if<std::string>(&layout)) throw UnreadableMedia(*reason);
  std::vector<std::uint8_t> head(static_cast<size_t>(std::get<off_t>(layout)));
  if (!file.readAt(0, head.data(), head.size())) throw UnreadableMedia("unreadable JPEG data");
  return head;
}

}  // namespace orvale::photos::detail
