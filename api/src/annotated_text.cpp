#include "orvale/api/annotated_text.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "held_bytes.hpp"
#include "icu_regex.hpp"
#include "orvale/api/unicode.hpp"
#include "orvale/base/saturating.hpp"
#include "reply_refusal.hpp"
#include "segment_bytes.hpp"

namespace orvale::api {

namespace {

using base::saturatingAdd;
using base::saturatingSubtract;
using detail::blockBytes;
using detail::stringHeapBytes;

// Lines whose trimmed text is longer than this set the paragraph measure.
constexpr std::int64_t kMeasuredLineLength = 20;

// The page text with its character (grapheme cluster) boundaries, computed once.
struct ClusteredText {
  std::string_view text;
  std::vector<std::size_t> bounds;  // N + 1 byte offsets

  explicit ClusteredText(std::string_view t) : text(t), bounds(unicode::graphemeBoundaries(t)) {}
  std::int64_t count() const { return static_cast<std::int64_t>(bounds.size() - 1); }
  char32_t firstCodePoint(std::int64_t i) const {
    std::size_t at = bounds[static_cast<std::size_t>(i)];
    return unicode::nextCodePoint(text, at);
  }
};

// Long pages are worked through a piece of a few kilobytes at a time, so that no pass holds an
// offset for every character of the page at once (eight bytes for each one-byte character). A
// piece ends after a line feed that ends a line: a line feed is a character of its own unless a
// carriage return comes right before it, so the characters of a piece are those of the page.
constexpr std::size_t kPieceBytes = 4096;

struct TextPiece {
  std::size_t byte = 0;                // where the piece starts in the text
  std::int64_t first = 0;              // the position of its first character
  std::vector<std::size_t> bounds{0};  // its characters' offsets from `byte`, then its size

  std::int64_t count() const { return static_cast<std::int64_t>(bounds.size()) - 1; }
  std::size_t end() const { return byte + bounds.back(); }
  std::size_t byteAt(std::int64_t local) const { return byte + bounds[static_cast<std::size_t>(local)]; }
};

// Moves `piece` to the next piece of `text`; false at the end of the text.
bool nextPiece(std::string_view text, TextPiece& piece) {
  const std::size_t from = piece.end();
  if (from >= text.size()) return false;
  std::size_t end = text.size();
  for (std::size_t at = text.find('\n', std::min(from + kPieceBytes, text.size())); at != std::string_view::npos;
       at = text.find('\n', at + 1))
    if (text[at - 1] != '\r') {
      end = at + 1;
      break;
    }
  piece.first += piece.count();
  piece.byte = from;
  piece.bounds = unicode::graphemeBoundaries(text.substr(from, end - from));
  return true;
}

// The byte offsets of characters asked for in increasing positions.
class ForwardClusters {
 public:
  explicit ForwardClusters(std::string_view text) : text_(text) {}
  // The offset of the character at `position` (the text's size at its end); never below the
  // position asked before.
  std::size_t byteAt(std::int64_t position) {
    while (position - piece_.first > piece_.count() && nextPiece(text_, piece_)) {
    }
    return piece_.byteAt(std::min(position - piece_.first, piece_.count()));
  }
  // The number of characters of the whole text.
  std::int64_t count() {
    while (nextPiece(text_, piece_)) {
    }
    return piece_.first + piece_.count();
  }

