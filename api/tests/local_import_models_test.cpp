// The local-import models: defaults, strictness, key order and what is always written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/local_import.hpp"

namespace orvale::api {
namespace {

using tests::DecodeCase;
using tests::expectDecoding;
using tests::expectRequiredKeys;

// Sets only the two required fields. Every other member keeps its default: empty strings, zero
// counts, source "zotero_org" and no failed files, as the encoding test below spells out.
MigrationOut minimalMigration() { return MigrationOut{.id = "m1", .status = "queued"}; }

// Positional initialisation in the same order the keys are encoded: id, status, phase, current
// action, error, source, collection, item and file totals and dones, failed files, connection id,
// destination id.
MigrationOut fullMigration() {
  return MigrationOut{
      "m1", "running", "items", "Writing items", "", "zotero_local", 3, 2, 10, 4, 7, 1, {{"K1", "too large"}},
      "c1", "d1"};
}

// The keys are in the encoder's own order, so the encoding test can compare whole strings rather
// than parsed values.
const std::string kFullMigrationJSON =
    R"({"id":"m1","status":"running","phase":"items","current_action":"Writing items","error":"",)"
    R"("source":"zotero_local","collections_total":3,"collections_done":2,"items_total":10,"items_done":4,)"
    R"("files_total":7,"files_done":1,"failed_files":{"K1":"too large"},"connection_id":"c1","destination_id":"d1"})";

TEST(MigrationOutModel, DecodingTable) {
  // Equal to the minimal value: a null failed_files decodes to an empty map.
  MigrationOut withNullFailures = minimalMigration();
  MigrationOut integralFloat = minimalMigration();
  // 3.0 is accepted as the integer 3, whereas 1.5 and 1e30 in the table are refused.
  integralFloat.filesTotal = 3;
  // Each row is a name, the input JSON, and either the expected value or nullopt for input that
  // must fail to decode.
  expectDecoding<MigrationOut>({
      {"only id and status take every default", R"({"id":"m1","status":"queued"})", minimalMigration()},
      {"every key", kFullMigrationJSON, fullMigration()},
      {"null failed files", R"({"id":"m1","status":"queued","failed_files":null})", withNullFailures},
      {"nulls take defaults", R"({"id":"m1","status":"queued","source":null,"phase":null,"items_done":null})",
       minimalMigration()},
      {"3.0 is 3", R"({"id":"m1","status":"queued","files_total":3.0})", integralFloat},
      {"unknown keys are ignored", R"({"id":"m1","status":"queued","extra":[1,{}]})", minimalMigration()},
      {"a count as text", R"({"id":"m1","status":"queued","files_total":"3"})", std::nullopt},
      {"a fractional count", R"({"id":"m1","status":"queued","items_done":1.5})", std::nullopt},
      {"a huge count", R"({"id":"m1","status":"queued","items_total":1e30})", std::nullopt},
      {"a text as number", R"({"id":"m1","status":"queued","phase":3})", std::nullopt},
      {"failed files with a non-text reason", R"({"id":"m1","status":"queued","failed_files":{"K":1}})", std::nullopt},
      {"failed files as a list", R"({"id":"m1","status":"queued","failed_files":[]})", std::nullopt},
      {"null status", R"({"id":"m1","status":null})", std::nullopt},
      {"a list", R"([{"id":"m1","status":"queued"}])", std::nullopt},
  });
  // Checks the full JSON against id and status as the required keys.
  expectRequiredKeys<MigrationOut>(kFullMigrationJSON, {"id", "status"});
}

// The first failing key in reading order is the one the error names.
TEST(MigrationOutModel, TheFirstFailingKeyInReadingOrderIsReported) {
  // Each pair is a JSON text and the key its error must name. The order that decides is the
  // model's key order, not the order in the text. In the second case destination_id comes first in
  // the text, but files_total is reported because it precedes destination_id. In the third case
  // source comes before failed_files. In the first case the missing status outranks everything
  // after it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"id":"m1","phase":"x","files_total":1,"connection_id":"c"})", "status"},
      {R"({"destination_id":1,"status":"s","id":"m1","files_total":"3"})", "files_total"},
      {R"({"failed_files":3,"source":4,"id":"m1","status":"s"})", "source"},
      {R"({"destination_id":1,"connection_id":2,"id":"m1","status":"s"})", "connection_id"},
      {R"({"items_done":"x","collections_total":"y","id":"m1","status":"s"})", "collections_total"},
  };
  for (const auto& [json, key] : cases) {
    try {
      decodeJSON<MigrationOut>(json);
      ADD_FAILURE() << "decoded: " << json;
    } catch (const DecodingError& e) {
      // Decoding errors begin with the failing key followed by a colon.
      EXPECT_THAT(e.what(), ::testing::StartsWith(key + ":")) << json;
    }
  }
}

// Every one of the fifteen keys is written, defaults included; the last check shows a full value
// survives encoding and decoding unchanged.
TEST(MigrationOutModel, EncodingWritesAllFifteenKeysInOrder) {
  EXPECT_EQ(encodeJSON(fullMigration()), kFullMigrationJSON);
  EXPECT_EQ(encodeJSON(minimalMigration()),
            R"({"id":"m1","status":"queued","phase":"","current_action":"","error":"","source":"zotero_org",)"
            R"("collections_total":0,"collections_done":0,"items_total":0,"items_done":0,"files_total":0,)"
            R"("files_done":0,"failed_files":{},"connection_id":"","destination_id":""})");
  EXPECT_EQ(decodeJSON<MigrationOut>(encodeJSON(fullMigration())), fullMigration());
}

TEST(LocalFileInModel, AlwaysAllEightKeysAndAllRequiredBack) {
  LocalFileIn single{"K1", "d41d8cd98f00b204e9800998ecf8427e", 0, "", 0, "", "", 0};
  const std::string json = R"({"key":"K1","md5":"d41d8cd98f00b204e9800998ecf8427e","mtime":0,"filename":"",)"
                           R"("size":0,"content_type":"","zip_md5":"","zip_size":0})";
  EXPECT_EQ(encodeJSON(single), json);
  EXPECT_EQ(decodeJSON<LocalFileIn>(json), single);
  // All eight keys are required on decode, even those that are empty or zero on the wire.
  expectRequiredKeys<LocalFileIn>(json,
                                  {"key", "md5", "mtime", "filename", "size", "content_type", "zip_md5", "zip_size"});
  // A negative mtime and non-empty zip fields also survive a round trip.
  LocalFileIn zipped{"K2", "m", -1, "a.html", 5, "text/html", "z", 9};
  EXPECT_EQ(decodeJSON<LocalFileIn>(encodeJSON(zipped)), zipped);
}

TEST(LocalRegisterReplyModel, DecodingTable) {
  // Verdict fields in order: key, status, upload URL and detail.
  LocalFileVerdict upload{"K1", "upload", "https://s.test/u?sig=1", std::nullopt};
  LocalFileVerdict exists{"K2", "exists", std::nullopt, std::nullopt};
  LocalFileVerdict refused{"K3", "rejected", std::nullopt, "too large"};
  // files is required and files_done is optional. An explicit null upload_url decodes the same as
  // an absent one.
  expectDecoding<LocalRegisterReply>({
      {"verdicts and files done",
       R"({"files":[{"key":"K1","status":"upload","upload_url":"https://s.test/u?sig=1"},{"key":"K2","status":"exists"},)"
       R"({"key":"K3","status":"rejected","detail":"too large","upload_url":null}],"files_done":4})",
       LocalRegisterReply{{upload, exists, refused}, 4}},
      {"without files done", R"({"files":[]})", LocalRegisterReply{{}, std::nullopt}},
      {"files done null", R"({"files":[],"files_done":null})", LocalRegisterReply{{}, std::nullopt}},
      {"without files", R"({"files_done":1})", std::nullopt},
      {"files null", R"({"files":null})", std::nullopt},
      {"a verdict without key", R"({"files":[{"status":"exists"}]})", std::nullopt},
      {"a verdict without status", R"({"files":[{"key":"K"}]})", std::nullopt},
      {"a numeric upload URL", R"({"files":[{"key":"K","status":"upload","upload_url":1}]})", std::nullopt},
      {"files done as text", R"({"files":[],"files_done":"1"})", std::nullopt},
  });
  // Absent optional fields (upload_url, detail, files_done) are left out of the encoding entirely,
  // not written as null.
  EXPECT_EQ(encodeJSON(LocalRegisterReply{{exists, refused}, std::nullopt}),
            R"({"files":[{"key":"K2","status":"exists"},{"key":"K3","status":"rejected","detail":"too large"}]})");
  EXPECT_EQ(encodeJSON(upload), R"({"key":"K1","status":"upload","upload_url":"https://s.test/u?sig=1"})");
}

}  // namespace
}  // namespace orvale::api
