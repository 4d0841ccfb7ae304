/*
 * Stands in for the library service's local-import and connection endpoints inside a FakeService,
 * so a client's migration flow can run against in-process state. The constructor registers
 * Bearer-checked handlers that forward into one shared State. It also sets up a FakeStorage area
 * under /storage/local-import/, whose upload callback records each file received. A client calls
 * start, then stage, then rounds of pending, register and upload, and finally finish. Each step
 * reads what earlier steps left in State, such as the staged attachment keys and the registered
 * upload paths. Setters script replies and getters copy recorded traffic out, each under the State
 * mutex.
 */
#include "orvale/testing/fake_local_import.hpp"

#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "orvale/api/json_coding.hpp"
#include "orvale/api/url.hpp"

namespace orvale::testkit {

namespace {

using LocalImportJson = nlohmann::json;
using Request = FakeService::Request;
using Response = FakeService::Response;

// The charset parameter keeps the fake service from brotli-compressing every small reply: work a
// real service does on its own machine, which in this in-process fake would count against the
// client in the file-phase benchmark.
Response localImportReply(int status, std::string body) {
  return Response{status, std::move(body), "application/json; charset=utf-8", {}};
}

// Errors go out as a JSON object with one "detail" member, e.g. status 404 with {"detail":"Not
// Found"}.
Response localImportDetail(int status, const std::string& text) {
  return localImportReply(status, LocalImportJson{{"detail", text}}.dump());
}

// An item counts only when it is an object with a string "key", itemType "attachment" and linkMode
// imported_file or imported_url; any other item type or link mode is left out, so only these keys
// are expected as uploads. A missing or non-string field reads as an empty string through the
// lambda, so it fails the comparison instead of throwing.
bool isStoredAttachment(const LocalImportJson& item) {
  auto text = [&](const char* key) {
    auto it = item.find(key);
    return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return item.is_object() && item.contains("key") && item["key"].is_string() && text("itemType") == "attachment" &&
         (text("linkMode") == "imported_file" || text("linkMode") == "imported_url");
}

// The only connection listed until setConnections replaces the list; its id matches State's
// default connectionId.
api::ConnectionRow defaultConnection() {
  api::ConnectionRow row;
  row.id = "conn-1";
  row.name = "My library";
  row.hosted = true;
  row.isDefault = true;
  return row;
}

}  // namespace

// Shared through shared_ptr by the route handlers and the storage callback; every member is read
// and written under mutex, including the migrationId used to build route paths.
struct FakeLocalImport::State {
  mutable std::mutex mutex;
  std::string migrationId = "mig-1";
  std::string connectionId = "conn-1";
  std::vector<api::ConnectionRow> connections{defaultConnection()};
  // Per-connection scripted status replies, and the index of the next step to serve for each
  // connection.
  std::map<std::string, std::vector<StatusStep>> statusScripts;
  std::map<std::string, std::size_t> statusPositions;
  std::map<std::string, Verdict> verdicts;
  bool pendingMissing = false;
  // The outer optional says whether an override is set; the inner one is the value reported, so an
  // inner nullopt makes register replies carry no filesDone value.
  std::optional<std::optional<std::int64_t>> filesDoneOverride;
  std::string finalStatus = "done";

  std::optional<std::string> owner, destination;
  std::vector<std::string> stagedBodies;
  std::int64_t stagedItems = 0, stagedFilesTotal = 0;
  std::vector<std::string> stagedKeys;
  std::vector<std::vector<api::LocalFileIn>> registrations;
  std::map<std::string, std::string> uploadPaths;  // storage path -> attachment key
  // Keyed by attachment key and filled by stored() when an upload lands on a registered path.
  std::map<std::string, ReceivedFile> received;
  int statusRequests = 0, finishCount = 0;

  // Callers must hold mutex, because setMigrationId can change migrationId; the id is escaped as
  // one path segment.
  std::string importPath(std::string_view tail) const {
    return "/api/library/local-import/" + api::pathSegment(migrationId) + std::string(tail);
  }

