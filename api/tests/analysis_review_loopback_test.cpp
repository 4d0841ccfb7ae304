// Events, places, geography, markup, body text and promotion end to end through libcurl against
// the loopback fake.

#include <gtest/gtest.h>

#include <algorithm>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_analysis.hpp"

namespace orvale::api {
namespace {

// Fixture shared by both tests. Each item has one person and one place, and the third place,
// Atlantis, is the one no lookup resolves later. K1 gets three sections, the second with an empty
// date, which the promotion test relies on. After analysis the corpus is read four times before
// any test runs.
class AnalysisReviewLoopback : public ::testing::Test {
 protected:
  // Items and sections must exist before createCorpus names their keys, and analyseCorpus needs
  // the id that createCorpus returns, so this order cannot change.
  void SetUp() override {
    analysis.addItem("K1", "Letter to Babbage", "1843", {{"Ada Lovelace"}, {"London", "place"}});
    analysis.addItem("K2", "Reply from Turin", "1844", {{"Charles Babbage"}, {"Turin", "place"}});
    analysis.addItem("K3", "Notes from Atlantis", "1842", {{"Luigi Menabrea"}, {"Atlantis", "place"}});
    analysis.addSections("K1", {{"First letter", "1843-01"}, {"Second letter", ""}, {"Third letter", "1843-03"}});
    corpusId = client.createCorpus("Letters", {"K1", "K2", "K3"}, connection).id;
    client.analyseCorpus(corpusId, "standard", connection);
    for (int i = 0; i < 4; ++i) client.corpus(corpusId, connection);
  }

