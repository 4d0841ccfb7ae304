/*
 * Checks the JSON coding of the capture models. Encoding tests compare exact text, so they pin
 * both key order and which keys appear. Decoding tests hand tables to expectDecoding, where each
 * case pairs a text with the value it should decode to, or with std::nullopt where decoding should
 * fail. kFileIn and fileIn() are the same file in wire form and as a struct, and the file tests
 * and the batch body test both use them. The envelope tests show that one bad element rejects a
 * whole reply.
 */
#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/captures.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {
namespace {

using tests::DecodeCase;
using tests::expectDecoding;
using tests::expectRequiredKeys;

// The exact text encodeJSON(fileIn()) must produce, so its key order is the wire order. Exif comes
// out with GPSLatitude before Make even though fileIn() lists Make first, so encoded exif keys
// follow their sorted order, not insertion order.
const std::string kFileIn =
    R"({"sha256":"ab12","size_bytes":2048,"filename":"f1.jpg","content_type":"image/jpeg","width":4000,)"
    R"("height":3000,"position":7,"label":"1r","presentation_rotation":90,"captured_at":"2026-03-01T10:00:00Z",)"
    R"("exif":{"GPSLatitude":"48.1","Make":"Canon"},"photos_local_identifier":"a/b.jpg","photos_cloud_identifier":""})";

// The fields are positional in struct order, which differs from wire order: the rotation 90 comes
// before position 7 here, while the text puts position before presentation_rotation.
CaptureFileIn fileIn() {
  return CaptureFileIn{"ab12",
                       2048,
                       "f1.jpg",
                       "image/jpeg",
                       4000,
                       3000,
                       90,
                       7,
                       "1r",
                       "2026-03-01T10:00:00Z",
                       {{"Make", "Canon"}, {"GPSLatitude", "48.1"}},
                       "a/b.jpg",
                       ""};
}

// An empty exif map is still written as {}, not left out.
TEST(CaptureFileIn, EncodesAllThirteenKeysInWireOrder) {
  EXPECT_EQ(encodeJSON(fileIn()), kFileIn);
  CaptureFileIn bare = fileIn();
  bare.exif.clear();
  EXPECT_NE(encodeJSON(bare).find(R"("exif":{})"), std::string::npos);
}

// The second case shows a whole-number float such as 4000.0 is accepted for an integer field. It
// also shows that exif keys given in another order decode to the same value.
TEST(CaptureFileIn, DecodesSymmetricallyAndRequiresEveryKey) {
  expectDecoding<CaptureFileIn>({
      {"as encoded", kFileIn, fileIn()},
      {"width as 4000.0",
       R"({"sha256":"ab12","size_bytes":2048,"filename":"f1.jpg","content_type":"image/jpeg",)"
       R"("width":4000.0,"height":3000,"position":7,"label":"1r","presentation_rotation":90,)"
       R"("captured_at":"2026-03-01T10:00:00Z","exif":{"Make":"Canon","GPSLatitude":"48.1"},)"
       R"("photos_local_identifier":"a/b.jpg","photos_cloud_identifier":""})",
       fileIn()},
  });
  // Each of the thirteen keys is required; the list follows struct order, but order does not
  // matter here.
  expectRequiredKeys<CaptureFileIn>(
      kFileIn, {"sha256", "size_bytes", "filename", "content_type", "width", "height", "presentation_rotation",
                "position", "label", "captured_at", "exif", "photos_local_identifier", "photos_cloud_identifier"});
  // Each replacement keeps the key but gives a wrong type: a numeric string for a size, a
  // fractional width, an exif value that is not a string, a numeric label and a boolean digest.
  for (auto [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"size_bytes", "2048"}, {"width", 1.5}, {"exif", {{"ISO", 100}}}, {"label", 3}, {"sha256", false}}) {
    SCOPED_TRACE(key);
    // The document is parsed fresh on each round, so only one key is wrong per trial.
    auto doc = nlohmann::json::parse(kFileIn);
    doc[key] = value;
    EXPECT_THROW(decodeJSON<CaptureFileIn>(doc.dump()), DecodingError);
  }
}

