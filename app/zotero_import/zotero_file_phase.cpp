/*
 * Copies the attachment files the service still needs during the second half of an import run. run
 * locates Zotero's data directory, makes a fresh scratch folder and asks the service which
 * attachment keys are pending. It then works through those attachments in batches: each batch
 * prepares a file per attachment (Zotero's own file, a zip of a snapshot, or a download),
 * registers their descriptions, uploads those the service asks for and deletes what it wrote to
 * the scratch folder. Problems become issues keyed by attachment key, and progress with the sorted
 * issues is published after each step. finish closes the import on the service and publishes
 * finished or failed.
 */
#include "zotero_import/zotero_file_phase.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>

#include "orvale/api/item_keys.hpp"
#include "orvale/api/unicode.hpp"
#include "orvale/base/uuid.hpp"
#include "orvale/zotero/data_directory.hpp"
#include "orvale/zotero/errors.hpp"
#include "zotero_import/zotero_import_pipeline.hpp"
#include "zotero_import/zotero_issue_order.hpp"
#include "zotero_import/zotero_scratch_folder.hpp"

namespace orvale::app {

namespace fs = std::filesystem;
using zotero::StoredAttachment;
using zotero::ZoteroDataDirectory;
using zotero::ZoteroLocalError;

namespace {

// Attachments prepared and registered per request; for example, 20 attachments go as batches of 8,
// 8 and 4.
constexpr std::size_t kBatchSize = 8;

// Milliseconds since the system clock's epoch, used as the modification time of an attachment
// whose mtimeMs is zero.
std::int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whether `path` lies below `folder`, comparing whole components.
bool isBelow(const fs::path& path, const fs::path& folder) {
  // Normalising lexically drops "." and ".." parts without touching the disk, so symbolic links
  // are not resolved.
  const fs::path a = path.lexically_normal(), b = folder.lexically_normal();
  auto [folderEnd, pathIt] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  // A trailing separator leaves an empty last component in the folder, which the second test
  // accepts: for folder "/tmp/s/" and path "/tmp/s/x.zip" the mismatch stops at that empty part
  // and at "x.zip", so the result is true. The path must also have a component past the folder, so
  // the folder itself is not below itself, and "/tmp/sx" fails because "sx" differs from "s".
  return (folderEnd == b.end() || (std::next(folderEnd) == b.end() && folderEnd->empty())) && pathIt != a.end();
}

// Rethrowing is the way to inspect the stored exception: missingFile and emptyFile get their own
// kinds, while every other ZoteroLocalError case and any other exception count as copyFailed.
ZoteroImportIssue::Kind issueKindFor(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ZoteroLocalError& e) {
    if (e.kind() == ZoteroLocalError::Case::missingFile) return ZoteroImportIssue::Kind::missingFromMac;
    if (e.kind() == ZoteroLocalError::Case::emptyFile) return ZoteroImportIssue::Kind::emptyInZotero;
  } catch (...) {
  }
  return ZoteroImportIssue::Kind::copyFailed;
}

// Holds the state of one file phase; it is built per call of runZoteroFilePhase and run once.
class ZoteroFilePhase {
 public:
  // c_ is a reference, so the context must outlive the phase.
  explicit ZoteroFilePhase(const ZoteroFilePhaseContext& c) : c_(c), order_(c.collationLocale) {}

