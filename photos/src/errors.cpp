/*
 * Builds the descriptions of the photo import and library write errors. PhotoImportError fixes its
 * text once in the constructor, from the case and the identifier. PhotoLibraryWriteError names its
 * case on each what() call.
 */
#include "orvale/photos/errors.hpp"

#include <utility>

namespace orvale::photos {

PhotoImportError::PhotoImportError(Case kind, std::string identifier)
    : kind_(kind), identifier_(std::move(identifier)) {
  // noImageData with identifier "abc" gives "noImageData(identifier: abc)"; notAuthorized ignores
  // the identifier.
  switch (kind_) {
    case Case::assetUnavailable: description_ = "assetUnavailable(identifier: " + identifier_ + ")"; break;
    case Case::noImageData: description_ = "noImageData(identifier: " + identifier_ + ")"; break;
    case Case::notAuthorized: description_ = "notAuthorized"; break;
  }
}

PhotoImportError PhotoImportError::assetUnavailable(std::string identifier) {
  return PhotoImportError(Case::assetUnavailable, std::move(identifier));
}

PhotoImportError PhotoImportError::noImageData(std::string identifier) {
  return PhotoImportError(Case::noImageData, std::move(identifier));
}

// Built with an empty identifier, which its description never shows.
PhotoImportError PhotoImportError::notAuthorized() { return PhotoImportError(Case::notAuthorized, {}); }

const char* PhotoLibraryWriteError::what() const noexcept {
  switch (kind_) {
    case Case::notAuthorized: return "notAuthorized";
    case Case::creationFailed: return "creationFailed";
    case Case::noPlaceholder: return "noPlaceholder";
  }
  // Reached only for a value outside the listed cases.
  return "PhotoLibraryWriteError";
}

}  // namespace orvale::photos
