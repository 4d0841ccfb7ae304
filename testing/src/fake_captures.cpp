/*
 * Serves a capture registration, listing and status API and a file import API. A FakeStorage
 * mounted at "/storage/" on the same service backs it, and its store hook marks captures ready or
 * failed. Registration hands out upload verdicts with signed storage URLs. When bytes later arrive
 * in storage, stored() compares their SHA-256 with the digest that was registered. Every route is
 * a State member wrapped first by authed (bearer check, JSON errors as 422) and then by closing.
 * The test-facing setters record refusals, withheld URLs or verdicts and per-file ingest answers,
 * which the handlers consult on later requests.
 */
#include "orvale/testing/fake_captures.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "orvale/base/sha256.hpp"

namespace orvale::testkit {

namespace {

using Json = nlohmann::json;
using Request = FakeService::Request;
using Response = FakeService::Response;

// Fixed expiry sent with every signed URL; no handler checks it.
constexpr const char* kExpiry = "2030-01-01T00:00:00Z";

// Sent with no headers of its own; closing adds Connection.
Response json(int status, const Json& body) { return Response{status, body.dump(), "application/json", {}}; }

// Error bodies have the form {"detail": text}.
Response detail(int status, const std::string& text) { return json(status, Json{{"detail", text}}); }

// The first query item with that name wins.
std::optional<std::string> queryValue(const Request& request, std::string_view name) {
  for (const auto& item : request.query)
    if (item.name == name) return item.value;
  return std::nullopt;
}

// A missing or non-string member becomes an empty string, so optional fields never throw.
std::string text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

struct FakeCaptures::State {
  struct Capture {
    std::string id, sha256, status, label, localId, cloudId, repository, shelfmark, itemKey, error;
    std::int64_t position = 0;
    int registration = 0;  // the last registration request that offered it for upload
  };
  // The storage serves the "/storage/" prefix on the same service as the API routes.
  explicit State(FakeService& service) : storage(service, "/storage/") {}

  FakeStorage storage;
  mutable std::mutex mutex;
  // One counter for every nextId prefix, so ids stay unique across kinds: cap-1, then file-2, and
  // so on.
  int counter = 0;
  // Numbered from 1, so a capture seeded with registration 0 never equals a real request's number.
  int registrations = 0;
  std::vector<Capture> captures;
  std::map<std::string, std::string> refusals;     // digest -> detail
  std::map<std::string, std::string> fileDigests;  // storage path of a ticket or ingest file -> digest
  // A withheld URL gives an "upload" verdict without upload_url; a withheld verdict leaves the
  // file out of the reply.
  std::set<std::string> withheldURLs, withheldVerdicts;
  std::map<std::string, IngestAnswer> ingestAnswers;  // file name -> answer
  std::set<std::string> ticketsWithoutURL;            // file names
  std::set<std::string> ingestIds;
  std::function<void(int)> registrationArrived;  // called outside the lock

  std::string nextId(const char* prefix) { return prefix + std::to_string(++counter); }

  std::string signedURL(const std::string& path) const { return storage.signedURL(path); }

  // Returns the first capture with this digest that has not failed. A failed capture is ignored,
  // so its digest registers afresh.
  Capture* heldCapture(const std::string& sha256) {
    for (auto& capture : captures)
      if (capture.sha256 == sha256 && capture.status != "failed") return &capture;
    return nullptr;
  }

  // True only if some ticket or ingest path was mapped to this digest and storage actually holds
  // bytes there. A ticket that was issued but never uploaded does not count.
  bool fileStored(const std::string& sha256) const {
    for (const auto& [path, digest] : fileDigests)
      if (digest == sha256 && storage.contains(path)) return true;
    return false;
  }

