// Accepting a reading alternative into a line, keeping its marks and other alternatives aligned
// with the changed text.

#include <algorithm>
#include <cstddef>

#include "orvale/api/transcription_models.hpp"
#include "orvale/base/saturating.hpp"
#include "transcription_scalars.hpp"

namespace orvale::api {

namespace {

using base::saturatingAdd;

}  // namespace

TranscriptionLine TranscriptionLine::applying(std::int64_t index, std::string_view option) const {
  if (index < 0 || static_cast<std::uint64_t>(index) >= alternatives.size()) return *this;
  const ReadingAlternative& applied = alternatives[static_cast<std::size_t>(index)];
  const std::int64_t s = applied.start;
  const std::int64_t e = applied.end;
  std::vector<std::size_t> offsets;
  detail::scalarOffsets(text, offsets);
  const auto n = static_cast<std::int64_t>(offsets.size() - 1);
  if (s < 0 || s >= e || n < e) return *this;

  TranscriptionLine line = *this;
  line.text.assign(text, 0, offsets[static_cast<std::size_t>(s)]);
  line.text.append(option);
  line.text.append(text, offsets[static_cast<std::size_t>(e)]);

  // 0 <= s < e <= n, and both counts fit: neither difference can overflow.
  const std::int64_t length = detail::scalarCount(option);
  const std::int64_t shift = length - (e - s);

  line.annotations.clear();
  for (const auto& mark : annotations) {
    if (mark.reading != "diplomatic" || mark.end <= s) {
      line.annotations.push_back(mark);
      continue;
    }
    TranscriptionAnnotation moved = mark;
    if (mark.start >= e) {
      moved.start = saturatingAdd(mark.start, shift);
      moved.end = saturatingAdd(mark.end, shift);
    } else {
      moved.start = std::min(mark.start, s);
      moved.end = mark.end < e ? saturatingAdd(s, length) : saturatingAdd(mark.end, shift);
      moved.needsReview = true;
    }
    if (moved.start < moved.end) line.annotations.push_back(std::move(moved));
  }

  // Alternatives overlapping the replaced stretch point into text that no longer exists, so
  // accepting one of them later would corrupt the line: they go with the applied one.
  line.alternatives.clear();
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    const ReadingAlternative& other = alternatives[i];
    if (i == static_cast<std::size_t>(index)) continue;
    if (other.start >= e) {
      ReadingAlternative moved = other;
      moved.start = saturatingAdd(other.start, shift);
      moved.end = saturatingAdd(other.end, shift);
      line.alternatives.push_back(std::move(moved));
    } else if (other.end > s) {
      continue;  // starts before the end of the stretch and ends after its start
    } else {
      line.alternatives.push_back(other);
    }
  }

  line.source = "user";
  return line;
}

}  // namespace orvale::api
