#pragma once

// What every event-stream parser does with frames: decode a frame's data leniently, parse the
// frames a piece of stream text completes, and pull frames from an open stream until one gives
// an event.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orvale/api/event_stream.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api::detail {

// The payload a frame's data decodes to, or none when it does not (the failure is dropped: a
// frame that does not decode gives no event).
template <class Payload>
std::optional<Payload> decodedPayload(std::string_view data) {
  try {
    return decodeJSON<Payload>(data);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

// The events of the frames that `text` completes, in order; frames `parse` gives none for are
// skipped. `frames` is the caller's scratch list, kept to reuse its storage.
template <class Parse>
auto eventsOfFedText(EventFrameSplitter& splitter, std::vector<std::string>& frames, std::string_view text,
                     Parse parse) {
  using Event = typename std::invoke_result_t<Parse, std::string_view>::value_type;
  frames.clear();
  splitter.feed(text, frames);
  std::vector<Event> events;
  for (const auto& frame : frames)
    if (auto event = parse(frame)) events.push_back(std::move(*event));
  frames.clear();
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
