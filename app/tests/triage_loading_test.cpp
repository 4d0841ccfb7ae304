/*
 * Tests how the library selection model chooses its first time window, turns presets and edited
 * bounds into windows, and applies refreshes that overlap or fail. Each test builds a
 * TriageHarness and drives the model through loadInitial, applyPreset, setFrom/userEditedFrom,
 * refresh or setGapMinutes. It then reads the model's observable values and the fake library's
 * record of fetches. The test controls all timing: the harness clock supplies now, the harness
 * timer holds debounced refreshes until fireAll, and QueuedWork runs queued background jobs one at
 * a time in a chosen order. Expected bounds are built with utcDate, so windows are compared as
 * exact instants.
 */
#include <gtest/gtest.h>

#include <memory>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/fake_service.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Exclusions need a client and a target; the catalogue listing they also reach is a fake one.
struct TriageLoadingService {
  // Members are built in declaration order, so the service exists before the catalogue and the
  // client, which both take it.
  orvale::testkit::FakeService service;
  orvale::testkit::FakeCatalogue catalogue{service};
  // The model receives this client through setClient; its token callback yields a fixed token on
  // every call.
  std::shared_ptr<api::OrvaleClient> client = std::make_shared<api::OrvaleClient>(
      service.baseURL(), api::OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); });
};

