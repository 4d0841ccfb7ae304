#include "zotero_import/zotero_issue_order.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

namespace orvale::app {

std::vector<ZoteroImportIssue> sortedZoteroIssues(const std::map<std::string, ZoteroImportIssue>& issues,
                                                  const std::string& locale) {
  std::vector<ZoteroImportIssue> out;
  for (const auto& [key, issue] : issues) out.push_back(issue);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str()), status));
  if (U_FAILURE(status) || !collator) {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.filename < b.filename; });
    return out;
  }
  collator->setStrength(icu::Collator::SECONDARY);
  std::stable_sort(out.begin(), out.end(), [&](const ZoteroImportIssue& a, const ZoteroImportIssue& b) {
    UErrorCode compared = U_ZERO_ERROR;
    return collator->compareUTF8(a.filename, b.filename, compared) == UCOL_LESS;
  });
  return out;
}

}  // namespace orvale::app
