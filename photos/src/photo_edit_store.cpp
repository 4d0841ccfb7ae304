#include "orvale/photos/photo_edit_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "file_identity.hpp"
#include "orvale/base/atomic_file.hpp"
#include "orvale/base/fd_io.hpp"
#include "orvale/base/hex.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/base/unique_fd.hpp"
#include "orvale/base/uuid.hpp"
#include "orvale/photos/content_types.hpp"
#include "orvale/photos/errors.hpp"
#include "private_folder.hpp"

namespace orvale::photos {
namespace {

constexpr const char* kRecordName = "edit";
// Layout 2 records the library root and the original's identity; a record of layout 1 cannot
// say which file it was made from, and counts as none.
constexpr std::string_view kRecordHeader = "orvale-photo-edit 2";
constexpr std::string_view kRenderedPrefix = "rendered-";
// A rendered image before its commit; held locked by the output that renders it.
constexpr std::string_view kPendingPrefix = ".pending-";
// Tries at making a pending file, each of which another program's removal of an empty folder or of
// a file not yet locked may cost.
constexpr int kOutputTries = 3;
// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr size_t kLargestRecord = 1 << 20;

[[noreturn]] void failWith(const std::string& what, int error) {
  throw PhotoLibraryChangeError(what + ": " + std::strerror(error), std::error_code(error, std::generic_category()));
}

// Identifiers are paths of any length and shape, relative to a root that several libraries may
// not share; the folder name is the SHA-256 of both.
std::string folderNameFor(const std::string& libraryRoot, const std::string& localIdentifier) {
  return base::sha256Hex(libraryRoot + '\0' + localIdentifier);
}

std::string encodeRecord(const std::string& libraryRoot, const std::string& localIdentifier,
                         const FileIdentity& original, const AdjustmentData& adjustment,
                         const std::string& renderedName, const std::string& contentType) {
  std::string text(kRecordHeader);
  text += "\nroot=" + base::hexEncode(libraryRoot);
  text += "\nidentifier=" + base::hexEncode(localIdentifier);
  text += "\noriginal=" + base::hexEncode(detail::encodeIdentity(original));
  text += "\nformat=" + base::hexEncode(adjustment.formatIdentifier);
  text += "\nversion=" + base::hexEncode(adjustment.formatVersion);
  text += "\ndata=" + base::hexEncode(adjustment.data);
  text += "\nrendered=" + base::hexEncode(renderedName);
  text += "\ntype=" + base::hexEncode(contentType);
  text += "\n";
  return text;
}

bool isRenderedName(std::string_view name) {
  return name.size() > kRenderedPrefix.size() && name.substr(0, kRenderedPrefix.size()) == kRenderedPrefix &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// A record's fields by name; none when it is no record of this layout.
std::optional<std::map<std::string, std::string, std::less<>>> recordFields(std::string_view text) {
  std::map<std::string, std::string, std::less<>> fields;
  size_t position = 0;
  bool first = true;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = text.substr(position, end - position);
    position = end + 1;
    if (first) {
      if (line != kRecordHeader) return std::nullopt;
      first = false;
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    auto value = base::hexDecode(line.substr(equals + 1));
    if (!value || !fields.emplace(std::string(line.substr(0, equals)), *value).second) return std::nullopt;
  }
  for (const char* key : {"root", "identifier", "original", "format", "version", "data", "rendered", "type"}) {
    if (!fields.count(key)) return std::nullopt;
  }
  return fields;
}

std::optional<PhotoEdit> decodeRecord(std::string_view text, const std::string& libraryRoot,
                                      const std::string& localIdentifier, const std::filesystem::path& folder) {
  auto fields = recordFields(text);
  if (!fields) return std::nullopt;
  auto& field = *fields;
  const auto original = detail::decodeIdentity(field["original"]);
  if (field["root"] != libraryRoot || field["identifier"] != localIdentifier || !original ||
      !isRenderedName(field["rendered"])) {
    return std::nullopt;
  }
  const auto& data = field["data"];
  return PhotoEdit{
      .adjustmentData = {.formatIdentifier = field["format"],
                         .formatVersion = field["version"],
                         .data = std::vector<std::uint8_t>(data.begin(), data.end())},
      .renderedFile = folder / field["rendered"],
      .renderedContentType = field["type"],
      .original = *original,
  };
}

std::optional<std::string> readRecord(int folder) {
  base::UniqueFd fd(::openat(folder, kRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  std::string text;
  if (!fd.valid() || base::readAll(fd.get(), text, kLargestRecord) != 0) return std::nullopt;
  return text;
}

// Everything in the photograph's folder except the record and the file it names (superseded
// renders, and what an interrupted commit left behind); with keepRecord false, everything.
void removeAllBut(int folder, const std::string& keep, bool keepRecord = true) {
  base::UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return;
  DIR* entries = ::fdopendir(listing.get());
  if (!entries) return;
  listing.release();  // closed with the listing
  std::vector<std::string> doomed;
  while (auto* entry = ::readdir(entries)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || (keepRecord && name == kRecordName) || name == keep) continue;
    doomed.push_back(std::move(name));
  }
  ::closedir(entries);
  for (const auto& name : doomed) ::unlinkat(folder, name.c_str(), 0);
}

// Takes the file's lock, as an output holds it while it lives; false when another holds it.
// Where locks cannot be taken (a file system without them) every file counts as held.
bool lockFile(int fd, bool wait) {
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Removes the pending file at `name` unless an output holds it.
bool removeIfAbandoned(int folder, const char* name) {
  base::UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // Removed while the lock is held: an output that made the file and has not locked it yet finds
  // it unlinked once it has, and makes another.
  return lockFile(file.get(), false) && ::unlinkat(folder, name, 0) == 0;
}

// Removes the abandoned pending files of one photograph's folder; whether the folder is left empty.
bool removeAbandonedIn(int folder) {
  base::UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* entries = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
  if (!entries) return false;
  listing.release();  // closed with the listing
  bool empty = true;
  while (auto* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.starts_with(kPendingPrefix) && removeIfAbandoned(folder, entry->d_name)) continue;
    empty = false;
  }
  ::closedir(entries);
  return empty;
}

}  // namespace

PhotoEditStore::Output::Output(std::string localIdentifier, std::string contentType, std::filesystem::path pending,
                               base::UniqueFd held)
    : localIdentifier_(std::move(localIdentifier)),
      contentType_(std::move(contentType)),
      pending_(std::move(pending)),
      folder_(pending_.parent_path()),
      held_(std::move(held)) {}

PhotoEditStore::Output::Output(Output&& other) noexcept
    : localIdentifier_(std::move(other.localIdentifier_)),
      contentType_(std::move(other.contentType_)),
      pending_(std::move(other.pending_)),
      folder_(std::move(other.folder_)),
      held_(std::move(other.held_)),
      committed_(other.committed_) {
  other.pending_.clear();
  other.committed_ = true;  // the moved-from output owns nothing
}

PhotoEditStore::Output::~Output() {
  if (committed_) return;
  if (!pending_.empty()) ::unlink(pending_.c_str());
  // A photograph never edited before is left without a folder, as it was.
  ::rmdir(folder_.c_str());
}

PhotoEditStore::EditingLock::~EditingLock() {
  if (!store_) return;
  {
    std::lock_guard lock(store_->editingMutex_);
    store_->editing_.erase(localIdentifier_);
  }
  store_->editingReleased_.notify_all();
}

PhotoEditStore::PhotoEditStore(Options options, const std::filesystem::path& libraryRoot)
    : options_(std::move(options)), libraryRoot_(std::filesystem::absolute(libraryRoot).lexically_normal().string()) {}

PhotoEditStore::EditingLock PhotoEditStore::lockForEditing(const std::string& localIdentifier) {
  std::unique_lock lock(editingMutex_);
  editingReleased_.wait(lock, [&] { return !editing_.count(localIdentifier); });
  editing_.insert(localIdentifier);
  return EditingLock(this, localIdentifier);
}

std::optional<PhotoEditStore::EditingLock> PhotoEditStore::tryLockForEditing(const std::string& localIdentifier) {
  std::lock_guard lock(editingMutex_);
  if (!editing_.insert(localIdentifier).second) return std::nullopt;
  return EditingLock(this, localIdentifier);
}

std::filesystem::path PhotoEditStore::assetFolder(const std::string& localIdentifier) const {
  return options_.folder / folderNameFor(libraryRoot_, localIdentifier);
}

std::optional<PhotoEdit> PhotoEditStore::edit(const std::string& localIdentifier) const {
  const auto folder = assetFolder(localIdentifier);
  base::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const auto text = folderFd.valid() ? readRecord(folderFd.get()) : std::nullopt;
  if (!text) return std::nullopt;
  if (options_.afterReadingRecord) options_.afterReadingRecord(localIdentifier);
  return decodeRecord(*text, libraryRoot_, localIdentifier, folder);
}

std::vector<std::string> PhotoEditStore::editedIdentifiers() const {
  std::vector<std::string> identifiers;
  base::UniqueFd listing(::open(options_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  DIR* entries = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
  if (!entries) return identifiers;
  listing.release();  // closed with the listing
  while (auto* entry = ::readdir(entries)) {
    if (entry->d_name[0] == '.') continue;
    base::UniqueFd folder(::openat(::dirfd(entries), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto text = folder.valid() ? readRecord(folder.get()) : std::nullopt;
    auto fields = text ? recordFields(*text) : std::nullopt;
    // Only records of this library, in the folder their identifier names.
    if (!fields || (*fields)["root"] != libraryRoot_ ||
        folderNameFor(libraryRoot_, (*fields)["identifier"]) != entry->d_name) {
      continue;
    }
    identifiers.push_back((*fields)["identifier"]);
  }
  ::closedir(entries);
  return identifiers;
}

void PhotoEditStore::remove(const EditingLock& lock) {
  const auto folderPath = assetFolder(lock.localIdentifier());
  {
    base::UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return;
    // The record first: from then on the photograph has no edit, whatever else stays behind.
    if (::unlinkat(folder.get(), kRecordName, 0) != 0 && errno != ENOENT) {
      failWith("Cannot remove the edit record", errno);
    }
    removeAllBut(folder.get(), "", false);
  }
  ::rmdir(folderPath.c_str());
}

PhotoEditStore::Output PhotoEditStore::makeOutput(const std::string& localIdentifier, const std::string& contentType) {
  auto extension = ContentTypes::preferredExtension(contentType);
  if (!extension) throw PhotoLibraryChangeError("No file name extension for " + contentType);
  const auto folder = assetFolder(localIdentifier);
  for (int attempt = 1;; ++attempt) {
    try {
      detail::ensurePrivateFolder(folder);
    } catch (const PhotoLibraryChangeError& error) {
      // Another opening removed the folder, empty, just after it was made.
      if (error.code() == std::errc::no_such_file_or_directory && attempt < kOutputTries) continue;
      throw;
    }
    const auto pending = folder / (std::string(kPendingPrefix) + base::UUID::random().uuidString() + "." + *extension);
    base::UniqueFd file(::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
      // Another opening removed the folder while it was empty.
      if (errno == ENOENT && attempt < kOutputTries) continue;
      failWith("Cannot create the rendered image", errno);
    }
    struct stat status {};
    // Unlocked, the file could have been taken for one a killed program left, and removed.
    if (!lockFile(file.get(), true) || ::fstat(file.get(), &status) != 0 || status.st_nlink > 0)
      return Output(localIdentifier, contentType, pending, std::move(file));
    if (attempt == kOutputTries) failWith("Cannot create the rendered image", ENOENT);
  }
}

void PhotoEditStore::removeAbandonedOutputs(std::stop_token stop) const {
  base::UniqueFd listing(::open(options_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  DIR* entries = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
  if (!entries) return;
  listing.release();  // closed with the listing
  while (auto* entry = ::readdir(entries)) {
    if (stop.stop_requested()) break;
    if (entry->d_name[0] == '.') continue;
    if (options_.beforeSweepingFolder) options_.beforeSweepingFolder(entry->d_name);
    base::UniqueFd folder(::openat(::dirfd(entries), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid() && removeAbandonedIn(folder.get())) ::unlinkat(::dirfd(entries), entry->d_name, AT_REMOVEDIR);
  }
  ::closedir(entries);
}

void PhotoEditStore::commit(Output& output, const AdjustmentData& adjustment, const FileIdentity& original) {
  const auto folderPath = assetFolder(output.localIdentifier());
  base::UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) failWith("Cannot open the edit folder", errno);
  auto step = [&](CommitStep which) {
    if (options_.beforeCommitStep) options_.beforeCommitStep(which);
  };
  const std::string pendingName = output.renderedContentURL().filename().string();
  const std::string renderedName = std::string(kRenderedPrefix) + base::UUID::random().uuidString() +
                                   output.renderedContentURL().extension().string();
  const std::string recordTemporary = ".edit-" + base::UUID::random().uuidString() + ".tmp";

  // Until the record is replaced the previous edit is the current one; whatever this commit
  // made so far is removed on the way out.
  bool published = false;
  try {
    step(CommitStep::syncRendered);
    {
      base::UniqueFd rendered(::openat(folder.get(), pendingName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (rendered.get() < 0) failWith("Cannot open the rendered image", errno);
      if (::fsync(rendered.get()) != 0) failWith("Cannot sync the rendered image", errno);
    }

    step(CommitStep::publishRendered);
    if (::renameat(folder.get(), pendingName.c_str(), folder.get(), renderedName.c_str()) != 0) {
      failWith("Cannot move the rendered image into place", errno);
    }
    published = true;
    output.pending_.clear();
    // The record must never name a file whose directory entry a crash could lose.
    if (::fsync(folder.get()) != 0) failWith("Cannot sync the edit folder", errno);

    step(CommitStep::writeAdjustment);
    base::AtomicFile record(folder.get(), recordTemporary);
    int error = record.open(0600);
    if (error) failWith("Cannot create the edit record", error);
    error = record.write(
        encodeRecord(libraryRoot_, output.localIdentifier(), original, adjustment, renderedName, output.contentType()));
    if (!error) error = record.finish();
    if (error) failWith("Cannot write the edit record", error);

    step(CommitStep::replaceAdjustment);
    error = record.replace(kRecordName);
    if (error) failWith("Cannot replace the edit record", error);
  } catch (...) {
    if (published) ::unlinkat(folder.get(), renderedName.c_str(), 0);
    throw;
  }
  output.committed_ = true;
  // The edit is made; what follows only makes it durable sooner and tidies up.
  ::fsync(folder.get());
  removeAllBut(folder.get(), renderedName);
}

std::filesystem::path defaultPhotoEditsFolder() {
  return std::filesystem::path(g_get_user_data_dir()) / "orvale" / "photo-edits";
}

}  // namespace orvale::photos
