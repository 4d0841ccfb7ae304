// The current version of a library asset: its rendered edit when that edit still belongs to the
// file at the asset's path, else the file.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "confined_open.hpp"
#include "edit_upkeep.hpp"
#include "file_identity.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_library.hpp"

namespace orvale::photos {
namespace {

// A rotation replaces the rendered file it supersedes; a reader that read the old record just
// before finds the file gone and reads the record again. Rotations do not come faster than this.
constexpr int kAttempts = 3;

}  // namespace

FolderPhotoLibrary::CurrentVersion FolderPhotoLibrary::openCurrentVersion(const std::string& identifier) const {
  CurrentVersion version;
  base::UniqueFd original(openForReading(identifier));
  const auto identity = detail::identityOf(original.get());
  int error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto edit = detail::editOfOriginal(edits(), identifier, identity, *log());
    if (!edit) {
      version.fd = std::move(original);
      return version;
    }
    base::UniqueFd rendered(
        detail::keepIfRegularFile(::open(edit->renderedFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)));
    if (rendered.valid()) {
      version.fd = std::move(rendered);
      version.edited = true;
      version.original = std::move(original);
      return version;
    }
    error = errno;
    if (error != ENOENT) break;
  }
  throw PhotoLibraryChangeError("Cannot open the edit of " + identifier + ": " + std::strerror(error),
                                std::error_code(error, std::generic_category()));
}

std::optional<PhotoEdit> FolderPhotoLibrary::currentEdit(const std::string& identifier) const {
  base::UniqueFd original(detail::openBeneath(root(), identifier, O_PATH));
  if (!original.valid()) return std::nullopt;
  return detail::editOfOriginal(edits(), identifier, detail::identityOf(original.get()), *log());
}

}  // namespace orvale::photos
