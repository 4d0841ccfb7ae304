/*
 * Answers the selection model's filing questions from repositories_, the display sections and the
 * upload target. It decides which manuscript to preselect and which repository the selected assets
 * lie in. It also derives the effective upload target and its label, and how many assets a
 * repository's bucket holds. Shelfmarks and titles are compared lower-cased through api::unicode,
 * so letter case never decides a match.
 */
#include "orvale/api/unicode.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::app {
namespace {

bool isBlank(const std::optional<std::string>& text) { return !text || text->empty(); }

}  // namespace

std::vector<api::CatalogueManuscriptRow> LibrarySelectionModel::allManuscripts() const {
  std::vector<api::CatalogueManuscriptRow> all;
  for (const auto& repository : repositories_.get()) {
    all.insert(all.end(), repository.manuscripts.begin(), repository.manuscripts.end());
  }
  return all;
}

void LibrarySelectionModel::preselectAssignmentIfPossible() {
  // Never replaces an existing assignment; with a non-empty target shelfmark, the first manuscript
  // in repository order whose shelfmark matches is assigned.
  if (assignment_.get() || !target_ || !target_->shelfmark || target_->shelfmark->empty()) return;
  const auto wanted = api::unicode::toLower(*target_->shelfmark);
  for (const auto& repository : repositories_.get()) {
    for (const auto& manuscript : repository.manuscripts) {
      if (api::unicode::toLower(manuscript.shelfmark) == wanted) {
        assignment_.set(manuscript);
        return;
      }
    }
  }
}

std::optional<base::UUID> LibrarySelectionModel::selectedRepositoryID() const {
  const auto& selected = selection_.get();
  const auto& displayed = displayedAssets_.get();
  const auto count = static_cast<std::int64_t>(displayed.size());
  // The outer optional says a bucket was seen; the inner one is its id, empty for the unmatched
  // bucket.
  std::optional<std::optional<base::UUID>> only;  // the one bucket seen so far
  for (const auto& section : displaySections_.get()) {
    const auto& bucket = section.repo->id;
    if (only && *only == bucket) continue;  // already counted: no need to look inside
    bool chosen = false;
    // Clamped to the displayed count so a stale range reads nothing beyond it; stops at the first
    // selected asset.
    for (auto i = section.displayRange.lowerBound; i < std::min(section.displayRange.upperBound, count) && !chosen;
         ++i) {
      chosen = selected.contains(displayed[static_cast<size_t>(i)].localIdentifier);
    }
    if (!chosen) continue;
    // A selection spanning two buckets, e.g. repository A and the unmatched one, names no
    // repository.
    if (only) return std::nullopt;  // a second bucket
    only = bucket;
  }
  // No selection, or a selection only in the unmatched bucket, also yields no id.
  return only ? *only : std::nullopt;
}

std::vector<api::CatalogueManuscriptRow> LibrarySelectionModel::manuscriptsForSelection() const {
  auto id = selectedRepositoryID();
  if (!id) return {};
  auto row = rowsByTargetID_.find(*id);
  // Only located repositories were indexed, so any other gives an empty list.
  return row == rowsByTargetID_.end() ? std::vector<api::CatalogueManuscriptRow>{} : row->second.manuscripts;
}

UploadTarget LibrarySelectionModel::effectiveTarget() const {
  if (!target_) return UploadTarget{};
  const auto& assigned = assignment_.get();
  if (!assigned) return *target_;
  // Keeps the target's connection; the manuscript's item key wins unless empty, and repository and
  // shelfmark come from the manuscript.
  return UploadTarget{target_->connectionId, assigned->itemKey.empty() ? target_->itemKey : assigned->itemKey,
                      assigned->repository, assigned->shelfmark};
}

std::string LibrarySelectionModel::assignmentLabel() const {
  if (const auto& assigned = assignment_.get()) {
    return assigned->repository.empty() ? assigned->displayName()
                                        : assigned->repository + " " + assigned->displayName();
  }
  std::string label;
  if (target_) {
    // Joins the non-blank parts with one space, e.g. repository "R" and shelfmark "MS 7" give "R
    // MS 7".
    for (const auto* part : {&target_->repository, &target_->shelfmark}) {
      if (isBlank(*part)) continue;
      if (!label.empty()) label += " ";
      label += **part;
    }
  }
  return label.empty() ? "not assigned" : label;
}

bool LibrarySelectionModel::needsAssignment() const {
  if (!target_) return true;
  // An assignment, a non-blank shelfmark or a non-blank item key each means no assignment is
  // needed.
  return !assignment_.get() && isBlank(target_->shelfmark) && isBlank(target_->itemKey);
}

std::optional<api::CatalogueRepository> LibrarySelectionModel::suggestedRepository() const {
  if (!target_ || !target_->repository) return std::nullopt;
  // The target's repository is trimmed and lower-cased; an exact title match beats a substring
  // one, so "archive" picks "City Archive" only when no title is exactly "archive".
  const auto wanted =
      api::unicode::toLower(api::unicode::trimmed(*target_->repository, api::unicode::TrimSet::spacesAndLineBreaks));
  if (wanted.empty()) return std::nullopt;
  std::vector<std::string> titles;
  for (const auto& repository : repositories_.get()) titles.push_back(api::unicode::toLower(repository.title));
  for (size_t r = 0; r < titles.size(); ++r) {
    if (titles[r] == wanted) return repositories_.get()[r];
  }
  for (size_t r = 0; r < titles.size(); ++r) {
    if (titles[r].find(wanted) != std::string::npos) return repositories_.get()[r];
  }
  return std::nullopt;
}

std::int64_t LibrarySelectionModel::claimedCount(const api::CatalogueRepository& repository) const {
  // A repository with an unparsable id, or without a bucket in sessions_, claims zero assets.
  auto id = targetID(repository.id);
  if (!id) return 0;
  for (const auto& bucket : sessions_.get()) {
    if (bucket->id == id) return static_cast<std::int64_t>(bucket->assets.size());
  }
  return 0;
}

}  // namespace orvale::app
