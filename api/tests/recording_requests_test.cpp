// What the recording endpoints put on the wire, and how their replies decode.

#include <gtest/gtest.h>

#include <functional>

#include "decoding_table.hpp"
#include "orvale/api/client.hpp"
#include "orvale/testing/test_client.hpp"

namespace orvale::api {
namespace {

// Base address every expected URL starts from. The attachment key goes in as one path segment, so
// "A/1" is sent as "A%2F1".
const std::string kRecordingBase = "https://orvale.test/api/library/attachments/";
// Canned stream-address reply. Each case asserts its call doesn't throw, so this reply must decode
// as the call's result type.
const std::string kStreamURLReply = R"({"url":"https://cdn.example/a.mp4","expiresAt":1700000000})";
// Smallest transcript reply. It carries exactly the five keys that RepliesDecodeStrictly checks as
// required, so every optional member is absent.
const std::string kTranscriptReply =
    R"({"attachmentKey":"A1","job":{"state":"done"},"available":true,"speakers":[],"segments":[]})";

// One table row: a client call plus the method, full URL, exact body and canned reply. A nullopt
// body means the request must carry no body at all.
struct RecordingShapeCase {
  std::string name;
  std::function<void(OrvaleClient&)> call;
  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::string reply;
};

TEST(RecordingRequests, EveryOperationSendsItsDocumentedShape) {
  // Segments chosen to pin the save rules. The first has no speaker and no kind, so its expected
  // JSON holds speaker "" and kind "speech", and its sixth field never appears in the body.
  // "visual" stays visual while "Visual" is sent as "speech", so kind matching is exact and case
  // sensitive.
  const std::vector<TranscriptSegment> segments = {
      {0, 1500, "Hello", std::nullopt, std::nullopt, "intro"},
      {1500, 3000, "A hall", "Narrator", "visual", std::nullopt},
      {3000, 4000, "Yes", "Ann", "Visual", std::nullopt},
  };
  // Query parameters keep a fixed order: connection_id before retry_copy. An empty connection id
  // is still sent as "connection_id=". A transcription request has no body, and its empty reply is
  // accepted. A save without a connection writes only {"segments":[]}, with no connection_id key.
  const std::vector<RecordingShapeCase> cases = {
      {"a stream address with neither item sends no query", [](OrvaleClient& c) { c.attachmentStreamURL("A1"); }, "GET",
       kRecordingBase + "A1/stream-url", std::nullopt, kStreamURLReply},
      {"connection first, then retry_copy", [](OrvaleClient& c) { c.attachmentStreamURL("A1", "c1", true); }, "GET",
       kRecordingBase + "A1/stream-url?connection_id=c1&retry_copy=true", std::nullopt, kStreamURLReply},
      {"retry_copy alone", [](OrvaleClient& c) { c.attachmentStreamURL("A/1", std::nullopt, true); }, "GET",
       kRecordingBase + "A%2F1/stream-url?retry_copy=true", std::nullopt, kStreamURLReply},
      {"the transcript with an empty connection", [](OrvaleClient& c) { c.attachmentTranscript("A1", ""); }, "GET",
       kRecordingBase + "A1/transcript?connection_id=", std::nullopt, kTranscriptReply},
      {"asking for a transcription sends no body", [](OrvaleClient& c) { c.requestTranscription("A1", "c1"); }, "POST",
       kRecordingBase + "A1/transcribe?connection_id=c1", std::nullopt, ""},
      {"a save: speaker always, kind visual or speech, no label, connection in the body",
       [segments](OrvaleClient& c) { c.saveTranscript("A1", segments, "c1"); }, "PUT", kRecordingBase + "A1/transcript",
       R"({"segments":[{"start_ms":0,"end_ms":1500,"text":"Hello","speaker":"","kind":"speech"},)"
       R"({"start_ms":1500,"end_ms":3000,"text":"A hall","speaker":"Narrator","kind":"visual"},)"
       R"({"start_ms":3000,"end_ms":4000,"text":"Yes","speaker":"Ann","kind":"speech"}],"connection_id":"c1"})",
       kTranscriptReply},
      {"an empty save", [](OrvaleClient& c) { c.saveTranscript("A1", {}); }, "PUT", kRecordingBase + "A1/transcript",
       R"({"segments":[]})", kTranscriptReply},
  };
  // A fresh TestClient per case means the request count and the last request belong to that one
  // call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestClient t;
    // The reply is queued before the call, and the call decodes it. A reply the call can't decode
    // would fail ASSERT_NO_THROW rather than the shape checks.
    t.transport->reply(200, c.reply);
    ASSERT_NO_THROW(c.call(t.client));
    ASSERT_EQ(t.transport->requestCount(), 1u);
    const HTTPRequest sent = t.transport->lastRequest();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url, c.url);
    EXPECT_EQ(sent.body, c.body);
    // Every recording call uses the same 60 second timeout.
    EXPECT_EQ(sent.timeout, 60);
    // Content-Type is tied to the body: "application/json" exactly when a body is sent, absent
    // otherwise.
    EXPECT_EQ(sent.headers.get("Content-Type"), c.body ? std::optional<std::string>("application/json") : std::nullopt);
    // TestClient's token source yields "tok", and each call sends it as a bearer token.
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer tok");
  }
}

