#include "triage/upload_pipeline.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/photos/photo_library_browser.hpp"
#include "platform/main_thread.hpp"
#include "triage/batch_buffers.hpp"
#include "triage/bounded_group.hpp"
#include "triage/capture_entry.hpp"
#include "triage/video_import.hpp"

namespace orvale::app {
namespace {

// One photograph of a batch, from its export to its outcome.
struct BatchPhoto {
  // follows: offered an upload of bytes that a copy in the batch sends; it takes that upload's end.
  enum class Outcome { pending, duplicate, upload, follows, refused, imported };
  photos::ImportedAssetData record;
  std::vector<std::uint8_t> bytes;
  std::string contentType;
  Outcome outcome = Outcome::pending;
  std::string uploadURL;
  // Whether `bytes` went back to the batch buffers.
  bool bytesGivenBack = false;
};

// The exports of one batch: every photograph, or the failure that ended them.
struct ExportedBatch {
  std::vector<BatchPhoto> photos;
  std::exception_ptr error;
  // The digests the unconfirmed uploads held before the batch's were added.
  std::set<std::string> unconfirmedDigests;
};

// A full disk or a used-up quota: the export's copy had nowhere to go.
bool isOutOfSpace(const std::error_code& code) {
  const bool errnoValue = code.category() == std::generic_category() || code.category() == std::system_category();
  return errnoValue && (code.value() == ENOSPC || code.value() == EDQUOT);
}

}  // namespace

using Phase = UploadPipeline::Phase;

Phase Phase::running(std::int64_t done, std::int64_t total, std::string detail) {
  Phase phase;
  phase.kind = Kind::running;
  phase.done = done;
  phase.total = total;
  phase.detail = std::move(detail);
  return phase;
}

Phase Phase::finished(std::int64_t imported, std::int64_t duplicates, std::int64_t failed) {
  Phase phase;
  phase.kind = Kind::finished;
  phase.imported = imported;
  phase.duplicates = duplicates;
  phase.failed = failed;
  return phase;
}

Phase Phase::failedWith(std::string message) {
  Phase phase;
  phase.kind = Kind::failed;
  phase.message = std::move(message);
  return phase;
}

std::string UploadPipeline::failureDescription(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::OrvaleAPIError& e) {
    return e.what();
  } catch (const api::NetworkError& e) {
    return e.what();
  } catch (const UnconfirmedUploads::Unwritable& e) {
    return e.what();
  } catch (const api::EncodingError&) {
    return std::string(kUnsendableDetails);
  } catch (const photos::PhotoLibraryChangeError& e) {
    return std::string(isOutOfSpace(e.code()) ? kNoSpaceToExport : kUnreadableFile);
  } catch (const std::system_error& e) {
    return std::string(isOutOfSpace(e.code()) ? kNoSpaceToExport : kUnreadableFile);
  } catch (...) {
    // The photo library's errors and those of the file system speak to developers only.
    return std::string(kUnreadableFile);
  }
}

// One run over a selection: its counters and the steps of the batches and videos.
struct UploadPipeline::Run {
  UploadPipeline& pipeline;
  photos::FolderPhotoLibrary& library;
  api::OrvaleClient& client;
  const Target& target;
  std::stop_token stop;
  std::int64_t total = 0;
  std::int64_t imported = 0;
  std::int64_t duplicates = 0;
  std::int64_t failed = 0;
  std::int64_t position = 0;
  // The digests registered, by this run or an earlier one, whose bytes the service has not been
  // seen to take: its "duplicate" for one of them proves nothing.
  std::unordered_set<std::string> unconfirmedDigests{};
  // The digests this run has seen confirmed. A batch's keeping hands back the entries the list
  // held while the batch before it was still uploading, that one's own among them.
  std::unordered_set<std::string> confirmedDigests{};
  // The bytes of the batch's photographs, kept from batch to batch: exports read into memory
  // already in use rather than into fresh pages, which cost as much as the upload itself.
  BatchBuffers buffers{kBatchSize};
  // The request bodies of the uploads in flight, lent to each upload and kept for the next.
  std::mutex bodiesMutex{};
  std::vector<std::string> bodies{};

