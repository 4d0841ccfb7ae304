/*
 * Defines the JSON coding of capture records and the client calls that register, upload, list and
 * check captured images; wire keys are snake_case, unlike the members. CaptureEndpoints reaches
 * its client by casting itself to OrvaleClient. It builds requests with client().request and runs
 * them through run, which decodes into one of the reply types defined here. The upload is the
 * exception: it sends its request straight to the transport with signed-upload headers, checks the
 * status itself and hands the bytes back to the caller.
 */
#include "orvale/api/captures.hpp"

#include "connection_query.hpp"
#include "non_http_response.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"
#include "signed_upload.hpp"

namespace orvale::api {

// Every key is required, including exif, a string-to-string map, and both photos identifiers.
CaptureFileIn CaptureFileIn::decode(const JSONObjectReader& r) {
  return CaptureFileIn{
      .sha256 = r.required<std::string>("sha256"),
      .sizeBytes = r.required<std::int64_t>("size_bytes"),
      .filename = r.required<std::string>("filename"),
      .contentType = r.required<std::string>("content_type"),
      .width = r.required<std::int64_t>("width"),
      .height = r.required<std::int64_t>("height"),
      .presentationRotation = r.required<std::int64_t>("presentation_rotation"),
      .position = r.required<std::int64_t>("position"),
      .label = r.required<std::string>("label"),
      .capturedAt = r.required<std::string>("captured_at"),
      .exif = r.required<std::map<std::string, std::string>>("exif"),
      .photosLocalIdentifier = r.required<std::string>("photos_local_identifier"),
      .photosCloudIdentifier = r.required<std::string>("photos_cloud_identifier"),
  };
}

// Writes the same thirteen keys decode reads; only the order differs, with position and label
// coming before presentation_rotation.
void CaptureFileIn::encode(JSONObjectWriter& w) const {
  w.write("sha256", sha256);
  w.write("size_bytes", sizeBytes);
  w.write("filename", filename);
  w.write("content_type", contentType);
  w.write("width", width);
  w.write("height", height);
  w.write("position", position);
  w.write("label", label);
  w.write("presentation_rotation", presentationRotation);
  w.write("captured_at", capturedAt);
  w.write("exif", exif);
  w.write("photos_local_identifier", photosLocalIdentifier);
  w.write("photos_cloud_identifier", photosCloudIdentifier);
}

// Only kind is required; repository, shelfmark and item_key stay empty when absent and are left
// out again by encode.
CaptureTarget CaptureTarget::decode(const JSONObjectReader& r) {
  return CaptureTarget{
      .kind = r.required<std::string>("kind"),
      .repository = r.optional<std::string>("repository"),
      .shelfmark = r.optional<std::string>("shelfmark"),
      .itemKey = r.optional<std::string>("item_key"),
  };
}

void CaptureTarget::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  w.writeIfPresent("repository", repository);
  w.writeIfPresent("shelfmark", shelfmark);
  w.writeIfPresent("item_key", itemKey);
}

// Only sha256 and status are required; the other five keys are optional and written only when set.
CaptureVerdict CaptureVerdict::decode(const JSONObjectReader& r) {
  return CaptureVerdict{
      .sha256 = r.required<std::string>("sha256"),
      .status = r.required<std::string>("status"),
      .captureId = r.optional<std::string>("capture_id"),
      .uploadUrl = r.optional<std::string>("upload_url"),
      .detail = r.optional<std::string>("detail"),
      .expiresAt = r.optional<std::string>("expires_at"),
      .existingTarget = r.optional<CaptureTarget>("existing_target"),
  };
}

void CaptureVerdict::encode(JSONObjectWriter& w) const {
  w.write("sha256", sha256);
  w.write("status", status);
  w.writeIfPresent("detail", detail);
  w.writeIfPresent("capture_id", captureId);
  w.writeIfPresent("upload_url", uploadUrl);
  w.writeIfPresent("expires_at", expiresAt);
  w.writeIfPresent("existing_target", existingTarget);
}

CaptureRow CaptureRow::decode(const JSONObjectReader& r) {
  return CaptureRow{
      .id = r.required<std::string>("id"),
      .sha256 = r.required<std::string>("sha256"),
      .status = r.required<std::string>("status"),
      .label = r.required<std::string>("label"),
      .position = r.required<std::int64_t>("position"),
      .photosLocalIdentifier = r.required<std::string>("photos_local_identifier"),
      .photosCloudIdentifier = r.required<std::string>("photos_cloud_identifier"),
  };
}

void CaptureRow::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("sha256", sha256);
  w.write("status", status);
  w.write("label", label);
  w.write("position", position);
  w.write("photos_local_identifier", photosLocalIdentifier);
  w.write("photos_cloud_identifier", photosCloudIdentifier);
}

CaptureStatus CaptureStatus::decode(const JSONObjectReader& r) {
  return CaptureStatus{.status = r.required<std::string>("status"), .error = r.required<std::string>("error")};
}

void CaptureStatus::encode(JSONObjectWriter& w) const {
  w.write("status", status);
  w.write("error", error);
}

// item_key is required here, which is why registerBatch sends an empty string when no item key is
// given.
CaptureBatchBody CaptureBatchBody::decode(const JSONObjectReader& r) {
  return CaptureBatchBody{
      .repository = r.required<std::string>("repository"),
      .shelfmark = r.required<std::string>("shelfmark"),
      .itemKey = r.required<std::string>("item_key"),
      .connectionId = r.optional<std::string>("connection_id"),
      .surrogateSetId = r.optional<std::string>("surrogate_set_id"),
      .files = r.required<std::vector<CaptureFileIn>>("files"),
  };
}