  void run() {
    // With no data directory, materialiseZoteroAttachment downloads every attachment through the
    // local client instead.
    dataDir_ = ZoteroDataDirectory::locate(c_.home);
    // Leftover scratch folders are cleared before this run's folder is made; `scratch` lives until
    // run returns or throws, and scratch_ holds only its path.
    ZoteroScratchFolder::removeStale(c_.temporaryFolder);
    ZoteroScratchFolder scratch(c_.temporaryFolder);
    scratch_ = scratch.path();

    // Left empty when the service answers 404, which makes every stored attachment part of the
    // work; an empty list means no attachment is.
    std::optional<std::vector<std::string>> pending;
    try {
      pending = service([&] { return c_.orvale.pendingLocalFiles(c_.migrationId); });
    } catch (const api::OrvaleAPIError& e) {
      if (e.kind() != api::OrvaleAPIError::Case::http || e.status() != 404) throw;
    }
    std::vector<const StoredAttachment*> work;
    // Each stored attachment is matched against the pending keys with a linear search.
    for (const auto& attachment : c_.snapshot.storedAttachments)
      if (!pending || std::find(pending->begin(), pending->end(), attachment.key) != pending->end())
        work.push_back(&attachment);

    // done_ starts from the count the service reported and total_ counts all stored attachments,
    // so with 30 done and 70 pending the bar starts at 30 of 100.
    done_ = c_.filesDone;
    total_ = static_cast<std::int64_t>(c_.snapshot.storedAttachments.size());
    publishProgress();
    // Each slice has up to kBatchSize pointers, and the min keeps the last slice inside `work`.
    for (std::size_t start = 0; start < work.size(); start += kBatchSize)
      runBatch(std::vector(work.begin() + static_cast<std::ptrdiff_t>(start),
                           work.begin() + static_cast<std::ptrdiff_t>(std::min(work.size(), start + kBatchSize))));
    finish();
  }

 private:
  struct Prepared {
    fs::path file;
    api::LocalFileIn description;
  };

  // The request is not sent once a stop is requested, and transient failures are retried with the
  // shared delays, waiting through c_.sleep.
  template <class Call>
  auto service(Call&& call) -> decltype(call()) {
    return api::retryingTransient(api::transientRetryDelays, stoppable(call, c_.stop), c_.stop, c_.sleep);
  }

  // The same cancelled NetworkError a stopped request throws, so a stop between attachments ends
  // the run like a cancelled request.
  void throwIfStopped() const {
    if (c_.stop.stop_requested()) throw api::NetworkError(api::NetworkErrorCode::cancelled);
  }

  void publishProgress() { c_.publish(ZoteroImportPhase::uploadingFiles(done_, total_, sortedIssues())); }
  // Sorted again only when an issue was recorded since the last time.
  const std::vector<ZoteroImportIssue>& sortedIssues() {
    if (issuesChanged_) sorted_ = order_.sorted(issues_);
    issuesChanged_ = false;
    return sorted_;
  }

  // A later issue for the same key replaces the earlier one, so each attachment shows at most one,
  // and finish relies on this map to skip keys already reported.
  void record(const std::string& key, ZoteroImportIssue issue) {
    issues_[key] = std::move(issue);
    issuesChanged_ = true;
  }

