/*
 * Rotates a library photograph by quarter turns, recorded as an edit in the library's edit store.
 * rotate checks access, looks the asset up and holds the photograph's editing lock for the whole
 * call. requestEditingInput then opens the starting image: the original when the edit is this
 * service's own (its turns are stored), or the rendered file of a foreign edit. Stored plus
 * requested turns, taken modulo 4, map to an EXIF orientation. An output type is chosen from the
 * original's type, the default type and the supported types, and the image is rendered into the
 * store's output file before any check throws. The edit is committed with the total as its
 * adjustment data.
 */
#include "orvale/photos/photo_rotation_service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <system_error>

#include "confined_open.hpp"
#include "edit_upkeep.hpp"
#include "file_identity.hpp"
#include "heif_write_probe.hpp"
#include "media_probe.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/photos/content_types.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_library_access.hpp"
#include "orvale/photos/photo_library_browser.hpp"
#include "rotation_render.hpp"
#include "vips_support.hpp"

namespace orvale::photos {
namespace {

using detail::RenderedFileDiagnostics;

// Printed in log lines wherever a value is absent.
constexpr const char* kNil = "<nil>";

std::string describe(const std::optional<std::string>& value) { return value ? *value : kNil; }
std::string describe(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : kNil; }
std::string describe(bool value) { return value ? "true" : "false"; }

// Gives the extension without its dot: "a.jpg" gives "jpg", and a path with no extension gives "".
std::string extensionOf(const std::filesystem::path& path) {
  auto extension = path.extension().string();
  return extension.empty() ? extension : extension.substr(1);
}

// An error as domain, code, its details and what lies beneath, for the log.
struct ErrorDescription {
  std::string domain;
  std::int64_t code = 0;
  std::string userInfo;
  std::string underlying = kNil;
};

// A std::system_error code overrides one taken from PhotoLibraryChangeError. With no code, the
// domain is "exception", the code is 0 and the underlying text stays kNil.
ErrorDescription describeError(const std::exception& error) {
  std::error_code code;
  if (const auto* change = dynamic_cast<const PhotoLibraryChangeError*>(&error)) code = change->code();
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) code = system->code();
  ErrorDescription description;
  description.domain = code ? code.category().name() : "exception";
  description.code = code.value();
  description.userInfo = std::string("{description: ") + error.what() + "}";
  if (code) description.underlying = code.message();
  return description;
}

// What the editing input request hands over: the image to start from, with the edit's
// adjustment data when this service made it; otherwise the current image and no data.
struct EditingInput {
  std::optional<AdjustmentData> adjustmentData;
  // The path of the file that was opened as the source.
  std::filesystem::path fullSizeImageURL;
  std::optional<std::string> contentType;
  std::optional<detail::AdmittedImage> image;
};

struct EditingInputResult {
  std::optional<EditingInput> input;
  std::optional<std::error_code> error;  // why there is no input
  bool inCloud = false;                  // the folder library holds every file locally
  // Lists the photograph's files, with the photo itself always first.
  std::vector<PhotoResource> resources;
  std::optional<FileIdentity> original;  // the original file the new edit is made from
};

// The photo entry carries the original's type, or "" when unknown. An edit adds its rendered file
// and the fixed "Adjustments.data" entry.
std::vector<PhotoResource> resourcesOf(const std::string& identifier, const std::optional<std::string>& originalType,
                                       const std::optional<PhotoEdit>& edit) {
  std::vector<PhotoResource> resources = {
      {PhotoResource::Type::photo, originalType.value_or(""), std::filesystem::path(identifier).filename().string()}};
  if (edit) {
    resources.push_back(
        {PhotoResource::Type::fullSizePhoto, edit->renderedContentType, edit->renderedFile.filename().string()});
    resources.push_back({PhotoResource::Type::adjustmentData, "", "Adjustments.data"});
  }
  return resources;
}

}  // namespace

// Errors ---------------------------------------------------------------------------------------

