/*
 * Fakes the local Zotero web API on a FakeService: collections and items are served as paged
 * listings, and item files are served by key under "/items/<key>/file". One shared State holds
 * entries, files and the knobs tests set, guarded by a single mutex. Each route handler captures
 * the shared pointer to that State, so the handlers and the setters change the same data. Setter
 * calls change what the next request sees. Added data objects are wrapped as entries with version
 * 1, and the key is copied out of the data.
 */
#include "orvale/testing/fake_zotero.hpp"

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace orvale::testkit {

namespace {

using ZoteroJson = nlohmann::json;
using Request = FakeService::Request;
using Response = FakeService::Response;

constexpr char kZoteroPrefix[] = "/api/users/0";

// Takes the first query parameter with this name; std::stoull throws on a non-numeric value, and
// the exception leaves the handler.
std::size_t zoteroQueryNumber(const Request& request, const char* name, std::size_t fallback) {
  for (const auto& item : request.query)
    if (item.name == name) return static_cast<std::size_t>(std::stoull(item.value));
  return fallback;
}

// For example, {"key":"AB","itemType":"note"} becomes {"version":1,"key":"AB","data":{...}}; data
// without a key gets no top-level key.
ZoteroJson zoteroEntry(ZoteroJson data) {
  ZoteroJson entry = {{"version", 1}};
  if (data.contains("key")) entry["key"] = data["key"];
  entry["data"] = std::move(data);
  return entry;
}

}  // namespace

struct FakeZotero::State {
  std::mutex mutex;
  std::vector<ZoteroJson> collections, items;
  std::map<std::string, std::string> files;
  // When the outer optional is empty, the header is the real entry count. When it holds an empty
  // inner optional, no Total-Results header is sent. When both are set, that string is sent as it
  // is.
  std::optional<std::optional<std::string>> totalResults;
  bool ignoreStart = false;
  std::optional<std::string> itemsBody;
  std::chrono::milliseconds laterPageDelay{0};

  Response page(const Request& request, const std::vector<ZoteroJson>& entries, bool isItems) {
    const std::size_t limit = zoteroQueryNumber(request, "limit", 25);
    // With ignoreStart set, every page begins at the first entry, so a client that pages by start
    // gets the same entries again.
    const std::size_t start = ignoreStart ? 0 : zoteroQueryNumber(request, "start", 0);
    ZoteroJson out = ZoteroJson::array();
    // For example, start 25 and limit 25 over 60 entries return indices 25 to 49; a start past the
    // end returns an empty array.
    for (std::size_t i = start; i < entries.size() && i < start + limit; ++i) out.push_back(entries[i]);
    // Zotero's local server sends its listings uncompressed; this content type (with its
    // parameter) keeps the fake service from compressing them for clients that accept it.
    Response response{200, out.dump(), "application/json; charset=utf-8", {}};
    if (isItems) {
      // A replacement body takes the place of the paged array, but the Total-Results header is
      // still computed from the entries or the override.
      if (itemsBody) response.body = *itemsBody;
      auto header = totalResults ? *totalResults : std::optional(std::to_string(entries.size()));
      if (header) response.headers.set("Total-Results", *header);
    }
    response.headers.set("Connection", "close");
    return response;
  }
};

FakeZotero::FakeZotero(FakeService& service)
    : state_(std::make_shared<State>()), baseURL_(service.baseURL() + kZoteroPrefix) {
  const std::string prefix = kZoteroPrefix;
  service.on("GET", prefix + "/collections", [state = state_](const Request& request) {
    std::lock_guard lock(state->mutex);
    return state->page(request, state->collections, false);
  });
  service.on("GET", prefix + "/items", [state = state_](const Request& request) {
    // The delay is read under the lock, but the sleep happens outside it, so a slow later page
    // blocks neither other routes nor the setters. Only requests with a start above zero wait.
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(state->mutex);
      delay = zoteroQueryNumber(request, "start", 0) > 0 ? state->laterPageDelay : std::chrono::milliseconds(0);
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(state->mutex);
    return state->page(request, state->items, true);
  });
  service.onPrefix("GET", prefix + "/items/", [state = state_, prefix](const Request& request) {
    const std::string head = prefix + "/items/", tail = "/file";
    std::lock_guard lock(state->mutex);
    // The size check requires a non-empty key between "/items/" and "/file". Any other path under
    // the prefix, and any unknown key, gets a 404.
    if (request.path.ends_with(tail) && request.path.size() > head.size() + tail.size()) {
      auto key = request.path.substr(head.size(), request.path.size() - head.size() - tail.size());
      if (auto file = state->files.find(key); file != state->files.end())
        return Response{200, file->second, "application/octet-stream", {{"Connection", "close"}}};
    }
    return Response{404, "Not found", "text/plain", {{"Connection", "close"}}};
  });
}

std::string FakeZotero::baseURL() const { return baseURL_; }

void FakeZotero::addCollection(const std::string& dataJSON) {
  std::lock_guard lock(state_->mutex);
  state_->collections.push_back(zoteroEntry(ZoteroJson::parse(dataJSON)));
}

void FakeZotero::addItem(const std::string& dataJSON) {
  std::lock_guard lock(state_->mutex);
  state_->items.push_back(zoteroEntry(ZoteroJson::parse(dataJSON)));
}

void FakeZotero::addRawItemEntry(const std::string& entryJSON) {
  std::lock_guard lock(state_->mutex);
  state_->items.push_back(ZoteroJson::parse(entryJSON));
}

// Keys are "G" plus seven base-33 digits of i, least significant first, from an alphabet without
// 0, 1 and O. For example, i = 34 gives "G3322222". Item 0 and every attachmentEvery-th item after
// it become PDF attachments with a file body. The rest are notes of noteBytes 'n' characters, and
// an attachmentEvery of zero or less makes every item a note.
void FakeZotero::addGeneratedItems(int count, int attachmentEvery, std::size_t noteBytes) {
  std::lock_guard lock(state_->mutex);
  const std::string alphabet = "23456789ABCDEFGHIJKLMNPQRSTUVWXYZ";
  for (int i = 0; i < count; ++i) {
    std::string key = "G";
    for (int n = i, d = 0; d < 7; ++d, n /= 33) key.push_back(alphabet[static_cast<std::size_t>(n % 33)]);
    ZoteroJson data;
    if (attachmentEvery > 0 && i % attachmentEvery == 0) {
      data = {{"key", key},
              {"itemType", "attachment"},
              {"linkMode", "imported_file"},
              {"filename", key + ".pdf"},
              {"contentType", "application/pdf"},
              {"mtime", 1700000000000 + i}};
      state_->files[key] = "%PDF " + key;
    } else {
      data = {{"key", key}, {"itemType", "note"}, {"note", std::string(noteBytes, 'n')}};
    }
    state_->items.push_back(zoteroEntry(std::move(data)));
  }
}

void FakeZotero::setFile(const std::string& key, std::string bytes) {
  std::lock_guard lock(state_->mutex);
  state_->files[key] = std::move(bytes);
}

void FakeZotero::setTotalResults(std::optional<std::string> header) {
  std::lock_guard lock(state_->mutex);
  state_->totalResults = std::move(header);
}

void FakeZotero::ignoreStart(bool ignore) {
  std::lock_guard lock(state_->mutex);
  state_->ignoreStart = ignore;
}

void FakeZotero::replaceItemsBody(std::optional<std::string> body) {
  std::lock_guard lock(state_->mutex);
  state_->itemsBody = std::move(body);
}

void FakeZotero::delayLaterItemPages(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->laterPageDelay = delay;
}

}  // namespace orvale::testkit
