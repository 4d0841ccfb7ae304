/*
 * Stands in for a storage host that takes signed PUT uploads under a prefix of a FakeService and
 * keeps each body, with its content type and MD5, by path. The test controls and the route share
 * one State through a shared_ptr, and every field is read and written under its mutex. An upload
 * passes the arrival hook, is numbered and may be failed by number. It then waits at the
 * first-uploads gate and the holdUploads gate and sleeps any reply delay. Only then is it checked
 * against queued faults, the Authorization rule and the signature, and stored. The stored hook
 * runs last, outside the lock.
 */
#include "orvale/testing/fake_storage.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "orvale/base/md5.hpp"
#include "orvale/base/sha256.hpp"

namespace orvale::testkit {

namespace {

using Request = FakeService::Request;
using Response = FakeService::Response;

// Only carried in the signed URL: storeLocked compares the signature alone, so uploads never
// expire.
constexpr const char* kStorageExpiry = "2030-01-01T00:00:00Z";

// The first 24 hex digits of a SHA-256 over a fixed prefix and the path. Host and query are left
// out, so URLs signed for another base by signFor still match on arrival.
std::string signatureFor(const std::string& path) { return base::sha256Hex("storage-secret:" + path).substr(0, 24); }

// Returns the first value with that name. With none, nullopt compares unequal to every signature,
// giving a 403.
std::optional<std::string> storageQueryValue(const Request& request, std::string_view name) {
  for (const auto& item : request.query)
    if (item.name == name) return item.value;
  return std::nullopt;
}

}  // namespace

struct FakeStorage::State {
  struct Fault {
    int status;
    std::optional<std::string> retryAfter;
    std::string body;
  };

  std::string baseURL;
  std::string signedBaseURL;  // empty: this service
  mutable std::mutex mutex;
  std::condition_variable arrivals;
  std::deque<Fault> faults;
  std::map<std::string, StoredObject> objects;
  StoredHook hook;
  std::function<bool()> arrival;
  // received numbers every upload past the arrival hook; inFlight counts only those past the
  // failUpload check, and maxInFlight is its peak.
  int inFlight = 0, maxInFlight = 0, held = 0, holdCount = 0, received = 0;
  bool holding = false;
  int waitingAtHold = 0, letGo = 0;   // held by holdUploads() and not yet let go; let go, not yet gone on
  std::map<int, int> failingUploads;  // PUT number -> status
  std::chrono::milliseconds replyDelay{0};

  Response store(const Request& request) {
    std::function<bool()> arrived;
    {
      // Hooks are copied under the lock and called outside it, since std::mutex is not recursive
      // and a hook may call back into FakeStorage.
      std::lock_guard lock(mutex);
      arrived = arrival;
    }
    // A refused arrival returns before received grows, so it takes no upload number.
    if (arrived && !arrived()) return Response{500, "", "text/plain", {}};
    std::optional<StoredObject> kept;
    Response response = [&] {
      std::unique_lock lock(mutex);
      const int number = ++received;
      // Example: failUpload(2, 503) while received is 3 stores key 5; the fifth upload gets 503
      // and the entry is erased, so a retry as upload 6 goes on.
      if (auto failing = failingUploads.find(number); failing != failingUploads.end()) {
        const int status = failing->second;
        failingUploads.erase(failing);
        return Response{status, "", "text/plain", {}};
      }
      ++inFlight;
      maxInFlight = std::max(maxInFlight, inFlight);
      // The first holdCount uploads wait here until all of them have arrived, or kStorageHoldGuard
      // runs out, then proceed together, so their overlap shows in maxInFlight.
      if (held < holdCount) {
        ++held;
        arrivals.notify_all();
        arrivals.wait_for(lock, kStorageHoldGuard, [&] { return held >= holdCount; });
      }
      if (holding) {
        ++waitingAtHold;
        arrivals.notify_all();
        arrivals.wait_for(lock, kStorageHoldGuard, [&] { return letGo > 0 || !holding; });
        // letGoUploads has already taken a released upload off waitingAtHold. On a time-out with
        // the hold still on, the upload takes itself off, and after endHold the counters are
        // already zero.
        if (letGo > 0)
          --letGo;
        else if (holding)
          --waitingAtHold;  // nobody let it go
      }
      if (replyDelay.count() > 0) {
        // The lock is dropped while sleeping so other uploads can arrive and overlap this one.
        lock.unlock();
        std::this_thread::sleep_for(replyDelay);
        lock.lock();
      }
      Response out = storeLocked(request, kept);
      --inFlight;
      return out;
    }();
    if (kept) {
      StoredHook run;
      {
        std::lock_guard lock(mutex);
        run = hook;
      }
      if (run) run(*kept);
    }
    return response;
  }

