#pragma once

// What every event-stream parser does with frames: decode a frame's data leniently, parse the
// frames a piece of stream text completes, and pull frames from an open stream until one gives
// an event.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orvale/api/event_stream.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/sse_frame.hpp"
#include "orvale/base/utf8.hpp"
#include "text_scan.hpp"

namespace orvale::api::detail {

// A frame's data as an event decodes it. Text fed in pieces reaches the parsers unchecked, and
// its UTF-8 is checked (ill-formed sequences replaced, as the splitter does for a stream) only
// when an event reads it: a frame nobody decodes, however large, is never read twice.
class FrameData {
 public:
  // Decoded as it is: a stream's splitter has checked it, or the caller of parse() answers for it.
  static FrameData asGiven(std::string_view text) { return FrameData(text, true); }
  static FrameData toCheck(std::string_view text) { return FrameData(text, false); }

  std::string_view text() {
    if (!checked_) {
      checked_ = true;
      if (!isValidUTF8(text_)) text_ = replaced_.emplace(base::decodeUTF8Lossy(text_));
    }
    return text_;
  }

 private:
  FrameData(std::string_view text, bool checked) : text_(text), checked_(checked) {}
  std::string_view text_;
  bool checked_;
  std::optional<std::string> replaced_;
};

// The payload a frame's data decodes to, or none when it does not (the failure is dropped: a
// frame that does not decode gives no event).
template <class Payload>
std::optional<Payload> decodedPayload(FrameData& data) {
  try {
    return decodeJSON<Payload>(data.text());
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

struct RawFrameSplitting {
  static void feed(EventFrameSplitter& splitter, std::string_view text, std::vector<std::string>& frames,
                   std::vector<std::size_t>& lineEnds) {
    splitter.feedRaw(text, frames, lineEnds);
  }
  static constexpr std::size_t kLinesNotNoted = EventFrameSplitter::kLinesNotNoted;
};

// The event `eventOf` (given a frame's event name and data) makes of a frame handed to parse().
template <class EventOf>
auto eventOfFrame(std::string_view frame, EventOf eventOf) {
  using Event = typename std::invoke_result_t<EventOf, std::string_view, FrameData&>::value_type;
  auto parts = SSEFrame::split(frame);
  if (!parts) return std::optional<Event>();
  auto data = FrameData::asGiven(parts->data());
  return eventOf(parts->event, data);
}

// The events of the frames that `text` completes, in order; frames `eventOf` gives none for are
// skipped. `frames` and `lineEnds` are the caller's scratch lists, kept to reuse their storage
// unless a large piece of text made them grow.
template <class EventOf>
auto eventsOfFedText(EventFrameSplitter& splitter, std::vector<std::string>& frames,
                     std::vector<std::size_t>& lineEnds, std::string_view text, EventOf eventOf) {
  using Event = typename std::invoke_result_t<EventOf, std::string_view, FrameData&>::value_type;
  constexpr std::size_t kKeptScratch = 4096;
  frames.clear();
  lineEnds.clear();
  RawFrameSplitting::feed(splitter, text, frames, lineEnds);
  std::vector<Event> events;
  auto noted = lineEnds.begin();
  for (const auto& frame : frames) {
    const std::size_t count = *noted++;
    std::optional<SSEFrame> parts;
    if (count == RawFrameSplitting::kLinesNotNoted) {
      parts = SSEFrame::split(frame);
    } else {
      parts = splitAtLineEnds(frame, std::span(noted, count));
      noted += static_cast<std::ptrdiff_t>(count);
    }
    if (!parts) continue;
    auto data = FrameData::toCheck(parts->data());
    if (auto event = eventOf(parts->event, data)) events.push_back(std::move(*event));
  }
  frames.clear();
  if (frames.capacity() > kKeptScratch) frames = {};
  if (lineEnds.capacity() > kKeptScratch) lineEnds = {};
  return events;
}

// The event of the next frame `parse` gives one for; none once the stream has ended. At the end,
// or on a failure of the stream (which is rethrown), the frame stream is let go, which stops
// the transfer; from then on there is nothing more.
template <class Parse>
auto nextParsedEvent(std::optional<FrameStream>& frames, Parse parse) -> std::invoke_result_t<Parse, std::string_view> {
  while (frames) {
    std::optional<std::string> frame;
    try {
      frame = frames->next();
    } catch (...) {
      frames.reset();
      throw;
    }
    if (!frame) {
      frames.reset();
      return std::nullopt;
    }
    if (auto event = parse(*frame)) return event;
  }
  return std::nullopt;
}

}  // namespace orvale::api::detail
