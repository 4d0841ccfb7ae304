#pragma once

// Files other than catalogue photographs: upload tickets for a known library item, ingest
// requests for files without one, and the streamed upload of a local file to a signed URL.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/created_item.hpp"
#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// A signed URL for one file of a library item. duplicate: the service already holds the file.
struct SignedUploadTicket {
  std::string uploadUrl{};
  std::string expiresAt{};
  std::int64_t maxMB = 0;
  std::optional<bool> duplicate{};

  bool operator==(const SignedUploadTicket&) const = default;
  static SignedUploadTicket decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The key of a newly created library item. Read from "created" when that is present and not
// null, else from "key"; written under "created" only.
// A proposed bibliographic record for an ingested file; identified by its token.
struct IngestCandidate {
  std::string candidateToken{};
  std::string provider{};
  std::string summary{};
  std::string title{};
  std::string date{};
  std::string itemType{};
  std::map<std::string, std::string> identifiers{};

  bool operator==(const IngestCandidate&) const = default;
  static IngestCandidate decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// One file of an ingest group. status "duplicate" (or alreadyIngested) means the service holds
// the file, "failed" that it refused it; otherwise a non-empty uploadUrl wants the bytes.
struct IngestFileOut {
  std::string ingestId{};
  std::string groupId{};
  std::string filename{};
  std::int64_t sizeBytes = 0;
  std::string status{};
  std::optional<std::string> itemKey{};
  std::optional<std::string> attachmentKey{};
  std::optional<std::string> identifier{};
  std::optional<std::string> matchedOn{};
  std::optional<std::string> error{};
  std::optional<std::string> at{};
  std::optional<std::vector<IngestCandidate>> candidates{};
  std::optional<std::string> excerpt{};
  std::optional<std::string> uploadUrl{};
  std::optional<bool> alreadyIngested{};
  std::optional<std::string> url{};

  bool operator==(const IngestFileOut&) const = default;
  static IngestFileOut decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The service's answer to an ingest request; every key has a default.
struct IngestRequestReply {
  std::string groupId{};
  std::vector<IngestFileOut> files{};
  std::string method{};
  std::int64_t expiresIn = 0;
  std::int64_t maxMb = 0;
  bool singleUse = false;

  bool operator==(const IngestRequestReply&) const = default;
  static IngestRequestReply decode(const JSONObjectReader& r);
};

// One file of an ingest request (OrvaleClient::IngestRequestFile). Encoded only.
struct IngestRequestFile {
  std::string filename{};
  std::string sha256{};
  std::int64_t sizeBytes = 0;
  std::string contentType{};

  bool operator==(const IngestRequestFile&) const = default;
  void encode(JSONObjectWriter& w) const;
};

// The wire bodies of the upload-ticket and ingest requests.
struct UploadTicketBody {
  std::string itemKey{};
  std::string filename{};
  std::string contentType{};
  std::string sha256{};
  std::int64_t sizeBytes = 0;
  std::optional<std::string> connectionId{};
  std::optional<std::string> surrogateSetId{};
  std::optional<std::string> surrogateRole{};

  bool operator==(const UploadTicketBody&) const = default;
  static UploadTicketBody decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

struct IngestRequestBody {
  std::vector<IngestRequestFile> files{};
  std::optional<std::string> collectionKey{};
  std::optional<std::string> connectionId{};

  void encode(JSONObjectWriter& w) const;
};

// The delay a storage host's 429 asks for: the whole Retry-After value read as a decimal
// number, 30 seconds when it is missing or is not one, never below 1. Storage hosts are not
// the service, so this is not retryAfterSeconds().
double uploadRetryAfterSeconds(const std::optional<std::string>& headerValue);

class UploadEndpoints {
 public:
  using IngestRequestFile = api::IngestRequestFile;

  // POST /api/import/upload-url.
  SignedUploadTicket requestFileUpload(const std::string& itemKey, const std::string& filename,
                                       const std::string& contentType, const std::string& sha256,
                                       std::int64_t sizeBytes,
                                       const std::optional<std::string>& connectionId = std::nullopt,
                                       const std::optional<std::string>& surrogateSetId = std::nullopt,
                                       const std::optional<std::string>& surrogateRole = std::nullopt);

  // The same request for a PDF: content type "application/pdf", no surrogate fields.
  SignedUploadTicket requestPDFUpload(const std::string& itemKey, const std::string& filename,
                                      const std::string& sha256, std::int64_t sizeBytes,
                                      const std::optional<std::string>& connectionId = std::nullopt);

  // POST /api/import/ingest.
  IngestRequestReply ingestRequest(const std::vector<IngestRequestFile>& files,
                                   const std::optional<std::string>& collectionKey = std::nullopt,
                                   const std::optional<std::string>& connectionId = std::nullopt);

  // PUT of a file's bytes, streamed from disk by the client's uploader, to a signed URL: only a
  // Content-Type header, 300 seconds of idle time allowed, never the user's token. 429 is
  // rateLimited (see uploadRetryAfterSeconds), every other status outside 2xx is http (401
  // included), and so is a reply that is not HTTP (status 0); other NetworkErrors from the
  // uploader pass unchanged. A stop request on `stop` ends the upload as cancelled.
  void uploadLocalFile(std::string_view to, const std::filesystem::path& fileURL, const std::string& contentType,
                       std::stop_token stop = {});

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::IngestCandidate> {
  std::size_t operator()(const orvale::api::IngestCandidate& v) const {
    return orvale::api::HashMixer()
        .add(v.candidateToken)
        .add(v.provider)
        .add(v.summary)
        .add(v.title)
        .add(v.date)
        .add(v.itemType)
        .add(v.identifiers)
        .value();
  }
};

template <>
struct std::hash<orvale::api::IngestFileOut> {
  std::size_t operator()(const orvale::api::IngestFileOut& v) const {
    return orvale::api::HashMixer()
        .add(v.ingestId)
        .add(v.groupId)
        .add(v.filename)
        .add(v.sizeBytes)
        .add(v.status)
        .add(v.itemKey)
        .add(v.attachmentKey)
        .add(v.identifier)
        .add(v.matchedOn)
        .add(v.error)
        .add(v.at)
        .add(v.candidates)
        .add(v.excerpt)
        .add(v.uploadUrl)
        .add(v.alreadyIngested)
        .add(v.url)
        .value();
  }
};

template <>
struct std::hash<orvale::api::IngestRequestReply> {
  std::size_t operator()(const orvale::api::IngestRequestReply& v) const {
    return orvale::api::HashMixer()
        .add(v.groupId)
        .add(v.files)
        .add(v.method)
        .add(v.expiresIn)
        .add(v.maxMb)
        .add(v.singleUse)
        .value();
  }
};
