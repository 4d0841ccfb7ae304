#pragma once

#include <filesystem>

#include "orvale/photos/photo_library.hpp"

namespace orvale::bench {

// A folder library over root whose index, edits and video exports lie in folder, read on the
// calling thread, with no log: what the decode benchmarks measure is the decodes alone.
inline photos::PhotoLibraryConfig scratchLibraryConfig(const std::filesystem::path& root,
                                                       const std::filesystem::path& folder) {
  return photos::PhotoLibraryConfig{.root = root,
                                    .indexDatabase = folder / "index.sqlite3",
                                    .edits = {.folder = folder / "edits"},
                                    .videoExportFolder = folder / "videos",
                                    .log = nullptr,
                                    .readerThreads = 0};
}

}  // namespace orvale::bench
