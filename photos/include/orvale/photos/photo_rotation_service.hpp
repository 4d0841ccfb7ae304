#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/photos/photo_edit_store.hpp"
#include "orvale/photos/photo_library.hpp"

namespace orvale::photos {

// Failure of a rotation that the rotation itself decides. Carries no user-facing text; what()
// is for logs. Failures of the edit store pass through as PhotoLibraryChangeError.
class PhotoRotationError : public std::exception {
 public:
  enum class Case { assetUnavailable, editingUnsupported, unsupportedOutputType, notAuthorized, renderFailed };

  static PhotoRotationError assetUnavailable(std::string identifier);
  static PhotoRotationError editingUnsupported(std::string identifier);
  static PhotoRotationError unsupportedOutputType(std::optional<std::string> defaultType,
                                                  std::vector<std::string> supportedTypes);
  static PhotoRotationError notAuthorized();
  static PhotoRotationError renderFailed();

  Case kind() const { return kind_; }
  // assetUnavailable, editingUnsupported: the asset's identifier; otherwise empty.
  const std::string& identifier() const { return identifier_; }
  // unsupportedOutputType: the output's default type and its supported types.
  const std::optional<std::string>& defaultType() const { return defaultType_; }
  const std::vector<std::string>& supportedTypes() const { return supportedTypes_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const PhotoRotationError& other) const {
    return kind_ == other.kind_ && identifier_ == other.identifier_ && defaultType_ == other.defaultType_ &&
           supportedTypes_ == other.supportedTypes_;
  }

 private:
  PhotoRotationError(Case kind, std::string identifier, std::optional<std::string> defaultType,
                     std::vector<std::string> supportedTypes);

  Case kind_;
  std::string identifier_;
  std::optional<std::string> defaultType_;
  std::vector<std::string> supportedTypes_;
  std::string description_;
};

// One resource of an asset: the original photograph, the rendered current version of an edited
// one, or the edit's adjustment data.
struct PhotoResource {
  enum class Type { photo, fullSizePhoto, adjustmentData };
  Type type = Type::photo;
  std::string uniformTypeIdentifier;  // a content type; empty when unknown
  std::string originalFilename;
  bool operator==(const PhotoResource&) const = default;
};

// Turns photographs upright without touching them: the turned image becomes the photograph's
// current version in the library's edit store, and the edit records how many clockwise quarter
// turns it applied to the unedited image, and which file that image was, so that the next
// rotation starts again from the unedited image (an edit of another file at the same path counts
// as none, and is removed). Every step is logged in the category "rotation".
class PhotoRotationService {
 public:
  enum class RenderFormat { heif, jpeg, png, tiff };

  struct Options {
    // The application id; the adjustment format is this followed by ".rotation".
    std::string applicationIdentifier;
    // The type an edit is rendered in when the photograph's own cannot be kept.
    std::optional<std::string> defaultRenderedContentType = std::string("image/jpeg");
    // The types the edit store takes, in order of preference; none: this machine's own
    // (supportedRenderedContentTypes()), learnt by the first rotation, since learning whether HEIC
    // can be written encodes a picture. An empty list: none.
    std::optional<std::vector<std::string>> supportedRenderedContentTypes = std::nullopt;
  };

  static constexpr std::string_view kFormatVersion = "1";
  static constexpr std::string_view kLogCategory = "rotation";

  PhotoRotationService(FolderPhotoLibrary& library, Options options);

  // Turns the photograph by quarterTurnsClockwise (negative: counter-clockwise) and saves the
  // result as its current version. Rotations of one photograph run one after another, each
  // from the turns the previous one stored. Blocks: never call it on the main thread. Throws
  // PhotoRotationError, or PhotoLibraryChangeError when the edit store fails; either way the
  // previous edit stays. A stop ends the photograph's decode: the rotation then throws
  // renderFailed, and logs nothing of it.
  void rotate(const std::string& assetIdentifier, std::int64_t quarterTurnsClockwise, std::stop_token stop = {});

  const std::string& formatIdentifier() const { return formatIdentifier_; }

  // Reading the adjustment data: turns stored by this format and version, 0 otherwise.
  static int priorQuarterTurns(const std::optional<AdjustmentData>& adjustment, std::string_view formatIdentifier);
  // The first byte's two lowest bits; 0 for no data.
  static int decode(const AdjustmentData& adjustment);
  // The EXIF orientation that turns an upright image by total quarter turns (0 to 3).
  static int orientation(int totalQuarterTurns);

  // The asset's main photo resource: the first photo, else the first full-size photo, else the
  // first resource; none without resources.
  static std::optional<PhotoResource> primaryPhotoResource(const std::vector<PhotoResource>& resources);
  // The output type: the original's own when supported, else the default, else the first
  // supported type the renderer can write; none when there is none.
  static std::optional<std::string> preferredRenderedContentType(const std::optional<std::string>& original,
                                                                 const std::optional<std::string>& defaultRendered,
                                                                 const std::vector<std::string>& supported);
  // The first supported type equal to matching, or that matching conforms to, or that conforms
  // to matching.
  static std::optional<std::string> supportedContentType(const std::string& matching,
                                                         const std::vector<std::string>& supported);
  static std::optional<RenderFormat> renderFormat(std::string_view contentType);
  static std::string_view name(RenderFormat format);
  // Identifiers joined by "," with no space.
  static std::string typeListDescription(const std::vector<std::string>& types);
  static PhotoRotationError outputTypeError(const std::optional<std::string>& defaultRendered,
                                            const std::vector<std::string>& supported);

  // JPEG, HEIC (when this machine can encode it), PNG and TIFF.
  static std::vector<std::string> supportedRenderedContentTypes();

 private:
  FolderPhotoLibrary& library_;
  Options options_;
  std::string formatIdentifier_;
};

}  // namespace orvale::photos