TEST(CaptureVerdict, DecodesRequiredAndOptionalKeys) {
  // A value with only the two required keys; the five optionals are left empty.
  CaptureVerdict minimal{"ab", "duplicate", {}, {}, {}, {}, {}};
  CaptureVerdict full{"ab",
                      "upload",
                      "cap-1",
                      "https://s.example/x?sig=1",
                      "fine",
                      "2030-01-01",
                      CaptureTarget{"manuscript", "BnF", "lat. 1", "K1"}};
  // A null optional decodes the same as a missing one, and an unknown key such as "extra" is
  // ignored. No cross-field rule ties upload_url to status "upload". A nested target needs only
  // kind, but a target given as a string, or one whose repository is a number, is refused.
  expectDecoding<CaptureVerdict>({
      {"minimal", R"({"sha256":"ab","status":"duplicate"})", minimal},
      {"optionals null",
       R"({"sha256":"ab","status":"duplicate","capture_id":null,"upload_url":null,"detail":null,"expires_at":null,"existing_target":null})",
       minimal},
      {"full",
       R"({"sha256":"ab","status":"upload","capture_id":"cap-1","upload_url":"https://s.example/x?sig=1","detail":"fine",)"
       R"("expires_at":"2030-01-01","existing_target":{"kind":"manuscript","repository":"BnF","shelfmark":"lat. 1","item_key":"K1"},"extra":1})",
       full},
      {"upload without url stays valid", R"({"sha256":"ab","status":"upload"})",
       CaptureVerdict{"ab", "upload", {}, {}, {}, {}, {}}},
      {"target with kind only",
       R"({"sha256":"ab","status":"duplicate","existing_target":{"kind":"k","item_key":null}})",
       CaptureVerdict{"ab", "duplicate", {}, {}, {}, {}, CaptureTarget{"k", {}, {}, {}}}},
      {"missing status", R"({"sha256":"ab"})", std::nullopt},
      {"null status", R"({"sha256":"ab","status":null})", std::nullopt},
      {"missing sha256", R"({"status":"upload"})", std::nullopt},
      {"capture_id a number", R"({"sha256":"ab","status":"upload","capture_id":5})", std::nullopt},
      {"target without kind", R"({"sha256":"ab","status":"duplicate","existing_target":{"repository":"r"}})",
       std::nullopt},
      {"target repository a number",
       R"({"sha256":"ab","status":"duplicate","existing_target":{"kind":"k","repository":1}})", std::nullopt},
      {"target a string", R"({"sha256":"ab","status":"duplicate","existing_target":"x"})", std::nullopt},
  });
}

// Absent optionals are left out, at the top level and inside the target alike. Encoding puts
// detail before capture_id, which is not the order the decoding texts use.
TEST(CaptureVerdict, EncodesPresentOptionalsOnlyInWireOrder) {
  CaptureVerdict full{"ab", "upload", "cap-1", "u", "d", "e", CaptureTarget{"k", std::nullopt, "s", std::nullopt}};
  EXPECT_EQ(encodeJSON(full),
            R"({"sha256":"ab","status":"upload","detail":"d","capture_id":"cap-1","upload_url":"u","expires_at":"e",)"
            R"("existing_target":{"kind":"k","shelfmark":"s"}})");
  // A capture_id given as null decodes as absent, so it is not written back.
  auto reread = decodeJSON<CaptureVerdict>(R"({"sha256":"ab","status":"x","capture_id":null})");
  EXPECT_EQ(encodeJSON(reread), R"({"sha256":"ab","status":"x"})");
}

// Position must be an integer: the text "3" and the fraction 3.5 are both refused. The last check
// shows that the encoded row matches this wire order.
TEST(CaptureRow, RequiresAllSevenKeys) {
  const std::string row =
      R"({"id":"c1","sha256":"ab","status":"ready","label":"1r","position":3,"photos_local_identifier":"l","photos_cloud_identifier":"c"})";
  CaptureRow expected{"c1", "ab", "ready", "1r", 3, "l", "c"};
  expectDecoding<CaptureRow>({
      {"valid", row, expected},
      {"position text",
       R"({"id":"c1","sha256":"ab","status":"ready","label":"1r","position":"3","photos_local_identifier":"l","photos_cloud_identifier":"c"})",
       std::nullopt},
      {"position fractional",
       R"({"id":"c1","sha256":"ab","status":"ready","label":"1r","position":3.5,"photos_local_identifier":"l","photos_cloud_identifier":"c"})",
       std::nullopt},
  });
  expectRequiredKeys<CaptureRow>(
      row, {"id", "sha256", "status", "label", "position", "photos_local_identifier", "photos_cloud_identifier"});
  EXPECT_EQ(encodeJSON(expected), row);
}

