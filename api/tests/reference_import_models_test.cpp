/*
 * Checks how the reference-import, index-status and duplicate-check replies decode and what values
 * they derive. A candidate needs only candidate_token: null or empty identifiers are dropped, null
 * blocks count as absent, and the record's DOI and ISBN are read from upper-case keys.
 * saveIdentifier prefers the doi entry to the isbn, hasOpenAccessPDF needs a PDF address, and a
 * creator's display name falls back through its name fields. PdfOutcome maps exact status strings
 * to a Kind; index status and limits need every key with the right type, while duplicate-check
 * replies are kept as received.
 */
#include <gtest/gtest.h>

#include "decoding_table.hpp"
#include "orvale/api/library_index.hpp"
#include "orvale/api/reference_import.hpp"

namespace orvale::api {
namespace {

using tests::DecodeCase;
using tests::expectDecoding;
using tests::expectRequiredKeys;

// Only the token is set, so every other member keeps its default. The cases compare whole decoded
// values against this.
ImportCandidate candidateWithToken(std::string token) {
  ImportCandidate candidate;
  candidate.candidateToken = std::move(token);
  return candidate;
}

TEST(ReferenceImportModels, CandidatesDecodeWithTheirDefaults) {
  ImportCandidate onlyOther = candidateWithToken("t");
  onlyOther.identifiers = {{"pmid", "123"}};
  ImportCandidate full = candidateWithToken("t");
  full.provider = "crossref";
  full.zoteroItem = {"T", "journalArticle", "2020", "", "10.1/x", "978", "J", {{"author", "A", "B", ""}}};
  full.identifiers = {{"doi", "10.1/x"}, {"isbn", "978"}};
  full.oa = ImportOpenAccess{"", "https://l", "", ""};
  // Dropping the null doi and the empty isbn leaves only pmid. A lower-case "doi" inside
  // zotero_item is ignored rather than read as the DOI. A non-string identifier, or creators that
  // aren't an array, fails the whole candidate.
  expectDecoding<ImportCandidate>({
      {"token alone: empty record, no identifiers, no oa", R"({"candidate_token":"t"})", candidateWithToken("t")},
      {"null and empty identifiers dropped",
       R"({"candidate_token":"t","identifiers":{"doi":null,"isbn":"","pmid":"123"}})", onlyOther},
      {"oa null is absent", R"({"candidate_token":"t","oa":null,"zotero_item":null})", candidateWithToken("t")},
      {"upper-case DOI and ISBN keys",
       R"({"candidate_token":"t","provider":"crossref","zotero_item":{"title":"T","itemType":"journalArticle","date":"2020",)"
       R"("DOI":"10.1/x","ISBN":"978","publicationTitle":"J","creators":[{"creatorType":"author","firstName":"A","lastName":"B"}]},)"
       R"("identifiers":{"doi":"10.1/x","isbn":"978"},"oa":{"landing_url":"https://l"}})",
       full},
      {"no token", R"({"provider":"p"})", std::nullopt},
      {"null token", R"({"candidate_token":null})", std::nullopt},
      {"identifier of another type", R"({"candidate_token":"t","identifiers":{"doi":1}})", std::nullopt},
      {"lower-case doi key is not the record's DOI", R"({"candidate_token":"t","zotero_item":{"doi":"x"}})",
       candidateWithToken("t")},
      {"creators of the wrong type", R"({"candidate_token":"t","zotero_item":{"creators":{}}})", std::nullopt},
  });
}

TEST(ReferenceImportModels, DerivedValuesOfCandidatesAndCreators) {
  ImportCandidate candidate = candidateWithToken("t");
  EXPECT_EQ(candidate.saveIdentifier(), std::nullopt);
  // Identifier keys are case sensitive: "DOI" is not the doi, so doi() is none and saveIdentifier
  // falls back to the isbn, "978".
  candidate.identifiers = {{"isbn", "978"}, {"DOI", "upper"}};
  EXPECT_EQ(candidate.doi(), std::nullopt);
  EXPECT_EQ(candidate.saveIdentifier(), "978");
  candidate.identifiers["doi"] = "10.1/x";
  // Once a "doi" entry exists it wins over the isbn.
  EXPECT_EQ(candidate.saveIdentifier(), "10.1/x");
  EXPECT_EQ(candidate.isbn(), "978");

  EXPECT_FALSE(candidate.hasOpenAccessPDF());
  candidate.oa = ImportOpenAccess{};
  // An oa block with no PDF address still gives false; only setting pdfUrl makes it true.
  EXPECT_FALSE(candidate.hasOpenAccessPDF());
  candidate.oa->pdfUrl = "https://x/p.pdf";
  EXPECT_TRUE(candidate.hasOpenAccessPDF());

  // display takes the last name first, then the fourth field, then the first name, and gives ""
  // only when all are empty. A last name of " " counts as present, so nothing is trimmed.
  EXPECT_EQ((ImportCreator{"author", "Ada", "Lovelace", "Org"}.display()), "Lovelace");
  EXPECT_EQ((ImportCreator{"author", "Ada", "", "Org"}.display()), "Org");
  EXPECT_EQ((ImportCreator{"author", "Ada", "", ""}.display()), "Ada");
  EXPECT_EQ((ImportCreator{"author", "", "", ""}.display()), "");
  EXPECT_EQ((ImportCreator{"author", "Ada", " ", "Org"}.display()), " ");
}

TEST(ReferenceImportModels, SaveRepliesAndPDFOutcomes) {
  ImportSaveReply bare;
  bare.created = "K1";
  ImportSaveReply attached = bare;
  attached.title = "T";
  attached.jobId = "j";
  // The status is capitalized, so it is no known status and the kind is other.
  attached.pdf = {"Attached", "unpaywall", "d", "n"};
  // With no pdf, or pdf null, the reply keeps its default outcome, whose kind is saved. A present
  // pdf object is read as given.
  expectDecoding<ImportSaveReply>({
      {"created alone: pdf saved", R"({"created":"K1"})", bare},
      {"pdf null: saved too", R"({"created":"K1","pdf":null,"title":null})", bare},
      {"everything",
       R"({"created":"K1","title":"T","job_id":"j","pdf":{"status":"Attached","resolver":"unpaywall","detail":"d","note":"n"}})",
       attached},
      {"no created", R"({"title":"T"})", std::nullopt},
      {"created of another type", R"({"created":1})", std::nullopt},
  });
  EXPECT_EQ(bare.pdf.kind(), PdfOutcome::Kind::saved);
  EXPECT_EQ(attached.pdf.kind(), PdfOutcome::Kind::other);
  // Only these exact lower-case strings map to a kind. Anything else, including "", is other.
  const std::vector<std::pair<std::string, PdfOutcome::Kind>> kinds = {
      {"attached", PdfOutcome::Kind::attached},
      {"awaiting_upload", PdfOutcome::Kind::awaitingUpload},
      {"no_pdf", PdfOutcome::Kind::noPdf},
      {"saved", PdfOutcome::Kind::saved},
      {"link_attached", PdfOutcome::Kind::linkAttached},
      {"", PdfOutcome::Kind::other}};
  for (const auto& [status, kind] : kinds) {
    PdfOutcome outcome;
    outcome.status = status;
    EXPECT_EQ(outcome.kind(), kind) << status;
  }
  // A pdf object without a status holds "", which is no known status.
  EXPECT_EQ(decodeJSON<PdfOutcome>("{}").kind(), PdfOutcome::Kind::other);
}

TEST(ReferenceImportModels, LimitsRoundTripAndAreRequired) {
  // An integral float is accepted as 50, and a string fails. Encoding writes the integer back
  // without a decimal point.
  expectDecoding<ImportLimits>({
      {"value", R"({"zotero_max_file_mb":50})", ImportLimits{50}},
      {"integral float", R"({"zotero_max_file_mb":50.0})", ImportLimits{50}},
      {"missing", "{}", std::nullopt},
      {"text", R"({"zotero_max_file_mb":"50"})", std::nullopt},
  });
  EXPECT_EQ(encodeJSON(ImportLimits{50}), R"({"zotero_max_file_mb":50})");
}

TEST(ReferenceImportModels, IndexStatusNeedsEveryKey) {
  const std::string valid =
      R"({"found":true,"state":"indexed","settled":true,"queued":false,"coverage":"full","ocrState":"done",)"
      R"("charCount":1200,"pageCount":3,"error":""})";
  // All nine keys are required, even though error may be an empty string.
  expectRequiredKeys<IndexItemStatus>(
      valid, {"found", "state", "settled", "queued", "coverage", "ocrState", "charCount", "pageCount", "error"});
  const IndexItemStatus status{true, "indexed", true, false, "full", "done", 1200, 3, ""};
  EXPECT_EQ(decodeJSON<IndexItemStatus>(valid), status);
  EXPECT_EQ(decodeJSON<IndexItemStatus>(encodeJSON(status)), status);
  // Changing only the type of one key is enough to make decoding fail.
  auto textCount = nlohmann::json::parse(valid);
  textCount["charCount"] = "1200";
  EXPECT_THROW(decodeJSON<IndexItemStatus>(textCount.dump()), DecodingError);
}

TEST(ReferenceImportModels, DuplicateCheckRepliesAreTakenAsReceived) {
  // The two fields are not checked against each other: a match is kept even when exists is false.
  // Missing match fields default to "", but key and exists are required.
  expectDecoding<LibraryExists>({
      {"no match", R"({"exists":false})", LibraryExists{false, std::nullopt}},
      {"match with only its key", R"({"exists":true,"match":{"key":"K1"}})",
       LibraryExists{true, LibraryExists::Match{"K1", "", "", "", ""}}},
      {"a match while not existing is kept",
       R"({"exists":false,"match":{"key":"K1","itemType":"book","title":"T","date":"1900","matchedOn":"isbn"}})",
       LibraryExists{false, LibraryExists::Match{"K1", "book", "T", "1900", "isbn"}}},
      {"match without key", R"({"exists":true,"match":{"title":"T"}})", std::nullopt},
      {"no exists", R"({"match":null})", std::nullopt},
  });
}

TEST(ReferenceImportModels, AMatchShowsAsALibraryItemWithoutWhatItMatchedOn) {
  const LibraryExists::Match match{"K1", "book", "T", "1900", "isbn"};
  // The match's key, type, title and date carry over. matchedOn is dropped, and creators,
  // collections, tags and estcId stay empty.
  EXPECT_EQ(match.asSearchItem(), (LibrarySearchItem{.key = "K1",
                                                     .itemType = "book",
                                                     .title = "T",
                                                     .date = "1900",
                                                     .creators = "",
                                                     .collections = {},
                                                     .tags = {},
                                                     .estcId = {}}));
}

}  // namespace
}  // namespace orvale::api
