#include "orvale/api/sse_frame.hpp"

#include <vector>

#include "frame_parts.hpp"
#include "orvale/api/unicode.hpp"
#include "text_scan.hpp"

namespace orvale::api {

namespace detail {

namespace {

// The line ends of this many bytes are found at once: the wide scan keeps its pace, and the
// offsets it notes stay a small, fixed amount of memory.
constexpr std::size_t kScannedPieceBytes = 16 << 10;

// Visits a frame's lines in order, given the offsets of its CRs and LFs a run at a time.
class LineWalk {
 public:
  LineWalk(std::string_view frame, FrameParts& parts) : frame_(frame), parts_(parts) {}

  void lineEndsAt(std::span<const std::size_t> ends) {
    for (std::size_t marked : ends) {
      const std::size_t end = marked & ~kLineHasNonASCII;
      if (end < at_) continue;  // the LF of a CR LF pair
      const std::string_view line = frame_.substr(at_, end - at_);
      at_ = end + 1;
      if (end < frame_.size() && frame_[end] == '\r' && at_ < frame_.size() && frame_[at_] == '\n') ++at_;
      parts_.addLine(line);
    }
  }

 private:
  std::string_view frame_;
  FrameParts& parts_;
  std::size_t at_ = 0;
};

}  // namespace

void FrameParts::addLine(std::string_view line) {
  if (line.starts_with("event:")) {
    event = unicode::trimmed(line.substr(6), unicode::TrimSet::spacesAndTabs);
  } else if (line.starts_with("data:")) {
    std::string_view value = line.substr(5);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (!hasData) {
      line_ = value;
    } else {
      if (!joined_) joined_.emplace(line_);
      joined_->push_back('\n');
      joined_->append(value);
    }
    hasData = true;
  }
}

FrameParts splitFrame(std::string_view frame) {
  FrameParts parts;
  LineWalk walk(frame, parts);
  std::vector<std::size_t> ends;
  for (std::size_t from = 0; from < frame.size(); from += kScannedPieceBytes) {
    ends.clear();
    findLineEnds(frame.substr(from, kScannedPieceBytes), ends);
    for (std::size_t& end : ends) end = (end & ~kLineHasNonASCII) + from;
    walk.lineEndsAt(ends);
  }
  const std::size_t last = frame.size();
  walk.lineEndsAt(std::span(&last, 1));
  return parts;
}

FrameParts splitFrameAtLineEnds(std::string_view frame, std::span<const std::size_t> lineEnds) {
  FrameParts parts;
  LineWalk(frame, parts).lineEndsAt(lineEnds);
  return parts;
}

}  // namespace detail

std::optional<SSEFrame> SSEFrame::split(std::string_view frame) {
  const detail::FrameParts parts = detail::splitFrame(frame);
  if (!parts.hasData) return std::nullopt;
  SSEFrame out;
  out.event = std::string(parts.event);
  out.data_ = std::string(parts.data());
  return out;
}

}  // namespace orvale::api
