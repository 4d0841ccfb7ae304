// The library query's URL items and the wire form of its conditions.

#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/library_query.hpp"

namespace orvale::api {
namespace {

using Field = LibraryCondition::Field;
using Op = LibraryCondition::Op;

// Checks how LibraryQuery turns its fields into URL query items, and how LibraryCondition maps to
// raw names, JSON and its compact wire string. withPaging builds the tail that every expected list
// shares: sort and direction unless empty, then start 0 and limit 50, which the "defaults" case
// shows to be LibraryQuery's defaults. The first test compares whole ordered item lists for a
// table of queries. The second covers raw-name parsing, the operators each field allows, and both
// codings.
QueryItems withPaging(QueryItems items, std::string sort = "dateModified", std::string direction = "desc") {
  if (!sort.empty()) items.push_back({"sort", sort});
  if (!direction.empty()) items.push_back({"direction", direction});
  items.push_back({"start", "0"});
  items.push_back({"limit", "50"});
  return items;
}

// Each expected list is compared whole, so both presence and order count: q, qfield, item_type,
// tag, collection_key, each cond, match, then the paging items.
TEST(LibraryQueryItems, EachStepInItsOrder) {
  struct Case {
    std::string name;
    LibraryQuery query;
    QueryItems expected;
  };
  // q applies one change to a default LibraryQuery, so each case states only what differs from the
  // defaults.
  auto q = [](auto change) {
    LibraryQuery query;
    change(query);
    return query;
  };
  const std::vector<Case> cases = {
      {"defaults", LibraryQuery{}, withPaging({})},
      {"q trimmed", q([](auto& x) { x.q = " ink "; }), withPaging({{"q", "ink"}})},
      {"q of spaces still sends qfield", q([](auto& x) {
         // A q of only spaces trims to nothing and is not sent, yet qfield still goes out. The
         // next case shows that an empty q drops qfield as well.
         x.q = "   ";
         x.qfield = "title";
       }),
       withPaging({{"qfield", "title"}})},
      {"empty q sends neither", q([](auto& x) { x.qfield = "title"; }), withPaging({})},
      {"q framed by a no-break space and a line separator", q([](auto& x) {
         // Trimming removes Unicode white space such as U+00A0 and U+2028, not only ASCII spaces.
         x.q = "\u00A0C++\u2028";
         x.qfield = "all";
       }),
       withPaging({{"q", "C++"}, {"qfield", "all"}})},
      {"item types joined", q([](auto& x) {
         x.itemTypes = {"book", "journalArticle"};
       }),
       withPaging({{"item_type", "book || journalArticle"}})},
      {"one empty item type sends nothing", q([](auto& x) { x.itemTypes = {""}; }), withPaging({})},
      {"an empty item type takes part", q([](auto& x) {
         // A lone empty type sends nothing, but beside another type it is kept, giving " || book".
         x.itemTypes = {"", "book"};
       }),
       withPaging({{"item_type", " || book"}})},
      {"tag and collection", q([](auto& x) {
         // The inner space of "a b" is kept as is.
         x.tag = "a b";
         x.collectionKey = "C1";
       }),
       withPaging({{"tag", "a b"}, {"collection_key", "C1"}})},
      {"blank conditions skipped", q([](auto& x) {
         // Each kept condition becomes its own "cond" item. Its value is trimmed, a value that
         // trims to empty drops the whole condition, and isNot is written "is_not".
         x.conditions = {{Field::title, Op::contains, " Beowulf "},
                         {Field::year, Op::equals, "  "},
                         {Field::year, Op::isNot, "1850"}};
       }),
       withPaging({{"cond", "title:contains:Beowulf"}, {"cond", "year:is_not:1850"}})},
      {"match any only after a condition", q([](auto& x) {
         // match=any comes after the conditions, and colons inside a value stay, so "a:b" gives
         // "tag:is:a:b".
         x.matchAny = true;
         x.conditions = {{Field::tag, Op::equals, "a:b"}};
       }),
       withPaging({{"cond", "tag:is:a:b"}, {"match", "any"}})},
      {"match any with blank conditions sends neither", q([](auto& x) {
         x.matchAny = true;
         // The value "\n" trims away, leaving no condition, so match is dropped even though
         // matchAny is set.
         x.conditions = {{Field::tag, Op::equals, "\n"}};
       }),
       withPaging({})},
      {"empty sort and direction", q([](auto& x) {
         x.sort = "";
         x.direction = "";
       }),
       withPaging({}, "", "")},
      {"everything",
       q([](auto& x) {
         x.q = "q";
         x.qfield = "f";
         x.itemTypes = {"book"};
         x.tag = "t";
         x.collectionKey = "c";
         x.conditions = {{Field::doi, Op::notContains, "10."}};
         x.matchAny = true;
         x.sort = "title";
         x.direction = "asc";
         // start and limit are written as given; a limit of -1 goes out as "-1".
         x.start = 100;
         x.limit = -1;
       }),
       {{"q", "q"},
        {"qfield", "f"},
        {"item_type", "book"},
        {"tag", "t"},
        {"collection_key", "c"},
        {"cond", "doi:not_contains:10."},
        {"match", "any"},
        {"sort", "title"},
        {"direction", "asc"},
        {"start", "100"},
        {"limit", "-1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.query.queryItems(), c.expected);
  }
}

TEST(LibraryConditionModel, RawValuesOperatorsAndCoding) {
  // Raw names are the wire spellings, not the enumerator names: "is" parses to equals, "equals"
  // does not, and matching is case-sensitive.
  EXPECT_EQ(fromRaw<Op>("is"), Op::equals);
  EXPECT_EQ(fromRaw<Op>("is_not"), Op::isNot);
  EXPECT_EQ(fromRaw<Op>("equals"), std::nullopt);
  EXPECT_EQ(fromRaw<Op>("isNot"), std::nullopt);
  EXPECT_EQ(fromRaw<Field>("publicationTitle"), Field::publicationTitle);
  EXPECT_EQ(fromRaw<Field>("Title"), std::nullopt);
  EXPECT_EQ(LibraryCondition::allFields().size(), 9u);
  EXPECT_EQ(LibraryCondition::allFields().back(), Field::isbn);
  EXPECT_EQ(LibraryCondition::allOps().size(), 6u);
  // The operator list depends on the field: year offers before and after, while title offers
  // contains and notContains.
  EXPECT_EQ(LibraryCondition::ops(Field::year), (std::vector<Op>{Op::equals, Op::before, Op::after, Op::isNot}));
  EXPECT_EQ(LibraryCondition::ops(Field::title),
            (std::vector<Op>{Op::contains, Op::notContains, Op::equals, Op::isNot}));

  // The JSON keeps the value untrimmed (" 1850"); trimming happens only in wire().
  EXPECT_EQ(encodeJSON(LibraryCondition{Field::year, Op::isNot, " 1850"}),
            R"({"field":"year","op":"is_not","value":" 1850"})");
  // An unknown operator or a missing value makes the whole condition fail to decode.
  tests::expectDecoding<LibraryCondition>({
      {"good", R"({"field":"tag","op":"is","value":"a"})", LibraryCondition{Field::tag, Op::equals, "a"}},
      {"unknown op", R"({"field":"tag","op":"equals","value":"a"})", std::nullopt},
      {"no value", R"({"field":"tag","op":"is"})", std::nullopt},
  });
  // U+3000 is trimmed like ASCII space; a value of only U+2029 leaves nothing, so wire() returns
  // nullopt.
  EXPECT_EQ((LibraryCondition{Field::title, Op::contains, "a\u3000"}.wire()), "title:contains:a");
  EXPECT_EQ((LibraryCondition{Field::title, Op::contains, "\u2029"}.wire()), std::nullopt);
}

}  // namespace
}  // namespace orvale::api
