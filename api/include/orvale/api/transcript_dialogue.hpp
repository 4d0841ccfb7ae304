#pragma once

// A recording's transcript arranged for reading and playback: descriptions of what is seen
// placed where nobody speaks, speech grouped into speaker turns, speaking time, the segment at a
// playback position, playback clocks and speaker renaming. Times are milliseconds; arithmetic
// on them saturates at the 64-bit limits. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvale/api/recording_models.hpp"

namespace orvale::api {

struct TranscriptDialogue {
  // A visual description placed in time, with the silence it has until the next speech.
  struct Cue {
    std::int64_t index = 0;
    std::int64_t atMs = 0;
    std::int64_t gapMs = 0;
    std::string text{};
    bool operator==(const Cue&) const = default;
  };
  // One speech segment inside a turn.
  struct Line {
    std::int64_t index = 0;
    TranscriptSegment segment{};
    bool operator==(const Line&) const = default;
  };
  struct Turn {
    std::string speaker{};  // empty when the segments name none
    std::vector<Line> lines{};
    bool operator==(const Turn&) const = default;
  };
  struct Seen {
    std::int64_t index = 0;
    std::int64_t atMs = 0;
    TranscriptSegment segment{};
    bool operator==(const Seen&) const = default;
  };
  using Item = std::variant<Turn, Seen>;

  // One cue per visual segment, moved out of a speech it starts inside, ordered by time then index.
  static std::vector<Cue> descriptionCues(const std::vector<TranscriptSegment>& segments, std::int64_t durationMs);
  // Speech turns and descriptions in playback order. A named speaker's turn lasts until a
  // description or another speaker; unnamed speech breaks at pauses of 2000 ms or more.
  static std::vector<Item> build(const std::vector<TranscriptSegment>& segments);
  // The last speech segment that has started by `ms`.
  static std::optional<std::int64_t> currentSpeech(const std::vector<TranscriptSegment>& segments, std::int64_t ms);
  // The last visual segment under way at `ms`.
  static std::optional<std::int64_t> currentScene(const std::vector<TranscriptSegment>& segments, std::int64_t ms);
  // 400 ms a word at rate 1, divided by the rate (a rate that is not positive and finite counts
  // as 1), rounded half away from zero; saturates at the largest integer.
  static std::int64_t speakingMs(std::string_view text, double rate);
};

struct TranscriptTiming {
  // The last segment that starts by `ms` in a list ordered by start (binary search).
  static std::optional<std::int64_t> currentIndex(const std::vector<TranscriptSegment>& segments, std::int64_t ms);
  // "m:ss", or "h:mm:ss" from an hour; negative times show as "0:00".
  static std::string clock(std::int64_t ms);
  // The segments with `from` replaced by `to` trimmed of spaces and tabs; an empty name removes
  // the speaker.
  static std::vector<TranscriptSegment> renameSpeaker(std::vector<TranscriptSegment> segments, std::string_view from,
                                                      std::string_view to);
};

}  // namespace orvale::api
