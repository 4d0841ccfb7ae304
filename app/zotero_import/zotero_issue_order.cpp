/*
 * Sorts import issues by file name with an ICU collator made once per locale, falling back to byte
 * order of the names when ICU cannot make one; both sorts are stable, so names that compare equal
 * keep their map key order.
 */
#include "zotero_import/zotero_issue_order.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

namespace orvale::app {

struct ZoteroIssueOrder::Collation {
  std::unique_ptr<icu::Collator> collator;
};

ZoteroIssueOrder::ZoteroIssueOrder(const std::string& locale) : collation_(std::make_unique<Collation>()) {
  UErrorCode status = U_ZERO_ERROR;
  auto& collator = collation_->collator;
  collator.reset(
      icu::Collator::createInstance(locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str()), status));
  // A failed creation leaves no collator, which sends sorted to the plain byte comparison.
  if (U_FAILURE(status)) collator.reset();
  if (collator) collator->setStrength(icu::Collator::SECONDARY);
}

ZoteroIssueOrder::~ZoteroIssueOrder() = default;

std::vector<ZoteroImportIssue> ZoteroIssueOrder::sorted(const std::map<std::string, ZoteroImportIssue>& issues) const {
  std::vector<ZoteroImportIssue> out;
  out.reserve(issues.size());
  // The map is walked in key order, which is the order that ties keep.
  for (const auto& [key, issue] : issues) out.push_back(issue);
  const auto& collator = collation_->collator;
  if (!collator) {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.filename < b.filename; });
    return out;
  }
  std::stable_sort(out.begin(), out.end(), [&](const ZoteroImportIssue& a, const ZoteroImportIssue& b) {
    UErrorCode compared = U_ZERO_ERROR;
    return collator->compareUTF8(a.filename, b.filename, compared) == UCOL_LESS;
  });
  return out;
}

}  // namespace orvale::app
