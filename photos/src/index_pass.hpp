#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>

#include "library_scan.hpp"
#include "orvale/base/logger.hpp"
#include "orvale/photos/metadata_index.hpp"
#include "orvale/photos/photo_library.hpp"

namespace orvale::photos::detail {

inline constexpr std::string_view kIndexLogCategory = "photoindex";

// What passes remember of each other: the folders already reported as unreadable, so a folder
// is logged once when it becomes unreadable rather than on every pass.
struct PassMemory {
  std::set<std::string> unreadableFolders;
};

// One pass: walk the root, read the new and changed files on `threads` threads, drop what is
// gone, and store the outcome in one transaction. Files that cannot be used are logged once,
// when first seen in their present state; folders that cannot be read, once when they become so.
RefreshStats runIndexPass(MetadataIndex& index, const std::filesystem::path& root, base::LogSink& log, unsigned threads,
                          PassMemory& memory, const DirectoryVisitor& onDirectory, std::stop_token stop);

}  // namespace orvale::photos::detail
