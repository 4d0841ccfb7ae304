#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvale::photos {

// Failure of a photograph or video export. Carries no user-facing text; what() is for logs.
class PhotoImportError : public std::exception {
 public:
  enum class Case { assetUnavailable, noImageData, notAuthorized };

  static PhotoImportError assetUnavailable(std::string identifier);
  static PhotoImportError noImageData(std::string identifier);
  static PhotoImportError notAuthorized();

  Case kind() const { return kind_; }
  // assetUnavailable and noImageData: the identifier in question; notAuthorized: empty.
  const std::string& identifier() const { return identifier_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const PhotoImportError& other) const {
    return kind_ == other.kind_ && identifier_ == other.identifier_;
  }

 private:
  PhotoImportError(Case kind, std::string identifier);

  Case kind_;
  std::string identifier_;
  std::string description_;
};

// Failure of a write into the library that the library itself decides. Carries no user-facing
// text; what() is for logs.
class PhotoLibraryWriteError : public std::exception {
 public:
  enum class Case { notAuthorized, creationFailed, noPlaceholder };

  explicit PhotoLibraryWriteError(Case kind) : kind_(kind) {}
  Case kind() const { return kind_; }
  const char* what() const noexcept override;

  bool operator==(const PhotoLibraryWriteError& other) const { return kind_ == other.kind_; }

 private:
  Case kind_;
};

// The library's own failure while adding or exporting a file: the file system refused, or the
// data is no image the library can hold. code() is the system error when there is one.
class PhotoLibraryChangeError : public std::runtime_error {
 public:
  explicit PhotoLibraryChangeError(const std::string& description, std::error_code code = {})
      : std::runtime_error(description), code_(code) {}
  const std::error_code& code() const { return code_; }

 private:
  std::error_code code_;
};

}  // namespace orvale::photos
