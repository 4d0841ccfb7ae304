/*
 * Encodes and decodes the JSON bodies of a local library import and sends its requests through the
 * client. The endpoints start an import for an owner and destination, which returns a migration
 * record. Under that migration's id they stage a snapshot body, list the file keys still pending,
 * register local file descriptions (one verdict comes back per key) and finish. Status is read per
 * connection rather than per migration. Each endpoint method reaches the client by casting itself,
 * builds a request and hands it to run, which decodes the typed reply.
 */
#include "orvale/api/local_import.hpp"

#include <utility>

#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

MigrationOut MigrationOut::decode(const JSONObjectReader& r) {
  // Read in this order on purpose: when several keys are wrong, the first of them is reported.
  MigrationOut m;
  m.id = r.required<std::string>("id");
  m.status = r.required<std::string>("status");
  m.phase = r.defaulted<std::string>("phase", "");
  m.currentAction = r.defaulted<std::string>("current_action", "");
  m.error = r.defaulted<std::string>("error", "");
  // An absent source key decodes to this fixed name, so an absent key and that explicit value read
  // back the same.
  m.source = r.defaulted<std::string>("source", "zotero_org");
  // Every count defaults to 0, so a reply without progress fields reads as 0 of 0 rather than
  // failing.
  m.collectionsTotal = r.defaulted<std::int64_t>("collections_total", 0);
  m.collectionsDone = r.defaulted<std::int64_t>("collections_done", 0);
  m.itemsTotal = r.defaulted<std::int64_t>("items_total", 0);
  m.itemsDone = r.defaulted<std::int64_t>("items_done", 0);
  m.filesTotal = r.defaulted<std::int64_t>("files_total", 0);
  m.filesDone = r.defaulted<std::int64_t>("files_done", 0);
  // A missing map becomes empty, so callers can iterate it without checking presence.
  m.failedFiles = r.defaulted<std::map<std::string, std::string>>("failed_files", {});
  m.connectionId = r.defaulted<std::string>("connection_id", "");
  m.destinationId = r.defaulted<std::string>("destination_id", "");
  return m;
}

// Writes every field under the key decode reads, defaulted ones included, so no key is left out of
// the output.
void MigrationOut::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("status", status);
  w.write("phase", phase);
  w.write("current_action", currentAction);
  w.write("error", error);
  w.write("source", source);
  w.write("collections_total", collectionsTotal);
  w.write("collections_done", collectionsDone);
  w.write("items_total", itemsTotal);
  w.write("items_done", itemsDone);
  w.write("files_total", filesTotal);
  w.write("files_done", filesDone);
  w.write("failed_files", failedFiles);
  w.write("connection_id", connectionId);
  w.write("destination_id", destinationId);
}

// All eight keys are required: a description lacking any of them is rejected by the reader, not
// filled with a default.
LocalFileIn LocalFileIn::decode(const JSONObjectReader& r) {
  return LocalFileIn{
      .key = r.required<std::string>("key"),
      .md5 = r.required<std::string>("md5"),
      .mtime = r.required<std::int64_t>("mtime"),
      .filename = r.required<std::string>("filename"),
      .size = r.required<std::int64_t>("size"),
      .contentType = r.required<std::string>("content_type"),
      .zipMd5 = r.required<std::string>("zip_md5"),
      .zipSize = r.required<std::int64_t>("zip_size"),
  };
}

void LocalFileIn::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("md5", md5);
  w.write("mtime", mtime);
  w.write("filename", filename);
  w.write("size", size);
  w.write("content_type", contentType);
  w.write("zip_md5", zipMd5);
  w.write("zip_size", zipSize);
}

// Only key and status are required; upload_url and detail stay absent rather than becoming empty
// strings.
LocalFileVerdict LocalFileVerdict::decode(const JSONObjectReader& r) {
  return LocalFileVerdict{
      .key = r.required<std::string>("key"),
      .status = r.required<std::string>("status"),
      .uploadUrl = r.optional<std::string>("upload_url"),
      .detail = r.optional<std::string>("detail"),
  };
}

// writeIfPresent omits absent fields, so a decoded verdict re-encodes without inventing keys.
void LocalFileVerdict::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("status", status);
  w.writeIfPresent("upload_url", uploadUrl);
  w.writeIfPresent("detail", detail);
}

