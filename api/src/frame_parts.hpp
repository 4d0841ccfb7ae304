#pragma once

// A frame's event name and data as views into the frame's text, for this library's parsers,
// which decode the data before the frame goes away: a frame with one data line (a reading's
// whole transcription can be megabytes on one line) is never copied.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvale::api::detail {

class FrameParts {
 public:
  // "message" unless an "event:" line names another.
  std::string_view event = "message";
  // Whether the frame has a "data:" line.
  bool hasData = false;

  // Valid while the frame's text is (one data line) or while these parts are (several).
  std::string_view data() const { return joined_ ? std::string_view(*joined_) : line_; }

  // Takes one line of the frame (without its line end).
  void addLine(std::string_view line);

 private:
  std::string_view line_;
  std::optional<std::string> joined_;
};

// The parts of a frame, its lines found a bounded piece at a time: no list of every line end
// is kept, so a frame of many short lines costs no more than a frame of one.
FrameParts splitFrame(std::string_view frame);

// The parts of a frame whose line ends are known: `lineEnds` holds the offsets of its CRs and
// LFs in order (each may carry kLineHasNonASCII), then its length.
FrameParts splitFrameAtLineEnds(std::string_view frame, std::span<const std::size_t> lineEnds);

}  // namespace orvale::api::detail
