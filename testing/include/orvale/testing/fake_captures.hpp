#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/testing/fake_service.hpp"

namespace orvale::testkit {

// The capture intake and file upload endpoints of the service, installed on a FakeService,
// together with the storage host that the signed URLs it hands out point to (paths under
// "/storage/" of the same service). API endpoints answer 401 without a bearer token.
//
// Registration answers per file: "upload" with a signed URL for a digest it does not hold,
// "duplicate" with the existing target for one it holds (a capture that did not fail), and
// "refused" with a detail for digests given to refuse(). A stored capture whose bytes match
// its registered digest becomes "ready", otherwise "failed". Upload tickets and ingest
// requests answer "duplicate" for digests already stored under /storage/files/.
class FakeCaptures {
 public:
  struct StoredObject {
    std::string path;  // the storage path, without the signature
    std::string bytes;
    std::string contentType;
  };

  explicit FakeCaptures(FakeService& service);

  void refuse(const std::string& sha256, std::string detail);

  // The next `times` storage PUTs are answered with this status (and Retry-After when given)
  // instead of being stored.
  void failStorage(int status, std::optional<std::string> retryAfter = std::nullopt, int times = 1,
                   std::string body = {});
  // The first `count` storage PUTs wait until all of them have arrived (or 5 seconds pass),
  // which shows that they really were in flight at once.
  void holdFirstStorageUploads(int count);
  int maxStorageUploadsInFlight() const;

  // Whether an ingest request handed out this ingest id.
  bool knowsIngest(const std::string& ingestId) const;

  std::vector<StoredObject> storedObjects() const;
  std::optional<StoredObject> stored(const std::string& path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvale::testkit
