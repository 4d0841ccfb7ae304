#include "orvale/photos/photo_edit_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "file_copy.hpp"
#include "orvale/photos/content_types.hpp"
#include "orvale/photos/errors.hpp"
#include "orvale/photos/uuid.hpp"
#include "private_folder.hpp"

namespace orvale::photos {
namespace {

constexpr const char* kRecordName = "edit";
constexpr std::string_view kRecordHeader = "orvale-photo-edit 1";
constexpr std::string_view kRenderedPrefix = "rendered-";
// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr size_t kLargestRecord = 1 << 20;

[[noreturn]] void failWith(const std::string& what, int error) {
  throw PhotoLibraryChangeError(what + ": " + std::strerror(error), std::error_code(error, std::generic_category()));
}

std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    text += kHex[c >> 4];
    text += kHex[c & 0x0F];
  }
  return text;
}

std::optional<std::string> unhex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = digit(text[i]);
    int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

// Identifiers are paths of any length and shape; the folder name is their SHA-256.
std::string folderNameFor(const std::string& localIdentifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(localIdentifier.data(), localIdentifier.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw PhotoLibraryChangeError("Cannot name the edit folder");
  }
  return hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string encodeRecord(const std::string& localIdentifier, const AdjustmentData& adjustment,
                         const std::string& renderedName, const std::string& contentType) {
  std::string text(kRecordHeader);
  text += "\nidentifier=" + hex(localIdentifier);
  text += "\nformat=" + hex(adjustment.formatIdentifier);
  text += "\nversion=" + hex(adjustment.formatVersion);
  text +=
      "\ndata=" + hex(std::string_view(reinterpret_cast<const char*>(adjustment.data.data()), adjustment.data.size()));
  text += "\nrendered=" + hex(renderedName);
  text += "\ntype=" + hex(contentType);
  text += "\n";
  return text;
}

bool isRenderedName(std::string_view name) {
  return name.size() > kRenderedPrefix.size() && name.substr(0, kRenderedPrefix.size()) == kRenderedPrefix &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<PhotoEdit> decodeRecord(std::string_view text, const std::string& localIdentifier,
                                      const std::filesystem::path& folder) {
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
    auto value = unhex(line.substr(equals + 1));
    if (!value || !fields.emplace(std::string(line.substr(0, equals)), *value).second) return std::nullopt;
  }
  for (const char* key : {"identifier", "format", "version", "data", "rendered", "type"}) {
    if (!fields.count(key)) return std::nullopt;
  }
  if (fields["identifier"] != localIdentifier || !isRenderedName(fields["rendered"])) return std::nullopt;
  const auto& data = fields["data"];
  return PhotoEdit{
      .adjustmentData = {.formatIdentifier = fields["format"],
                         .formatVersion = fields["version"],
                         .data = std::vector<std::uint8_t>(data.begin(), data.end())},
      .renderedFile = folder / fields["rendered"],
      .renderedContentType = fields["type"],
  };
}

int writeAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Everything in the photograph's folder except the record and the file it names: superseded
// renders, and what an interrupted commit left behind.
void removeAllBut(int folder, const std::string& keep) {
  int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return;
  }
  std::vector<std::string> doomed;
  while (auto* entry = ::readdir(entries)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name == kRecordName || name == keep) continue;
    doomed.push_back(std::move(name));
  }
  ::closedir(entries);
  for (const auto& name : doomed) ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace

PhotoEditStore::Output::Output(std::string localIdentifier, std::string contentType, std::filesystem::path pending)
    : localIdentifier_(std::move(localIdentifier)),
      contentType_(std::move(contentType)),
      pending_(std::move(pending)) {}

PhotoEditStore::Output::Output(Output&& other) noexcept
    : localIdentifier_(std::move(other.localIdentifier_)),
      contentType_(std::move(other.contentType_)),
      pending_(std::move(other.pending_)) {
  other.pending_.clear();
}

PhotoEditStore::Output::~Output() {
  if (!pending_.empty()) ::unlink(pending_.c_str());
}

