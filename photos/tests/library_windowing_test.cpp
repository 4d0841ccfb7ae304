/*
 * Tests the LibraryWindowing helpers. They drop already imported assets while keeping order, pick
 * the day window of the most recent dated asset in a given calendar, do day arithmetic across a
 * daylight-saving change, and turn a span in seconds into a window. Every asset here is made by
 * the local helper, so assets differ only in identifier and creation date.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "library_test_support.hpp"
#include "orvale/photos/library_windowing.hpp"

namespace orvale::photos::test {
namespace {

using namespace LibraryWindowing;

LibraryAsset asset(std::string id, std::optional<Date> created) {
  // Only the identifier and creation date vary. The other fields are the same fixed values for
  // every asset, so expected lists can be built with the same helper.
  return LibraryAsset{std::move(id), created, std::nullopt, std::nullopt, false, 0};
}

TEST(LibraryWindowing, ExcludingImportedKeepsOrder) {
  std::vector<LibraryAsset> assets = {asset("a", {}), asset("b", {}), asset("c", {}), asset("b", {})};
  EXPECT_EQ(excludingImported(assets, {}), assets);
  // The repeated "b" is dropped both times, and "x" matches nothing and is ignored. The survivors
  // "a" and "c" keep their order, and an empty set returns the list unchanged.
  EXPECT_EQ(excludingImported(assets, {"b", "x"}), (std::vector<LibraryAsset>{asset("a", {}), asset("c", {})}));
}

TEST(LibraryWindowing, MostRecentDayWindow) {
  // A fixed +02:00 offset, so every local day starts at 22:00 UTC of the day before.
  const Calendar berlin = *Calendar::inTimeZone("+02:00");
  const Date today10 = utc(2024, 5, 10, 8);     // 10:00 at +02:00
  const Date today15 = utc(2024, 5, 10, 13);    // 15:00
  // Midnight of 10 May in this calendar: 22:00 UTC on 9 May.
  const Date todayStart = utc(2024, 5, 9, 22);  // 00:00 at +02:00
  const Date yesterday = utc(2024, 5, 9, 3);
  struct Case {
    std::vector<LibraryAsset> assets;
    Date now;
    std::optional<TimeWindow> expected;
  };
  // Undated assets are ignored, and no dated asset gives no window. When the chosen day is today,
  // the window ends at now. An earlier day gives its whole span, for example yesterday as 8 May
  // 22:00 to 9 May 22:00 UTC.
  const Case cases[] = {
      {{asset("x", {}), asset("y", {})}, today15, std::nullopt},
      {{}, today15, std::nullopt},
      {{asset("old", yesterday), asset("new", today10), asset("none", {})}, today15, TimeWindow{todayStart, today15}},
      {{asset("y", yesterday)}, today15, TimeWindow{utc(2024, 5, 8, 22), todayStart}},
      // A camera clock set ahead: the window is that of the newest date not after now, never one
      // that ends (now) before it starts.
      {{asset("old", yesterday), asset("clock ahead", utc(2099, 1, 1, 9)), asset("new", today10)},
       today15,
       TimeWindow{todayStart, today15}},
      {{asset("clock ahead", utc(2099, 1, 1, 9)), asset("y", yesterday)},
       today15,
       TimeWindow{utc(2024, 5, 8, 22), todayStart}},
      // Every date after now: the newest one's whole day.
      {{asset("future", utc(2024, 5, 12, 9)), asset("sooner", utc(2024, 5, 11, 9))},
       today15,
       TimeWindow{utc(2024, 5, 11, 22), utc(2024, 5, 12, 22)}},
      {{asset("later today", utc(2024, 5, 10, 16))}, today15, TimeWindow{todayStart, utc(2024, 5, 10, 22)}},
  };
  // The last case's date is 16:00 UTC, 18:00 local, which is after now; its day is today, yet the
  // window runs to the day's end at 22:00 UTC rather than to now.
  for (const auto& c : cases) EXPECT_EQ(mostRecentDayWindow(c.assets, c.now, berlin), c.expected);
}

TEST(LibraryWindowing, CalendarDaysFollowTheZonesRules) {
  // The day of the spring change in Berlin has 23 hours.
  auto berlin = Calendar::inTimeZone("Europe/Berlin");
  // The zone is looked up by name, so a system without zone data cannot run this check.
  if (!berlin) GTEST_SKIP() << "no time-zone data";
  // 12:00 UTC on 31 March is a summer-time afternoon in Berlin. The day began at 00:00 winter
  // time, which is 23:00 UTC on 30 March, and one day later is 22:00 UTC: 23 hours.
  const Date start = berlin->startOfDay(utc(2024, 3, 31, 12));
  EXPECT_EQ(start, utc(2024, 3, 30, 23));
  EXPECT_EQ(berlin->addingDays(start, 1), utc(2024, 3, 31, 22));
}

TEST(LibraryWindowing, WindowFromSpan) {
  const Date from = utc(2024, 1, 1);
  // The span is in seconds, so 90.5 becomes 90500 ms. A negative or NaN span gives an empty window
  // at the start, and an infinite one is clamped to Date::max().
  EXPECT_EQ(window(from, 90.5), (TimeWindow{from, from + 90500ms}));
  EXPECT_EQ(window(from, -5), (TimeWindow{from, from}));
  EXPECT_EQ(window(from, std::nan("")), (TimeWindow{from, from}));
  EXPECT_EQ(window(from, std::numeric_limits<double>::infinity()).to, Date::max());
}

}  // namespace
}  // namespace orvale::photos::test
