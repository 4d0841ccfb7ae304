#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "orvale/base/logger.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/photo_rotation_service.hpp"
#include "orvale/photos/thumbnails.hpp"
#include "triage/triage_library.hpp"
#include "triage/upload_pipeline.hpp"

namespace orvale::app {

// Where the application's photo services keep things; an empty path takes the default.
struct PhotoServiceFolders {
  // The picture folder; by default the one kept in the settings, else the user's pictures folder.
  std::filesystem::path root;
  std::filesystem::path indexDatabase;   // photos::defaultIndexDatabase()
  std::filesystem::path editsFolder;     // photos::defaultPhotoEditsFolder()
  std::filesystem::path importedRecord;  // ImportedCache::defaultDirectory()
  std::filesystem::path settingsFile;    // SettingsStore::defaultFile()
};

// The application's photo library with its edits, thumbnails and rotation, shared by every window
// that shows photographs. Making the object costs nothing: the library opens on the first call
// that needs it, which blocks, so that call belongs on a worker, never on the main thread. A chosen
// folder replaces them all; holders of the old ones keep them alive until they let go.
// The opening itself runs on a thread that the application's quit does not wait for (it writes
// only the index, a cache): a slow disk holds it for seconds, and the callers' wait ends at the stop.
// Thread-safe.
class PhotoServices : public std::enable_shared_from_this<PhotoServices> {
 public:
  // The settings key of the chosen picture folder.
  static constexpr const char* kFolderKey = "OrvalePhotoLibraryFolder";

  // Use make_shared: the triage library holds the services weakly.
  PhotoServices(PhotoServiceFolders folders, std::string applicationId, std::shared_ptr<base::LogSink> log = nullptr);

  // Each opens the library when it is not open yet (blocks; throws the library's IndexError, also
  // when the stop comes before the opening ends).
  std::shared_ptr<photos::FolderPhotoLibrary> library() const;
  std::shared_ptr<photos::ThumbnailLoader> thumbnails() const;
  std::shared_ptr<photos::PhotoRotationService> rotation() const;

  // Where a folder that could not be kept is logged.
  static constexpr const char* kLogCategory = "triage";

  // Keeps the folder in the settings, then reopens everything on it. Blocks; throws
  // SettingsWriteError (logged with the settings file and the error) or the library's IndexError,
  // leaving the old library in place. A stop ends the wait for the opening, not the opening.
  void useFolder(const std::filesystem::path& folder);

  // The pass of the library, when it is open and a pass runs. Never blocks.
  std::optional<photos::IndexProgress> indexProgress() const;

  // The application's quit: the library's pass stops, and returns once the index holds what it
  // read (FolderPhotoLibrary::stop: about a second at most), as do the calls that wait for the
  // index; so does the pass of a library whose opening ends after it. Calls that wait for an
  // opening return at once. Never waits for an opening.
  void stop();

  // The library as the triage model sees it; it follows useFolder().
  std::shared_ptr<TriageLibrary> triageLibrary();
  // A pipeline over the current library (creates the record's folder). Blocks.
  std::shared_ptr<UploadPipeline> makePipeline() const;

  struct Set;
  struct Opening;

 private:
  // The folder given, else the one kept in the settings, else the user's pictures folder.
  std::filesystem::path configuredRoot() const;
  std::shared_ptr<Set> openSet(const std::filesystem::path& root) const;
  std::shared_ptr<Set> current() const;
  // Opens the set on the folder (the configured one when none) on a thread of its own; when it
  // lands, it replaces the current set, or only fills its place when `replaces` is false.
  std::shared_ptr<Opening> startOpening(std::optional<std::filesystem::path> folder, bool replaces) const;
  // The set the opening made; throws its error, or IndexError when the stop comes first.
  std::shared_ptr<Set> awaitOpening(Opening& opening) const;

  PhotoServiceFolders folders_;
  std::string applicationId_;
  std::shared_ptr<base::LogSink> log_;
  // Held only for a moment: the set, the opening that callers share while there is none, the stop.
  mutable std::mutex mutex_;
  mutable std::shared_ptr<Set> set_;
  mutable std::shared_ptr<Opening> opening_;
  std::stop_source stopped_;
};

}  // namespace orvale::app