  // The registration number is taken and the hook copied under the lock, then the hook runs
  // unlocked so it can call the fake's setters without deadlocking. The number is taken before the
  // body is parsed, so a malformed body still uses one up.
  Response registerBatch(const Request& request) {
    std::function<void(int)> arrived;
    int registration = 0;
    {
      std::lock_guard lock(mutex);
      registration = ++registrations;
      arrived = registrationArrived;
    }
    if (arrived) arrived(registration);
    Json body = Json::parse(request.body);
    std::lock_guard lock(mutex);
    Json verdicts = Json::array();
    for (const auto& file : body.at("files")) {
      std::string digest = file.at("sha256");
      // Precedence per file: withheld verdict, withheld URL, refusal, re-offer of a pending
      // capture, duplicate, new capture.
      if (withheldVerdicts.contains(digest)) continue;
      if (withheldURLs.contains(digest)) {
        // A fresh id is used up, but no capture is recorded, so a status request for this id finds
        // nothing.
        verdicts.push_back({{"sha256", digest}, {"status", "upload"}, {"capture_id", nextId("cap-")}});
      } else if (auto refusal = refusals.find(digest); refusal != refusals.end()) {
        verdicts.push_back({{"sha256", digest}, {"status", "refused"}, {"detail", refusal->second}});
      } else if (Capture* waiting = heldCapture(digest);
                 waiting && waiting->status == "pending" && waiting->registration != registration) {
        // Registered earlier, its bytes never came: offered for upload again, once. (A copy in
        // the same request is its duplicate: its bytes are on their way.)
        waiting->registration = registration;
        // Two copies of one digest in a single request: the first creates a pending capture
        // stamped with this registration, and the second falls through to the duplicate branch.
        verdicts.push_back({{"sha256", digest},
                            {"status", "upload"},
                            {"capture_id", waiting->id},
                            {"upload_url", signedURL("/storage/captures/" + waiting->id)},
                            {"expires_at", kExpiry}});
      } else if (Capture* existing = heldCapture(digest)) {
        Json target{{"kind", "manuscript"}, {"repository", existing->repository}, {"shelfmark", existing->shelfmark}};
        // An empty item key is sent as JSON null.
        target["item_key"] = existing->itemKey.empty() ? Json(nullptr) : Json(existing->itemKey);
        verdicts.push_back(
            {{"sha256", digest}, {"status", "duplicate"}, {"capture_id", existing->id}, {"existing_target", target}});
      } else {
        // New captures start "pending" and are stamped with this registration, which the re-offer
        // check compares against.
        Capture capture{nextId("cap-"),
                        digest,
                        "pending",
                        text(file, "label"),
                        text(file, "photos_local_identifier"),
                        text(file, "photos_cloud_identifier"),
                        text(body, "repository"),
                        text(body, "shelfmark"),
                        text(body, "item_key"),
                        "",
                        file.at("position").get<std::int64_t>(),
                        registration};
        verdicts.push_back({{"sha256", digest},
                            {"status", "upload"},
                            {"capture_id", capture.id},
                            {"upload_url", signedURL("/storage/captures/" + capture.id)},
                            {"expires_at", kExpiry}});
        // Pushed only after the verdict has read capture.id, because the capture is moved here.
        captures.push_back(std::move(capture));
      }
    }
    return json(200, Json{{"files", verdicts}});
  }

  // Only query parameters that are present filter the list. "?repository=A" lists every capture of
  // A whatever its shelfmark.
  Response listCaptures(const Request& request) {
    std::lock_guard lock(mutex);
    Json rows = Json::array();
    for (const auto& capture : captures) {
      auto differs = [&](const char* name, const std::string& value) {
        auto wanted = queryValue(request, name);
        return wanted && *wanted != value;
      };
      if (differs("repository", capture.repository) || differs("shelfmark", capture.shelfmark) ||
          differs("item_key", capture.itemKey))
        continue;
      rows.push_back({{"id", capture.id},
                      {"sha256", capture.sha256},
                      {"status", capture.status},
                      {"label", capture.label},
                      {"position", capture.position},
                      {"photos_local_identifier", capture.localId},
                      {"photos_cloud_identifier", capture.cloudId}});
    }
    return json(200, Json{{"captures", rows}});
  }

  // Splits "ids" on commas; "cap-1,cap-9" looks up both. Unknown ids are left out of the result.
  // With an empty or missing "ids" the loop runs once on an empty id and matches nothing.
  Response statuses(const Request& request) {
    std::lock_guard lock(mutex);
    Json out = Json::object();
    std::string ids = queryValue(request, "ids").value_or("");
    for (std::size_t start = 0; start <= ids.size();) {
      // The last segment has no comma, so find returns npos and min clamps it to the end. The next
      // start is then past the end, which stops the loop.
      std::size_t end = std::min(ids.find(',', start), ids.size());
      std::string id = ids.substr(start, end - start);
      for (const auto& capture : captures)
        if (capture.id == id) out[id] = {{"status", capture.status}, {"error", capture.error}};
      start = end + 1;
    }
    return json(200, Json{{"statuses", out}});
  }

  // Each ticket gets a new storage path. The path is mapped to its digest afterwards, so the
  // duplicate flag reflects only uploads from earlier paths.
  Response uploadTicket(const Request& request) {
    Json body = Json::parse(request.body);
    std::lock_guard lock(mutex);
    std::string digest = body.at("sha256");
    std::string path = "/storage/files/" + nextId("file-");
    // A filename registered with ticketWithoutURL gets an empty upload_url.
    const bool withoutURL = ticketsWithoutURL.contains(text(body, "filename"));
    Json ticket{{"upload_url", withoutURL ? "" : signedURL(path)}, {"expires_at", kExpiry}, {"max_mb", 1024}};
    if (fileStored(digest)) ticket["duplicate"] = true;
    fileDigests[path] = digest;
    return json(200, ticket);
  }

