#pragma once

// Transcribed pages as reading text: the text types a line and each span of it belong to, the
// reading shown (as written, or with abbreviations expanded), the spans of a line cut at its
// marks, the text left when some types are hidden, and the blocks of a run of canvases with a
// plain-text copy of them. Offsets count Unicode scalar values. Pure functions; no state.

#include <cstdint>
#include <cstddef>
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

// The marks covering one run, in the line's order: a read-only list of marks. The runs of one
// line share a single copy of the line's marks and each keeps only which of them cover it, so
// cutting a line into runs copies each mark once rather than once per run. Equal when they
// hold equal marks in the same order.
class TranscriptionRunMarks {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TranscriptionAnnotation;
    using difference_type = std::ptrdiff_t;
    using pointer = const TranscriptionAnnotation*;
    using reference = const TranscriptionAnnotation&;
    Iterator() = default;
    reference operator*() const { return (*owner_)[position_]; }
    pointer operator->() const { return &**this; }
    Iterator& operator++() {
      ++position_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++position_;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    friend class TranscriptionRunMarks;
    Iterator(const TranscriptionRunMarks* owner, std::size_t position) : owner_(owner), position_(position) {}
    const TranscriptionRunMarks* owner_ = nullptr;
    std::size_t position_ = 0;
  };

  TranscriptionRunMarks() = default;
  // Exactly these marks.
  TranscriptionRunMarks(std::vector<TranscriptionAnnotation> marks);
  // The marks of `line` at `chosen` (ascending indexes into it).
  TranscriptionRunMarks(std::shared_ptr<const std::vector<TranscriptionAnnotation>> line,
                        const std::vector<std::size_t>& chosen);

  std::size_t size() const { return size_; }
  bool empty() const { return size() == 0; }
  const TranscriptionAnnotation& operator[](std::size_t position) const;
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  bool operator==(const TranscriptionRunMarks& other) const;

 private:
  std::shared_ptr<const std::vector<TranscriptionAnnotation>> line_;
  // Which of the line's marks: bits for a line of at most 64 marks, else indexes.
  std::uint64_t mask_ = 0;
  std::vector<std::size_t> chosen_;
  std::size_t size_ = 0;
};

// One span of a line's reading text under the same marks.
struct TranscriptionTextRun {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string text;
  std::string typeId;
  // The marks covering the whole span, in the line's order.
  TranscriptionRunMarks marks;
  bool operator==(const TranscriptionTextRun&) const = default;
};

// One line as read: only its visible runs, and its visible text.
struct TranscriptionReadingLine {
  std::string id;
  std::int64_t order = 0;
  std::vector<TranscriptionTextRun> runs;
  std::string text;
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
  std::string label;
  // Empty for hidden and gap blocks.
  std::vector<TranscriptionReadingLine> lines;

  std::int64_t id() const { return firstCanvas; }
  bool operator==(const TranscriptionReadingBlock&) const = default;
};

struct TranscriptionReader {
  // One block per page of `canvases` (in that order), consecutive entries without lines
  // gathered into one gap labelled "first–last" (an en dash).
  static std::vector<TranscriptionReadingBlock> blocks(const std::vector<TranscriptionPage>& pages,
                                                       const std::vector<std::int64_t>& canvases,
                                                       TranscriptionReadingStyle style,
                                                       const std::set<std::string>& visible,
                                                       const std::function<std::string(std::int64_t)>& label);

  struct Copy {
    std::string text;
    // The canvas of each text block copied, in order.
    std::vector<std::int64_t> canvases;
    bool operator==(const Copy&) const = default;
  };
  // The text blocks' lines, joined by a space when `flowing`, else by a line break; blocks
  // separated by a blank line.
  static Copy copyText(const std::vector<TranscriptionReadingBlock>& blocks, bool flowing);
};

}  // namespace orvale::api
