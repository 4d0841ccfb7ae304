/*
 * Tests how the client turns transport results into replies or errors. A harness wires an
 * OrvaleClient to a RecordingTransport, whose scripted reply or failure is what the next request
 * receives, and a token provider that always returns "tok". Parametrised rows map non-2xx
 * statuses, bodies and Retry-After values to an exact OrvaleAPIError and its user-facing sentence.
 * Other tests cover successful statuses, decoding of empty and malformed bodies, non-HTTP replies,
 * network errors, Retry-After parsing, extraction of the service's detail message, and the error
 * type's transient flag, debug text and equality.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/testing/recording_transport.hpp"
#include "orvale/testing/recording_uploader.hpp"
#include "orvale/testing/scripted_streaming_transport.hpp"

namespace orvale::api {
namespace {

using orvale::testkit::RecordingTransport;

struct RunnerHarness {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  // The streaming transport and uploader are never touched by these tests. get() only builds a GET
  // for /api/me; it is sent by the call it is passed to.
  OrvaleClient client{"https://orvale.test",
                      transport,
                      std::make_shared<testkit::ScriptedStreamingTransport>(),
                      std::make_shared<testkit::RecordingUploader>(),
                      OrvaleClientSurface::macos,
                      [] { return std::optional<std::string>("tok"); }};
  HTTPRequest get() { return client.request("GET", "/api/me"); }
};

// One status row. The expected error is compared by equality, and sentence is checked against both
// errorDescription() and what().
struct StatusCase {
  const char* name;
  int status;
  std::string body;
  std::optional<std::string> retryAfter;
  OrvaleAPIError expected;
  std::string sentence;
};

class StatusJudgement : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusJudgement, MapsToErrorAndSentence) {
  const auto& c = GetParam();
  RunnerHarness h;
  HTTPHeaders headers;
  if (c.retryAfter) headers.set("retry-after", *c.retryAfter);  // looked up without regard to case
  h.transport->reply(c.status, c.body, headers);
  // rawResponse must throw for every row; if it returns, FAIL() records the failure.
  try {
    h.client.rawResponse(h.get());
    FAIL() << "expected an error";
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e, c.expected);
    EXPECT_EQ(e.errorDescription(), c.sentence);
    EXPECT_STREQ(e.what(), c.sentence.c_str());
  }
}

// The sentence shows the first two problems joined by "; " and counts the rest as "(and 1 more)".
// The leading "body" in loc is dropped and the remaining parts are joined with dots, numbers
// included: ["body","files",0,"name"] gives "files.0.name". A loc of only "body" leaves the bare
// msg.
const std::string kThreeProblems =
    R"({"detail":[{"loc":["body","files",0,"name"],"msg":"field required"},{"loc":["body"],"msg":"bad"},{"loc":["body","x"],"msg":"no"}]})";

// 401 becomes unauthorized and drops its body. Plain text or an empty detail gives the generic
// sentence with the status. 302 and 101 are errors too. A body that is not UTF-8 leaves an empty
// detail. For 429, Retry-After defaults to 60 and is rounded half up in the sentence (2.5 gives
// 3), and a detail message replaces the generic wording. The lambda names each case after its row.
INSTANTIATE_TEST_SUITE_P(
    Runner, StatusJudgement,
    ::testing::Values(
        StatusCase{"unauthorized_drops_body",
                   401,
                   R"({"detail":"expired"})",
                   {},
                   OrvaleAPIError::unauthorized(),
                   "Your session has expired. Sign in again."},
        StatusCase{"not_found_plain_text",
                   404,
                   "nope",
                   {},
                   OrvaleAPIError::http(404, "nope"),
                   "Orvale refused the request (HTTP 404)."},
        StatusCase{"not_found_empty_detail",
                   404,
                   R"({"detail":""})",
                   {},
                   OrvaleAPIError::http(404, R"({"detail":""})"),
                   "Orvale refused the request (HTTP 404)."},
        StatusCase{"refusal_with_detail",
                   403,
                   R"({"detail":"Read-only project."})",
                   {},
                   OrvaleAPIError::http(403, R"({"detail":"Read-only project."})"),
                   "Read-only project."},
        StatusCase{"validation_problems",
                   422,
                   kThreeProblems,
                   {},
                   OrvaleAPIError::http(422, kThreeProblems),
                   "files.0.name: field required; bad (and 1 more)"},
        StatusCase{
            "server_error", 503, "", {}, OrvaleAPIError::http(503, ""), "Orvale refused the request (HTTP 503)."},
        StatusCase{"redirect_that_reached_the_client",
                   302,
                   "",
                   {},
                   OrvaleAPIError::http(302, ""),
                   "Orvale refused the request (HTTP 302)."},
        StatusCase{
            "informational", 101, "", {}, OrvaleAPIError::http(101, ""), "Orvale refused the request (HTTP 101)."},
        StatusCase{"body_not_utf8_gives_empty_detail",
                   400,
                   "{\"detail\":\"\xff\"}",
                   {},
                   OrvaleAPIError::http(400, ""),
                   "Orvale refused the request (HTTP 400)."},
        StatusCase{"rate_limited_rounds_half_up", 429, "", "2.5", OrvaleAPIError::rateLimited(2.5, ""),
                   "Orvale asked to slow down. Try again in 3 s."},
        StatusCase{"rate_limited_without_header",
                   429,
                   "",
                   {},
                   OrvaleAPIError::rateLimited(60, ""),
                   "Orvale asked to slow down. Try again in 60 s."},
        StatusCase{"rate_limited_with_detail", 429, R"({"detail":"Too many uploads."})", "5",
                   OrvaleAPIError::rateLimited(5, R"({"detail":"Too many uploads."})"), "Too many uploads."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Runner, SuccessfulStatusesReturnBodyAndResponse) {
  // Every status from 200 to 299, including 204 and the edge 299, returns the raw body. Header
  // lookup ignores case: "X-Thing" is set and "x-thing" is read.
  for (int status : {200, 201, 204, 299}) {
    RunnerHarness h;
    h.transport->reply(status, "raw", {{"X-Thing", "1"}});
    auto reply = h.client.rawResponse(h.get());
    EXPECT_EQ(reply.body, "raw");
    EXPECT_EQ(reply.response.status, status);
    EXPECT_EQ(reply.response.headers.get("x-thing"), "1");
  }
}

// run<EmptyReply> still needs a JSON body, so an empty 204 throws, while runIgnoringBody does not
// decode at all. Any JSON value, whether object, array, null or number, satisfies EmptyReply. A
// reply is scripted before each request.
TEST(Runner, EmptyBodyFailsDecodingButNotWhenIgnored) {
  RunnerHarness h;
  h.transport->reply(204, "");
  EXPECT_THROW(run<EmptyReply>(h.client, h.get()), OrvaleAPIError);
  h.transport->reply(204, "");
  EXPECT_NO_THROW(h.client.runIgnoringBody(h.get()));
  for (const char* body : {"{}", "[]", "null", "3"}) {
    h.transport->reply(200, body);
    EXPECT_NO_THROW(run<EmptyReply>(h.client, h.get())) << body;
  }
}

struct Named {
  std::string name;
  // Reads a required string "name", giving a decoding failure path to test.
  static Named decode(const JSONObjectReader& r) { return {r.required<std::string>("name")}; }
};

TEST(Runner, DecodingFailureNamesThePathButShowsTheGenericSentence) {
  RunnerHarness h;
  // The second element's name is a number, so decoding fails at "[1].name". detail() keeps that
  // path while what() shows only the generic sentence.
  h.transport->reply(200, R"([{"name":"a"},{"name":7}])");
  try {
    run<std::vector<Named>>(h.client, h.get());
    FAIL();
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e.kind(), OrvaleAPIError::Case::decoding);
    EXPECT_EQ(e.detail(), "[1].name: expected a string, found a number");
    EXPECT_STREQ(e.what(), "Orvale sent something this version can't read.");
  }
}

TEST(Runner, NonHTTPResponseIsATransportFailure) {
  RunnerHarness h;
  // A status of 0 becomes a transport error with the detail "non-HTTP response".
  h.transport->reply(0, "");
  try {
    h.client.rawResponse(h.get());
    FAIL();
  } catch (const OrvaleAPIError& e) {
    EXPECT_EQ(e, OrvaleAPIError::transport("non-HTTP response"));
    EXPECT_STREQ(e.what(), "Orvale can't be reached.");
  }
}

TEST(Runner, NetworkErrorsPassThroughUnwrapped) {
  RunnerHarness h;
  // A NetworkError thrown by the transport reaches the caller as it is, not wrapped in an
  // OrvaleAPIError. timedOut has the raw value -1001.
  h.transport->fail(NetworkError(NetworkErrorCode::timedOut, "Operation timed out"));
  try {
    run<EmptyReply>(h.client, h.get());
    FAIL();
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), NetworkErrorCode::timedOut);
    EXPECT_EQ(static_cast<int>(e.code()), -1001);
  }
}

TEST(RetryAfter, ParsesLikeStrtodInTheCLocaleOrFallsBackTo60) {
  struct Case {
    std::optional<std::string> header;
    double expected;
  };
  // Only a whole string that is a finite number counts. Surrounding whitespace, an empty or absent
  // header, an HTTP date, a comma decimal, inf, nan, overflow and a trailing NUL all give 60, and
  // so does 1e300. 0 and negatives become 1. An exponent or a plus sign is accepted.
  const Case cases[] = {
      {"120", 120},
      {"1.5", 1.5},
      {"0", 1},
      {"-5", 1},
      {"1e2", 100},
      {"+3", 3},
      {" 5", 60},
      {"5 ", 60},
      {"\t5", 60},
      {"", 60},
      {std::nullopt, 60},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 60},
      {"1,5", 60},
      {"inf", 60},
      {"nan", 60},
      {"1e999", 60},
      {"-inf", 60},
      {"1e300", 60},
      {std::string("5\0", 2), 60},
  };
  for (const auto& c : cases)
    EXPECT_EQ(retryAfterSeconds(c.header), c.expected) << (c.header ? '"' + *c.header + '"' : "(absent)");
}

TEST(ApiDetailMessage, ExtractsTheServicesExplanation) {
  struct Case {
    std::string body;
    std::optional<std::string> expected;
  };
  // A non-empty detail string is returned as it is, and an empty one gives nothing. For a list,
  // each item's loc loses its first part whatever it is, a non-array loc leaves the bare msg, and
  // a missing msg reads "is not acceptable". Items are joined by "; ", and a single non-object
  // item voids the whole list. A detail of another type, a missing detail, a top-level array, text
  // that is not JSON and an empty body all give nothing.
  const Case cases[] = {
      {R"({"detail":"Nope."})", "Nope."},
      {R"({"detail":""})", std::nullopt},
      {R"({"detail":[]})", std::nullopt},
      {R"({"detail":[{"loc":["body","title"],"msg":"too long"}]})", "title: too long"},
      {R"({"detail":[{"loc":["body"],"msg":"bad"}]})", "bad"},
      {R"({"detail":[{"loc":"body.x","msg":"bad"}]})", "bad"},
      {R"({"detail":[{"loc":["query","limit"]}]})", "limit: is not acceptable"},
      {R"({"detail":[{"msg":""}]})", ""},
      {R"({"detail":[{"loc":["body","a"],"msg":"x"},{"loc":["body","b"],"msg":"y"}]})", "a: x; b: y"},
      {R"({"detail":[{"msg":"x"},"oops"]})", std::nullopt},
      {R"({"detail":42})", std::nullopt},
      {R"({"message":"x"})", std::nullopt},
      {R"(["detail"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(apiDetailMessage(c.body), c.expected) << c.body;
}

TEST(OrvaleAPIErrorTest, TransientCasesAndEquality) {
  // Transient means HTTP 500 and above, or a transport failure. 499, rate limits, decoding
  // failures and missing or expired sessions are not transient.
  EXPECT_TRUE(OrvaleAPIError::http(500, "").isTransient());
  EXPECT_TRUE(OrvaleAPIError::http(503, "x").isTransient());
  EXPECT_TRUE(OrvaleAPIError::transport("x").isTransient());
  EXPECT_FALSE(OrvaleAPIError::http(499, "").isTransient());
  EXPECT_FALSE(OrvaleAPIError::rateLimited(5, "").isTransient());
  EXPECT_FALSE(OrvaleAPIError::decoding("x").isTransient());
  EXPECT_FALSE(OrvaleAPIError::notSignedIn().isTransient());
  EXPECT_FALSE(OrvaleAPIError::unauthorized().isTransient());

  // The detail is quoted with inner quotes escaped, and a rate limit keeps its fraction. Equality
  // compares both the kind and the payload.
  EXPECT_EQ(OrvaleAPIError::http(401, "say \"no\"").debugDescription(), R"(http(status: 401, detail: "say \"no\""))");
  EXPECT_EQ(OrvaleAPIError::rateLimited(2.5, "").debugDescription(), R"(rateLimited(retryAfter: 2.5, detail: ""))");
  EXPECT_EQ(OrvaleAPIError::unauthorized().debugDescription(), "unauthorized");
  EXPECT_EQ(NetworkError(NetworkErrorCode::timedOut, "slow").debugDescription(), "timedOut (-1001): slow");

  EXPECT_EQ(OrvaleAPIError::http(404, "a"), OrvaleAPIError::http(404, "a"));
  EXPECT_NE(OrvaleAPIError::http(404, "a"), OrvaleAPIError::http(404, "b"));
  EXPECT_NE(OrvaleAPIError::transport("a"), OrvaleAPIError::decoding("a"));
}

}  // namespace
}  // namespace orvale::api