  Response storeLocked(const Request& request, std::optional<StoredObject>& kept) {
    // Queued faults are answered before the Authorization and signature checks, so they apply to
    // any request.
    if (!faults.empty()) {
      Fault fault = faults.front();
      faults.pop_front();
      Response response{fault.status, fault.body, "text/plain", {}};
      if (fault.retryAfter) response.headers.set("Retry-After", *fault.retryAfter);
      return response;
    }
    // A storage host knows nothing of the service's users; a token sent along is refused.
    if (request.headers.contains("Authorization")) return Response{400, "unexpected Authorization", "text/plain", {}};
    if (storageQueryValue(request, "signature") != signatureFor(request.path))
      return Response{403, "signature does not match", "text/plain", {}};
    StoredObject object{request.path, request.body, request.headers.get("Content-Type").value_or(""),
                        base::md5Hex(request.body)};
    kept = object;
    objects[request.path] = std::move(object);
    return Response{200, "", "text/plain", {}};
  }
};

FakeStorage::FakeStorage(FakeService& service, const std::string& prefix) : state_(std::make_shared<State>()) {
  state_->baseURL = service.baseURL();
  // The handler holds its own shared_ptr, keeping State alive for as long as the handler exists.
  service.onPrefix("PUT", prefix, [state = state_](const Request& request) {
    Response response = state->store(request);
    // Closing spares the server from waiting out idle keep-alive connections when it stops.
    response.headers.set("Connection", "close");
    return response;
  });
}

std::string FakeStorage::signedURL(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  const std::string& base = state_->signedBaseURL.empty() ? state_->baseURL : state_->signedBaseURL;
  return base + path + "?signature=" + signatureFor(path) + "&expires=" + kStorageExpiry;
}

void FakeStorage::signFor(std::string baseURL) {
  std::lock_guard lock(state_->mutex);
  state_->signedBaseURL = std::move(baseURL);
}

void FakeStorage::failUpload(int n, int status) {
  std::lock_guard lock(state_->mutex);
  // n counts from the current upload total: 1 means the next upload. A second call for the same
  // number replaces its status.
  state_->failingUploads[state_->received + n] = status;
}

void FakeStorage::delayReplies(std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->replyDelay = delay;
}

void FakeStorage::onArrival(std::function<bool()> arrived) {
  std::lock_guard lock(state_->mutex);
  state_->arrival = std::move(arrived);
}

void FakeStorage::onStored(StoredHook hook) {
  std::lock_guard lock(state_->mutex);
  state_->hook = std::move(hook);
}

void FakeStorage::fail(int status, std::optional<std::string> retryAfter, int times, std::string body) {
  std::lock_guard lock(state_->mutex);
  for (int i = 0; i < times; ++i) state_->faults.push_back({status, retryAfter, body});
}

void FakeStorage::holdFirstUploads(int count) {
  std::lock_guard lock(state_->mutex);
  state_->holdCount = count;
  state_->held = 0;
}

void FakeStorage::holdUploads() {
  std::lock_guard lock(state_->mutex);
  state_->holding = true;
}

void FakeStorage::letGoUploads(int count) {
  std::lock_guard lock(state_->mutex);
  // Clamped to the uploads now waiting, so extra releases are not kept for uploads that arrive
  // later.
  count = std::min(count, state_->waitingAtHold);
  state_->waitingAtHold -= count;
  state_->letGo += count;
  state_->arrivals.notify_all();
}

void FakeStorage::endHold() {
  std::lock_guard lock(state_->mutex);
  state_->holding = false;
  state_->waitingAtHold = 0;
  state_->letGo = 0;
  state_->arrivals.notify_all();
}

// True once count uploads wait at the holdUploads gate; false if kStorageHoldGuard passes first or
// the hold ends.
bool FakeStorage::waitUntilHeld(int count) const {
  std::unique_lock lock(state_->mutex);
  state_->arrivals.wait_for(lock, kStorageHoldGuard,
                            [&] { return state_->waitingAtHold >= count || !state_->holding; });
  return state_->waitingAtHold >= count;
}

int FakeStorage::maxInFlight() const {
  std::lock_guard lock(state_->mutex);
  return state_->maxInFlight;
}

int FakeStorage::uploadsReceived() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::vector<FakeStorage::StoredObject> FakeStorage::objects() const {
  std::lock_guard lock(state_->mutex);
  std::vector<StoredObject> out;
  for (const auto& [path, object] : state_->objects) out.push_back(object);
  return out;
}

std::optional<FakeStorage::StoredObject> FakeStorage::stored(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->objects.find(path);
  if (it == state_->objects.end()) return std::nullopt;
  return it->second;
}

bool FakeStorage::contains(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  return state_->objects.contains(path);
}

}  // namespace orvale::testkit
