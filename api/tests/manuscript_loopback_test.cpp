// Facsimiles, surrogates and exchanged texts through libcurl against the loopback fake service.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/testing/fake_manuscripts.hpp"
#include "orvale/testing/fake_service.hpp"

namespace orvale::api {
namespace {

using testkit::FakeManuscripts;
using testkit::FakeService;

class ManuscriptLoopback : public ::testing::Test {
 protected:
  FakeService service;
  FakeManuscripts manuscripts{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};
};

TEST_F(ManuscriptLoopback, FacsimileLinkLeavesAndLeafImage) {
  // Before any link exists the item reports as unlinked. The two nullopt arguments keep repository
  // and shelfmark out of the query.
  EXPECT_FALSE(client.facsimileState("K1", std::nullopt, std::nullopt, "c1").linked);

  FacsimileState linked = client.linkFacsimile("https://iiif.example/douce1/manifest.json", "K1", "c1");
  ASSERT_TRUE(linked.linked);
  ASSERT_TRUE(linked.facsimile);
  EXPECT_EQ(linked.facsimile->canvasCount, FakeManuscripts::kFakeLeafCount);
  auto sources = client.facsimileSources("K1");
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].manifestUrl, "https://iiif.example/douce1/manifest.json");

  std::vector<ManuscriptLeaf> leaves;
  LeavesPage page;
  std::int64_t pages = 0;
  // Leaves are fetched two at a time, and each offset is the number of leaves gathered so far. The
  // cap of ten pages ends the loop even if hasMore never turns false.
  do {
    page = client.manuscriptLeaves("K1", sources[0].key, static_cast<std::int64_t>(leaves.size()), 2);
    leaves.insert(leaves.end(), page.canvases.begin(), page.canvases.end());
    ++pages;
  } while (page.hasMore && pages < 10);
  EXPECT_EQ(pages, 3);
  ASSERT_EQ(leaves.size(), static_cast<std::size_t>(FakeManuscripts::kFakeLeafCount));
  // Index 3 is the fourth canvas. Its expected label is "2v" and both its width and height are
  // set.
  EXPECT_EQ(leaves[3], (ManuscriptLeaf{3, "2v", 800, 1200}));
  // The "v" filter narrows the leaves, and with room for ten the reply still holds only two.
  EXPECT_EQ(client.manuscriptLeaves("K1", sources[0].key, 0, 10, "v").returned, 2);

  // Canvas 2 is requested with an empty size and the region "full". The empty size still goes on
  // the query as "size=", as the recorded target below shows.
  LeafImage image = client.leafImage("K1", sources[0].key, 2, "", "full", "c1");
  // The explicit length of 10 keeps the trailing NUL byte in the expected body, where it would
  // otherwise end the C string.
  EXPECT_EQ(image.data, std::string("\xff\xd8leaf 2 \0", 10));
  EXPECT_EQ(image.canvasLabel, "f. 2r");
  EXPECT_EQ(image.width, 800);
  // The fake sends a height header that is not a plain integer. Height therefore stays empty while
  // width still parses.
  EXPECT_EQ(image.height, std::nullopt) << "\"1200px\" is no integer";
  // The colon in the source key is percent-encoded as %3A. Parameters follow in a fixed order:
  // item_key, source_key, canvas, size, region, connection_id.
  EXPECT_EQ(
      service.requests().back().target,
      "/api/library/manuscripts/leaf?item_key=K1&source_key=iiif%3AK1&canvas=2&size=&region=full&connection_id=c1");

  // After unlinking, a state query that gives only the item key reports unlinked again.
  client.unlinkFacsimile("K1");
  EXPECT_FALSE(client.facsimileState("K1").linked);
}