// Each case fixes the library contents and the identifiers that the exclusion loader reports as
// imported. loadInitial should open the window on the calendar day of the newest dated photograph
// not in that set. The window ends at the next midnight, or at now when that day is today. When
// nothing qualifies (all imported, none dated), the window is the start of today to now. Example:
// with b imported, a at 05-07 12:00 is newest, giving 05-07 00:00 to 05-08 00:00.
TEST(TriageDefaultWindow, IsTheDayOfTheNewestPhotographNotYetImported) {
  struct Case {
    const char* name;
    std::vector<LibraryAsset> assets;
    std::unordered_set<std::string> imported;
    Date expectedFrom;
    Date expectedTo;
  };
  // now is 2024-05-10 15:00 UTC; the model was made for the start of today to 15:00.
  const std::vector<Case> cases = {
      {"newest today",
       {triageAsset("a", utcDate(2024, 5, 8, 9)), triageAsset("b", utcDate(2024, 5, 10, 10))},
       {},
       utcDate(2024, 5, 10),
       utcDate(2024, 5, 10, 15)},
      {"newest three days ago",
       {triageAsset("a", utcDate(2024, 5, 7, 12))},
       {},
       utcDate(2024, 5, 7),
       utcDate(2024, 5, 8)},
      {"the newer one imported",
       {triageAsset("a", utcDate(2024, 5, 7, 12)), triageAsset("b", utcDate(2024, 5, 9, 8))},
       {"b"},
       utcDate(2024, 5, 7),
       utcDate(2024, 5, 8)},
      {"all imported",
       {triageAsset("a", utcDate(2024, 5, 7, 12))},
       {"a"},
       utcDate(2024, 5, 10),
       utcDate(2024, 5, 10, 15)},
      {"none dated", {triageAsset("a", std::nullopt)}, {}, utcDate(2024, 5, 10), utcDate(2024, 5, 10, 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TriageLoadingService service;
    TriageHarness harness;
    // A local copy lets the exclusion loader capture the set by plain value instead of referring
    // into the case vector.
    auto imported = c.imported;
    // The model is rebuilt so that an exclusion loader can be injected. It starts on today-to-now
    // and shares the harness's library, clock and timer. inlineWork runs background steps at once,
    // so loadInitial can finish before it returns.
    harness.model = std::make_shared<LibrarySelectionModel>(
        utcDate(2024, 5, 10), harness.now,
        TriageEnvironment{.library = harness.library,
                          .offMainThread = inlineWork(),
                          .now = [&harness] { return harness.now; },
                          .calendar = *photos::Calendar::inTimeZone("UTC"),
                          .timer = harness.timer,
                          .loadExclusions = [imported](const UploadTarget&, api::OrvaleClient&) { return imported; }});
    harness.model->setClient(service.client);
    harness.model->setTarget(uploadTarget("c1"));
    harness.library->assets = c.assets;
    bool done = false;
    // With inline work the completion has already run when loadInitial returns; done is asserted
    // before any state is read.
    harness.model->loadInitial([&] { done = true; });
    ASSERT_TRUE(done);
    EXPECT_EQ(harness.model->from().get(), c.expectedFrom);
    EXPECT_EQ(harness.model->to().get(), c.expectedTo);
    // windowSpan is in seconds as a double, e.g. 05-07 00:00 to 05-08 00:00 gives 86400.0.
    EXPECT_EQ(harness.model->windowSpan(), std::chrono::duration<double>(c.expectedTo - c.expectedFrom).count());
    // A single fetch, for the resolved window, shows that the default is chosen before fetching
    // and that the initial today-to-now window is never fetched.
    ASSERT_EQ(harness.library->windowFetches.size(), 1u);
    EXPECT_EQ(harness.library->windowFetches[0], (photos::TimeWindow{c.expectedFrom, c.expectedTo}));
    // The library still holds the excluded identifiers, so none of them may reach the shown
    // assets.
    for (const auto& asset : harness.model->assets().get()) EXPECT_FALSE(c.imported.contains(asset.localIdentifier));
    EXPECT_TRUE(harness.model->hasFetched().get());
    EXPECT_FALSE(harness.model->isLoading().get());
  }
}

// When access is refused, loadInitial marks the default window as resolved, shows the message and
// fetches nothing: neither recent photographs nor a window. A later call with access granted does
// not resolve again; it fetches the window kept from construction as it is.
TEST(TriageDefaultWindow, RefusedAccessShowsTheMessageAndIsResolvedOnlyOnce) {
  TriageHarness harness;
  harness.library->authorized = false;
  harness.library->assets = {triageAsset("a", utcDate(2024, 5, 7, 12))};
  harness.model->loadInitial();
  EXPECT_EQ(harness.model->statusMessage().get(),
            std::optional<std::string>("Access to your picture folder is required to browse the library."));
  EXPECT_TRUE(harness.model->hasResolvedDefaultWindow());
  EXPECT_FALSE(harness.model->hasFetched().get());
  EXPECT_EQ(harness.library->recentFetches, 0);

  // Access granted later: the second call only refreshes the window as it stands.
  harness.library->authorized = true;
  harness.model->loadInitial();
  EXPECT_EQ(harness.library->recentFetches, 0);
  // Each loadInitial asks for authorization, so the two calls give two requests.
  EXPECT_EQ(harness.library->authorizationRequests, 2);
  ASSERT_EQ(harness.library->windowFetches.size(), 1u);
  // The window fetched is the harness's starting one, the start of 2024-05-10 to 15:00, unchanged.
  EXPECT_EQ(harness.library->windowFetches[0], (photos::TimeWindow{utcDate(2024, 5, 10), utcDate(2024, 5, 10, 15)}));
  EXPECT_TRUE(harness.model->hasFetched().get());
}

// Each case sets the clock and zone and checks the window that a preset produces. Hour presets
// subtract a fixed number of seconds from now (1,800 for 30 minutes, 21,600 for 6 hours). Day
// presets follow calendar midnights in the zone, so a daylight-saving change makes a day 23 hours
// long.
TEST(TriageTimeWindow, PresetsGiveTheirWindows) {
  struct Case {
    TimeWindowPreset preset;
    const char* zone;
    Date now;
    Date from;
    Date to;
  };
  const Date afternoon = utcDate(2024, 5, 10, 15, 0);
  const std::vector<Case> cases = {
      {TimeWindowPreset::last30Minutes, "UTC", afternoon, afternoon - seconds(1'800), afternoon},
      {TimeWindowPreset::lastHour, "UTC", afternoon, afternoon - seconds(3'600), afternoon},
      {TimeWindowPreset::last3Hours, "UTC", afternoon, afternoon - seconds(10'800), afternoon},
      {TimeWindowPreset::last6Hours, "UTC", afternoon, afternoon - seconds(21'600), afternoon},
      {TimeWindowPreset::today, "UTC", afternoon, utcDate(2024, 5, 10), afternoon},
      // Half past midnight: the whole previous day, ending at the midnight that starts today.
      {TimeWindowPreset::yesterday, "UTC", utcDate(2024, 5, 10, 0, 30), utcDate(2024, 5, 9), utcDate(2024, 5, 10)},
      // Berlin moved to summer time on 31 March 2024: 12:00 local is 10:00 UTC on 3 April and
      // 11:00 UTC on 27 March, 6 days 23 hours earlier.
      {TimeWindowPreset::last7Days, "Europe/Berlin", utcDate(2024, 4, 3, 10), utcDate(2024, 3, 27, 11),
       utcDate(2024, 4, 3, 10)},
      // Berlin's midnight across the same change: yesterday was 23 hours long.
      {TimeWindowPreset::yesterday, "Europe/Berlin", utcDate(2024, 4, 1, 6), utcDate(2024, 3, 30, 23),
       utcDate(2024, 3, 31, 22)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toRaw(c.preset) + " in " + c.zone);
    // The calendar given here sets the zone in which the model computes midnights.
    TriageHarness harness(inlineWork(), *photos::Calendar::inTimeZone(c.zone));
    // now is set after construction; the expected windows show that applyPreset reads the clock
    // when it is called.
    harness.now = c.now;
    harness.model->applyPreset(c.preset);
    EXPECT_EQ(harness.model->from().get(), c.from);
    EXPECT_EQ(harness.model->to().get(), c.to);
    EXPECT_EQ(harness.model->windowSpan(), std::chrono::duration<double>(c.to - c.from).count());
  }
  // Every preset must round-trip through its raw string.
  for (auto preset : kTimeWindowPresets) EXPECT_EQ(timeWindowPresetFromRaw(toRaw(preset)), preset);
  EXPECT_EQ(toRaw(TimeWindowPreset::last30Minutes), "last30Minutes");
  // Parsing is case-sensitive: a capitalised name yields no preset.
  EXPECT_EQ(timeWindowPresetFromRaw("Last7Days"), std::nullopt);
}

// Three presets in quick succession leave no fetch and a single pending 300 ms timer entry. Firing
// it fetches only the last preset's window, today's midnight to now.
TEST(TriageTimeWindow, EditsWithinTheDebounceStartOneFetchForTheLastWindow) {
  TriageHarness harness;
  harness.model->applyPreset(TimeWindowPreset::lastHour);
  harness.model->applyPreset(TimeWindowPreset::last6Hours);
  harness.model->applyPreset(TimeWindowPreset::today);
  EXPECT_TRUE(harness.library->windowFetches.empty());
  // One pending entry after three edits means the earlier refreshes are no longer pending.
  EXPECT_EQ(harness.timer->pending(), 1);
  EXPECT_EQ(harness.timer->entries.back()->delay, std::chrono::milliseconds(300));
  harness.timer->fireAll();
  ASSERT_EQ(harness.library->windowFetches.size(), 1u);
  EXPECT_EQ(harness.library->windowFetches[0], (photos::TimeWindow{utcDate(2024, 5, 10), harness.now}));

  // The pending refresh holds the model weakly: a model gone before it fires is not kept alive.
  harness.model->applyPreset(TimeWindowPreset::lastHour);
  // The timer still holds the pending entry, but the weak pointer expires once the harness
  // releases the model; firing the entry then adds no fetch.
  std::weak_ptr<LibrarySelectionModel> weak = harness.model;
  harness.model.reset();
  EXPECT_TRUE(weak.expired());
  harness.timer->fireAll();
  EXPECT_EQ(harness.library->windowFetches.size(), 1u);
}

// userEditedFrom moves To so that the span is kept. userEditedTo with To before From collapses the
// span to 0, leaving From where it is. Example: 08:00 to 14:00 with From moved to 10:00 gives To
// 16:00.
TEST(TriageTimeWindow, FromKeepsTheSpanAndToBeforeFromCollapsesIt) {
  const Date from = utcDate(2024, 5, 10, 8);
  TriageHarness harness(from, from + hours(6));
  auto& model = *harness.model;

  model.setFrom(from + hours(2));
  model.userEditedFrom();
  EXPECT_EQ(model.to().get(), from + hours(8));
  EXPECT_EQ(model.windowSpan(), 6 * 3600.0);

  model.setTo(from);  // before From
  model.userEditedTo();
  // To is placed on From at 10:00, so the span is 0.
  EXPECT_EQ(model.windowSpan(), 0.0);
  EXPECT_EQ(model.from().get(), from + hours(2));

  model.setFrom(from + hours(5));
  model.userEditedFrom();
  // The kept span is 0, so To follows From exactly to 13:00.
  EXPECT_EQ(model.to().get(), from + hours(5));

  // A model made with To before From keeps the negative span; moving From then counts it as 0.
  TriageHarness reversed(from, from - hours(1));
  EXPECT_EQ(reversed.model->windowSpan(), -3600.0);
  reversed.model->setFrom(from + hours(1));
  reversed.model->userEditedFrom();
  EXPECT_EQ(reversed.model->to().get(), from + hours(1));
}

// Two refreshes overlap. The first window's fetch is queued, the window moves to 05-03 to 05-04,
// and a second fetch queues behind the first. In either landing order only the second window's
// result, "new", is kept, and loading ends only when that result lands.
TEST(TriageRefresh, OnlyTheNewestOfOverlappingRefreshesIsApplied) {
  for (bool newestLandsFirst : {true, false}) {
    SCOPED_TRACE(newestLandsFirst ? "newest lands first" : "oldest lands first");
    QueuedWork work;
    // QueuedWork replaces the inline executor, so each background job runs only when the test
    // calls run with its queue index.
    TriageHarness harness(utcDate(2024, 5, 1), utcDate(2024, 5, 2), work.executor());
    harness.library->assets = {triageAsset("old", utcDate(2024, 5, 1, 12)),
                               triageAsset("new", utcDate(2024, 5, 3, 12))};
    auto& model = *harness.model;

    model.refresh();
    work.run(0);  // access granted; the first window's fetch is queued
    model.setFrom(utcDate(2024, 5, 3));
    model.setTo(utcDate(2024, 5, 4));
    model.refresh();
    work.run(1);  // the second window's fetch is queued behind the first
    ASSERT_EQ(work.size(), 2u);
    EXPECT_TRUE(model.isLoading().get());

    if (newestLandsFirst) {
      // The newer fetch runs ahead of the older one. Loading ends at once, and the older result
      // that lands afterwards is ignored.
      work.run(1);
      EXPECT_FALSE(model.isLoading().get());
      work.run(0);
    } else {
      work.run(0);
      // The older window held "old"; empty assets and ongoing loading show that its result was
      // discarded.
      EXPECT_TRUE(model.isLoading().get());
      EXPECT_TRUE(model.assets().get().empty());
      work.run(0);
    }
    ASSERT_EQ(model.assets().get().size(), 1u);
    EXPECT_EQ(model.assets().get()[0].localIdentifier, "new");
    EXPECT_FALSE(model.isLoading().get());
  }
}

// 25,000 photographs one second apart exceed the cap. The earliest 20,000, p0 to p19999, are kept
// and truncated is set. A later refresh under the cap clears the flag. A failing fetch ends
// loading with a status message while the 3 shown assets stay.
TEST(TriageRefresh, KeepsTheOldestOfTooManyAndReportsAnUnreadableIndex) {
  TriageHarness harness;
  std::vector<LibraryAsset> many;
  const Date start = utcDate(2024, 5, 1);
  for (int i = 0; i < 25'000; ++i) many.push_back(triageAsset("p" + std::to_string(i), start + seconds(i)));
  harness.show(many);
  auto& model = *harness.model;
  ASSERT_EQ(model.assets().get().size(), 20'000u);
  EXPECT_EQ(model.assets().get().front().localIdentifier, "p0");
  EXPECT_EQ(model.assets().get().back().localIdentifier, "p19999");
  EXPECT_TRUE(model.truncated().get());

  // resize keeps p0 to p2, so the next fetch returns 3 assets.
  harness.library->assets.resize(3);
  model.refresh();
  EXPECT_FALSE(model.truncated().get());

  // An index that cannot be read is said so; the photographs shown stay.
  harness.library->failFetches = true;
  model.refresh();
  EXPECT_FALSE(model.isLoading().get());
  EXPECT_EQ(model.assets().get().size(), 3u);
  EXPECT_EQ(model.statusMessage().get(), std::optional<std::string>("Your picture folder's index could not be read."));
}

// After a and b are selected, From moves to 05-02, which leaves a outside the window. The refresh
// drops a from the selection and clears the anchor.
TEST(TriageRefresh, PrunesTheSelectionAndClearsTheAnchor) {
  TriageHarness harness;
  auto& model = *harness.model;
  harness.show({triageAsset("a", utcDate(2024, 5, 1, 10)), triageAsset("b", utcDate(2024, 5, 3, 10))});
  // A plain click on a, then a toggle click on b, selects both.
  model.select(model.displayedAssets().get()[0], 0);
  model.select(model.displayedAssets().get()[1], 1, {.toggle = true});
  ASSERT_EQ(model.selection().get().size(), 2u);

  model.setFrom(utcDate(2024, 5, 2));
  model.refresh();
  EXPECT_EQ(model.selection().get(), (std::unordered_set<std::string>{"b"}));
  EXPECT_EQ(model.anchorIndex().get(), std::nullopt);
}

// Filtering by the archive's place hides the photograph taken elsewhere, removes it from the
// selection and clears the anchor.
TEST(TriageRefresh, ANarrowingPlaceFilterDeselectsWhatItHides) {
  TriageHarness harness;
  auto& model = *harness.model;
  const auto archive = *base::UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  const auto located = triageRepository(archive.uuidString(), "Archive", 48.0, 11.0);
  model.applyRepositories({located});
  harness.show(
      {triageAsset("there", utcDate(2024, 5, 1, 10), 48.0, 11.0), triageAsset("elsewhere", utcDate(2024, 5, 1, 11))});
  // selectAll followed by two toggles on the same photograph leaves both selected but sets an
  // anchor, which the filter must then clear.
  model.selectAll();
  model.select(model.displayedAssets().get()[0], 0, {.toggle = true});
  model.select(model.displayedAssets().get()[0], 0, {.toggle = true});
  ASSERT_EQ(model.selection().get().size(), 2u);
  ASSERT_TRUE(model.anchorIndex().get());

  model.setPlaceFilter(photos::PlaceFilter::repository(archive));
  EXPECT_EQ(harness.displayedIds(), (std::vector<std::string>{"there"}));
  EXPECT_EQ(model.selection().get(), (std::unordered_set<std::string>{"there"}));
  EXPECT_EQ(model.anchorIndex().get(), std::nullopt);
}

// Sessions regroup only when the gap value changes. Setting the current 10 minutes sends no
// notification and keeps the manual split at index 3. Setting 20 regroups once and drops that
// split, leaving one section whose boundary list is {0}.
TEST(TriageRefresh, OnlyAChangedGapRegroupsAndItDropsManualBoundaries) {
  TriageHarness harness;
  auto& model = *harness.model;
  std::vector<LibraryAsset> assets;
  // Six photographs one minute apart fall into one session under the 10 minute gap.
  for (int i = 0; i < 6; ++i) assets.push_back(triageAsset("p" + std::to_string(i), utcDate(2024, 5, 1, 10, i)));
  harness.show(assets);
  ASSERT_EQ(model.sessions().get().size(), 1u);
  // A manual split at display index 3 gives two sections.
  model.startSessionHere(3);
  ASSERT_EQ(model.displaySections().get().size(), 2u);

  NotificationCount sessions(model.sessions());
  model.setGapMinutes(10);  // the value it has
  EXPECT_EQ(sessions.count, 0);
  EXPECT_EQ(model.displaySections().get().size(), 2u);

  model.setGapMinutes(20);
  EXPECT_EQ(sessions.count, 1);
  EXPECT_EQ(model.displaySections().get().size(), 1u);
  EXPECT_EQ(model.boundariesByBucket().at(std::nullopt), (std::vector<std::int64_t>{0}));
}

}  // namespace
}  // namespace orvale::app
