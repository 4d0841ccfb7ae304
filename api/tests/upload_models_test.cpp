/*
 * Tests that pin down how the upload and ingest models read and write JSON, and how upload replies
 * turn a Retry-After header into a delay. Most decoding checks go through the expectDecoding
 * table. Each row in that table gives a name, an input text and an expected value. An empty
 * expected value means the input must fail to decode. Encoding is checked against exact strings,
 * so key order and whether a key is present both count. The last test keeps the upload delay rule
 * apart from the service's general one.
 */
#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/uploads.hpp"

namespace orvale::api {
namespace {

using tests::DecodeCase;
using tests::expectDecoding;
using tests::expectRequiredKeys;

// An absent or null duplicate decodes to an empty optional, and a non-boolean fails. max_mb must
// be a JSON integer: both "500" as text and 1.5 are rejected.
TEST(SignedUploadTicket, DecodesThreeRequiredKeysAndAnOptionalFlag) {
  const std::string base =
      R"("upload_url":"https://s.example/f?sig=1","expires_at":"2030-01-01T00:00:00Z","max_mb":500)";
  // Only duplicate varies between the expected tickets, so each row differs from the base ticket
  // in that one field.
  auto ticket = [](std::optional<bool> duplicate) {
    return SignedUploadTicket{"https://s.example/f?sig=1", "2030-01-01T00:00:00Z", 500, duplicate};
  };
  expectDecoding<SignedUploadTicket>({
      {"without duplicate", "{" + base + "}", ticket(std::nullopt)},
      {"duplicate null", "{" + base + R"(,"duplicate":null})", ticket(std::nullopt)},
      {"duplicate false", "{" + base + R"(,"duplicate":false})", ticket(false)},
      {"duplicate true", "{" + base + R"(,"duplicate":true})", ticket(true)},
      {"duplicate text", "{" + base + R"(,"duplicate":"yes"})", std::nullopt},
      {"max_mb text", R"({"upload_url":"u","expires_at":"e","max_mb":"500"})", std::nullopt},
      {"max_mb fractional", R"({"upload_url":"u","expires_at":"e","max_mb":1.5})", std::nullopt},
  });
  // duplicate is left out of this list because the rows above show it may be absent.
  expectRequiredKeys<SignedUploadTicket>("{" + base + "}", {"upload_url", "expires_at", "max_mb"});
  // An empty duplicate is left out of the output entirely rather than written as null, so the
  // encoding is exactly the base object.
  EXPECT_EQ(encodeJSON(ticket(std::nullopt)), "{" + base + "}");
  EXPECT_EQ(encodeJSON(ticket(false)), "{" + base + R"(,"duplicate":false})");
}

// "created" wins whenever it is a string, and a null "created" falls back to "key". A "created" of
// the wrong type fails instead of falling back. With neither key usable, decoding fails.
TEST(CreatedItem, ReadsCreatedBeforeKeyAndWritesCreatedOnly) {
  expectDecoding<CreatedItem>({
      {"both", R"({"created":"NEW1","key":"OLD"})", CreatedItem{"NEW1"}},
      {"created null", R"({"created":null,"key":"K2"})", CreatedItem{"K2"}},
      {"key only", R"({"key":"K3"})", CreatedItem{"K3"}},
      {"created a number", R"({"created":5,"key":"K4"})", std::nullopt},
      {"empty object", R"({})", std::nullopt},
      {"key null", R"({"key":null})", std::nullopt},
  });
  EXPECT_EQ(encodeJSON(CreatedItem{"K9"}), R"({"created":"K9"})");
  // Encoding writes only "created", so the round trip depends on the created branch of the decoder
  // and not on "key".
  EXPECT_EQ(decodeJSON<CreatedItem>(encodeJSON(CreatedItem{"K9"})), CreatedItem{"K9"});
}

// An empty object and an all-null object both decode to a default-constructed reply, but a key
// that is present with the wrong type still fails.
TEST(IngestRequestReply, EveryKeyHasADefaultButTypesAreChecked) {
  // Only ingest id, group, filename, size 0 and status are set. The size of 0 is what the
  // "size_bytes null" row expects, since null falls back to the default.
  IngestFileOut record{"i1", "g1", "a.mp4", 0, "pending", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  // The reply fields match `head` below, so each row only has to supply its one file record.
  auto withRecord = [](IngestFileOut r) { return IngestRequestReply{"g1", {std::move(r)}, "PUT", 900, 2048, true}; };
  // This is what the row with summary null, no date and a null doi decodes to: the null summary
  // and missing date become empty strings, and the null identifier is dropped.
  IngestCandidate candidate{"tok-1", "crossref", "", "A title", "", "book", {{"isbn", "978"}}};
  IngestFileOut rich = record;
  rich.candidates = std::vector<IngestCandidate>{candidate};
  IngestFileOut emptyCandidates = record;
  // An engaged but empty vector, which the "candidates empty stays present" row expects in place
  // of an absent list.
  emptyCandidates.candidates = std::vector<IngestCandidate>{};
  // The shared prefix leaves the files array open; each row appends one record and closes it with
  // "}]}".
  const std::string head =
      R"({"group_id":"g1","method":"PUT","expires_in":900,"max_mb":2048,"single_use":true,"files":[)";
  const std::string rec = R"("ingest_id":"i1","group_id":"g1","filename":"a.mp4","status":"pending")";

  expectDecoding<IngestRequestReply>({
      {"empty object", "{}", IngestRequestReply{}},
      {"all null", R"({"group_id":null,"files":null,"method":null,"expires_in":null,"max_mb":null,"single_use":null})",
       IngestRequestReply{}},
      {"size_bytes null", head + "{" + rec + R"(,"size_bytes":null}]})", withRecord(record)},
      {"candidates empty stays present", head + "{" + rec + R"(,"candidates":[]}]})", withRecord(emptyCandidates)},
      {"candidate with null identifier dropped",
       head + "{" + rec +
           R"(,"candidates":[{"candidate_token":"tok-1","provider":"crossref","summary":null,)"
           R"("title":"A title","itemType":"book","identifiers":{"doi":null,"isbn":"978"}}]}]})",
       withRecord(rich)},
      {"size_bytes text", head + "{" + rec + R"(,"size_bytes":"12"}]})", std::nullopt},
      {"candidate without token", head + "{" + rec + R"(,"candidates":[{"provider":"x"}]}]})", std::nullopt},
      {"identifier a number", head + "{" + rec + R"(,"candidates":[{"candidate_token":"t","identifiers":{"n":1}}]}]})",
       std::nullopt},
      {"already_ingested text", head + "{" + rec + R"(,"already_ingested":"yes"}]})", std::nullopt},
      {"single_use text", R"({"single_use":"true"})", std::nullopt},
      {"files an object", R"({"files":{}})", std::nullopt},
  });

  // Every optional file key is set here so that each one can be checked against its field below.
  auto full = decodeJSON<IngestRequestReply>(
      head + "{" + rec +
      R"(,"size_bytes":10,"item_key":"K","attachment_key":"A","identifier":"doi:1","matched_on":"doi","error":"e",)"
      R"("at":"t","excerpt":"x","upload_url":"https://s/u","already_ingested":false,"url":"https://o/i"}]})");
  // at(0) throws rather than reading past the end if no file was decoded.
  const IngestFileOut& f = full.files.at(0);
  EXPECT_EQ(f.sizeBytes, 10);
  EXPECT_EQ(f.itemKey, "K");
  EXPECT_EQ(f.attachmentKey, "A");
  EXPECT_EQ(f.identifier, "doi:1");
  EXPECT_EQ(f.matchedOn, "doi");
  EXPECT_EQ(f.error, "e");
  EXPECT_EQ(f.at, "t");
  EXPECT_EQ(f.excerpt, "x");
  EXPECT_EQ(f.uploadUrl, "https://s/u");
  EXPECT_EQ(f.alreadyIngested, false);
  EXPECT_EQ(f.url, "https://o/i");
}

// Fields that have defaults (size_bytes, status) are always written. Of the optionals, only the
// one that is set, already_ingested, appears.
TEST(IngestFileOut, EncodesDefaultedFieldsAlwaysAndOptionalsWhenPresent) {
  IngestFileOut record{"i1", "g1", "a.mp4", 12, "duplicate", {}, {}, {}, {}, {}, {}, {}, {}, {}, true, {}};
  EXPECT_EQ(
      encodeJSON(record),
      R"({"ingest_id":"i1","group_id":"g1","filename":"a.mp4","size_bytes":12,"status":"duplicate","already_ingested":true})");
  IngestCandidate candidate{"t", "", "", "", "", "", {}};
  // A candidate writes every key, empty strings and an empty identifiers object included.
  EXPECT_EQ(
      encodeJSON(candidate),
      R"({"candidate_token":"t","provider":"","summary":"","title":"","date":"","itemType":"","identifiers":{}})");
}

TEST(UploadBodies, KeyOrderAndPresence) {
  // The constructor takes the item key first, but the encoding puts filename and sha256 first. The
  // three connection fields are left out when unset.
  UploadTicketBody bare{"K1", "a.pdf", "application/pdf", "ab", 10, {}, {}, {}};
  EXPECT_EQ(encodeJSON(bare),
            R"({"filename":"a.pdf","sha256":"ab","item_key":"K1","content_type":"application/pdf","size_bytes":10})");
  UploadTicketBody full{"K1", "v.mp4", "video/mp4", "ab", 10, "conn", "set", "recto"};
  std::string text = encodeJSON(full);
  EXPECT_EQ(text, R"({"filename":"v.mp4","sha256":"ab","item_key":"K1","content_type":"video/mp4","size_bytes":10,)"
                  R"("connection_id":"conn","surrogate_set_id":"set","surrogate_role":"recto"})");
  EXPECT_EQ(decodeJSON<UploadTicketBody>(text), full);

  // A default body still writes an empty files array but leaves out the collection and connection
  // keys.
  EXPECT_EQ(encodeJSON(IngestRequestBody{}), R"({"files":[]})");
  IngestRequestBody ingest{{IngestRequestFile{"v.mp4", "ab", 10, "video/mp4"}}, "COLL", "conn"};
  EXPECT_EQ(encodeJSON(ingest),
            R"({"files":[{"filename":"v.mp4","sha256":"ab","size_bytes":10,"content_type":"video/mp4"}],)"
            R"("collection_key":"COLL","connection_id":"conn"})");
}

// Only a plain decimal number with no surrounding spaces is read. Anything else is treated as
// unreadable, including HTTP dates, hex, inf, nan, overflow and very large values. Results below
// one second are raised to 1, so "0.2" and "-5" both give 1.
TEST(UploadRetryAfter, IsItsOwnRuleWithThirtySecondsForUnreadableValues) {
  struct Case {
    std::optional<std::string> header;
    double seconds;
  };
  for (const auto& c : std::vector<Case>{
           {"12", 12},
           {"1.5", 1.5},
           {"1e2", 100},
           {std::nullopt, 30},
           {"", 30},
           {" 12", 30},
           {"12 ", 30},
           {"Wed, 21 Oct 2026 07:28:00 GMT", 30},
           {"abc", 30},
           {"0x10", 30},
           {"inf", 30},
           {"nan", 30},
           {"1e400", 30},
           {"100000000", 30},  // more than a year
           {"0", 1},
           {"0.2", 1},
           {"-5", 1},
       }) {
    SCOPED_TRACE(c.header.value_or("<none>"));
    EXPECT_DOUBLE_EQ(uploadRetryAfterSeconds(c.header), c.seconds);
  }
  // The service's own rule is a different one.
  EXPECT_DOUBLE_EQ(retryAfterSeconds(std::nullopt), 60);
}

}  // namespace
}  // namespace orvale::api
