#include "orvale/api/transcript_dialogue.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "orvale/api/unicode.hpp"
#include "orvale/base/saturating.hpp"

namespace orvale::api {

namespace {

constexpr std::int64_t kDialogueMaxMs = std::numeric_limits<std::int64_t>::max();
// Unnamed speech after a pause this long starts a new turn.
constexpr std::int64_t kUnnamedTurnPauseMs = 2000;
constexpr double kSpokenMsPerWord = 400;

}  // namespace

std::vector<TranscriptDialogue::Cue> TranscriptDialogue::descriptionCues(const std::vector<TranscriptSegment>& segments,
                                                                          std::int64_t durationMs) {
  std::vector<Cue> cues;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const TranscriptSegment& seen = segments[i];
    if (!seen.isVisual()) continue;
    std::int64_t t = seen.startMs;
    // Moved once, out of the first speech it starts inside.
    for (const auto& speech : segments)
      if (!speech.isVisual() && speech.startMs < t && t < speech.endMs) {
        t = speech.endMs;
        break;
      }
    std::int64_t gapEnd = std::max(durationMs, t);
    for (const auto& speech : segments)
      if (!speech.isVisual() && speech.startMs >= t) {
        gapEnd = speech.startMs;
        break;
      }
    cues.push_back({static_cast<std::int64_t>(i), t, std::max<std::int64_t>(base::saturatingSubtract(gapEnd, t), 0),
                    seen.text});
  }
  std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) {
    return a.atMs != b.atMs ? a.atMs < b.atMs : a.index < b.index;
  });
  return cues;
}

std::vector<TranscriptDialogue::Item> TranscriptDialogue::build(const std::vector<TranscriptSegment>& segments) {
  const std::vector<Cue> cues = descriptionCues(segments, kDialogueMaxMs);
  std::size_t pending = 0;
  std::vector<Item> items;
  std::optional<Turn> open;
  auto close = [&] {
    if (open && !open->lines.empty()) items.emplace_back(std::move(*open));
    open.reset();
  };
  auto present = [&](const Cue& cue) {
    close();
    items.emplace_back(Seen{cue.index, cue.atMs, segments[static_cast<std::size_t>(cue.index)]});
  };

  for (std::size_t i = 0; i < segments.size(); ++i) {
    const TranscriptSegment& segment = segments[i];
    if (segment.isVisual()) continue;
    while (pending < cues.size() && cues[pending].atMs <= segment.startMs) present(cues[pending++]);
    const std::string speaker = segment.speaker.value_or("");
    const bool continues =
        open && open->speaker == speaker &&
        (!speaker.empty() ||
         base::saturatingSubtract(segment.startMs, open->lines.back().segment.endMs) < kUnnamedTurnPauseMs);
    if (!continues) {
      close();
      open = Turn{speaker, {}};
    }
    open->lines.push_back({static_cast<std::int64_t>(i), segment});
  }
  close();
  while (pending < cues.size()) present(cues[pending++]);
  return items;
}

std::optional<std::int64_t> TranscriptDialogue::currentSpeech(const std::vector<TranscriptSegment>& segments,
                                                              std::int64_t ms) {
  for (std::size_t i = segments.size(); i-- > 0;)
    if (!segments[i].isVisual() && segments[i].startMs <= ms) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

std::optional<std::int64_t> TranscriptDialogue::currentScene(const std::vector<TranscriptSegment>& segments,
                                                             std::int64_t ms) {
  for (std::size_t i = segments.size(); i-- > 0;)
    if (segments[i].isVisual() && segments[i].startMs <= ms && ms < segments[i].endMs)
      return static_cast<std::int64_t>(i);
  return std::nullopt;
}

std::int64_t TranscriptDialogue::speakingMs(std::string_view text, double rate) {
  std::size_t words = 0;
  bool inWord = false;
  for (std::size_t at = 0; at < text.size();) {
    const bool space = unicode::isWhiteSpace(unicode::nextCodePoint(text, at));
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  if (!(rate > 0) || !std::isfinite(rate)) rate = 1;
  const double ms = std::round(static_cast<double>(words) * kSpokenMsPerWord / rate);
  // 2^63 is the first double past the range.
  if (!(ms < 9223372036854775808.0)) return kDialogueMaxMs;
  return static_cast<std::int64_t>(ms);
}

std::optional<std::int64_t> TranscriptTiming::currentIndex(const std::vector<TranscriptSegment>& segments,
                                                           std::int64_t ms) {
  std::optional<std::int64_t> found;
  std::int64_t low = 0;
  std::int64_t high = static_cast<std::int64_t>(segments.size()) - 1;
  while (low <= high) {
    const std::int64_t mid = low + (high - low) / 2;
    if (ms < segments[static_cast<std::size_t>(mid)].startMs) {
      high = mid - 1;
    } else {
      found = mid;
      low = mid + 1;
    }
  }
  return found;
}

std::string TranscriptTiming::clock(std::int64_t ms) {
  const long long s = ms < 0 ? 0 : ms / 1000;
  char text[48];
  if (s < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
  return text;
}

std::vector<TranscriptSegment> TranscriptTiming::renameSpeaker(std::vector<TranscriptSegment> segments,
                                                               std::string_view from, std::string_view to) {
  const std::string_view name = unicode::trimmed(to, unicode::TrimSet::spacesAndTabs);
  for (auto& segment : segments) {
    if (segment.speaker != from) continue;
    if (name.empty())
      segment.speaker.reset();
    else
      segment.speaker = std::string(name);
  }
  return segments;
}

}  // namespace orvale::api
