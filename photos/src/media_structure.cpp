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

#include "jpeg_markers.hpp"
#include "media_probe.hpp"
#include "read_only_file.hpp"

namespace orvale::photos::detail {
namespace {

// The tail of a PNG file searched for its end chunk.
constexpr size_t kTailBlock = 4096;

// Where the entropy-coded data of a whole JPEG starts, or why the file is not one. A JPEG is whole
// when its segments and scans lead to the end-of-image marker; what follows that marker (a video
// of a motion photograph, a camera's trailer) is not part of the image.
std::variant<off_t, std::string> jpegLayout(ReadOnlyFile& file) {
  unsigned char head[2];
  if (!file.readAt(0, head, 2) || head[0] != 0xFF || head[1] != 0xD8) return std::string("not a JPEG file");
  JpegMarkerWalk walk(file);
  off_t firstScan = -1;
  while (const auto marker = walk.next()) {
    if (marker->code == kEndOfImage) {
      if (firstScan < 0) return std::string("JPEG file ends before its image data");
      return firstScan;
    }
    if (marker->code != kStartOfScan || firstScan >= 0) continue;
    firstScan = marker->end;
    // The usual file ends with the end marker right after its last scan; entropy-coded data
    // never holds FF D9, so that marker at the very end closes the image without reading it.
    const off_t size = file.size();
    unsigned char last[2];
    if (size - firstScan >= 2 && file.readAt(size - 2, last, 2) && last[0] == 0xFF && last[1] == 0xD9) return firstScan;
  }
  return *walk.defect();
}

std::optional<std::string> pngDefect(ReadOnlyFile& file) {
  const off_t size = file.size();
  if (size < 8 + 12) return "PNG file cut short";
  off_t start = std::max<off_t>(8, size - static_cast<off_t>(kTailBlock));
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
