// Reading documents and sequences end to end through libcurl against the loopback fake.

#include <gtest/gtest.h>

#include <algorithm>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_analysis.hpp"

namespace orvale::api {
namespace {

// Runs the reading client calls over real HTTP against the loopback fake service, which is loaded
// with three items and the names each mentions. K1 names four people or places, K2 and K3 name one
// each. Each test first creates and analyses a corpus of all three items through analysedCorpus,
// then reads through the client: one document window by window, or a sequence for each kind of
// address. The members are declared service, analysis, client, so both the fake analysis and the
// client are built after the service they use. The token provider returns "tok" every time, and
// every call passes connection "p1".
class ReadingLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    analysis.addItem("K1", "Letter to Babbage", "1843",
                     {{"Ada Lovelace"}, {"Charles Babbage"}, {"London", "place"}, {"Luigi Menabrea"}});
    analysis.addItem("K2", "Reply from Babbage", "1844", {{"Charles Babbage"}});
    analysis.addItem("K3", "Notes", "1842", {{"Luigi Menabrea"}});
  }

  // A corpus of all three items, analysed to the end.
  std::string analysedCorpus() {
    auto corpus = client.createCorpus("Letters", {"K1", "K2", "K3"}, connection);
    client.analyseCorpus(corpus.id, "standard", connection);
    // Four status reads follow the start of analysis; the tests rely on the fake reporting the
    // analysis as finished by the time these reads are done.
    for (int i = 0; i < 4; ++i) client.corpus(corpus.id, connection);
    return corpus.id;
  }

  testkit::FakeService service;
  testkit::FakeAnalysis analysis{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
  const std::string connection = "p1";
};

TEST_F(ReadingLoopback, ReadADocumentWindowByWindow) {
  analysedCorpus();
  std::vector<ReadingDocumentBlock> blocks;
  ReadingDocument window;
  int windows = 0;
  do {
    // Each request starts at the number of blocks gathered so far and asks for two blocks, and the
    // reply must echo that start as its offset.
    window = client.readingDocument("K1", std::nullopt, "", static_cast<std::int64_t>(blocks.size()), 2, connection);
    EXPECT_EQ(window.offset, static_cast<std::int64_t>(blocks.size()));
    blocks.insert(blocks.end(), window.blocks.begin(), window.blocks.end());
  } while (window.hasMore && ++windows < 10);
  EXPECT_EQ(windows, 2) << "five blocks in windows of two";
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(window.totalBlocks, 5);
  EXPECT_EQ(blocks[0].kind, "h");
  EXPECT_EQ(blocks[1].kind, "p") << "left for the client's default";
  for (const auto& block : blocks) {
    std::string text;
    // Each block's inline spans, flattened and joined, must equal the block's text.
    for (const auto& span : block.inlines) text += span.plainText();
    EXPECT_EQ(text, block.text);
  }
  ASSERT_TRUE(window.source);
  EXPECT_EQ(ReadingRules::fileNote(*window.source),
            "Read from K1.pdf \u00B7 text recognised from the scan, so expect misreadings");
  ASSERT_TRUE(window.unit);
  // The overlay carries K1's analysis: four names give four mentions and four entities.
  EXPECT_EQ(window.mentions.size(), 4u);
  EXPECT_EQ(window.entities.size(), 4u);
}

TEST_F(ReadingLoopback, ReadASequenceForEachKindOfAddress) {
  std::string corpusId = analysedCorpus();

  // The count of entries for an item address comes from the client, not from the reply.
  auto item = client.readingSequence(ReadingAddress::item("K2"), connection);
  EXPECT_EQ(item.kind, "item");
  ASSERT_EQ(item.entries.size(), 1u);
  EXPECT_EQ(item.total, 1) << "counted by the client";
  EXPECT_EQ(item.entries[0].title, "Reply from Babbage");
  EXPECT_TRUE(item.entries[0].readable());

  // The missing key "GONE" keeps its middle place; it has no source and an unknown date.
  auto selection = client.readingSequence(ReadingAddress::selection({"K3", "GONE", "K1"}), connection);
  ASSERT_EQ(selection.entries.size(), 3u);
  EXPECT_EQ(selection.entries[0].itemKey, "K3");
  EXPECT_FALSE(selection.entries[1].readable()) << "not in the library";
  EXPECT_EQ(selection.entries[1].date.precision, "unknown");
  EXPECT_EQ(selection.entries[2].date.printed(), "1843");

  // Babbage's entity id is taken from K2's first mention. Filtering the corpus by that entity at
  // unit grain gives one unit from K1 and one from K2.
  auto babbage = client.itemAnalysis("K2", connection).mentions.at(0).entityId;
  auto units = client.readingSequence(ReadingAddress::corpus({corpusId, ReadingCorpusAddress::Grain::unit, babbage}),
                                      connection);
  ASSERT_EQ(units.entries.size(), 2u);
  EXPECT_EQ(units.entries[0].kind, "unit");
  EXPECT_EQ(units.entries[0].unit, 1);
  EXPECT_EQ(units.entries[1].itemKey, "K2");

  LibraryQuery query;
  query.q = "Babbage";
  // start is set so the test can check it is dropped from the sequence request.
  query.start = 100;
  auto library = client.readingSequence(ReadingAddress::library(query), connection);
  ASSERT_EQ(library.entries.size(), 2u);
  EXPECT_EQ(library.entries[0].itemKey, "K1");
  auto sent = service.requestsTo("/api/library/reading/sequence").back().query;
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto& item) { return item.name == "start"; }))
      << "a sequence is never paged";
}

}  // namespace
}  // namespace orvale::api