  void runBatch(const std::vector<const StoredAttachment*>& batch) {
    // Registration goes in batch order; `prepared` lets each verdict find its file by key.
    std::vector<api::LocalFileIn> registration;
    std::map<std::string, Prepared> prepared;
    for (const StoredAttachment* attachment : batch) {
      throwIfStopped();
      // Keys become file names below; one of another shape never reaches a path.
      if (!api::ZoteroItemKey::isValid(attachment->key)) {
        record(attachment->key, zoteroCopyIssue(attachment, "Zotero gave this attachment a key Orvale cannot use."));
        continue;
      }
      try {
        // The file may be an archive or a download written into scratch_, which cleanUp removes.
        auto [file, description] = materialiseZoteroAttachment(*attachment, dataDir_, c_.local, scratch_, c_.stop);
        registration.push_back(description);
        prepared[attachment->key] = Prepared{std::move(file), std::move(description)};
      } catch (...) {
        throwIfStopped();  // a stopped preparation is no fault of the attachment
        auto error = std::current_exception();
        record(attachment->key, ZoteroImportIssue{attachment->key, attachment->filename, attachment->parentTitle,
                                                  issueKindFor(error), ZoteroImportPipeline::describe(error)});
      }
    }
    // Issues from preparation appear before the register request is sent.
    publishProgress();
    // `prepared` gains an entry exactly when `registration` does, so it is empty here too and
    // nothing is registered.
    if (registration.empty()) return cleanUp(prepared);

    auto reply = service([&] { return c_.orvale.registerLocalFiles(c_.migrationId, registration); });
    // Progress never moves back: with done_ at 12 and a reply of 10 it stays 12.
    if (reply.filesDone && *reply.filesDone > done_) done_ = *reply.filesDone;

    // Returns null for a key that is not in this batch, which zoteroCopyIssue turns into an
    // "Unknown Zotero file" issue.
    auto attachmentOf = [&](const std::string& key) -> const StoredAttachment* {
      for (const StoredAttachment* a : batch)
        if (a->key == key) return a;
      return nullptr;
    };
    struct Upload {
      api::LocalFileVerdict verdict;
      fs::path file;
      std::string contentType;
    };
    std::vector<Upload> uploads;
    for (const auto& verdict : reply.files) {
      // The service already has this file: it is neither uploaded nor counted here.
      if (verdict.status == "exists") continue;
      if (verdict.status == "upload") {
        auto it = prepared.find(verdict.key);
        // A verdict for a key that has no prepared file is skipped without an issue.
        if (it == prepared.end()) continue;
        const auto& description = it->second.description;
        uploads.push_back({verdict, it->second.file,
                           description.zipMd5.empty() ? description.contentType : std::string("application/zip")});
        continue;
      }
      // Any other status is a refusal, reported with the service's detail when it sends one.
      record(verdict.key,
             zoteroCopyIssue(attachmentOf(verdict.key), verdict.detail.value_or("The server refused this file.")));
    }
    publishProgress();

    for (const auto& upload : uploads) {
      const std::string& key = upload.verdict.key;
      if (!upload.verdict.uploadUrl) {
        record(key,
               zoteroCopyIssue(attachmentOf(key), "The server accepted this file but sent no address to copy it to."));
        continue;
      }
      try {
        // Any exception from the upload, a cancelled one included, becomes this file's issue and
        // the loop moves on; done_ grows only when the upload returns.
        api::retryingRateLimit(
            2.0, 900.0,
            [&] { c_.orvale.uploadLocalFile(*upload.verdict.uploadUrl, upload.file, upload.contentType, c_.stop); },
            c_.stop, c_.sleep);
        ++done_;
      } catch (...) {
        record(key, zoteroCopyIssue(attachmentOf(key), ZoteroImportPipeline::describe(std::current_exception())));
      }
      publishProgress();
    }
    cleanUp(prepared);
  }

  // Archives and downloads of the batch go; files in Zotero's own folder are never touched.
  void cleanUp(const std::map<std::string, Prepared>& prepared) const {
    for (const auto& [key, entry] : prepared) {
      // Files that cannot be deleted are passed over, so a leftover never ends the run.
      if (!isBelow(entry.file, scratch_)) continue;
      std::error_code ignored;
      fs::remove(entry.file, ignored);
    }
  }

  void finish() {
    // Runs even when every file ended in an issue, so the service still closes the import.
    auto final = service([&] { return c_.orvale.finishLocalImport(c_.migrationId); });
    for (const auto& [key, text] : final.failedFiles) {
      // A key already reported keeps its local issue; the service's failures are added only for
      // other keys, with the key standing in as the file name.
      if (issues_.contains(key)) continue;
      record(key, ZoteroImportIssue{key, key, std::nullopt, ZoteroImportIssue::Kind::copyFailed,
                                    text == "not received" ? "The file was not available from this computer." : text});
    }
    // A final "failed" is a failure even with issues: the import did not complete.
    if (final.status == "done" || (!issues_.empty() && final.status != "failed")) {
      // For example, a status other than "done" with no issues recorded ends in failed, with the
      // service's error or the default sentence.
      c_.publish(ZoteroImportPhase::finished(final.itemsDone, final.filesDone, final.filesTotal, sortedIssues()));
    } else {
      c_.publish(ZoteroImportPhase::failed(
          final.error.empty() ? "Some files could not be copied. Run the import again to retry them." : final.error));
    }
  }

