#include "orvale/photos/photo_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "exif_reader.hpp"
#include "orvale/base/fd_io.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_library_access.hpp"
#include "orvale/photos/provenance_extractor.hpp"

namespace orvale::photos::PhotoLibraryAccess {
namespace {

// The whole file behind an open descriptor, read into `bytes` (emptied first, its capacity
// kept); none when it cannot be read.
std::optional<std::vector<std::uint8_t>> readWholeFile(int fd, std::vector<std::uint8_t> bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  bytes.clear();
  bytes.reserve(static_cast<size_t>(info.st_size));
  if (base::readAll(fd, bytes) != 0) return std::nullopt;
  return bytes;
}

// What the one read of a photograph gives: its current version's bytes and, when that is a
// rendered edit, the camera of the original it was made from (the rendering keeps no EXIF).
struct CurrentBytes {
  std::vector<std::uint8_t> data;
  std::optional<detail::CameraTags> originalCamera;
};

// The one place where image bytes are read: the rendered edit when there is one, else the
// original file. Bytes are passed on as they are: no re-encoding, resizing or turning.
CurrentBytes requestFullResolutionData(FolderPhotoLibrary& library, const IndexedFile& asset,
                                       std::vector<std::uint8_t> buffer = {}) {
  if (asset.mediaType != MediaType::image) throw PhotoImportError::noImageData(asset.identifier);
  CurrentBytes current;
  std::optional<std::vector<std::uint8_t>> data;
  try {
    // An edit that cannot be read is no reason to send the unedited original instead.
    auto version = library.openCurrentVersion(asset.identifier);
    data = readWholeFile(version.fd.get(), std::move(buffer));
    if (version.edited) current.originalCamera = detail::cameraTagsOf(version.original.get());
  } catch (const PhotoLibraryChangeError&) {
    data.reset();
  }
  if (!data) throw PhotoImportError::noImageData(asset.identifier);
  current.data = std::move(*data);
  return current;
}

// The name of the asset's file: the last component of its identifier.
std::string originalFilename(const std::string& identifier) {
  const auto slash = identifier.rfind('/');
  return slash == std::string::npos ? identifier : identifier.substr(slash + 1);
}

ImportedAssetData recordFor(FolderPhotoLibrary& library, const IndexedFile& asset, const CurrentBytes& current,
                            std::stop_token stop = {}) {
  std::optional<Coordinate> location;
  if (asset.latitude && asset.longitude) location = Coordinate{*asset.latitude, *asset.longitude};
  // The folder library has no cloud counterpart: photoCloudIdentifier stays absent.
  auto record = ProvenanceExtractor::extract(current.data, asset.identifier, originalFilename(asset.identifier),
                                             asset.creationDate, location, stop, library.log());
  if (current.originalCamera) {
    record.cameraMake = current.originalCamera->make;
    record.cameraModel = current.originalCamera->model;
  }
  return record;
}

IndexedFile findAsset(FolderPhotoLibrary& library, const std::string& identifier) {
  library.ensureCurrent();
  auto asset = library.index().find(identifier);
  if (!asset) throw PhotoImportError::assetUnavailable(identifier);
  return std::move(*asset);
}

}  // namespace

ImportPayload loadImportPayload(FolderPhotoLibrary& library, const std::string& identifier) {
  return loadImportPayload(library, identifier, {});
}

ImportPayload loadImportPayload(FolderPhotoLibrary& library, const std::string& identifier,
                                std::vector<std::uint8_t> buffer, std::stop_token stop) {
  if (!hasLibraryAccess(library)) throw PhotoImportError::notAuthorized();
  const IndexedFile asset = findAsset(library, identifier);
  CurrentBytes current = requestFullResolutionData(library, asset, std::move(buffer));
  ImportPayload payload;
  payload.record = recordFor(library, asset, current, stop);
  payload.data = std::move(current.data);
  return payload;
}

std::vector<ImportedAssetData> loadImportData(FolderPhotoLibrary& library,
                                              const std::vector<std::string>& identifiers) {
  if (!hasLibraryAccess(library)) throw PhotoImportError::notAuthorized();
  if (identifiers.empty()) return {};
  library.ensureCurrent();
  std::unordered_map<std::string, IndexedFile> assets;
  for (auto& row : library.index().lookup(identifiers)) assets.emplace(row.identifier, std::move(row));

  std::vector<ImportedAssetData> records;
  records.reserve(identifiers.size());
  for (const auto& identifier : identifiers) {
    auto it = assets.find(identifier);
    if (it == assets.end()) throw PhotoImportError::assetUnavailable(identifier);
    records.push_back(recordFor(library, it->second, requestFullResolutionData(library, it->second)));
  }
  return records;
}

std::vector<std::uint8_t> originalData(FolderPhotoLibrary& library, const std::string& identifier) {
  return requestFullResolutionData(library, findAsset(library, identifier)).data;
}

std::vector<std::uint8_t> originalData(FolderPhotoLibrary& library, const std::optional<std::string>& localIdentifier,
                                       const std::optional<std::string>& cloudIdentifier) {
  auto resolved = resolveLocalIdentifier(library, localIdentifier, cloudIdentifier);
  if (!resolved) throw PhotoImportError::assetUnavailable(localIdentifier.value_or("unknown"));
  return originalData(library, *resolved);
}

std::optional<std::string> resolveLocalIdentifier(FolderPhotoLibrary& library,
                                                  const std::optional<std::string>& localIdentifier,
                                                  const std::optional<std::string>& cloudIdentifier) {
  if (localIdentifier) {
    library.ensureCurrent();
    if (library.index().find(*localIdentifier)) return localIdentifier;
  }
  // A cloud identifier would be looked up here; the folder library has no cloud counterpart,
  // so none maps to a local identifier.
  (void)cloudIdentifier;
  return localIdentifier;
}

}  // namespace orvale::photos::PhotoLibraryAccess
