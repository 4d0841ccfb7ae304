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
  std::string identifier;       // path relative to the root, '/'-separated
  std::filesystem::path path;   // where to read it (a link's target inside the root)
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;  // inode change time: also moves when only permissions change
  MediaType mediaType = MediaType::unknown;
};

// Walks the tree under root on `threads` threads, one directory at a time each. Hidden entries
// are left out; symbolic links are followed only when they lead to a place inside the root, and
// each directory is entered once. onDirectory (called from any of the threads) sees every
// directory before it is listed.
std::vector<FoundFile> scanLibrary(const std::filesystem::path& root,
                                   const std::function<void(const std::filesystem::path&)>& onDirectory,
                                   std::stop_token stop, unsigned threads = 1);

// Whether path (canonical) is root (canonical) or lies beneath it.
bool liesWithin(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace orvale::photos::detail
