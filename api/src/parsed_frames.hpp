#pragma once

// What every event-stream parser does with frames: decode a frame's data leniently, parse the
// frames a piece of stream text completes, and pull frames from an open stream until one gives
// an event. `eventOf(name, data)` gives a frame's event; `data` is null for a frame without a
// "data:" line.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "frame_parts.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/event_stream.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/base/utf8.hpp"
#include "reply_part.hpp"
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
      if (!base::isValidUTF8(text_)) text_ = replaced_.emplace(base::decodeUTF8Lossy(text_));
    }
    return text_;
  }

 private:
  FrameData(std::string_view text, bool checked) : text_(text), checked_(checked) {}
  std::string_view text_;
  bool checked_;
  std::optional<std::string> replaced_;
};

// The payload a frame's data decodes to, or none when it does not or the frame has no data (the
// failure is dropped: a frame that does not decode gives no event). Data refused for its size
// or nesting throws OrvaleAPIError::sizeRefusal, noted in the refusal log as `what` (the event
// of which stream): dropped, it would let the stream end as if nothing were missing.
template <class Payload>
std::optional<Payload> decodedPayload(FrameData* data, std::string_view what) {
  if (!data) return std::nullopt;
  try {
    const Json document = parseReplyPart(data->text(), what);
    return decodeValue<Payload>(document, CodingPath());
  } catch (const SizeRefusalError& e) {
    throw OrvaleAPIError::sizeRefusal(e.what());
  } catch (const DecodingError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// The event of a frame split into its parts.
template <class EventOf>
auto eventOfParts(const FrameParts& parts, bool checked, EventOf eventOf) {
  if (!parts.hasData) return eventOf(parts.event, static_cast<FrameData*>(nullptr));
  auto data = checked ? FrameData::asGiven(parts.data()) : FrameData::toCheck(parts.data());
  return eventOf(parts.event, &data);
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
  return eventOfParts(splitFrame(frame), true, eventOf);
}

// A frame refused while its events were made ends the fed text there, as a frame over the cap
// does; the parser holds the refusal in its scratch lists, empty between calls otherwise: the
// reason as the one frame, this mark as the one line end (no frame notes that many).
inline constexpr std::size_t kHeldRefusal = RawFrameSplitting::kLinesNotNoted - 1;

// The events of the frames that `text` completes, in order; frames `eventOf` gives none for are
// skipped. `frames` and `lineEnds` are the caller's scratch lists, kept to reuse their storage
// unless a large piece of text made them grow. When a frame outgrows the splitter's cap, or
// `eventOf` refuses one (OrvaleAPIError), the events of the frames completed before it are still
// returned, and the failure is thrown by the next call and every call after it; with no such
// events it is thrown now. Frames after a refused one give nothing.
template <class EventOf>
auto eventsOfFedText(EventFrameSplitter& splitter, std::vector<std::string>& frames, std::vector<std::size_t>& lineEnds,
                     std::string_view text, EventOf eventOf) {
  using Event = typename std::invoke_result_t<EventOf, std::string_view, FrameData*>::value_type;
  constexpr std::size_t kKeptScratch = 4096;
  if (lineEnds.size() == 1 && lineEnds.front() == kHeldRefusal) throw OrvaleAPIError::sizeRefusal(frames.front());
  frames.clear();
  lineEnds.clear();
  try {
    RawFrameSplitting::feed(splitter, text, frames, lineEnds);
  } catch (const OrvaleAPIError&) {
    if (frames.empty()) throw;
  }
  std::vector<Event> events;
  std::optional<std::string> refusal;
  auto noted = lineEnds.begin();
  for (const auto& frame : frames) {
    const std::size_t count = *noted++;
    FrameParts parts;
    if (count == RawFrameSplitting::kLinesNotNoted) {
      parts = splitFrame(frame);
    } else {
      parts = splitFrameAtLineEnds(frame, std::span(noted, count));
      noted += static_cast<std::ptrdiff_t>(count);
    }
    try {
      if (auto event = eventOfParts(parts, false, eventOf)) events.push_back(std::move(*event));
    } catch (const OrvaleAPIError& e) {
      if (!e.isSizeRefusal()) throw;
      refusal = e.detail();
      break;
    }
  }
  frames.clear();
  lineEnds.clear();
  if (frames.capacity() > kKeptScratch) frames = {};
  if (lineEnds.capacity() > kKeptScratch) lineEnds = {};
  if (refusal) {
    frames.push_back(*refusal);
    lineEnds.push_back(kHeldRefusal);
    if (events.empty()) throw OrvaleAPIError::sizeRefusal(std::move(*refusal));
  }
  return events;
}

// The event of the next frame `parse` gives one for; none once the stream has ended. At the end,
// or on a failure of the stream or of `parse` (which is rethrown), the frame stream is let go,
// which stops the transfer; from then on there is nothing more.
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
    try {
      if (auto event = parse(*frame)) return event;
    } catch (...) {
      frames.reset();
      throw;
    }
  }
  return std::nullopt;
}

}  // namespace orvale::api::detail