  // The next batch's exports, made on a thread of their own while this batch uploads: reading
  // and hashing the photographs takes as long as sending them, and one after the other they
  // would take the sum. The next batch is registered only once this one has ended.
  struct NextExport {
    std::stop_source stopSource;
    std::stop_callback<std::function<void()>> forwardStop;
    std::thread thread;
    ExportedBatch result;
    explicit NextExport(std::stop_token runStop)
        : forwardStop(std::move(runStop), [this] { stopSource.request_stop(); }) {}
    ~NextExport() {
      stopSource.request_stop();
      if (thread.joinable()) thread.join();
    }
  };
  // What the record's merges hold that is still listed among the unconfirmed uploads: taken out
  // in the same write that keeps the next batch there (on the export thread), so that the list stays
  // a few batches long instead of growing with the run, read and rewritten whole per batch.
  std::mutex recordedMutex{};
  std::vector<std::string> recordedDigests{}, recordedIdentifiers{};
  // Declared last so that it goes first: its thread uses the members above.
  std::unique_ptr<NextExport> nextExport{};

  std::string takeBody() {
    std::lock_guard lock(bodiesMutex);
    if (bodies.empty()) return {};
    std::string body = std::move(bodies.back());
    bodies.pop_back();
    return body;
  }
  void giveBackBody(std::string body) {
    std::lock_guard lock(bodiesMutex);
    bodies.push_back(std::move(body));
  }

  // Hands a photograph's buffer to the next batch's exports once its bytes are no longer needed.
  void giveBackBytes(std::vector<BatchPhoto>& photos, std::size_t place) {
    if (photos[place].bytesGivenBack) return;
    photos[place].bytesGivenBack = true;
    buffers.giveBack(place, std::move(photos[place].bytes));
  }

  std::int64_t settled() const { return imported + duplicates + failed; }

  void batchFailed(std::int64_t start, std::exception_ptr error) {
    // What a stop ends is said once, as a stop, when the run has settled.
    if (stop.stop_requested()) return;
    const std::string description = failureDescription(error);
    pipeline.logger_.warning("A batch from " + std::to_string(start) + " failed: " + description);
    pipeline.post(Phase::running(start, total, std::string(kBatchFailed) + description));
  }

  // Exports the photographs one after another into the batch buffers, waiting for each place
  // to be given back. A failure gives back what was taken and keeps no photograph.
  ExportedBatch exportBatch(const std::vector<std::string>& identifiers, std::int64_t start, std::stop_token token,
                            bool showProgress) {
    ExportedBatch batch;
    batch.photos.reserve(identifiers.size());
    try {
      for (const auto& identifier : identifiers) {
        const std::size_t place = batch.photos.size();
        if (showProgress)
          pipeline.post(
              Phase::running(start + static_cast<std::int64_t>(place), total, std::string(kLoadingOriginals)));
        if (token.stop_requested()) throw api::NetworkError(api::NetworkErrorCode::cancelled, "import stopped");
        std::vector<std::uint8_t> buffer = buffers.take(place, token);
        BatchPhoto photo;
        try {
          auto payload = photos::PhotoLibraryAccess::loadImportPayload(library, identifier, std::move(buffer), token);
          // A stop ends the preview's decode and leaves the record without it: never sent.
          if (token.stop_requested()) throw api::NetworkError(api::NetworkErrorCode::cancelled, "import stopped");
          photo.record = std::move(payload.record);
          photo.bytes = std::move(payload.data);
        } catch (...) {
          buffers.giveBack(place, {});
          throw;
        }
        photo.contentType = sniffContentType(photo.bytes);
        batch.photos.push_back(std::move(photo));
      }
      batch.unconfirmedDigests = keepUnconfirmed(batch.photos);
    } catch (...) {
      for (std::size_t place = 0; place < batch.photos.size(); ++place) giveBackBytes(batch.photos, place);
      batch.photos.clear();
      batch.error = std::current_exception();
    }
    return batch;
  }

