#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "orvale/photos/imported_asset_data.hpp"
#include "orvale/photos/photo_library.hpp"

// Full-resolution photographs with their provenance records, ready for upload. Every read is of
// the asset's current version (FolderPhotoLibrary::openCurrentVersion): the rendered edit of an
// edited photograph, else the original file, sent unchanged. The record of an edited photograph
// describes the rendered bytes, with the camera of the original they were made from. All calls
// block; run them off the main thread. They throw PhotoImportError; the library's index errors
// (IndexError) pass through.
namespace orvale::photos::PhotoLibraryAccess {

struct ImportPayload {
  ImportedAssetData record;
  std::vector<std::uint8_t> data;  // the exported bytes, from which the digest and size come
  bool operator==(const ImportPayload&) const = default;
};

// One photograph and its record. Needs library access (notAuthorized); assetUnavailable when
// the library holds no asset with the identifier; noImageData when its bytes cannot be read.
ImportPayload loadImportPayload(FolderPhotoLibrary& library, const std::string& identifier);
// The same, with the bytes read into `buffer` (its contents replaced, its capacity kept): a
// caller exporting photograph after photograph hands each payload's bytes back for a later one,
// so large photographs land in memory that is already in use instead of fresh pages. Once `stop`
// is requested the preview's decode ends: the payload then lacks its preview, and the caller
// drops it.
ImportPayload loadImportPayload(FolderPhotoLibrary& library, const std::string& identifier,
                                std::vector<std::uint8_t> buffer, std::stop_token stop = {});

// The records of several photographs in the order given, bytes dropped; the first failure ends
// the call and discards what was built.
std::vector<ImportedAssetData> loadImportData(FolderPhotoLibrary& library, const std::vector<std::string>& identifiers);

// The bytes of one photograph, without the access check.
std::vector<std::uint8_t> originalData(FolderPhotoLibrary& library, const std::string& identifier);

// The bytes of the photograph named by a local or a cloud identifier (see
// resolveLocalIdentifier); assetUnavailable with the local identifier, or "unknown" without
// one, when neither names an asset.
std::vector<std::uint8_t> originalData(FolderPhotoLibrary& library, const std::optional<std::string>& localIdentifier,
                                       const std::optional<std::string>& cloudIdentifier);

// The local identifier when the library holds it; else the one a cloud identifier maps to (the
// folder library has no cloud counterpart, so none ever maps); else the given local identifier
// unchanged.
std::optional<std::string> resolveLocalIdentifier(FolderPhotoLibrary& library,
                                                  const std::optional<std::string>& localIdentifier,
                                                  const std::optional<std::string>& cloudIdentifier);

}  // namespace orvale::photos::PhotoLibraryAccess