// files must be present; files_done may be missing and then stays absent.
LocalRegisterReply LocalRegisterReply::decode(const JSONObjectReader& r) {
  return LocalRegisterReply{
      .files = r.required<std::vector<LocalFileVerdict>>("files"),
      .filesDone = r.optional<std::int64_t>("files_done"),
  };
}

void LocalRegisterReply::encode(JSONObjectWriter& w) const {
  w.write("files", files);
  w.writeIfPresent("files_done", filesDone);
}

LocalPendingFilesReply LocalPendingFilesReply::decode(const JSONObjectReader& r) {
  // Only the key list is kept; the reply type has a decoder but no encoder here.
  return LocalPendingFilesReply{r.required<std::vector<std::string>>("keys")};
}

void LocalRegisterBody::encode(JSONObjectWriter& w) const { w.write("files", files); }

namespace {

// Holds references to the caller's strings, so it must be encoded while they are alive;
// startLocalImport encodes it in the same statement that builds it.
struct StartLocalImportBody {
  const std::string& owner;
  const std::string& destinationId;

  void encode(JSONObjectWriter& w) const {
    w.write("owner", owner);
    w.write("destination_id", destinationId);
  }
};

// The id goes through pathSegment and the tail is appended as given, so each tail starts with "/",
// e.g. "/stage" gives "/api/library/local-import/" + the segment + "/stage".
std::string localImportPath(const std::string& migrationId, std::string_view tail) {
  return "/api/library/local-import/" + pathSegment(migrationId) + std::string(tail);
}

}  // namespace

// The static_cast is only valid when this object is a base part of an OrvaleClient.
OrvaleClient& LocalImportEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

MigrationOut LocalImportEndpoints::startLocalImport(const std::string& owner, const std::string& destination) {
  auto body = encodeJSON(StartLocalImportBody{owner, destination});
  return run<MigrationOut>(client(),
                           client().request("POST", "/api/library/local-import/start", {.body = std::move(body)}));
}

void LocalImportEndpoints::stageLocalImport(const std::string& migrationId, std::string body) {
  // The snapshot can be tens of megabytes: it moves into the request and the transport sends it
  // from there.
  auto request = client().request("POST", localImportPath(migrationId, "/stage"), {.body = std::move(body)});
  // The reply must decode as EmptyReply; nothing from it is returned.
  run<EmptyReply>(client(), request);
}

// Takes a connection id, not a migration id, unlike the other per-import calls.
MigrationOut LocalImportEndpoints::migrationStatus(const std::string& connectionId) {
  return run<MigrationOut>(client(),
                           client().request("GET", "/api/connections/" + pathSegment(connectionId) + "/migration"));
}

std::vector<std::string> LocalImportEndpoints::pendingLocalFiles(const std::string& migrationId) {
  return run<LocalPendingFilesReply>(client(), client().request("GET", localImportPath(migrationId, "/files/pending")))
      .keys;
}

LocalRegisterReply LocalImportEndpoints::registerLocalFiles(const std::string& migrationId,
                                                            const std::vector<LocalFileIn>& files) {
  auto path = localImportPath(migrationId, "/files/register");
  auto body = encodeJSON(LocalRegisterBody{files});
  return run<LocalRegisterReply>(client(), client().request("POST", path, {.body = std::move(body)}));
}

MigrationOut LocalImportEndpoints::finishLocalImport(const std::string& migrationId) {
  return run<MigrationOut>(client(), client().request("POST", localImportPath(migrationId, "/finish")));
}

// Prefers a hosted row marked default; otherwise the first hosted row in list order; none when no
// row is hosted. For rows [A hosted, B default not hosted, C hosted default] the result is C.
std::optional<ConnectionRow> LocalImportEndpoints::hostedConnection() {
  std::optional<ConnectionRow> firstHosted;
  for (auto& row : client().connections()) {
    if (!row.hosted) continue;
    // Rows belong to the temporary vector kept alive by the loop, so moving them out is allowed.
    if (row.isDefault) return std::move(row);
    if (!firstHosted) firstHosted = std::move(row);
  }
  return firstHosted;
}

}  // namespace orvale::api
