/*
 * Builds the fixtures the triage tests share: UTC dates, assets, repositories and upload targets,
 * a fake photo library, a hand-fired timer and held off-main-thread work. TriageHarness wires a
 * LibrarySelectionModel to the fake library and timer; by default its work runs inline, so a
 * refresh finishes inside the call. QueuedWork instead holds each job as a function that does the
 * work and returns a second function that applies the result, so tests can finish jobs in any
 * order. ManualTimer keeps every scheduled entry and fires live ones only when asked.
 * NotificationCount counts emissions of one observable field.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvale/photos/calendar.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::app::testkit {

using photos::Date;
using photos::LibraryAsset;

// A UTC date from calendar fields.
inline Date utcDate(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  using namespace std::chrono;
  // Adds the time fields to midnight of the date, so utcDate(2024, 5, 1, 10) is 10:00 UTC on 1 May
  // 2024.
  return Date(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s));
}

// An asset with no taken date is never returned by fetchAssets.
inline LibraryAsset triageAsset(std::string id, std::optional<Date> taken, std::optional<double> latitude = {},
                                std::optional<double> longitude = {}) {
  LibraryAsset asset;
  asset.localIdentifier = std::move(id);
  asset.creationDate = taken;
  asset.latitude = latitude;
  asset.longitude = longitude;
  return asset;
}

inline api::CatalogueRepository triageRepository(std::string id, std::string title, std::optional<double> latitude,
                                                 std::optional<double> longitude,
                                                 std::vector<api::CatalogueManuscriptRow> manuscripts = {}) {
  api::CatalogueRepository repository;
  repository.id = std::move(id);
  repository.title = std::move(title);
  repository.latitude = latitude;
  repository.longitude = longitude;
  repository.manuscripts = std::move(manuscripts);
  return repository;
}

inline UploadTarget uploadTarget(std::string connectionId, std::optional<std::string> itemKey = std::nullopt,
                                 std::optional<std::string> repository = std::nullopt,
                                 std::optional<std::string> shelfmark = std::nullopt) {
  return UploadTarget{std::move(connectionId), std::move(itemKey), std::move(repository), std::move(shelfmark)};
}

// A library of chosen assets that answers as the folder library does and records its fetches.
class FakeTriageLibrary : public TriageLibrary {
 public:
  // Returned by requestAuthorization.
  bool authorized = true;
  // Only fetchAssets throws when this is set.
  bool failFetches = false;
  std::vector<LibraryAsset> assets;
  // Each window asked for, recorded even when the fetch then throws.
  std::vector<photos::TimeWindow> windowFetches;
  int recentFetches = 0;
  int authorizationRequests = 0;
  // What indexProgress() says.
  std::optional<photos::IndexProgress> progress;

  bool requestAuthorization() override {
    // Every override takes mutex_, so calls from worker threads do not overlap.
    std::lock_guard lock(mutex_);
    ++authorizationRequests;
    return authorized;
  }

  photos::PhotoLibraryBrowser::WindowFetch fetchAssets(Date from, Date to, std::int64_t limit,
                                                       const std::vector<photos::MediaType>&) override {
    std::lock_guard lock(mutex_);
    windowFetches.push_back({from, to});
    if (failFetches) throw std::runtime_error("index unreadable");
    photos::PhotoLibraryBrowser::WindowFetch fetch;
    for (const auto& asset : assets) {
      // Both ends of the window are inclusive, and undated assets are skipped.
      if (asset.creationDate && *asset.creationDate >= from && *asset.creationDate <= to) fetch.assets.push_back(asset);
    }
    // Oldest first, with assets of equal date kept in the order they were added.
    std::stable_sort(fetch.assets.begin(), fetch.assets.end(),
                     [](const auto& a, const auto& b) { return *a.creationDate < *b.creationDate; });
    // Keeps the oldest limit assets and marks the fetch as truncated.
    if (static_cast<std::int64_t>(fetch.assets.size()) > limit) {
      fetch.assets.resize(static_cast<size_t>(limit));
      fetch.truncated = true;
    }
    return fetch;
  }

  std::vector<LibraryAsset> fetchMostRecentAssets(std::int64_t limit, const std::vector<photos::MediaType>&) override {
    std::lock_guard lock(mutex_);
    ++recentFetches;
    auto newest = assets;
    std::stable_sort(newest.begin(), newest.end(), [](const auto& a, const auto& b) {
      // Puts undated assets after dated ones: true only when a has a date and b does not, so two
      // undated assets compare equal.
      if (!a.creationDate || !b.creationDate) return a.creationDate.has_value() && !b.creationDate.has_value();
      return *a.creationDate > *b.creationDate;
    });
    // Keeps the newest limit assets and, unlike fetchAssets, reports no truncation.
    if (static_cast<std::int64_t>(newest.size()) > limit) newest.resize(static_cast<size_t>(limit));
    return newest;
  }

  std::optional<photos::IndexProgress> indexProgress() override {
    std::lock_guard lock(mutex_);
    return progress;
  }

 private:
  std::mutex mutex_;
};

// A timer fired by the test.
class ManualTimer : public Timer {
 public:
  // Shared between entries and the returned handle, so cancel marks the entry the timer holds.
  struct Entry {
    std::chrono::milliseconds delay;
    std::function<void()> fire;
    bool cancelled = false;
    bool fired = false;
  };

  // Entries are never removed, so fired and cancelled ones stay visible to the test.
  std::unique_ptr<Handle> schedule(std::chrono::milliseconds delay, std::function<void()> fire) override {
    entries.push_back(std::make_shared<Entry>(Entry{delay, std::move(fire)}));
    return std::make_unique<EntryHandle>(entries.back());
  }

  // Fires every entry that is due, neither cancelled nor fired yet.
  void fireAll() {
    // Iterates over a copy, so an entry scheduled by a firing callback is kept but not fired in
    // this pass.
    auto due = entries;
    for (auto& entry : due) {
      if (entry->cancelled || entry->fired) continue;
      // Marked before the call, so a fireAll made from inside the callback skips it.
      entry->fired = true;
      entry->fire();
    }
  }
  int pending() const {
    // Counts entries neither cancelled nor fired; a burst of re-scheduled edits therefore counts
    // 1.
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return !e->cancelled && !e->fired; }));
  }

  std::vector<std::shared_ptr<Entry>> entries;

 private:
  struct EntryHandle : Handle {
    explicit EntryHandle(std::shared_ptr<Entry> entry) : entry(std::move(entry)) {}
    // Only sets the flag; the entry stays in the timer's list.
    void cancel() override { entry->cancelled = true; }
    std::shared_ptr<Entry> entry;
  };
};

// Off-main-thread work held until the test runs it, so results can land in any order.
class QueuedWork {
 public:
  TriageEnvironment::OffMainThread executor() {
    // Captures this, so this QueuedWork must outlive every model that uses the executor.
    return [this](std::function<std::function<void()>()> work) { jobs_.push_back(std::move(work)); };
  }
  size_t size() const { return jobs_.size(); }
  // Runs the work at position index, then applies its result.
  void run(size_t index) {
    // Taken out and erased before running, so a job that queues more work does not disturb the
    // deque while it runs.
    auto work = std::move(jobs_.at(index));
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
    // Does the work, then applies its result on the calling thread.
    work()();
  }
  void runAll() {
    while (!jobs_.empty()) run(0);
  }

 private:
  std::deque<std::function<std::function<void()>()>> jobs_;
};

inline TriageEnvironment::OffMainThread inlineWork() {
  // Does the work and applies its result immediately, inside the call that queued it.
  return [](std::function<std::function<void()>()> work) { work()(); };
}

// A model over a fake library, at once-running work and a manual timer, in UTC at `now`.
struct TriageHarness {
  std::shared_ptr<FakeTriageLibrary> library = std::make_shared<FakeTriageLibrary>();
  std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
  // Read through the model's now lambda, so a test can move the clock by assigning this.
  Date now = utcDate(2024, 5, 10, 15, 0);
  std::shared_ptr<LibrarySelectionModel> model;

  // The default window runs from midnight to 15:00 on 10 May 2024, the same as now.
  explicit TriageHarness(TriageEnvironment::OffMainThread work = inlineWork(),
                         photos::Calendar calendar = *photos::Calendar::inTimeZone("UTC"))
      : TriageHarness(utcDate(2024, 5, 10), utcDate(2024, 5, 10, 15, 0), std::move(work), std::move(calendar)) {}

  TriageHarness(Date from, Date to, TriageEnvironment::OffMainThread work = inlineWork(),
                photos::Calendar calendar = *photos::Calendar::inTimeZone("UTC")) {
    model = std::make_shared<LibrarySelectionModel>(from, to,
                                                    TriageEnvironment{.library = library,
                                                                      .offMainThread = std::move(work),
                                                                      .now = [this] { return now; },
                                                                      .calendar = std::move(calendar),
                                                                      .timer = timer,
                                                                      .loadExclusions = {}});
  }

  // The model's window made to hold exactly these assets (fetched through refresh).
  void show(std::vector<LibraryAsset> assets) {
    // Widens the window to 1970 through 2100, so every dated asset in the list is fetched; with
    // inline work the refresh completes before show returns.
    library->assets = std::move(assets);
    model->setFrom(utcDate(1970, 1, 1));
    model->setTo(utcDate(2100, 1, 1));
    model->refresh();
  }

  std::vector<std::string> displayedIds() const {
    std::vector<std::string> ids;
    for (const auto& asset : model->displayedAssets().get()) ids.push_back(asset.localIdentifier);
    return ids;
  }
};

// Counts the notifications of one observable field.
template <class Field>
struct NotificationCount {
  explicit NotificationCount(const Field& field) {
    // Counts every emission, whether or not the value actually differs.
    connection = field.changed().connect([this](const auto&) { ++count; });
  }
  // Disconnects, so a field that outlives the counter never calls a lambda holding a dead this.
  ~NotificationCount() { connection.disconnect(); }
  int count = 0;
  sigc::connection connection;
};

}  // namespace orvale::app::testkit