PhotoRotationError::PhotoRotationError(Case kind, std::string identifier, std::optional<std::string> defaultType,
                                       std::vector<std::string> supportedTypes)
    : kind_(kind),
      identifier_(std::move(identifier)),
      defaultType_(std::move(defaultType)),
      supportedTypes_(std::move(supportedTypes)) {
  // The description is fixed once, at construction, from the kind.
  switch (kind_) {
    case Case::assetUnavailable: description_ = "No photograph has the identifier " + identifier_; break;
    case Case::editingUnsupported: description_ = "The asset cannot be edited: " + identifier_; break;
    case Case::unsupportedOutputType:
      description_ = "No output type can be rendered (default " + describe(defaultType_) + ", supported " +
                     PhotoRotationService::typeListDescription(supportedTypes_) + ")";
      break;
    case Case::notAuthorized: description_ = "No read-write access to the photo library"; break;
    case Case::renderFailed: description_ = "The rotated image could not be rendered or saved"; break;
  }
}

PhotoRotationError PhotoRotationError::assetUnavailable(std::string identifier) {
  return PhotoRotationError(Case::assetUnavailable, std::move(identifier), std::nullopt, {});
}
PhotoRotationError PhotoRotationError::editingUnsupported(std::string identifier) {
  return PhotoRotationError(Case::editingUnsupported, std::move(identifier), std::nullopt, {});
}
PhotoRotationError PhotoRotationError::unsupportedOutputType(std::optional<std::string> defaultType,
                                                             std::vector<std::string> supportedTypes) {
  return PhotoRotationError(Case::unsupportedOutputType, "", std::move(defaultType), std::move(supportedTypes));
}
PhotoRotationError PhotoRotationError::notAuthorized() {
  return PhotoRotationError(Case::notAuthorized, "", std::nullopt, {});
}
PhotoRotationError PhotoRotationError::renderFailed() {
  return PhotoRotationError(Case::renderFailed, "", std::nullopt, {});
}

// Adjustment data and type choice ---------------------------------------------------------------

int PhotoRotationService::priorQuarterTurns(const std::optional<AdjustmentData>& adjustment,
                                            std::string_view formatIdentifier) {
  // Stored turns count only for this service's own format identifier and version. Otherwise
  // rotation starts from the source image as it is, with 0 turns.
  if (!adjustment || adjustment->formatIdentifier != formatIdentifier || adjustment->formatVersion != kFormatVersion) {
    return 0;
  }
  return decode(*adjustment);
}

int PhotoRotationService::decode(const AdjustmentData& adjustment) {
  // Only the low two bits of the first byte matter: a stored byte of 7 reads as 3, and empty data
  // reads as 0.
  return adjustment.data.empty() ? 0 : adjustment.data.front() & 3;
}

int PhotoRotationService::orientation(int totalQuarterTurns) {
  // Indexes are 0 to 3 clockwise quarter turns. The & 3 also wraps negatives: -1 & 3 is 3, so one
  // turn counter-clockwise uses orientation 8.
  static constexpr int kOrientations[] = {1, 6, 3, 8};
  return kOrientations[totalQuarterTurns & 3];
}

std::optional<PhotoResource> PhotoRotationService::primaryPhotoResource(const std::vector<PhotoResource>& resources) {
  // A photo resource is preferred, then a full-size photo, then whatever comes first. An empty
  // list gives nullopt.
  for (auto type : {PhotoResource::Type::photo, PhotoResource::Type::fullSizePhoto}) {
    for (const auto& resource : resources) {
      if (resource.type == type) return resource;
    }
  }
  if (!resources.empty()) return resources.front();
  return std::nullopt;
}

std::optional<std::string> PhotoRotationService::preferredRenderedContentType(
    const std::optional<std::string>& original, const std::optional<std::string>& defaultRendered,
    const std::vector<std::string>& supported) {
  // The original's type is kept when it can be rendered and a supported type matches it. Next
  // comes the default, which is checked only for renderability and not against the supported list.
  // Last is the first renderable supported type.
  if (original && renderFormat(*original)) {
    if (auto match = supportedContentType(*original, supported)) return match;
  }
  if (defaultRendered && renderFormat(*defaultRendered)) return defaultRendered;
  for (const auto& type : supported) {
    if (renderFormat(type)) return type;
  }
  return std::nullopt;
}

