#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "orvale/photos/library_asset.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/photo_library_browser.hpp"

namespace orvale::app {

// What the triage model needs of the photo library. Every call blocks (the folder library scans
// and reads its index): the model makes them off the main thread only.
class TriageLibrary {
 public:
  virtual ~TriageLibrary() = default;

  // True when the library may be browsed (full or limited access).
  virtual bool requestAuthorization() = 0;
  // Assets created in [from, to], oldest first, at most limit; may throw the library's errors.
  virtual photos::PhotoLibraryBrowser::WindowFetch fetchAssets(photos::Date from, photos::Date to, std::int64_t limit,
                                                               const std::vector<photos::MediaType>& mediaTypes) = 0;
  // The newest limit assets, newest first; may throw the library's errors.
  virtual std::vector<photos::LibraryAsset> fetchMostRecentAssets(std::int64_t limit,
                                                                  const std::vector<photos::MediaType>& mediaTypes) = 0;
  // How far the pass that reads the folder into the index has come, none while none runs. The one
  // call that never blocks: the main thread asks it while a fetch waits for the pass.
  virtual std::optional<photos::IndexProgress> indexProgress() { return std::nullopt; }
};

// The app's folder library. The library must outlive the returned object.
std::shared_ptr<TriageLibrary> folderTriageLibrary(photos::FolderPhotoLibrary& library);

}  // namespace orvale::app
