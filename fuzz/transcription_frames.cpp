// The page-reading parser fed stream text in pieces chosen by the input must give the same events,
// or fail the same way, as when it is fed the text in one piece, and the same events as parsing
// the frames the splitter cuts one by one. Nothing it reads may stop the program.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/event_stream.hpp"
#include "orvale/api/transcription_stream.hpp"

namespace {

using orvale::api::TranscriptionSSEParser;
using orvale::api::TranscriptionStreamEvent;

struct TranscriptionFeedOutcome {
  std::vector<TranscriptionStreamEvent> events;
  bool failed = false;
  bool operator==(const TranscriptionFeedOutcome&) const = default;
};

TranscriptionFeedOutcome feedAll(std::string_view text, const std::vector<std::size_t>& cuts) {
  TranscriptionSSEParser parser;
  TranscriptionFeedOutcome outcome;
  try {
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      auto events = parser.feed(text.substr(from, cut - from));
      outcome.events.insert(outcome.events.end(), events.begin(), events.end());
      from = cut;
    }
    auto events = parser.feed(text.substr(from));
    outcome.events.insert(outcome.events.end(), events.begin(), events.end());
  } catch (const orvale::api::OrvaleAPIError&) {
    outcome.failed = true;
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvale::fuzz::FuzzInput input(data, size);
  const orvale::fuzz::ChunkPlan plan = orvale::fuzz::ChunkPlan::from(input, 16);
  const std::string_view text = input.rest();
  const std::vector<std::size_t> cuts = plan.cutsWithin(text.size());

  const TranscriptionFeedOutcome whole = feedAll(text, {});
  ORVALE_FUZZ_CHECK(whole == feedAll(text, cuts));

  // Feeding is splitting (without finishing) and parsing each frame.
  if (!whole.failed) {
    orvale::api::EventFrameSplitter splitter;
    std::vector<std::string> frames;
    splitter.feed(text, frames);
    std::vector<TranscriptionStreamEvent> parsed;
    for (const auto& frame : frames)
      if (auto event = TranscriptionSSEParser::parse(frame)) parsed.push_back(*event);
    ORVALE_FUZZ_CHECK(parsed == whole.events);
  }
  // Whole text read as a single frame must not fail either.
  (void)TranscriptionSSEParser::parse(text);
  return 0;
}
