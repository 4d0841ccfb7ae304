#pragma once

// Transcribed pages as reading text: the text types a line and each span of it belong to, the
// reading shown (as written, or with abbreviations expanded), the spans of a line cut at its
// marks, the text left when some types are hidden, and the blocks of a run of canvases with a
// plain-text copy of them. Offsets count Unicode scalar values. Pure functions; no state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/shared_text.hpp"
#include "orvale/api/transcription_models.hpp"

namespace orvale::api {

std::string_view toRaw(TranscriptionReadingStyle style);
template <>
std::optional<TranscriptionReadingStyle> fromRaw<TranscriptionReadingStyle>(std::string_view raw);

// The text types every transcription knows.
struct TranscriptionTextTypes {
  // The principal text: always visible.
  static constexpr std::string_view main = "MainZone";
  // Page and folio numbers: never visible in reading text.
  static constexpr std::string_view numbering = "NumberingZone";

  // The six default types, in their order.
  static const std::vector<TranscriptionTextType>& defaults();
  // Their ids.
  static const std::set<std::string, std::less<>>& builtin();
  // The defaults with `types` merged in: a type replaces the entry with its id in place, else
  // it is appended (a later type of the same id replaces an earlier one).
  static std::vector<TranscriptionTextType> merged(const std::vector<TranscriptionTextType>& types);
  // Numbering never, main always, any other type when `visible` holds it.
  static bool isVisible(std::string_view typeId, const std::set<std::string>& visible);
};

namespace detail {

// Walks a read-only list whose elements are built as values when read (`list[position]`).
template <typename List, typename Value>
class ValueListIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using iterator_concept = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using reference = Value;
  struct pointer {
    Value value{};
    const Value* operator->() const { return &value; }
  };
  ValueListIterator() = default;
  ValueListIterator(const List* list, std::size_t position) : list_(list), position_(position) {}
  reference operator*() const { return (*list_)[position_]; }
  pointer operator->() const { return {**this}; }
  ValueListIterator& operator++() {
    ++position_;
    return *this;
  }
  ValueListIterator operator++(int) {
    ValueListIterator before = *this;
    ++position_;
    return before;
  }
  bool operator==(const ValueListIterator&) const = default;

 private:
  const List* list_ = nullptr;
  std::size_t position_ = 0;
};

}  // namespace detail

// Limits on cutting a line into runs. Each run names the marks that cover it, so a line whose
// marks nest deeply (8,000 nested marks are under 1 MB of reply) would name tens of millions of
// them, and every cut looks at every mark. A line may therefore have at most
// kMaximumMarksPerLine marks in the reading shown (marks of the other reading play no part), and
// its runs together may name at most kRunMarksPerLineMark times its marks plus kRunMarksPerLine
// covering marks. Past either, textRuns() throws OrvaleAPIError::decoding and notes it in the
// refusal log (visibleText() too, past the first: it names no marks), while the reading blocks
// keep the line as its reading text alone, without runs (or leave it out when the line's own
// type is hidden), note that in the refusal log, and read every other line as usual. A real line holds a few hundred
// characters and a handful of marks nested two or three deep: it comes nowhere near either (up to 64 marks, runs name
// theirs by bits and count nothing at all).
inline constexpr std::size_t kMaximumMarksPerLine = 1000;
inline constexpr std::size_t kRunMarksPerLineMark = 16;
inline constexpr std::size_t kRunMarksPerLine = 16384;

// The marks covering one run, in the line's order: a read-only list of marks. The runs of one
// line share a single compact copy of the marks that cover any of them and each keeps only
// which of them cover it, so cutting a line into runs copies each mark once rather than once
// per run; a mark is rebuilt as a value when it is read. Equal when they hold equal marks in
// the same order.
class TranscriptionRunMarks {
 public:
  // The marks the runs of one line draw on (and the text and runs they share).
  struct Pool;

  using Iterator = detail::ValueListIterator<TranscriptionRunMarks, TranscriptionAnnotation>;

  // A pool of at most this many marks notes a run's marks by bits.
  static constexpr std::size_t kMaskedMarks = 64;

