/*
 * Builds the triage window's repository buckets from the library photographs. The Prepared
 * grouping holds each photograph's nearest repository and each target's bucket slot; it is built
 * on first use and dropped when the targets change. detectSessions assigns each photograph to a
 * slot using the current radius. It then reuses or computes session boundaries for each bucket and
 * orders the buckets by title, with Unmatched last. Finally it publishes the buckets, a status
 * line and the display cache. Stored boundaries survive a rerun only when preservingBoundaries is
 * true.
 */
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "orvale/api/unicode.hpp"
#include "triage/prepared_grouping.hpp"

namespace orvale::app {
namespace {

// Undated photographs sort before every dated one. The earliest whole year the clock can hold,
// not its smallest value: pauses measured against it stay finite.
constexpr photos::Date kUndated{std::chrono::sys_days(std::chrono::year(1678) / 1 / 1)};

const std::string kUnmatchedTitle = "Unmatched";

}  // namespace

LibrarySelectionModel::Prepared::Prepared(const std::vector<photos::LibraryAsset>& assets,
                                          const std::vector<photos::RepositoryTarget>& targets)
    : nearest(assets, targets) {
  std::unordered_map<base::UUID, std::size_t> slotOfId;
  for (const auto& target : targets) {
    // emplace keeps the first slot for a UUID, so a later target with the same node gets the
    // existing slot and its title is ignored; e.g. targets A(u1), B(u2), C(u1) give slots [u1
    // titled A, u2] and slotOfTarget [0, 1, 0].
    auto [slot, added] = slotOfId.emplace(target.nodeUUID, slots.size());
    if (added) slots.push_back({target.nodeUUID, target.title, api::unicode::toNFC(target.title)});
    slotOfTarget.push_back(slot->second);
  }
}

const LibrarySelectionModel::Prepared& LibrarySelectionModel::prepared() {
  // Reused until prepared_ is reset, which setTargets does only when the stored targets actually
  // change.
  if (!prepared_) prepared_ = std::make_shared<const Prepared>(assets_.get(), targets_.get());
  return *prepared_;
}

void LibrarySelectionModel::setTargets(std::vector<photos::RepositoryTarget> targets) {
  if (targets_.set(std::move(targets))) prepared_.reset();
}

void LibrarySelectionModel::detectSessions(bool preservingBoundaries) {
  // Held for the whole detection: observers told of the new sessions may change the inputs.
  prepared();
  const auto held = prepared_;
  const auto& grouping = *held;
  const auto& assets = grouping.nearest.assets();

  // Each photograph under its nearest repository when that is within the radius, else unmatched
  // (the last slot); a tick of the radius slider only compares the remembered distances.
  const double radiusMeters = radiusKm_.get() * 1000;
  const std::size_t unmatchedSlot = grouping.slots.size();
  // One member list per slot, plus one more at index slots.size() for unmatched photographs.
  std::vector<std::vector<std::size_t>> members(unmatchedSlot + 1);
  std::vector<double> unmatchedDistances;
  for (std::size_t a = 0; a < assets.size(); ++a) {
    const auto nearest = grouping.nearest.nearestTarget(a);
    std::size_t slot = unmatchedSlot;
    if (nearest && nearest->distanceMeters <= radiusMeters) {
      slot = grouping.slotOfTarget[nearest->target];
    } else if (nearest) {
      unmatchedDistances.push_back(nearest->distanceMeters);
    }
    members[slot].push_back(a);
  }

  if (!preservingBoundaries) boundariesByBucket_.clear();
  struct Working {
    std::shared_ptr<RepositorySessions> bucket;
    const std::string* sortKey = nullptr;  // none: the unmatched bucket
  };
  std::vector<Working> working;
  std::vector<photos::Date> dates;
  const double gapSeconds = gapMinutes_.get() * 60;
  for (std::size_t slot = 0; slot < members.size(); ++slot) {
    if (members[slot].empty()) continue;
    auto bucket = std::make_shared<RepositorySessions>();
    const std::string* sortKey = nullptr;
    if (slot == unmatchedSlot) {
      bucket->title = kUnmatchedTitle;
    } else {
      bucket->id = grouping.slots[slot].id;
      bucket->title = grouping.slots[slot].title;
      sortKey = &grouping.slots[slot].sortKey;
    }
    bucket->assets.reserve(members[slot].size());
    for (auto a : members[slot]) bucket->assets.push_back(assets[a]);

    // The unmatched bucket is keyed by an empty id. Stored boundaries are reused as they are, so
    // splits and merges survive a preserving rerun; only a bucket with none stored computes them
    // from the dates.
    auto stored = boundariesByBucket_.find(bucket->id);
    if (stored == boundariesByBucket_.end()) {
      dates.clear();
      // Undated photographs take kUndated, so when gaps are measured they count as taken long
      // before any dated one.
      for (const auto& asset : bucket->assets) dates.push_back(asset.creationDate.value_or(kUndated));
      stored = boundariesByBucket_.emplace(bucket->id, photos::SessionClustering::clusterBoundaries(dates, gapSeconds))
                   .first;
    }
    bucket->clusters =
        photos::SessionClustering::clusters(stored->second, static_cast<std::int64_t>(bucket->assets.size()));
    working.push_back({std::move(bucket), sortKey});
  }
  std::stable_sort(working.begin(), working.end(), [](const Working& a, const Working& b) {
    // A bucket without a sortKey (unmatched) sorts after every titled one. Titles compare by the
    // bytes of their NFC form. stable_sort keeps slot order for different repositories with equal
    // titles.
    if (!a.sortKey || !b.sortKey) return a.sortKey && !b.sortKey;
    return *a.sortKey < *b.sortKey;
  });

  Buckets ordered;
  ordered.reserve(working.size());
  for (auto& entry : working) ordered.push_back(std::move(entry.bucket));
  sessions_.set(std::move(ordered));

  // summaryText gets raw pointers into the buckets just published in sessions_.
  std::vector<const RepositorySessions*> result;
  for (const auto& bucket : sessions_.get()) result.push_back(bucket.get());
  statusMessage_.set(
      standingMessage_ ? *standingMessage_
                       : summaryText(result, !targets_.get().empty(), radiusKm_.get(), std::move(unmatchedDistances)));
  refreshDisplayCache();
}

}  // namespace orvale::app
