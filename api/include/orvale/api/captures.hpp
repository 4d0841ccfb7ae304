#pragma once

// Capture intake: photographs of manuscript pages registered in batches, sent to the signed
// URLs the service hands out, listed per catalogue target and followed by their status.

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// One photograph of a batch registration. Built by the caller; every key is always written.
struct CaptureFileIn {
  std::string sha256{};  // of exactly the bytes that will be uploaded, hexadecimal
  std::int64_t sizeBytes = 0;
  std::string filename{};
  std::string contentType{};
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t presentationRotation = 0;
  std::int64_t position = 0;
  std::string label{};
  std::string capturedAt{};  // ISO 8601, or empty when unknown
  std::map<std::string, std::string> exif{};
  std::string photosLocalIdentifier{};
  std::string photosCloudIdentifier{};

  bool operator==(const CaptureFileIn&) const = default;
  static CaptureFileIn decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// Where the service already files a capture it holds.
struct CaptureTarget {
  std::string kind{};
  std::optional<std::string> repository{};
  std::optional<std::string> shelfmark{};
  std::optional<std::string> itemKey{};

  bool operator==(const CaptureTarget&) const = default;
  static CaptureTarget decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The service's answer for one registered photograph, paired with it by sha256 (not by
// position). "upload": send the bytes to uploadUrl; "duplicate": already held; else refused.
struct CaptureVerdict {
  std::string sha256{};
  std::string status{};
  std::optional<std::string> captureId{};
  std::optional<std::string> uploadUrl{};
  std::optional<std::string> detail{};
  std::optional<std::string> expiresAt{};
  std::optional<CaptureTarget> existingTarget{};

  bool operator==(const CaptureVerdict&) const = default;
  static CaptureVerdict decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// One capture the service holds for a target; status "failed" marks one that did not succeed.
struct CaptureRow {
  std::string id{};
  std::string sha256{};
  std::string status{};
  std::string label{};
  std::int64_t position = 0;
  std::string photosLocalIdentifier{};
  std::string photosCloudIdentifier{};

  bool operator==(const CaptureRow&) const = default;
  static CaptureRow decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The processing state of one capture; "error" is required even when there is none.
struct CaptureStatus {
  std::string status{};
  std::string error{};

  bool operator==(const CaptureStatus&) const = default;
  static CaptureStatus decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The wire envelopes of the capture endpoints; callers receive their contents.
struct CaptureBatchBody {
  std::string repository{};
  std::string shelfmark{};
  std::string itemKey{};  // the empty text when the caller gave none; always written
  std::optional<std::string> connectionId{};
  std::optional<std::string> surrogateSetId{};
  std::vector<CaptureFileIn> files{};

  bool operator==(const CaptureBatchBody&) const = default;
  static CaptureBatchBody decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

struct CaptureBatchReply {
  std::vector<CaptureVerdict> files{};

  bool operator==(const CaptureBatchReply&) const = default;
  static CaptureBatchReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

struct CaptureListReply {
  std::vector<CaptureRow> captures{};

  bool operator==(const CaptureListReply&) const = default;
  static CaptureListReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

struct CaptureStatusesReply {
  std::map<std::string, CaptureStatus> statuses{};

  bool operator==(const CaptureStatusesReply&) const = default;
  static CaptureStatusesReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

class CaptureEndpoints {
 public:
  // POST /api/captures/batch; the verdicts in the order of the reply.
  std::vector<CaptureVerdict> registerBatch(const std::string& repository, const std::string& shelfmark,
                                            const std::optional<std::string>& itemKey,
                                            const std::optional<std::string>& connectionId,
                                            const std::vector<CaptureFileIn>& files,
                                            const std::optional<std::string>& surrogateSetId = std::nullopt);

  // PUT of the bytes to a signed URL through the client's transport, with only a Content-Type
  // header. Every status outside 2xx (401 and 429 included) is OrvaleAPIError::http. A stop
  // request on `stop` ends the upload as NetworkError (cancelled).
  void uploadCapture(std::string_view to, std::string data, const std::string& contentType, std::stop_token stop = {});
  // The same with the bytes lent for the call: `data` holds them again when it returns or
  // throws, so a caller sending photograph after photograph reuses one buffer.
  void uploadCaptureLending(std::string_view to, std::string& data, const std::string& contentType,
                            std::stop_token stop = {});

  // GET /api/captures for one target.
  std::vector<CaptureRow> listCaptures(const std::string& repository, const std::string& shelfmark,
                                       const std::string& itemKey,
                                       const std::optional<std::string>& connectionId = std::nullopt);

  // GET /api/captures/status; capture id -> status.
  std::map<std::string, CaptureStatus> statuses(const std::vector<std::string>& ids,
                                                const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
