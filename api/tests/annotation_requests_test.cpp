// What the annotation and topic endpoints put on the wire.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "request_shape.hpp"

namespace orvale::api {
namespace {

using testkit::TestClient;

// Checks the HTTP requests that OrvaleClient's annotation and topic calls build, using a table of
// cases that tests::expectRequestShapes runs. Each case gives a call and the method, URL, JSON
// body and reply it expects. The cases show path keys being escaped ("A/1" becomes A%2F1 and "N 1"
// becomes N%201), an empty connection still adding "connection_id=", and page heights written in
// fixed notation with nan and inf spelled out. The second test checks that bad input throws before
// any token is fetched or any request goes out. It also checks that a reply which cannot be
// decoded comes back as a decoding error.
std::string annotationsURL(const std::string& pathAndQuery) { return "https://orvale.test" + pathAndQuery; }

// Only connection and key vary between drafts: rects are empty, the page height is 600, the colour
// is yellow and there are no topics. This lets the shared draftKeys string stand for the first
// eight keys of every draft.
AnnotationDraftIn annotationDraft(std::optional<std::string> connection, std::optional<std::string> key) {
  return {{}, 600, "", "", "#ffd400", "highlight", "", {}, std::move(connection), std::move(key)};
}

std::vector<tests::RequestShapeCase> annotationRequestCases() {
  // These are the eight keys every draft encodes, in the encoder's order. The create cases add
  // connection_id and key after them only when they are set, as "create naming a connection and a
  // key" shows.
  const std::string draftKeys =
      R"("rects":[],"page_height":600.0,"text":"","comment":"","colour":"#ffd400","annotation_type":"highlight",)"
      R"("page_label":"","topic_ids":[])";
  // The fields of each case are the name, the call, the HTTP method, the full URL, the expected
  // body (nullopt when none is sent) and the body the call is answered with. The delete case must
  // answer with a "deleted" key to decode.
  return {
      {"list at 792", [](OrvaleClient& c) { c.attachmentAnnotations("A", 792); }, "GET",
       annotationsURL("/api/library/attachments/A/annotations?page_height=792.0"), std::nullopt, "{}"},
      {"list with an empty connection", [](OrvaleClient& c) { c.attachmentAnnotations("A/1", 841.89, ""); }, "GET",
       annotationsURL("/api/library/attachments/A%2F1/annotations?page_height=841.89&connection_id="), std::nullopt,
       "{}"},
      {"list at NaN", [](OrvaleClient& c) { c.attachmentAnnotations("A", std::numeric_limits<double>::quiet_NaN()); },
       "GET", annotationsURL("/api/library/attachments/A/annotations?page_height=nan"), std::nullopt, "{}"},
      {"list at -inf", [](OrvaleClient& c) { c.attachmentAnnotations("A", -std::numeric_limits<double>::infinity()); },
       "GET", annotationsURL("/api/library/attachments/A/annotations?page_height=-inf"), std::nullopt, "{}"},
      {"list at 1e21, in fixed notation", [](OrvaleClient& c) { c.attachmentAnnotations("A", 1e21); }, "GET",
       annotationsURL("/api/library/attachments/A/annotations?page_height=1000000000000000000000.0"), std::nullopt,
       "{}"},
      {"create without connection or key",
       [](OrvaleClient& c) { c.createAnnotation("A", annotationDraft(std::nullopt, std::nullopt)); }, "POST",
       annotationsURL("/api/library/attachments/A/annotations"), "{" + draftKeys + "}", "{}"},
      {"create naming a connection and a key",
       [](OrvaleClient& c) { c.createAnnotation("A", annotationDraft("p1", "K")); }, "POST",
       annotationsURL("/api/library/attachments/A/annotations"),
       "{" + draftKeys + R"(,"connection_id":"p1","key":"K"})", "{}"},
      {"no topics", [](OrvaleClient& c) { c.setAnnotationTopics("A", "N", {}); }, "PUT",
       annotationsURL("/api/library/attachments/A/annotations/N/topics"), R"({"topic_ids":[]})", "{}"},
      {"topics with a connection",
       [](OrvaleClient& c) {
         // The topic ids go on the wire in the order given, "t2" before "t1", so the client does
         // not sort them.
         c.setAnnotationTopics("A", "N", {"t2", "t1"}, "p1");
       },
       "PUT", annotationsURL("/api/library/attachments/A/annotations/N/topics?connection_id=p1"),
       R"({"topic_ids":["t2","t1"]})", "{}"},
      {"update nothing", [](OrvaleClient& c) { c.updateAnnotation("A", "N", std::nullopt, std::nullopt); }, "PATCH",
       annotationsURL("/api/library/attachments/A/annotations/N"), "{}", "{}"},
      {"update an empty comment", [](OrvaleClient& c) { c.updateAnnotation("A", "N", "", std::nullopt, ""); }, "PATCH",
       annotationsURL("/api/library/attachments/A/annotations/N?connection_id="), R"({"comment":""})", "{}"},
      {"update both", [](OrvaleClient& c) { c.updateAnnotation("A", "N", "c", "#ff6666"); }, "PATCH",
       annotationsURL("/api/library/attachments/A/annotations/N"), R"({"comment":"c","colour":"#ff6666"})", "{}"},
      {"delete", [](OrvaleClient& c) { c.deleteAnnotation("A", "N 1", "p1"); }, "DELETE",
       annotationsURL("/api/library/attachments/A/annotations/N%201?connection_id=p1"), std::nullopt,
       R"({"deleted":"N 1"})"},
      {"topics", [](OrvaleClient& c) { c.topics(); }, "GET", annotationsURL("/api/write/topics"), std::nullopt, "{}"},
      {"a topic with spaces", [](OrvaleClient& c) { c.createTopic(" Ink ", ""); }, "POST",
       annotationsURL("/api/write/topics?connection_id="), R"({"name":" Ink "})", "{}"},
  };
}

TEST(AnnotationRequests, EveryEndpointSendsItsDocumentedShape) { tests::expectRequestShapes(annotationRequestCases()); }

TEST(AnnotationRequests, NothingIsSentWithoutATokenAnUsableKeyOrAFiniteDraft) {
  // Every table case is also replayed without a token. The helper checks that none of them sends
  // anything.
  tests::expectNothingSentWithoutAToken(annotationRequestCases());

  TestClient t;
  int tokenCalls = 0;
  // The token provider counts its calls. A count of zero at the end proves that validation happens
  // before any token is asked for.
  OrvaleClient counting{"https://orvale.test", t.transport, t.streaming, t.uploader, OrvaleClientSurface::macos, [&] {
                          ++tokenCalls;
                          return std::optional<std::string>("tok");
                        }};
  auto draft = annotationDraft("p1", std::nullopt);
  // An infinite page height cannot be written as a JSON number, so encoding the draft throws
  // EncodingError.
  draft.pageHeight = std::numeric_limits<double>::infinity();
  EXPECT_THROW(counting.createAnnotation("A", draft), EncodingError);
  // An empty annotation key, ".." as a key and an empty attachment key are each rejected as
  // InvalidRequestError, not escaped into the path.
  EXPECT_THROW(counting.updateAnnotation("A", "", "c", std::nullopt), InvalidRequestError);
  EXPECT_THROW(counting.deleteAnnotation("A", ".."), InvalidRequestError);
  EXPECT_THROW(counting.attachmentAnnotations("", 792), InvalidRequestError);
  EXPECT_EQ(tokenCalls, 0);
  EXPECT_EQ(t.transport->requestCount(), 0u);

  // The reply "{}" has no "deleted" key, which AnnotationDeleted requires. The call therefore
  // fails with Case::decoding even though the status is 200.
  t.transport->reply(200, "{}");
  try {
    counting.deleteAnnotation("A", "N");
    FAIL() << "expected a decoding error";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
  }
}

}  // namespace
}  // namespace orvale::api
