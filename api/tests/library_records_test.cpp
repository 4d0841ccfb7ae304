// Item records and their detail rows, bibliography entries, note replies and the citation graph.

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/library_graph.hpp"
#include "orvale/api/library_records.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;

// Checks the decoding, encoding and derived views of the library's record types. LibraryItemRecord
// decodes leniently: a key that is missing, null or of the wrong type falls back to its default on
// its own, while good keys beside it still load; only a non-object fails. BibliographyEntry and
// NoteCreated also default missing keys but fail on a wrong type. LibraryGraph is checked with
// every key listed as required at each level, and it round-trips to the same text. details() and
// isEstcEdition() are checked as functions of the record's fields alone.
TEST(LibraryItemRecordModel, EachKeyFallsBackOnItsOwn) {
  LibraryItemRecord empty{};
  LibraryItemRecord some{};
  some.key = "K";
  // The identifiers are read under capital keys ("DOI", "ISBN"), which is why a lower-case "doi"
  // leaves this field empty.
  some.doi = "10.1/x";
  some.tags = {"a"};
  some.numChildren = 3;
  expectDecoding<LibraryItemRecord>({
      {"empty object", "{}", empty},
      {"volume as a number", R"({"volume":12})", empty},
      {"tags as text", R"({"tags":"a"})", empty},
      {"numChildren as text", R"({"numChildren":"3"})", empty},
      {"lower-case doi ignored", R"({"doi":"10.1/x"})", empty},
      {"nulls", R"({"key":null,"title":null,"tags":null,"numChildren":null})", empty},
      {"good keys beside bad ones", R"({"key":"K","DOI":"10.1/x","tags":["a"],"numChildren":3,"title":7,"ISBN":[]})",
       some},
      {"a list is no record", "[]", std::nullopt},
      {"text is no record", R"("K")", std::nullopt},
  });
}

TEST(LibraryItemRecordModel, DetailsListFilledFieldsInTheirFixedOrder) {
  LibraryItemRecord record{};
  // A default record has no detail rows.
  EXPECT_TRUE(record.details().empty());
  record.url = "https://example.org";
  record.publisher = "Press";
  // Title, abstract and numChildren never become rows, even when filled.
  record.title = "Not a row";
  record.abstractNote = "Not a row either";
  record.numChildren = 4;
  EXPECT_EQ(record.details(), (std::vector<LibraryItemDetail>{{"Publisher", "Press"}, {"URL", "https://example.org"}}));

  LibraryItemRecord full{};
  // The entries are listed in the order details() emits them, so this table and that method must
  // change together.
  std::vector<std::pair<std::string*, const char*>> fields = {
      {&full.authors, "Authors"},
      {&full.publicationTitle, "Publication"},
      {&full.publisher, "Publisher"},
      {&full.volume, "Volume"},
      {&full.issue, "Issue"},
      {&full.pages, "Pages"},
      {&full.language, "Language"},
      {&full.archive, "Archive"},
      {&full.archiveLocation, "Archive location"},
      {&full.callNumber, "Call number"},
      {&full.estcId, "ESTC"},
      {&full.doi, "DOI"},
      {&full.isbn, "ISBN"},
      {&full.issn, "ISSN"},
      {&full.url, "URL"},
  };
  std::vector<LibraryItemDetail> expected;
  // Every other field gets a distinct value such as "v0", so a value paired with the wrong label
  // fails the comparison.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    *fields[i].first = i == 4 ? " " : "v" + std::to_string(i);  // white space alone still counts
    expected.push_back({fields[i].second, *fields[i].first});
  }
  EXPECT_EQ(full.details(), expected);
}

TEST(LibraryItemRecordModel, EstcEditionsAreBooksWithAnEstcNumber) {
  struct Case {
    std::string itemType, estcId;
    bool edition;
  };
  // Only an itemType of exactly "book" counts, so case and a trailing space matter, and estcId
  // must be non-empty.
  for (const auto& c : std::vector<Case>{{"book", "T1", true},
                                         {"Book", "T1", false},
                                         {"book", "", false},
                                         {"manuscript", "T1", false},
                                         {"book ", "T1", false}}) {
    LibraryItemRecord record{};
    record.itemType = c.itemType;
    record.estcId = c.estcId;
    EXPECT_EQ(record.isEstcEdition(), c.edition) << c.itemType << "/" << c.estcId;
  }
}