  // Kept before the batch is registered, here while the batch before it uploads rather than on
  // the way to the registration: the service lists the captures a registration creates at once,
  // and they would hide the photographs whose bytes never arrive.
  // Returns the digests held before.
  std::set<std::string> keepUnconfirmed(const std::vector<BatchPhoto>& photos) {
    std::vector<std::string> digests, identifiers;
    for (const auto& photo : photos) {
      digests.push_back(photo.record.sha256);
      if (photo.record.localIdentifier) identifiers.push_back(*photo.record.localIdentifier);
    }
    ImportedCache::Entry recorded;
    {
      std::lock_guard lock(recordedMutex);
      recorded.sha256s.insert(recordedDigests.begin(), recordedDigests.end());
      recorded.localIdentifiers.insert(recordedIdentifiers.begin(), recordedIdentifiers.end());
      recordedDigests.clear();
      recordedIdentifiers.clear();
    }
    try {
      return pipeline.unconfirmed_.add(target.connectionId, digests, identifiers, recorded).sha256s;
    } catch (...) {
      // Not taken out: tried again with the next batch, or at the end of the run.
      std::lock_guard lock(recordedMutex);
      recordedDigests.insert(recordedDigests.end(), recorded.sha256s.begin(), recorded.sha256s.end());
      recordedIdentifiers.insert(recordedIdentifiers.end(), recorded.localIdentifiers.begin(),
                                 recorded.localIdentifiers.end());
      throw;
    }
  }

  void startNextExport(std::vector<std::string> identifiers, std::int64_t start) {
    nextExport = std::make_unique<NextExport>(stop);
    nextExport->thread = std::thread([this, next = nextExport.get(), identifiers = std::move(identifiers), start] {
      next->result = exportBatch(identifiers, start, next->stopSource.get_token(), false);
    });
  }

  // The batch's exports: those made while the batch before uploaded, else made now.
  ExportedBatch exportedBatch(const std::vector<std::string>& identifiers, std::int64_t start) {
    if (!nextExport) return exportBatch(identifiers, start, stop, true);
    pipeline.post(Phase::running(start, total, std::string(kLoadingOriginals)));
    nextExport->thread.join();
    ExportedBatch batch = std::move(nextExport->result);
    nextExport.reset();
    return batch;
  }