  // One group per request. Every file gets a new ingest id, recorded so knowsIngest can confirm
  // it.
  Response ingest(const Request& request) {
    Json body = Json::parse(request.body);
    std::lock_guard lock(mutex);
    std::string group = nextId("group-");
    Json files = Json::array();
    for (const auto& file : body.at("files")) {
      std::string digest = file.at("sha256");
      Json out{{"ingest_id", nextId("ingest-")},
               {"group_id", group},
               {"filename", file.at("filename")},
               {"size_bytes", file.at("size_bytes")}};
      ingestIds.insert(out["ingest_id"].get<std::string>());
      // A digest already in storage comes back as a duplicate with no upload URL. Any other file
      // is given a path named after its ingest id.
      if (fileStored(digest)) {
        out["status"] = "duplicate";
        out["already_ingested"] = true;
      } else {
        std::string path = "/storage/files/" + out["ingest_id"].get<std::string>();
        fileDigests[path] = digest;
        out["status"] = "awaiting_upload";
        out["upload_url"] = signedURL(path);
      }
      auto answer = ingestAnswers.find(text(file, "filename"));
      if (answer == ingestAnswers.end()) {
        files.push_back(out);
        continue;
      }
      // A scripted answer for the filename overrides the computed entry. For alreadyIngested, the
      // URL is re-signed even when the digest was already stored.
      switch (answer->second) {
        case IngestAnswer::failed:
          out.erase("upload_url");
          out["status"] = "failed";
          out["error"] = "unsupported";
          break;
        case IngestAnswer::alreadyIngested:
          out["status"] = "awaiting_upload";
          out["already_ingested"] = true;
          out["upload_url"] = signedURL("/storage/files/" + out["ingest_id"].get<std::string>());
          break;
        case IngestAnswer::noUploadURL:
          out.erase("upload_url");
          out["status"] = "awaiting_upload";
          break;
        case IngestAnswer::twoFiles:
        case IngestAnswer::noFiles: break;
      }
      // noFiles leaves the entry out, but its ingest id stays known and its path stays mapped.
      if (answer->second == IngestAnswer::noFiles) continue;
      files.push_back(out);
      // The extra entry gets a new id that is not added to ingestIds, so knowsIngest reports false
      // for it.
      if (answer->second == IngestAnswer::twoFiles) {
        Json second = out;
        second["ingest_id"] = nextId("ingest-");
        second["status"] = "duplicate";
        second.erase("upload_url");
        files.push_back(second);
      }
    }
    return json(200, Json{{"group_id", group},
                          {"files", files},
                          {"method", "PUT"},
                          {"expires_in", 900},
                          {"max_mb", 2048},
                          {"single_use", true}});
  }

