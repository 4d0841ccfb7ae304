#include "platform/observable.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvale::app {
namespace {

TEST(Observable, EveryObserverOfAChangeHearsThatChange) {
  Observable<std::optional<std::string>> pending{std::nullopt};
  std::vector<std::optional<std::string>> heard;
  // The first observer takes the value away, as a window taking a request does.
  pending.changed().connect([&](const auto& value) {
    heard.push_back(value);
    if (value) pending.set(std::nullopt);
  });
  pending.changed().connect([&](const auto& value) { heard.push_back(value); });
  EXPECT_TRUE(pending.set("import"));
  EXPECT_EQ(pending.get(), std::nullopt);
  // The change to "import", then (nested) the change back to none, heard by both observers;
  // the second observer still hears "import" for the first change.
  const std::vector<std::optional<std::string>> expected = {"import", std::nullopt, std::nullopt, "import"};
  EXPECT_EQ(heard, expected);
}

TEST(Observable, AnEqualValueIsNoChange) {
  Observable<int> count{1};
  int calls = 0;
  count.changed().connect([&](int) { ++calls; });
  EXPECT_FALSE(count.set(1));
  EXPECT_TRUE(count.set(2));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orvale::app
