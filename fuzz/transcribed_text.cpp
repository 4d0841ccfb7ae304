// Page text and page labels from outside: the layout and segments of any text must cover it from
// 0 to its length without gaps, or be refused as undecodable when they would hold more bytes than
// the limit allows; a tidied selection must lie inside it, and citations of any labels must come
// out without stopping the program.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "orvale/api/annotated_text.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/transcription_citation.hpp"
#include "orvale/api/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale::api;
  orvale::fuzz::FuzzInput input(data, size);
  // A few positions for mentions and a selection (255 stands for the end of the text, so a
  // mention can cover a long page), then the text.
  std::vector<std::int64_t> positions;
  for (std::size_t i = 0, count = input.below(12); i < count; ++i)
    positions.push_back(static_cast<std::int64_t>(input.byte()) - 8);
  const std::string_view text = input.rest();
  const auto n = static_cast<std::int64_t>(unicode::graphemeCount(text));
  for (auto& position : positions)
    if (position == 255 - 8) position = n;

  const auto spans = AnnotatedText::layout(text);
  for (const auto& span : spans) ORVALE_FUZZ_CHECK(0 <= span.start && span.start < span.end && span.end <= n);
  std::vector<PlacedMention> placed;
  for (std::size_t i = 0; i + 1 < positions.size(); i += 2)
    placed.push_back({"m" + std::to_string(i), positions[i], positions[i + 1]});
  std::vector<TextSegment> segments;
  bool refused = false;
  try {
    segments = AnnotatedText::segments(text, placed, spans);
  } catch (const OrvaleAPIError& e) {
    ORVALE_FUZZ_CHECK(e.kind() == OrvaleAPIError::Case::decoding);
    refused = true;
  }
  std::int64_t at = 0;
  std::string joined;
  for (const auto& segment : segments) {
    ORVALE_FUZZ_CHECK(segment.start == at && segment.end > segment.start);
    at = segment.end;
    joined += segment.text;
  }
  if (!refused) {
    ORVALE_FUZZ_CHECK(at == n);
    ORVALE_FUZZ_CHECK(joined == text);
  }

  if (positions.size() >= 2) {
    if (auto range = AnnotatedText::tidy(text, positions[0], positions[1]))
      ORVALE_FUZZ_CHECK(0 <= range->first && range->first < range->second && range->second <= n);
  }

  // Each line of the text is a page label.
  std::vector<PageLocator> locators;
  std::size_t from = 0;
  while (from <= text.size() && locators.size() < 64) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    locators.push_back({std::string(text.substr(from, end - from)), static_cast<std::int64_t>(locators.size()),
                        locators.size() % 3 == 0 ? std::optional<std::string>("folio") : std::nullopt, std::nullopt});
    from = end + 1;
  }
  (void)TranscriptionCitation::copyWithReference(text, locators, {});
  return 0;
}
