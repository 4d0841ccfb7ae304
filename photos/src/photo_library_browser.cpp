#include "orvale/photos/photo_library_browser.hpp"

#include <limits>
#include <unordered_map>

namespace orvale::photos::PhotoLibraryBrowser {

namespace {

// Brings the index up to date; false while the library folder cannot be read, when what the
// index kept of it is no longer there to show.
bool readyToFetch(FolderPhotoLibrary& library) {
  library.ensureCurrent();
  return library.authorizationStatus() == AuthorizationStatus::authorized;
}

}  // namespace

WindowFetch fetchAssets(FolderPhotoLibrary& library, Date from, Date to, int64_t limit,
                        const std::vector<MediaType>& mediaTypes) {
  if (!readyToFetch(library)) return {};
  const int64_t wanted = std::max<int64_t>(limit, 0);
  // One row beyond the limit tells whether more matched, without reading the rest.
  const int64_t probe = wanted == std::numeric_limits<int64_t>::max() ? wanted : wanted + 1;
  auto rows = library.index().window(from, to, mediaTypes, probe);
  WindowFetch result;
  result.truncated = static_cast<int64_t>(rows.size()) > wanted;
  if (result.truncated) rows.resize(static_cast<size_t>(wanted));
  result.assets.reserve(rows.size());
  for (const auto& row : rows) result.assets.push_back(row.asset());
  return result;
}

std::vector<LibraryAsset> fetchMostRecentAssets(FolderPhotoLibrary& library, int64_t limit,
                                                const std::vector<MediaType>& mediaTypes) {
  if (!readyToFetch(library)) return {};
  // As with fetch limits elsewhere, 0 means no limit.
  const int64_t bound = limit > 0 ? limit : std::numeric_limits<int64_t>::max();
  std::vector<LibraryAsset> assets;
  for (const auto& row : library.index().mostRecent(mediaTypes, bound)) assets.push_back(row.asset());
  return assets;
}

std::vector<LibraryAsset> fetchAssets(FolderPhotoLibrary& library, const std::vector<std::string>& identifiers) {
  if (!readyToFetch(library)) return {};
  std::unordered_map<std::string, LibraryAsset> byIdentifier;
  for (const auto& row : library.index().lookup(identifiers)) byIdentifier.emplace(row.identifier, row.asset());
  std::vector<LibraryAsset> assets;
  assets.reserve(identifiers.size());
  for (const auto& identifier : identifiers) {
    if (auto it = byIdentifier.find(identifier); it != byIdentifier.end()) assets.push_back(it->second);
  }
  return assets;
}

}  // namespace orvale::photos::PhotoLibraryBrowser
