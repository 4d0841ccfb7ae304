#include "orvale/api/annotated_text.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

#include "icu_regex.hpp"
#include "orvale/api/unicode.hpp"
#include "orvale/base/saturating.hpp"
#include "reply_refusal.hpp"

namespace orvale::api {

namespace {

using base::saturatingAdd;
using base::saturatingSubtract;

// Lines whose trimmed text is longer than this set the paragraph measure.
constexpr std::int64_t kMeasuredLineLength = 20;

const detail::IcuRegex& folioPattern() {
  static const detail::IcuRegex pattern(R"(^\s*\d{1,4}\s*$)", detail::IcuRegex::Case::sensitive);
  return pattern;
}

// The page text with its character (grapheme cluster) boundaries, computed once.
struct ClusteredText {
  std::string_view text;
  std::vector<std::size_t> bounds;  // N + 1 byte offsets

  explicit ClusteredText(std::string_view t) : text(t), bounds(unicode::graphemeBoundaries(t)) {}
  std::int64_t count() const { return static_cast<std::int64_t>(bounds.size() - 1); }
  std::string_view cluster(std::int64_t i) const {
    const auto at = static_cast<std::size_t>(i);
    return text.substr(bounds[at], bounds[at + 1] - bounds[at]);
  }
  std::string_view range(std::int64_t from, std::int64_t to) const {
    return text.substr(bounds[static_cast<std::size_t>(from)],
                       bounds[static_cast<std::size_t>(to)] - bounds[static_cast<std::size_t>(from)]);
  }
  char32_t firstCodePoint(std::int64_t i) const {
    std::size_t at = bounds[static_cast<std::size_t>(i)];
    return unicode::nextCodePoint(text, at);
  }
};

struct LayoutLine {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t trimmed = 0;
  bool folio = false;
  bool blank() const { return trimmed == 0; }
};

}  // namespace

std::string_view toRaw(LayoutKind kind) {
  switch (kind) {
    case LayoutKind::soft: return "soft";
    case LayoutKind::para: return "para";
    case LayoutKind::folio: return "folio";
  }
  return "soft";
}

template <>
std::optional<LayoutKind> fromRaw<LayoutKind>(std::string_view raw) {
  if (raw == "soft") return LayoutKind::soft;
  if (raw == "para") return LayoutKind::para;
  if (raw == "folio") return LayoutKind::folio;
  return std::nullopt;
}

std::vector<PlacedMention> AnnotatedText::place(const std::vector<Mention>& mentions, std::int64_t offset,
                                                std::int64_t length) {
  std::vector<PlacedMention> placed;
  for (const auto& mention : mentions) {
    if (!mention.charStart || !mention.charEnd) continue;
    const std::int64_t start = std::max<std::int64_t>(saturatingSubtract(*mention.charStart, offset), 0);
    const std::int64_t end = std::min(saturatingSubtract(*mention.charEnd, offset), length);
    if (start < end) placed.push_back({mention.id, start, end});
  }
  return placed;
}

std::vector<LayoutSpan> AnnotatedText::layout(std::string_view text) {
  const ClusteredText page(text);
  const std::int64_t n = page.count();

  // Lines end at LF clusters; a CR LF pair is a cluster of its own and ends nothing.
  std::vector<LayoutLine> lines;
  std::int64_t lineStart = 0;
  for (std::int64_t i = 0; i <= n; ++i) {
    if (i < n && page.cluster(i) != "\n") continue;
    LayoutLine line{lineStart, i};
    std::int64_t lo = line.start;
    std::int64_t hi = line.end;
    while (lo < hi && unicode::isSpaceOrLineBreak(page.firstCodePoint(lo))) ++lo;
    while (hi > lo && unicode::isSpaceOrLineBreak(page.firstCodePoint(hi - 1))) --hi;
    line.trimmed = hi - lo;
    // A match is white space around one to four digits, so a longer trimmed line cannot match.
    line.folio = line.trimmed >= 1 && line.trimmed <= 4 && folioPattern().found(page.range(line.start, line.end));
    lines.push_back(line);
    lineStart = i + 1;
  }

  std::vector<std::int64_t> measured;
  for (const auto& line : lines)
    if (line.trimmed > kMeasuredLineLength) measured.push_back(line.trimmed);
  std::sort(measured.begin(), measured.end());
  const std::int64_t median = measured.empty() ? 0 : measured[measured.size() / 2];
  const auto threshold = static_cast<std::int64_t>(static_cast<double>(median) * 0.7);

  std::vector<LayoutSpan> spans;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const LayoutLine& line = lines[k];
    if (line.folio) spans.push_back({line.start, line.end, LayoutKind::folio});
    if (k + 1 == lines.size()) break;
    const LayoutLine& next = lines[k + 1];
    LayoutKind kind = LayoutKind::soft;
    if (line.blank() || next.blank())
      kind = LayoutKind::para;
    else if (!line.folio && median != 0 && line.trimmed < threshold && !next.folio)
      kind = LayoutKind::para;
    spans.push_back({line.end, line.end + 1, kind});
  }
  return spans;
}

