#include "orvale/api/transcription_reading.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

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


// ---- the marks of a run ---------------------------------------------------------------------

namespace {

constexpr std::size_t kMaskedMarks = 64;

}  // namespace

TranscriptionRunMarks::TranscriptionRunMarks(std::vector<TranscriptionAnnotation> marks) {
  std::vector<std::size_t> all(marks.size());
  std::iota(all.begin(), all.end(), 0);
  *this = TranscriptionRunMarks(std::make_shared<const std::vector<TranscriptionAnnotation>>(std::move(marks)), all);
}

TranscriptionRunMarks::TranscriptionRunMarks(std::shared_ptr<const std::vector<TranscriptionAnnotation>> line,
                                             const std::vector<std::size_t>& chosen)
    : line_(std::move(line)), size_(chosen.size()) {
  if (line_->size() <= kMaskedMarks)
    for (std::size_t index : chosen) mask_ |= std::uint64_t{1} << index;
  else
    chosen_ = chosen;
}

const TranscriptionAnnotation& TranscriptionRunMarks::operator[](std::size_t position) const {
  if (line_->size() > kMaskedMarks) return (*line_)[chosen_[position]];
  std::uint64_t rest = mask_;
  for (; position > 0; --position) rest &= rest - 1;
  return (*line_)[static_cast<std::size_t>(__builtin_ctzll(rest))];
}

bool TranscriptionRunMarks::operator==(const TranscriptionRunMarks& other) const {
  return size_ == other.size_ && std::equal(begin(), end(), other.begin());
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

namespace {

// A line's reading text cut at its marks, before any run is built: what decides each run's type
// and visibility, with nothing copied. Reading many lines in a row reuses the thread's storage,
// so only one exists per thread at a time.
class RunCuts {
 public:
  struct Cut {
    std::int64_t start;
    std::int64_t end;
    std::string_view text;
    const std::string* typeId;
  };

  RunCuts(const TranscriptionLine& line, TranscriptionReadingStyle style) {
    const TranscriptionReadingStyle used = line.effectiveStyle(style);
    const std::string& reading = line.readingText(used);
    const std::string_view readingName = toRaw(used);
    thread_local Storage storage;
    storage_ = &storage;
    storage.cuts.clear();
    storage.kept.clear();
    storage.points.clear();
    detail::scalarOffsets(reading, storage.offsets);
    const auto n = static_cast<std::int64_t>(storage.offsets.size() - 1);
    storage.points.push_back(0);
    storage.points.push_back(n);
    for (const auto& mark : line.annotations) {
      if (mark.reading != readingName) continue;
      storage.kept.push_back(&mark);
      storage.points.push_back(std::clamp<std::int64_t>(mark.start, 0, n));
      storage.points.push_back(std::clamp<std::int64_t>(mark.end, 0, n));
    }
    std::sort(storage.points.begin(), storage.points.end());
    storage.points.erase(std::unique(storage.points.begin(), storage.points.end()), storage.points.end());

    lineType_ = line.effectiveTypeId();
    for (std::size_t i = 0; i + 1 < storage.points.size(); ++i) {
      const std::int64_t a = storage.points[i];
      const std::int64_t b = storage.points[i + 1];
      const TranscriptionAnnotation* lastType = nullptr;
      for (const auto* mark : storage.kept)
        if (mark->start <= a && mark->end >= b && mark->kind == kTypeMarkKind) lastType = mark;
      const std::size_t from = storage.offsets[static_cast<std::size_t>(a)];
      const std::size_t to = storage.offsets[static_cast<std::size_t>(b)];
      storage.cuts.push_back({a, b, std::string_view(reading).substr(from, to - from),
                              lastType && lastType->typeId ? &*lastType->typeId : &lineType_});
    }
  }
  RunCuts(const RunCuts&) = delete;
  RunCuts& operator=(const RunCuts&) = delete;

  const std::vector<Cut>& cuts() const { return storage_->cuts; }

  // The run of one cut with the marks covering it, in the line's order. The first run with
  // marks copies the line's marks for all of its runs to share.
  TranscriptionTextRun run(const Cut& cut) {
    TranscriptionTextRun run{cut.start, cut.end, std::string(cut.text), *cut.typeId, {}};
    std::vector<std::size_t>& chosen = storage_->chosen;
    chosen.clear();
    for (std::size_t i = 0; i < storage_->kept.size(); ++i)
      if (storage_->kept[i]->start <= cut.start && storage_->kept[i]->end >= cut.end) chosen.push_back(i);
    if (chosen.empty()) return run;
    if (!marks_) {
      std::vector<TranscriptionAnnotation> copies;
      copies.reserve(storage_->kept.size());
      for (const auto* mark : storage_->kept) copies.push_back(*mark);
      marks_ = std::make_shared<const std::vector<TranscriptionAnnotation>>(std::move(copies));
    }
    run.marks = TranscriptionRunMarks(marks_, chosen);
    return run;
  }

 private:
  struct Storage {
    std::vector<std::size_t> offsets;
    std::vector<const TranscriptionAnnotation*> kept;
    std::vector<std::int64_t> points;
    std::vector<Cut> cuts;
    std::vector<std::size_t> chosen;
  };
  std::string lineType_;
  Storage* storage_ = nullptr;
  std::shared_ptr<const std::vector<TranscriptionAnnotation>> marks_;
};

// Hidden runs vanish; a space stands where one separated two visible pieces that have no white
// space at that edge.
std::string visibleTextOf(const std::vector<RunCuts::Cut>& cuts, const std::set<std::string>& visible) {
  std::string result;
  bool skipped = false;
  for (const auto& cut : cuts) {
    if (!visibleType(*cut.typeId, visible)) {
      skipped = true;
      continue;
    }
    if (skipped && !result.empty() && !cut.text.empty() && !unicode::isSpaceOrLineBreak(lastScalar(result)) &&
        !unicode::isSpaceOrLineBreak(firstScalar(cut.text)))
      result.push_back(' ');
    result.append(cut.text);
    skipped = false;
  }
  return result;
}

}  // namespace

std::vector<TranscriptionTextRun> TranscriptionLine::textRuns(TranscriptionReadingStyle style) const {
  RunCuts cuts(*this, style);
  std::vector<TranscriptionTextRun> runs;
  runs.reserve(cuts.cuts().size());
  for (const auto& cut : cuts.cuts()) runs.push_back(cuts.run(cut));
  return runs;
}

std::string TranscriptionLine::visibleText(TranscriptionReadingStyle style,
                                           const std::set<std::string>& visible) const {
  const RunCuts cuts(*this, style);
  return visibleTextOf(cuts.cuts(), visible);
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

  // The first page of each canvas, found once rather than by a scan per canvas.
  std::unordered_map<std::int64_t, const TranscriptionPage*> pageOf;
  pageOf.reserve(pages.size());
  for (const auto& page : pages) pageOf.try_emplace(page.canvas, &page);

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
    for (std::size_t index : readingOrder(page->lines)) {
      const TranscriptionLine& line = page->lines[index];
      // Runs are built, marks copied, only for the lines and runs that are shown.
      RunCuts cuts(line, style);
      std::string text = visibleTextOf(cuts.cuts(), visible);
      if (unicode::trimmed(text, unicode::TrimSet::spacesAndLineBreaks).empty()) continue;
      TranscriptionReadingLine reading{line.id, line.order, {}, std::move(text)};
      for (const auto& cut : cuts.cuts())
        if (visibleType(*cut.typeId, visible)) reading.runs.push_back(cuts.run(cut));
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
