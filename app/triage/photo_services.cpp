#include "triage/photo_services.hpp"

#include <condition_variable>
#include <exception>
#include <utility>

#include "orvale/photos/image_decoder.hpp"
#include "orvale/photos/photo_library_access.hpp"
#include "orvale/photos/photo_library_browser.hpp"
#include "platform/background.hpp"
#include "platform/settings_store.hpp"

namespace orvale::app {

// One library and what works on it. The decoder and the rotation refer to the library, so they
// are declared after it and go first.
struct PhotoServices::Set {
  std::shared_ptr<photos::FolderPhotoLibrary> library;
  std::shared_ptr<photos::ThumbnailLoader> thumbnails;
  std::shared_ptr<photos::PhotoRotationService> rotation;
};

// An opening of the library, shared by the callers that wait for it.
struct PhotoServices::Opening {
  std::mutex mutex;
  std::condition_variable_any ended;
  bool done = false;
  std::shared_ptr<Set> set;
  std::exception_ptr error;
};

namespace {

constexpr const char* kNotOpenedAtQuit = "The picture folder was not opened: the application is quitting.";

SettingsStore settingsAt(const std::filesystem::path& file) {
  return SettingsStore(file.empty() ? SettingsStore::defaultFile() : file);
}

// Follows the services' current library, so the model keeps working after a folder is chosen.
class FollowingTriageLibrary final : public TriageLibrary {
 public:
  explicit FollowingTriageLibrary(std::weak_ptr<PhotoServices> services) : services_(std::move(services)) {}

  bool requestAuthorization() override {
    auto library = current();
    return library && photos::PhotoLibraryAccess::requestAuthorization(*library);
  }

  photos::PhotoLibraryBrowser::WindowFetch fetchAssets(photos::Date from, photos::Date to, std::int64_t limit,
                                                       const std::vector<photos::MediaType>& mediaTypes) override {
    auto library = current();
    if (!library) return {};
    return photos::PhotoLibraryBrowser::fetchAssets(*library, from, to, limit, mediaTypes);
  }

  std::vector<photos::LibraryAsset> fetchMostRecentAssets(std::int64_t limit,
                                                          const std::vector<photos::MediaType>& mediaTypes) override {
    auto library = current();
    if (!library) return {};
    return photos::PhotoLibraryBrowser::fetchMostRecentAssets(*library, limit, mediaTypes);
  }

  std::optional<photos::IndexProgress> indexProgress() override {
    auto services = services_.lock();
    return services ? services->indexProgress() : std::nullopt;
  }

