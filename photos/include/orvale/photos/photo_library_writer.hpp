#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvale/photos/library_asset.hpp"
#include "orvale/photos/photo_library.hpp"

namespace orvale::photos::PhotoLibraryWriter {

// The folder inside the library root that receives written images.
inline constexpr std::string_view kWriteBackFolder = "Orvale";
inline constexpr std::string_view kLogCategory = "photowrite";

struct Saved {
  std::string localIdentifier;
  // The folder library has no cloud counterpart, so this stays absent.
  std::optional<std::string> cloudIdentifier;
  bool operator==(const Saved&) const = default;
};

// Adds one image to the library as a new file in the write-back folder, under the original
// file name (reduced to a plain name, made unique with " 2", " 3", ...) or "Photo". The
// creation date, when given, becomes the file's modification time, which the library reads as
// the capture date when the image carries none of its own. Throws PhotoLibraryWriteError
// (notAuthorized) or PhotoLibraryChangeError (unreadable image data, file system failure).
Saved save(FolderPhotoLibrary& library, std::span<const std::uint8_t> imageData,
           const std::optional<std::string>& originalFilename, const std::optional<Date>& creationDate);

}  // namespace orvale::photos::PhotoLibraryWriter
