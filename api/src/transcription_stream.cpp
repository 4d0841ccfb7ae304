/*
 * Turns server-sent event frames of a transcription reading into TranscriptionStreamEvent values,
 * chosen by the frame's name and decoded from its JSON data; a frame of any other name yields no
 * event. TranscriptionSSEParser reads one whole frame with parse, or text arriving in pieces with
 * feed, which keeps its splitter, pending frames and line-end state between calls.
 * TranscriptionEventStream pulls frames one by one and turns an error event into a thrown
 * TranscriptionStreamError instead of returning it.
 */
#include "orvale/api/transcription_stream.hpp"

#include "orvale/api/json_coding.hpp"
#include "parsed_frames.hpp"

namespace orvale::api {

namespace {

// What a refusal of an event's data names.
constexpr std::string_view kReadingEvent = "an event of the transcription reading stream";

// The data of a "status" frame: "stage" must be present, and "detail" may be left out.
struct TranscriptionStatusPayload {
  std::string stage;
  std::optional<std::string> detail;
  static TranscriptionStatusPayload decode(const JSONObjectReader& r) {
    return {r.required<std::string>("stage"), r.optional<std::string>("detail")};
  }
};

struct TranscriptionErrorPayload {
  std::string message;
  static TranscriptionErrorPayload decode(const JSONObjectReader& r) { return {r.required<std::string>("message")}; }
};

struct TranscriptionDonePayload {
  std::optional<std::int64_t> lines;
  static TranscriptionDonePayload decode(const JSONObjectReader& r) { return {r.optional<std::int64_t>("lines")}; }
};

// The event a frame with this name and data gives.
std::optional<TranscriptionStreamEvent> transcriptionEventOf(std::string_view name, detail::FrameData* data) {
  if (name == "status") {
    auto payload = detail::decodedPayload<TranscriptionStatusPayload>(data, kReadingEvent);
    // A status frame whose data gives no payload yields no event and is passed over, unlike an
    // error frame.
    if (!payload) return std::nullopt;
    return TranscriptionStreamEvent::status(std::move(payload->stage), std::move(payload->detail));
  }
  if (name == "transcription") {
    auto payload = detail::decodedPayload<ManuscriptTranscription>(data, kReadingEvent);
    if (!payload) return std::nullopt;
    return TranscriptionStreamEvent::transcription(std::move(*payload));
  }
  if (name == "error") {
    // Skipping an error without its message, or without any data, would let a failed reading
    // end as a success.
    auto payload = detail::decodedPayload<TranscriptionErrorPayload>(data, kReadingEvent);
    // When the data gives no payload, the error still ends the reading, with
    // kTranscriptionStoppedMessage as its message.
    return TranscriptionStreamEvent::error(payload ? std::move(payload->message)
                                                   : std::string(kTranscriptionStoppedMessage));
  }
  if (name == "done") {
    // A done frame with no data at all yields no event; with data that does not decode, or that
    // has no "lines", it reports 0 lines.
    if (!data) return std::nullopt;
    auto payload = detail::decodedPayload<TranscriptionDonePayload>(data, kReadingEvent);
    return TranscriptionStreamEvent::done(payload && payload->lines ? *payload->lines : 0);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TranscriptionStreamEvent> TranscriptionSSEParser::parse(std::string_view frame) {
  return detail::eventOfFrame(frame, transcriptionEventOf);
}

std::vector<TranscriptionStreamEvent> TranscriptionSSEParser::feed(std::string_view text) {
  // The splitter, frames and line-end state are members, so a frame split across two calls is
  // completed by the later call.
  return detail::eventsOfFedText(splitter_, frames_, lineEnds_, text, transcriptionEventOf);
}

TranscriptionEventStream::TranscriptionEventStream(FrameStream frames) : frames_(std::move(frames)) {}

std::optional<TranscriptionStreamEvent> TranscriptionEventStream::next() {
  auto event = detail::nextParsedEvent(frames_, &TranscriptionSSEParser::parse);
  if (event) {
    // An error event is never returned: whatever its message, next throws it.
    if (auto* error = std::get_if<TranscriptionStreamEvent::Error>(&event->value)) {
      // Dropping the frame stream stops the transfer: nothing after the error is read.
      frames_.reset();
      throw TranscriptionStreamError(std::move(error->message));
    }
  }
  return event;
}

}  // namespace orvale::api
