#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "orvale/photos/library_asset.hpp"

namespace orvale::photos::detail {

// One photograph or video found under the root, by name and stat only.
struct FoundFile {
  std::string identifier;  // its local identifier: the path relative to the root, '/'-separated
  // Where its bytes are: a path of real folders below the root, without links (for a file
  // reached through a link, the link's target), to open with openWithoutLinks.
  std::string location;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;  // inode change time: also moves when only permissions change
  MediaType mediaType = MediaType::unknown;
};

// A folder under the root that could not be listed.
struct UnreadableFolder {
  std::string identifier;  // as the folder's files would be named, without the final '/'
  int error = 0;           // errno
  bool operator==(const UnreadableFolder&) const = default;
};

struct ScanResult {
  std::vector<FoundFile> files;
  std::vector<UnreadableFolder> unreadableFolders;
};

// Sees each folder as it is entered, before it is listed: an open descriptor of it and the
// identifier prefix of its files ("" for the root, "trip/" below it).
using DirectoryVisitor = std::function<void(int folder, const std::string& identifierPrefix)>;

// Walks the tree under root on `threads` threads. Every folder is opened from its parent's
// descriptor without following links, so a folder swapped for a link while the walk runs is not
// entered. Hidden entries are left out. Symbolic links are followed only when they lead to a
// place inside the root; a folder reached both through links and through real folders gets the
// identifiers of its real path, and one reached only through links those of the link that sorts
// first, so identifiers do not depend on the order in which threads meet folders. Each folder is
// entered once. onDirectory may be called from any of the threads.
ScanResult scanLibrary(const std::filesystem::path& root, const DirectoryVisitor& onDirectory, std::stop_token stop,
                       unsigned threads = 1);

// Whether path (canonical) is root (canonical) or lies beneath it.
bool liesWithin(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace orvale::photos::detail
