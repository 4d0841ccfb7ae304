#include "orvale/api/transcript_dialogue.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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

// For each description: the first speech in the list that it starts inside, and then the first
// speech in the list that starts at or after where the description ends up. Answered for all
// descriptions at once, in time order, so a long transcript costs n log n rather than one pass
// over its speech per description.
std::vector<TranscriptDialogue::Cue> TranscriptDialogue::descriptionCues(const std::vector<TranscriptSegment>& segments,
                                                                         std::int64_t durationMs) {
  std::vector<std::size_t> speeches;  // by start
  std::vector<std::size_t> visuals;   // by start
  for (std::size_t i = 0; i < segments.size(); ++i) (segments[i].isVisual() ? visuals : speeches).push_back(i);
  auto byStart = [&](std::size_t a, std::size_t b) { return segments[a].startMs < segments[b].startMs; };
  std::stable_sort(speeches.begin(), speeches.end(), byStart);
  std::stable_sort(visuals.begin(), visuals.end(), byStart);

  // The moved start of each description: speeches that started before it enter a heap keyed by
  // their place in the list; those that ended by then never hold a later description either.
  std::vector<std::int64_t> movedTo(segments.size());
  std::vector<std::size_t> started;  // a min-heap of list places
  auto later = std::greater<>();
  std::size_t next = 0;
  for (std::size_t v : visuals) {
    const std::int64_t t = segments[v].startMs;
    for (; next < speeches.size() && segments[speeches[next]].startMs < t; ++next) {
      started.push_back(speeches[next]);
      std::push_heap(started.begin(), started.end(), later);
    }
    while (!started.empty() && segments[started.front()].endMs <= t) {
      std::pop_heap(started.begin(), started.end(), later);
      started.pop_back();
    }
    movedTo[v] = started.empty() ? t : segments[started.front()].endMs;
  }

  // The first speech in the list among those that start at or after a time: the smallest place
  // of every suffix of the speeches by start.
  std::vector<std::size_t> firstFrom(speeches.size() + 1, segments.size());
  for (std::size_t k = speeches.size(); k-- > 0;) firstFrom[k] = std::min(firstFrom[k + 1], speeches[k]);

  std::vector<Cue> cues;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const TranscriptSegment& seen = segments[i];
    if (!seen.isVisual()) continue;
    const std::int64_t t = movedTo[i];
    const auto from =
        std::partition_point(speeches.begin(), speeches.end(), [&](std::size_t k) { return segments[k].startMs < t; });
    const std::size_t first = firstFrom[static_cast<std::size_t>(from - speeches.begin())];
    const std::int64_t gapEnd = first < segments.size() ? segments[first].startMs : std::max(durationMs, t);
    cues.push_back(
        {static_cast<std::int64_t>(i), t, std::max<std::int64_t>(base::saturatingSubtract(gapEnd, t), 0), seen.text});
  }
  std::stable_sort(cues.begin(), cues.end(),
                   [](const Cue& a, const Cue& b) { return a.atMs != b.atMs ? a.atMs < b.atMs : a.index < b.index; });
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
