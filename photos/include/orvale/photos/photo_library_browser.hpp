#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvale/photos/library_asset.hpp"
#include "orvale/photos/photo_library.hpp"

// Fetches from the library. Each brings the index up to date first and blocks: call them off
// the main thread.
//
// While the library folder cannot be read (removed, unmounted, closed to this user) they return
// nothing: the index still lists what it held, but none of it could be shown or sent.
//
// They throw IndexError when the index cannot be read. Callers show that failure (its what() is
// for logs); an empty result instead would report a broken index as an empty library.
namespace orvale::photos::PhotoLibraryBrowser {

struct WindowFetch {
  std::vector<LibraryAsset> assets;  // oldest first
  bool truncated = false;            // more assets matched than limit
  bool operator==(const WindowFetch&) const = default;
};

// Assets created in [from, to] (both ends inclusive) of the given types, oldest first, at most
// limit of them. An empty type list matches nothing.
WindowFetch fetchAssets(FolderPhotoLibrary& library, Date from, Date to, int64_t limit,
                        const std::vector<MediaType>& mediaTypes);

// The newest assets of the given types, newest first, at most limit (0 or less: no limit).
std::vector<LibraryAsset> fetchMostRecentAssets(FolderPhotoLibrary& library, int64_t limit,
                                                const std::vector<MediaType>& mediaTypes);

// The assets named by identifiers, in that order; unknown identifiers are skipped and one given
// twice appears twice.
std::vector<LibraryAsset> fetchAssets(FolderPhotoLibrary& library, const std::vector<std::string>& identifiers);

}  // namespace orvale::photos::PhotoLibraryBrowser
