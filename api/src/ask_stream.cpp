#include "orvale/api/ask_stream.hpp"

#include "orvale/api/json_coding.hpp"
#include "orvale/api/sse_frame.hpp"
#include "parsed_frames.hpp"

namespace orvale::api {

namespace {

struct AskStatusPayload {
  std::string stage;
  std::optional<std::string> detail;
  static AskStatusPayload decode(const JSONObjectReader& r) {
    return {r.required<std::string>("stage"), r.optional<std::string>("detail")};
  }
};

struct AskTokenPayload {
  std::string t;
  static AskTokenPayload decode(const JSONObjectReader& r) { return {r.required<std::string>("t")}; }
};

struct AskSourcesPayload {
  std::vector<AskSource> passages;
  std::optional<std::vector<AskStep>> steps;
  std::optional<AskMapCoverage> map;
  static AskSourcesPayload decode(const JSONObjectReader& r) {
    return {r.required<std::vector<AskSource>>("passages"), r.optional<std::vector<AskStep>>("steps"),
            r.optional<AskMapCoverage>("map")};
  }
};

struct AskErrorPayload {
  std::string message;
  std::optional<bool> degraded;
  static AskErrorPayload decode(const JSONObjectReader& r) {
    return {r.required<std::string>("message"), r.optional<bool>("degraded")};
  }
};

}  // namespace

std::optional<AskStreamEvent> AskSSEParser::parse(std::string_view frame) {
  auto parts = SSEFrame::split(frame);
  if (!parts) return std::nullopt;
  const std::string& name = parts->event;
  if (name == "status") {
    auto payload = detail::decodedPayload<AskStatusPayload>(parts->data());
    if (!payload) return std::nullopt;
    return AskStreamEvent::status(std::move(payload->stage), std::move(payload->detail));
  }
  if (name == "token") {
    auto payload = detail::decodedPayload<AskTokenPayload>(parts->data());
    if (!payload) return std::nullopt;
    return AskStreamEvent::token(std::move(payload->t));
  }
  if (name == "sources") {
    auto payload = detail::decodedPayload<AskSourcesPayload>(parts->data());
    if (!payload) return std::nullopt;
    return AskStreamEvent::sources(std::move(payload->passages),
                                   std::move(payload->steps).value_or(std::vector<AskStep>{}), std::move(payload->map));
  }
  if (name == "done") {
    auto payload = detail::decodedPayload<AskDone>(parts->data());
    if (!payload) return std::nullopt;
    return AskStreamEvent::done(std::move(*payload));
  }
  if (name == "error") {
    // Skipping an error report the client cannot read would let a failed answer look complete.
    auto payload = detail::decodedPayload<AskErrorPayload>(parts->data());
    if (!payload) return AskStreamEvent::error(std::string(kAskErrorMessage));
    return AskStreamEvent::error(std::move(payload->message), payload->degraded.value_or(false));
  }
  if (name == "proposal") {
    auto payload = detail::decodedPayload<AskProposal>(parts->data());
    if (!payload) return std::nullopt;
    return AskStreamEvent::proposal(std::move(*payload));
  }
  return std::nullopt;
}

std::vector<AskStreamEvent> AskSSEParser::feed(std::string_view text) {
  return detail::eventsOfFedText(splitter_, frames_, text, &AskSSEParser::parse);
}

AskEventStream::AskEventStream(FrameStream frames) : frames_(std::move(frames)) {}

std::optional<AskStreamEvent> AskEventStream::next() { return detail::nextParsedEvent(frames_, &AskSSEParser::parse); }

}  // namespace orvale::api
