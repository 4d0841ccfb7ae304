/*
 * Checks the JSON form of an imported asset record in both directions. toJSON writes the set
 * fields in declaration order and leaves out the absent ones. fromJSON reads what other writers
 * produce: nulls, unknown keys, white space, date offsets and escapes. It throws
 * ImportedAssetDataCodingError on a missing or mistyped field, a duplicate key, trailing text,
 * deep nesting or bad text. Encoding throws the same error for values JSON cannot hold.
 */
#include "orvale/photos/imported_asset_data.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "library_test_support.hpp"

namespace orvale::photos::test {
namespace {

const std::string kDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// These are the four fields the decoding tests below treat as required.
ImportedAssetData required() {
  ImportedAssetData record;
  record.pixelWidth = 4032;
  record.pixelHeight = 3024;
  record.sha256 = kDigest;
  record.fileByteSize = 2'345'678;
  return record;
}

TEST(ImportedAssetDataJSON, OnlyTheRequiredKeysWhenTheRestIsAbsent) {
  // Absent optional fields are left out entirely rather than written as null.
  EXPECT_EQ(required().toJSON(),
            "{\"pixelWidth\":4032,\"pixelHeight\":3024,\"sha256\":\"" + kDigest + "\",\"fileByteSize\":2345678}");
  EXPECT_EQ(ImportedAssetData::fromJSON(required().toJSON()), required());
}

TEST(ImportedAssetDataJSON, EveryFieldInDeclarationOrderAndBack) {
  ImportedAssetData record = required();
  record.localIdentifier = "roll 2/caf\xC3\xA9 \"1\".jpg";
  record.originalFilename = "caf\xC3\xA9 \"1\".jpg";
  record.captureDate = utc(2021, 7, 14, 0, 30) + 250ms + 7ns;
  record.cameraMake = "Orvale";
  record.cameraModel = "Fixture\nCamera";
  record.gpsLatitude = -48.5;
  // In binary, 0.1 + 0.2 is not 0.3. The writer gives the shortest digits that read back to the
  // same double (0.30000000000000004), so the round trip compares equal.
  record.gpsLongitude = 0.1 + 0.2;
  record.exifOrientation = 9;
  record.thumbnailData = std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0x7F};
  record.photoCloudIdentifier = "cloud-1";

