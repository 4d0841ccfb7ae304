#include "orvale/api/sse_frame.hpp"

#include "orvale/api/unicode.hpp"
#include "text_scan.hpp"

namespace orvale::api {

std::optional<SSEFrame> SSEFrame::split(std::string_view frame) {
  // A frame may be a large transcription on one data line: the line ends are found by the
  // splitter's wide scan, never character by character, and that line is not copied.
  std::vector<std::size_t> ends;
  detail::findLineEnds(frame, ends);
  ends.push_back(frame.size());
  return detail::splitAtLineEnds(frame, ends);
}

std::optional<SSEFrame> detail::splitAtLineEnds(std::string_view frame, std::span<const std::size_t> ends) {
  SSEFrame parts;
  bool hasData = false;
  std::size_t at = 0;
  for (std::size_t marked : ends) {
    const std::size_t end = marked & ~detail::kLineHasNonASCII;
    if (end < at) continue;  // the LF of a CR LF pair
    std::string_view line = frame.substr(at, end - at);
    at = end + 1;
    if (end < frame.size() && frame[end] == '\r' && at < frame.size() && frame[at] == '\n') ++at;

    if (line.starts_with("event:")) {
      parts.event = unicode::trimmed(line.substr(6), unicode::TrimSet::spacesAndTabs);
    } else if (line.starts_with("data:")) {
      std::string_view value = line.substr(5);
      if (value.starts_with(' ')) value.remove_prefix(1);
      if (!hasData) {
        parts.line_ = value;
      } else {
        if (!parts.joined_) parts.joined_.emplace(parts.line_);
        parts.joined_->push_back('\n');
        parts.joined_->append(value);
      }
      hasData = true;
    }
  }
  if (!hasData) return std::nullopt;
  return parts;
}

}  // namespace orvale::api
