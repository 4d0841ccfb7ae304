/*
 * Adapts a FolderPhotoLibrary to the TriageLibrary interface, passing each call on to
 * PhotoLibraryAccess, PhotoLibraryBrowser or the library itself. folderTriageLibrary hands the
 * adapter out as a shared_ptr that holds only a reference, so the library must outlive every copy
 * of that pointer.
 */
#include "orvale/photos/photo_library_access.hpp"
#include "triage/triage_library.hpp"

namespace orvale::app {
namespace {

class FolderTriageLibrary final : public TriageLibrary {
 public:
  explicit FolderTriageLibrary(photos::FolderPhotoLibrary& library) : library_(library) {}

  bool requestAuthorization() override { return photos::PhotoLibraryAccess::requestAuthorization(library_); }

  photos::PhotoLibraryBrowser::WindowFetch fetchAssets(photos::Date from, photos::Date to, std::int64_t limit,
                                                       const std::vector<photos::MediaType>& mediaTypes) override {
    return photos::PhotoLibraryBrowser::fetchAssets(library_, from, to, limit, mediaTypes);
  }

  std::vector<photos::LibraryAsset> fetchMostRecentAssets(std::int64_t limit,
                                                          const std::vector<photos::MediaType>& mediaTypes) override {
    return photos::PhotoLibraryBrowser::fetchMostRecentAssets(library_, limit, mediaTypes);
  }

  std::optional<photos::IndexProgress> indexProgress() override { return library_.indexProgress(); }

 private:
  // A reference: the adapter neither owns nor copies the library.
  photos::FolderPhotoLibrary& library_;
};

}  // namespace

std::shared_ptr<TriageLibrary> folderTriageLibrary(photos::FolderPhotoLibrary& library) {
  return std::make_shared<FolderTriageLibrary>(library);
}

}  // namespace orvale::app
