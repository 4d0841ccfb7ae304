#include "orvale/api/transcription_reading.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>

#include "orvale/api/unicode.hpp"
#include "reply_refusal.hpp"
#include "transcription_run_pool.hpp"
#include "transcription_scalars.hpp"

namespace orvale::api {

namespace {

constexpr std::string_view kTypeMarkKind = "type";

char32_t lastScalar(std::string_view text) {
  std::size_t at = text.size() - 1;
  while (at > 0 && text.size() - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return unicode::nextCodePoint(text, at);
}

char32_t firstScalar(std::string_view text) {
  std::size_t at = 0;
  return unicode::nextCodePoint(text, at);
}

// The smallest y of the points with at least two numbers; none when there is none. Coordinates
// that are not numbers are passed over, so they cannot break the ordering.
std::optional<double> topOf(const std::vector<TranscriptionPoint>& points) {
  std::optional<double> top;
  for (const auto& point : points)
    if (point.size() >= 2 && !std::isnan(point[1]) && (!top || point[1] < *top)) top = point[1];
  return top;
}

// isVisible for a type id that is already a string (no key is built for the lookup).
bool visibleType(const std::string& typeId, const std::set<std::string>& visible) {
  if (typeId == TranscriptionTextTypes::numbering) return false;
  if (typeId == TranscriptionTextTypes::main) return true;
  return visible.contains(typeId);
}

struct ReadingOrderKey {
  std::int64_t column;
  double top;
  std::int64_t order;
  std::string_view id;  // canonically composed
};

}  // namespace

std::string_view toRaw(TranscriptionReadingStyle style) {
  return style == TranscriptionReadingStyle::expanded ? "expanded" : "diplomatic";
}

template <>
std::optional<TranscriptionReadingStyle> fromRaw<TranscriptionReadingStyle>(std::string_view raw) {
  if (raw == "diplomatic") return TranscriptionReadingStyle::diplomatic;
  if (raw == "expanded") return TranscriptionReadingStyle::expanded;
  return std::nullopt;
}

// ---- text types ----------------------------------------------------------------------------

const std::vector<TranscriptionTextType>& TranscriptionTextTypes::defaults() {
  static const std::vector<TranscriptionTextType> types = {
      {"MainZone", "Main text", "The principal text, including headings and verse.", "user"},
      {"NumberingZone", "Page number", "A page or folio number.", "user"},
      {"QuireMarksZone", "Catchword / signature", "A catchword or gathering signature.", "user"},
      {"MarginTextZone", "Margin note", "A marginal note or gloss.", "user"},
      {"RunningTitleZone", "Running title", "A repeating header.", "user"},
      {"CustomZone", "Other", "Other transcribed material.", "user"},
  };
  return types;
}

const std::set<std::string, std::less<>>& TranscriptionTextTypes::builtin() {
  static const std::set<std::string, std::less<>> ids = [] {
    std::set<std::string, std::less<>> out;
    for (const auto& type : defaults()) out.insert(type.id);
    return out;
  }();
  return ids;
}

std::vector<TranscriptionTextType> TranscriptionTextTypes::merged(const std::vector<TranscriptionTextType>& types) {
  std::vector<TranscriptionTextType> out = defaults();
  for (const auto& type : types) {
    auto same = std::find_if(out.begin(), out.end(), [&](const auto& t) { return t.id == type.id; });
    if (same != out.end())
      *same = type;
    else
      out.push_back(type);
  }
  return out;
}

bool TranscriptionTextTypes::isVisible(std::string_view typeId, const std::set<std::string>& visible) {
  if (typeId == numbering) return false;
  if (typeId == main) return true;
  return visible.contains(std::string(typeId));
}

// ---- one line ------------------------------------------------------------------------------

std::string TranscriptionLine::effectiveTypeId() const {
  if (!typeId.empty()) return typeId;
  if (TranscriptionTextTypes::builtin().contains(zoneType)) return zoneType;
  return std::string(TranscriptionTextTypes::main);
}

TranscriptionReadingStyle TranscriptionLine::effectiveStyle(TranscriptionReadingStyle style) const {
  if (style != TranscriptionReadingStyle::expanded || expandedText.empty())
    return TranscriptionReadingStyle::diplomatic;
  // Marks that an edit may have moved off their stretch do not hold for the expanded text.
  const bool unaligned = std::any_of(annotations.begin(), annotations.end(), [](const auto& mark) {
    return mark.reading == "diplomatic" && mark.needsReview.value_or(false);
  });
  return unaligned ? TranscriptionReadingStyle::diplomatic : TranscriptionReadingStyle::expanded;
}

const std::string& TranscriptionLine::readingText(TranscriptionReadingStyle style) const {
  return effectiveStyle(style) == TranscriptionReadingStyle::expanded ? expandedText : text;
}

namespace {

// One span of a line's reading text between neighbouring cut points, before any run is built.
struct RunCut {
  std::int64_t start;
  std::int64_t end;
  std::string_view text;
  // The run's type: a covering mark's or the line's.
  const std::string* typeId;
  // The kept mark the type comes from, or kNoMark.
  std::size_t typeMark;
};

constexpr std::size_t kNoMark = static_cast<std::size_t>(-1);

// What cutting lines into runs needs between steps. One serves all the lines of a call, so its
// vectors grow once rather than once per line.
struct RunScratch {
  std::string_view reading;
  std::string lineType;
  std::vector<std::size_t> offsets;
  std::vector<const TranscriptionAnnotation*> kept;
  // Per kept mark: whether it is of kind "type".
  std::vector<char> typeMarks;
  std::vector<std::int64_t> points;
  std::vector<RunCut> cuts;
  // The cuts that become runs, and where each one's text starts in the line's stored text.
  std::vector<std::size_t> shown;
  std::vector<std::size_t> at;
  // Per kept mark: its index in the line's pool of marks, or kNoMark when it covers no run made.
  std::vector<std::size_t> poolIndex;
  // Per run made: which of the pool's marks cover it (bits, or from << 32 | count into `chosen`).
  std::vector<std::uint64_t> which;
  std::vector<std::uint32_t> chosen;
  std::string visible;
  // Why the line last cut passes the limits on cutting it into runs.
  std::string refusal;
};

// A line's reading text cut at its marks: what decides each run's type and visibility, with
// nothing copied. False, with the reason in `s.refusal`, when the reading shown has more marks
// than a line may have: each cut looks at every mark.
bool cutLine(const TranscriptionLine& line, TranscriptionReadingStyle style, RunScratch& s) {
  const TranscriptionReadingStyle used = line.effectiveStyle(style);
  const std::string& reading = line.readingText(used);
  const std::string_view readingName = toRaw(used);
  s.reading = reading;
  s.cuts.clear();
  s.kept.clear();
  s.typeMarks.clear();
  s.points.clear();
  detail::scalarOffsets(reading, s.offsets);
  const auto n = static_cast<std::int64_t>(s.offsets.size() - 1);
  s.points.push_back(0);
  s.points.push_back(n);
  for (const auto& mark : line.annotations) {
    if (mark.reading != readingName) continue;
    s.kept.push_back(&mark);
    s.typeMarks.push_back(mark.kind == kTypeMarkKind);
    s.points.push_back(std::clamp<std::int64_t>(mark.start, 0, n));
    s.points.push_back(std::clamp<std::int64_t>(mark.end, 0, n));
  }
  if (s.kept.size() > kMaximumMarksPerLine) {
    s.refusal = "A line of the transcription has " + std::to_string(s.kept.size()) + " marks in its " +
                std::string(readingName) + " reading, more than " + std::to_string(kMaximumMarksPerLine) + ".";
    return false;
  }
  std::sort(s.points.begin(), s.points.end());
  s.points.erase(std::unique(s.points.begin(), s.points.end()), s.points.end());

  s.lineType = line.effectiveTypeId();
  for (std::size_t i = 0; i + 1 < s.points.size(); ++i) {
    const std::int64_t a = s.points[i];
    const std::int64_t b = s.points[i + 1];
    std::size_t lastType = kNoMark;
    for (std::size_t k = 0; k < s.kept.size(); ++k)
      if (s.typeMarks[k] && s.kept[k]->start <= a && s.kept[k]->end >= b) lastType = k;
    if (lastType != kNoMark && !s.kept[lastType]->typeId) lastType = kNoMark;
    const std::size_t from = s.offsets[static_cast<std::size_t>(a)];
    const std::size_t to = s.offsets[static_cast<std::size_t>(b)];
    s.cuts.push_back({a, b, s.reading.substr(from, to - from),
                      lastType == kNoMark ? &s.lineType : &*s.kept[lastType]->typeId, lastType});
  }
  return true;
}

bool markCoversCut(const TranscriptionAnnotation& mark, const RunCut& cut) {
  return mark.start <= cut.start && mark.end >= cut.end;
}

// The runs of the cuts at `s.shown`, whose texts lie in `text` at `s.at`, kept in one pool with
// a copy of `text` and of the marks that cover any of them.
struct SharedRuns {
  std::shared_ptr<const TranscriptionRunMarks::Pool> pool;
  // The copy of `text`.
  std::string_view text;
};

// None, with the reason in `s.refusal`, when the runs would name too many covering marks.
std::optional<SharedRuns> sharedRuns(RunScratch& s, std::string_view text) {
  using Pool = TranscriptionRunMarks::Pool;
  // Which kept marks cover a run made, and which of those cover each run.
  s.poolIndex.assign(s.kept.size(), kNoMark);
  std::size_t pooled = 0;
  std::size_t markChars = 0;
  for (std::size_t k = 0; k < s.kept.size(); ++k)
    for (std::size_t c : s.shown)
      if (markCoversCut(*s.kept[k], s.cuts[c])) {
        markChars += Pool::charsOf(*s.kept[k]);
        s.poolIndex[k] = pooled++;
        break;
      }
  const bool masked = pooled <= TranscriptionRunMarks::kMaskedMarks;
  const std::size_t chosenLimit = kRunMarksPerLineMark * pooled + kRunMarksPerLine;
  s.which.clear();
  s.chosen.clear();
  for (std::size_t c : s.shown) {
    std::uint64_t which = 0;
    const std::size_t from = s.chosen.size();
    for (std::size_t k = 0; k < s.kept.size(); ++k) {
      if (s.poolIndex[k] == kNoMark || !markCoversCut(*s.kept[k], s.cuts[c])) continue;
      if (masked)
        which |= std::uint64_t{1} << s.poolIndex[k];
      else
        s.chosen.push_back(static_cast<std::uint32_t>(s.poolIndex[k]));
    }
    if (s.chosen.size() > chosenLimit) {
      s.refusal = "The marks of a line of the transcription nest too deeply: its runs would name more than " +
                  std::to_string(chosenLimit) + " covering marks.";
      return std::nullopt;
    }
    if (!masked) which = std::uint64_t{Pool::narrow(from)} << 32 | (s.chosen.size() - from);
    s.which.push_back(which);
  }

  const std::optional<std::uint32_t> lineDefault = detail::defaultTypeIndex(s.lineType);
  auto storage = Pool::make(s.shown.size(), pooled, s.chosen.size(),
                            text.size() + (lineDefault ? 0 : s.lineType.size()) + markChars);
  Pool& pool = *storage;
  pool.addChars(text);
  if (!lineDefault) pool.setLineType(pool.addChars(s.lineType), static_cast<std::uint32_t>(s.lineType.size()));
  for (std::size_t k = 0; k < s.kept.size(); ++k)
    if (s.poolIndex[k] != kNoMark) pool.add(*s.kept[k]);
  for (std::uint32_t index : s.chosen) pool.addChosen(index);

  for (std::size_t i = 0; i < s.shown.size(); ++i) {
    const RunCut& cut = s.cuts[s.shown[i]];
    std::uint32_t type = Pool::kLineType;
    if (cut.typeMark == kNoMark && lineDefault)
      type = *lineDefault;
    else if (cut.typeMark != kNoMark)
      type = detail::defaultTypeIndex(*cut.typeId)
                 .value_or(Pool::kMarkType + static_cast<std::uint32_t>(s.poolIndex[cut.typeMark]));
    // A run has no more scalars than bytes, and its bytes fit the pool.
    pool.add(Pool::Run{cut.start, s.which[i], static_cast<std::uint32_t>(cut.end - cut.start),
                       static_cast<std::uint32_t>(s.at[i]), static_cast<std::uint32_t>(cut.text.size()), type});
  }
  SharedRuns out{std::move(storage), {}};
  out.text = out.pool->chars().substr(0, text.size());
  return std::optional(std::move(out));
}

// The visible text of the cut line into `s.visible`, with the runs it is made of in `s.shown`
// and where their texts start in it in `s.at`. Hidden runs vanish; a space stands where one
// separated two visible pieces that have no white space at that edge.
void visibleTextOf(RunScratch& s, const std::set<std::string>& visible) {
  s.visible.clear();
  s.shown.clear();
  s.at.clear();
  bool skipped = false;
  for (std::size_t c = 0; c < s.cuts.size(); ++c) {
    const RunCut& cut = s.cuts[c];
    if (!visibleType(*cut.typeId, visible)) {
      skipped = true;
      continue;
    }
    if (skipped && !s.visible.empty() && !cut.text.empty() && !unicode::isSpaceOrLineBreak(lastScalar(s.visible)) &&
        !unicode::isSpaceOrLineBreak(firstScalar(cut.text)))
      s.visible.push_back(' ');
    s.shown.push_back(c);
    s.at.push_back(s.visible.size());
    s.visible.append(cut.text);
    skipped = false;
  }
}

}  // namespace

std::vector<TranscriptionTextRun> TranscriptionLine::textRuns(TranscriptionReadingStyle style) const {
  RunScratch s;
  if (!cutLine(*this, style, s)) detail::refuseReply(s.refusal);
  if (s.cuts.empty()) return {};
  for (std::size_t c = 0; c < s.cuts.size(); ++c) {
    s.shown.push_back(c);
    s.at.push_back(static_cast<std::size_t>(s.cuts[c].text.data() - s.reading.data()));
  }
  auto shared = sharedRuns(s, s.reading);
  if (!shared) detail::refuseReply(s.refusal);
  const TranscriptionRunList runs(shared->pool);
  return {runs.begin(), runs.end()};
}

std::string TranscriptionLine::visibleText(TranscriptionReadingStyle style,
                                           const std::set<std::string>& visible) const {
  RunScratch s;
  if (!cutLine(*this, style, s)) detail::refuseReply(s.refusal);
  visibleTextOf(s, visible);
  return std::move(s.visible);
}

// ---- pages and blocks ----------------------------------------------------------------------

namespace {

// Starts loading the text and marks of the line read next while this one is cut: they lie apart
// on the heap, so the processor would otherwise wait for each in turn.
void prefetchText(const TranscriptionLine& line) {
  const auto* marks = reinterpret_cast<const char*>(line.annotations.data());
  const std::size_t size = line.annotations.size() * sizeof(TranscriptionAnnotation);
  for (std::size_t at = 0; at < size; at += 64) __builtin_prefetch(marks + at);
  __builtin_prefetch(line.text.data());
}

// The text of a line too heavily marked to cut: its reading as a whole, or nothing when the
// line's own type is hidden.
std::string_view unmarkedText(const TranscriptionLine& line, TranscriptionReadingStyle style,
                              const std::set<std::string>& visible) {
  if (!visibleType(line.effectiveTypeId(), visible)) return {};
  return line.readingText(style);
}

// What ordering the lines of many pages needs between pages.
struct OrderScratch {
  std::vector<ReadingOrderKey> keys;
  // The composed ids that differ from the ids as given; reserved up front so keys can point in.
  std::vector<std::string> composed;
  std::vector<std::size_t> order;
};

// The indexes of a page's lines in reading order (in `scratch.order`); each line's keys are
// computed once.
const std::vector<std::size_t>& readingOrder(const std::vector<TranscriptionLine>& lines, OrderScratch& scratch) {
  scratch.keys.clear();
  scratch.composed.clear();
  scratch.composed.reserve(lines.size());
  for (const auto& line : lines) {
    auto top = topOf(line.boundary.empty() ? line.baseline : line.boundary);
    std::string_view id = line.id;
    if (!unicode::isNFC(id)) id = scratch.composed.emplace_back(unicode::toNFC(id));
    scratch.keys.push_back({line.column, top ? *top : static_cast<double>(line.order), line.order, id});
  }
  scratch.order.resize(lines.size());
  std::iota(scratch.order.begin(), scratch.order.end(), 0);
  std::stable_sort(scratch.order.begin(), scratch.order.end(), [&](std::size_t x, std::size_t y) {
    const ReadingOrderKey& a = scratch.keys[x];
    const ReadingOrderKey& b = scratch.keys[y];
    if (a.column != b.column) return a.column < b.column;
    if (a.top != b.top) return a.top < b.top;
    if (a.order != b.order) return a.order < b.order;
    return a.id < b.id;
  });
  return scratch.order;
}

}  // namespace

std::vector<TranscriptionLine> TranscriptionPage::orderedLines() const {
  std::vector<TranscriptionLine> out;
  out.reserve(lines.size());
  OrderScratch scratch;
  for (std::size_t i : readingOrder(lines, scratch)) out.push_back(lines[i]);
  return out;
}

std::vector<TranscriptionReadingBlock> TranscriptionReader::blocks(
    const std::vector<TranscriptionPage>& pages, const std::vector<std::int64_t>& canvases,
    TranscriptionReadingStyle style, const std::set<std::string>& visible,
    const std::function<std::string(std::int64_t)>& label) {
  using Kind = TranscriptionReadingBlock::Kind;
  std::vector<TranscriptionReadingBlock> out;
  out.reserve(canvases.size());
  std::optional<std::pair<std::int64_t, std::int64_t>> gap;
  auto closeGap = [&] {
    if (!gap) return;
    std::string text = label(gap->first);
    if (gap->first != gap->second) text += "\u2013" + label(gap->second);
    out.push_back({Kind::gap, gap->first, gap->second, std::move(text), {}});
    gap.reset();
  };

  // The first page of each canvas, found once rather than by a scan per canvas.
  std::unordered_map<std::int64_t, const TranscriptionPage*> pageOf;
  pageOf.reserve(pages.size());
  for (const auto& page : pages) pageOf.try_emplace(page.canvas, &page);

  OrderScratch order;
  RunScratch runs;
  for (std::int64_t canvas : canvases) {
    auto found = pageOf.find(canvas);
    const TranscriptionPage* page = found == pageOf.end() ? nullptr : found->second;
    if (!page || page->lines.empty()) {
      if (!gap) gap.emplace(canvas, canvas);
      gap->second = canvas;
      continue;
    }
    closeGap();
    TranscriptionReadingBlock block{Kind::text, canvas, canvas, label(canvas), {}};
    const std::vector<std::size_t>& ordered = readingOrder(page->lines, order);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      const TranscriptionLine& line = page->lines[ordered[i]];
      if (i + 1 < ordered.size()) prefetchText(page->lines[ordered[i + 1]]);
      // Runs are built, marks copied, only for the lines and runs that are shown; the line's
      // visible text is the one copy of text its runs share.
      // A line past the limits on its marks costs its runs, not the page or the transcription.
      auto readWithoutMarks = [&] { detail::noteLeftOut(runs.refusal + " The line is read without its marks."); };
      const bool cut = cutLine(line, style, runs);
      if (cut)
        visibleTextOf(runs, visible);
      else
        readWithoutMarks();
      const std::string_view text = cut ? std::string_view(runs.visible) : unmarkedText(line, style, visible);
      if (unicode::trimmed(text, unicode::TrimSet::spacesAndLineBreaks).empty()) continue;
      if (block.lines.empty()) block.lines.reserve(page->lines.size());
      std::optional<SharedRuns> shared;
      if (cut) {
        shared = sharedRuns(runs, runs.visible);
        if (!shared) readWithoutMarks();
      }
      if (shared) {
        block.lines.push_back(
            {line.id, line.order, TranscriptionRunList(shared->pool), SharedText(shared->pool, shared->text)});
        continue;
      }
      block.lines.push_back({line.id, line.order, TranscriptionRunList(), SharedText(text)});
    }
    if (block.lines.empty()) block.kind = Kind::hidden;
    out.push_back(std::move(block));
  }
  closeGap();
  return out;
}

TranscriptionReader::Copy TranscriptionReader::copyText(const std::vector<TranscriptionReadingBlock>& blocks,
                                                        bool flowing) {
  Copy copy;
  for (const auto& block : blocks) {
    if (block.kind != TranscriptionReadingBlock::Kind::text) continue;
    if (!copy.canvases.empty()) copy.text += "\n\n";
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
      if (i > 0) copy.text += flowing ? " " : "\n";
      copy.text += block.lines[i].text;
    }
    copy.canvases.push_back(block.firstCanvas);
  }
  return copy;
}

}  // namespace orvale::api