 private:
  std::string_view text_;
  TextPiece piece_;
};

const detail::IcuRegex& folioPattern() {
  static const detail::IcuRegex pattern(R"(^\s*\d{1,4}\s*$)", detail::IcuRegex::Case::sensitive);
  return pattern;
}

struct LayoutLine {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t trimmed = 0;
  bool folio = false;
  bool blank() const { return trimmed == 0; }
};

// Calls `each` with every line of the text in order (j line feeds make j + 1 lines). A line lies
// inside one piece, since pieces end where lines do.
template <class Each>
void forEachLine(std::string_view text, Each&& each) {
  TextPiece piece;
  auto line = [&](std::int64_t start, std::int64_t end) {
    std::int64_t lo = start - piece.first;
    std::int64_t hi = end - piece.first;
    const std::size_t from = piece.byteAt(lo);
    const std::size_t to = piece.byteAt(hi);
    auto firstCodePoint = [&](std::int64_t local) {
      std::size_t at = piece.byteAt(local);
      return unicode::nextCodePoint(text, at);
    };
    while (lo < hi && unicode::isSpaceOrLineBreak(firstCodePoint(lo))) ++lo;
    while (hi > lo && unicode::isSpaceOrLineBreak(firstCodePoint(hi - 1))) --hi;
    LayoutLine out{start, end, hi - lo};
    // A match is white space around one to four digits, so a longer trimmed line cannot match.
    out.folio = out.trimmed >= 1 && out.trimmed <= 4 && folioPattern().found(text.substr(from, to - from));
    each(out);
  };
  std::int64_t lineStart = 0;
  while (nextPiece(text, piece))
    for (std::int64_t k = 0; k < piece.count(); ++k)
      if (piece.bounds[static_cast<std::size_t>(k) + 1] - piece.bounds[static_cast<std::size_t>(k)] == 1 &&
          text[piece.byteAt(k)] == '\n') {
        line(lineStart, piece.first + k);
        lineStart = piece.first + k + 1;
      }
  line(lineStart, piece.first + piece.count());
}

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

// Two passes over the lines, so that no list of lines is kept: the first finds the median
// measure and how many spans there will be, the second makes them.
std::vector<LayoutSpan> AnnotatedText::layout(std::string_view text) {
  std::size_t spanCount = 0;
  std::vector<std::int64_t> measured;
  forEachLine(text, [&](const LayoutLine& line) {
    spanCount += 1 + line.folio;  // its folio span and the break after it
    if (line.trimmed > kMeasuredLineLength) measured.push_back(line.trimmed);
  });
  std::sort(measured.begin(), measured.end());
  const std::int64_t median = measured.empty() ? 0 : measured[measured.size() / 2];
  const auto threshold = static_cast<std::int64_t>(static_cast<double>(median) * 0.7);
  measured = {};

  std::vector<LayoutSpan> spans;
  spans.reserve(spanCount - 1);  // the last line has no break after it
  std::optional<LayoutLine> previous;
  forEachLine(text, [&](const LayoutLine& line) {
    if (previous) {
      LayoutKind kind = LayoutKind::soft;
      if (previous->blank() || line.blank())
        kind = LayoutKind::para;
      else if (!previous->folio && median != 0 && previous->trimmed < threshold && !line.folio)
        kind = LayoutKind::para;
      spans.push_back({previous->end, previous->end + 1, kind});
    }
    if (line.folio) spans.push_back({line.start, line.end, LayoutKind::folio});
    previous = line;
  });
  return spans;
}

namespace {

// A placed mention that covers something, where it enters or leaves the sweep over the page.
struct MentionEdge {
  std::int64_t position;
  std::size_t index;
  bool entering;
};

// The boundaries of a page's pieces, one bit per position, and the edges of its mentions in
// position order.
struct PageCuts {
  std::int64_t n = 0;
  std::vector<bool> cut;
  std::vector<MentionEdge> edges;