  const ZoteroFilePhaseContext& c_;
  std::optional<fs::path> dataDir_;
  fs::path scratch_;
  std::int64_t done_ = 0, total_ = 0;
  // Ordered by key for lookup; order_ sorts the issues for display in the collation locale.
  std::map<std::string, ZoteroImportIssue> issues_;
  ZoteroIssueOrder order_;
  std::vector<ZoteroImportIssue> sorted_;
  bool issuesChanged_ = false;
};

// A single file's description; an empty file is refused.
api::LocalFileIn singleFileDescription(const StoredAttachment& a, const fs::path& file, std::int64_t mtime,
                                       std::stop_token stop) {
  // A size below one byte refuses the file as empty before its digest is computed.
  const std::int64_t size = ZoteroDataDirectory::fileSize(file);
  if (size < 1) throw ZoteroLocalError::emptyFile(a.filename);
  // The empty zip digest and zero zip size mark a file that is not an archive, which runBatch
  // reads to choose the content type.
  return api::LocalFileIn{
      a.key, ZoteroDataDirectory::md5(file, std::move(stop)), mtime, a.filename, size, a.contentType, "", 0};
}

}  // namespace

void runZoteroFilePhase(const ZoteroFilePhaseContext& context) { ZoteroFilePhase(context).run(); }

std::pair<fs::path, api::LocalFileIn> materialiseZoteroAttachment(const StoredAttachment& attachment,
                                                                  const std::optional<fs::path>& dataDir,
                                                                  const zotero::LocalZoteroClient& local,
                                                                  const fs::path& scratch, std::stop_token stop) {
  // Looked up under the data directory's storage folder by key and file name; with no data
  // directory the payload is missing.
  auto payload = dataDir ? ZoteroDataDirectory::payload(*dataDir / "storage", attachment.key, attachment.filename)
                         : ZoteroDataDirectory::Payload::missing();
  const std::int64_t mtime = attachment.mtimeMs != 0 ? attachment.mtimeMs : nowMilliseconds();
  switch (payload.kind) {
    case ZoteroDataDirectory::Payload::Kind::single:
      return {payload.files[0], singleFileDescription(attachment, payload.files[0], mtime, stop)};
    case ZoteroDataDirectory::Payload::Kind::zip: {
      // The payload matched the main file by canonical equivalence; so does this.
      const std::string main = api::unicode::toNFC(attachment.filename);
      // Snapshot files are compared in NFC, so a main file stored in a decomposed form still
      // matches.
      auto mainFile = std::find_if(payload.files.begin(), payload.files.end(), [&](const fs::path& f) {
        return api::unicode::toNFC(f.filename().string()) == main;
      });
      if (mainFile == payload.files.end()) throw ZoteroLocalError::transport("main file missing from snapshot");
      // The archive is written into the scratch folder and holds every file of the payload.
      auto archive = ZoteroDataDirectory::makeZip(payload.files, attachment.key, scratch, stop);
      // The size and digest describe the main file, while the last two fields describe the archive
      // that is uploaded.
      const std::int64_t mainSize = ZoteroDataDirectory::fileSize(*mainFile);
      if (mainSize < 1) throw ZoteroLocalError::emptyFile(attachment.filename);
      return {archive,
              api::LocalFileIn{attachment.key, ZoteroDataDirectory::md5(*mainFile, stop), mtime, attachment.filename,
                               mainSize, attachment.contentType, ZoteroDataDirectory::md5(archive, stop),
                               ZoteroDataDirectory::fileSize(archive)}};
    }
    case ZoteroDataDirectory::Payload::Kind::missing: break;
  }
  // With a data directory, a missing payload is a missing file; only without one is the file
  // downloaded into the scratch folder.
  if (dataDir) throw ZoteroLocalError::missingFile(attachment.filename);
  auto downloaded = local.downloadFile(attachment.key, scratch, stop);
  return {downloaded, singleFileDescription(attachment, downloaded, mtime, stop)};
}

ZoteroImportIssue zoteroCopyIssue(const StoredAttachment* attachment, std::string reason) {
  // A fresh UUID gives the issue an id that no attachment key shares.
  if (!attachment)
    return ZoteroImportIssue{base::UUID::random().uuidString(), "Unknown Zotero file", std::nullopt,
                             ZoteroImportIssue::Kind::copyFailed, std::move(reason)};
  return ZoteroImportIssue{attachment->key, attachment->filename, attachment->parentTitle,
                           ZoteroImportIssue::Kind::copyFailed, std::move(reason)};
}

}  // namespace orvale::app
