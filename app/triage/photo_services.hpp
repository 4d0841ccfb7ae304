#pragma once

#include <filesystem>
#include <functional>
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
// Thread-safe.
class PhotoServices : public std::enable_shared_from_this<PhotoServices> {
 public:
  // The settings key of the chosen picture folder.
  static constexpr const char* kFolderKey = "OrvalePhotoLibraryFolder";

  // Use make_shared: the triage library holds the services weakly.
  PhotoServices(PhotoServiceFolders folders, std::string applicationId, std::shared_ptr<base::LogSink> log = nullptr);

  // Each opens the library when it is not open yet (blocks; throws the library's IndexError).
  std::shared_ptr<photos::FolderPhotoLibrary> library() const;
  std::shared_ptr<photos::ThumbnailLoader> thumbnails() const;
  std::shared_ptr<photos::PhotoRotationService> rotation() const;

  // Where a folder that could not be kept is logged.
  static constexpr const char* kLogCategory = "triage";

  // Keeps the folder in the settings, then reopens everything on it. Blocks; throws
  // SettingsWriteError (logged with the settings file and the error) or the library's IndexError,
  // leaving the old library in place.
  void useFolder(const std::filesystem::path& folder);

  // The pass of the library, when it is open and a pass runs. Never blocks.
  std::optional<photos::IndexProgress> indexProgress() const;

  // The application's quit: the library's pass stops (calls that wait for the index return at
  // once with what it holds), and so does that of any library opened from now on, one being
  // opened included. Never waits for an opening.
  void stop();

  // The library as the triage model sees it; it follows useFolder().
  std::shared_ptr<TriageLibrary> triageLibrary();
  // A pipeline over the current library (creates the record's folder). Blocks.
  std::shared_ptr<UploadPipeline> makePipeline() const;

  struct Set;

 private:
  // The folder given, else the one kept in the settings, else the user's pictures folder.
  std::filesystem::path configuredRoot() const;
  std::shared_ptr<Set> openSet(const std::filesystem::path& root) const;
  std::shared_ptr<Set> current() const;

  PhotoServiceFolders folders_;
  std::string applicationId_;
  std::shared_ptr<base::LogSink> log_;
  // Held by the caller that opens the library, so that the others wait for its set.
  mutable std::mutex opening_;
  // Held only for a moment: the set and the stop.
  mutable std::mutex mutex_;
  mutable std::shared_ptr<Set> set_;
  std::stop_source stopped_;
};

namespace detail {
// Called as the library is opened, with the services' stop; tests hold an opening here as a slow
// disk would. None by default.
using PhotoServicesOpeningWatch = std::function<void(std::stop_token stopped)>;
void watchPhotoServicesOpenings(PhotoServicesOpeningWatch watch);
}  // namespace detail

}  // namespace orvale::app