std::optional<std::string> PhotoRotationService::supportedContentType(const std::string& matching,
                                                                      const std::vector<std::string>& supported) {
  for (const auto& type : supported) {
    // A supported type matches when it is equal to the wanted type or when either of the two
    // conforms to the other.
    if (type == matching || ContentTypes::conformsTo(matching, type) || ContentTypes::conformsTo(type, matching)) {
      return type;
    }
  }
  return std::nullopt;
}

std::optional<PhotoRotationService::RenderFormat> PhotoRotationService::renderFormat(std::string_view contentType) {
  using namespace ContentTypes;
  // HEIC and HEIF are tested first, so a type conforming to several of these picks HEIF.
  if (conformsTo(contentType, kHEIC) || conformsTo(contentType, kHEIF)) return RenderFormat::heif;
  if (conformsTo(contentType, kJPEG)) return RenderFormat::jpeg;
  if (conformsTo(contentType, kPNG)) return RenderFormat::png;
  if (conformsTo(contentType, kTIFF)) return RenderFormat::tiff;
  return std::nullopt;
}

std::string_view PhotoRotationService::name(RenderFormat format) {
  switch (format) {
    case RenderFormat::heif: return "heif";
    case RenderFormat::jpeg: return "jpeg";
    case RenderFormat::png: return "png";
    case RenderFormat::tiff: return "tiff";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

// Joined with bare commas, for example "a,b". An empty list gives "".
std::string PhotoRotationService::typeListDescription(const std::vector<std::string>& types) {
  std::string text;
  for (const auto& type : types) {
    if (!text.empty()) text += ',';
    text += type;
  }
  return text;
}

PhotoRotationError PhotoRotationService::outputTypeError(const std::optional<std::string>& defaultRendered,
                                                         const std::vector<std::string>& supported) {
  return PhotoRotationError::unsupportedOutputType(defaultRendered, supported);
}

namespace {
// Counts runs of the HEIF encoder probe. The probe sits in a function-local static, so it runs at
// most once per process.
std::atomic<int> heifProbes{0};
}  // namespace

int detail::heifWriteProbes() { return heifProbes.load(); }

std::vector<std::string> PhotoRotationService::supportedRenderedContentTypes() {
  // HEIC needs an HEVC encoder, which not every build of the image library has.
  static const bool canEncodeHEIF = [] {
    ++heifProbes;
    detail::startVips();
    try {
      void* buffer = nullptr;
      size_t size = 0;
      // Encodes a 2×2 three-band black image as HEIC. Success with a non-empty buffer means an
      // encoder is present, and the buffer is released with g_free.
      vips::VImage::black(2, 2, vips::VImage::option()->set("bands", 3)).write_to_buffer(".heic", &buffer, &size);
      g_free(buffer);
      return size > 0;
    } catch (const vips::VError&) {
      // Clears the image library's pending error text so that it does not linger into later
      // messages.
      vips_error_clear();
      return false;
    }
  }();
  // The order matters: preferredRenderedContentType falls back to the first renderable entry,
  // which is JPEG.
  std::vector<std::string> types = {std::string(ContentTypes::kJPEG)};
  if (canEncodeHEIF) types.emplace_back(ContentTypes::kHEIC);
  types.emplace_back(ContentTypes::kPNG);
  types.emplace_back(ContentTypes::kTIFF);
  return types;
}

// Rotation -------------------------------------------------------------------------------------

PhotoRotationService::PhotoRotationService(FolderPhotoLibrary& library, Options options)
    : library_(library),
      options_(std::move(options)),
      formatIdentifier_(options_.applicationIdentifier + ".rotation") {}

namespace {

// Opens the image an edit starts from: the original when the photograph has no edit or one of
// ours (whose turns are stored), otherwise the current rendered version. An edit made from
// another file than the one now at the photograph's path is removed first: it is no edit of
// this photograph.
EditingInputResult requestEditingInput(FolderPhotoLibrary& library, const PhotoEditStore::EditingLock& editing,
                                       std::string_view formatIdentifier, std::optional<base::UniqueFd>& source,
                                       std::stop_token stop) {
  // The order is: read the stored edit, open the original, drop the edit if it was made from
  // another file, list the resources, and then pick the source.
  const std::string& identifier = editing.localIdentifier();
  PhotoEditStore& edits = library.edits();
  EditingInputResult result;
  auto edit = edits.edit(identifier);

  base::UniqueFd original;
  std::optional<std::string> originalType;
  // If the original cannot be opened, result.original stays empty. The error keeps its own code,
  // or io_error when it carries none, and no input is returned.
  try {
    original = base::UniqueFd(library.openForReading(identifier));
    originalType = detail::contentTypeOf(original.get());
    result.original = detail::identityOf(original.get());
  } catch (const PhotoLibraryChangeError& error) {
    result.error = error.code() ? error.code() : std::make_error_code(std::errc::io_error);
  }
  if (edit && result.original && !edit->original.describes(*result.original)) {
    detail::removeStaleEdit(edits, editing, detail::StaleEdit::originalChanged, *library.log());
    edit.reset();
  }
  result.resources = resourcesOf(identifier, originalType, edit);
  // Only edits with this service's format identifier and version are continued from the original
  // plus stored turns.
  const bool accepted = edit && edit->adjustmentData.formatIdentifier == formatIdentifier &&
                        edit->adjustmentData.formatVersion == PhotoRotationService::kFormatVersion;

  EditingInput input;
  // A foreign edit is continued from its rendered file, with no adjustment data, so turns count
  // from that image.
  if (edit && !accepted) {
    source.emplace(
        detail::keepIfRegularFile(::open(edit->renderedFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)));
    if (source->get() < 0) result.error = std::error_code(errno, std::generic_category());
    input.fullSizeImageURL = edit->renderedFile;
  } else {
    // Adjustment data is handed over only for an accepted edit. Without an edit, the turns start
    // at 0.
    if (original.valid()) source.emplace(std::move(original));
    input.fullSizeImageURL = library.root() / identifier;
    if (accepted) input.adjustmentData = edit->adjustmentData;
  }
  // No input is returned without an open source or a known original. The original's identity is
  // needed even when a rendered file is the source, because commit records it.
  if (!source || source->get() < 0 || !result.original) return result;
  input.contentType = detail::contentTypeOf(source->get());
  input.image = detail::admitImage(source->get(), identifier, library.log().get(), stop);
  result.input = std::move(input);
  return result;
}

std::string inputErrorDescription(const std::optional<std::error_code>& error) {
  // Otherwise the form is "category#value {description: message}".
  if (!error) return "<none>";
  return std::string(error->category().name()) + "#" + std::to_string(error->value()) +
         " {description: " + error->message() + "}";
}

}  // namespace

void PhotoRotationService::rotate(const std::string& assetIdentifier, std::int64_t quarterTurnsClockwise,
                                  std::stop_token stop) {
  const base::Logger log(std::string(kLogCategory), library_.log());
  // Limited access passes this check, but fetchAssets returns nothing unless access is authorized,
  // so that case ends as assetUnavailable.
  if (!PhotoLibraryAccess::hasLibraryAccess(library_)) throw PhotoRotationError::notAuthorized();

  const auto assets = PhotoLibraryBrowser::fetchAssets(library_, std::vector<std::string>{assetIdentifier});
  if (assets.empty()) throw PhotoRotationError::assetUnavailable(assetIdentifier);
  if (assets.front().isVideo) throw PhotoRotationError::editingUnsupported(assetIdentifier);

  // From reading the stored turns to saving the new ones, no other rotation of this photograph
  // runs: two quick rotations turn it twice.
  PhotoEditStore& edits = library_.edits();
  // The lock lives until rotate returns or throws, so it covers reading the turns, rendering and
  // the commit.
  auto editing = edits.lockForEditing(assetIdentifier);

  std::optional<base::UniqueFd> source;
  auto requested = requestEditingInput(library_, editing, formatIdentifier_, source, stop);
  const auto primary = primaryPhotoResource(requested.resources);
  std::optional<std::string> originalType;
  // An empty type on the primary resource counts as unknown.
  if (primary && !primary->uniformTypeIdentifier.empty()) originalType = primary->uniformTypeIdentifier;
  const auto& defaultType = options_.defaultRenderedContentType;
  // Supported types given in the options replace the probed list.
  const auto supported = options_.supportedRenderedContentTypes ? *options_.supportedRenderedContentTypes
                                                                : supportedRenderedContentTypes();
  const auto chosen = preferredRenderedContentType(originalType, defaultType, supported);
  // Not an optional: g++ 12 takes its value for unset on every later use.
  RenderFormat format{};
  bool formatKnown = false;
  if (chosen) {
    if (const auto known = renderFormat(*chosen)) {
      format = *known;
      formatKnown = true;
    }
  }
  // Example: stored 3 plus requested 2 gives 5 & 3 = 1. Stored 0 with -1 requested gives 3.
  // Without input the total is 0, and the call later throws renderFailed.
  const int total =
      requested.input
          ? static_cast<int>(
                (priorQuarterTurns(requested.input->adjustmentData, formatIdentifier_) + quarterTurnsClockwise) & 3)
          : 0;
  // The whole image work runs before anything is told, so that a stop leaves nothing: the edit is
  // rendered straight into the output's file, which goes with the output unless it is committed.
  std::optional<PhotoEditStore::Output> output;
  // Failures are kept rather than thrown so that rendering and the input log happen first. They
  // are rethrown later, each with its own log line.
  std::exception_ptr outputError, writeError;
  std::optional<detail::RotationRendering> rendering;
  // An output file is made only when there is an image to render and a renderable type to render
  // it as.
  if (requested.input && requested.input->image && formatKnown && chosen) {
    try {
      output.emplace(edits.makeOutput(assetIdentifier, *chosen));
    } catch (const std::exception&) {
      outputError = std::current_exception();
    }
  }
  if (output) {
    base::UniqueFd file;
    try {
      // If opening the output file fails, the failure is kept and no rendering is made.
      file = detail::openRendering(output->renderedContentURL());
    } catch (const std::exception&) {
      writeError = std::current_exception();
    }
    if (file.valid()) {
      rendering = detail::renderRotation(*requested.input->image, orientation(total), format, file.get(),
                                         assetIdentifier, library_.log(), stop);
    }
  }
  // A stopped rotation is no fault of the photograph: there is nothing to diagnose.
  if (stop.stop_requested()) throw PhotoRotationError::renderFailed();
  {
    // The input state is logged before any check on it, including on the paths that then fail.
    const auto& input = requested.input;
    std::string infoKeys = "inCloud";
    if (requested.error) infoKeys += ",error";
    log.info("rotate input: hasInput=" + describe(input.has_value()) + " mediaType=" + (input ? "image" : kNil) +
             " inCloud=" + describe(requested.inCloud) + " inputError=" + inputErrorDescription(requested.error) +
             " infoKeys=" + infoKeys + " sourceURL=" + (input ? input->fullSizeImageURL.string() : kNil) +
             " inputContentType=" + describe(input ? input->contentType : std::nullopt) + " originalResourceUTI=" +
             describe(originalType) + " originalResourceFilename=" + (primary ? primary->originalFilename : kNil) +
             " originalType=" + describe(originalType));
  }
  // Missing input is reported before a missing output type, and both before any output or render
  // error.
  if (!requested.input || !requested.input->image) throw PhotoRotationError::renderFailed();
  const auto& input = *requested.input;
  // A mismatch is logged but is not fatal; the rendering is used as it is.
  if (rendering && rendering->exifOrientation != rendering->rawOrientation) {
    log.error("invalid input orientation normalized: raw=" + std::to_string(rendering->rawOrientation) +
              " normalized=" + std::to_string(rendering->exifOrientation));
  }
  // The single byte holds the total turns, and decode reads it back on the next rotation.
  const AdjustmentData adjustment{formatIdentifier_, std::string(kFormatVersion),
                                  std::vector<std::uint8_t>{static_cast<std::uint8_t>(total)}};

  if (!chosen || !formatKnown) {
    log.error("no supported rendered content type: default=" + describe(defaultType) +
              " supported=" + typeListDescription(supported) + " original=" + describe(originalType));
    throw outputTypeError(defaultType, supported);
  }
  const std::string formatName(name(format));

  try {
    // Rethrown only to log it, then passed on as the same exception.
    if (outputError) std::rethrow_exception(outputError);
  } catch (const std::exception& error) {
    log.error("renderedContentURL lookup failed: type=" + *chosen + " error=" + error.what());
    throw;
  }
  // output is set here: input, image, type and format were all present, and making the output did
  // not fail.
  const auto& renderedURL = output->renderedContentURL();

  try {
    if (writeError) std::rethrow_exception(writeError);
    // No rendering without an earlier error also counts as renderFailed.
    if (!rendering) throw PhotoRotationError::renderFailed();
  } catch (const std::exception& error) {
    log.error("render failed: format=" + formatName + " renderedType=" + *chosen +
              " renderedURL=" + renderedURL.string() + " error=" + error.what());
    throw;
  }
  const std::int64_t bytes = rendering->encodedSize;

  // Read back from the written file, for the log only.
  const RenderedFileDiagnostics file = detail::renderedFileDiagnostics(renderedURL);
  log.info("rotate " + std::to_string(quarterTurnsClockwise) + " → " + std::to_string(total) +
           " turns; format=" + formatName + " rawOrientation=" + std::to_string(rendering->rawOrientation) +
           " exifOrientation=" + std::to_string(rendering->exifOrientation) +
           " sourceExt=" + extensionOf(input.fullSizeImageURL) + " sourceExtent=" + rendering->sourceExtent +
           " uprightExtent=" + rendering->uprightExtent + " rotatedExtent=" + rendering->rotatedExtent +
           " defaultRenderedType=" + describe(defaultType) +
           " supportedRenderedTypes=" + typeListDescription(supported) + " selectedRenderedType=" + *chosen +
           " renderedURL=" + renderedURL.string() + " renderedExt=" + extensionOf(renderedURL) +
           " encodedType=" + file.encodedType + " encodedPixels=" + describe(file.pixelWidth) + "x" +
           describe(file.pixelHeight) + " encodedOrientation=" + describe(file.orientation) +
           " exists=" + describe(file.exists) + " readable=" + describe(file.readable) +
           " fileSize=" + std::to_string(file.fileSize) + " extent=" + rendering->rotatedExtent +
           " bytes=" + std::to_string(bytes) + " colorSpace=" + rendering->colorSpace);

  const std::string renderedPath = renderedURL.string();
  try {
    // The edit is tied to the identity of the original it was made from, which requestEditingInput
    // guaranteed when it returned input.
    edits.commit(*output, adjustment, *requested.original);
  } catch (const std::exception& error) {
    // Logged with the error's domain and code and with the rendered file's details, then rethrown;
    // the output stays uncommitted.
    const auto described = describeError(error);
    log.error("performChanges failed: domain=" + described.domain + " code=" + std::to_string(described.code) +
              " userInfo=" + described.userInfo + " underlying=" + described.underlying + " renderedType=" + *chosen +
              " encodedType=" + file.encodedType + " encodedOrientation=" + describe(file.orientation) +
              " fileSize=" + std::to_string(file.fileSize) + " renderedURL=" + renderedPath);
    throw;
  }
  log.info("performChanges succeeded: renderedType=" + *chosen + " encodedType=" + file.encodedType +
           " bytes=" + std::to_string(bytes));
}

}  // namespace orvale::photos