TEST_F(ManuscriptLoopback, SurrogateSetsChangesBytesAndRetirement) {
  // The three nullopt filters leave role, purpose and part out of the query.
  ResourceSurrogates surrogates = client.resourceSurrogates("R1", std::nullopt, std::nullopt, std::nullopt, "c1");
  ASSERT_TRUE(surrogates.readingSet());
  EXPECT_EQ(surrogates.terms("roles"), (std::vector<std::string>{"recto", "verso"}));
  // The first reading-set surrogate is copied so its id and part stay usable after the service
  // changes it.
  const Surrogate surrogate = surrogates.readingSet()->surrogates.at(0);
  EXPECT_EQ(surrogates.part(surrogate.depictsPartId)->label, "1r");

  SurrogateSetFields fields;
  fields.title = "Rescans";
  fields.relationToId = "set-0";
  fields.isReadingSet = false;
  SurrogateSet created = client.createSurrogateSet("R1", fields, "c1");
  EXPECT_EQ(created.title, "Rescans");
  EXPECT_EQ(created.relationToId, "set-0");
  EXPECT_EQ(created.origin, "user");

  SurrogateChanges changes;
  // cleared() sends the part as null, which removes the link. A field left unset is not sent at
  // all, so only the part and the region change.
  changes.depictsPartId = FieldUpdate<std::string>::cleared();
  changes.region = "xywh=0,0,10,10";
  client.updateSurrogate(surrogate.id, changes, "c1");
  // The read is filtered by role "recto", and the changed surrogate is still first in the reading
  // set.
  auto after = client.resourceSurrogates("R1", "recto");
  const Surrogate changed = after.readingSet()->surrogates.at(0);
  EXPECT_FALSE(changed.depictsPartId);
  // With the part id cleared, part() finds no part.
  EXPECT_FALSE(after.part(changed.depictsPartId));
  EXPECT_EQ(changed.region, "xywh=0,0,10,10");
  // The set created above is now listed beside the reading set, two sets in all.
  EXPECT_EQ(after.sets.size(), 2u);

  ASSERT_TRUE(changed.source.imagePath);
  // The path keeps its query "sig=x+y" as is, with the plus not turned into a space, because the
  // fake echoes the path it received.
  EXPECT_EQ(client.surrogateBytes(*changed.source.imagePath), "surrogate bytes of /media/surrogates/g1.jpg?sig=x+y");
  EXPECT_EQ(client.surrogateBytes(*changed.source.thumbnailPath), "surrogate bytes of /media/surrogates/g1-thumb.jpg");
  // A byte fetch on the API origin carries the bearer token from the fixture's token provider.
  EXPECT_EQ(service.requests().back().headers.get("Authorization"), "Bearer tok");

  // Passing true asks for the file to be trashed too, and the reply lists the image path as
  // trashed.
  SurrogateRetirement retired = client.retireSurrogate(surrogate.id, true, "c1");
  EXPECT_EQ(retired.retired, "g1");
  EXPECT_EQ(retired.trashed, std::vector<std::string>{*changed.source.imagePath});
  EXPECT_TRUE(client.resourceSurrogates("R1").readingSet()->surrogates.empty());
}

// The fake answers this byte fetch by redirecting to a second service. The test checks that the
// token sent on the first hop is not carried to the other origin.
TEST_F(ManuscriptLoopback, RedirectedBytesNeverCarryTheToken) {
  FakeService elsewhere;
  elsewhere.onPrefix("GET", "/media/", [](const FakeService::Request&) {
    return FakeService::Response{200, "elsewhere", "image/jpeg", HTTPHeaders{{"Connection", "close"}}};
  });
  manuscripts.redirectBytesTo(elsewhere.baseURL());

  EXPECT_EQ(client.surrogateBytes(FakeManuscripts::kSurrogateImagePath), "elsewhere");
  auto arrived = elsewhere.requests();
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_FALSE(arrived[0].headers.contains("Authorization"));
  // The first hop to the API service did carry the token, so the header was dropped only across
  // the redirect.
  EXPECT_EQ(service.requestsTo(FakeManuscripts::kSurrogateImagePath).at(0).headers.get("Authorization"), "Bearer tok");
}

