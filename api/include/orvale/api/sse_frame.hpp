#pragma once

// One frame of a server-sent event stream read as its event name and its data.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvale::api {

class SSEFrame;

namespace detail {
// split() of a frame whose line ends are known: `lineEnds` holds the offsets of its CRs and LFs
// in order, then its length.
std::optional<SSEFrame> splitAtLineEnds(std::string_view frame, std::span<const std::size_t> lineEnds);
}  // namespace detail

class SSEFrame {
 public:
  // "message" unless an "event:" line names another; the last such line wins.
  std::string event = "message";

  // The "data:" lines joined by LF, each without the one space that may follow the colon. A
  // frame with one data line (a reading's whole transcription can be megabytes on one line)
  // shows that line where it lies in the text given to split(), so it is valid only while that
  // text is; several lines are joined into the frame's own storage.
  std::string_view data() const { return joined_ ? std::string_view(*joined_) : line_; }

  // Lines end in LF, CR LF or CR; blank lines, comments (":") and unknown fields are skipped.
  // The event name is trimmed of spaces and tabs of every kind. None when no "data:" line is
  // present.
  static std::optional<SSEFrame> split(std::string_view frame);

  bool operator==(const SSEFrame& other) const { return event == other.event && data() == other.data(); }

 private:
  friend std::optional<SSEFrame> detail::splitAtLineEnds(std::string_view, std::span<const std::size_t>);

  std::string_view line_;
  std::optional<std::string> joined_;
};

}  // namespace orvale::api
