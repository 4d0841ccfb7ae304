/*
 * Decodes and encodes the JSON bodies of the upload and ingest endpoints, and sends the requests
 * that use them. A ticket request or an ingest request encodes its body, posts it through the
 * client's request and decodes the reply with run. uploadLocalFile then PUTs a local file to a
 * signed URL through the client's file uploader. It maps a 429 reply to a rate-limit error whose
 * delay uploadRetryAfterSeconds reads from Retry-After. UploadEndpoints reaches the client by
 * casting itself to OrvaleClient, so each UploadEndpoints must be the base part of an
 * OrvaleClient.
 */
#include "orvale/api/uploads.hpp"

#include <locale.h>
#include <stdlib.h>
#include <clocale>
#include <cmath>

#include "non_http_response.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"
#include "signed_upload.hpp"

namespace orvale::api {

// "upload_url", "expires_at" and "max_mb" must be present; "duplicate" may be absent and stays
// none.
SignedUploadTicket SignedUploadTicket::decode(const JSONObjectReader& r) {
  return SignedUploadTicket{
      .uploadUrl = r.required<std::string>("upload_url"),
      .expiresAt = r.required<std::string>("expires_at"),
      .maxMB = r.required<std::int64_t>("max_mb"),
      .duplicate = r.optional<bool>("duplicate"),
  };
}

void SignedUploadTicket::encode(JSONObjectWriter& w) const {
  w.write("upload_url", uploadUrl);
  w.write("expires_at", expiresAt);
  w.write("max_mb", maxMB);
  // An absent duplicate writes no key, so the encoded object has the same keys that decode read.
  w.writeIfPresent("duplicate", duplicate);
}

IngestCandidate IngestCandidate::decode(const JSONObjectReader& r) {
  // Identifiers the service could not fill arrive as null; they are dropped, not kept empty.
  std::map<std::string, std::string> identifiers;
  for (auto& [name, value] : r.defaulted<std::map<std::string, std::optional<std::string>>>("identifiers", {}))
    if (value) identifiers.emplace(name, std::move(*value));
  // Only the candidate token must be present; each other text field falls back to an empty string.
  return IngestCandidate{
      .candidateToken = r.required<std::string>("candidate_token"),
      .provider = r.defaulted<std::string>("provider", ""),
      .summary = r.defaulted<std::string>("summary", ""),
      .title = r.defaulted<std::string>("title", ""),
      .date = r.defaulted<std::string>("date", ""),
      .itemType = r.defaulted<std::string>("itemType", ""),
      .identifiers = std::move(identifiers),
  };
}

void IngestCandidate::encode(JSONObjectWriter& w) const {
  w.write("candidate_token", candidateToken);
  w.write("provider", provider);
  w.write("summary", summary);
  w.write("title", title);
  w.write("date", date);
  w.write("itemType", itemType);
  // Null identifiers were dropped on decoding, so the written map holds only identifiers that have
  // values.
  w.write("identifiers", identifiers);
}

// No field is required: the text fields default to empty strings, sizeBytes to 0, and the rest
// stay none when absent.
IngestFileOut IngestFileOut::decode(const JSONObjectReader& r) {
  return IngestFileOut{
      .ingestId = r.defaulted<std::string>("ingest_id", ""),
      .groupId = r.defaulted<std::string>("group_id", ""),
      .filename = r.defaulted<std::string>("filename", ""),
      .sizeBytes = r.defaulted<std::int64_t>("size_bytes", 0),
      .status = r.defaulted<std::string>("status", ""),
      .itemKey = r.optional<std::string>("item_key"),
      .attachmentKey = r.optional<std::string>("attachment_key"),
      .identifier = r.optional<std::string>("identifier"),
      .matchedOn = r.optional<std::string>("matched_on"),
      .error = r.optional<std::string>("error"),
      .at = r.optional<std::string>("at"),
      .candidates = r.optional<std::vector<IngestCandidate>>("candidates"),
      .excerpt = r.optional<std::string>("excerpt"),
      .uploadUrl = r.optional<std::string>("upload_url"),
      .alreadyIngested = r.optional<bool>("already_ingested"),
      .url = r.optional<std::string>("url"),
  };
}

void IngestFileOut::encode(JSONObjectWriter& w) const {
  w.write("ingest_id", ingestId);
  w.write("group_id", groupId);
  w.write("filename", filename);
  w.write("size_bytes", sizeBytes);
  w.write("status", status);
  w.writeIfPresent("item_key", itemKey);
  w.writeIfPresent("attachment_key", attachmentKey);
  w.writeIfPresent("identifier", identifier);
  w.writeIfPresent("matched_on", matchedOn);
  w.writeIfPresent("error", error);
  w.writeIfPresent("at", at);
  w.writeIfPresent("candidates", candidates);
  w.writeIfPresent("excerpt", excerpt);
  w.writeIfPresent("upload_url", uploadUrl);
  w.writeIfPresent("already_ingested", alreadyIngested);
  w.writeIfPresent("url", url);
}

// A reply without "files" decodes to an empty list, and singleUse defaults to false.
IngestRequestReply IngestRequestReply::decode(const JSONObjectReader& r) {
  return IngestRequestReply{
      .groupId = r.defaulted<std::string>("group_id", ""),
      .files = r.defaulted<std::vector<IngestFileOut>>("files", {}),
      .method = r.defaulted<std::string>("method", ""),
      .expiresIn = r.defaulted<std::int64_t>("expires_in", 0),
      .maxMb = r.defaulted<std::int64_t>("max_mb", 0),
      .singleUse = r.defaulted<bool>("single_use", false),
  };
}

void IngestRequestFile::encode(JSONObjectWriter& w) const {
  w.write("filename", filename);
  w.write("sha256", sha256);
  w.write("size_bytes", sizeBytes);
  w.write("content_type", contentType);
}

// All five file fields must be present; the connection and surrogate fields are optional.
UploadTicketBody UploadTicketBody::decode(const JSONObjectReader& r) {
  return UploadTicketBody{
      .itemKey = r.required<std::string>("item_key"),
      .filename = r.required<std::string>("filename"),
      .contentType = r.required<std::string>("content_type"),
      .sha256 = r.required<std::string>("sha256"),
      .sizeBytes = r.required<std::int64_t>("size_bytes"),
      .connectionId = r.optional<std::string>("connection_id"),
      .surrogateSetId = r.optional<std::string>("surrogate_set_id"),
      .surrogateRole = r.optional<std::string>("surrogate_role"),
  };
}

void UploadTicketBody::encode(JSONObjectWriter& w) const {
  w.write("filename", filename);
  w.write("sha256", sha256);
  w.write("item_key", itemKey);
  w.write("content_type", contentType);
  w.write("size_bytes", sizeBytes);
  w.writeIfPresent("connection_id", connectionId);
  w.writeIfPresent("surrogate_set_id", surrogateSetId);
  w.writeIfPresent("surrogate_role", surrogateRole);
}

// The collection key and connection id are left out of the body when absent; "files" is always
// written, even when empty.
void IngestRequestBody::encode(JSONObjectWriter& w) const {
  w.write("files", files);
  w.writeIfPresent("collection_key", collectionKey);
  w.writeIfPresent("connection_id", connectionId);
}

namespace {

// Digits with an optional sign, fraction and exponent, and nothing else: no white space, no
// hexadecimal, no "inf" or "nan", no HTTP date.
bool isDecimalNumber(std::string_view text) {
  // i advances through text as each part is read, and digits returns how many digits it passed.
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // At least one digit is needed on either side of the point: "5.", ".5" and "-1.5e3" pass, while
  // ".", "e3", "+" and "" fail.
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Any character left after the last part fails the check, so "12 " and "0x1A" are refused.
  return i == text.size();
}

}  // namespace

// Absent, unreadable or implausible values give 30 seconds, and any result is at least 1. "120"
// gives 120, "0.2" gives 1, "-5" gives 1, an HTTP date gives 30, and "1e9" is more than 31,622,400
// and gives 30.
double uploadRetryAfterSeconds(const std::optional<std::string>& headerValue) {
  constexpr double kUnreadable = 30;
  // More than a year is no delay a storage host means; it counts as unreadable.
  constexpr double kAbsurd = 366.0 * 24 * 3600;
  double seconds = kUnreadable;
  if (headerValue && isDecimalNumber(*headerValue)) {
    // The "C" locale makes strtod read "." as the decimal point whatever the process locale is; it
    // is created once, on the first call.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    double parsed = strtod_l(headerValue->c_str(), nullptr, cLocale);
    // "1e400" passes the syntax check but reads as infinity, so std::isfinite sends it to the
    // 30-second default.
    if (std::isfinite(parsed) && parsed <= kAbsurd) seconds = parsed;
  }
  return std::max(seconds, 1.0);
}

OrvaleClient& UploadEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

SignedUploadTicket UploadEndpoints::requestFileUpload(const std::string& itemKey, const std::string& filename,
                                                      const std::string& contentType, const std::string& sha256,
                                                      std::int64_t sizeBytes,
                                                      const std::optional<std::string>& connectionId,
                                                      const std::optional<std::string>& surrogateSetId,
                                                      const std::optional<std::string>& surrogateRole) {
  UploadTicketBody body{itemKey, filename, contentType, sha256, sizeBytes, connectionId, surrogateSetId, surrogateRole};
  // The reply body is decoded as a SignedUploadTicket by run.
  auto request = client().request("POST", "/api/import/upload-url", {.query = {}, .body = encodeJSON(body)});
  return run<SignedUploadTicket>(client(), request);
}

SignedUploadTicket UploadEndpoints::requestPDFUpload(const std::string& itemKey, const std::string& filename,
                                                     const std::string& sha256, std::int64_t sizeBytes,
                                                     const std::optional<std::string>& connectionId) {
  // No surrogate set or role is sent with a PDF upload.
  return requestFileUpload(itemKey, filename, "application/pdf", sha256, sizeBytes, connectionId);
}

IngestRequestReply UploadEndpoints::ingestRequest(const std::vector<IngestRequestFile>& files,
                                                  const std::optional<std::string>& collectionKey,
                                                  const std::optional<std::string>& connectionId) {
  IngestRequestBody body{files, collectionKey, connectionId};
  auto request = client().request("POST", "/api/import/ingest", {.query = {}, .body = encodeJSON(body)});
  return run<IngestRequestReply>(client(), request);
}

void UploadEndpoints::uploadLocalFile(std::string_view to, const std::filesystem::path& fileURL,
                                      const std::string& contentType, std::stop_token stop) {
  // The address is checked before any request is built or sent.
  detail::requireSignedUploadURL(to);
  HTTPRequest request;
  request.url = std::string(to);
  request.method = "PUT";
  request.headers = detail::signedUploadHeaders(contentType);
  request.timeout = 300;
  request.credentialInURL = true;
  HTTPReply reply =
      detail::mappingNonHTTP([&] { return client().fileUploader().upload(request, fileURL, std::move(stop)); },
                             [] { return OrvaleAPIError::http(0, ""); });

  const int status = reply.response.status;
  // Any 2xx status counts as success, and the reply body is not read.
  if (status >= 200 && status <= 299) return;
  std::string text = detail::storageDetail(reply.body);
  // Only 429 carries a delay; every other failing status, including one outside the HTTP ranges,
  // is thrown as an HTTP error with the storage detail as its text.
  if (status == 429)
    throw OrvaleAPIError::rateLimited(uploadRetryAfterSeconds(reply.response.headers.get("Retry-After")),
                                      std::move(text));
  throw OrvaleAPIError::http(status, std::move(text));
}

}  // namespace orvale::api
