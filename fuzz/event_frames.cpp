// The event-frame splitter fed the same stream in chunks chosen by the input must deliver the same
// frames, or fail the same way, as when it is fed the stream in one piece.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/event_stream.hpp"

namespace {

using orvale::api::EventFrameSplitter;

struct Outcome {
  std::vector<std::string> frames;
  bool failed = false;
  bool operator==(const Outcome&) const = default;
};

// Feeds `body` cut at `cuts` (ascending offsets), then finishes.
Outcome split(std::string_view body, const std::vector<std::size_t>& cuts) {
  EventFrameSplitter splitter;
  Outcome outcome;
  try {
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      splitter.feed(body.substr(from, cut - from), outcome.frames);
      from = cut;
    }
    splitter.feed(body.substr(from), outcome.frames);
    splitter.finish(outcome.frames);
  } catch (const orvale::api::OrvaleAPIError&) {
    outcome.failed = true;
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvale::fuzz::FuzzInput input(data, size);
  const orvale::fuzz::ChunkPlan plan = orvale::fuzz::ChunkPlan::from(input, 8);
  const std::string_view body = input.rest();

  std::vector<std::size_t> cuts = plan.cutsWithin(body.size());
  // After the chosen cuts, the rest goes one byte at a time when the input asks for it.
  if (plan.lengths.size() % 2 == 1)
    for (std::size_t next = cuts.back() + 1; next < body.size(); ++next) cuts.push_back(next);

  const Outcome whole = split(body, {});
  const Outcome chunked = split(body, cuts);
  ORVALE_FUZZ_CHECK(whole == chunked);
  for (const auto& frame : whole.frames) ORVALE_FUZZ_CHECK(!frame.empty());
  return 0;
}
