#include "orvale/api/transcription_reading.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "orvale/api/unicode.hpp"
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

// Hidden runs vanish; a space stands where one separated two visible pieces that have no white
// space at that edge.
std::string visibleTextOf(const std::vector<TranscriptionTextRun>& runs, const std::set<std::string>& visible) {
  std::string result;
  bool skipped = false;
  for (const auto& run : runs) {
    if (!visibleType(run.typeId, visible)) {
      skipped = true;
      continue;
    }
    if (skipped && !result.empty() && !run.text.empty() && !unicode::isSpaceOrLineBreak(lastScalar(result)) &&
        !unicode::isSpaceOrLineBreak(firstScalar(run.text)))
      result.push_back(' ');
    result.append(run.text);
    skipped = false;
  }
  return result;
}

struct ReadingOrderKey {
  std::int64_t column;
  double top;
  std::int64_t order;
  std::string id;  // canonically composed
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
  if (style != TranscriptionReadingStyle::expanded || expandedText.empty()) return TranscriptionReadingStyle::diplomatic;
  // Marks that an edit may have moved off their stretch do not hold for the expanded text.
  const bool unaligned = std::any_of(annotations.begin(), annotations.end(), [](const auto& mark) {
    return mark.reading == "diplomatic" && mark.needsReview.value_or(false);
  });
  return unaligned ? TranscriptionReadingStyle::diplomatic : TranscriptionReadingStyle::expanded;
}

const std::string& TranscriptionLine::readingText(TranscriptionReadingStyle style) const {
  return effectiveStyle(style) == TranscriptionReadingStyle::expanded ? expandedText : text;
}

std::vector<TranscriptionTextRun> TranscriptionLine::textRuns(TranscriptionReadingStyle style) const {
  const TranscriptionReadingStyle used = effectiveStyle(style);
  const std::string& reading = readingText(used);
  const std::string_view readingName = toRaw(used);
  // The thread's own storage, reused: reading many lines allocates nothing here.
  thread_local std::vector<std::size_t> offsets;
  detail::scalarOffsets(reading, offsets);
  const auto n = static_cast<std::int64_t>(offsets.size() - 1);

  std::vector<const TranscriptionAnnotation*> kept;
  std::vector<std::int64_t> cuts{0, n};
  for (const auto& mark : annotations) {
    if (mark.reading != readingName) continue;
    kept.push_back(&mark);
    cuts.push_back(std::clamp<std::int64_t>(mark.start, 0, n));
    cuts.push_back(std::clamp<std::int64_t>(mark.end, 0, n));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  const std::string lineType = effectiveTypeId();
  std::vector<TranscriptionTextRun> runs;
  runs.reserve(cuts.size() - 1);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::int64_t a = cuts[i];
    const std::int64_t b = cuts[i + 1];
    TranscriptionTextRun run;
    run.start = a;
    run.end = b;
    const TranscriptionAnnotation* lastType = nullptr;
    std::size_t covering = 0;
    for (const auto* mark : kept) covering += mark->start <= a && mark->end >= b;
    run.marks.reserve(covering);
    for (const auto* mark : kept) {
      if (mark->start > a || mark->end < b) continue;
      run.marks.push_back(*mark);
      if (mark->kind == kTypeMarkKind) lastType = mark;
    }
    run.typeId = lastType && lastType->typeId ? *lastType->typeId : lineType;
    const std::size_t from = offsets[static_cast<std::size_t>(a)];
    run.text = reading.substr(from, offsets[static_cast<std::size_t>(b)] - from);
    runs.push_back(std::move(run));
  }
  return runs;
}

std::string TranscriptionLine::visibleText(TranscriptionReadingStyle style,
                                           const std::set<std::string>& visible) const {
  return visibleTextOf(textRuns(style), visible);
}

// ---- pages and blocks ----------------------------------------------------------------------

namespace {

// The indexes of a page's lines in reading order; each line's keys are computed once.
std::vector<std::size_t> readingOrder(const std::vector<TranscriptionLine>& lines) {
  std::vector<ReadingOrderKey> keys;
  keys.reserve(lines.size());
  for (const auto& line : lines) {
    auto top = topOf(line.boundary.empty() ? line.baseline : line.boundary);
    keys.push_back({line.column, top ? *top : static_cast<double>(line.order), line.order, unicode::toNFC(line.id)});
  }
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const ReadingOrderKey& a = keys[x];
    const ReadingOrderKey& b = keys[y];
    if (a.column != b.column) return a.column < b.column;
    if (a.top != b.top) return a.top < b.top;
    if (a.order != b.order) return a.order < b.order;
    return a.id < b.id;
  });
  return order;
}

}  // namespace

std::vector<TranscriptionLine> TranscriptionPage::orderedLines() const {
  std::vector<TranscriptionLine> out;
  out.reserve(lines.size());
  for (std::size_t i : readingOrder(lines)) out.push_back(lines[i]);
  return out;
}

std::vector<TranscriptionReadingBlock> TranscriptionReader::blocks(
    const std::vector<TranscriptionPage>& pages, const std::vector<std::int64_t>& canvases,
    TranscriptionReadingStyle style, const std::set<std::string>& visible,
    const std::function<std::string(std::int64_t)>& label) {
  using Kind = TranscriptionReadingBlock::Kind;
  std::vector<TranscriptionReadingBlock> out;
  std::optional<std::pair<std::int64_t, std::int64_t>> gap;
  auto closeGap = [&] {
    if (!gap) return;
    std::string text = label(gap->first);
    if (gap->first != gap->second) text += "\u2013" + label(gap->second);
    out.push_back({Kind::gap, gap->first, gap->second, std::move(text), {}});
    gap.reset();
  };

  for (std::int64_t canvas : canvases) {
    auto page = std::find_if(pages.begin(), pages.end(), [&](const auto& p) { return p.canvas == canvas; });
    if (page == pages.end() || page->lines.empty()) {
      if (!gap) gap.emplace(canvas, canvas);
      gap->second = canvas;
      continue;
    }
    closeGap();
    TranscriptionReadingBlock block{Kind::text, canvas, canvas, label(canvas), {}};
    for (std::size_t index : readingOrder(page->lines)) {
      const TranscriptionLine& line = page->lines[index];
      std::vector<TranscriptionTextRun> runs = line.textRuns(style);
      std::string text = visibleTextOf(runs, visible);
      if (unicode::trimmed(text, unicode::TrimSet::spacesAndLineBreaks).empty()) continue;
      TranscriptionReadingLine reading{line.id, line.order, {}, std::move(text)};
      for (auto& run : runs)
        if (visibleType(run.typeId, visible)) reading.runs.push_back(std::move(run));
      block.lines.push_back(std::move(reading));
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
