/*
 * Drives the two triage sheet models with recorded callbacks and checks what they hand over and
 * when. The new-repository sheet needs a name with something other than whitespace, passes name
 * and abbreviation exactly as typed, and finishes after one Create or Cancel. The reference sheet
 * waits 350 ms after the last edit on a ManualTimer, then asks its planner about the trimmed text
 * when it has at least three characters. Each reply is kept until the test delivers it, so tests
 * can make replies arrive late or out of order; only the reply to the newest request can set the
 * preview. Apply needs a plan with steps, and closing the sheet stops both the timer and any later
 * reply.
 */
#include <gtest/gtest.h>

#include "triage/new_repository_sheet_model.hpp"
#include "triage/reference_sheet_model.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using testkit::ManualTimer;
using Area = ReferenceSheetModel::PreviewArea;

// What the new-repository sheet handed over, one line per callback.
struct NewRepositorySheetRecord {
  // One entry per callback, in the order the sheet made them.
  std::vector<std::string> calls;
  // The lambdas capture this, so the record must outlive any sheet built from these callbacks;
  // each test declares it first for that reason.
  NewRepositorySheetModel::Callbacks callbacks() {
    return {.onCancel = [this] { calls.push_back("cancel"); },
            .onCreate =
                [this](const std::string& name, const std::string& abbreviation, bool locate) {
                  // Brackets show surrounding whitespace, so a test can tell an untrimmed name
                  // from a trimmed one.
                  calls.push_back("create [" + name + "] [" + abbreviation + "] " + (locate ? "locate" : "keep"));
                }};
  }
};

