#pragma once

#include <filesystem>

#include "orvale/base/logger.hpp"

namespace orvale::app {

// Where an import leaves temporary things behind when its process is killed.
struct ImportLeftoverFolders {
  // Holds the video export folders ("orvale-videos-" and six characters, as mkdtemp makes them).
  std::filesystem::path temporaryFolder;
  // The imported record's folder and the unconfirmed uploads' folder in it: their atomic
  // writer's temporary files (a dot, a record's or the write check's name, a dot and 12
  // hexadecimal digits).
  std::filesystem::path recordFolder;
};

// Removes what a killed run left in those folders: only entries with this application's own
// names, and only those last changed before `startedAt` (the running process's start), so
// nothing the running process makes is touched. Symbolic links are neither followed nor removed.
// Blocks on the disk; never throws (what cannot be removed stays, logged).
void removeImportLeftovers(const ImportLeftoverFolders& folders, std::filesystem::file_time_type startedAt,
                           const base::Logger& log);

}  // namespace orvale::app
