#pragma once

// The private folder of one import run, holding archives and downloads of the user's files.

#include <filesystem>

#include "orvale/base/unique_fd.hpp"

namespace orvale::app {

// "orvale-zotero-import-XXXXXX" in the temporary folder, made on construction and removed
// (without following links) on destruction. While it lives, the folder is locked (flock), which
// tells other instances of the application that a run still uses it.
class ZoteroScratchFolder {
 public:
  // Throws std::system_error when the folder cannot be made.
  explicit ZoteroScratchFolder(const std::filesystem::path& temporaryFolder);
  ~ZoteroScratchFolder();
  ZoteroScratchFolder(const ZoteroScratchFolder&) = delete;
  ZoteroScratchFolder& operator=(const ZoteroScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Removes the scratch folders a killed run left in `temporaryFolder`: only folders of this
  // name pattern, owned by this user and locked by no one. Failures are ignored.
  static void removeStale(const std::filesystem::path& temporaryFolder);

 private:
  std::filesystem::path path_;
  base::UniqueFd lock_;
};

}  // namespace orvale::app
