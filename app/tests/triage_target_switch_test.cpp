// Service calls made for one target whose answers come after the window has moved to another:
// the answers are dropped, and whoever waits for the call is still told it has ended.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/fake_service.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;

// A model over two connections' catalogues whose off-main work waits until the test runs it, so
// an answer for the first connection can be held until the model has moved to the second.
struct SwitchHarness {
  orvale::testkit::FakeService service;
  orvale::testkit::FakeCatalogue catalogue{service};
  std::shared_ptr<FakeTriageLibrary> library = std::make_shared<FakeTriageLibrary>();
  QueuedWork work;
  std::shared_ptr<api::OrvaleClient> client = std::make_shared<api::OrvaleClient>(
      service.baseURL(), api::OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); });
  std::shared_ptr<LibrarySelectionModel> model;
  std::string abbey = catalogue.addRepository("Abbey", "", "A");
  std::string psalter = catalogue.addManuscript(abbey, "Psalter", "MS 3", "A");

  SwitchHarness() {
    catalogue.addRepository("Priory", "", "B");
    // Two photographs taken at the abbey, a minute apart.
    for (int i = 0; i < 2; ++i)
      library->assets.push_back(triageAsset("a" + std::to_string(i), utcDate(2024, 5, 9, 10, i), 48.1, 11.5));
    model = std::make_shared<LibrarySelectionModel>(
        utcDate(2024, 5, 9), utcDate(2024, 5, 10),
        TriageEnvironment{.library = library,
                          .offMainThread = work.executor(),
                          .now = [] { return utcDate(2024, 5, 10); },
                          .calendar = *photos::Calendar::inTimeZone("UTC"),
                          .timer = std::make_shared<ManualTimer>(),
                          .loadExclusions =
                              [](const UploadTarget& target, api::OrvaleClient&) {
                                return std::unordered_set<std::string>{"imported-for-" + target.connectionId};
                              }});
    model->setClient(client);
    model->setTarget(uploadTarget("A"));
    model->refresh();
    model->reloadLocations();
    work.runAll();
    model->setSelection({"a0", "a1"});
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& repository : model->repositories().get()) out.push_back(repository.title);
    return out;
  }
};

TEST(TriageTargetSwitch, AnswersForThePreviousTargetNeverLand) {
  using Action = std::function<void(SwitchHarness&, LibrarySelectionModel::Done)>;
  const struct {
    const char* name;
    Action start;
  } cases[] = {
      {"locations", [](SwitchHarness& h, auto done) { h.model->reloadLocations(done); }},
      {"exclusions", [](SwitchHarness& h, auto done) { h.model->reloadExclusions(done); }},
      {"create repository", [](SwitchHarness& h, auto done) { h.model->createRepository("Chapter", "", true, done); }},
      {"locate", [](SwitchHarness& h, auto done) { h.model->locate(h.model->repositories().get().at(0), done); }},
      {"apply reference", [](SwitchHarness& h, auto done) { h.model->applyReference("Abbey, MS 7", done); }},
      {"create reference",
       [](SwitchHarness& h, auto done) { h.model->createReference(h.model->allManuscripts().at(0), done); }},
      {"plan reference",
       [](SwitchHarness& h, auto done) {
         h.model->planReference("Abbey, MS 9", [done](std::optional<api::ReferencePlan> plan) {
           EXPECT_EQ(plan, std::nullopt) << "a plan of the first connection's catalogue";
           done();
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwitchHarness h;
    ASSERT_EQ(h.titles(), std::vector<std::string>{"Abbey"});
    ASSERT_EQ(h.model->excludedLocals(), std::unordered_set<std::string>{});
    int ended = 0;
    c.start(h, [&ended] { ++ended; });
    ASSERT_EQ(h.work.size(), 1u);

    // The window moves to connection B, whose catalogue answers first.
    h.model->setTarget(uploadTarget("B"));
    h.model->setAssignment(std::nullopt);
    h.model->setStatusMessage(std::nullopt);
    h.model->reloadExclusions();
    h.model->reloadLocations();
    h.work.run(1);
    h.work.run(1);
    ASSERT_EQ(h.titles(), std::vector<std::string>{"Priory"});

    // Then the answer for A.
    h.work.runAll();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(h.titles(), std::vector<std::string>{"Priory"});
    EXPECT_EQ(h.model->excludedLocals(), std::unordered_set<std::string>{"imported-for-B"});
    EXPECT_EQ(h.model->statusMessage().get(), std::nullopt);
    EXPECT_EQ(h.model->assignment().get(), std::nullopt);
    EXPECT_TRUE(h.model->targets().get().empty());
  }
}

TEST(TriageTargetSwitch, TheSameTargetSetAgainKeepsItsAnswers) {
  SwitchHarness h;
  h.model->reloadExclusions();
  h.model->setTarget(uploadTarget("A"));
  h.work.runAll();
  EXPECT_EQ(h.model->excludedLocals(), std::unordered_set<std::string>{"imported-for-A"});
}

}  // namespace
}  // namespace orvale::app
