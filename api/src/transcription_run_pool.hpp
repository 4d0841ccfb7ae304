#pragma once

// The storage the runs of one reading line share: the runs themselves, the marks that cover
// them and the characters of their text, types and marks, in one allocation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "orvale/api/transcription_reading.hpp"

namespace orvale::api {

namespace detail {

// The six default type ids as literals: runs of these types need no storage for their type.
inline constexpr std::array<std::string_view, 6> kDefaultTypeIds = {
    "MainZone", "NumberingZone", "QuireMarksZone", "MarginTextZone", "RunningTitleZone", "CustomZone"};

inline std::optional<std::uint32_t> defaultTypeIndex(std::string_view id) {
  for (std::size_t i = 0; i < kDefaultTypeIds.size(); ++i)
    if (id == kDefaultTypeIds[i]) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

}  // namespace detail

// What the runs of one line share, in a single block sized when the pool is made and filled
// once: the runs, the marks that cover them, for more than 64 marks each run's choice of them,
// and the characters of the runs' text, their types and the marks' strings.
struct TranscriptionRunMarks::Pool {
  // A mark whose strings lie one after another in `chars` from `at`: id, kind, reading, type
  // id, source.
  struct Mark {
    std::int64_t start;
    std::int64_t end;
    std::uint32_t at;
    std::array<std::uint32_t, 5> sizes;
    bool hasTypeId;
    std::optional<bool> needsReview;
  };
  // A run whose text lies in `chars`; it ends `length` scalars after its start (no more than
  // its bytes). Its type is kDefaultTypeIds[type], the line's type (kLineType) or the type id
  // of marks()[type - kMarkType]. `which` as in TranscriptionRunMarks.
  struct Run {
    std::int64_t start;
    std::uint64_t which;
    std::uint32_t length;
    std::uint32_t textAt;
    std::uint32_t textSize;
    std::uint32_t type;
  };
  static constexpr auto kLineType = static_cast<std::uint32_t>(detail::kDefaultTypeIds.size());
  static constexpr std::uint32_t kMarkType = kLineType + 1;