  const std::string json = record.toJSON();
  // Dates keep all nine nanosecond digits (250ms + 7ns gives .250000007) and end in Z. The five
  // thumbnail bytes become padded base64. Quotes and the newline are escaped, while UTF-8 bytes
  // pass through as they are.
  EXPECT_EQ(
      json,
      "{\"localIdentifier\":\"roll 2/caf\xC3\xA9 \\\"1\\\".jpg\",\"originalFilename\":\"caf\xC3\xA9 \\\"1\\\".jpg\","
      "\"captureDate\":\"2021-07-14T00:30:00.250000007Z\",\"cameraMake\":\"Orvale\","
      "\"cameraModel\":\"Fixture\\nCamera\",\"gpsLatitude\":-48.5,\"gpsLongitude\":0.30000000000000004,"
      "\"pixelWidth\":4032,\"pixelHeight\":3024,\"exifOrientation\":9,\"sha256\":\"" +
          kDigest + "\",\"fileByteSize\":2345678,\"thumbnailData\":\"/9j/AH8=\",\"photoCloudIdentifier\":\"cloud-1\"}");
  EXPECT_EQ(ImportedAssetData::fromJSON(json), record);
}

TEST(ImportedAssetDataJSON, DecodingReadsWhatOtherWritersWrite) {
  struct Case {
    const char* name;
    std::string json;
    ImportedAssetData expected;
  };
  // Writing pixelHeight as 3024.0 checks that an integral float is accepted for an integer field.
  const std::string fields =
      "\"pixelWidth\":4032,\"pixelHeight\":3024.0,\"sha256\":\"" + kDigest + "\",\"fileByteSize\":2345678";
  ImportedAssetData dated = required();
  dated.captureDate = utc(2021, 7, 14, 0, 30);
  ImportedAssetData escaped = required();
  escaped.cameraMake = "caf\xC3\xA9 \xF0\x9D\x84\x9E/";
  const Case cases[] = {
      {"nulls are absent", "{\"localIdentifier\":null,\"gpsLatitude\":null," + fields + ",\"thumbnailData\":null}",
       required()},
      {"unknown keys of any kind", "{\"extra\":[1,{\"a\":[true,false,null]}],\"more\":{}," + fields + "}", required()},
      {"white space", " {\n\t\"pixelWidth\" : 4032 ,\r\n" + fields.substr(18) + " } ", required()},
      {"a date with an offset", "{" + fields + ",\"captureDate\":\"2021-07-14T09:30:00+09:00\"}", dated},
      {"escapes", "{" + fields + ",\"cameraMake\":\"caf\\u00e9 \\ud834\\udd1e\\/\"}", escaped},
  };
  for (const auto& c : cases) {
    // A throw becomes a failure that names the case, so the remaining cases still run.
    try {
      EXPECT_EQ(ImportedAssetData::fromJSON(c.json), c.expected) << c.name;
    } catch (const ImportedAssetDataCodingError& error) {
      ADD_FAILURE() << c.name << ": " << error.what();
    }
  }
}

TEST(ImportedAssetDataJSON, DecodingFailsWithoutARequiredFieldOrWithAWrongType) {
  const std::string rest = "\"pixelWidth\":1,\"pixelHeight\":2,\"fileByteSize\":3";
  const std::string all = rest + ",\"sha256\":\"" + kDigest + "\"";
  // Several of these cases fail on one point only. 1e30 does not fit a 64-bit integer, and 1e400
  // does not fit a double. A repeated key is refused rather than overwritten. One hundred nested
  // arrays are refused even though unknown keys are otherwise skipped.
  const std::pair<const char*, std::string> cases[] = {
      {"no sha256", "{" + rest + "}"},
      {"a null sha256", "{" + rest + ",\"sha256\":null}"},
      {"a numeric sha256", "{" + rest + ",\"sha256\":5}"},
      {"no pixelWidth", "{\"pixelHeight\":2,\"fileByteSize\":3,\"sha256\":\"x\"}"},
      {"a fractional size", "{" + all + ",\"exifOrientation\":1.5}"},
      {"a size beyond 64 bits", "{\"pixelWidth\":1e30,\"pixelHeight\":2,\"fileByteSize\":3,\"sha256\":\"x\"}"},
      {"a string for a number", "{\"pixelWidth\":\"1\",\"pixelHeight\":2,\"fileByteSize\":3,\"sha256\":\"x\"}"},
      {"a number out of range", "{" + all + ",\"gpsLatitude\":1e400}"},
      {"a date of another shape", "{" + all + ",\"captureDate\":\"2021-07-14 09:30:00\"}"},
      {"a date as a number", "{" + all + ",\"captureDate\":648000000}"},
      {"bytes that are not base64", "{" + all + ",\"thumbnailData\":\"a*b=\"}"},
      {"a key twice", "{" + all + ",\"sha256\":\"y\"}"},
      {"not an object", "[" + all + "]"},
      {"text after the object", "{" + all + "} x"},
      {"cut short", "{" + all},
      {"a lone surrogate", "{" + all + ",\"cameraMake\":\"\\ud834\"}"},
      {"a raw control character", "{" + all + ",\"cameraMake\":\"a\nb\"}"},
      {"bytes that are not UTF-8", "{" + all + ",\"cameraMake\":\"caf\xE9\"}"},
      {"nested too deeply", "{" + all + ",\"x\":" + std::string(100, '[') + std::string(100, ']') + "}"},
  };
  for (const auto& [name, json] : cases) {
    EXPECT_THROW(ImportedAssetData::fromJSON(json), ImportedAssetDataCodingError) << name;
  }
}

// JSON has no form for NaN, and a filename that is not UTF-8 cannot be written as a JSON string,
// so encoding throws instead of writing either.
TEST(ImportedAssetDataJSON, EncodingRefusesWhatJSONCannotCarry) {
  ImportedAssetData notANumber = required();
  notANumber.gpsLatitude = std::nan("");
  EXPECT_THROW(notANumber.toJSON(), ImportedAssetDataCodingError);
  ImportedAssetData latin1 = required();
  latin1.originalFilename = "caf\xE9.jpg";
  EXPECT_THROW(latin1.toJSON(), ImportedAssetDataCodingError);
}

}  // namespace
}  // namespace orvale::photos::test