  std::int64_t clamped(std::int64_t position) const { return std::clamp<std::int64_t>(position, 0, n); }
  std::int64_t nextCut(std::int64_t position) const {
    do ++position;
    while (!cut[static_cast<std::size_t>(position)]);
    return position;
  }
};

PageCuts pageCuts(std::string_view text, const std::vector<PlacedMention>& placed,
                  const std::vector<LayoutSpan>& spans) {
  PageCuts page;
  page.n = ForwardClusters(text).count();
  page.cut.assign(static_cast<std::size_t>(page.n) + 1, false);
  page.cut.front() = page.cut.back() = true;
  auto mark = [&page](std::int64_t start, std::int64_t end) {
    const std::int64_t from = page.clamped(start);
    const std::int64_t to = page.clamped(end);
    page.cut[static_cast<std::size_t>(from)] = page.cut[static_cast<std::size_t>(to)] = true;
    return from < to;  // an empty range still cuts the text at its ends
  };
  for (std::size_t i = 0; i < placed.size(); ++i)
    if (mark(placed[i].start, placed[i].end)) {
      page.edges.push_back({page.clamped(placed[i].start), i, true});
      page.edges.push_back({page.clamped(placed[i].end), i, false});
    }
  for (const auto& span : spans) mark(span.start, span.end);
  std::sort(page.edges.begin(), page.edges.end(),
            [](const MentionEdge& a, const MentionEdge& b) { return a.position < b.position; });
  return page;
}

// What each piece would hold, in position order, counted before any segment is built so that a
// refused page costs no more than its cuts: every piece names every mention open over it (pieces
// start at layout breaks and at mention ends as well as where mentions enter) and keeps its own
// copy of its text and, in a list of strings, of each id it names. `each` gets each piece's
// bytes, the segment object itself left out (the segments lie in one block, counted once), and
// stops the count by returning false. Gives the number of pieces counted.
template <class Each>
std::size_t countPieceBytes(std::string_view text, const std::vector<PlacedMention>& placed, const PageCuts& page,
                            Each&& each) {
  std::size_t pieces = 0;
  std::size_t open = 0;
  std::size_t openIdHeap = 0;  // what the open ids' copies hold outside their string objects
  ForwardClusters clusters(text);
  std::size_t from = 0;
  auto e = page.edges.begin();
  for (std::int64_t h = 0; h < page.n;) {
    for (; e != page.edges.end() && e->position == h; ++e) {
      const std::size_t idHeap = stringHeapBytes(placed[e->index].id.size());
      open = e->entering ? open + 1 : open - 1;
      openIdHeap = e->entering ? openIdHeap + idHeap : openIdHeap - idHeap;
    }
    const std::int64_t l = page.nextCut(h);
    const std::size_t to = clusters.byteAt(l);
    ++pieces;
    if (!each(stringHeapBytes(to - from) + (open ? blockBytes(open * sizeof(std::string)) + openIdHeap : 0))) break;
    from = to;
    h = l;
  }
  return pieces;
}

// The block that holds `pieces` segments.
std::size_t segmentBlockBytes(std::size_t pieces) { return pieces ? blockBytes(pieces * sizeof(TextSegment)) : 0; }

// Refuses a page whose segments would hold more than its limit; otherwise gives the number of
// pieces. Each piece is counted with its segment object as it comes, so the count stops as soon as
// the limit is passed and a hostile page costs no more than the limit's worth of counting.
std::size_t checkedSegmentCount(std::string_view text, const std::vector<PlacedMention>& placed, const PageCuts& page) {
  std::size_t pageBytes = text.size();
  for (const auto& mention : placed) pageBytes += mention.id.size() + kSegmentBytesPerPlacedMention;
  const std::size_t limit = kSegmentBytesPerPageByte * pageBytes + kSegmentBytesPerPage;
  std::size_t bytes = 0;
  bool over = false;
  const std::size_t pieces = countPieceBytes(text, placed, page, [&](std::size_t piece) {
    piece += sizeof(TextSegment);
    over = piece > limit - bytes;
    bytes += over ? 0 : piece;
    return !over;
  });
  if (over || segmentBlockBytes(pieces) - pieces * sizeof(TextSegment) > limit - bytes)
    detail::refuseReply("The segments of a page would hold more than " + std::to_string(limit) +
                        " bytes: too many pieces, or long mention ids copied into too many of them.");
  return pieces;
}

}  // namespace

std::size_t detail::segmentHeldBytes(std::string_view text, const std::vector<PlacedMention>& placed,
                                     const std::vector<LayoutSpan>& spans) {
  std::size_t bytes = 0;
  const std::size_t pieces = countPieceBytes(text, placed, pageCuts(text, placed, spans), [&bytes](std::size_t piece) {
    bytes += piece;
    return true;
  });
  return bytes + segmentBlockBytes(pieces);
}

// A sweep over the boundaries: each mention and span is active from the boundary of its start to
// the boundary of its end, and every active one covers the piece between two neighbouring
// boundaries (its ends are boundaries too). Mentions are kept shortest first, spans by position
// in the list. The active mentions stay in a sorted vector (each piece copies them all anyway)
// and the active spans in a heap whose ended entries are dropped when they reach the top.
std::vector<TextSegment> AnnotatedText::segments(std::string_view text, const std::vector<PlacedMention>& placed,
                                                 const std::vector<LayoutSpan>& spans) {
  const PageCuts page = pageCuts(text, placed, spans);
  const std::size_t pieces = checkedSegmentCount(text, placed, page);

  // A mention's sort key: its length as given, then its place in the list.
  using MentionKey = std::pair<std::int64_t, std::size_t>;
  auto keyOf = [&placed](std::size_t i) { return MentionKey{saturatingSubtract(placed[i].end, placed[i].start), i}; };
  // Spans that cover something, by where they start.
  std::vector<std::size_t> spanStarts;
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (page.clamped(spans[i].start) < page.clamped(spans[i].end)) spanStarts.push_back(i);
  std::sort(spanStarts.begin(), spanStarts.end(),
            [&](std::size_t a, std::size_t b) { return page.clamped(spans[a].start) < page.clamped(spans[b].start); });

  // Mentions that end or start at one position are gathered and merged into the sorted active
  // ones at once, so that many starting together cost a sort, not a shift of the list each.
  std::vector<MentionKey> activeMentions;  // sorted
  std::vector<MentionKey> entering;
  std::vector<MentionKey> leaving;
  std::vector<MentionKey> staying;
  std::vector<std::size_t> spanHeap;  // a min-heap of span indexes, ended ones included

  ForwardClusters clusters(text);
  std::size_t from = 0;
  auto e = page.edges.begin();
  auto nextSpan = spanStarts.begin();
  std::vector<TextSegment> out;
  out.reserve(pieces);
  for (std::int64_t h = 0; h < page.n;) {
    entering.clear();
    leaving.clear();
    for (; e != page.edges.end() && e->position == h; ++e)
      (e->entering ? entering : leaving).push_back(keyOf(e->index));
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
    for (; nextSpan != spanStarts.end() && page.clamped(spans[*nextSpan].start) == h; ++nextSpan) {
      spanHeap.push_back(*nextSpan);
      std::push_heap(spanHeap.begin(), spanHeap.end(), std::greater<>());
    }
    while (!spanHeap.empty() && page.clamped(spans[spanHeap.front()].end) <= h) {
      std::pop_heap(spanHeap.begin(), spanHeap.end(), std::greater<>());
      spanHeap.pop_back();
    }

    const std::int64_t l = page.nextCut(h);
    const std::size_t to = clusters.byteAt(l);
    TextSegment segment;
    segment.start = h;
    segment.end = l;
    segment.text = std::string(text.substr(from, to - from));
    segment.mentionIds.reserve(activeMentions.size());
    for (const auto& [length, i] : activeMentions) segment.mentionIds.push_back(placed[i].id);
    if (!spanHeap.empty()) segment.layout = spans[spanHeap.front()].kind;
    out.push_back(std::move(segment));
    from = to;
    h = l;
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