  // `following` is the next batch, exported while this one uploads.
  void runBatch(const std::vector<std::string>& identifiers, std::int64_t start, ExportedBatch exported,
                std::vector<std::string> following) {
    const auto size = static_cast<std::int64_t>(identifiers.size());
    if (exported.error) {
      failed += size;
      batchFailed(start, exported.error);
      return;
    }
    // Earlier runs' digests too, when the file could not be read as this run began.
    for (const auto& digest : exported.unconfirmedDigests)
      if (!confirmedDigests.contains(digest)) unconfirmedDigests.insert(digest);
    std::vector<BatchPhoto>& photos = exported.photos;
    // However the batch ends, the buffers it still holds go back for the next one.
    struct GiveBackBuffers {
      Run& run;
      std::vector<BatchPhoto>& photos;
      ~GiveBackBuffers() {
        for (std::size_t place = 0; place < photos.size(); ++place) run.giveBackBytes(photos, place);
      }
    } giveBackBuffers{*this, photos};

    std::vector<api::CaptureFileIn> entries;
    for (std::size_t i = 0; i < photos.size(); ++i)
      entries.push_back(
          captureFileIn(photos[i].record, photos[i].contentType, position + static_cast<std::int64_t>(i)));
    position += size;

    pipeline.post(Phase::running(start, total, std::string(kRegistering)));
    std::vector<api::CaptureVerdict> verdicts;
    try {
      if (stop.stop_requested()) throw api::NetworkError(api::NetworkErrorCode::cancelled, "import stopped");
      verdicts = client.registerBatch(target.repository.value_or(""), target.shelfmark.value_or(""), target.itemKey,
                                      target.connectionId, entries);
    } catch (...) {
      failed += size;
      batchFailed(start, std::current_exception());
      return;
    }

    // Each verdict goes to the first photograph with its digest that has none yet, so identical
    // photographs each get their own.
    std::int64_t batchDuplicates = 0;
    std::vector<std::size_t> uploads;
    for (const auto& verdict : verdicts) {
      auto it = std::find_if(photos.begin(), photos.end(), [&](const BatchPhoto& photo) {
        return photo.outcome == BatchPhoto::Outcome::pending && photo.record.sha256 == verdict.sha256;
      });
      if (it == photos.end()) {
        pipeline.logger_.warning("A verdict for a photograph the batch does not hold was ignored");
        continue;
      }
      if (verdict.status == "duplicate") {
        it->outcome = BatchPhoto::Outcome::duplicate;
        ++duplicates;
        ++batchDuplicates;
      } else if (verdict.status == "upload" && verdict.uploadUrl && !verdict.uploadUrl->empty()) {
        // The same bytes go up once: a service may offer each copy its own upload.
        if (sentInBatch(photos, verdict.sha256)) {
          it->outcome = BatchPhoto::Outcome::follows;
        } else {
          it->outcome = BatchPhoto::Outcome::upload;
          it->uploadURL = *verdict.uploadUrl;
          uploads.push_back(static_cast<std::size_t>(it - photos.begin()));
        }
      } else {
        it->outcome = BatchPhoto::Outcome::refused;
        ++failed;
      }
    }
    for (std::size_t place = 0; place < photos.size(); ++place) {
      if (photos[place].outcome == BatchPhoto::Outcome::pending) ++failed;
      if (photos[place].outcome != BatchPhoto::Outcome::upload) giveBackBytes(photos, place);
    }

    std::exception_ptr uploadFailure;
    if (!uploads.empty()) {
      try {
        if (!following.empty() && !stop.stop_requested()) startNextExport(std::move(following), start + size);
      } catch (...) {
        // Without a thread for it, the next batch is exported after this one, as it comes.
        nextExport.reset();
      }
      std::int64_t finishedUploads = 0;
      try {
        runBoundedGroup(
            uploads.size(), kUploadsInFlight, stop,
            [&](std::size_t n, std::stop_token token) {
              // The request body is text; the copy is made here, on the worker, into a body an
              // earlier upload has used, and frees the photograph's buffer for the next export.
              const std::size_t place = uploads[n];
              std::string body = takeBody();
              body.assign(reinterpret_cast<const char*>(photos[place].bytes.data()), photos[place].bytes.size());
              giveBackBytes(photos, place);
              try {
                client.uploadCaptureLending(photos[place].uploadURL, body, photos[place].contentType, token);
              } catch (...) {
                giveBackBody(std::move(body));
                throw;
              }
              giveBackBody(std::move(body));
            },
            [&](std::size_t n) {
              const std::string& digest = photos[uploads[n]].record.sha256;
              for (auto& photo : photos) {
                const bool sentNow = &photo == &photos[uploads[n]];
                if (!sentNow && (photo.outcome != BatchPhoto::Outcome::follows || photo.record.sha256 != digest))
                  continue;
                photo.outcome = BatchPhoto::Outcome::imported;
                ++imported;
                ++finishedUploads;
              }
              pipeline.post(Phase::running(start + batchDuplicates + finishedUploads, total, std::string(kUploading)));
            });
      } catch (...) {
        uploadFailure = std::current_exception();
      }
      for (std::size_t place = 0; place < photos.size(); ++place) {
        const auto outcome = photos[place].outcome;
        if (outcome == BatchPhoto::Outcome::upload || outcome == BatchPhoto::Outcome::follows) ++failed;
        giveBackBytes(photos, place);
      }
    }

    // Only what the service confirmed is recorded: the rest stays in view to be sent again.
    std::vector<std::string> batchConfirmedDigests, batchConfirmedIdentifiers;
    for (const auto& photo : photos) {
      if (!confirmed(photos, photo)) continue;
      batchConfirmedDigests.push_back(photo.record.sha256);
      if (photo.record.localIdentifier) batchConfirmedIdentifiers.push_back(*photo.record.localIdentifier);
    }
    for (const auto& photo : photos) {
      unconfirmedDigests.insert(photo.record.sha256);
      confirmedDigests.erase(photo.record.sha256);
    }
    for (const auto& digest : batchConfirmedDigests) {
      unconfirmedDigests.erase(digest);
      confirmedDigests.insert(digest);
    }
    if (!batchConfirmedDigests.empty()) recordConfirmed(batchConfirmedDigests, batchConfirmedIdentifiers);
    if (uploadFailure) batchFailed(start, uploadFailure);
  }

  static bool sentInBatch(const std::vector<BatchPhoto>& photos, const std::string& digest) {
    return std::any_of(photos.begin(), photos.end(), [&](const BatchPhoto& photo) {
      return photo.outcome == BatchPhoto::Outcome::upload && photo.record.sha256 == digest;
    });
  }

