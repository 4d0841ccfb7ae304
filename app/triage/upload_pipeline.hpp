#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "orvale/api/client.hpp"
#include "orvale/base/logger.hpp"
#include "orvale/photos/photo_library.hpp"
#include "platform/observable.hpp"
#include "triage/imported_cache.hpp"
#include "triage/unconfirmed_uploads.hpp"
#include "triage/upload_target.hpp"

namespace orvale::app {

// Sends chosen photographs and videos to the service and files them under one catalogue target.
// Photographs go in batches of 8: exported (their current version), registered in one request,
// sent to the signed URLs the service hands out (at most 3 at a time; the same bytes once, however
// many copies the batch holds) and recorded in the imported-photograph record once the service
// has confirmed them, before the next batch is registered. While a batch uploads, the
// next one is exported into the buffers its uploads free (one batch's worth of memory) and
// registered once the batch before it has ended. Videos follow one at a time, each through an
// upload ticket (a target with an item key) or an ingest request; one imported or held by the
// service is recorded by its local identifier alone, so that it leaves the grid.
//
// Before a batch is registered its photographs are kept as unconfirmed uploads, and they stay so
// until the service has confirmed their bytes: the captures a registration creates are listed
// by the service at once, and would otherwise hide photographs whose bytes never arrived.
//
// Held by shared_ptr (create()): a run keeps the pipeline, the library and the client alive, so
// closing the window does not cut a run short. The phase lives on the main thread; run() blocks
// and is called on a worker, from which it posts every phase change to the main loop.
class UploadPipeline : public std::enable_shared_from_this<UploadPipeline> {
 public:
  // Where an import goes.
  using Target = UploadTarget;

  // What the pipeline is doing, as the footer shows it.
  struct Phase {
    enum class Kind { idle, running, finished, failed };
    Kind kind = Kind::idle;
    // running: done of total items are settled; detail says what happens now.
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::string detail;
    // finished: the run's counters, which add up to the number of items it was given.
    std::int64_t imported = 0;
    std::int64_t duplicates = 0;
    std::int64_t failed = 0;
    // failed: a message (no run ends so; kept for the footer).
    std::string message;

    static Phase idle() { return {}; }
    static Phase running(std::int64_t done, std::int64_t total, std::string detail);
    static Phase finished(std::int64_t imported, std::int64_t duplicates, std::int64_t failed);
    static Phase failedWith(std::string message);
    bool operator==(const Phase&) const = default;
  };

  // The phase details, exactly as shown. "loading originals" comes before each export, and once
  // for a batch exported while the one before it uploaded.
  static constexpr std::string_view kLoadingOriginals = "loading originals";
  static constexpr std::string_view kRegistering = "registering";
  static constexpr std::string_view kUploading = "uploading";
  static constexpr std::string_view kBatchFailed = "a batch failed: ";
  static constexpr std::string_view kExportingVideo = "exporting a video";
  static constexpr std::string_view kVideoFailed = "a video failed: ";
  // Shown for failures that carry no sentence for the user (the photo library's, a file's).
  static constexpr std::string_view kUnreadableFile = "The file could not be read from your picture folder.";
  // An export that found no room on the disk (or the user's quota used up).
  static constexpr std::string_view kNoSpaceToExport = "There is not enough free disk space to export the file.";
  // A photograph whose details (a camera's name, say) could not be put into the request.
  static constexpr std::string_view kUnsendableDetails =
      "The file's details could not be put into a request to the service.";

  static constexpr std::size_t kBatchSize = 8;
  static constexpr std::size_t kUploadsInFlight = 3;

  // Both sets; the selection model keeps the identifiers.
  struct ExclusionSets {
    std::unordered_set<std::string> sha256s;
    std::unordered_set<std::string> localIdentifiers;
    bool operator==(const ExclusionSets&) const = default;
  };

  struct Options {
    std::shared_ptr<photos::FolderPhotoLibrary> library;
    ImportedCache::Options record = {};
    std::shared_ptr<base::LogSink> log = nullptr;
  };

  // Creating a pipeline creates the record's folder.
  static std::shared_ptr<UploadPipeline> create(Options options);

  // Main thread only.
  const Observable<Phase>& phase() const { return phase_; }
  const ImportedCache& cache() const { return cache_; }
  const UnconfirmedUploads& unconfirmed() const { return unconfirmed_; }

  // Imports the items (local identifiers in selection order) and returns when all are settled;
  // never throws: every outcome ends in the phase and the record. An empty list changes nothing.
  // A stop request cancels the uploads in flight and settles everything not yet done as failed.
  // Blocks: call it on a worker.
  void run(const std::vector<std::string>& identifiers, const Target& target, std::shared_ptr<api::OrvaleClient> client,
           std::stop_token stop = {});

  // The record of the target's connection joined with the captures the service lists for its
  // repository and shelfmark (not its item key); captures that failed count for nothing, and so
  // do captures this installation registered without seeing their upload confirmed. When the
  // service cannot be asked, or those unconfirmed uploads cannot be read, the record alone.
  // Never throws; blocks.
  ExclusionSets exclusionSets(const Target& target, api::OrvaleClient& client) const;

  // The content type the first bytes of a file announce (photographs and the video types the
  // service takes); "application/octet-stream" for anything else.
  static std::string sniffContentType(std::span<const std::uint8_t> bytes);
  static std::string sniffContentType(std::string_view bytes);
  // 64 lower-case hexadecimal digits; streams the file. Throws std::system_error, with ECANCELED
  // once `stop` is requested.
  static std::string sha256(const std::filesystem::path& ofFile, std::stop_token stop = {});
  // The type the file name's extension stands for; when it says nothing, what the file's first
  // 12 bytes announce, "video/mp4" when they cannot be read.
  static std::string videoContentType(const std::filesystem::path& fileURL, std::string_view filename);

  // The sentence behind "a batch failed: " and "a video failed: ".
  static std::string failureDescription(std::exception_ptr error);

  explicit UploadPipeline(Options options);  // use create()

 private:
  struct Run;

  void post(Phase phase);

  std::shared_ptr<photos::FolderPhotoLibrary> library_;
  ImportedCache cache_;
  UnconfirmedUploads unconfirmed_;
  base::Logger logger_;
  Observable<Phase> phase_{Phase::idle()};
};

}  // namespace orvale::app