TEST(TriageSheets, NewRepositoryCreateNeedsANonBlankName) {
  struct Case {
    const char* name;
    bool canCreate;
  };
  // No-break space, line separator and tab all count as blank, while a name padded with whitespace
  // still counts as non-blank.
  const std::vector<Case> cases = {
      {"", false}, {" \n", false}, {"\u00a0\u2028\t", false}, {"A", true}, {"  Abbey \n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewRepositorySheetRecord record;
    // Starts empty and able to locate, so only the typed name decides.
    NewRepositorySheetModel sheet("", true, record.callbacks());
    sheet.setName(c.name);
    EXPECT_EQ(sheet.canCreate(), c.canCreate);
    // create returns whether it handed anything over, and a refused create records no call.
    EXPECT_EQ(sheet.create(), c.canCreate);
    EXPECT_EQ(record.calls.size(), c.canCreate ? 1u : 0u);
  }
}

TEST(TriageSheets, NewRepositoryHandsOverTheFieldsAsTyped) {
  struct Case {
    const char* name;
    bool canLocate;
    bool toggle;
    const char* handedOver;
    const char* tooltip;
  };
  // The tooltip depends only on whether locating is possible; with nothing selected the handover
  // says keep even with the toggle on.
  const std::vector<Case> cases = {
      {"nothing selected, toggle left on", false, true, "create [ Abbey \n] [] keep",
       "Select photographs taken there to locate it now"},
      {"selected, toggle on", true, true, "create [ Abbey \n] [] locate",
       "Stores their average position as this repository's location"},
      {"selected, toggle off", true, false, "create [ Abbey \n] [] keep",
       "Stores their average position as this repository's location"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewRepositorySheetRecord record;
    NewRepositorySheetModel sheet(" Abbey \n", c.canLocate, record.callbacks());
    // The toggle starts on in all three cases, whatever canLocate is.
    EXPECT_TRUE(sheet.locateFromSelection().get());
    EXPECT_EQ(std::string(sheet.locateTooltip()), c.tooltip);
    sheet.setLocateFromSelection(c.toggle);
    EXPECT_TRUE(sheet.create());
    // The name reaches onCreate with its spaces and newline intact.
    EXPECT_EQ(record.calls, std::vector<std::string>{c.handedOver});
  }

  NewRepositorySheetRecord record;
  NewRepositorySheetModel sheet("", true, record.callbacks());
  sheet.setName("National Records");
  sheet.setAbbreviation(" NRS ");
  // The abbreviation is also passed untrimmed, and locate is on by default.
  EXPECT_TRUE(sheet.create());
  // Finished: neither a second Create nor a later close hands anything over.
  EXPECT_FALSE(sheet.create());
  // A cancel after a successful create does not reach onCancel.
  sheet.cancel();
  EXPECT_EQ(record.calls, std::vector<std::string>{"create [National Records] [ NRS ] locate"});
}

TEST(TriageSheets, NewRepositoryCancelsOnce) {
  NewRepositorySheetRecord record;
  NewRepositorySheetModel sheet("Abbey", true, record.callbacks());
  sheet.cancel();
  // The second cancel and the following create both do nothing once the sheet has finished.
  sheet.cancel();
  EXPECT_FALSE(sheet.create());
  EXPECT_EQ(record.calls, std::vector<std::string>{"cancel"});
}

// One step per label with the other two fields fixed, so two plans compare equal exactly when
// their labels match in order.
api::ReferencePlan sheetsPlan(std::vector<std::string> labels) {
  api::ReferencePlan plan;
  for (auto& label : labels) plan.steps.push_back({"new_manuscript", std::move(label), "Item"});
  return plan;
}

// A reference sheet over a hand-fired timer and a planner that records what it is asked and
// answers when the test says.
struct ReferenceSheetHarness {
  // Shared with the sheet, so pause() fires whatever delay the sheet has scheduled.
  std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
  std::vector<std::string> asked;
  // Held unanswered, so each test picks when, and in what order, requests get their answers.
  std::vector<ReferenceSheetModel::PlanReply> replies;
  std::vector<std::string> handedOver;
  std::unique_ptr<ReferenceSheetModel> sheet;

  // The text is the sheet's starting draft, which is previewed without any edit.
  explicit ReferenceSheetHarness(std::string text = "") {
    sheet = std::make_unique<ReferenceSheetModel>(
        std::move(text),
        [this](const std::string& reference, ReferenceSheetModel::PlanReply reply) {
          asked.push_back(reference);
          replies.push_back(std::move(reply));
        },
        timer,
        ReferenceSheetModel::Callbacks{
            .onCancel = [this] { handedOver.push_back("cancel"); },
            .onApply = [this](const std::string& text) { handedOver.push_back("apply [" + text + "]"); }});
  }
  void type(const std::string& text) { sheet->setText(text); }
  // The pause after the last edit passes.
  void pause() { timer->fireAll(); }
  // The request number is the order of asking, starting at 0; at() throws if that request was
  // never made.
  void reply(size_t request, std::optional<api::ReferencePlan> plan) { replies.at(request)(std::move(plan)); }
};

TEST(TriageSheets, ReferenceOfTwoCharactersIsNeverPlanned) {
  struct Case {
    const char* text;
    Area area;
  };
  const std::vector<Case> cases = {
      {"NR", Area::notRecognised},
      {"  NR \n", Area::notRecognised},
      {"e\u0301x", Area::notRecognised},
      {" \n", Area::notRecognised},
      {"", Area::empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ReferenceSheetHarness harness;
    // An edit before the short text, so a preview timer has already been scheduled.
    harness.type("first");
    harness.type(c.text);
    harness.pause();
    EXPECT_TRUE(harness.asked.empty());
    EXPECT_EQ(harness.sheet->previewArea(), c.area);
    EXPECT_FALSE(harness.sheet->canApply());
    EXPECT_FALSE(harness.sheet->apply());
  }
  // Three characters, one of them a letter with its combining mark, are asked about.
  ReferenceSheetHarness harness;
  harness.type(" e\u0301xy ");
  harness.pause();
  // Leading and trailing spaces are trimmed before asking.
  EXPECT_EQ(harness.asked, std::vector<std::string>{"e\u0301xy"});
}

TEST(TriageSheets, ReferenceBurstOfTypingAsksOnceAfterThePause) {
  ReferenceSheetHarness harness;
  // Each edit cancels the previous timer and schedules a new one, so seven keystrokes leave one
  // pending.
  for (const char* text : {"N", "NR", "NRS", "NRS ", "NRS G", "NRS GD", "NRS GD1"}) harness.type(text);
  EXPECT_TRUE(harness.asked.empty());
  EXPECT_EQ(harness.timer->pending(), 1);
  EXPECT_EQ(harness.timer->entries.back()->delay, std::chrono::milliseconds(350));
  harness.pause();
  EXPECT_EQ(harness.asked, std::vector<std::string>{"NRS GD1"});
  // While a request is out, the sheet shows progress and cannot apply.
  EXPECT_TRUE(harness.sheet->previewing().get());
  EXPECT_EQ(harness.sheet->previewArea(), Area::progress);
  EXPECT_FALSE(harness.sheet->canApply());

  harness.reply(0, sheetsPlan({"NRS", "GD1"}));
  EXPECT_FALSE(harness.sheet->previewing().get());
  EXPECT_EQ(harness.sheet->previewArea(), Area::steps);
  EXPECT_TRUE(harness.sheet->canApply());

  // An edit drops the steps at once.
  harness.type("NRS GD12");
  // The preview clears at once on the edit, before the pause and before any new request.
  EXPECT_EQ(harness.sheet->preview().get(), std::nullopt);
  EXPECT_FALSE(harness.sheet->canApply());
  // Not recognised rather than progress, as no request for the new text has been made yet.
  EXPECT_EQ(harness.sheet->previewArea(), Area::notRecognised);
}

TEST(TriageSheets, ReferenceStaleRepliesAreDiscarded) {
  {
    SCOPED_TRACE("text cut short while a request is out");
    ReferenceSheetHarness harness;
    harness.type("NRS GD1");
    harness.pause();
    // "N" is too short to ask about, so only the first request is ever made.
    harness.type("N");
    harness.pause();
    // Progress stays on because the first request is still out.
    EXPECT_EQ(harness.sheet->previewArea(), Area::progress);
    // The reply is for text that is no longer shown, so it is dropped and the preview stays empty.
    harness.reply(0, sheetsPlan({"NRS", "GD1"}));
    EXPECT_EQ(harness.asked, std::vector<std::string>{"NRS GD1"});
    EXPECT_EQ(harness.sheet->preview().get(), std::nullopt);
    EXPECT_FALSE(harness.sheet->previewing().get());
    EXPECT_FALSE(harness.sheet->canApply());
    EXPECT_EQ(harness.sheet->previewArea(), Area::notRecognised);
  }
  {
    SCOPED_TRACE("a newer request is out when the older reply arrives");
    ReferenceSheetHarness harness;
    harness.type("NRS GD1");
    harness.pause();
    harness.type("NRS GD2");
    harness.pause();
    // An answer to an older request is ignored while a newer one is out, and progress stays on.
    harness.reply(0, sheetsPlan({"GD1"}));
    EXPECT_EQ(harness.sheet->preview().get(), std::nullopt);
    EXPECT_TRUE(harness.sheet->previewing().get());
    harness.reply(1, sheetsPlan({"GD2"}));
    EXPECT_EQ(harness.sheet->preview().get(), sheetsPlan({"GD2"}));
    EXPECT_FALSE(harness.sheet->previewing().get());
    EXPECT_TRUE(harness.sheet->canApply());
  }
  {
    SCOPED_TRACE("the newer reply comes first");
    ReferenceSheetHarness harness;
    harness.type("NRS GD1");
    harness.pause();
    harness.type("NRS GD2");
    harness.pause();
    harness.reply(1, sheetsPlan({"GD2"}));
    // The older reply arriving after the newer one does not overwrite the preview.
    harness.reply(0, sheetsPlan({"GD1"}));
    EXPECT_EQ(harness.sheet->preview().get(), sheetsPlan({"GD2"}));
    EXPECT_FALSE(harness.sheet->previewing().get());
  }
}

TEST(TriageSheets, ReferenceApplyNeedsAPlanWithSteps) {
  // The draft has padding; the planner sees only the trimmed "NRS GD1".
  ReferenceSheetHarness harness("  NRS GD1 ");
  // The initial draft is previewed without an edit.
  harness.pause();
  ASSERT_EQ(harness.asked, std::vector<std::string>{"NRS GD1"});
  // Apply is refused while the first request is still out.
  EXPECT_FALSE(harness.sheet->apply());
  // An empty plan has no steps, so it counts as not recognised.
  harness.reply(0, api::ReferencePlan{});
  EXPECT_EQ(harness.sheet->previewArea(), Area::notRecognised);
  EXPECT_FALSE(harness.sheet->apply());

  // A change only in padding still makes a new request, number 1.
  harness.type("  NRS GD1  ");
  harness.pause();
  // A planner answering with no plan also leaves Apply refused.
  harness.reply(1, std::nullopt);
  EXPECT_FALSE(harness.sheet->apply());

  harness.type("  NRS GD1 ");
  harness.pause();
  harness.reply(2, sheetsPlan({"GD1"}));
  // Apply hands over the text as typed, padding included, and finishes the sheet, so a second
  // apply and a cancel add nothing.
  EXPECT_TRUE(harness.sheet->apply());
  EXPECT_FALSE(harness.sheet->apply());
  harness.sheet->cancel();
  EXPECT_EQ(harness.handedOver, std::vector<std::string>{"apply [  NRS GD1 ]"});
}

TEST(TriageSheets, ReferenceClosingStopsThePreview) {
  ReferenceSheetHarness harness;
  harness.type("NRS GD1");
  harness.pause();
  harness.type("NRS GD2");
  // Cancelling with a timer pending cancels it, and later edits schedule nothing.
  harness.sheet->cancel();
  EXPECT_EQ(harness.handedOver, std::vector<std::string>{"cancel"});
  EXPECT_EQ(harness.timer->pending(), 0);
  harness.type("NRS GD3");
  EXPECT_EQ(harness.timer->pending(), 0);
  // A reply after the sheet has gone is dropped.
  harness.sheet.reset();
  // The reply for request 0 arrives after the sheet is destroyed, and no further request follows.
  harness.reply(0, sheetsPlan({"GD1"}));
  EXPECT_EQ(harness.asked.size(), 1u);
}

}  // namespace
}  // namespace orvale::app
