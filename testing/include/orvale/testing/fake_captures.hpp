#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/fake_storage.hpp"

namespace orvale::testkit {

// The capture intake and file upload endpoints of the service, installed on a FakeService,
// together with the storage host that the signed URLs it hands out point to (paths under
// "/storage/" of the same service). API endpoints answer 401 without a bearer token.
//
// Registration answers per file: "upload" with a signed URL for a digest it does not hold, and
// again for a capture an earlier registration made that never received its bytes, "duplicate"
// with the existing target for one it holds (a capture that did not fail, or a copy of one
// registered in the same request), and
// "refused" with a detail for digests given to refuse(). A stored capture whose bytes match
// its registered digest becomes "ready", otherwise "failed". Upload tickets and ingest
// requests answer "duplicate" for digests already stored under /storage/files/.
class FakeCaptures {
 public:
  using StoredObject = FakeStorage::StoredObject;

  // How the ingest endpoint answers for one file name, instead of its usual answer.
  enum class IngestAnswer {
    failed,           // status "failed"
    alreadyIngested,  // already_ingested true beside status "awaiting_upload" and an upload URL
    twoFiles,         // the usual entry followed by a second one (status "duplicate")
    noFiles,          // an empty list of files
    noUploadURL,      // status "awaiting_upload" without an upload URL
  };

  explicit FakeCaptures(FakeService& service);

  // A capture the service already holds, as if registered under this target (item key empty:
  // none) and stored intact, without a local identifier (sent from another device): it is
  // "ready", listed, and registration answers "duplicate" for its digest. Returns its id.
  std::string holdCapture(const std::string& sha256, const std::string& repository, const std::string& shelfmark,
                          const std::string& itemKey = "");

  void refuse(const std::string& sha256, std::string detail);
  // Registration answers "upload" for the digest but gives no upload URL.
  void withholdUploadURL(const std::string& sha256);
  // Registration leaves the digest out of its reply.
  void withholdVerdict(const std::string& sha256);

  // Runs when a registration arrives, before it is read or answered, on the server's thread,
  // with the number of the registration (1 for the first). Stands in for what happens to the
  // client meanwhile (it is killed, say).
  void onRegistration(std::function<void(int)> arrived);

  // A URL the storage host takes a PUT at, for replies a test writes itself.
  std::string signedStorageURL(const std::string& path) const;

  void answerIngest(const std::string& filename, IngestAnswer answer);
  // Upload tickets for this file name carry an empty upload URL.
  void ticketWithoutURL(const std::string& filename);

  // Signed URLs point to another storage host (a StorageSink, which keeps no bodies: the service
  // records every request it receives, bodies included).
  void signUploadsFor(std::string storageBaseURL);

  // The next `times` storage PUTs are answered with this status (and Retry-After when given)
  // instead of being stored.
  void failStorage(int status, std::optional<std::string> retryAfter = std::nullopt, int times = 1,
                   std::string body = {});
  // The n-th storage PUT from now on (1 for the next) is answered with this status, at once.
  void failStorageUpload(int n, int status);
  // Runs when a storage PUT has arrived whole, before anything else happens to it, on the
  // server's thread (it may block there); when it returns false the PUT is answered 500 and
  // nothing is kept. Stands in for what happens to the client meanwhile (it is killed, say).
  void onStorageUpload(std::function<bool()> arrived);
  // The first `count` storage PUTs wait until all of them have arrived (or kStorageHoldGuard
  // passes), which shows that they really were in flight at once.
  void holdFirstStorageUploads(int count);
  // Storage PUTs held in flight until the test lets them go (see FakeStorage::holdUploads).
  void holdStorageUploads();
  void letGoStorageUploads(int count);
  void endStorageHold();
  bool waitUntilStorageUploadsHeld(int count) const;
  // Every storage PUT that is not failed waits this long before it is answered, so that
  // uploads in flight at once overlap at the gauge.
  void delayStorageReplies(std::chrono::milliseconds delay);
  // The most storage PUTs ever handled at once, counted from their arrival at the handler to
  // their reply.
  int maxStorageUploadsInFlight() const;
  int storageUploadsReceived() const;

  // Whether an ingest request handed out this ingest id.
  bool knowsIngest(const std::string& ingestId) const;

  std::vector<StoredObject> storedObjects() const;
  std::optional<StoredObject> stored(const std::string& path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
