// The compiled-in reference schema, its lookups and the sentence-case rule of its labels.

#include <gtest/gtest.h>

#include <thread>

#include "orvale/api/reference_schema.hpp"

namespace orvale::api {
namespace {

TEST(ReferenceSchema, TheCompiledResourceDecodesAndHasADocumentType) {
  const auto& schema = LibraryReferenceSchema::shared();
  EXPECT_GE(schema.version, 1);
  EXPECT_EQ(schema.type("document").itemType, "document");
  EXPECT_EQ(schema.type("book").label, "Book");
  EXPECT_EQ(schema.type("case").titleField(), "caseName");
  EXPECT_EQ(schema.type("case").dateField(), "dateDecided");
  for (const auto& type : schema.types) {
    SCOPED_TRACE(type.itemType);
    EXPECT_FALSE(type.fields.empty());
    EXPECT_FALSE(type.creatorTypes.empty());
    for (const auto& field : type.fields) EXPECT_TRUE(schema.fieldLabels.count(field.field)) << field.field;
    for (const auto& creator : type.creatorTypes)
      EXPECT_TRUE(schema.creatorLabels.count(creator.creatorType)) << creator.creatorType;
  }
}

// The members are given in order: item type, label, fields, creator types. Each fixture gets one
// "author" creator type, so it meets the non-empty rule checked above.
LibraryReferenceType referenceType(std::string itemType, std::string label,
                                   std::vector<LibraryReferenceType::Field> fields = {}) {
  return {std::move(itemType), std::move(label), std::move(fields), {{"author"}}};
}

TEST(ReferenceSchema, TypeLookupFallsBackToTheFirstDocument) {
  // The members are version, types, field labels and creator labels. The types hold duplicate
  // "book" and "document" entries, so the cases show which duplicate a lookup returns.
  LibraryReferenceSchema schema{1,
                                {referenceType("book", "first"), referenceType("document", "doc 1"),
                                 referenceType("book", "second"), referenceType("document", "doc 2")},
                                {},
                                {}};
  struct Case {
    std::string asked, label;
  };
  // Lookup is an exact match and returns the first type with that item type, so "book" gives
  // "first". Any miss, including "", "Book" and " book", gives the first "document" type ("doc
  // 1"), never "doc 2".
  for (const auto& c : std::vector<Case>{{"book", "first"},
                                         {"document", "doc 1"},
                                         {"letter", "doc 1"},
                                         {"", "doc 1"},
                                         {"Book", "doc 1"},
                                         {" book", "doc 1"}})
    EXPECT_EQ(schema.type(c.asked).label, c.label) << c.asked;
}

TEST(ReferenceSchema, TitleAndDateFieldsFollowTheirBase) {
  using F = LibraryReferenceType::Field;
  struct Case {
    std::vector<F> fields;
    std::string title, date;
  };
  // Each field is a name plus an optional base. A field whose base is "title" or "date" gives its
  // own name, so a case type answers "caseName". When no field has such a base, "title" and "date"
  // come back, even with no fields at all. In the third case "subject" wins over a field literally
  // named "title".
  for (const auto& c : std::vector<Case>{
           {{{"caseName", "title"}, {"dateDecided", "date"}}, "caseName", "dateDecided"},
           {{{"title", std::nullopt}, {"date", std::nullopt}}, "title", "date"},
           {{{"subject", "title"}, {"title", std::nullopt}}, "subject", "date"},
           {{{"pages", std::nullopt}}, "title", "date"},
           {{}, "title", "date"},
       }) {
    auto type = referenceType("t", "T", c.fields);
    EXPECT_EQ(type.titleField(), c.title);
    EXPECT_EQ(type.dateField(), c.date);
  }
}

TEST(ReferenceSchema, LabelsInSentenceCase) {
  struct Case {
    std::string text, label;
  };
  // After the first word, each space-separated word is lowercased unless it is all capitals
  // ("ISBN", "ÉTUDE" stay as they are, "Über" becomes "über"). The first word keeps its case
  // either way ("publication"). Runs of spaces shrink to one and the ends are trimmed. A tab does
  // not split words: "Tab\tSeparated" is one first word and keeps its capital.
  for (const auto& c : std::vector<Case>{
           {"Publication Title", "Publication title"},
           {"Book ISBN", "Book ISBN"},
           {"Pages 1850 To", "Pages 1850 to"},
           {"publication Title", "publication title"},
           {"ISBN", "ISBN"},
           {"ÉTUDE Über", "ÉTUDE über"},
           {"  Loc.  in   Archive ", "Loc. in archive"},
           {"Tab\tSeparated Word", "Tab\tSeparated word"},
           {"   ", ""},
           {"", ""},
           {"# of Pages", "# of pages"},
       })
    EXPECT_EQ(LibraryReferenceSchema::label(c.text), c.label) << c.text;

  // Labels are stored as given and put into sentence case when read, as the "URL Address" entry
  // shows.
  LibraryReferenceSchema schema{1, {}, {{"url", "URL Address"}}, {{"seriesEditor", "Series Editor"}}};
  EXPECT_EQ(schema.fieldLabel("url"), "URL address");
  EXPECT_EQ(schema.fieldLabel("publicationTitle"), "publicationTitle") << "a name without a label comes back";
  EXPECT_EQ(schema.creatorLabel("seriesEditor"), "Series editor");
}

// Eight threads ask for the shared schema at the same time. Every one must get the same address,
// so the schema is built once and is never rebuilt by a racing first call.
TEST(ReferenceSchema, SharedIsReadOnceForEveryThread) {
  std::vector<const LibraryReferenceSchema*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &LibraryReferenceSchema::shared(); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen.front());
  // Even the shared schema sends the empty name to the "document" type.
  EXPECT_EQ(seen.front()->type("").itemType, "document");
}

}  // namespace
}  // namespace orvale::api
