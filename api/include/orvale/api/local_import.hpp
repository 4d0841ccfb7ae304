#pragma once

// Local imports: the client starts a migration for a destination connection, stages a whole
// library snapshot with it, follows its progress, offers the attachment files the service still
// lacks and finishes it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/identity.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// The service's record of a migration or local import. Only "id" and "status" are required;
// every other key takes its default when missing or null, and a value of the wrong JSON type
// fails the whole record. Written with all fifteen keys.
struct MigrationOut {
  std::string id{};
  std::string status{};
  std::string phase{};
  std::string currentAction{};
  std::string error{};
  std::string source = "zotero_org";
  std::int64_t collectionsTotal = 0;
  std::int64_t collectionsDone = 0;
  std::int64_t itemsTotal = 0;
  std::int64_t itemsDone = 0;
  std::int64_t filesTotal = 0;
  std::int64_t filesDone = 0;
  // Attachment key -> the service's reason the file failed.
  std::map<std::string, std::string> failedFiles{};
  std::string connectionId{};
  std::string destinationId{};

  bool operator==(const MigrationOut&) const = default;
  static MigrationOut decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// One attachment file offered to a local import. Always written with all eight keys; the zip
// fields describe the archive sent in place of an attachment made of several files.
struct LocalFileIn {
  std::string key{};
  std::string md5{};
  std::int64_t mtime = 0;
  std::string filename{};
  std::int64_t size = 0;
  std::string contentType{};
  std::string zipMd5{};
  std::int64_t zipSize = 0;

  bool operator==(const LocalFileIn&) const = default;
  // Every key required.
  static LocalFileIn decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The service's answer for one registered file: "exists" (held already), "upload" (send it to
// uploadUrl) or another word, which refuses the file.
struct LocalFileVerdict {
  std::string key{};
  std::string status{};
  std::optional<std::string> uploadUrl{};
  std::optional<std::string> detail{};

  bool operator==(const LocalFileVerdict&) const = default;
  static LocalFileVerdict decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

struct LocalRegisterReply {
  std::vector<LocalFileVerdict> files{};
  std::optional<std::int64_t> filesDone{};

  bool operator==(const LocalRegisterReply&) const = default;
  static LocalRegisterReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The attachment keys whose files the service still needs: {"keys": [...]}.
struct LocalPendingFilesReply {
  std::vector<std::string> keys{};

  bool operator==(const LocalPendingFilesReply&) const = default;
  static LocalPendingFilesReply decode(const JSONObjectReader& r);
};

// The body of one registration: {"files": [...]} in the caller's order.
struct LocalRegisterBody {
  std::vector<LocalFileIn> files{};

  void encode(JSONObjectWriter& w) const;
};

// None of these retries; ids placed in paths go through pathSegment(), so "", "." and ".." are
// refused with InvalidRequestError before anything is sent.
class LocalImportEndpoints {
 public:
  // POST /api/library/local-import/start with {"owner", "destination_id"}.
  MigrationOut startLocalImport(const std::string& owner, const std::string& destination);

  // POST /api/library/local-import/{id}/stage with the caller's bytes, sent as they are (always
  // with the JSON content type, even when empty) and never copied again on the way out. The
  // reply must be a JSON document, whatever it holds.
  void stageLocalImport(const std::string& migrationId, std::string body);

  // GET /api/connections/{connectionId}/migration.
  MigrationOut migrationStatus(const std::string& connectionId);

  // GET /api/library/local-import/{id}/files/pending: the keys in reply order.
  std::vector<std::string> pendingLocalFiles(const std::string& migrationId);

  // POST /api/library/local-import/{id}/files/register; the caller chooses the group size.
  LocalRegisterReply registerLocalFiles(const std::string& migrationId, const std::vector<LocalFileIn>& files);

  // POST /api/library/local-import/{id}/finish, without a body.
  MigrationOut finishLocalImport(const std::string& migrationId);

  // The user's hosted connection: the first hosted row marked default, else the first hosted
  // row, else none.
  std::optional<ConnectionRow> hostedConnection();

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
