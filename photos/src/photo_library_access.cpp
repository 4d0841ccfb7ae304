#include "orvale/photos/photo_library_access.hpp"

namespace orvale::photos::PhotoLibraryAccess {

bool requestAuthorization(const FolderPhotoLibrary& library) {
  // Nothing to ask: the status is decided by the folder itself.
  auto status = library.authorizationStatus();
  return status == AuthorizationStatus::authorized || status == AuthorizationStatus::limited;
}

bool ensureFullLibraryAccess(const FolderPhotoLibrary& library) {
  return library.authorizationStatus() == AuthorizationStatus::authorized;
}

bool hasLibraryAccess(const FolderPhotoLibrary& library) { return requestAuthorization(library); }

}  // namespace orvale::photos::PhotoLibraryAccess