// Keys "", "." and ".." can't stand as a path segment, so each of the four calls must reject them.
TEST(RecordingRequests, UnusableKeysAreRefusedBeforeAnythingIsSent) {
  const std::vector<std::function<void(OrvaleClient&)>> calls = {
      [](OrvaleClient& c) { c.attachmentStreamURL(""); }, [](OrvaleClient& c) { c.attachmentTranscript(".."); },
      [](OrvaleClient& c) { c.requestTranscription("."); }, [](OrvaleClient& c) { c.saveTranscript("", {}); }};
  for (const auto& call : calls) {
    testkit::TestClient t;
    t.token.reset();  // a token request would fail with notSignedIn instead
    // InvalidRequestError rather than a sign-in failure shows the key is checked before the token
    // is asked for. A count of zero shows nothing reached the transport.
    EXPECT_THROW(call(t.client), InvalidRequestError);
    EXPECT_EQ(t.transport->requestCount(), 0u);
  }
}

// A full reply sets every optional member, so the derived values below can be checked on decoded
// data.
TEST(RecordingModels, RepliesDecodeStrictly) {
  const std::string full =
      R"({"attachmentKey":"A1","job":{"state":"retry_wait","error":"busy"},"available":false,)"
      R"("transcriber":{"id":"t","label":"T","provider":"groq","speakers":true},)"
      R"("describer":{"id":"d","label":"D","provider":"mistral"},"minutesLeft":12.5,"version":3,"source":"s",)"
      R"("pieces":2,"speakers":["Ann"],"segments":[{"start_ms":0,"end_ms":1,"text":"x"}]})";
  // Only these five keys are checked as required. The null-transcriber case below decodes with
  // transcriber, describer, minutesLeft and the rest left absent.
  tests::expectRequiredKeys<TranscriptReply>(full, {"attachmentKey", "job", "available", "speakers", "segments"});
  auto reply = decodeJSON<TranscriptReply>(full);
  EXPECT_EQ(reply.minutesLeft, 12.5);
  // "retry_wait" counts as active, the same as in the job-state table below.
  EXPECT_TRUE(reply.job.isActive());
  // providerName turns a known lower-case provider id into its display name: "groq" gives "Groq",
  // "mistral" gives "Mistral".
  EXPECT_EQ(reply.transcriber->providerName(), "Groq");
  EXPECT_EQ(reply.describer->providerName(), "Mistral");

  // Each case pairs JSON with the expected value; nullopt means decoding must throw. A job object
  // needs its state, and each segment needs start_ms even when the rest of the reply is valid.
  tests::expectDecoding<TranscriptReply>({
      {"a null transcriber is none",
       R"({"attachmentKey":"A","job":{"state":"done"},"available":true,"transcriber":null,"speakers":[],"segments":[]})",
       TranscriptReply{"A",
                       {"done", std::nullopt},
                       true,
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       {},
                       {}}},
      {"a job without a state fails", R"({"attachmentKey":"A","job":{},"available":true,"speakers":[],"segments":[]})",
       std::nullopt},
      {"a segment without its start fails",
       R"({"attachmentKey":"A","job":{"state":"done"},"available":true,"speakers":[],"segments":[{"end_ms":1,"text":""}]})",
       std::nullopt},
  });
  // Both stream-address keys are required.
  tests::expectRequiredKeys<StreamURL>(kStreamURLReply, {"url", "expiresAt"});

  struct JobCase {
    std::string state;
    bool active;
    bool failed;
  };
  // queued, claimed and retry_wait are active. Only permanently_failed is failed, and done is
  // neither. "Queued" is also neither, so state names match exactly and unknown states count as
  // neither.
  for (const auto& c : std::vector<JobCase>{{"queued", true, false},
                                            {"claimed", true, false},
                                            {"retry_wait", true, false},
                                            {"permanently_failed", false, true},
                                            {"done", false, false},
                                            {"Queued", false, false}}) {
    const TranscriptJob job{c.state, std::nullopt};
    EXPECT_EQ(job.isActive(), c.active) << c.state;
    EXPECT_EQ(job.failed(), c.failed) << c.state;
  }

  // Only exact lower-case known ids are mapped. "google" is known to Describer below but comes
  // back unchanged here, and "OPENAI" and "groqx" are also returned as given.
  EXPECT_EQ((Transcriber{"i", "l", "openai", false}).providerName(), "OpenAI");
  EXPECT_EQ((Transcriber{"i", "l", "google", false}).providerName(), "google");
  EXPECT_EQ((Transcriber{"i", "l", "OPENAI", false}).providerName(), "OPENAI");
  EXPECT_EQ((Transcriber{"i", "l", "groqx", false}).providerName(), "groqx");
  // Describer maps the eight listed ids to display names. Upper-case "ANTHROPIC" and the unknown
  // "cohere" come back unchanged.
  for (const auto& [provider, name] : std::vector<std::pair<std::string, std::string>>{{"anthropic", "Anthropic"},
                                                                                       {"openai", "OpenAI"},
                                                                                       {"google", "Google"},
                                                                                       {"groq", "Groq"},
                                                                                       {"mistral", "Mistral"},
                                                                                       {"together", "Together"},
                                                                                       {"fireworks", "Fireworks"},
                                                                                       {"cerebras", "Cerebras"},
                                                                                       {"ANTHROPIC", "ANTHROPIC"},
                                                                                       {"cohere", "cohere"}})
    EXPECT_EQ((Describer{"i", "l", provider}).providerName(), name) << provider;
}

}  // namespace
}  // namespace orvale::api