  // Members initialise in declaration order: analysis holds service, and client takes service's
  // base URL, so service must stay first.
  testkit::FakeService service;
  testkit::FakeAnalysis analysis{service};
  // The token provider always yields a token, so every call here reaches the fake.
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  const std::string connection = "p1";
  std::string corpusId;
};

TEST_F(AnalysisReviewLoopback, ReviewEventsAndPlaceThemOnAMap) {
  auto events = client.corpusEvents(corpusId, "", "", "", connection);
  ASSERT_EQ(events.events.size(), 3u);
  EXPECT_EQ(events.total, 3) << "counted by the client";
  EXPECT_EQ(events.undated, 3);
  EXPECT_TRUE(events.undatedEvents[0].verified) << "left to the default";
  EXPECT_EQ(events.undatedEvents[0].date.precision, "unknown");
  // A range from 1843 to 1844 keeps the K1 and K2 events and drops K3's 1842, so two remain.
  EXPECT_EQ(client.corpusEvents(corpusId, "1843", "1844", "", connection).events.size(), 2u);

  const AnalysisEvent& letter = events.events[0];
  // Rejecting an event returns the event and exactly one edit record aimed at it.
  auto rejected = client.updateEvent(letter.id, "rejected", std::nullopt, std::nullopt, connection);
  EXPECT_TRUE(rejected.event.isRejected());
  ASSERT_EQ(rejected.edits.size(), 1u);
  EXPECT_EQ(rejected.edits[0].targetId, letter.id);
  // Giving the first undated event a date takes the undated count from 3 to 2.
  auto redated = client.updateEvent(events.undatedEvents[0].id, std::nullopt, "1845", std::nullopt, connection);
  EXPECT_EQ(redated.event.date.text, "1845");
  EXPECT_EQ(client.corpusEvents(corpusId, "", "", "", connection).undated, 2);

  auto itemEvents = client.itemEvents("K2", 1, connection);
  EXPECT_TRUE(itemEvents.eventsRead) << "taken from read";
  EXPECT_EQ(itemEvents.events.size(), 2u);
  // Unit 0 is sent as a real unit rather than treated as absent, and it holds no events.
  EXPECT_TRUE(client.itemEvents("K2", 0, connection).events.empty()) << "unit 0 is a unit of its own";

  // With a limit of 2, two of the three unplaced places are proposed and one remains.
  auto proposals = client.lookupPlaces(corpusId, 2, connection);
  ASSERT_EQ(proposals.proposals.size(), 2u);
  EXPECT_EQ(proposals.remaining, 1);
  EXPECT_EQ(proposals.unplaced, 3) << "worked out by the client";
  // The lookup is a POST with neither a body nor a Content-Type header.
  auto lookup = service.requestsTo("/api/library/analysis/corpora/" + corpusId + "/places/lookup").at(0);
  EXPECT_TRUE(lookup.body.empty());
  EXPECT_FALSE(lookup.headers.get("Content-Type"));

  const PlaceProposal& london = proposals.proposals[0];
  ASSERT_TRUE(london.authority);
  EXPECT_EQ(london.authority->label, "London");
  auto linked = client.setEntityAuthority(london.entityId, london.authority->id, connection);
  EXPECT_EQ(linked.authority, london.authority);
  auto turin = proposals.proposals[1];
  client.setEntityAuthority(turin.entityId, turin.authority->id, connection);
  EXPECT_EQ(client.lookupPlaces(corpusId, 10, connection).proposals.size(), 1u) << "only Atlantis is left";

  // On the events layer the rejected London event drops out and the re-dated one stays. Only
  // Turin's event has a location, so two of three are unknown.
  auto geography = client.corpusGeography(corpusId, "", "", "events", connection);
  ASSERT_EQ(geography.items.size(), 3u) << "the rejected event is not on the map; the re-dated one is";
  EXPECT_EQ(geography.total, 3);
  auto located = std::count_if(geography.items.begin(), geography.items.end(),
                               [](const auto& record) { return record.isLocated(); });
  EXPECT_EQ(located, 1) << "Turin; London's event was rejected";
  EXPECT_EQ(geography.coverage.unknownLocation, 2);
  EXPECT_FALSE(geography.items[0].quote.empty());
  EXPECT_EQ(client.corpusGeography(corpusId, "", "", "all", connection).items.size(), 5u);

  // Passing nullopt removes the link. Turin becomes unknown, which takes unknownLocation from 2 to
  // 3.
  auto unlinked = client.setEntityAuthority(turin.entityId, std::nullopt, connection);
  EXPECT_FALSE(unlinked.authority);
  EXPECT_EQ(client.corpusGeography(corpusId, "", "", "events", connection).coverage.unknownLocation, 3);
}

TEST_F(AnalysisReviewLoopback, ReadAnItemsTextAndPromoteItsUnits) {
  auto markup = client.itemMarkup("K1", 1, connection);
  EXPECT_TRUE(markup.available);
  ASSERT_EQ(markup.mentions.size(), 2u);
  EXPECT_EQ(markup.entities.size(), 2u);

  std::string text;
  AnalysisBodyText slice;
  int slices = 0;
  // The text is read 16 characters at a time, and each offset is the length read so far, which is
  // valid because the text is ASCII. The 61-character text needs four reads, and hasMore is true
  // on the first three, so slices ends at 3. The cap of 20 stops an endless hasMore.
  do {
    slice = client.itemBodyText("K1", static_cast<std::int64_t>(text.size()), 16, connection);
    text += slice.text;
  } while (slice.hasMore && ++slices < 20);
  EXPECT_GT(slices, 2);
  EXPECT_EQ(text, "Letter to Babbage\nThis names Ada Lovelace.\nThis names London.");
  EXPECT_EQ(static_cast<std::int64_t>(text.size()), slice.totalChars);
  EXPECT_EQ(markup.charCount, slice.totalChars);
  // Mention offsets index the joined body text, so charStart finds the name.
  EXPECT_EQ(text.substr(*markup.mentions[0].charStart, 12), "Ada Lovelace");

  auto preview = client.promotePreview("K1", connection);
  ASSERT_EQ(preview.units.size(), 3u);
  EXPECT_EQ(preview.promotableCount, 3);
  EXPECT_FALSE(preview.catalogue);
  EXPECT_FALSE(preview.units[0].pageEnd);

  // nullopt promotes every unit without a catalogue record. Afterwards the preview counts all 3 as
  // already promoted.
  auto all = client.promoteUnits("K1", std::nullopt, false, connection);
  EXPECT_EQ(all.count, 3);
  EXPECT_FALSE(all.catalogue);
  EXPECT_EQ(client.promotePreview("K1", connection).alreadyCount, 3);

  // The second section has an empty date, so its catalogue attempt comes back as an error string
  // and no manuscript, while the third gets one. Promoting it again reuses the item key from the
  // first promotion.
  auto chosen = client.promoteUnits("K1", std::vector<std::string>{preview.units[1].id(), preview.units[2].id()}, true,
                                    connection);
  ASSERT_EQ(chosen.created.size(), 2u);
  ASSERT_TRUE(chosen.catalogue);
  EXPECT_EQ(chosen.created[0].catalogueError, "A catalogue record needs a date.") << "data, not a failure";
  EXPECT_FALSE(chosen.created[0].manuscriptId);
  EXPECT_TRUE(chosen.created[1].manuscriptId);
  EXPECT_EQ(chosen.created[1].itemKey, all.created[2].itemKey);
}

}  // namespace
}  // namespace orvale::api