 private:
  std::shared_ptr<photos::FolderPhotoLibrary> current() const {
    auto services = services_.lock();
    return services ? services->library() : nullptr;
  }
  std::weak_ptr<PhotoServices> services_;
};

}  // namespace

PhotoServices::PhotoServices(PhotoServiceFolders folders, std::string applicationId, std::shared_ptr<base::LogSink> log)
    : folders_(std::move(folders)), applicationId_(std::move(applicationId)), log_(std::move(log)) {}

std::filesystem::path PhotoServices::configuredRoot() const {
  if (!folders_.root.empty()) return folders_.root;
  auto kept = settingsAt(folders_.settingsFile).string(kFolderKey);
  return kept && !kept->empty() ? std::filesystem::path(*kept) : photos::defaultLibraryRoot();
}

std::shared_ptr<PhotoServices::Set> PhotoServices::openSet(const std::filesystem::path& root) const {
  photos::PhotoLibraryConfig config;
  config.root = root;
  config.indexDatabase = folders_.indexDatabase.empty() ? photos::defaultIndexDatabase() : folders_.indexDatabase;
  config.edits.folder = folders_.editsFolder;
  config.log = log_;
  auto set = std::make_shared<Set>();
  set->library = std::make_shared<photos::FolderPhotoLibrary>(std::move(config));
  set->thumbnails =
      std::make_shared<photos::ThumbnailLoader>(std::make_shared<photos::LibraryImageDecoder>(*set->library));
  set->rotation = std::make_shared<photos::PhotoRotationService>(
      *set->library, photos::PhotoRotationService::Options{.applicationIdentifier = applicationId_});
  return set;
}

std::shared_ptr<PhotoServices::Set> PhotoServices::current() const {
  std::shared_ptr<Opening> opening;
  {
    std::lock_guard lock(mutex_);
    if (set_) return set_;
    if (stopped_.stop_requested()) throw photos::IndexError(kNotOpenedAtQuit);
    // Callers wait while the first of them opens the library.
    if (!opening_) opening_ = startOpening(std::nullopt, false);
    opening = opening_;
  }
  return awaitOpening(*opening);
}

std::shared_ptr<PhotoServices::Opening> PhotoServices::startOpening(std::optional<std::filesystem::path> folder,
                                                                    bool replaces) const {
  auto opening = std::make_shared<Opening>();
  runWritingNothing([self = shared_from_this(), opening, folder = std::move(folder), replaces]() mutable {
    std::shared_ptr<Set> set;
    std::exception_ptr error;
    try {
      set = self->openSet(folder ? *folder : self->configuredRoot());
    } catch (...) {
      error = std::current_exception();
    }
    // The set that goes (the one replaced, or this one when a folder chosen meanwhile won) ends
    // its pass here, outside the lock.
    std::shared_ptr<Set> going;
    std::shared_ptr<Set> result;
    bool landedAfterTheQuit = false;
    {
      std::lock_guard lock(self->mutex_);
      if (set && (replaces || !self->set_)) {
        going = std::exchange(self->set_, std::move(set));
        landedAfterTheQuit = self->stopped_.stop_requested();
      } else {
        going = std::move(set);
      }
      if (!error) result = self->set_;
      if (self->opening_ == opening) self->opening_.reset();
    }
    // Its pass ends at once, keeping what it read (outside the lock: the stop waits for that).
    if (landedAfterTheQuit) result->library->stop();
    going.reset();
    // The services go with their last holder, seldom this thread.
    self.reset();
    std::lock_guard lock(opening->mutex);
    opening->done = true;
    opening->set = std::move(result);
    opening->error = error;
    opening->ended.notify_all();
  });
  return opening;
}

std::shared_ptr<PhotoServices::Set> PhotoServices::awaitOpening(Opening& opening) const {
  std::unique_lock lock(opening.mutex);
  if (!opening.ended.wait(lock, stopped_.get_token(), [&] { return opening.done; }))
    throw photos::IndexError(kNotOpenedAtQuit);
  if (opening.error) std::rethrow_exception(opening.error);
  return opening.set;
}

std::optional<photos::IndexProgress> PhotoServices::indexProgress() const {
  std::shared_ptr<Set> set;
  {
    std::lock_guard lock(mutex_);
    set = set_;
  }
  // None while the library opens: there is no pass to tell of yet.
  return set ? set->library->indexProgress() : std::nullopt;
}

void PhotoServices::stop() {
  std::shared_ptr<Set> set;
  {
    std::lock_guard lock(mutex_);
    stopped_.request_stop();
    set = set_;
  }
  // Outside the lock: the library's stop waits for its pass to keep what it read.
  if (set) set->library->stop();
}

// Each handle keeps its whole set alive: the thumbnails and the rotation refer to the library.
std::shared_ptr<photos::FolderPhotoLibrary> PhotoServices::library() const {
  auto set = current();
  return std::shared_ptr<photos::FolderPhotoLibrary>(set, set->library.get());
}

std::shared_ptr<photos::ThumbnailLoader> PhotoServices::thumbnails() const {
  auto set = current();
  return std::shared_ptr<photos::ThumbnailLoader>(set, set->thumbnails.get());
}

std::shared_ptr<photos::PhotoRotationService> PhotoServices::rotation() const {
  auto set = current();
  return std::shared_ptr<photos::PhotoRotationService>(set, set->rotation.get());
}

void PhotoServices::useFolder(const std::filesystem::path& folder) {
  try {
    settingsAt(folders_.settingsFile).set(kFolderKey, folder.string());
  } catch (const SettingsWriteError& e) {
    // The user is told only that the settings cannot be saved; which file and why go here.
    base::Logger(kLogCategory, log_).error("The picture folder " + folder.string() + " was not kept: " + e.what());
    throw;
  }
  awaitOpening(*startOpening(folder, true));
}

std::shared_ptr<TriageLibrary> PhotoServices::triageLibrary() {
  // A weak reference: the model's library must not keep the application's services alive.
  return std::make_shared<FollowingTriageLibrary>(weak_from_this());
}

std::shared_ptr<UploadPipeline> PhotoServices::makePipeline() const {
  ImportedCache::Options record;
  if (!folders_.importedRecord.empty()) record.directory = folders_.importedRecord;
  record.log = log_;
  return UploadPipeline::create(UploadPipeline::Options{.library = library(), .record = record, .log = log_});
}

}  // namespace orvale::app