TEST(LibraryItemRecordModel, EncodesAllKeysWithCapitalIdentifiers) {
  LibraryItemRecord record{};
  record.isbn = "978";
  std::string json = encodeJSON(record);
  // Encoding writes every key, empty defaults included, in a fixed order.
  EXPECT_TRUE(json.starts_with(R"({"key":"","itemType":"","title":"","authors":"","date":"","DOI":"","url":"",)"));
  EXPECT_NE(json.find(R"("ISBN":"978","ISSN":"")"), std::string::npos);
  EXPECT_TRUE(json.ends_with(R"("tags":[],"collections":[],"numChildren":0})"));
  // The record has 23 top-level keys, and decoding the encoded text gives back an equal record.
  EXPECT_EQ(nlohmann::json::parse(json).size(), 23u);
  EXPECT_EQ(decodeJSON<LibraryItemRecord>(json), record);
}

TEST(BibliographyEntryAndNoteModels, DefaultsAndWrongTypes) {
  expectDecoding<BibliographyEntry>({
      {"empty", "{}", BibliographyEntry{}},
      {"full", R"j({"key":"K","citation":"(A 1900)","bib":"A. T."})j", BibliographyEntry{"K", "(A 1900)", "A. T."}},
      {"bib as a number fails", R"({"bib":1})", std::nullopt},
  });
  // Unlike the record, these types reject a key of the wrong type outright instead of defaulting
  // it.
  expectDecoding<NoteCreated>({
      {"empty", "{}", NoteCreated{"", false}},
      {"full", R"({"created":"N","existing":true})", NoteCreated{"N", true}},
      {"existing as text fails", R"({"created":"N","existing":"true"})", std::nullopt},
      {"not an object fails", "[]", std::nullopt},
  });
  EXPECT_EQ(encodeJSON(NoteCreated{}), R"({"created":"","existing":false})");
  EXPECT_EQ(encodeJSON(BibliographyEntry{}), R"({"key":"","citation":"","bib":""})");
}

// kNode, kEdge and kGraph are complete samples; kGraph embeds the other two.
const std::string kNode =
    R"({"key":"K","title":"T","creators":"A","authors":["A"],"year":"1900","itemType":"book","distance":0,)"
    R"("degree":2,"shownDegree":1,"scanned":true,"seed":true})";
const std::string kEdge = R"({"source":"K","target":"L","matchedOn":"doi","citations":1})";
const std::string kGraph = R"({"mode":"items","seeds":["K"],"nodes":[)" + kNode + R"(],"edges":[)" + kEdge +
                           R"(],"truncated":false,"hiddenNodes":0,"library":{"links":5,"citingWorks":2}})";

TEST(LibraryGraphModel, EveryKeyIsRequiredAtEveryLevel) {
  // The listed keys cover each level: the graph, a node, an edge and the library summary.
  tests::expectRequiredKeys<LibraryGraph>(kGraph,
                                          {"mode", "seeds", "nodes", "edges", "truncated", "hiddenNodes", "library"});
  tests::expectRequiredKeys<LibraryGraph::Node>(kNode, {"key", "title", "creators", "authors", "year", "itemType",
                                                        "distance", "degree", "shownDegree", "scanned", "seed"});
  tests::expectRequiredKeys<LibraryGraph::Edge>(kEdge, {"source", "target", "matchedOn", "citations"});
  tests::expectRequiredKeys<LibraryGraph::Summary>(R"({"links":1,"citingWorks":1})", {"links", "citingWorks"});

  auto graph = decodeJSON<LibraryGraph>(kGraph);
  EXPECT_EQ(graph.nodes.at(0).shownDegree, 1);
  EXPECT_EQ(graph.library, (LibraryGraph::Summary{5, 2}));
  // The encoder must emit keys in exactly the order of these samples for the text to match.
  EXPECT_EQ(encodeJSON(graph), kGraph) << "written back in the same key order";

  auto withNode = [](std::string node) {
    return R"({"mode":"items","seeds":[],"nodes":[)" + node +
           R"(],"edges":[],"truncated":false,"hiddenNodes":0,"library":{"links":0,"citingWorks":0}})";
  };
  std::string numericYear = kNode;
  // This replaces the six characters "1900", quotes included, with a bare 1900, so year becomes a
  // number, which a graph node rejects.
  numericYear.replace(numericYear.find(R"("1900")"), 6, "1900");
  expectDecoding<LibraryGraph>({
      {"a node without a key", withNode(R"({"title":"T"})"), std::nullopt},
      {"a node whose year is a number", withNode(numericYear), std::nullopt},
  });
}

}  // namespace
}  // namespace orvale::api