  // Sent now, or held by the service before this installation registered the bytes. A
  // "duplicate" answered for bytes registered earlier without a confirmed upload, or for the
  // copy of a photograph whose upload failed, may only mean that the service holds the capture
  // that waits for them.
  bool confirmed(const std::vector<BatchPhoto>& photos, const BatchPhoto& photo) const {
    if (photo.outcome == BatchPhoto::Outcome::imported) return true;
    if (photo.outcome != BatchPhoto::Outcome::duplicate) return false;
    bool sentNow = false, unsentNow = false;
    for (const auto& other : photos) {
      if (other.record.sha256 != photo.record.sha256) continue;
      sentNow = sentNow || other.outcome == BatchPhoto::Outcome::imported;
      unsentNow =
          unsentNow || other.outcome == BatchPhoto::Outcome::upload || other.outcome == BatchPhoto::Outcome::follows;
    }
    return sentNow || (!unsentNow && !unconfirmedDigests.contains(photo.record.sha256));
  }

  // Written before the run goes on, so that a kill after the next registration leaves nothing
  // confirmed out of the record: confirmed bytes left unrecorded would stay in view for good,
  // never sent again and counted a duplicate at every import. The next batch's exports go on
  // meanwhile on their own thread.
  void recordConfirmed(const std::vector<std::string>& digests, const std::vector<std::string>& identifiers) {
    pipeline.cache_.merge(target.connectionId, digests, identifiers);
    std::lock_guard lock(recordedMutex);
    recordedDigests.insert(recordedDigests.end(), digests.begin(), digests.end());
    recordedIdentifiers.insert(recordedIdentifiers.end(), identifiers.begin(), identifiers.end());
  }

  // What the record holds is no longer unconfirmed. Never on the way to a registration, which
  // would wait for the disk once more: recorded entries left among the unconfirmed ones by a
  // crash are hidden by the record all the same.
  void forgetRecordedUnconfirmed() {
    std::vector<std::string> digests, identifiers;
    {
      std::lock_guard lock(recordedMutex);
      digests.swap(recordedDigests);
      identifiers.swap(recordedIdentifiers);
    }
    if (!digests.empty() || !identifiers.empty())
      pipeline.unconfirmed_.remove(target.connectionId, digests, identifiers);
  }

  void runVideo(const std::string& identifier) {
    pipeline.post(Phase::running(settled(), total, std::string(kExportingVideo)));
    try {
      if (stop.stop_requested()) throw api::NetworkError(api::NetworkErrorCode::cancelled, "import stopped");
      const VideoOutcome outcome = importVideo(library, client, identifier, target, stop);
      switch (outcome) {
        case VideoOutcome::imported: ++imported; break;
        case VideoOutcome::duplicate: ++duplicates; break;
        case VideoOutcome::failed: ++failed; break;
      }
      // Its identifier hides it from the grid as the footer's count says; its digest is not a
      // photograph's and stays out of the record.
      if (outcome != VideoOutcome::failed) recordConfirmed({}, {identifier});
    } catch (...) {
      ++failed;
      if (stop.stop_requested()) return;
      const std::string description = failureDescription(std::current_exception());
      pipeline.logger_.warning("A video failed: " + description);
      pipeline.post(Phase::running(settled(), total, std::string(kVideoFailed) + description));
    }
  }
};

namespace {

// The record logs where the pipeline does unless it was given a log of its own.
ImportedCache::Options recordOptions(UploadPipeline::Options& options) {
  if (!options.record.log) options.record.log = options.log;
  return std::move(options.record);
}

}  // namespace

UploadPipeline::UploadPipeline(Options options)
    : library_(std::move(options.library)),
      cache_(recordOptions(options)),
      unconfirmed_(cache_.options()),
      logger_(std::string(ImportedCache::kLogCategory), options.log) {}

std::shared_ptr<UploadPipeline> UploadPipeline::create(Options options) {
  return std::make_shared<UploadPipeline>(std::move(options));
}

void UploadPipeline::post(Phase phase) {
  postToMainThread([self = shared_from_this(), phase = std::move(phase)] { self->phase_.set(phase); });
}

