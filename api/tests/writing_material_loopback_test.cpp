// The writing material end to end: libcurl against fixed replies on loopback.

#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/testing/fake_writing_material.hpp"

namespace orvale::api {
namespace {

using testkit::FakeService;
using testkit::FakeWritingMaterial;

// Each test gets a fresh fake service with the fake material served by it, and a client aimed at
// the service's base URL. The client's token provider always returns a token, so no call here is
// refused for want of one.
class WritingMaterialLoopback : public ::testing::Test {
 protected:
  FakeService service;
  FakeWritingMaterial material{service};
  OrvaleClient client{service.baseURL(), OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); }};

  // The one request sent to a path.
  FakeService::Request sentTo(const std::string& path) {
    // Gathers every request the service saw on this path; sentTo expects exactly one.
    auto requests = service.requestsTo(path);
    EXPECT_EQ(requests.size(), 1u) << path;
    // On zero requests the size check above has already failed, and an empty Request is returned
    // so that the checks after it fail instead of indexing past the end.
    return requests.empty() ? FakeService::Request{} : requests[0];
  }
};

TEST_F(WritingMaterialLoopback, OnePassageWithAnEmptyConnection) {
  // An empty connection id is still sent: it shows up as a connection_id query item with an empty
  // value.
  const std::string connection;

  auto context = client.writeContext("d1", "n1", "The abbey held", "", "K1", 12, false, connection);
  EXPECT_EQ(context, decodeJSON<WriteContext>(FakeWritingMaterial::contextReply()));
  ASSERT_TRUE(context.research.has_value());
  EXPECT_EQ(context.works.at(0).pinned, true);
  auto sent = sentTo("/api/write/context");
  // The connection travels only in the query. The body carries the other seven arguments under
  // camelCase names.
  EXPECT_EQ(sent.query, (QueryItems{{"connection_id", ""}}));
  EXPECT_EQ(nlohmann::json::parse(sent.body),
            nlohmann::json::parse(R"({"documentId":"d1","nodeId":"n1","prose":"The abbey held","selection":"",)"
                                  R"("itemKey":"K1","limit":12,"discover":false})"));

  auto sectionNotes = client.sectionNotes("d1", "n1", connection);
  ASSERT_EQ(sectionNotes.size(), 1u);
  EXPECT_EQ(sectionNotes[0].text, "Compare the witness lists.");
  EXPECT_EQ(sentTo("/api/write/section-notes").query,
            (QueryItems{{"document_id", "d1"}, {"node_id", "n1"}, {"connection_id", ""}}));

  // The test expects the fake's item-notes reply to decode to the same notes as the section-notes
  // reply.
  EXPECT_EQ(client.itemNotes("K1", connection), sectionNotes);
  EXPECT_EQ(sentTo("/api/write/item-notes").query, (QueryItems{{"item_key", "K1"}, {"connection_id", ""}}));

  auto found = client.noteSearch("C++", std::nullopt, connection);
  EXPECT_EQ(found.reason, "matched the note text");
  auto search = sentTo("/api/write/note-search");
  EXPECT_EQ(search.query, (QueryItems{{"q", "C++"}, {"connection_id", ""}}));
  // The decoded query gives "C++" back, while the raw target shows each '+' percent-encoded as
  // %2B, so the service cannot read it as a space.
  EXPECT_EQ(search.target, "/api/write/note-search?q=C%2B%2B&connection_id=");

  auto mentions = client.writeMentions("Doe", connection);
  EXPECT_EQ(mentions, decodeJSON<WriteMentions>(FakeWritingMaterial::mentionsReply()));
  EXPECT_EQ(sentTo("/api/write/mentions").query, (QueryItems{{"q", "Doe"}, {"connection_id", ""}}));

  auto desk = client.writingDesk("d1", "n1", "The abbey held", "", 8, connection);
  // The desk's material must equal what writeContext returned for the same document, node and
  // prose.
  EXPECT_EQ(desk.material, context);
  ASSERT_EQ(desk.earlier.size(), 1u);
  EXPECT_EQ(desk.earlier[0].kind, EarlierWork::Kind::planNote);
  EXPECT_EQ(desk.earlier[0].locator.noteId, "p1");
  EXPECT_TRUE(desk.analysis.empty());
  auto deskRequest = sentTo("/api/write/desk");
  EXPECT_EQ(deskRequest.query, (QueryItems{{"connection_id", ""}}));
  // The desk body has five members: it carries no itemKey and no discover.
  EXPECT_EQ(
      nlohmann::json::parse(deskRequest.body),
      nlohmann::json::parse(R"({"documentId":"d1","nodeId":"n1","prose":"The abbey held","selection":"","limit":8})"));
  EXPECT_EQ(deskRequest.headers.get("Content-Type"), "application/json");
}

}  // namespace
}  // namespace orvale::api
