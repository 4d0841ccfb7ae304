// The corpus analysis endpoints end to end against the loopback fake.

#include <gtest/gtest.h>

#include <algorithm>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_analysis.hpp"

namespace orvale::api {
namespace {

using testkit::FakeAnalysis;
using testkit::FakeService;

// Each test gets a new fixture. The members are built in declaration order, so the service exists
// before the fake analysis and the client are built against it. SetUp then seeds three items, each
// with a year and the entities named in it.
class AnalysisLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // An entity entry with a second string carries that kind. Entries without one are counted as
    // people: the corpus of K1 and K2 later reports 3 people among 4 entities, and London is the
    // odd one out.
    analysis.addItem("K1", "Letter to Babbage", "1843", {{"Ada Lovelace"}, {"Charles Babbage"}, {"London", "place"}});
    // "A. Lovelace" is a separate entity from "Ada Lovelace", which is what makes the single merge
    // proposal appear later.
    analysis.addItem("K2", "Reply", "1844", {{"Charles Babbage"}, {"A. Lovelace"}});
    analysis.addItem("K3", "Notes", "1842", {{"Luigi Menabrea"}});
  }

  FakeService service;
  FakeAnalysis analysis{service};
  // The token provider always answers "tok", so every call in this fixture is signed in.
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  const std::string connection = "p1";
};

TEST_F(AnalysisLoopback, BuildAnalyseAndExploreACorpus) {
  auto created = client.createCorpus("Correspondence", {"K1"}, connection);
  EXPECT_EQ(created.itemCount, 1);
  ASSERT_EQ(client.corpora(connection).size(), 1u);
  EXPECT_TRUE(client.corpora().empty()) << "another connection's corpora are separate";

  // Trace of the item lists: the corpus starts as {K1}. Adding K2, K3 and GONE and removing K3
  // leaves K1, K2 and GONE, so the count is 3. GONE has no item in the fake, so it comes back as
  // the last member, flagged missing.
  auto detail = client.updateCorpusItems(created.id, {"K2", "K3", "GONE"}, {"K3"}, connection);
  EXPECT_EQ(detail.corpus.itemCount, 3);
  EXPECT_TRUE(detail.items.back().missing);
  EXPECT_EQ(client.updateCorpus(created.id, "Letters", "1842–1844", connection).description, "1842–1844");

  // Only K1 and K2 can run. GONE is left out of the estimate and reported as skipped when the
  // analysis starts.
  auto estimate = client.corpusEstimate(created.id, "standard", connection);
  EXPECT_EQ(estimate.toRun, 2);
  auto started = client.analyseCorpus(created.id, "standard", connection);
  EXPECT_EQ(started.queued, 2);
  ASSERT_EQ(started.skipped.size(), 1u);
  EXPECT_EQ(started.skipped[0].itemKey, "GONE");

  // The poll is capped at ten reads, so a run that never settles fails the expectation below
  // instead of looping forever. Because of short-circuiting, reads only grows while some run is
  // still active.
  int reads = 0;
  // A member without a run counts as inactive.
  auto anyActive = [](const CorpusDetail& d) {
    return std::any_of(d.items.begin(), d.items.end(), [](const auto& m) { return m.run && m.run->isActive(); });
  };
  do {
    detail = client.corpus(created.id, connection);
  } while (anyActive(detail) && ++reads < 10);
  EXPECT_FALSE(anyActive(detail));
  EXPECT_EQ(detail.corpus.analysedCount, 2);
  // items[0] is K1, the first key added to the corpus.
  EXPECT_EQ(detail.items[0].run->state, "done");

  auto payload = client.itemAnalysis("K1", connection);
  ASSERT_TRUE(payload.run);
  EXPECT_FALSE(payload.run->isActive());
  // K1 yields one unit, dated by its year text.
  ASSERT_EQ(payload.units.size(), 1u);
  EXPECT_EQ(payload.units[0].date.text, "1843");
  // K1 names three entities in the order they were seeded, so index 1 is Charles Babbage.
  ASSERT_EQ(payload.mentions.size(), 3u);
  auto evidence = client.entityEvidence(payload.mentions[1].entityId, connection);
  EXPECT_EQ(evidence.entity.name, "Charles Babbage");
  EXPECT_EQ(evidence.mentions.size(), 2u) << "named in both letters";
  // Each mention of the evidence embeds its unit.
  ASSERT_TRUE(evidence.mentions[0].unit);

  auto people = client.corpusEntities(created.id, "person", connection);
  // K1 and K2 together name Ada Lovelace, Charles Babbage, A. Lovelace and London. Three are
  // people, and the empty kind counts all four.
  EXPECT_EQ(people.total, 3);
  EXPECT_EQ(client.corpusEntities(created.id, "", connection).total, 4);
  auto timeline = client.corpusTimeline(created.id, connection);
  EXPECT_EQ(timeline.units.size(), 2u);
  auto network = client.corpusNetwork(created.id, connection);
  // There is one node per corpus entity: 4.
  EXPECT_EQ(network.nodes.size(), 4u);
  EXPECT_FALSE(network.edges.empty());

  auto proposals = client.corpusProposals(created.id, connection);
  ASSERT_EQ(proposals.size(), 1u);
  EXPECT_EQ(proposals[0].a.name, "Ada Lovelace");
  EXPECT_EQ(proposals[0].b.name, "A. Lovelace");
  // The first id is kept and the second dropped. Afterwards Ada Lovelace holds her K1 mention plus
  // the K2 mention of "A. Lovelace", which makes 2, and no proposal is left.
  client.mergeAnalysisEntities(proposals[0].a.id, proposals[0].b.id, connection);
  EXPECT_TRUE(client.corpusProposals(created.id, connection).empty());
  EXPECT_EQ(client.entityEvidence(proposals[0].a.id, connection).mentions.size(), 2u);

  client.deleteCorpus(created.id, connection);
  EXPECT_TRUE(client.corpora(connection).empty());
}

}  // namespace
}  // namespace orvale::api
