#pragma once

// The Zotero application's local HTTP API: the availability probe, the library read with its
// stage body, and the download of one stored attachment file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "orvale/api/transport.hpp"

namespace orvale::zotero {

// Any HTTP transport; the production one is api::CurlHTTPTransport.
using ZoteroLocalTransport = api::HTTPTransport;

enum class LocalAPIAvailability { ready, notRunning, disabled, notAnswering };

// One attachment item whose file Zotero stores itself.
struct StoredAttachment {
  std::string key;
  std::string filename;
  std::string contentType;
  std::string md5;  // lower case, may be empty
  std::int64_t mtimeMs = 0;
  std::optional<std::string> parentTitle;

  bool operator==(const StoredAttachment&) const = default;
};

// One read of the whole library. stageBody is the compact JSON document
// {"collections": [...], "items": [...], "files_total": n} whose "data" objects are passed
// through unchanged.
struct LibrarySnapshot {
  std::string stageBody;
  std::int64_t collectionCount = 0;
  std::int64_t itemCount = 0;
  std::vector<StoredAttachment> storedAttachments;
};

// (items read so far, total expected); called on the reading thread.
using LibraryProgress = std::function<void(std::int64_t, std::int64_t)>;

// A plain value: a base URL and the transports; copies share the transports, which are
// thread-safe. Requests carry only "Zotero-API-Version: 3".
class LocalZoteroClient {
 public:
  static const std::string defaultBaseURL;  // "http://127.0.0.1:23119/api/users/0"
  // How long availability() waits for Zotero's answer, in seconds, unless told otherwise.
  static constexpr double kProbeTimeout = 5;

  // Over the libcurl transports.
  explicit LocalZoteroClient(std::string baseURL = defaultBaseURL);
  LocalZoteroClient(std::string baseURL, std::shared_ptr<ZoteroLocalTransport> transport,
                    std::shared_ptr<api::StreamingTransport> downloads);

  const std::string& baseURL() const { return baseURL_; }

  // Tests whose fake Zotero is starved beside them allow more, so that a late answer is still one.
  void setProbeTimeout(double seconds) { probeTimeout_ = seconds; }

  // One GET of "collections?limit=1" with the probe's time-out allowed: 403 is disabled, any other
  // status ready, a time-out notAnswering, every other failure notRunning. Never throws.
  LocalAPIAvailability availability(std::stop_token stop = {}) const;

  // Every collection's "data" object, page by page. Throws ZoteroLocalError (http, decoding),
  // api::DecodingError for a body that is not JSON, and the transport's NetworkError.
  std::vector<nlohmann::json> allCollections(std::stop_token stop = {}) const;

  // Collections, then items with progress after each page, the stored attachments and the stage
  // body. Fails as allCollections() does; nothing partial is returned.
  LibrarySnapshot readLibrary(const LibraryProgress& progress = {}, std::stop_token stop = {}) const;

  // Streams the attachment's stored file into `folder` and renames it to the key when complete
  // (an existing file of that name is replaced). Outside 2xx nothing is left behind and
  // ZoteroLocalError::http is thrown; a key that is not an item key fails as transport before
  // anything is sent.
  std::filesystem::path downloadFile(const std::string& key, const std::filesystem::path& folder,
                                     std::stop_token stop = {}) const;

  // The attachments among item "data" objects whose files Zotero stores, in list order.
  static std::vector<StoredAttachment> storedAttachments(const std::vector<nlohmann::json>& items);

 private:
  std::string baseURL_;
  std::shared_ptr<ZoteroLocalTransport> transport_;
  std::shared_ptr<api::StreamingTransport> downloads_;
  double probeTimeout_ = kProbeTimeout;
};

}  // namespace orvale::zotero
