#pragma once

#include <cstddef>
#include <vector>

#include "zotero_import/zotero_import_view.hpp"

namespace orvale::app {

// One change to a list on show: at `position`, `removed` rows go and `inserted` rows of the new
// list take their place: those at `position` and after it in the new list.
struct ZoteroIssueSplice {
  std::size_t position = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;

  bool operator==(const ZoteroIssueSplice&) const = default;
};

// The changes that turn the rows on show into `next`, applied in order (each position counts
// the changes before it, so it is also the position in `next`). Rows still in `next` unchanged and in the same order
// stay where they are, so a list that only gains issues gets them inserted where they sort and is never rebuilt.
std::vector<ZoteroIssueSplice> zoteroIssueSplices(const std::vector<ZoteroIssueRow>& shown,
                                                  const std::vector<ZoteroIssueRow>& next);

}  // namespace orvale::app
