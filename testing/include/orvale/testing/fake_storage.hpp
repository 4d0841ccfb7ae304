#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// How long a hold of the storage host lasts when nobody lets it go: a test whose mechanism broke
// then ends, and fails, instead of hanging. Longer than the tests' own hang guard (150 s), so a
// hold never gives way while a slow test still means to let it go, and a test that waits in vain
// fails on its own wait, which names what it waited for.
inline constexpr std::chrono::seconds kStorageHoldGuard{180};

// The storage host that the service's signed URLs point to, on the same FakeService under a path
// prefix. A PUT whose "signature" query item matches its path, sent without a token, is kept with
// its bytes, MD5 and content type; anything else is refused (403 for a bad signature, 400 for a
// token). Copies share one store.
class FakeStorage {
 public:
  struct StoredObject {
    std::string path;  // the storage path, without the signature
    std::string bytes;
    std::string contentType;
    std::string md5;
  };
  using StoredHook = std::function<void(const StoredObject&)>;

  // Answers PUTs to paths under `prefix` (a longer prefix of another storage wins).
  FakeStorage(FakeService& service, const std::string& prefix);

  // An absolute URL for `path` (under the prefix) that this storage accepts.
  std::string signedURL(const std::string& path) const;
  // Signed URLs point to another host from now on (a sink that checks nothing, say).
  void signFor(std::string baseURL);
  // Runs after an object is kept, on the server's thread and outside the storage's lock.
  void onStored(StoredHook hook);

  // Runs first for every PUT, outside the storage's lock; false: answered 500, nothing kept.
  void onArrival(std::function<bool()> arrived);
  // The next `times` PUTs are answered with this status (and Retry-After when given) instead of
  // being kept.
  void fail(int status, std::optional<std::string> retryAfter = std::nullopt, int times = 1, std::string body = {});
  // The first `count` PUTs wait until all of them have arrived (or kStorageHoldGuard passes),
  // which shows that they really were in flight at once.
  void holdFirstUploads(int count);
  // From now on every PUT that is not failed waits in flight until the test lets it go (or
  // kStorageHoldGuard passes), then goes on as usual.
  void holdUploads();
  // Lets `count` of the PUTs held now go on.
  void letGoUploads(int count);
  // Lets every held PUT go on, and those after them pass.
  void endHold();
  // Blocks until at least `count` PUTs are held at once (not counting those let go); false when
  // the hold ends or kStorageHoldGuard passes first.
  bool waitUntilHeld(int count) const;
  // The n-th PUT from now on (1 for the next) is answered with this status, at once.
  void failUpload(int n, int status);
  // Every PUT that is not failed waits this long before it is answered, so that uploads in
  // flight at once overlap at the gauge.
  void delayReplies(std::chrono::milliseconds delay);
  int maxInFlight() const;
  int uploadsReceived() const;

  std::vector<StoredObject> objects() const;
  std::optional<StoredObject> stored(const std::string& path) const;
  bool contains(const std::string& path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
