/*
 * Talks to Zotero's local HTTP API. Every request is built by localRequest() and sent through
 * sendLocal(), which turns a reply that is not HTTP into the module's transport error. PageReader
 * pages through "collections" or "items" kPageSize at a time, keeps each entry's "data" object and
 * stops at a short page. readLibrary() runs it twice, collections then items, and packs the
 * results into the stage body. availability() maps every outcome to a value. downloadFile()
 * streams into a hidden temporary file in the target folder and renames it to the key only after
 * every piece is written.
 */
#include "orvale/zotero/local_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "orvale/api/curl_streaming_transport.hpp"
#include "orvale/api/curl_transport.hpp"
#include "orvale/api/errors.hpp"
#include "orvale/api/item_keys.hpp"
#include "orvale/api/json_coding.hpp"
#include "orvale/api/url.hpp"
#include "orvale/base/atomic_file.hpp"
#include "orvale/base/hex.hpp"
#include "orvale/base/random.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/zotero/errors.hpp"

namespace orvale::zotero {

namespace {

// The page size is also the end test: a page shorter than this ends the reading, so a library of
// exactly 200 items costs a third request that comes back empty.
constexpr std::size_t kPageSize = 100;

// Pages and downloads pass 60 seconds here; availability() passes probeTimeout_.
api::HTTPRequest localRequest(const std::string& baseURL, std::string_view path, const api::QueryItems& query,
                              double timeout) {
  api::HTTPRequest request;
  request.url = api::joinURL(baseURL, path, query);
  request.method = "GET";
  request.timeout = timeout;
  request.headers.set("Zotero-API-Version", "3");
  return request;
}

// A reply that is not HTTP is the module's transport error; other transport failures pass.
api::HTTPReply sendLocal(ZoteroLocalTransport& transport, const api::HTTPRequest& request, std::stop_token stop) {
  api::HTTPReply reply;
  try {
    reply = transport.send(request, std::move(stop));
  } catch (const api::NetworkError& error) {
    if (api::isNonHTTPResponse(error)) throw ZoteroLocalError::transport("non-HTTP response");
    throw;
  }
  // A transport that returns without an HTTP status is treated the same way as one that throws its
  // non-HTTP error.
  if (reply.response.status == 0) throw ZoteroLocalError::transport("non-HTTP response");
  return reply;
}

// A decimal integer with an optional sign, saturating at the 64-bit limits; 0 when the text is
// anything else.
std::int64_t totalResults(const std::optional<std::string>& header) {
  // Examples: "+250" gives 250, "-3" gives -3, "12a" and "-" give 0, and "99999999999999999999"
  // gives the int64 maximum (or the minimum with a leading minus).
  if (!header || header->empty()) return 0;
  std::string_view text = *header;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::int64_t value = 0;
  bool saturated = false;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    // Testing before multiplying keeps value*10+digit within the maximum. After saturation the
    // loop still checks every digit, so a later non-digit still gives 0.
    if (!saturated && value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) saturated = true;
    if (!saturated) value = value * 10 + digit;
  }
  if (saturated) return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return negative ? -value : value;
}

// Holds references to the client's base URL and transport, so it must not outlive the call that
// built it.
struct PageReader {
  const std::string& baseURL;
  ZoteroLocalTransport& transport;
  std::stop_token stop;

  // Pages through `what` ("collections" or "items"). onPage runs after each page with the first
  // page's reply headers.
  std::vector<nlohmann::json> readAll(const std::string& what,
                                      const std::function<void(const api::HTTPHeaders&, std::size_t)>& onPage) {
    std::vector<nlohmann::json> objects;
    std::unordered_set<std::string> seenKeys;
    for (std::size_t start = 0;; start += kPageSize) {
      auto request = localRequest(baseURL, "/" + what,
                                  {{"limit", std::to_string(kPageSize)}, {"start", std::to_string(start)}}, 60);
      auto reply = sendLocal(transport, request, stop);
      if (reply.response.status < 200 || reply.response.status > 299)
        throw ZoteroLocalError::http(reply.response.status);
      nlohmann::json page = api::parseJSON(reply.body);
      if (!page.is_array()) throw ZoteroLocalError::decoding(what);
      // Set when this page adds at least one key not seen before; entries whose "data" has no
      // string key never set it.
      bool newKey = false;
      for (auto& entry : page) {
        if (!entry.is_object()) throw ZoteroLocalError::decoding(what);
        auto data = entry.find("data");
        // An entry that is not an object fails the whole listing, but an object without an object
        // "data" is dropped silently.
        if (data == entry.end() || !data->is_object()) continue;
        if (auto key = data->find("key"); key != data->end() && key->is_string())
          newKey = seenKeys.insert(key->get<std::string>()).second || newKey;
        objects.push_back(std::move(*data));
      }
      // The count passed is the number of objects kept so far, not the number of entries on this
      // page.
      if (onPage) onPage(reply.response.headers, objects.size());
      if (page.size() < kPageSize) return objects;
      // A server that ignores "start" would hand out the same full page for ever.
      if (!newKey) throw ZoteroLocalError::decoding(what);
    }
  }
};

}  // namespace

