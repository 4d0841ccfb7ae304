#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "read_only_file.hpp"

namespace orvale::photos::detail {

// One marker of a JPEG file: [offset, end) holds the marker and, when it opens a segment, the
// segment's length field and payload (for a scan header, the header alone). end may lie past the
// end of a file cut short in a segment.
struct JpegMarker {
  unsigned char code;
  off_t offset;
  off_t end;
};

inline constexpr unsigned char kStartOfScan = 0xDA;
inline constexpr unsigned char kEndOfImage = 0xD9;

// The markers of a JPEG file in order, from the one after its start-of-image marker, as libjpeg
// meets them: stray bytes and fill bytes where a marker is due are stepped over, and so is each
// scan's entropy-coded data. The walk ends with the end-of-image marker, or before it at a defect.
class JpegMarkerWalk {
 public:
  explicit JpegMarkerWalk(ReadOnlyFile& file) : file_(file) {}

  // The next marker; none once the walk has ended.
  std::optional<JpegMarker> next();

  // Why the walk ended before an end-of-image marker; none while it goes on or when it reached
  // one.
  const std::optional<std::string>& defect() const { return defect_; }

 private:
  std::nullopt_t stop(std::string reason);
  std::nullopt_t cutShort();

  ReadOnlyFile& file_;
  off_t pos_ = 2;
  // pos_ is where a scan's entropy-coded data starts.
  bool inScan_ = false;
  bool sawScan_ = false;
  bool ended_ = false;
  std::optional<std::string> defect_;
};

}  // namespace orvale::photos::detail