  TranscriptionRunMarks() = default;
  // Exactly these marks.
  TranscriptionRunMarks(const std::vector<TranscriptionAnnotation>& marks);
  // The marks of `pool` (at most 64) whose bits `mask` sets.
  TranscriptionRunMarks(std::shared_ptr<const Pool> pool, std::uint64_t mask);
  // The marks of a pool of more than 64 at its chosen indexes [from, from + count).
  TranscriptionRunMarks(std::shared_ptr<const Pool> pool, std::uint32_t from, std::uint32_t count);

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  TranscriptionAnnotation operator[](std::size_t position) const;
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  bool operator==(const TranscriptionRunMarks& other) const;

 private:
  bool masked() const;
  std::size_t poolIndex(std::size_t position) const;

  std::shared_ptr<const Pool> pool_;
  // Bits into the pool's marks, or (from << 32 | count) into its chosen indexes.
  std::uint64_t which_ = 0;
};

// One span of a line's reading text under the same marks. Its text and type share the storage
// of the line they were cut from, so a run costs no allocation of its own.
struct TranscriptionTextRun {
  std::int64_t start = 0;
  std::int64_t end = 0;
  SharedText text{};
  SharedText typeId{};
  // The marks covering the whole span, in the line's order.
  TranscriptionRunMarks marks{};
  bool operator==(const TranscriptionTextRun&) const = default;
};

// The visible runs of a reading line: a read-only list of runs kept compactly in the storage
// the line's text and marks share, each built as a value when it is read. A line whose runs are
// never read costs no run objects. Equal when they hold equal runs in the same order.
class TranscriptionRunList {
 public:
  using Iterator = detail::ValueListIterator<TranscriptionRunList, TranscriptionTextRun>;

  TranscriptionRunList() = default;
  // The runs kept in `pool`.
  explicit TranscriptionRunList(std::shared_ptr<const TranscriptionRunMarks::Pool> pool);

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  TranscriptionTextRun operator[](std::size_t position) const;
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  bool operator==(const TranscriptionRunList& other) const;

 private:
  std::shared_ptr<const TranscriptionRunMarks::Pool> pool_;
};

// One line as read: only its visible runs, and its visible text.
struct TranscriptionReadingLine {
  std::string id{};
  std::int64_t order = 0;
  TranscriptionRunList runs{};
  // Shares its storage with the runs.
  SharedText text{};
  bool operator==(const TranscriptionReadingLine&) const = default;
};

struct TranscriptionReadingBlock {
  enum class Kind {
    text,    // a page with at least one line of visible text
    hidden,  // a page whose lines all read empty with the current visibility
    gap,     // consecutive requested canvases without a page, or with a page without lines
  };
  Kind kind = Kind::text;
  // Equal except for a gap.
  std::int64_t firstCanvas = 0;
  std::int64_t lastCanvas = 0;
  std::string label{};
  // Empty for hidden and gap blocks.
  std::vector<TranscriptionReadingLine> lines{};

  std::int64_t id() const { return firstCanvas; }
  bool operator==(const TranscriptionReadingBlock&) const = default;
};

struct TranscriptionReader {
  // One block per page of `canvases` (in that order), consecutive entries without lines
  // gathered into one gap labelled "first–last" (an en dash). A line past the limits on its
  // marks above is kept without runs.
  static std::vector<TranscriptionReadingBlock> blocks(const std::vector<TranscriptionPage>& pages,
                                                       const std::vector<std::int64_t>& canvases,
                                                       TranscriptionReadingStyle style,
                                                       const std::set<std::string>& visible,
                                                       const std::function<std::string(std::int64_t)>& label);

  struct Copy {
    std::string text{};
    // The canvas of each text block copied, in order.
    std::vector<std::int64_t> canvases{};
    bool operator==(const Copy&) const = default;
  };
  // The text blocks' lines, joined by a space when `flowing`, else by a line break; blocks
  // separated by a blank line.
  static Copy copyText(const std::vector<TranscriptionReadingBlock>& blocks, bool flowing);
};

}  // namespace orvale::api
