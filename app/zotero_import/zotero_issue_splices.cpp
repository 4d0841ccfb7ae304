/*
 * Computes the edits that turn the rows on show into a new list, keeping rows whose id and content
 * are unchanged and whose relative order holds.
 */
#include "zotero_import/zotero_issue_splices.hpp"

#include <string_view>
#include <unordered_map>

namespace orvale::app {

std::vector<ZoteroIssueSplice> zoteroIssueSplices(const std::vector<ZoteroIssueRow>& shown,
                                                  const std::vector<ZoteroIssueRow>& next) {
  if (shown == next) return {};
  std::unordered_map<std::string_view, std::size_t> positionInNext;
  positionInNext.reserve(next.size());
  for (std::size_t j = 0; j < next.size(); ++j) positionInNext.emplace(next[j].id, j);

  // Rows that stay, as (position shown, position in next), both rising; then an end marker.
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    auto found = positionInNext.find(shown[i].id);
    if (found == positionInNext.end() || next[found->second] != shown[i]) continue;
    // Greedy: a row whose place in next falls before the last kept one is removed and inserted
    // again.
    if (!kept.empty() && found->second <= kept.back().second) continue;
    kept.emplace_back(i, found->second);
  }
  kept.emplace_back(shown.size(), next.size());

  std::vector<ZoteroIssueSplice> splices;
  std::size_t fromShown = 0, fromNext = 0;
  for (const auto& [i, j] : kept) {
    // Each gap before a kept row becomes one splice: after (0,0), kept (2,3) gives position 1,
    // removed 1, inserted 2.
    if (i > fromShown || j > fromNext) splices.push_back({fromNext, i - fromShown, j - fromNext});
    fromShown = i + 1;
    fromNext = j + 1;
  }
  return splices;
}

}  // namespace orvale::app