// Unlike the optionals of CaptureVerdict, error must be present and a string, even when empty;
// null is refused.
TEST(CaptureStatus, RequiresErrorEvenWhenEmpty) {
  expectDecoding<CaptureStatus>({
      {"valid", R"({"status":"ready","error":""})", CaptureStatus{"ready", ""}},
      {"error null", R"({"status":"failed","error":null})", std::nullopt},
      {"error missing", R"({"status":"ready"})", std::nullopt},
      {"status missing", R"({"error":""})", std::nullopt},
      {"error a number", R"({"status":"ready","error":0})", std::nullopt},
  });
}

TEST(CaptureEnvelopes, OneBadElementFailsTheWholeReply) {
  std::string eightGood;
  // The `i ? "," : ""` puts a comma before every verdict except the first, giving digests d0 to
  // d7.
  for (int i = 0; i < 8; ++i)
    eightGood += std::string(i ? "," : "") + R"({"sha256":"d)" + std::to_string(i) + R"(","status":"upload"})";
  auto batch = decodeJSON<CaptureBatchReply>(R"({"files":[)" + eightGood + "]}");
  ASSERT_EQ(batch.files.size(), 8u);
  EXPECT_EQ(batch.files[7].sha256, "d7");

  // Adding a ninth verdict without a status fails the whole batch, not just that element.
  expectDecoding<CaptureBatchReply>({
      {"empty", R"({"files":[]})", CaptureBatchReply{}},
      {"missing files", R"({})", std::nullopt},
      {"null files", R"({"files":null})", std::nullopt},
      {"one verdict without status", R"({"files":[)" + eightGood + R"(,{"sha256":"d8"}]})", std::nullopt},
  });
  // The list is read only from the key "captures", so a reply under "rows" counts as missing.
  expectDecoding<CaptureListReply>({
      {"empty", R"({"captures":[]})", CaptureListReply{}},
      {"missing captures", R"({"rows":[]})", std::nullopt},
      {"row without cloud identifier",
       R"({"captures":[{"id":"c1","sha256":"ab","status":"ready","label":"","position":0,"photos_local_identifier":""}]})",
       std::nullopt},
  });
  // Statuses is an object keyed by capture id; an array is refused, and one entry with a null
  // error fails the whole reply.
  expectDecoding<CaptureStatusesReply>({
      {"empty map", R"({"statuses":{}})", CaptureStatusesReply{}},
      {"two", R"({"statuses":{"c1":{"status":"ready","error":""},"c2":{"status":"failed","error":"bad"}}})",
       CaptureStatusesReply{{{"c1", {"ready", ""}}, {"c2", {"failed", "bad"}}}}},
      {"missing statuses", R"({})", std::nullopt},
      {"statuses an array", R"({"statuses":[]})", std::nullopt},
      {"entry with null error", R"({"statuses":{"c1":{"status":"ready","error":null}}})", std::nullopt},
  });
}

TEST(CaptureEnvelopes, BatchBodyKeyOrderAndPresence) {
  // An empty item_key is still written, while the empty connection_id and surrogate_set_id are
  // left out; files comes before item_key.
  CaptureBatchBody bare{"BnF", "lat. 1", "", std::nullopt, std::nullopt, {}};
  EXPECT_EQ(encodeJSON(bare), R"({"repository":"BnF","shelfmark":"lat. 1","files":[],"item_key":""})");
  CaptureBatchBody full{"BnF", "lat. 1", "K1", "conn", "set-1", {fileIn()}};
  std::string text = encodeJSON(full);
  EXPECT_EQ(text, R"({"repository":"BnF","shelfmark":"lat. 1","files":[)" + kFileIn +
                      R"(],"item_key":"K1","connection_id":"conn","surrogate_set_id":"set-1"})");
  // The full body decodes back to a value equal to the one that was encoded.
  EXPECT_EQ(decodeJSON<CaptureBatchBody>(text), full);
}

}  // namespace
}  // namespace orvale::api
