#pragma once

// The properties every event parser fed stream text in pieces must keep: fed in pieces chosen by
// the input, it gives the same events (and, by the call after the last piece, fails the same
// way) as fed the text in one piece, and the same events as parsing one by one the frames the
// splitter cuts. Nothing it reads may stop the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/event_stream.hpp"

namespace orvale::fuzz {

template <class Parser>
class StreamParserChecks {
 public:
  using Event = typename decltype(std::declval<Parser&>().feed(std::string_view()))::value_type;

  static void run(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const ChunkPlan plan = ChunkPlan::from(input, 16);
    const std::string_view text = input.rest();

    const Outcome whole = feedAll(text, {});
    ORVALE_FUZZ_CHECK(whole == feedAll(text, plan.cutsWithin(text.size())));

    // Feeding is splitting (without finishing) and parsing each frame.
    if (!whole.failed) {
      api::EventFrameSplitter splitter;
      std::vector<std::string> frames;
      splitter.feed(text, frames);
      std::vector<Event> parsed;
      for (const auto& frame : frames)
        if (auto event = Parser::parse(frame)) parsed.push_back(*event);
      ORVALE_FUZZ_CHECK(parsed == whole.events);
    }
    // The whole text read as a single frame fails, if at all, only as a size refusal.
    try {
      (void)Parser::parse(text);
    } catch (const api::OrvaleAPIError& e) {
      ORVALE_FUZZ_CHECK(e.isSizeRefusal());
    }
  }

 private:
  struct Outcome {
    std::vector<Event> events;
    bool failed = false;
    bool operator==(const Outcome&) const = default;
  };

  static Outcome feedAll(std::string_view text, const std::vector<std::size_t>& cuts) {
    Parser parser;
    Outcome outcome;
    auto take = [&](std::string_view piece) {
      auto events = parser.feed(piece);
      outcome.events.insert(outcome.events.end(), events.begin(), events.end());
    };
    try {
      std::size_t from = 0;
      for (std::size_t cut : cuts) {
        take(text.substr(from, cut - from));
        from = cut;
      }
      take(text.substr(from));
      // A frame over the cap, or refused for its nesting, fails the call after the frames
      // completed before it.
      take("");
    } catch (const api::OrvaleAPIError&) {
      outcome.failed = true;
    }
    return outcome;
  }
};

}  // namespace orvale::fuzz
