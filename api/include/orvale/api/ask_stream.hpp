#pragma once

// The ask assistant's answer as a server-sent event stream: progress reports, the answer text in
// pieces, the passages it draws on, the service's error reports, proposals waiting for approval
// and the closing summary. None of these ends the stream: only the end of the response does.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvale/api/ask_models.hpp"
#include "orvale/api/event_stream.hpp"

namespace orvale::api {

struct AskStreamEvent {
  struct Status {
    std::string stage{};
    std::optional<std::string> detail{};
    bool operator==(const Status&) const = default;
  };
  struct Token {
    std::string text{};
    bool operator==(const Token&) const = default;
  };
  struct Sources {
    std::vector<AskSource> passages{};
    std::vector<AskStep> steps{};
    std::optional<AskMapCoverage> map{};
    bool operator==(const Sources&) const = default;
  };
  struct Done {
    AskDone value{};
    bool operator==(const Done&) const = default;
  };
  // The service's own failure report; the stream goes on after it.
  struct Error {
    std::string message{};
    bool degraded = false;
    bool operator==(const Error&) const = default;
  };
  struct Proposal {
    AskProposal value{};
    bool operator==(const Proposal&) const = default;
  };

  std::variant<Status, Token, Sources, Done, Error, Proposal> value;

  static AskStreamEvent status(std::string stage, std::optional<std::string> detail = std::nullopt) {
    return {Status{std::move(stage), std::move(detail)}};
  }
  static AskStreamEvent token(std::string text) { return {Token{std::move(text)}}; }
  static AskStreamEvent sources(std::vector<AskSource> passages, std::vector<AskStep> steps = {},
                                std::optional<AskMapCoverage> map = std::nullopt) {
    return {Sources{std::move(passages), std::move(steps), std::move(map)}};
  }
  static AskStreamEvent done(AskDone value) { return {Done{std::move(value)}}; }
  static AskStreamEvent error(std::string message, bool degraded = false) {
    return {Error{std::move(message), degraded}};
  }
  static AskStreamEvent proposal(AskProposal value) { return {Proposal{std::move(value)}}; }

  bool operator==(const AskStreamEvent&) const = default;
};

// Our sentence for an "error" event whose data does not carry a message.
inline constexpr std::string_view kAskErrorMessage = "The assistant reported an error.";

// Turns frames of an answer stream into events.
class AskSSEParser {
 public:
  // The event of one frame, or none for a frame without data, with another event name (names are
  // compared with case), or whose data does not decode as its event's payload (one bad passage
  // drops a whole "sources" event). "error" always gives an event when it has data: its message,
  // or kAskErrorMessage when the data does not decode. Data nested deeper than any reply may be
  // (256 arrays and objects) is not skipped: it throws a size refusal (OrvaleAPIError, case
  // decoding), since the answer would lack it.
  static std::optional<AskStreamEvent> parse(std::string_view frame);

  // For callers that receive the stream text in pieces: the events of the frames completed by
  // `text` (lines end in LF, CR LF or CR). What follows the last blank line is kept for the next
  // call and never delivered on its own. When a frame grows past kMaximumEventFrameBytes, or its
  // data is nested too deeply, the events of the frames completed before it are returned, and
  // that call (when there were none) or the next throws OrvaleAPIError::decoding, as does every
  // later call.
  std::vector<AskStreamEvent> feed(std::string_view text);

 private:
  EventFrameSplitter splitter_;
  std::vector<std::string> frames_;
  std::vector<std::size_t> lineEnds_;
};

// The events of one answer, pulled one at a time in frame order. Error, done and proposal events
// are delivered like the others; the stream ends when the service closes the response.
// Destroying the stream stops the transfer. Not thread-safe: one consumer.
class AskEventStream {
 public:
  explicit AskEventStream(FrameStream frames);

  // Blocks until the next event; none once the response has ended. A failure of the response
  // (a dropped connection, a frame over the cap or nested too deeply, a stop request) is thrown
  // after the events before it, and lets the response go; the stream then stays ended.
  std::optional<AskStreamEvent> next();

 private:
  std::optional<FrameStream> frames_;
};

}  // namespace orvale::api
