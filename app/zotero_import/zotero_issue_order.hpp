#pragma once

#include <map>
#include <string>
#include <vector>

#include "zotero_import/zotero_import_phase.hpp"

namespace orvale::app {

// The issues sorted by file name for the user's locale (ICU, secondary strength: case does not
// decide, accents do), keeping the order of names that compare equal. An empty locale is ICU's
// default one.
std::vector<ZoteroImportIssue> sortedZoteroIssues(const std::map<std::string, ZoteroImportIssue>& issues,
                                                  const std::string& locale);

}  // namespace orvale::app
