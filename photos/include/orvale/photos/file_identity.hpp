#pragma once

#include <cstdint>

namespace orvale::photos {

// Which file a path led to, and in what state: its device and inode, size, modification time
// and, where the file system keeps one, birth time. A photograph saved in place by another
// editor, or deleted and another file put at its path (even at a reused inode), has another
// identity; a file only renamed or given other permissions keeps its own.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // nanoseconds since the epoch
  std::int64_t bornNs = 0;      // nanoseconds since the epoch; 0 where the file system keeps none

  bool operator==(const FileIdentity&) const = default;
};

}  // namespace orvale::photos