  // Caller holds mutex. e.g. 10 staged items, 3 files total and 1 upload received give itemsTotal
  // 10, itemsDone 10, filesTotal 3, filesDone 1.
  api::MigrationOut record(std::string status) const {
    api::MigrationOut out;
    out.id = migrationId;
    out.status = std::move(status);
    out.source = "zotero_local";
    out.itemsTotal = stagedItems;
    out.itemsDone = stagedItems;  // the fake writes references at once
    out.filesTotal = stagedFilesTotal;
    out.filesDone = static_cast<std::int64_t>(received.size());
    out.connectionId = connectionId;
    out.destinationId = destination.value_or("");
    return out;
  }

  // Malformed JSON or a missing owner or destination_id throws, and authed turns that into a 422.
  // Starting resets the staged bodies, keys and counts but keeps received files, registrations and
  // upload paths.
  Response start(const Request& request) {
    auto body = LocalImportJson::parse(request.body);
    std::lock_guard lock(mutex);
    owner = body.at("owner").get<std::string>();
    destination = body.at("destination_id").get<std::string>();
    stagedBodies.clear();
    stagedKeys.clear();
    stagedItems = stagedFilesTotal = 0;
    return localImportReply(200, api::encodeJSON(record("queued")));
  }

  // Each call appends its raw body but replaces the item count, the files total and the attachment
  // key list, so only the last staged batch drives pending() and finish(). stagedItems counts
  // every item, attachments included.
  Response stage(const Request& request) {
    auto body = LocalImportJson::parse(request.body);
    std::lock_guard lock(mutex);
    stagedBodies.push_back(request.body);
    const auto& items = body.at("items");
    stagedItems = static_cast<std::int64_t>(items.size());
    stagedFilesTotal = body.at("files_total").get<std::int64_t>();
    stagedKeys.clear();
    for (const auto& item : items)
      if (isStoredAttachment(item)) stagedKeys.push_back(item["key"].get<std::string>());
    return localImportReply(200, "{}");
  }

  // Without a script for the connection, every poll reports copying_files. With one, polls walk
  // the steps and then repeat the last: for three steps, polls 1 to 3 return steps 0 to 2 and
  // every later poll returns step 2. statusRequests counts every poll.
  Response status(const std::string& connection) {
    std::lock_guard lock(mutex);
    ++statusRequests;
    StatusStep step{"copying_files"};
    if (auto script = statusScripts.find(connection); script != statusScripts.end() && !script->second.empty()) {
      std::size_t& position = statusPositions[connection];
      step = script->second[std::min(position, script->second.size() - 1)];
      ++position;
    }
    auto out = record(step.status);
    out.currentAction = step.currentAction;
    out.error = step.error.value_or("");
    // The record is re-parsed so that a step without an error can drop the member instead of
    // sending an empty string.
    auto json = LocalImportJson::parse(api::encodeJSON(out));
    if (!step.error) json.erase("error");
    return localImportReply(200, json.dump());
  }

  // Lists staged attachment keys not yet received, in staging order; setPendingMissing makes this
  // route answer 404 instead.
  Response pending() {
    std::lock_guard lock(mutex);
    if (pendingMissing) return localImportDetail(404, "Not Found");
    LocalImportJson keys = LocalImportJson::array();
    for (const auto& key : stagedKeys)
      if (!received.contains(key)) keys.push_back(key);
    return localImportReply(200, LocalImportJson{{"keys", keys}}.dump());
  }

  // For each file, a scripted verdict wins; otherwise a key already received is reported as
  // existing, and any other key gets a signed upload URL. Each upload path is stored in
  // uploadPaths, so stored() can map the uploaded object back to its attachment key. Every batch
  // is kept in registrations in arrival order.
  Response registerFiles(const Request& request, const FakeStorage& storage) {
    auto body = LocalImportJson::parse(request.body);
    std::lock_guard lock(mutex);
    std::vector<api::LocalFileIn> files;
    for (const auto& file : body.at("files")) files.push_back(api::decodeJSON<api::LocalFileIn>(file.dump()));
    api::LocalRegisterReply reply;
    for (const auto& file : files) {
      api::LocalFileVerdict verdict{file.key, "upload", std::nullopt, std::nullopt};
      auto scripted = verdicts.find(file.key);
      Verdict::Kind kind = scripted != verdicts.end()    ? scripted->second.kind
                           : received.contains(file.key) ? Verdict::Kind::exists
                                                         : Verdict::Kind::upload;
      if (kind == Verdict::Kind::exists) {
        verdict.status = "exists";
      } else if (kind == Verdict::Kind::refuse) {
        verdict.status = scripted->second.refusal;
        verdict.detail = scripted->second.detail;
      } else if (kind == Verdict::Kind::upload) {
        std::string path = "/storage/local-import/" + api::pathSegment(migrationId) + "/" + api::pathSegment(file.key);
        uploadPaths[path] = file.key;
        verdict.uploadUrl = storage.signedURL(path);
      }
      reply.files.push_back(std::move(verdict));
    }
    registrations.push_back(std::move(files));
    // filesDone is the number of received files unless reportFilesDone set an override, which can
    // also be an empty value.
    reply.filesDone =
        filesDoneOverride ? *filesDoneOverride : std::optional(static_cast<std::int64_t>(received.size()));
    return localImportReply(200, api::encodeJSON(reply));
  }

