/*
 * Stores image bytes as a new, visible file in the library's write-back folder and returns the
 * identifier it is listed under. save checks access and logs the outcome. writeImage detects the
 * image type from the bytes, derives a file name, opens the write-back folder without following a
 * link, writes the bytes under a hidden temporary name and reads them back through the media
 * probe. Only then does it move the file to the first free numbered name. Any failure is logged by
 * save and rethrown to the caller.
 */
#include "orvale/photos/photo_library_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "identifier_encoding.hpp"
#include "media_probe.hpp"
#include "orvale/base/atomic_file.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/base/uuid.hpp"
#include "orvale/photos/content_types.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/photo_library_access.hpp"

namespace orvale::photos::PhotoLibraryWriter {
namespace {

// Used when nothing is left of the given name once directories, leading dots and NUL bytes are
// removed.
constexpr const char* kFallbackName = "Photo";
// Room left in a file name (255 bytes) for " 99" and the extension.
constexpr size_t kLongestStem = 230;

// The message gets the system's text for the errno value, and the same value travels as a generic
// error_code for callers that inspect it.
[[noreturn]] void failWith(const std::string& what, int error) {
  throw PhotoLibraryChangeError(what + ": " + std::strerror(error), std::error_code(error, std::generic_category()));
}

// A plain, visible file name with the extension the bytes (of `type`) call for: the original
// name's own when it names that type ("IMG_7.JPG", "scan.jpeg"), else the type's usual one in its
// place ("scan.png" holding a JPEG becomes "scan.jpg").
std::string fileNameFor(const std::optional<std::string>& originalFilename, const std::string& type) {
  // Cleans the name step by step: "../.x.jpg" keeps ".x.jpg" after the last slash, loses its
  // leading dots so it cannot be hidden ("x.jpg"), and then loses any NUL bytes.
  std::string name = originalFilename.value_or("");
  if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  name.erase(0, name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  if (name.empty()) name = kFallbackName;
  // writeImage has already checked that this type has a preferred extension, so the dereference
  // holds here.
  std::string suffix = "." + *ContentTypes::preferredExtension(type);
  // A name with an image extension loses that extension. The extension comes back as the suffix,
  // with its original spelling and case, only when the bytes' type conforms to the type it names.
  if (detail::mediaTypeForName(name) == MediaType::image) {
    const auto dot = name.rfind('.');
    const auto named = ContentTypes::ofExtension(std::string_view(name).substr(dot + 1));
    if (named && ContentTypes::conformsTo(type, *named)) suffix = name.substr(dot);
    name.erase(dot);
  }
  // The stem is cut to 230 bytes. If byte 230 is a UTF-8 continuation byte, the cut moves back to
  // that character's lead byte, so the whole character is dropped rather than split.
  if (name.size() > kLongestStem) {
    size_t cut = kLongestStem;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
    name.resize(cut);
  }
  return name + suffix;
}

// "name 2.jpg", "name 3.jpg", ...
std::string numbered(const std::string& name, int number) {
  // The first try keeps the plain name, and later tries insert the number before the last dot:
  // ("scan.jpg", 3) gives "scan 3.jpg". fileNameFor always ends the name with a dotted suffix.
  if (number == 1) return name;
  auto dot = name.rfind('.');
  return name.substr(0, dot) + " " + std::to_string(number) + name.substr(dot);
}

std::string writeImage(FolderPhotoLibrary& library, std::span<const std::uint8_t> data,
                       const std::optional<std::string>& originalFilename, const std::optional<Date>& creationDate) {
  // The type comes from the bytes alone; the given file name never decides it.
  const auto type = ContentTypes::ofImageData(data);
  if (!type || !ContentTypes::preferredExtension(*type)) {
    throw PhotoLibraryChangeError("The data is not an image the library can hold");
  }
  const std::string name = fileNameFor(originalFilename, *type);
  const std::string folderName(kWriteBackFolder);

  // The root is held as an O_PATH descriptor, so the folder is created and opened relative to it.
  // A folder that already exists (EEXIST) is accepted.
  base::UniqueFd root(::open(library.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) failWith("Cannot open the library folder", errno);
  if (::mkdirat(root.get(), folderName.c_str(), 0755) != 0 && errno != EEXIST) {
    failWith("Cannot create the folder " + folderName, errno);
  }
  // The write-back folder must be a real folder inside the root, not a link to elsewhere.
  base::UniqueFd folder(::openat(root.get(), folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) failWith("Cannot open the folder " + folderName, errno);

  // Written under a hidden name first, which the index never lists, then moved into place.
  const std::string extensionWithDot = name.substr(name.rfind('.'));
  // The temporary name keeps the final extension, so the probe below can use it.
  base::AtomicFile out(folder.get(), ".orvale-save-" + base::UUID::random().uuidString() + extensionWithDot);
  {
    int error = out.open(0644);
    if (error) failWith("Cannot create a file in " + folderName, error);
    error = out.write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // The creation date becomes the file's modification time. UTIME_OMIT leaves the access time as
    // it is.
    if (!error && creationDate) {
      auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(creationDate->time_since_epoch()).count();
      timespec times[2] = {{0, UTIME_OMIT}, {nanos / 1'000'000'000, nanos % 1'000'000'000}};
      // Division truncates toward zero, so dates before the epoch give a negative remainder. For
      // -1'500'000'000 ns the split is (-1 s, -500'000'000 ns), which this turns into (-2 s,
      // 500'000'000 ns).
      if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1'000'000'000;
        times[1].tv_sec -= 1;
      }
      if (::futimens(out.fd(), times) != 0) error = errno;
    }
    // finish runs only when every earlier step succeeded, and the first error wins.
    if (!error) error = out.finish();
    if (error) failWith("Cannot write the image", error);
  }

  // The written bytes are opened again by the temporary name and probed as an image. Any exception
  // from the probe is reported as unreadable data.
  try {
    base::UniqueFd written(
        ::openat(folder.get(), out.temporaryName().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!written.valid()) failWith("Cannot read the image back", errno);
    detail::probeMedia(written.get(), MediaType::image, detail::lowerExtension(name), Date{});
  } catch (const std::exception& problem) {
    throw PhotoLibraryChangeError(std::string("The data is not a readable image: ") + problem.what());
  }

  // placeNew returning EEXIST means the candidate name is taken, so the loop tries the next
  // number.
  for (int number = 1;; ++number) {
    const std::string candidate = numbered(name, number);
    const int error = out.placeNew(candidate);
    if (error == EEXIST) continue;
    if (error) failWith("Cannot name the image " + candidate, error);
    ::fsync(folder.get());
    // The identifier is the folder name, a slash and the encoded file name.
    return folderName + "/" + detail::encodeFileName(candidate);
  }
}

}  // namespace

Saved save(FolderPhotoLibrary& library, std::span<const std::uint8_t> imageData,
           const std::optional<std::string>& originalFilename, const std::optional<Date>& creationDate) {
  // hasLibraryAccess accepts both authorized and limited status.
  if (!PhotoLibraryAccess::hasLibraryAccess(library))
    throw PhotoLibraryWriteError(PhotoLibraryWriteError::Case::notAuthorized);
  std::string identifier;
  try {
    identifier = writeImage(library, imageData, originalFilename, creationDate);
  } catch (const std::exception& error) {
    // Every failure is logged here once, and the same exception is then rethrown unchanged.
    library.log()->write(base::LogLevel::error, kLogCategory, std::string("Photos write-back failed: ") + error.what());
    throw;
  }
  library.log()->write(base::LogLevel::notice, kLogCategory, "Saved image to Photos library: " + identifier);
  return Saved{identifier, std::nullopt};
}

}  // namespace orvale::photos::PhotoLibraryWriter
