// Reading addresses as query items, and decoding reading sequences.

#include <gtest/gtest.h>

#include <unordered_set>

#include "decoding_table.hpp"
#include "orvale/api/reading.hpp"

namespace orvale::api {
namespace {

using tests::expectDecoding;
using Grain = ReadingCorpusAddress::Grain;

// Checks how each kind of ReadingAddress becomes query items, and how grains and corpus addresses
// compare and hash. It then checks the lenient decoding of reading sequences and their entries,
// including how a date prints and when an entry is readable. A selection sends at most 500 keys,
// joined by commas. A corpus sends only its non-empty fields, except the grain, which is always
// sent. A library query sends its filters but never start or limit. A sequence total that is
// missing or null is counted from its entries.
TEST(ReadingAddresses, QueryItems) {
  std::vector<std::string> many;
  // 600 keys, of which only the first 500 (K0 to K499) are expected in the joined value.
  for (int i = 0; i < 600; ++i) many.push_back("K" + std::to_string(i));
  std::string first500 = "K0";
  for (int i = 1; i < 500; ++i) first500 += ",K" + std::to_string(i);

  // start and limit are set so the library case can show they are left out.
  LibraryQuery library;
  library.q = "  engine ";
  library.qfield = "title";
  library.itemTypes = {"letter", "book"};
  library.tag = "t";
  library.collectionKey = "C1";
  library.conditions = {{LibraryCondition::Field::year, LibraryCondition::Op::after, "1840"}};
  library.matchAny = true;
  library.start = 100;
  library.limit = 50;

  // Empty sort and direction are omitted, and empty keys keep their places ("A,,B"). The library
  // query is trimmed to "engine", item types are joined with " || ", a condition becomes
  // field:op:value, and matchAny becomes match=any.
  const std::vector<std::tuple<std::string, ReadingAddress, QueryItems>> cases = {
      {"an item", ReadingAddress::item("K 1"), {{"item_key", "K 1"}}},
      {"an item with an empty key", ReadingAddress::item(""), {}},
      {"600 keys send the first 500",
       ReadingAddress::selection(many, "title", "asc"),
       {{"keys", first500}, {"sort", "title"}, {"direction", "asc"}}},
      {"no keys, empty sort and direction", ReadingAddress::selection({}, "", ""), {}},
      {"empty keys keep their places",
       ReadingAddress::selection({"A", "", "B"}, "", "desc"),
       {{"keys", "A,,B"}, {"direction", "desc"}}},
      {"a corpus with id and grain",
       ReadingAddress::corpus({"c1", Grain::unit}),
       {{"corpus_id", "c1"}, {"grain", "unit"}}},
      {"a corpus with all seven",
       ReadingAddress::corpus({"c1", Grain::source, "e1", "author", "1840", "1850", "date"}),
       {{"corpus_id", "c1"},
        {"grain", "source"},
        {"entity_id", "e1"},
        {"role", "author"},
        {"start", "1840"},
        {"end", "1850"},
        {"order", "date"}}},
      {"a corpus without id still sends the grain", ReadingAddress::corpus({"", Grain::source}), {{"grain", "source"}}},
      {"a library query without start and limit",
       ReadingAddress::library(library),
       {{"q", "engine"},
        {"qfield", "title"},
        {"item_type", "letter || book"},
        {"tag", "t"},
        {"collection_key", "C1"},
        {"cond", "year:after:1840"},
        {"match", "any"},
        {"sort", "dateModified"},
        {"direction", "desc"}}},
  };
  for (const auto& [name, address, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(address.queryItems(), expected);
  }
  EXPECT_EQ(ReadingAddress::selectionCap, 500u);
}

TEST(ReadingAddresses, GrainsAndCorpusAddressesCompareAndHash) {
  EXPECT_EQ(fromRaw<Grain>("source"), Grain::source);
  EXPECT_EQ(fromRaw<Grain>("unit"), Grain::unit);
  // Raw grains must match exactly: a plural, a capital, an empty string and a leading space all
  // give nullopt.
  for (const char* raw : {"units", "Unit", "", " unit"}) EXPECT_EQ(fromRaw<Grain>(raw), std::nullopt) << raw;
  EXPECT_EQ(toRaw(Grain::unit), "unit");

  ReadingCorpusAddress a{"c1", Grain::unit, "e1"};
  // Fields left out of the braces default to empty strings, so the three-field address equals the
  // seven-field one with an empty tail.
  EXPECT_EQ(a, (ReadingCorpusAddress{"c1", Grain::unit, "e1", "", "", "", ""}));
  EXPECT_NE(a, (ReadingCorpusAddress{"c1", Grain::source, "e1"}));
  // Moving a text from one field to the next makes another address and, in practice, another hash.
  std::unordered_set<ReadingCorpusAddress> set{a, {"c1", Grain::unit, "", "e1"}, {"c1", Grain::source, "e1"}};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.count(ReadingCorpusAddress{"c1", Grain::unit, "e1"}));
  // An item address and a selection of the same single key are different addresses.
  EXPECT_NE(ReadingAddress::item("K"), ReadingAddress::selection({"K"}));
  EXPECT_EQ(ReadingAddress::corpus(a), ReadingAddress::corpus(a));
}

TEST(ReadingSequences, LenientDecoding) {
  auto entries = [](std::int64_t total) {
    ReadingSequence s;
    s.entries = {ReadingSequenceEntry{"a"}, ReadingSequenceEntry{"b"}};
    s.total = total;
    return s;
  };
  const std::string two = R"("entries":[{"id":"a"},{"id":"b"}])";
  // A missing or null total is counted from the entries (2 here), and a sent total of 4000 is
  // kept. Wrong types, a missing or null id, a date that is not an object and a fractional unit
  // each fail.
  expectDecoding<ReadingSequence>({
      {"empty object", "{}", ReadingSequence{}},
      {"nulls", R"({"kind":null,"title":null,"entries":null,"total":null,"truncated":null})", ReadingSequence{}},
      {"total counted", "{" + two + "}", entries(2)},
      {"total as sent", "{" + two + R"(,"total":4000})", entries(4000)},
      {"truncated as text fails", R"({"truncated":"true"})", std::nullopt},
      {"entries as an object fail", R"({"entries":{"id":"a"}})", std::nullopt},
      {"an entry without id fails", R"({"entries":[{"kind":"item"}]})", std::nullopt},
      {"an entry with a null id fails", R"({"entries":[{"id":null}]})", std::nullopt},
      {"a date that is not an object fails", R"({"entries":[{"id":"a","date":"1850"}]})", std::nullopt},
      {"a fractional unit fails", R"({"entries":[{"id":"a","unit":1.5}]})", std::nullopt},
  });

  // An entry with only an id has kind "item", no unit, an empty date with precision "unknown", and
  // no source, so it is not readable.
  auto only = decodeJSON<ReadingSequenceEntry>(R"({"id":"e"})");
  EXPECT_EQ(only, (ReadingSequenceEntry{"e"}));
  EXPECT_EQ(only.kind, "item");
  EXPECT_FALSE(only.unit);
  EXPECT_EQ(only.date.printed(), "");
  EXPECT_EQ(only.date.precision, "unknown");
  EXPECT_FALSE(only.readable());
  ReadingSequenceEntry blank{"e"};
  blank.source = " ";
  // Readability depends on a source being present, not on its content.
  EXPECT_TRUE(blank.readable()) << "a blank source is a source";

  auto full = decodeJSON<ReadingSequenceEntry>(
      R"({"id":"e","kind":"unit","itemKey":"K","unit":0,"title":"T","creators":"A","date":{"text":"May 1850"},)"
      R"("source":"s","sourceTitle":"S"})");
  // Unit 0 counts as present and differs from an absent unit; encoding omits the unit only when it
  // is absent.
  EXPECT_EQ(full.unit, 0);
  EXPECT_EQ(full.date, (ReadingDate{"May 1850"}));
  EXPECT_EQ(decodeJSON<ReadingSequenceEntry>(encodeJSON(full)), full);
  EXPECT_FALSE(nlohmann::json::parse(encodeJSON(only)).contains("unit"));
}

TEST(ReadingSequences, PrintedDates) {
  // printed gives the text whenever it is non-empty, even " ", and otherwise the earliest date; a
  // latest date alone prints as "".
  const std::vector<std::pair<ReadingDate, std::string>> cases = {
      {{"", "1850"}, "1850"},
      {{"May 1850", "1849"}, "May 1850"},
      {{"", "", "1851"}, ""},
      {{" ", "1850"}, " "},
  };
  for (const auto& [date, printed] : cases) EXPECT_EQ(date.printed(), printed) << date.text << "|" << date.earliest;
}

TEST(ReadingSequences, EntriesAndDatesHashOverEveryField) {
  ReadingSequenceEntry base{"e"};
  base.itemKey = "K";
  base.title = "T";
  // Each variant differs from base in one field, and variants[0] is base itself. A set of ten
  // therefore needs every field to take part in equality.
  std::vector<ReadingSequenceEntry> variants(10, base);
  variants[1].kind = "unit";
  variants[2].itemKey = "K2";
  variants[3].unit = 1;
  variants[4].title = "";
  variants[5].creators = "A";
  variants[6].date.precision = "year";
  variants[7].source = "s";
  variants[8].sourceTitle = "S";
  variants[9].id = "f";
  std::unordered_set<ReadingSequenceEntry> set(variants.begin(), variants.end());
  EXPECT_EQ(set.size(), variants.size());
  EXPECT_EQ(std::hash<ReadingSequenceEntry>{}(base), std::hash<ReadingSequenceEntry>{}(variants[0]));
  // Each date sets a different one of its four fields to "a".
  std::unordered_set<ReadingDate> dates{{"a", "", "", ""}, {"", "a", "", ""}, {"", "", "a", ""}, {"", "", "", "a"}};
  EXPECT_EQ(dates.size(), 4u);
}

}  // namespace
}  // namespace orvale::api
