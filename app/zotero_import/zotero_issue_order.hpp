#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zotero_import/zotero_import_phase.hpp"

namespace orvale::app {

// Sorts issues by file name for the user's locale (ICU, secondary strength: case does not
// decide, accents do), keeping the order of names that compare equal. An empty locale is ICU's
// default one. The collator is made once.
class ZoteroIssueOrder {
 public:
  explicit ZoteroIssueOrder(const std::string& locale);
  ~ZoteroIssueOrder();
  ZoteroIssueOrder(const ZoteroIssueOrder&) = delete;
  ZoteroIssueOrder& operator=(const ZoteroIssueOrder&) = delete;

  std::vector<ZoteroImportIssue> sorted(const std::map<std::string, ZoteroImportIssue>& issues) const;

 private:
  struct Collation;  // ICU's collator, kept out of this header
  std::unique_ptr<Collation> collation_;
};

}  // namespace orvale::app
