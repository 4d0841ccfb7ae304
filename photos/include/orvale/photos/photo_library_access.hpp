#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "orvale/photos/photo_library.hpp"

namespace orvale::photos::PhotoLibraryAccess {

// Asks for read-write access; true when access is granted, fully or limited. The folder library
// cannot prompt: its answer is whether the root can be read.
bool requestAuthorization(const FolderPhotoLibrary& library);

// True only for full (not limited) read-write access; asks only when nothing is decided yet.
bool ensureFullLibraryAccess(const FolderPhotoLibrary& library);

// Whether reading image bytes, rotating or writing may go ahead (authorized or limited).
bool hasLibraryAccess(const FolderPhotoLibrary& library);

// One exported video file, owned (and removed) by the caller.
struct VideoExport {
  // Inside the export folder; named by a fresh UUID, "-" and filename, the name cut short (its
  // extension kept) when that would be longer than a file name may be.
  std::filesystem::path fileURL;
  std::string filename;  // the video's own name, whole, without the UUID prefix
  double durationSeconds = 0;
  bool operator==(const VideoExport&) const = default;
};

// Copies the video named by identifier into the library's private export folder. Throws
// PhotoImportError (no such asset, not a video, no file), PhotoLibraryChangeError (folder or
// copy failure, or ECANCELED once `stop` is requested during the copy; a partly written file is
// removed).
VideoExport exportVideo(FolderPhotoLibrary& library, const std::string& identifier, std::stop_token stop = {});

}  // namespace orvale::photos::PhotoLibraryAccess