  // A pool for these many of each part, in one allocation with its count of owners.
  static std::shared_ptr<Pool> make(std::size_t runCount, std::size_t markCount, std::size_t chosenCount,
                                    std::size_t charCount) {
    static_assert(std::is_trivially_destructible_v<Pool> && std::is_trivially_destructible_v<Run> &&
                  std::is_trivially_destructible_v<Mark>);
    static_assert(sizeof(Pool) % alignof(Run) == 0 && sizeof(Run) % alignof(Mark) == 0 &&
                  sizeof(Mark) % alignof(std::uint32_t) == 0 && alignof(Run) <= alignof(std::uint64_t));
    const std::size_t bytes = sizeof(Pool) + runCount * sizeof(Run) + markCount * sizeof(Mark) +
                              chosenCount * sizeof(std::uint32_t) + charCount;
    auto words = std::make_shared_for_overwrite<std::uint64_t[]>((bytes + 7) / 8);
    Pool* pool = ::new (static_cast<void*>(words.get()))
        Pool(narrow(runCount), narrow(markCount), narrow(chosenCount), narrow(charCount));
    return std::shared_ptr<Pool>(std::move(words), pool);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::span<const Run> runs() const { return {runsAt(), runCount_}; }
  std::span<const Mark> marks() const { return {marksAt(), markCount_}; }
  std::span<const std::uint32_t> chosen() const { return {chosenAt(), chosenCount_}; }
  std::string_view chars() const { return {charsAt(), charCount_}; }

  // Filling, each part in order and within the size it was made with.
  std::uint32_t addChars(std::string_view text) {
    const auto at = static_cast<std::uint32_t>(charCount_);
    std::copy(text.begin(), text.end(), charsAt() + charCount_);
    charCount_ += static_cast<std::uint32_t>(text.size());
    return at;
  }
  void add(const TranscriptionAnnotation& mark) {
    const std::array<std::string_view, 5> strings = {mark.id, mark.kind, mark.reading,
                                                     mark.typeId ? std::string_view(*mark.typeId) : "", mark.source};
    Mark& pooled = marksAt()[markCount_++];
    pooled = {mark.start,      mark.end, static_cast<std::uint32_t>(charCount_), {}, mark.typeId.has_value(),
              mark.needsReview};
    for (std::size_t i = 0; i < strings.size(); ++i) {
      pooled.sizes[i] = static_cast<std::uint32_t>(strings[i].size());
      addChars(strings[i]);
    }
  }
  void addChosen(std::uint32_t index) { chosenAt()[chosenCount_++] = index; }
  void add(const Run& run) { runsAt()[runCount_++] = run; }

  TranscriptionAnnotation mark(std::size_t index) const {
    const Mark& pooled = marksAt()[index];
    std::array<std::string_view, 5> strings;
    std::size_t at = pooled.at;
    for (std::size_t i = 0; i < strings.size(); ++i) {
      strings[i] = chars().substr(at, pooled.sizes[i]);
      at += pooled.sizes[i];
    }
    return {.id = std::string(strings[0]),
            .kind = std::string(strings[1]),
            .reading = std::string(strings[2]),
            .start = pooled.start,
            .end = pooled.end,
            .typeId = pooled.hasTypeId ? std::optional<std::string>(strings[3]) : std::nullopt,
            .source = std::string(strings[4]),
            .needsReview = pooled.needsReview};
  }

  // The type a run refers to, where the pool holds it.
  std::string_view typeOf(const Run& run) const {
    if (run.type == kLineType) return chars().substr(lineTypeAt_, lineTypeSize_);
    const Mark& pooled = marksAt()[run.type - kMarkType];
    return chars().substr(pooled.at + pooled.sizes[0] + pooled.sizes[1] + pooled.sizes[2], pooled.sizes[3]);
  }
  void setLineType(std::uint32_t at, std::uint32_t size) {
    lineTypeAt_ = at;
    lineTypeSize_ = size;
  }

  static std::size_t charsOf(const TranscriptionAnnotation& mark) {
    return mark.id.size() + mark.kind.size() + mark.reading.size() + (mark.typeId ? mark.typeId->size() : 0) +
           mark.source.size();
  }

  // Offsets into the pool are kept in 32 bits; a line never comes near 4 GB.
  static std::uint32_t narrow(std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("The text of a line is too long.");
    return static_cast<std::uint32_t>(value);
  }

 private:
  Pool(std::uint32_t runs, std::uint32_t marks, std::uint32_t chosen, std::uint32_t chars)
      : runCapacity_(runs), markCapacity_(marks), chosenCapacity_(chosen), charCapacity_(chars) {}

  // The parts follow the pool in its allocation.
  std::byte* partsAt() const { return reinterpret_cast<std::byte*>(const_cast<Pool*>(this)) + sizeof(Pool); }
  Run* runsAt() const { return reinterpret_cast<Run*>(partsAt()); }
  Mark* marksAt() const { return reinterpret_cast<Mark*>(partsAt() + runCapacity_ * sizeof(Run)); }
  std::uint32_t* chosenAt() const {
    return reinterpret_cast<std::uint32_t*>(partsAt() + runCapacity_ * sizeof(Run) + markCapacity_ * sizeof(Mark));
  }
  char* charsAt() const {
    return reinterpret_cast<char*>(partsAt() + runCapacity_ * sizeof(Run) + markCapacity_ * sizeof(Mark) +
                                   chosenCapacity_ * sizeof(std::uint32_t));
  }

  std::uint32_t runCapacity_;
  std::uint32_t markCapacity_;
  std::uint32_t chosenCapacity_;
  std::uint32_t charCapacity_;
  std::uint32_t runCount_ = 0;
  std::uint32_t markCount_ = 0;
  std::uint32_t chosenCount_ = 0;
  std::uint32_t charCount_ = 0;
  std::uint32_t lineTypeAt_ = 0;
  std::uint32_t lineTypeSize_ = 0;
};

}  // namespace orvale::api