  // Any staged key not received is listed in failedFiles as "not received". Status is finalStatus,
  // "done" unless set otherwise. Nothing is reset, so repeated calls give the same report while
  // finishCount counts them.
  Response finish() {
    std::lock_guard lock(mutex);
    ++finishCount;
    auto out = record(finalStatus);
    for (const auto& key : stagedKeys)
      if (!received.contains(key)) out.failedFiles[key] = "not received";
    return localImportReply(200, api::encodeJSON(out));
  }

  Response connectionList() {
    std::lock_guard lock(mutex);
    return localImportReply(200, api::encodeJSON(connections));
  }

  // Objects at paths that registerFiles did not hand out are ignored. A second upload to the same
  // path overwrites the record with the latest md5, content type and size.
  void stored(const FakeStorage::StoredObject& object) {
    std::lock_guard lock(mutex);
    auto key = uploadPaths.find(object.path);
    if (key == uploadPaths.end()) return;
    received[key->second] =
        ReceivedFile{object.md5, object.contentType, static_cast<std::int64_t>(object.bytes.size())};
  }

  // Local-import paths carry the migration id; anything else under the prefix is unknown.
  Response importRequest(const Request& request, const FakeStorage& storage) {
    // The paths depend on migrationId, so they are built under the lock. The lock is released
    // before dispatch because each handler locks again, and std::mutex is not recursive.
    std::string stagePath, pendingPath, registerPath, finishPath;
    {
      std::lock_guard lock(mutex);
      stagePath = importPath("/stage");
      pendingPath = importPath("/files/pending");
      registerPath = importPath("/files/register");
      finishPath = importPath("/finish");
    }
    // Start has a fixed path, since no migration id exists before it.
    if (request.method == "POST" && request.path == "/api/library/local-import/start") return start(request);
    if (request.method == "POST" && request.path == stagePath) return stage(request);
    if (request.method == "GET" && request.path == pendingPath) return pending();
    if (request.method == "POST" && request.path == registerPath) return registerFiles(request, storage);
    if (request.method == "POST" && request.path == finishPath) return finish();
    return localImportDetail(404, "Not Found");
  }

