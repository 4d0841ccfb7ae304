/*
 * Turns frames of the ask event stream into AskStreamEvent values. askEventOf decodes a frame's
 * data into a small payload struct, or into AskDone or AskProposal, and passes its fields to the
 * matching AskStreamEvent factory. Unknown names and undecodable data give no event, except for
 * error frames. AskSSEParser uses askEventOf both for a single frame and for fed text, keeping its
 * splitter, frame and line-end state as members between feed calls. AskEventStream pulls frames
 * one at a time through parse.
 */
#include "orvale/api/ask_stream.hpp"

#include "orvale/api/json_coding.hpp"
#include "parsed_frames.hpp"

namespace orvale::api {

namespace {

// What a refusal of an event's data names.
constexpr std::string_view kAskEvent = "an event of the ask stream";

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

// The event a frame with this name and data gives.
std::optional<AskStreamEvent> askEventOf(std::string_view name, detail::FrameData* data) {
  // A frame without data gives no event, whatever its name.
  if (!data) return std::nullopt;
  if (name == "status") {
    auto payload = detail::decodedPayload<AskStatusPayload>(data, kAskEvent);
    if (!payload) return std::nullopt;
    return AskStreamEvent::status(std::move(payload->stage), std::move(payload->detail));
  }
  if (name == "token") {
    auto payload = detail::decodedPayload<AskTokenPayload>(data, kAskEvent);
    if (!payload) return std::nullopt;
    return AskStreamEvent::token(std::move(payload->t));
  }
  if (name == "sources") {
    auto payload = detail::decodedPayload<AskSourcesPayload>(data, kAskEvent);
    if (!payload) return std::nullopt;
    // A sources event without steps gets an empty step list, while a missing map stays empty as an
    // optional.
    return AskStreamEvent::sources(std::move(payload->passages),
                                   std::move(payload->steps).value_or(std::vector<AskStep>{}), std::move(payload->map));
  }
  if (name == "done") {
    auto payload = detail::decodedPayload<AskDone>(data, kAskEvent);
    if (!payload) return std::nullopt;
    return AskStreamEvent::done(std::move(*payload));
  }
  if (name == "error") {
    // Skipping an error report the client cannot read would let a failed answer look complete.
    auto payload = detail::decodedPayload<AskErrorPayload>(data, kAskEvent);
    // Unlike every other name, undecodable error data still yields an event, carrying the fixed
    // kAskErrorMessage text.
    if (!payload) return AskStreamEvent::error(std::string(kAskErrorMessage));
    // A missing degraded key counts as false.
    return AskStreamEvent::error(std::move(payload->message), payload->degraded.value_or(false));
  }
  if (name == "proposal") {
    auto payload = detail::decodedPayload<AskProposal>(data, kAskEvent);
    if (!payload) return std::nullopt;
    return AskStreamEvent::proposal(std::move(*payload));
  }
  return std::nullopt;
}

}  // namespace

std::optional<AskStreamEvent> AskSSEParser::parse(std::string_view frame) {
  return detail::eventOfFrame(frame, askEventOf);
}

std::vector<AskStreamEvent> AskSSEParser::feed(std::string_view text) {
  // splitter_, frames_ and lineEnds_ are members that outlive each call, so state left by earlier
  // text carries into this one.
  return detail::eventsOfFedText(splitter_, frames_, lineEnds_, text, askEventOf);
}

AskEventStream::AskEventStream(FrameStream frames) : frames_(std::move(frames)) {}

std::optional<AskStreamEvent> AskEventStream::next() { return detail::nextParsedEvent(frames_, &AskSSEParser::parse); }

}  // namespace orvale::api