  // A stored capture whose bytes match its registered digest becomes "ready", otherwise "failed".
  void stored(const FakeStorage::StoredObject& object) {
    const std::string prefix = "/storage/captures/";
    // Uploads under other paths, such as import files, leave captures unchanged.
    if (!object.path.starts_with(prefix)) return;
    std::string id = object.path.substr(prefix.size());
    std::lock_guard lock(mutex);
    for (auto& capture : captures) {
      if (capture.id != id) continue;
      // Compares the hex SHA-256 of the stored bytes with the registered digest. A re-upload
      // overwrites the earlier verdict.
      bool intact = base::sha256Hex(object.bytes) == capture.sha256;
      capture.status = intact ? "ready" : "failed";
      capture.error = intact ? "" : "digest mismatch";
    }
  }
};

FakeCaptures::FakeCaptures(FakeService& service) : state_(std::make_shared<State>(service)) {
  // The hook holds the state weakly: the storage inside the state owns the hook.
  state_->storage.onStored([weak = std::weak_ptr<State>(state_)](const FakeStorage::StoredObject& object) {
    // The lock fails once the FakeCaptures and its state are gone, and the object is then ignored.
    if (auto state = weak.lock()) state->stored(object);
  });
  // The header must be "Bearer " followed by at least one character; "Bearer " alone is 401. JSON
  // errors thrown by the handler, such as parse failures, missing keys found by at() or wrong
  // types, become 422 with the library's message. Other exceptions pass through.
  auto authed = [state = state_](Response (State::*handler)(const Request&)) {
    return [state, handler](const Request& request) {
      auto auth = request.headers.get("Authorization");
      if (!auth || !auth->starts_with("Bearer ") || auth->size() == 7) return detail(401, "Not authenticated");
      try {
        return ((*state).*handler)(request);
      } catch (const nlohmann::json::exception& e) {
        return detail(422, e.what());
      }
    };
  };
  // Every answer closes its connection: the service's server waits out idle keep-alive
  // connections (5 seconds each) when it stops, which would slow every test down.
  auto closing = [](FakeService::Handler handler) {
    // Because this wraps authed, the header is set on 401 and 422 replies too.
    return [handler](const Request& request) {
      Response response = handler(request);
      response.headers.set("Connection", "close");
      return response;
    };
  };
  service.on("POST", "/api/captures/batch", closing(authed(&State::registerBatch)));
  service.on("GET", "/api/captures", closing(authed(&State::listCaptures)));
  service.on("GET", "/api/captures/status", closing(authed(&State::statuses)));
  service.on("POST", "/api/import/upload-url", closing(authed(&State::uploadTicket)));
  service.on("POST", "/api/import/ingest", closing(authed(&State::ingest)));
}

// Seeds a capture that is already "ready", bypassing registration. Its position is the number of
// captures before it. A later registration of the same digest gets a duplicate verdict carrying
// this repository, shelfmark and item key.
std::string FakeCaptures::holdCapture(const std::string& sha256, const std::string& repository,
                                      const std::string& shelfmark, const std::string& itemKey) {
  std::lock_guard lock(state_->mutex);
  State::Capture capture{state_->nextId("cap-"),
                         sha256,
                         "ready",
                         "",
                         "",
                         "",
                         repository,
                         shelfmark,
                         itemKey,
                         "",
                         static_cast<std::int64_t>(state_->captures.size())};
  state_->captures.push_back(capture);
  return capture.id;
}

bool FakeCaptures::knowsIngest(const std::string& ingestId) const {
  std::lock_guard lock(state_->mutex);
  return state_->ingestIds.count(ingestId) > 0;
}

// A later refusal of the same digest replaces the detail. A withheld URL or verdict still takes
// precedence over it.
void FakeCaptures::refuse(const std::string& sha256, std::string detail) {
  std::lock_guard lock(state_->mutex);
  state_->refusals[sha256] = std::move(detail);
}

void FakeCaptures::withholdUploadURL(const std::string& sha256) {
  std::lock_guard lock(state_->mutex);
  state_->withheldURLs.insert(sha256);
}

// Takes precedence over every other verdict for this digest.
void FakeCaptures::withholdVerdict(const std::string& sha256) {
  std::lock_guard lock(state_->mutex);
  state_->withheldVerdicts.insert(sha256);
}

// Replaces any earlier hook. It is called with each registration's number, before that request's
// body is parsed.
void FakeCaptures::onRegistration(std::function<void(int)> arrived) {
  std::lock_guard lock(state_->mutex);
  state_->registrationArrived = std::move(arrived);
}

std::string FakeCaptures::signedStorageURL(const std::string& path) const { return state_->signedURL(path); }

// Keyed by filename, so it applies to every later ingest of a file with that name.
void FakeCaptures::answerIngest(const std::string& filename, IngestAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->ingestAnswers[filename] = answer;
}

void FakeCaptures::ticketWithoutURL(const std::string& filename) {
  std::lock_guard lock(state_->mutex);
  state_->ticketsWithoutURL.insert(filename);
}

// From here on, the storage controls forward to the FakeStorage that the stored() hook listens to.
void FakeCaptures::signUploadsFor(std::string storageBaseURL) { state_->storage.signFor(std::move(storageBaseURL)); }

void FakeCaptures::failStorageUpload(int n, int status) { state_->storage.failUpload(n, status); }

void FakeCaptures::delayStorageReplies(std::chrono::milliseconds delay) { state_->storage.delayReplies(delay); }

int FakeCaptures::storageUploadsReceived() const { return state_->storage.uploadsReceived(); }

void FakeCaptures::failStorage(int status, std::optional<std::string> retryAfter, int times, std::string body) {
  state_->storage.fail(status, std::move(retryAfter), times, std::move(body));
}

void FakeCaptures::onStorageUpload(std::function<bool()> arrived) { state_->storage.onArrival(std::move(arrived)); }

void FakeCaptures::holdFirstStorageUploads(int count) { state_->storage.holdFirstUploads(count); }
void FakeCaptures::holdStorageUploads() { state_->storage.holdUploads(); }
void FakeCaptures::letGoStorageUploads(int count) { state_->storage.letGoUploads(count); }
void FakeCaptures::endStorageHold() { state_->storage.endHold(); }
bool FakeCaptures::waitUntilStorageUploadsHeld(int count) const { return state_->storage.waitUntilHeld(count); }

int FakeCaptures::maxStorageUploadsInFlight() const { return state_->storage.maxInFlight(); }

std::vector<FakeCaptures::StoredObject> FakeCaptures::storedObjects() const { return state_->storage.objects(); }

std::optional<FakeCaptures::StoredObject> FakeCaptures::stored(const std::string& path) const {
  return state_->storage.stored(path);
}

}  // namespace orvale::testkit