// A sweep over the boundaries: each mention and span is active from the boundary of its start to
// the boundary of its end, and every active one covers the piece between two neighbouring
// boundaries (its ends are boundaries too). Mentions are kept shortest first, spans by position
// in the list. All starts and ends go into one flat list sorted once; the active mentions stay in
// a sorted vector (each piece copies them all anyway) and the active spans in a heap whose ended
// entries are dropped when they reach the top.
std::vector<TextSegment> AnnotatedText::segments(std::string_view text, const std::vector<PlacedMention>& placed,
                                                 const std::vector<LayoutSpan>& spans) {
  const ClusteredText page(text);
  const std::int64_t n = page.count();
  auto clamped = [n](std::int64_t position) { return std::clamp<std::int64_t>(position, 0, n); };

  enum class EventKind : std::uint8_t { bound, mentionIn, mentionOut, spanIn, spanOut };
  // A mention's event carries its sort key, so the sweep does not go back to the list for it.
  using MentionKey = std::pair<std::int64_t, std::size_t>;  // length as given, then place in the list
  struct Event {
    std::int64_t position;
    MentionKey key;  // for spans, only the index counts
    EventKind kind;
  };
  std::vector<Event> events;
  events.reserve(2 * (placed.size() + spans.size()) + 2);
  events.push_back({0, {}, EventKind::bound});
  events.push_back({n, {}, EventKind::bound});
  auto addRange = [&](std::int64_t start, std::int64_t end, MentionKey key, EventKind in, EventKind out) {
    // An empty range still cuts the text at its ends.
    const bool active = clamped(start) < clamped(end);
    events.push_back({clamped(start), key, active ? in : EventKind::bound});
    events.push_back({clamped(end), key, active ? out : EventKind::bound});
  };
  for (std::size_t i = 0; i < placed.size(); ++i)
    addRange(placed[i].start, placed[i].end, {saturatingSubtract(placed[i].end, placed[i].start), i},
             EventKind::mentionIn, EventKind::mentionOut);
  for (std::size_t i = 0; i < spans.size(); ++i)
    addRange(spans[i].start, spans[i].end, {0, i}, EventKind::spanIn, EventKind::spanOut);
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.position < b.position; });

  // What the pieces would name in all, counted before any is built, so a refused page costs no
  // more than its events. Every piece names every mention open over it, and pieces start at
  // layout breaks and at mention ends as well as where mentions enter.
  const std::size_t mentionIdLimit = kSegmentMentionsPerMention * placed.size() + kSegmentMentionsPerPage;
  std::size_t mentionIds = 0;
  std::size_t open = 0;
  for (std::size_t e = 0; e < events.size();) {
    const std::int64_t position = events[e].position;
    for (; e < events.size() && events[e].position == position; ++e) {
      if (events[e].kind == EventKind::mentionIn) ++open;
      if (events[e].kind == EventKind::mentionOut) --open;
    }
    if (e == events.size()) break;  // the position was n
    if (open > mentionIdLimit - mentionIds)
      detail::refuseReply("The mentions of a page nest too deeply: its segments would name more than " +
                          std::to_string(mentionIdLimit) + " mentions.");
    mentionIds += open;
  }

  // Mentions that end or start at one position are gathered and merged into the sorted active
  // ones at once, so that many starting together cost a sort, not a shift of the list each.
  std::vector<MentionKey> activeMentions;  // sorted
  std::vector<MentionKey> entering;
  std::vector<MentionKey> leaving;
  std::vector<MentionKey> staying;
  std::vector<std::size_t> spanHeap;  // a min-heap of span indexes, ended ones included
  std::vector<bool> spanEnded(spans.size(), false);

  std::vector<TextSegment> out;
  out.reserve(events.size() - 1);  // at most one piece per distinct position after 0
  for (std::size_t e = 0; e < events.size();) {
    const std::int64_t position = events[e].position;
    entering.clear();
    leaving.clear();
    for (; e < events.size() && events[e].position == position; ++e) {
      const Event& event = events[e];
      switch (event.kind) {
        case EventKind::bound: break;
        case EventKind::mentionIn: entering.push_back(event.key); break;
        case EventKind::mentionOut: leaving.push_back(event.key); break;
        case EventKind::spanIn:
          spanHeap.push_back(event.key.second);
          std::push_heap(spanHeap.begin(), spanHeap.end(), std::greater<>());
          break;
        case EventKind::spanOut: spanEnded[event.key.second] = true; break;
      }
    }
    if (!leaving.empty()) {
      std::sort(leaving.begin(), leaving.end());
      staying.clear();
      std::set_difference(activeMentions.begin(), activeMentions.end(), leaving.begin(), leaving.end(),
                          std::back_inserter(staying));
      activeMentions.swap(staying);
    }
    if (!entering.empty()) {
      std::sort(entering.begin(), entering.end());
      const auto middle = static_cast<std::ptrdiff_t>(activeMentions.size());
      activeMentions.insert(activeMentions.end(), entering.begin(), entering.end());
      std::inplace_merge(activeMentions.begin(), activeMentions.begin() + middle, activeMentions.end());
    }
    if (e == events.size()) break;  // the position was n

    TextSegment segment;
    segment.start = position;
    segment.end = events[e].position;
    segment.text = std::string(page.range(segment.start, segment.end));
    segment.mentionIds.reserve(activeMentions.size());
    for (const auto& [length, i] : activeMentions) segment.mentionIds.push_back(placed[i].id);
    while (!spanHeap.empty() && spanEnded[spanHeap.front()]) {
      std::pop_heap(spanHeap.begin(), spanHeap.end(), std::greater<>());
      spanHeap.pop_back();
    }
    if (!spanHeap.empty()) segment.layout = spans[spanHeap.front()].kind;
    out.push_back(std::move(segment));
  }
  return out;
}

std::int64_t AnnotatedText::positionOf(std::int64_t segmentStart, std::int64_t offsetInNode,
                                       std::int64_t segmentLength) {
  return saturatingAdd(segmentStart, std::max<std::int64_t>(0, std::min(offsetInNode, segmentLength)));
}

std::optional<std::pair<std::int64_t, std::int64_t>> AnnotatedText::tidy(std::string_view text, std::int64_t a,
                                                                         std::int64_t b) {
  const ClusteredText page(text);
  std::int64_t lo = std::max<std::int64_t>(std::min(a, b), 0);
  std::int64_t hi = std::min(std::max(a, b), page.count());
  while (lo < hi && unicode::isWhiteSpace(page.firstCodePoint(lo))) ++lo;
  while (hi > lo && unicode::isWhiteSpace(page.firstCodePoint(hi - 1))) --hi;
  if (lo >= hi) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace orvale::api