void CaptureBatchBody::encode(JSONObjectWriter& w) const {
  w.write("repository", repository);
  w.write("shelfmark", shelfmark);
  w.write("files", files);
  w.write("item_key", itemKey);
  w.writeIfPresent("connection_id", connectionId);
  w.writeIfPresent("surrogate_set_id", surrogateSetId);
}

CaptureBatchReply CaptureBatchReply::decode(const JSONObjectReader& r) {
  return {r.required<std::vector<CaptureVerdict>>("files")};
}
void CaptureBatchReply::encode(JSONObjectWriter& w) const { w.write("files", files); }

CaptureListReply CaptureListReply::decode(const JSONObjectReader& r) {
  return {r.required<std::vector<CaptureRow>>("captures")};
}
void CaptureListReply::encode(JSONObjectWriter& w) const { w.write("captures", captures); }

CaptureStatusesReply CaptureStatusesReply::decode(const JSONObjectReader& r) {
  return {r.required<std::map<std::string, CaptureStatus>>("statuses")};
}
void CaptureStatusesReply::encode(JSONObjectWriter& w) const { w.write("statuses", statuses); }

// Requires that this object be the CaptureEndpoints part of an OrvaleClient, since static_cast
// performs no runtime check; each endpoint below reaches the request builder and transport through
// it.
OrvaleClient& CaptureEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

std::vector<CaptureVerdict> CaptureEndpoints::registerBatch(const std::string& repository, const std::string& shelfmark,
                                                            const std::optional<std::string>& itemKey,
                                                            const std::optional<std::string>& connectionId,
                                                            const std::vector<CaptureFileIn>& files,
                                                            const std::optional<std::string>& surrogateSetId) {
  // The body is filled by position in member order (repository, shelfmark, item key, connection,
  // surrogate set, files), which differs from the parameter order, where files precedes
  // surrogateSetId; a missing item key becomes "".
  CaptureBatchBody body{repository, shelfmark, itemKey.value_or(""), connectionId, surrogateSetId, files};
  auto request = client().request("POST", "/api/captures/batch", {.query = {}, .body = encodeJSON(body)});
  // run decodes the reply as CaptureBatchReply, and only its files list of per-file verdicts is
  // returned.
  return run<CaptureBatchReply>(client(), request).files;
}

// Takes the bytes by value and lends them to uploadCaptureLending, which moves them back into this
// local copy; the copy is then dropped when the call returns.
void CaptureEndpoints::uploadCapture(std::string_view to, std::string data, const std::string& contentType,
                                     std::stop_token stop) {
  uploadCaptureLending(to, data, contentType, std::move(stop));
}

void CaptureEndpoints::uploadCaptureLending(std::string_view to, std::string& data, const std::string& contentType,
                                            std::stop_token stop) {
  // The URL is checked first, before the request body takes the caller's bytes.
  detail::requireSignedUploadURL(to);
  HTTPRequest request;
  request.url = std::string(to);
  request.method = "PUT";
  request.headers = detail::signedUploadHeaders(contentType);
  // The bytes are moved into the request body, not copied; GiveBack below moves them back out.
  request.body = std::move(data);
  // The bytes go back to the caller however the call ends.
  struct GiveBack {
    HTTPRequest& request;
    std::string& data;
    // giveBack is declared after request, so it is destroyed first, while request.body still holds
    // the bytes; this runs on a normal return and when an exception is thrown.
    ~GiveBack() { data = std::move(*request.body); }
  } giveBack{request, data};
  request.timeout = 60;
  request.credentialInURL = true;
  HTTPReply reply =
      detail::mappingNonHTTP([&] { return client().transport().send(request, stop); }, detail::notHTTPError);
  const int status = reply.response.status;
  // Any status outside 200 to 299 throws: 204 passes, while 304 or 403 throws an HTTP error whose
  // detail storageDetail takes from the reply body.
  if (status < 200 || status > 299) throw OrvaleAPIError::http(status, detail::storageDetail(reply.body));
}

std::vector<CaptureRow> CaptureEndpoints::listCaptures(const std::string& repository, const std::string& shelfmark,
                                                       const std::string& itemKey,
                                                       const std::optional<std::string>& connectionId) {
  // Empty strings leave their key out of the query rather than sending it empty; the optional
  // connection is added by appendConnection.
  QueryItems query;
  if (!repository.empty()) query.push_back({"repository", repository});
  if (!shelfmark.empty()) query.push_back({"shelfmark", shelfmark});
  if (!itemKey.empty()) query.push_back({"item_key", itemKey});
  detail::appendConnection(query, connectionId);
  auto request = client().request("GET", "/api/captures", {.query = std::move(query), .body = std::nullopt});
  return run<CaptureListReply>(client(), request).captures;
}

std::map<std::string, CaptureStatus> CaptureEndpoints::statuses(const std::vector<std::string>& ids,
                                                                const std::optional<std::string>& connectionId) {
  // Ids are joined with commas, so {"a","b"} gives "a,b"; an empty list still sends ids, with an
  // empty value.
  std::string joined;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) joined += ',';
    joined += ids[i];
  }
  QueryItems query{{"ids", joined}};
  detail::appendConnection(query, connectionId);
  auto request = client().request("GET", "/api/captures/status", {.query = std::move(query), .body = std::nullopt});
  // Returns the statuses map exactly as decoded, keyed as the reply's statuses object is keyed.
  return run<CaptureStatusesReply>(client(), request).statuses;
}

}  // namespace orvale::api
