// Models that are hashable: equal values hash alike, so they work as keys of unordered sets.

#include <gtest/gtest.h>

#include <unordered_set>

#include "orvale/api/catalogue_descriptions.hpp"
#include "orvale/api/catalogue_tree.hpp"
#include "orvale/api/library_collections.hpp"
#include "orvale/api/library_index.hpp"
#include "orvale/api/library_query.hpp"
#include "orvale/api/manuscript_models.hpp"
#include "orvale/api/reference_import.hpp"
#include "orvale/api/surrogate_models.hpp"
#include "orvale/api/text_exchange_models.hpp"
#include "orvale/api/uploads.hpp"
#include "orvale/api/workspace.hpp"

namespace orvale::api {
namespace {

// Two equal values and one that differs only deep inside: a set keeps two of the three.
template <class T>
void expectHashedByValue(const T& value, const T& equal, const T& different) {
  // The fixtures are checked first, so a wrong fixture stops the helper instead of passing or
  // failing the hash checks for the wrong reason.
  ASSERT_EQ(value, equal);
  ASSERT_NE(value, different);
  // Equal values must hash alike; a hash that reads a member equality ignores would fail here.
  EXPECT_EQ(std::hash<T>{}(value), std::hash<T>{}(equal));
  // The set merges value and equal, so it holds 2 only when hashing and equality agree on all
  // three values.
  std::unordered_set<T> set{value, equal, different};
  EXPECT_EQ(set.size(), 2u);
  // count looks up the stored value through a separate equal copy, which works only if that copy's
  // hash lands where the stored value's hash did.
  EXPECT_EQ(set.count(equal), 1u);
}

TEST(ModelHashing, EqualModelsHashAlike) {
  CatalogueTreeManuscript manuscript{"m1", "Hours", "MS 1", "K1"};
  // The tree is parent, then node, then manuscript, so the change in deeper sits two levels below
  // the root, inside nested vectors.
  CatalogueNode node{"n1", "Bodleian", "repository", "BOD", {"Bod."}, {}, {manuscript}};
  CatalogueNode parent{"n0", "Oxford", "place", "", {}, {node}, {}};
  CatalogueNode deeper = parent;
  // itemKey goes from K1 to K2 on the manuscript under the first child.
  deeper.children[0].manuscripts[0].itemKey = "K2";
  expectHashedByValue(parent, CatalogueNode(parent), deeper);

  // The last two values are the optional latitude 0.0 and longitude 12.5 that the copies below
  // change.
  CatalogueAuthority place{"a1", "place", "Rome", "u", "manual", 0.0, 12.5};
  CatalogueAuthority negativeZero = place;
  // -0.0 and 0.0 have different bit patterns, so hashing the raw bytes of the double would give
  // them different hashes.
  negativeZero.latitude = -0.0;  // equal to 0.0, so it must hash alike
  CatalogueAuthority elsewhere = place;
  // An absent longitude must differ from a present 12.5.
  elsewhere.longitude = std::nullopt;
  expectHashedByValue(place, negativeZero, elsewhere);
  // The third ref differs only in its last string, "u" against "".
  expectHashedByValue(CatalogueAuthorityRef{"a1", "place", "Rome", "u"},
                      CatalogueAuthorityRef{"a1", "place", "Rome", "u"},
                      CatalogueAuthorityRef{"a1", "place", "Rome", ""});

  IngestFileOut file;
  file.ingestId = "i1";
  // candidates is an optional vector, reached through -> below, whose identifiers map holds a doi.
  file.candidates = std::vector<IngestCandidate>{{"t1", "crossref", "s", "T", "1990", "book", {{"doi", "10.1/x"}}}};
  IngestFileOut otherCandidate = file;
  // The doi value changes inside a map, inside a vector, inside an optional.
  otherCandidate.candidates->at(0).identifiers["doi"] = "10.1/y";
  IngestRequestReply reply{"g1", {file}, "PUT", 900, 50, true};
  // The reply wraps the changed file, so the difference sits three levels below the reply.
  IngestRequestReply differentReply{"g1", {otherCandidate}, "PUT", 900, 50, true};
  expectHashedByValue(reply, IngestRequestReply(reply), differentReply);
  expectHashedByValue(file, IngestFileOut(file), otherCandidate);
  // The first canvas has no height and the second has 1200.
  LeavesPage leaves{"S", {{0, "1r", 800, std::nullopt}, {1, "1v", 800, 1200}}, 2, 2, 0, false};
  LeavesPage otherLeaf = leaves;
  otherLeaf.canvases[0].height = 0;  // absent and 0 differ
  expectHashedByValue(leaves, LeavesPage(leaves), otherLeaf);
  // Only the last field, the shelfmark, differs in the copy below.
  FacsimileSource source{"iiif:1", "iiif", "ready", "", "Hours", "m", 212, "Bodleian", "MS 1"};
  FacsimileSource otherShelf = source;
  otherShelf.shelfmark = "MS 2";
  expectHashedByValue(source, FacsimileSource(source), otherShelf);

  // The designated initialisers leave every other field at its default; canvasIndex 3 becomes 4
  // two structs down.
  SurrogateSet set{.id = "s1", .surrogates = {Surrogate{.id = "g1", .source = {.kind = "capture", .canvasIndex = 3}}}};
  SurrogateSet otherCanvas = set;
  otherCanvas.surrogates[0].source.canvasIndex = 4;
  expectHashedByValue(set, SurrogateSet(set), otherCanvas);
  // The same two roles in swapped order must differ, so the hash must depend on element order and
  // not combine elements in an order-blind way.
  expectHashedByValue(SurrogateVocabulary{"roles", {"recto", "verso"}},
                      SurrogateVocabulary{"roles", {"recto", "verso"}},
                      SurrogateVocabulary{"roles", {"verso", "recto"}});
  // Only the last number differs, 2 against 3.
  expectHashedByValue(ExchangedTextPageLink{1, "S", 2}, ExchangedTextPageLink{1, "S", 2},
                      ExchangedTextPageLink{1, "S", 3});

  // Enumerators hash too: two of node and one of perspectiveNode leave 2 entries.
  std::unordered_set<CatalogueDescribeOwner> owners{CatalogueDescribeOwner::node, CatalogueDescribeOwner::node,
                                                    CatalogueDescribeOwner::perspectiveNode};
  EXPECT_EQ(owners.size(), 2u);
}

TEST(ModelHashing, LibraryAndReferenceImportModelsHashAlike) {
  using Condition = LibraryCondition;
  // The conditions differ only in Op, before against after.
  expectHashedByValue(Condition{Condition::Field::year, Condition::Op::before, "1900"},
                      Condition{Condition::Field::year, Condition::Op::before, "1900"},
                      Condition{Condition::Field::year, Condition::Op::after, "1900"});

  LibraryCollection letters{"C1", "Letters", "C0", 3};
  LibraryCollection topLevel = letters;
  // Dropping parentKey from "C0" to absent must change both equality and hash.
  topLevel.parentKey = std::nullopt;
  expectHashedByValue(letters, LibraryCollection(letters), topLevel);
  // numItems sits inside the nested collection, 3 becoming 4 in the copy.
  PlacedCollection placed{letters, 1, "Archive / Letters"};
  PlacedCollection otherCount = placed;
  otherCount.collection.numItems = 4;
  expectHashedByValue(placed, PlacedCollection(placed), otherCount);

  LibraryExists found{true, LibraryExists::Match{"K1", "book", "Hours", "1500", "doi"}};
  LibraryExists matchedOnTitle = found;
  // matchedOn goes from "doi" to "title" inside the optional match.
  matchedOnTitle.match->matchedOn = "title";
  expectHashedByValue(found, LibraryExists(found), matchedOnTitle);
  expectHashedByValue(*found.match, LibraryExists::Match(*found.match), *matchedOnTitle.match);
  // An absent match must differ from a present Match whose fields are all defaults.
  expectHashedByValue(LibraryExists{false, std::nullopt}, LibraryExists{false, std::nullopt},
                      LibraryExists{false, LibraryExists::Match{}});

  ImportCandidate candidate{"t1", "crossref", "s", {}, {{"doi", "10.1/x"}}, ImportOpenAccess{"p", "l", "cc", "gold"}};
  // The creator is set after construction, so the change to firstName below lies inside
  // zoteroItem's creators vector.
  candidate.zoteroItem.creators = {ImportCreator{"author", "Ada", "Lovelace", ""}};
  ImportCandidate otherCreator = candidate;
  otherCreator.zoteroItem.creators[0].firstName = "A.";
  expectHashedByValue(candidate, ImportCandidate(candidate), otherCreator);
  expectHashedByValue(candidate.zoteroItem, ImportZoteroItem(candidate.zoteroItem), otherCreator.zoteroItem);
  // The open-access values differ only in their last field, "gold" against "green".
  expectHashedByValue(*candidate.oa, ImportOpenAccess(*candidate.oa), ImportOpenAccess{"p", "l", "cc", "green"});
  ImportSaveReply saved{"K2", "T", "j1", PdfOutcome{"attached", "unpaywall", "", "n"}};
  ImportSaveReply noNote = saved;
  // The note goes from "n" to absent inside the nested pdf outcome.
  noNote.pdf.note = std::nullopt;
  expectHashedByValue(saved, ImportSaveReply(saved), noNote);
  expectHashedByValue(saved.pdf, PdfOutcome(saved.pdf), noNote.pdf);

  // id() returns the key "K1", not the name "Letters".
  EXPECT_EQ(ProjectCollection({"K1", "Letters"}).id(), "K1");
}

}  // namespace
}  // namespace orvale::api
