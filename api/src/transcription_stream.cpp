#include "orvale/api/transcription_stream.hpp"

#include "orvale/api/json_coding.hpp"
#include "orvale/api/sse_frame.hpp"

namespace orvale::api {

namespace {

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

// The payload, or none when the data does not decode as one (the failure is dropped).
template <class Payload>
std::optional<Payload> decodedTranscriptionPayload(std::string_view data) {
  try {
    return decodeJSON<Payload>(data);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<TranscriptionStreamEvent> TranscriptionSSEParser::parse(std::string_view frame) {
  auto parts = SSEFrame::split(frame);
  if (!parts) return std::nullopt;
  if (parts->event == "status") {
    auto payload = decodedTranscriptionPayload<TranscriptionStatusPayload>(parts->data());
    if (!payload) return std::nullopt;
    return TranscriptionStreamEvent::status(std::move(payload->stage), std::move(payload->detail));
  }
  if (parts->event == "transcription") {
    auto payload = decodedTranscriptionPayload<ManuscriptTranscription>(parts->data());
    if (!payload) return std::nullopt;
    return TranscriptionStreamEvent::transcription(std::move(*payload));
  }
  if (parts->event == "error") {
    // Skipping an error without its message would let a failed reading end as a success.
    auto payload = decodedTranscriptionPayload<TranscriptionErrorPayload>(parts->data());
    return TranscriptionStreamEvent::error(payload ? std::move(payload->message)
                                                   : std::string(kTranscriptionStoppedMessage));
  }
  if (parts->event == "done") {
    auto payload = decodedTranscriptionPayload<TranscriptionDonePayload>(parts->data());
    return TranscriptionStreamEvent::done(payload && payload->lines ? *payload->lines : 0);
  }
  return std::nullopt;
}

std::vector<TranscriptionStreamEvent> TranscriptionSSEParser::feed(std::string_view text) {
  frames_.clear();
  splitter_.feed(text, frames_);
  std::vector<TranscriptionStreamEvent> events;
  for (const auto& frame : frames_)
    if (auto event = parse(frame)) events.push_back(std::move(*event));
  frames_.clear();
  return events;
}

TranscriptionEventStream::TranscriptionEventStream(FrameStream frames) : frames_(std::move(frames)) {}

std::optional<TranscriptionStreamEvent> TranscriptionEventStream::next() {
  while (frames_) {
    std::optional<std::string> frame;
    try {
      frame = frames_->next();
    } catch (...) {
      frames_.reset();
      throw;
    }
    if (!frame) {
      frames_.reset();
      return std::nullopt;
    }
    auto event = TranscriptionSSEParser::parse(*frame);
    if (!event) continue;
    if (auto* error = std::get_if<TranscriptionStreamEvent::Error>(&event->value)) {
      // Dropping the frame stream stops the transfer: nothing after the error is read.
      frames_.reset();
      throw TranscriptionStreamError(std::move(error->message));
    }
    return event;
  }
  return std::nullopt;
}

}  // namespace orvale::api
