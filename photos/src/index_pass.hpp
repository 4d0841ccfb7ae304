#pragma once

#include <atomic>
#include <chrono>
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

// A pass's progress, read by other threads while it runs.
struct PassProgress {
  std::atomic<int64_t> read{0};
  std::atomic<int64_t> toRead{0};
  // Called once a stopped pass has ended its reads, before it writes what it read whole.
  std::function<void()> keeping;
};

// Called on a reading thread before each file a pass reads, with the file's identifier and the
// pass's stop; none by default. Lets a test hold a pass inside its work, as a slow folder does.
using IndexReadWatch = std::function<void(const std::string& identifier, std::stop_token stop)>;
void watchIndexReads(IndexReadWatch watch);

// For tests: how long a library's stop waits for the pass it ended to keep what it read, for its
// reads to end and then for its write; zero goes back to the usual second.
void limitKeepingWait(std::chrono::milliseconds wait);

// One pass: walk the root, read the new and changed files on `threads` threads, drop what is
// gone, and store the outcome in one transaction. A stopped pass stores only the files it read
// whole before the stop, so the next pass reads the rest; it marks nothing unreadable and drops
// nothing. Files that cannot be used are logged once,
// when first seen in their present state; folders that cannot be read, once when they become so.
RefreshStats runIndexPass(MetadataIndex& index, const std::filesystem::path& root, base::LogSink& log, unsigned threads,
                          PassMemory& memory, const DirectoryVisitor& onDirectory, std::stop_token stop,
                          PassProgress* progress = nullptr);

}  // namespace orvale::photos::detail
