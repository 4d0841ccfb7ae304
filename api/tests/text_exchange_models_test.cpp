// How exchanged-text replies decode, with their defaults, and the values derived from them.

#include "orvale/api/text_exchange_models.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "decoding_table.hpp"

namespace orvale::api {
namespace {

// Decodes exchanged-text replies and the types that come with them through table rows. Each row
// holds a name, the input text, and either the expected value or nullopt when decoding must throw.
// The file then checks the key order that encoding writes and that an encoded text round-trips. It
// ends with the values derived from a text: the title, page links, match status and link expiry.
TEST(TextExchangeModels, RepliesDecodeWithTheirDefaults) {
  ExchangedText onlyId{.id = "T1"};
  tests::expectDecoding<ExchangedText>({
      {"only an id: revision 1, head 1", R"({"id":"T1"})", onlyId},
      {"revision 4 without head: head 4", R"({"id":"T1","revision":4})",
       ExchangedText{.id = "T1", .revision = 4, .head = 4}},
      {"a null head is the revision", R"({"id":"T1","revision":4,"head":null})",
       ExchangedText{.id = "T1", .revision = 4, .head = 4}},
      {"a head of its own", R"({"id":"T1","revision":4,"head":6})",
       ExchangedText{.id = "T1", .revision = 4, .head = 6}},
      {"no id", R"({"revision":1})", std::nullopt},
      {"a revision as text", R"({"id":"T1","revision":"2"})", std::nullopt},
      {"upstream as a list", R"({"id":"T1","upstream":[]})", std::nullopt},
      {"a page with an ordinal as text", R"({"id":"T1","pages":[{"ordinal":"1"}]})", std::nullopt},
  });
  // onlyId has revision 1 and head 1, so it is the latest. Head 6 over revision 4 is not.
  EXPECT_TRUE(onlyId.isLatest());
  EXPECT_FALSE((ExchangedText{.id = "T1", .revision = 4, .head = 6}).isLatest());

  tests::expectDecoding<TeiAlignment>({
      {"an empty object: revision 0", "{}", TeiAlignment{}},
      {"a line whose confidence is text fails the alignment", R"({"lines":[{"confidence":"high"}]})", std::nullopt},
  });
  tests::expectDecoding<ExchangedTextList>({
      {"no items", "{}", std::nullopt},
      {"an empty list", R"({"items":[]})", ExchangedTextList{}},
      {"a summary's defaults", R"({"items":[{"id":"a"}]})", ExchangedTextList{{{"a", "", 1}}}},
      {"a summary without an id fails the list", R"({"items":[{"id":"a"},{"title":"b"}]})", std::nullopt},
  });
  tests::expectDecoding<EstcCollectionImport>({
      {"no corpus", R"({"collection_key":"C"})", std::nullopt},
      {"defaults", R"({"corpus_id":"cp"})", EstcCollectionImport{"cp", "", {}}},
  });
  auto page = decodeJSON<ExchangedTextPage>(R"({"ordinal":3,"id":"pb-7"})");
  // id() returns the ordinal, 3, while the reply's "id" key lands in pageId.
  EXPECT_EQ(page.id(), 3);
  EXPECT_EQ(page.pageId, "pb-7");
}

TEST(TextExchangeModels, EncodingFollowsTheKeyLists) {
  // The positional fields run id, item key, revision, head, TEI, upstream, page map, pages. The
  // encoded keys follow their own list, which puts item_key and page_map last.
  ExchangedText text{
      "T1", "K1", 2, 3, "<TEI/>", {{"title", JSONValue::string("Hours")}}, {{1, "S", 9}}, {{1, "1r", "#f1", "pb1"}}};
  EXPECT_EQ(encodeJSON(text), R"({"id":"T1","revision":2,"head":3,"tei":"<TEI/>","upstream":{"title":"Hours"},)"
                              R"("pages":[{"ordinal":1,"label":"1r","facs":"#f1","id":"pb1"}],"item_key":"K1",)"
                              R"("page_map":[{"ordinal":1,"canvas":9,"source_key":"S"}]})");
  EXPECT_EQ(decodeJSON<ExchangedText>(encodeJSON(text)), text);
  // Positionally these are text id, revision, ordinal, source key, canvas, unmatched words and
  // lines. The encoding puts text_id, source_key and unmatched_words after lines.
  TeiAlignment alignment{"T1", 2, 1, "S", 9, 4, {{"l1", "matched", 0.5, "In principio"}}};
  EXPECT_EQ(encodeJSON(alignment),
            R"({"revision":2,"ordinal":1,"canvas":9,"lines":[{"status":"matched","confidence":0.5,)"
            R"("quote":"In principio","line_id":"l1"}],"text_id":"T1","source_key":"S","unmatched_words":4})");
  EXPECT_EQ(encodeJSON(ExchangedTextSummary{"a", "b", 7}), R"({"id":"a","title":"b","revision":7})");
  EXPECT_EQ(encodeJSON(TemporaryPageLink{"u", 9}), R"({"url":"u","expires_at":9})");
  EXPECT_EQ(encodeJSON(EstcCollectionImport{"cp", "C", {"K1"}}),
            R"({"corpus_id":"cp","collection_key":"C","item_keys":["K1"]})");
}

TEST(TextExchangeModels, DerivedValues) {
  const std::vector<std::pair<std::string, std::string>> titles = {
      {R"({"title":"Hours"})", "Hours"}, {R"({"title":3})", ""},    {R"({"title":true})", ""}, {R"({"title":{}})", ""},
      {R"({"title":["a"]})", ""},        {R"({"title":null})", ""}, {R"({"name":"x"})", ""},
  };
  for (const auto& [upstream, title] : titles)
    EXPECT_EQ(decodeJSON<ExchangedText>(R"({"id":"T","upstream":)" + upstream + "}").title(), title) << upstream;

  ExchangedText text{.id = "T", .pageMap = {{2, "A", 1}, {3, "B", 5}, {3, "C", 6}}};
  // Two entries have ordinal 3. The first, with source B and canvas 5, is the one returned.
  EXPECT_EQ(text.link(3), (ExchangedTextPageLink{3, "B", 5}));
  EXPECT_FALSE(text.link(4));

  // isMatched accepts exactly "matched" and "proposed", letter case included.
  for (const auto& [status, matched] : std::vector<std::pair<std::string, bool>>{{"matched", true},
                                                                                 {"proposed", true},
                                                                                 {"", false},
                                                                                 {"Matched", false},
                                                                                 {"Proposed", false},
                                                                                 {"unmatched", false}})
    EXPECT_EQ((TeiAlignmentLine{"l", status, 0, ""}).isMatched(), matched) << status;

  using Clock = std::chrono::system_clock;
  // A missing expires_at defaults to 0, which is the clock's epoch.
  EXPECT_EQ(decodeJSON<TemporaryPageLink>("{}").expires(), Clock::from_time_t(0));
  EXPECT_EQ((TemporaryPageLink{"u", 0}).expires(), Clock::from_time_t(0));
  EXPECT_EQ((TemporaryPageLink{"u", 1700000000}).expires(), Clock::from_time_t(1700000000));
  // The seconds-to-time conversion clamps to the clock's range instead of wrapping. INT64_MAX
  // gives the largest time point and INT64_MIN the smallest.
  EXPECT_EQ((TemporaryPageLink{"u", INT64_MAX}).expires(), Clock::time_point::max()) << "no overflow";
  EXPECT_EQ((TemporaryPageLink{"u", INT64_MIN}).expires(), Clock::time_point::min());
}

}  // namespace
}  // namespace orvale::api
