// What the writing-material calls put on the wire: camelCase bodies, snake_case queries, the
// connection in the query only, and the 45 s idle time-out of the two gathering calls.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/api/client.hpp"
#include "request_shape.hpp"

namespace orvale::api {
namespace {

using tests::RequestShapeCase;

// Each expected URL below is this prefix followed by the call's path and its query.
const std::string kWriteBase = "https://orvale.test/api/write/";
// A context with only its required members. The context and desk calls get it as their reply, so
// that decoding succeeds.
const std::string kWriteMaterial =
    R"("context":{"documentId":"d1","nodeId":"n1","title":"","synopsis":"","selection":"","hasWriting":false},)"
    R"("planNotes":[],"works":[],"sectionPassages":[],"annotations":[],"libraryPassages":[])";
const std::string kWriteContextReply = "{" + kWriteMaterial + "}";
const std::string kWriteNotesReply = R"({"notes":[],"reason":"nothing yet"})";
const std::string kWriteMentionsReply = R"({"works":[],"annotations":[],"summaries":[]})";

TEST(WritingMaterialRequests, EveryCallSendsItsShape) {
  // Each case gives a name, the call, the method, the full URL, the body (std::nullopt for GET)
  // and the reply. The two gathering calls add 0 and 45; per the file's header, 45 is their idle
  // time-out in seconds. Leaving the connection out sends no connection_id at all, while "" sends
  // connection_id= with no value. Likewise an omitted item key sends no work, but "" sends work=.
  // Text is sent untrimmed, and a space, '&' and '+' are percent-encoded as %20, %26 and %2B.
  const std::vector<RequestShapeCase> cases = {
      {"writeContext sends all seven members and the connection in the query only",
       [](OrvaleClient& c) { c.writeContext("d1", "n1", " Prose ", "", "", 12, false, "c1"); }, "POST",
       kWriteBase + "context?connection_id=c1",
       R"({"documentId":"d1","nodeId":"n1","prose":" Prose ","selection":"","itemKey":"","limit":12,)"
       R"("discover":false})",
       kWriteContextReply, 0, 45},
      {"writeContext without a connection has no query",
       [](OrvaleClient& c) { c.writeContext("", "", "", "sel", "K1", 0, true); }, "POST", kWriteBase + "context",
       R"({"documentId":"","nodeId":"","prose":"","selection":"sel","itemKey":"K1","limit":0,"discover":true})",
       kWriteContextReply, 0, 45},
      {"sectionNotes keeps document, node, connection in that order",
       [](OrvaleClient& c) { c.sectionNotes("d1", "n1", "c1"); }, "GET",
       kWriteBase + "section-notes?document_id=d1&node_id=n1&connection_id=c1", std::nullopt, kWriteNotesReply},
      {"sectionNotes sends empty values", [](OrvaleClient& c) { c.sectionNotes("", "", ""); }, "GET",
       kWriteBase + "section-notes?document_id=&node_id=&connection_id=", std::nullopt, kWriteNotesReply},
      {"itemNotes sends the key untrimmed", [](OrvaleClient& c) { c.itemNotes(" K1 "); }, "GET",
       kWriteBase + "item-notes?item_key=%20K1%20", std::nullopt, kWriteNotesReply},
      {"noteSearch without an item key sends no work", [](OrvaleClient& c) { c.noteSearch("C++"); }, "GET",
       kWriteBase + "note-search?q=C%2B%2B", std::nullopt, kWriteNotesReply},
      {"noteSearch with an empty item key sends an empty work", [](OrvaleClient& c) { c.noteSearch("", ""); }, "GET",
       kWriteBase + "note-search?q=&work=", std::nullopt, kWriteNotesReply},
      {"noteSearch with an item key and an empty connection", [](OrvaleClient& c) { c.noteSearch("a b", "K1", ""); },
       "GET", kWriteBase + "note-search?q=a%20b&work=K1&connection_id=", std::nullopt, kWriteNotesReply},
      {"writeMentions", [](OrvaleClient& c) { c.writeMentions("Doe & Roe", "c1"); }, "GET",
       kWriteBase + "mentions?q=Doe%20%26%20Roe&connection_id=c1", std::nullopt, kWriteMentionsReply},
      {"writingDesk sends five members, never itemKey or discover",
       [](OrvaleClient& c) { c.writingDesk("d1", "n1", "p", "", 8, ""); }, "POST", kWriteBase + "desk?connection_id=",
       R"({"documentId":"d1","nodeId":"n1","prose":"p","selection":"","limit":8})", kWriteContextReply, 0, 45},
  };
  tests::expectRequestShapes(cases);
  // The same table of cases is passed to expectNothingSentWithoutAToken.
  tests::expectNothingSentWithoutAToken(cases);
}

TEST(WritingMaterialRequests, TextThatIsNotUTF8FailsBeforeTheTokenIsAsked) {
  // Byte strings that are not valid UTF-8, in prose here and in the selection below, must throw
  // EncodingError.
  tests::expectRefusedBeforeToken<EncodingError>(
      [](OrvaleClient& c) { c.writeContext("d1", "n1", "caf\xC3", "", "", 1, false); });
  tests::expectRefusedBeforeToken<EncodingError>([](OrvaleClient& c) { c.writingDesk("d1", "n1", "", "\xFF", 1); });
}

TEST(WritingMaterialRequests, NoteLookupsReturnTheNotesAndNeedTheirKey) {
  const std::string note =
      R"({"chunkId":"c1","itemKey":"K","attachmentKey":"","title":"T","creators":"","pageLabel":"","text":"x"})";
  const std::vector<std::pair<std::string, std::function<std::vector<WritePassage>(OrvaleClient&)>>> lookups = {
      {"sectionNotes", [](OrvaleClient& c) { return c.sectionNotes("d1", "n1"); }},
      {"itemNotes", [](OrvaleClient& c) { return c.itemNotes("K"); }},
  };
  // Each lookup gets a fresh TestClient, so its three queued replies are used up in order and none
  // carry over to the next lookup.
  for (const auto& [name, lookup] : lookups) {
    SCOPED_TRACE(name);
    testkit::TestClient t;
    // First reply: an empty list with a reason. These lookups return only the notes, so the reason
    // is dropped and the result is empty.
    t.transport->reply(200, R"({"notes":[],"reason":"no notes on this node"})");
    // Second reply: two notes.
    t.transport->reply(200, R"({"notes":[)" + note + "," + note + "]}");
    // Third reply: no notes member, which must surface as an OrvaleAPIError of kind decoding.
    t.transport->reply(200, R"({"reason":"no notes"})");
    EXPECT_TRUE(lookup(t.client).empty());
    EXPECT_EQ(lookup(t.client).size(), 2u);
    try {
      lookup(t.client);
      ADD_FAILURE() << "expected decoding";
    } catch (const OrvaleAPIError& e) {
      EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    }
  }
}

}  // namespace
}  // namespace orvale::api
