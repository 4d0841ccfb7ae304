#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "file_copy.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/base/uuid.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_library_access.hpp"

namespace orvale::photos::PhotoLibraryAccess {
namespace {

constexpr const char* kFallbackVideoName = "Video.mov";

// The last component of an identifier: a plain name that cannot lead out of a folder.
std::string plainBaseName(const std::string& identifier) {
  std::string name = identifier.substr(identifier.rfind('/') == std::string::npos ? 0 : identifier.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return kFallbackVideoName;
  return name;
}

// The longest file name the file systems here take, in bytes.
constexpr size_t kLongestFileName = 255;

// The file name inside the export folder: the UUID, "-" and the video's name, cut short when
// that would be too long for a file name, its extension kept and UTF-8 characters whole.
std::string exportFileName(const std::string& videoName) {
  std::string name = base::UUID::random().uuidString() + "-" + videoName;
  if (name.size() <= kLongestFileName) return name;
  const auto dot = name.rfind('.');
  const std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
  size_t cut = kLongestFileName - extension.size();
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + extension;
}

[[noreturn]] void failWith(const std::string& what, int error) {
  throw PhotoLibraryChangeError(what + ": " + std::strerror(error), std::error_code(error, std::generic_category()));
}

}  // namespace

VideoExport exportVideo(FolderPhotoLibrary& library, const std::string& identifier, std::stop_token stop) {
  library.ensureCurrent();
  auto asset = library.index().find(identifier);
  if (!asset || asset->mediaType != MediaType::video) throw PhotoImportError::assetUnavailable(identifier);

  int sourceFd = -1;
  try {
    sourceFd = library.openForReading(identifier);
  } catch (const PhotoLibraryChangeError& error) {
    if (error.code() == std::errc::no_such_file_or_directory) throw PhotoImportError::noImageData(identifier);
    throw;
  }
  base::UniqueFd source(sourceFd);

  const std::filesystem::path folder = library.videoExportFolder();
  VideoExport result;
  result.filename = plainBaseName(identifier);
  result.fileURL = folder / exportFileName(result.filename);
  result.durationSeconds = asset->durationSeconds;

  base::UniqueFd destination(
      ::open(result.fileURL.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (destination.get() < 0) failWith("Cannot create " + result.fileURL.string(), errno);

  int error = detail::copyAll(source.get(), destination.get(), std::move(stop));
  if (!error) error = destination.close();
  if (error) {
    ::unlink(result.fileURL.c_str());
    failWith("Cannot export " + identifier, error);
  }
  return result;
}

}  // namespace orvale::photos::PhotoLibraryAccess