  // Serves the connection list at /api/connections and status polls at
  // /api/connections/{id}/migration, where {id} must be a single non-empty segment and is
  // percent-decoded; e.g. conn%2D1 polls "conn-1". Any other path gets 404.
  Response connectionRequest(const Request& request) {
    if (request.path == "/api/connections") return connectionList();
    const std::string prefix = "/api/connections/", suffix = "/migration";
    if (request.path.size() > prefix.size() + suffix.size() && request.path.ends_with(suffix)) {
      std::string segment = request.path.substr(prefix.size(), request.path.size() - prefix.size() - suffix.size());
      if (segment.find('/') == std::string::npos) return status(api::percentDecode(segment));
    }
    return localImportDetail(404, "Not Found");
  }
};

// The callback holds only a weak_ptr, so storage does not keep State alive, and uploads that
// arrive after State is gone are dropped.
FakeLocalImport::FakeLocalImport(FakeService& service)
    : state_(std::make_shared<State>()), storage_(service, "/storage/local-import/") {
  storage_.onStored([weak = std::weak_ptr<State>(state_)](const FakeStorage::StoredObject& object) {
    if (auto state = weak.lock()) state->stored(object);
  });
  // Returns 401 before the handler runs when the header is missing, uses another scheme, or is
  // "Bearer " with no token (size 7). Any std::exception from the handler, such as a parse error
  // or a missing member, becomes 422 with the exception message as detail.
  auto authed = [](auto handler) {
    return [handler](const Request& request) {
      Response response = [&] {
        auto auth = request.headers.get("Authorization");
        if (!auth || !auth->starts_with("Bearer ") || auth->size() == 7)
          return localImportDetail(401, "Not authenticated");
        try {
          return handler(request);
        } catch (const std::exception& e) {
          return localImportDetail(422, e.what());
        }
      }();
      // Closing spares the server from waiting out idle keep-alive connections when it stops.
      response.headers.set("Connection", "close");
      return response;
    };
  };
  // One handler serves both POST and GET under the import prefix; importRequest checks method and
  // path itself.
  auto imports =
      authed([state = state_, storage = storage_](const Request& r) { return state->importRequest(r, storage); });
  service.onPrefix("POST", "/api/library/local-import/", imports);
  service.onPrefix("GET", "/api/library/local-import/", imports);
  auto connections = authed([state = state_](const Request& r) { return state->connectionRequest(r); });
  // The exact route serves the list; the prefix route catches the per-connection status paths.
  service.on("GET", "/api/connections", connections);
  service.onPrefix("GET", "/api/connections/", connections);
}

void FakeLocalImport::setMigrationId(std::string id) {
  std::lock_guard lock(state_->mutex);
  state_->migrationId = std::move(id);
}

void FakeLocalImport::setConnectionId(std::string id) {
  std::lock_guard lock(state_->mutex);
  state_->connectionId = std::move(id);
}

void FakeLocalImport::setConnections(std::vector<api::ConnectionRow> rows) {
  std::lock_guard lock(state_->mutex);
  state_->connections = std::move(rows);
}

// Replacing a script restarts it from its first step.
void FakeLocalImport::scriptStatus(const std::string& connectionId, std::vector<StatusStep> steps) {
  std::lock_guard lock(state_->mutex);
  state_->statusScripts[connectionId] = std::move(steps);
  state_->statusPositions[connectionId] = 0;
}

void FakeLocalImport::setVerdict(const std::string& key, Verdict verdict) {
  std::lock_guard lock(state_->mutex);
  state_->verdicts[key] = std::move(verdict);
}

void FakeLocalImport::setPendingMissing(bool missing) {
  std::lock_guard lock(state_->mutex);
  state_->pendingMissing = missing;
}

// Passing nullopt still sets the override, so later register replies carry no filesDone.
void FakeLocalImport::reportFilesDone(std::optional<std::int64_t> value) {
  std::lock_guard lock(state_->mutex);
  state_->filesDoneOverride = value;
}

void FakeLocalImport::setFinalStatus(std::string status) {
  std::lock_guard lock(state_->mutex);
  state_->finalStatus = std::move(status);
}

// Each getter copies its value out under the mutex, so a test can read while handlers run on other
// threads.
std::optional<std::string> FakeLocalImport::owner() const {
  std::lock_guard lock(state_->mutex);
  return state_->owner;
}

std::optional<std::string> FakeLocalImport::destination() const {
  std::lock_guard lock(state_->mutex);
  return state_->destination;
}

std::vector<std::string> FakeLocalImport::stagedBodies() const {
  std::lock_guard lock(state_->mutex);
  return state_->stagedBodies;
}

std::int64_t FakeLocalImport::stagedItems() const {
  std::lock_guard lock(state_->mutex);
  return state_->stagedItems;
}

std::int64_t FakeLocalImport::stagedFilesTotal() const {
  std::lock_guard lock(state_->mutex);
  return state_->stagedFilesTotal;
}

std::vector<std::string> FakeLocalImport::stagedAttachmentKeys() const {
  std::lock_guard lock(state_->mutex);
  return state_->stagedKeys;
}

std::vector<std::vector<api::LocalFileIn>> FakeLocalImport::registrations() const {
  std::lock_guard lock(state_->mutex);
  return state_->registrations;
}

std::map<std::string, FakeLocalImport::ReceivedFile> FakeLocalImport::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

int FakeLocalImport::statusRequests() const {
  std::lock_guard lock(state_->mutex);
  return state_->statusRequests;
}

int FakeLocalImport::finishCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->finishCount;
}

}  // namespace orvale::testkit
