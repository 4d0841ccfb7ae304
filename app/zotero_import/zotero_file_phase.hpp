#pragma once

// The second half of an import run: copying the attachment files the service still needs.

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "orvale/api/client.hpp"
#include "orvale/api/retry.hpp"
#include "orvale/zotero/local_client.hpp"
#include "zotero_import/zotero_import_phase.hpp"

namespace orvale::app {

struct ZoteroFilePhaseContext {
  const zotero::LocalZoteroClient& local;
  api::OrvaleClient& orvale;
  std::string migrationId;
  const zotero::LibrarySnapshot& snapshot;
  std::int64_t filesDone = 0;
  std::filesystem::path home;
  std::filesystem::path temporaryFolder;
  std::string collationLocale;
  api::RetrySleep sleep;
  std::stop_token stop;
  // Posts a phase to the main thread.
  std::function<void(ZoteroImportPhase)> publish;
};

// A service call that is not sent once the run was asked to stop: the client's requests do not
// watch the run's stop token, and a stopped run must not go on to register or finish anything.
template <class Call>
auto stoppable(Call& call, std::stop_token stop) {
  return [&call, stop]() -> decltype(call()) {
    if (stop.stop_requested()) throw api::NetworkError(api::NetworkErrorCode::cancelled);
    return call();
  };
}

// Runs the file phase to its end: returns after publishing finished or failed, throws the error
// of a pending, register or finish request (or of making the scratch folder), and
// api::NetworkError (cancelled) once the stop token is requested: checked before each attachment
// and while digesting and archiving. The scratch folder is gone on every way out.
void runZoteroFilePhase(const ZoteroFilePhaseContext& context);

// The file to upload for one attachment and its description. Throws ZoteroLocalError
// (missingFile, emptyFile, transport) and the errors of reading, archiving and downloading.
std::pair<std::filesystem::path, api::LocalFileIn> materialiseZoteroAttachment(
    const zotero::StoredAttachment& attachment, const std::optional<std::filesystem::path>& dataDir,
    const zotero::LocalZoteroClient& local, const std::filesystem::path& scratch, std::stop_token stop = {});

// A copyFailed issue for an attachment of the run, or for a key that matches none.
ZoteroImportIssue zoteroCopyIssue(const zotero::StoredAttachment* attachment, std::string reason);

}  // namespace orvale::app