const std::string LocalZoteroClient::defaultBaseURL = "http://127.0.0.1:23119/api/users/0";

LocalZoteroClient::LocalZoteroClient(std::string baseURL)
    : LocalZoteroClient(std::move(baseURL), std::make_shared<api::CurlHTTPTransport>(),
                        std::make_shared<api::CurlStreamingTransport>()) {}

LocalZoteroClient::LocalZoteroClient(std::string baseURL, std::shared_ptr<ZoteroLocalTransport> transport,
                                     std::shared_ptr<api::StreamingTransport> downloads)
    : baseURL_(std::move(baseURL)), transport_(std::move(transport)), downloads_(std::move(downloads)) {}

LocalAPIAvailability LocalZoteroClient::availability(std::stop_token stop) const {
  try {
    auto reply = sendLocal(*transport_, localRequest(baseURL_, "/collections", {{"limit", "1"}}, probeTimeout_),
                           std::move(stop));
    // Any status other than 403 counts as ready, a 500 included: all the probe asks is that
    // something HTTP answered.
    return reply.response.status == 403 ? LocalAPIAvailability::disabled : LocalAPIAvailability::ready;
  } catch (const api::NetworkError& error) {
    return error.code() == api::NetworkErrorCode::timedOut ? LocalAPIAvailability::notAnswering
                                                           : LocalAPIAvailability::notRunning;
  } catch (...) {
    // This catches ZoteroLocalError from sendLocal() for a reply that is not HTTP, along with
    // anything else the transport throws.
    return LocalAPIAvailability::notRunning;
  }
}

std::vector<nlohmann::json> LocalZoteroClient::allCollections(std::stop_token stop) const {
  return PageReader{baseURL_, *transport_, std::move(stop)}.readAll("collections", {});
}

LibrarySnapshot LocalZoteroClient::readLibrary(const LibraryProgress& progress, std::stop_token stop) const {
  // Both listings share this reader, so one stop request ends whichever listing is running.
  PageReader reader{baseURL_, *transport_, stop};
  auto collections = reader.readAll("collections", {});
  std::optional<std::int64_t> total;
  auto items = reader.readAll("items", [&](const api::HTTPHeaders& headers, std::size_t count) {
    // The total is taken once, from the first page's headers; a missing or malformed header makes
    // it 0.
    if (!total) total = totalResults(headers.get("Total-Results"));
    const auto read = static_cast<std::int64_t>(count);
    // Taking the larger value keeps the read count from passing the total: with a header of 150
    // and 180 items received, progress ends at (180, 180); with no header it reports (read, read).
    if (progress) progress(read, std::max(read, *total));
  });

  LibrarySnapshot snapshot;
  snapshot.storedAttachments = storedAttachments(items);
  snapshot.collectionCount = static_cast<std::int64_t>(collections.size());
  snapshot.itemCount = static_cast<std::int64_t>(items.size());
  nlohmann::json body = nlohmann::json::object();
  body["collections"] = std::move(collections);
  body["items"] = std::move(items);
  // Counts stored attachments, not all items.
  body["files_total"] = snapshot.storedAttachments.size();
  try {
    snapshot.stageBody = body.dump();
  } catch (const nlohmann::json::exception& e) {
    // dump() throws on a string that is not valid UTF-8; that failure is reported as an encoding
    // error instead of a JSON one.
    throw api::EncodingError(e.what());
  }
  return snapshot;
}

std::filesystem::path LocalZoteroClient::downloadFile(const std::string& key, const std::filesystem::path& folder,
                                                      std::stop_token stop) const {
  // The key becomes a file name: only the item-key shape can never leave the folder.
  if (!api::ZoteroItemKey::isValid(key)) throw ZoteroLocalError::transport("unusable attachment key");
  auto request = localRequest(baseURL_, "/items/" + key + "/file", {}, 60);
  api::StreamingReply reply;
  try {
    reply = downloads_->stream(request, stop);
  } catch (const api::NetworkError& error) {
    // Unlike sendLocal(), a download with no HTTP reply is reported as http(0), not as a transport
    // error.
    if (api::isNonHTTPResponse(error)) throw ZoteroLocalError::http(0);
    throw;
  }
  const int status = reply.response.status;
  if (status < 200 || status > 299) throw ZoteroLocalError::http(status);

  base::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) throw std::system_error(errno, std::generic_category(), "Cannot open " + folder.string());
  // The temporary name is hidden and ends in random hex, so two downloads of the same key into one
  // folder get different files until the rename.
  base::AtomicFile file(directory.get(), "." + key + ".download-" + base::hexEncode(base::randomBytes(6)));
  // A non-zero error code becomes a system_error that names the final path, not the temporary one.
  auto check = [&](int error, const char* what) {
    if (error)
      throw std::system_error(error, std::generic_category(), std::string(what) + " " + (folder / key).string());
  };
  check(file.open(0600), "Cannot create");
  while (auto piece = reply.body->next()) check(file.write(*piece), "Cannot write");
  check(file.finish(), "Cannot write");
  // Renamed relative to the folder's descriptor; an existing file named after the key is replaced.
  check(file.replace(key), "Cannot move into place");
  return folder / key;
}

}  // namespace orvale::zotero
