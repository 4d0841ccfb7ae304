// Cheap checks that a JPEG or PNG file is whole, without decoding its pixels: a file still being
// copied, or cut short by a failed transfer, must not enter the index as a good photograph.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "media_probe.hpp"

namespace orvale::photos::detail {
namespace {

constexpr off_t kTailWindow = 64 * 1024;

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  off_t size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_size : 0;
  }
  // Reads exactly count bytes at offset, or reports false.
  bool readAt(off_t offset, unsigned char* out, size_t count) const {
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_, out + done, count - done, offset + static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

std::optional<std::string> jpegDefect(const ReadOnlyFile& file) {
  const off_t size = file.size();
  unsigned char head[4];
  if (!file.readAt(0, head, 2) || head[0] != 0xFF || head[1] != 0xD8) return "not a JPEG file";
  off_t pos = 2;
  off_t scanStart = -1;
  while (pos + 4 <= size) {
    if (!file.readAt(pos, head, 4)) return "unreadable JPEG segment";
    if (head[0] != 0xFF) return "damaged JPEG segment structure";
    unsigned char marker = head[1];
    if (marker == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9) return "JPEG file ends before its image data";
    off_t length = (static_cast<off_t>(head[2]) << 8) | head[3];
    if (length < 2) return "damaged JPEG segment length";
    if (marker == 0xDA) {
      scanStart = pos + 2 + length;
      break;
    }
    pos += 2 + length;
  }
  if (scanStart < 0 || scanStart > size) return "JPEG file cut short before its image data";

  off_t start = std::max(scanStart, size - kTailWindow);
  std::vector<unsigned char> tail(static_cast<size_t>(size - start));
  if (!tail.empty() && !file.readAt(start, tail.data(), tail.size())) return "unreadable JPEG data";
  for (size_t i = tail.size(); i >= 2; --i) {
    if (tail[i - 2] == 0xFF && tail[i - 1] == 0xD9) return std::nullopt;
  }
  return "JPEG file cut short (no end-of-image marker)";
}

std::optional<std::string> pngDefect(const ReadOnlyFile& file) {
  const off_t size = file.size();
  constexpr off_t kWindow = 4096;
  off_t start = std::max<off_t>(8, size - kWindow);
  if (size < 8 + 12) return "PNG file cut short";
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
  return jpeg ? jpegDefect(file) : pngDefect(file);
}

}  // namespace orvale::photos::detail