void UploadPipeline::run(const std::vector<std::string>& identifiers, const Target& target,
                         std::shared_ptr<api::OrvaleClient> client, std::stop_token stop) {
  if (identifiers.empty()) return;
  auto self = shared_from_this();
  auto library = library_;
  Run run{*this, *library, *client, target, stop};
  run.total = static_cast<std::int64_t>(identifiers.size());
  post(Phase::running(0, run.total, std::string(kLoadingOriginals)));
  // Unknown when the file cannot be read now; each batch's keeping them reads it again. What the
  // record holds is no longer unconfirmed: left there, its "duplicate" would never be believed.
  // A journal a killed run left beside the record goes into it first.
  ImportedCache::Reading record = cache_.fold(target.connectionId);
  if (record.state != ImportedCache::FileState::usable) record.entry = {};
  if (auto held = unconfirmed_.readForRun(target.connectionId, record.entry))
    for (auto& digest : held->sha256s) run.unconfirmedDigests.insert(std::move(digest));
  record = {};

  std::unordered_set<std::string> videos;
  try {
    for (const auto& asset : photos::PhotoLibraryBrowser::fetchAssets(*library, identifiers))
      if (asset.isVideo) videos.insert(asset.localIdentifier);
  } catch (const std::exception& error) {
    // Without the index every item counts as a photograph, and its export fails in turn.
    logger_.warning(std::string("The library could not be read: ") + error.what());
  }
  std::vector<std::string> photographs;
  for (const auto& identifier : identifiers)
    if (!videos.contains(identifier)) photographs.push_back(identifier);

  auto batchAt = [&](std::size_t start) {
    const std::size_t end = std::min(start + kBatchSize, photographs.size());
    return std::vector<std::string>(photographs.begin() + static_cast<std::ptrdiff_t>(start),
                                    photographs.begin() + static_cast<std::ptrdiff_t>(end));
  };
  for (std::size_t start = 0; start < photographs.size(); start += kBatchSize) {
    // After a stop the batches left are settled as failed without being tried.
    if (stop.stop_requested()) {
      run.failed += static_cast<std::int64_t>(photographs.size() - start);
      break;
    }
    auto batch = batchAt(start);
    auto exported = run.exportedBatch(batch, static_cast<std::int64_t>(start));
    run.runBatch(batch, static_cast<std::int64_t>(start), std::move(exported),
                 start + kBatchSize < photographs.size() ? batchAt(start + kBatchSize) : std::vector<std::string>{});
  }
  for (const auto& identifier : identifiers)
    if (videos.contains(identifier)) {
      if (stop.stop_requested())
        ++run.failed;
      else
        run.runVideo(identifier);
    }
  run.forgetRecordedUnconfirmed();
  if (stop.stop_requested())
    logger_.info("The import was stopped: " + std::to_string(run.total - run.imported - run.duplicates) + " of " +
                 std::to_string(run.total) + " items were not imported");
  // The batches' merges went into the journal; the record takes them once per run, but not on
  // the way to Quit: readings join the journal all the same, and the next run folds it.
  if (!stop.stop_requested()) cache_.fold(target.connectionId);

  post(Phase::finished(run.imported, run.duplicates, run.failed));
}

UploadPipeline::ExclusionSets UploadPipeline::exclusionSets(const Target& target, api::OrvaleClient& client) const {
  ImportedCache::Entry record = cache_.read(target.connectionId);
  ExclusionSets sets;
  sets.sha256s.insert(record.sha256s.begin(), record.sha256s.end());
  sets.localIdentifiers.insert(record.localIdentifiers.begin(), record.localIdentifiers.end());
  const std::optional<ImportedCache::Entry> unconfirmed = unconfirmed_.read(target.connectionId);
  if (!unconfirmed) {
    // Any capture the service lists may be one whose bytes never arrived: none of them hides a
    // photograph until the file can be read again.
    logger_.warning("The unconfirmed uploads could not be read; the service's captures hide nothing");
    return sets;
  }
  std::vector<api::CaptureRow> rows;
  try {
    // Not narrowed to the item: a photograph filed under any item of the shelfmark stays hidden.
    rows = client.listCaptures(target.repository.value_or(""), target.shelfmark.value_or(""), "", target.connectionId);
  } catch (...) {
    logger_.info("The service's captures could not be listed: " + failureDescription(std::current_exception()));
    return sets;
  }
  for (const auto& row : rows) {
    if (row.status == "failed") continue;
    // Listed as soon as it was registered, whether its bytes arrived or not.
    if (unconfirmed->sha256s.contains(row.sha256) || unconfirmed->localIdentifiers.contains(row.photosLocalIdentifier))
      continue;
    sets.sha256s.insert(row.sha256);
    if (!row.photosLocalIdentifier.empty()) sets.localIdentifiers.insert(row.photosLocalIdentifier);
  }
  return sets;
}

}  // namespace orvale::app
