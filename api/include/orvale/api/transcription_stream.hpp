#pragma once

// The reading of one page as a server-sent event stream: status reports while the service
// works, the transcription as it stands, a closing count of lines, or an error that ends it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvale/api/event_stream.hpp"
#include "orvale/api/transcription_models.hpp"

namespace orvale::api {

struct TranscriptionStreamEvent {
  struct Status {
    std::string stage{};
    std::optional<std::string> detail{};
    bool operator==(const Status&) const = default;
  };
  struct Transcription {
    ManuscriptTranscription value{};
    bool operator==(const Transcription&) const = default;
  };
  // The service gave up. The parser returns it; the stream of readTranscription ends with it as
  // TranscriptionStreamError instead.
  struct Error {
    std::string message{};
    bool operator==(const Error&) const = default;
  };
  struct Done {
    std::int64_t lines = 0;
    bool operator==(const Done&) const = default;
  };

  std::variant<Status, Transcription, Error, Done> value;

  static TranscriptionStreamEvent status(std::string stage, std::optional<std::string> detail = std::nullopt) {
    return {Status{std::move(stage), std::move(detail)}};
  }
  static TranscriptionStreamEvent transcription(ManuscriptTranscription value) {
    return {Transcription{std::move(value)}};
  }
  static TranscriptionStreamEvent error(std::string message) { return {Error{std::move(message)}}; }
  static TranscriptionStreamEvent done(std::int64_t lines) { return {Done{lines}}; }

  bool operator==(const TranscriptionStreamEvent&) const = default;
};

// The service stopped reading the page; the user sentence is its message verbatim.
class TranscriptionStreamError : public std::exception {
 public:
  explicit TranscriptionStreamError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  bool operator==(const TranscriptionStreamError& other) const { return message_ == other.message_; }

 private:
  std::string message_;
};

// The reading stream's frame cap. Its "transcription" event carries the whole transcription as
// it stands, which transcription() reads in one reply; a transcription of 1,000 pages is about
// 18 MB, so this leaves room for some 14,000 pages while still refusing a runaway stream.
inline constexpr std::size_t kMaximumReadingFrameBytes = 256 * 1024 * 1024;

// Our sentence for an "error" event that carries no message of its own.
inline constexpr std::string_view kTranscriptionStoppedMessage = "The server stopped reading this page.";

// Turns frames of the reading stream into events.
class TranscriptionSSEParser {
 public:
  // The event of one frame, or none for a frame without data, with another event name (names
  // are compared with case), or whose status or transcription does not decode. "done" always
  // gives an event when the frame has data (0 lines when the count is missing or does not
  // decode); "error" always gives one, with or without data (kTranscriptionStoppedMessage when
  // it has no message text). Data nested deeper than any reply may be (256 arrays and objects)
  // is not skipped: it throws a size refusal (OrvaleAPIError, case decoding), since the reading
  // would lack it.
  static std::optional<TranscriptionStreamEvent> parse(std::string_view frame);

  // For callers that receive the stream text in pieces: the events of the frames completed by
  // `text` (lines end in LF, CR LF or CR). What follows the last blank line is kept for the next
  // call. When a frame grows past kMaximumReadingFrameBytes, or its data is nested too deeply,
  // the events of the frames completed before it are returned, and that call (when there were
  // none) or the next throws OrvaleAPIError::decoding, as does every later call.
  std::vector<TranscriptionStreamEvent> feed(std::string_view text);

 private:
  EventFrameSplitter splitter_{kMaximumReadingFrameBytes};
  std::vector<std::string> frames_;
  std::vector<std::size_t> lineEnds_;
};

// The events of one page reading, pulled one at a time. Status, transcription and done events
// are delivered in order; the stream ends normally when the service closes the response (a done
// event does not end it). Not thread-safe: one consumer.
class TranscriptionEventStream {
 public:
  explicit TranscriptionEventStream(FrameStream frames);

  // Blocks until the next event; none once the response has ended. An "error" event throws
  // TranscriptionStreamError and lets the response go: no further frame is read; so does an
  // event refused for its size or nesting (OrvaleAPIError, case decoding). A failure of the
  // response is thrown as it is. After any of these, the stream stays ended.
  std::optional<TranscriptionStreamEvent> next();

 private:
  std::optional<FrameStream> frames_;
};

}  // namespace orvale::api
