#include "orvale/photos/photo_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "orvale/base/fd_io.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_library_access.hpp"
#include "orvale/photos/provenance_extractor.hpp"

namespace orvale::photos::PhotoLibraryAccess {
namespace {

// The whole file behind an open descriptor; none when it cannot be read.
std::optional<std::vector<std::uint8_t>> readRegularFile(int fd) {
  base::UniqueFd owned(fd);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  if (base::readAll(fd, bytes) != 0) return std::nullopt;
  return bytes;
}

// The one place where image bytes are read: the rendered edit when there is one, else the
// original file. Bytes are passed on as they are: no re-encoding, resizing or turning.
std::vector<std::uint8_t> requestFullResolutionData(FolderPhotoLibrary& library, const IndexedFile& asset,
                                                    CurrentVersionSource* versions) {
  if (asset.mediaType != MediaType::image) throw PhotoImportError::noImageData(asset.identifier);
  std::optional<std::vector<std::uint8_t>> data;
  if (auto rendered = versions ? versions->renderedVersion(asset.identifier) : std::nullopt) {
    // An edit that cannot be read is no reason to send the unedited original instead.
    data = readRegularFile(::open(rendered->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  } else {
    try {
      data = readRegularFile(library.openForReading(asset.identifier));
    } catch (const PhotoLibraryChangeError&) {
      data.reset();
    }
  }
  if (!data) throw PhotoImportError::noImageData(asset.identifier);
  return std::move(*data);
}

// The name of the asset's file: the last component of its identifier.
std::string originalFilename(const std::string& identifier) {
  const auto slash = identifier.rfind('/');
  return slash == std::string::npos ? identifier : identifier.substr(slash + 1);
}

ImportedAssetData recordFor(const IndexedFile& asset, const std::vector<std::uint8_t>& data) {
  std::optional<Coordinate> location;
  if (asset.latitude && asset.longitude) location = Coordinate{*asset.latitude, *asset.longitude};
  // The folder library has no cloud counterpart: photoCloudIdentifier stays absent.
  return ProvenanceExtractor::extract(data, asset.identifier, originalFilename(asset.identifier), asset.creationDate,
                                      location);
}

IndexedFile findAsset(FolderPhotoLibrary& library, const std::string& identifier) {
  library.ensureCurrent();
  auto asset = library.index().find(identifier);
  if (!asset) throw PhotoImportError::assetUnavailable(identifier);
  return std::move(*asset);
}

}  // namespace

ImportPayload loadImportPayload(FolderPhotoLibrary& library, const std::string& identifier,
                                CurrentVersionSource* versions) {
  if (!hasLibraryAccess(library)) throw PhotoImportError::notAuthorized();
  const IndexedFile asset = findAsset(library, identifier);
  ImportPayload payload;
  payload.data = requestFullResolutionData(library, asset, versions);
  payload.record = recordFor(asset, payload.data);
  return payload;
}

std::vector<ImportedAssetData> loadImportData(FolderPhotoLibrary& library, const std::vector<std::string>& identifiers,
                                              CurrentVersionSource* versions) {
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
    const auto data = requestFullResolutionData(library, it->second, versions);
    records.push_back(recordFor(it->second, data));
  }
  return records;
}

std::vector<std::uint8_t> originalData(FolderPhotoLibrary& library, const std::string& identifier,
                                       CurrentVersionSource* versions) {
  return requestFullResolutionData(library, findAsset(library, identifier), versions);
}

std::vector<std::uint8_t> originalData(FolderPhotoLibrary& library, const std::optional<std::string>& localIdentifier,
                                       const std::optional<std::string>& cloudIdentifier,
                                       CurrentVersionSource* versions) {
  auto resolved = resolveLocalIdentifier(library, localIdentifier, cloudIdentifier);
  if (!resolved) throw PhotoImportError::assetUnavailable(localIdentifier.value_or("unknown"));
  return originalData(library, *resolved, versions);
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
