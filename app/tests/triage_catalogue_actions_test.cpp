/*
 * Exercises the catalogue actions of LibrarySelectionModel (creating a repository, locating it
 * from the selected photographs, applying or planning a reference, and adding a manuscript to the
 * library) against a fake HTTP service and catalogue. Each test builds a fresh harness that gives
 * the model a client and an upload target on connection "conn". It then runs an action whose
 * completion callback is expected before the call returns, and checks three things: the status
 * message it left, the requests the fake recorded, and the model's repositories, sessions and
 * assignment. Faults injected on a path show which step failed and what the model keeps
 * afterwards.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_catalogue.hpp"
#include "orvale/testing/fake_service.hpp"
#include "triage_test_support.hpp"

namespace orvale::app {
namespace {

using namespace testkit;
using Fault = orvale::testkit::FakeService::Fault;

// A model whose client speaks to a fake catalogue of connection "conn".
struct CatalogueActionsHarness {
  // Declared before the catalogue because members are built in declaration order and the catalogue
  // is constructed from this service.
  orvale::testkit::FakeService service;
  orvale::testkit::FakeCatalogue catalogue{service};
  TriageHarness triage;
  // Bound after triage is built, so it refers to the model that TriageHarness owns.
  LibrarySelectionModel& model = *triage.model;
  // The client talks to the fake's base URL, and its token provider always answers "tok".
  std::shared_ptr<api::OrvaleClient> client = std::make_shared<api::OrvaleClient>(
      service.baseURL(), api::OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); });

  // Without both a client and a target the actions send nothing (see the last test), so every
  // harness starts with both.
  CatalogueActionsHarness() {
    model.setClient(client);
    model.setTarget(uploadTarget("conn"));
  }

  // Runs an action to its end (the work runs at once) and gives the status it left.
  std::optional<std::string> run(const std::function<void(LibrarySelectionModel::Done)>& action) {
    // EXPECT_TRUE then fails the test if the action returned without calling back, since no later
    // work would ever run it.
    bool done = false;
    action([&] { done = true; });
    EXPECT_TRUE(done);
    return model.statusMessage().get();
  }

  // Lists each recorded request as "METHOD path", in the order the fake recorded them.
  std::vector<std::string> paths() const {
    std::vector<std::string> sent;
    for (const auto& r : service.requests()) sent.push_back(r.method + " " + r.path);
    return sent;
  }

  // Looks the title up in the model's current list and throws rather than handing back a reference
  // to nothing.
  const api::CatalogueRepository& repository(const std::string& title) const {
    for (const auto& r : model.repositories().get())
      if (r.title == title) return r;
    throw std::logic_error("no repository " + title);
  }
};

// Wraps text in an optional so it compares directly with what run() returns.
std::optional<std::string> status(const std::string& text) { return text; }

TEST(TriageCatalogueActions, CreateRepository) {
  CatalogueActionsHarness harness;
  auto& model = harness.model;
  // A title of whitespace only is refused before any request, and leaves no status.
  EXPECT_EQ(harness.run([&](auto done) { model.createRepository(" \n\t", "", false, done); }), std::nullopt);
  EXPECT_TRUE(harness.service.requests().empty());

  // Title and reference code are trimmed before sending ("  Abbey Library \n" becomes "Abbey
  // Library", " AL " becomes "AL"), and the connection comes from the target.
  EXPECT_EQ(harness.run([&](auto done) { model.createRepository("  Abbey Library \n", " AL ", false, done); }),
            status("Created Abbey Library. Select photographs taken there, then locate it."));
  const auto created = harness.service.requestsTo("/api/catalogue/nodes");
  ASSERT_EQ(created.size(), 1u);
  const auto body = nlohmann::json::parse(created[0].body);
  EXPECT_EQ(body["title"], "Abbey Library");
  EXPECT_EQ(body["reference_code"], "AL");
  EXPECT_EQ(body["connection_id"], "conn");
  EXPECT_EQ(model.repositories().get().size(), 1u);

  // Asked to locate it with nothing selected: created, then the locate message.
  EXPECT_EQ(harness.run([&](auto done) { model.createRepository("Cathedral", "", true, done); }),
            status("None of the selected photographs carry GPS."));
  EXPECT_EQ(model.repositories().get().size(), 2u);

  // A 500 on the node request fails the creation.
  harness.service.inject("/api/catalogue/nodes", Fault::withStatus(500));
  auto failed = harness.run([&](auto done) { model.createRepository("Third", "", false, done); });
  ASSERT_TRUE(failed);
  // rfind(prefix, 0) == 0 is a starts-with check. The next line requires some error text after the
  // prefix.
  EXPECT_EQ(failed->rfind("Could not create the repository: ", 0), 0u) << *failed;
  EXPECT_GT(failed->size(), std::string("Could not create the repository: ").size());
}

TEST(TriageCatalogueActions, LocateFromTheSelection) {
  CatalogueActionsHarness harness;
  auto& model = harness.model;
  harness.catalogue.addRepository("Abbey", "", "conn");
  model.reloadLocations();
  const Date start = utcDate(2024, 5, 1, 10);
  // a and b carry GPS close together, c has none, and d comes two hours later at 10, 10.
  harness.triage.show({triageAsset("a", start, 48.1234567, 11.1), triageAsset("b", start, 48.2, 11.3000004),
                       triageAsset("c", start), triageAsset("d", start + std::chrono::hours(2), 10, 10)});
  model.setRadiusKm(20);
  // The unmatched bucket's sessions then begin at indices 0, 1 and 3; the one at 1 is the start
  // asked for here.
  model.startSessionHere(1);
  ASSERT_EQ(model.boundariesByBucket().at(std::nullopt), (std::vector<std::int64_t>{0, 1, 3}));
  model.setSelection({"a", "b", "c"});

  // The point is the plain mean of the coordinates that exist: (48.1234567 + 48.2) / 2 =
  // 48.16172835, shown as 48.16173. The message still counts all 3 selected photographs, c
  // included.
  const double latitude = (48.1234567 + 48.2) / 2;
  const double longitude = (11.1 + 11.3000004) / 2;
  EXPECT_EQ(harness.run([&](auto done) { model.locate(harness.repository("Abbey"), done); }),
            status("Abbey located at 48.16173, 11.20000 from 3 photograph(s)."));
  // The authority request carries the exact doubles, with the repository title as its label.
  const auto authority = nlohmann::json::parse(harness.service.requestsTo("/api/catalogue/authorities").at(0).body);
  EXPECT_EQ(authority["latitude"].get<double>(), latitude);
  EXPECT_EQ(authority["longitude"].get<double>(), longitude);
  EXPECT_EQ(authority["label"], "Abbey");
  // Reloaded and regrouped afresh: the selected ones now belong to the located archive.
  ASSERT_EQ(model.targets().get().size(), 1u);
  EXPECT_EQ(model.sessions().get().at(0)->title, "Abbey");
  // Only a and b moved to Abbey. c, with no GPS, stays unmatched beside d, so that bucket's
  // sessions now begin at 0 and 1.
  EXPECT_EQ(model.sessions().get().at(0)->assets.size(), 2u);
  EXPECT_EQ(model.boundariesByBucket().at(std::nullopt), (std::vector<std::int64_t>{0, 1}));

  // A failure of the second request names the failed step.
  const auto before = model.sessions().get();
  const std::string describePath = "/api/catalogue/describe/node/" + harness.repository("Abbey").id;
  // The authority request still succeeds; only the describe step that follows it fails.
  harness.service.inject(describePath, Fault::withStatus(500));
  auto failed = harness.run([&](auto done) { model.locate(harness.repository("Abbey"), done); });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->rfind("Could not save the location: ", 0), 0u) << *failed;
  // On failure nothing is reloaded, so the grouping is exactly as before.
  EXPECT_EQ(model.sessions().get(), before);
  // Cleared so that the next fault is the only one in play.
  harness.service.clearFaults();

  // A failure of the first request gives the same prefix.
  harness.service.inject("/api/catalogue/authorities", Fault::withStatus(503));
  failed = harness.run([&](auto done) { model.locate(harness.repository("Abbey"), done); });
  EXPECT_EQ(failed->rfind("Could not save the location: ", 0), 0u) << *failed;
}

TEST(TriageCatalogueActions, TheLocatedCountReadsRightForOne) {
  // Zero photographs gives the GPS message, one gives the singular "photograph", and more give
  // "photograph(s)".
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "None of the selected photographs carry GPS."},
      {1, "Abbey located at 48.50000, 11.50000 from 1 photograph."},
      {2, "Abbey located at 48.50000, 11.50000 from 2 photograph(s)."},
  };
  for (const auto& [count, text] : cases) {
    SCOPED_TRACE(count);
    // A fresh harness per case keeps requests and catalogue state from carrying over.
    CatalogueActionsHarness harness;
    auto& model = harness.model;
    harness.catalogue.addRepository("Abbey", "", "conn");
    model.reloadLocations();
    std::vector<LibraryAsset> assets;
    std::unordered_set<std::string> selected;
    for (int i = 0; i < count; ++i) {
      assets.push_back(triageAsset("p" + std::to_string(i), utcDate(2024, 5, 1, 10), 48.5, 11.5));
      selected.insert(assets.back().localIdentifier);
    }
    harness.triage.show(assets);
    model.setSelection(selected);
    EXPECT_EQ(harness.run([&](auto done) { model.locate(harness.repository("Abbey"), done); }), status(text));
  }
}

TEST(TriageCatalogueActions, ApplyReference) {
  CatalogueActionsHarness harness;
  auto& model = harness.model;
  // The last comma-separated part becomes the shelfmark of the assignment.
  EXPECT_EQ(harness.run([&](auto done) { model.applyReference("Abbey, Psalters, MS 7", done); }),
            status("Filed under Abbey MS 7."));
  ASSERT_TRUE(model.assignment().get());
  EXPECT_EQ(model.assignment().get()->shelfmark, "MS 7");

  // Applied again, the manuscript is only reused: the assignment is cleared.
  EXPECT_EQ(harness.run([&](auto done) { model.applyReference("Abbey, Psalters, MS 7", done); }),
            status("Catalogued Abbey, Psalters, MS 7, but could not select it — reopen to file these under it."));
  EXPECT_EQ(model.assignment().get(), std::nullopt);

  // A created manuscript listed under another id is found by its reference code.
  harness.service.reply("POST", "/api/catalogue/reference/apply", 200,
                        R"({"nodes_created":0,"manuscripts_created":1,"reused":1,"node_id":"n",)"
                        R"("manuscripts":[{"id":"elsewhere","reference_code":"MS 7"}],"existing_manuscripts":[]})");
  EXPECT_EQ(harness.run([&](auto done) { model.applyReference("Abbey, MS 7", done); }),
            status("Filed under Abbey MS 7."));

  harness.service.inject("/api/catalogue/reference/apply", Fault::withStatus(500));
  auto failed = harness.run([&](auto done) { model.applyReference("Abbey, MS 8", done); });
  EXPECT_EQ(failed->rfind("Could not create Abbey, MS 8: ", 0), 0u) << *failed;
  // A failed apply leaves the assignment from the earlier success in place.
  EXPECT_TRUE(model.assignment().get());
}

TEST(TriageCatalogueActions, PlanReference) {
  CatalogueActionsHarness harness;
  std::optional<api::ReferencePlan> plan;
  bool answered = false;
  // The answer arrives before planReference returns, as answered shows.
  harness.model.planReference("Abbey, MS 1", [&](auto p) {
    plan = p;
    answered = true;
  });
  ASSERT_TRUE(answered);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->creates.manuscripts, 1);
  harness.service.inject("/api/catalogue/reference/plan", Fault::withStatus(500));
  harness.model.planReference("Abbey, MS 1", [&](auto p) { plan = p; });
  // On a failed plan the callback gets nullopt and no status message is set.
  EXPECT_EQ(plan, std::nullopt);
  EXPECT_EQ(harness.model.statusMessage().get(), std::nullopt);
}

TEST(TriageCatalogueActions, CreateReference) {
  CatalogueActionsHarness harness;
  auto& model = harness.model;
  const auto abbey = harness.catalogue.addRepository("Abbey", "", "conn");
  // The manuscript has an empty title and shelfmark; the next one is titled and shelved, giving
  // the two rows checked below.
  const auto untitled = harness.catalogue.addManuscript(abbey, "", "", "conn");
  const auto psalter = harness.catalogue.addManuscript(abbey, "Psalter", "MS 3", "conn");
  model.reloadLocations();
  const auto rows = model.allManuscripts();
  ASSERT_EQ(rows.size(), 2u);

  // An empty title is sent and reported as "(untitled)", with the repository title as the item's
  // archive.
  EXPECT_EQ(harness.run([&](auto done) { model.createReference(rows[0], done); }),
            status("Added (untitled) to your library."));
  const auto item = nlohmann::json::parse(harness.service.requestsTo("/api/library/items").at(0).body);
  EXPECT_EQ(item["fields"]["title"], "(untitled)");
  EXPECT_EQ(item["fields"]["archive"], "Abbey");
  ASSERT_TRUE(model.assignment().get());
  EXPECT_EQ(model.assignment().get()->id, untitled);
  EXPECT_FALSE(model.assignment().get()->itemKey.empty());
  // The new item key flows into the effective target through the assignment.
  EXPECT_EQ(model.effectiveTarget().itemKey, model.assignment().get()->itemKey);

  // A manuscript that already has an item key gets no second library item, as the unchanged count
  // on the next line shows.
  EXPECT_EQ(harness.run([&](auto done) { model.createReference(model.allManuscripts()[0], done); }),
            status("(untitled) is already in your library."));
  EXPECT_EQ(harness.service.requestsTo("/api/library/items").size(), 1u);

  // The attachment fails: the created item stays, nothing is reloaded.
  harness.service.inject("/api/catalogue/manuscripts/" + psalter, Fault::withStatus(500));
  const auto listings = harness.service.requestsTo("/api/catalogue/repositories").size();
  auto failed = harness.run([&](auto done) { model.createReference(rows[1], done); });
  EXPECT_EQ(failed->rfind("Could not create the reference: ", 0), 0u) << *failed;
  EXPECT_EQ(harness.service.requestsTo("/api/library/items").size(), 2u);
  EXPECT_EQ(harness.service.requestsTo("/api/catalogue/repositories").size(), listings);
  // The manuscript kept no item key, the listing was not fetched again, and the assignment still
  // names the earlier manuscript.
  EXPECT_EQ(harness.catalogue.itemKeyOf(psalter, "conn"), std::optional<std::string>(""));
  EXPECT_EQ(model.assignment().get()->id, untitled);
}

TEST(TriageCatalogueActions, NothingIsSentWithoutAClientOrATarget) {
  for (bool withClient : {false, true}) {
    CatalogueActionsHarness harness;
    auto& model = harness.model;
    harness.catalogue.addRepository("Abbey", "", "conn");
    model.reloadLocations();
    const auto repository = harness.repository("Abbey");
    const auto sent = harness.service.requests().size();
    if (withClient) {
      // Keeps the client but drops the target.
      model.setTarget(std::nullopt);
    } else {
      // Keeps the target but drops the client.
      model.setClient(nullptr);
    }
    model.setSelection({"x"});
    // A default row with no id, for the create-reference call.
    const auto manuscript = api::CatalogueManuscriptRow{};
    harness.run([&](auto done) { model.createRepository("New", "", true, done); });
    harness.run([&](auto done) { model.locate(repository, done); });
    harness.run([&](auto done) { model.applyReference("Abbey, MS 1", done); });
    harness.run([&](auto done) { model.createReference(manuscript, done); });
    bool planned = false;
    // planned becomes true only if the plan callback is answered with nullopt.
    model.planReference("Abbey, MS 1", [&](auto plan) { planned = !plan; });
    EXPECT_TRUE(planned);
    EXPECT_EQ(harness.service.requests().size(), sent);
    // The refusals are silent, and no status message is set.
    EXPECT_EQ(model.statusMessage().get(), std::nullopt);
  }
}

}  // namespace
}  // namespace orvale::app
