#include "jpeg_markers.hpp"

#include <cstring>

namespace orvale::photos::detail {
namespace {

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

}  // namespace

std::nullopt_t JpegMarkerWalk::stop(std::string reason) {
  ended_ = true;
  defect_ = std::move(reason);
  return std::nullopt;
}

std::nullopt_t JpegMarkerWalk::cutShort() {
  return stop(sawScan_ ? "JPEG file cut short (no end-of-image marker)" : "JPEG file cut short before its image data");
}

std::optional<JpegMarker> JpegMarkerWalk::next() {
  if (ended_) return std::nullopt;
  if (inScan_) {
    inScan_ = false;
    pos_ = endOfEntropyData(file_, pos_);
    if (pos_ < 0) return cutShort();
  }
  const off_t size = file_.size();
  unsigned char head[4];
  for (;;) {
    if (pos_ + 2 > size) return cutShort();
    if (!file_.readAt(pos_, head, 2)) return stop("unreadable JPEG segment");
    if (head[0] != 0xFF || head[1] == 0x00) {
      // Stray bytes where a marker is due (and FF 00, which marks nothing): libjpeg skips them
      // with a warning and reads on from the next marker, and so viewers show the picture.
      pos_ = head[0] == 0xFF ? pos_ + 2 : nextFF(file_, pos_);
      if (pos_ < 0) return cutShort();
      continue;
    }
    const unsigned char code = head[1];
    if (code == 0xFF) {  // fill byte
      pos_ += 1;
      continue;
    }
    const off_t at = pos_;
    if (code == kEndOfImage) {
      ended_ = true;
      return JpegMarker{code, at, at + 2};
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
      pos_ += 2;
      return JpegMarker{code, at, pos_};
    }
    if (pos_ + 4 > size || !file_.readAt(pos_, head, 4)) return cutShort();
    const off_t length = (static_cast<off_t>(head[2]) << 8) | head[3];
    if (length < 2) return stop("damaged JPEG segment length");
    pos_ += 2 + length;
    if (code == kStartOfScan) {
      if (pos_ > size) return cutShort();
      sawScan_ = true;
      inScan_ = true;
    }
    return JpegMarker{code, at, pos_};
  }
}

}  // namespace orvale::photos::detail