PhotoEditStore::EditingLock::~EditingLock() {
  if (!store_) return;
  {
    std::lock_guard lock(store_->editingMutex_);
    store_->editing_.erase(localIdentifier_);
  }
  store_->editingReleased_.notify_all();
}

PhotoEditStore::PhotoEditStore(Options options) : options_(std::move(options)) {}

PhotoEditStore::EditingLock PhotoEditStore::lockForEditing(const std::string& localIdentifier) {
  std::unique_lock lock(editingMutex_);
  editingReleased_.wait(lock, [&] { return !editing_.count(localIdentifier); });
  editing_.insert(localIdentifier);
  return EditingLock(this, localIdentifier);
}

std::filesystem::path PhotoEditStore::assetFolder(const std::string& localIdentifier) const {
  return options_.folder / folderNameFor(localIdentifier);
}

std::optional<PhotoEdit> PhotoEditStore::edit(const std::string& localIdentifier) const {
  const auto folder = assetFolder(localIdentifier);
  detail::UniqueFd fd(::open((folder / kRecordName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kLargestRecord) return std::nullopt;
  }
  return decodeRecord(text, localIdentifier, folder);
}

std::optional<std::filesystem::path> PhotoEditStore::renderedVersion(const std::string& localIdentifier) {
  auto current = edit(localIdentifier);
  if (!current) return std::nullopt;
  struct stat st {};
  if (::lstat(current->renderedFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return current->renderedFile;
}

PhotoEditStore::Output PhotoEditStore::makeOutput(const std::string& localIdentifier, const std::string& contentType) {
  auto extension = ContentTypes::preferredExtension(contentType);
  if (!extension) throw PhotoLibraryChangeError("No file name extension for " + contentType);
  const auto folder = assetFolder(localIdentifier);
  detail::ensurePrivateFolder(folder);
  return Output(localIdentifier, contentType, folder / (".pending-" + UUID::random().uuidString() + "." + *extension));
}

void PhotoEditStore::commit(Output& output, const AdjustmentData& adjustment) {
  const auto folderPath = assetFolder(output.localIdentifier());
  detail::UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) failWith("Cannot open the edit folder", errno);
  auto step = [&](CommitStep which) {
    if (options_.beforeCommitStep) options_.beforeCommitStep(which);
  };
  const std::string pendingName = output.renderedContentURL().filename().string();
  const std::string renderedName =
      std::string(kRenderedPrefix) + UUID::random().uuidString() + output.renderedContentURL().extension().string();
  const std::string recordTemporary = ".edit-" + UUID::random().uuidString() + ".tmp";

  // Until the record is replaced the previous edit is the current one; whatever this commit
  // made so far is removed on the way out.
  bool published = false;
  bool recordWritten = false;
  try {
    step(CommitStep::syncRendered);
    {
      detail::UniqueFd rendered(::openat(folder.get(), pendingName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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
    {
      detail::UniqueFd record(
          ::openat(folder.get(), recordTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (record.get() < 0) failWith("Cannot create the edit record", errno);
      recordWritten = true;
      int error = writeAll(record.get(),
                           encodeRecord(output.localIdentifier(), adjustment, renderedName, output.contentType()));
      if (!error && ::fsync(record.get()) != 0) error = errno;
      if (!error) error = record.close();
      if (error) failWith("Cannot write the edit record", error);
    }

    step(CommitStep::replaceAdjustment);
    if (::renameat(folder.get(), recordTemporary.c_str(), folder.get(), kRecordName) != 0) {
      failWith("Cannot replace the edit record", errno);
    }
  } catch (...) {
    if (published) ::unlinkat(folder.get(), renderedName.c_str(), 0);
    if (recordWritten) ::unlinkat(folder.get(), recordTemporary.c_str(), 0);
    throw;
  }
  // The edit is made; what follows only makes it durable sooner and tidies up.
  ::fsync(folder.get());
  removeAllBut(folder.get(), renderedName);
}

std::filesystem::path defaultPhotoEditsFolder() {
  return std::filesystem::path(g_get_user_data_dir()) / "orvale" / "photo-edits";
}

}  // namespace orvale::photos
