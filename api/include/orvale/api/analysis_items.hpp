#pragma once

// An item's analysed text: its markup (the mentions and entities found, with the state of the
// analysis) and its body text in slices. Strict, without defaults. Character offsets and counts
// are the service's numbers: nothing here measures or checks the text against them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/analysis_findings.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

struct AnalysisMarkup {
  std::string itemKey{};
  // Markup exists for the item.
  bool available = false;
  // The service marks the markup as out of date.
  bool stale = false;
  // The kind of source whose text was analysed, and its attachment.
  std::string sourceKind{};
  std::optional<std::string> attachmentKey{};
  // The length in characters of the analysed text.
  std::int64_t charCount = 0;
  std::vector<AnalysisMention> mentions{};
  std::vector<AnalysisEntity> entities{};

  static AnalysisMarkup decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisMarkup&) const = default;
};

// One slice of an item's body text.
struct AnalysisBodyText {
  std::string itemKey{};
  std::string text{};
  // The character offset at which the slice starts.
  std::int64_t offset = 0;
  // The number of characters in the slice, as the service counts them.
  std::int64_t returned = 0;
  bool hasMore = false;
  std::int64_t totalChars = 0;
  std::string sourceKind{};
  std::optional<std::string> attachmentKey{};

  static AnalysisBodyText decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AnalysisBodyText&) const = default;
};

}  // namespace orvale::api