TEST_F(ManuscriptLoopback, ExchangedTextRoundTrip) {
  const std::string tei =
      R"(<TEI><text><pb n="1r" facs="#f1" xml:id="pb1"/>Domine <pb n="1v" xml:id="pb2"/>labia</text></TEI>)";
  JSONValue bundle = JSONValue::object({{"tei", JSONValue::string(tei)}, {"format", JSONValue::string("tei")}});
  ExchangedText imported = client.importExchangedText("K1", bundle, "c1");
  // A first import starts at revision 1 and is the latest revision.
  EXPECT_EQ(imported.revision, 1);
  EXPECT_TRUE(imported.isLatest());
  EXPECT_EQ(imported.title(), "Hours of the Virgin");
  ASSERT_EQ(imported.pages.size(), 2u);
  // Page ordinals count from 1. The second page break has no facs attribute, so its facsimile
  // reference is empty while its xml:id is kept.
  EXPECT_EQ(imported.pages[1], (ExchangedTextPage{2, "1v", "", "pb2"}));

  EXPECT_EQ(client.exchangedTexts("K1", "c1"),
            (std::vector<ExchangedTextSummary>{{imported.id, "Hours of the Virgin", 1}}));
  // An item with no imported texts gives an empty list.
  EXPECT_TRUE(client.exchangedTexts("K2").empty());

  const std::string revisedTei = tei + "\n<!-- corrected -->";
  // A revision must name the revision the caller last saw. Revision 1 matches the head, so the
  // text moves to revision 2.
  ExchangedText revised = client.reviseExchangedText(imported.id, "K1", imported.revision, revisedTei, "c1");
  EXPECT_EQ(revised.revision, 2);
  // Sending revision 1 again is now stale. The service refuses it with HTTP 409, which surfaces as
  // an OrvaleAPIError of kind http.
  try {
    client.reviseExchangedText(imported.id, "K1", imported.revision, "<TEI/>");
    ADD_FAILURE() << "a stale revision must be refused";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::http);
    EXPECT_EQ(e.status(), 409);
  }
  // Revision 1 can still be read, but its head is 2, so isLatest() is false.
  ExchangedText first = client.exchangedText(imported.id, "K1", 1);
  EXPECT_EQ(first.tei, tei);
  EXPECT_EQ(first.head, 2);
  EXPECT_FALSE(first.isLatest());

  ExchangedText linked = client.linkExchangedTextPage(imported.id, "K1", 2, "iiif:K1", 3, "c1");
  ASSERT_TRUE(linked.link(2));
  EXPECT_EQ(linked.link(2)->canvas, 3);
  // Revision 2, ordinal 2 is aligned against canvas 3. The result has two lines, and only the
  // first is matched.
  TeiAlignment alignment = client.alignExchangedTextPage(imported.id, "K1", 2, 2, "iiif:K1", 3, "c1");
  EXPECT_EQ(alignment.textId, imported.id);
  ASSERT_EQ(alignment.lines.size(), 2u);
  EXPECT_TRUE(alignment.lines[0].isMatched());
  EXPECT_FALSE(alignment.lines[1].isMatched());

  // Export without a revision returns the latest TEI, while revision 1 returns the text as first
  // imported.
  EXPECT_EQ(client.exportExchangedText(imported.id, "K1"), revisedTei);
  EXPECT_EQ(client.exportExchangedText(imported.id, "K1", 1, "c1"), tei);

  TemporaryPageLink link = client.temporaryPageLink("K1", "iiif:K1", 3, "c1");
  EXPECT_EQ(link.url, "https://images.example/iiif:K1/3.jpg?token=t");
  // expires() turns the reply's seconds-since-epoch value into a system_clock time point.
  EXPECT_EQ(link.expires(), std::chrono::system_clock::from_time_t(1700000600));

  // The null label is passed through unchanged. The reply's item keys hold one entry per listed
  // item.
  JSONValue manifest = JSONValue::object(
      {{"items", JSONValue::array({JSONValue::string("R1"), JSONValue::string("R2")})}, {"label", JSONValue::null()}});
  EstcCollectionImport collection = client.importEstcCollection(manifest, "c1");
  EXPECT_EQ(collection.corpusId, "corpus-1");
  EXPECT_EQ(collection.itemKeys.size(), 2u);
}

}  // namespace
}  // namespace orvale::api
