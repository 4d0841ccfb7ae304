/*
 * Gives read access to the runs and covering marks held in a shared run pool. A
 * TranscriptionRunMarks pairs the pool with one 64-bit `which_`. While the pool holds at most
 * kMaskedMarks marks, `which_` is a bitmask of pool indexes. Otherwise its high 32 bits start a
 * slice of the pool's chosen list and its low 32 bits count it. TranscriptionRunList turns each
 * pooled Run into a TranscriptionTextRun whose text, type and marks keep the pool alive through
 * shared owners.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "orvale/api/transcription_reading.hpp"
#include "transcription_run_pool.hpp"

namespace orvale::api {

TranscriptionRunMarks::TranscriptionRunMarks(const std::vector<TranscriptionAnnotation>& marks) {
  if (marks.empty()) return;
  const std::size_t n = marks.size();
  std::size_t chars = 0;
  for (const auto& mark : marks) chars += Pool::charsOf(mark);
  auto pool = Pool::make(0, n, n > kMaskedMarks ? n : 0, chars);
  for (const auto& mark : marks) pool->add(mark);
  if (n <= kMaskedMarks) {
    // Every mark is chosen. When n equals kMaskedMarks, all bits are set directly instead of
    // shifting by the mask's full width; for example, n = 3 gives 0b111.
    which_ = n == kMaskedMarks ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  } else {
    // Past the mask's capacity, the chosen list names marks 0 to n−1, so `which_` = n means from
    // 0, count n.
    for (std::size_t i = 0; i < n; ++i) pool->addChosen(static_cast<std::uint32_t>(i));
    which_ = Pool::narrow(n);
  }
  pool_ = std::move(pool);
}

// An empty selection drops the pool, so size() sees a null pool and returns 0.
TranscriptionRunMarks::TranscriptionRunMarks(std::shared_ptr<const Pool> pool, std::uint64_t mask)
    : pool_(mask ? std::move(pool) : nullptr), which_(mask) {}

TranscriptionRunMarks::TranscriptionRunMarks(std::shared_ptr<const Pool> pool, std::uint32_t from, std::uint32_t count)
    : pool_(count ? std::move(pool) : nullptr), which_(count ? std::uint64_t{from} << 32 | count : 0) {}

bool TranscriptionRunMarks::masked() const { return pool_->marks().size() <= kMaskedMarks; }

std::size_t TranscriptionRunMarks::size() const {
  if (!pool_) return 0;
  return masked() ? static_cast<std::size_t>(__builtin_popcountll(which_))
                  : static_cast<std::size_t>(which_ & 0xFFFFFFFF);
}

std::size_t TranscriptionRunMarks::poolIndex(std::size_t position) const {
  if (!masked()) return pool_->chosen()[(which_ >> 32) + position];
  // Clears the lowest set bit `position` times, so the lowest bit left is the index: 0b10110 at
  // position 1 leaves 0b10100, giving 2.
  std::uint64_t rest = which_;
  for (; position > 0; --position) rest &= rest - 1;
  return static_cast<std::size_t>(__builtin_ctzll(rest));
}

TranscriptionAnnotation TranscriptionRunMarks::operator[](std::size_t position) const {
  return pool_->mark(poolIndex(position));
}

bool TranscriptionRunMarks::operator==(const TranscriptionRunMarks& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i)
    if (pool_ != other.pool_ || poolIndex(i) != other.poolIndex(i))
      if ((*this)[i] != other[i]) return false;
  return true;
}

TranscriptionRunList::TranscriptionRunList(std::shared_ptr<const TranscriptionRunMarks::Pool> pool)
    : pool_(std::move(pool)) {}

std::size_t TranscriptionRunList::size() const { return pool_ ? pool_->runs().size() : 0; }

TranscriptionTextRun TranscriptionRunList::operator[](std::size_t position) const {
  using Pool = TranscriptionRunMarks::Pool;
  const Pool::Run& run = pool_->runs()[position];
  const std::shared_ptr<const void> owner = pool_;
  const std::string_view chars = pool_->chars();
  SharedText typeId = run.type < Pool::kLineType ? SharedText::literal(detail::kDefaultTypeIds[run.type])
                                                 : SharedText(owner, pool_->typeOf(run));
  // Decodes `which` by the same rule sharedRuns used to fill it: the pool's mark count decides
  // between a bitmask and a chosen slice.
  TranscriptionRunMarks marks = pool_->marks().size() <= TranscriptionRunMarks::kMaskedMarks
                                    ? TranscriptionRunMarks(pool_, run.which)
                                    : TranscriptionRunMarks(pool_, static_cast<std::uint32_t>(run.which >> 32),
                                                            static_cast<std::uint32_t>(run.which & 0xFFFFFFFF));
  return {run.start, run.start + run.length, SharedText(owner, chars.substr(run.textAt, run.textSize)),
          std::move(typeId), std::move(marks)};
}

bool TranscriptionRunList::operator==(const TranscriptionRunList& other) const {
  if (size() != other.size()) return false;
  // Two lists over one pool hold the same runs.
  if (pool_ == other.pool_) return true;
  for (std::size_t i = 0; i < size(); ++i)
    if ((*this)[i] != other[i]) return false;
  return true;
}

}  // namespace orvale::api
