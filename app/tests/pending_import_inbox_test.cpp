#include <gtest/gtest.h>

#include "main_loop.hpp"
#include "triage/pending_import_inbox.hpp"

namespace orvale::app {
namespace {

using namespace std::chrono_literals;
using shellcore::MediaImportRequest;

MediaImportRequest inboxImport(std::string label) {
  return {.connectionId = "conn-1",
          .itemKey = "item-1",
          .targetLabel = std::move(label),
          .repository = std::nullopt,
          .shelfmark = std::nullopt};
}

TEST(PendingImportInbox, TakesTheImportWaitingWhenItIsMade) {
  NativeBridge bridge;
  bridge.setPendingImport(inboxImport("MS 1"));
  auto inbox = PendingImportInbox::make(bridge);
  EXPECT_EQ(inbox->request().get(), inboxImport("MS 1"));
  EXPECT_EQ(bridge.pendingImport().get(), std::nullopt);
}

TEST(PendingImportInbox, TakesALaterImportOnTheNextTurnOfTheLoop) {
  NativeBridge bridge;
  auto inbox = PendingImportInbox::make(bridge);
  EXPECT_EQ(inbox->request().get(), std::nullopt);
  // Others hear of the import first, with the value still in the bridge.
  std::optional<MediaImportRequest> heardByOthers;
  bridge.pendingImport().changed().connect([&](const auto&) { heardByOthers = bridge.pendingImport().get(); });
  bridge.setPendingImport(inboxImport("MS 2"));
  EXPECT_EQ(heardByOthers, inboxImport("MS 2"));
  EXPECT_EQ(inbox->request().get(), std::nullopt);
  ASSERT_TRUE(testkit::runMainLoopUntil([&] { return inbox->request().get().has_value(); }));
  EXPECT_EQ(inbox->request().get(), inboxImport("MS 2"));
  EXPECT_EQ(bridge.pendingImport().get(), std::nullopt);
}

TEST(PendingImportInbox, AnInboxClosedBeforeItsTakeRunsIsNeverReached) {
  NativeBridge bridge;
  auto inbox = PendingImportInbox::make(bridge);
  bridge.setPendingImport(inboxImport("MS 3"));
  inbox.reset();  // the window closed between the announcement and the loop's turn
  ASSERT_TRUE(testkit::runPostedWork());
  // The posted take found nobody: the import waits for the next window.
  EXPECT_EQ(bridge.pendingImport().get(), inboxImport("MS 3"));
  auto next = PendingImportInbox::make(bridge);
  EXPECT_EQ(next->request().get(), inboxImport("MS 3"));
}

}  // namespace
}  // namespace orvale::app
