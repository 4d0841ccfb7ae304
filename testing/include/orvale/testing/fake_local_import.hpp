#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/identity.hpp"
#include "orvale/api/local_import.hpp"
#include "orvale/testing/fake_service.hpp"
#include "orvale/testing/fake_storage.hpp"

namespace orvale::testkit {

// The local-import and connection endpoints of the service, kept in memory and installed on a
// FakeService, with the storage host its signed URLs point to (paths under
// "/storage/local-import/"). API endpoints answer 401 without a bearer token; the service's fault
// switches (FakeService::inject) work on every path.
//
// One import at a time: start hands out the configured migration id. The staged body's "items"
// decide which attachments the service wants files for (items whose "itemType" is "attachment"
// and whose "linkMode" is "imported_file" or "imported_url"); its "files_total" is reported back.
// A registered key that was received already is "exists", any other gets "upload" with a signed
// URL, unless a verdict was scripted for it.
class FakeLocalImport {
 public:
  // A scripted migration status, handed out once per status request; the last one repeats.
  struct StatusStep {
    std::string status;
    std::string currentAction{};
    std::optional<std::string> error{};
  };

  // A scripted answer for one key at registration.
  struct Verdict {
    enum class Kind { exists, upload, uploadWithoutURL, refuse };
    Kind kind = Kind::upload;
    std::string refusal = "rejected";     // the status word of a refusal
    std::optional<std::string> detail{};  // sent with a refusal
  };

  // What arrived in storage for one attachment key.
  struct ReceivedFile {
    std::string md5;
    std::string contentType;
    std::int64_t size = 0;
  };

  explicit FakeLocalImport(FakeService& service);

  // Seeding and scripting.
  void setMigrationId(std::string id);                        // "mig-1" unless set
  void setConnectionId(std::string id);                       // "conn-1": the start reply's connection id
  void setConnections(std::vector<api::ConnectionRow> rows);  // one hosted default "conn-1" unless set
  void scriptStatus(const std::string& connectionId, std::vector<StatusStep> steps);
  void setVerdict(const std::string& key, Verdict verdict);
  // Pending-files requests answer 404 while this is on.
  void setPendingMissing(bool missing);
  // The "files_done" that registrations report: none leaves the key out. Unset: the real count.
  void reportFilesDone(std::optional<std::int64_t> value);
  void setFinalStatus(std::string status);  // "done" unless set

  FakeStorage& storage() { return storage_; }

  // Inspection.
  std::optional<std::string> owner() const;
  std::optional<std::string> destination() const;
  std::vector<std::string> stagedBodies() const;
  std::int64_t stagedItems() const;
  std::int64_t stagedFilesTotal() const;
  std::vector<std::string> stagedAttachmentKeys() const;
  std::vector<std::vector<api::LocalFileIn>> registrations() const;
  std::map<std::string, ReceivedFile> received() const;
  int statusRequests() const;
  int finishCount() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  FakeStorage storage_;
};

}  // namespace orvale::testkit
