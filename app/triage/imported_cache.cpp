#include "triage/imported_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glibmm/miscutils.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "orvale/base/atomic_file.hpp"
#include "orvale/base/fd_io.hpp"
#include "orvale/base/hex.hpp"
#include "orvale/base/random.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::app {
namespace {

namespace fs = std::filesystem;

// Records beyond this are taken for damage, not for a user's history (about five million
// photographs).
constexpr std::size_t kLargestRecord = std::size_t{512} << 20;

// One merge at a time in the process: each reads, adds and writes the whole file.
std::mutex& importedMergeMutex() {
  static std::mutex mutex;
  return mutex;
}

bool isPlainNameByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

using FileState = ImportedCache::FileState;
using Reading = ImportedCache::Reading;

Reading failedRead(FileState state, std::string problem) {
  Reading result;
  result.state = state;
  result.problem = std::move(problem);
  return result;
}

int openRecordFile(const fs::path& file) {
  return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// Reads a file whole; usable once its bytes are read.
Reading readWhole(const fs::path& file, const std::function<int(const fs::path&)>& open, std::string& bytes) {
  base::UniqueFd fd(open ? open(file) : openRecordFile(file));
  if (!fd.valid()) {
    if (errno == ENOENT) return {};
    return failedRead(errno == ELOOP ? FileState::corrupt : FileState::unreadable, std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failedRead(FileState::unreadable, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return failedRead(FileState::corrupt, "not a regular file");
  if (int error = base::readAll(fd.get(), bytes, kLargestRecord)) {
    // Larger than any record: read far enough to know it is none.
    return failedRead(error == EFBIG ? FileState::corrupt : FileState::unreadable, std::strerror(error));
  }
  Reading result;
  result.state = FileState::usable;
  return result;
}

Reading readRecord(const fs::path& file, const std::function<int(const fs::path&)>& open) {
  std::string bytes;
  Reading result = readWhole(file, open, bytes);
  if (result.state != FileState::usable) return result;
  auto entry = ImportedCache::decode(bytes);
  if (!entry) return failedRead(FileState::corrupt, "not a record");
  result.entry = std::move(*entry);
  return result;
}

void addEntries(ImportedCache::Entry& to, ImportedCache::Entry from) {
  to.sha256s.merge(from.sha256s);
  to.localIdentifiers.merge(from.localIdentifiers);
}

// The record's folder, private to the user; its parents as the platform makes them.
void makeRecordFolder(const fs::path& folder) {
  std::error_code ignored;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ignored);
  ::mkdir(folder.c_str(), 0700);
}

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

ImportedCache::ImportedCache() : ImportedCache(Options{}) {}

ImportedCache::ImportedCache(Options options)
    : options_(std::move(options)), logger_(std::string(kLogCategory), options_.log) {
  makeRecordFolder(options_.directory);
}

fs::path ImportedCache::defaultDirectory() { return fs::path(Glib::get_user_data_dir()) / "orvale" / "imported"; }

std::string ImportedCache::fileName(std::string_view connectionId) {
  static constexpr std::string_view kExtension = ".json";
  if (connectionId.empty()) return "default.json";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(connectionId.size());
  for (const char byte : connectionId) {
    const auto c = static_cast<unsigned char>(byte);
    if (isPlainNameByte(c)) {
      name += byte;
    } else {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0xF];
    }
  }
  if (name.size() + kExtension.size() <= kLongestFileName) return name + std::string(kExtension);
  // The digest tells long names apart; the prefix keeps them recognisable. A prefix never ends
  // inside a "%XX".
  const std::string digest = base::sha256Hex(name);
  std::size_t keep = kLongestFileName - kExtension.size() - 1 - digest.size();
  if (keep >= 1 && name[keep - 1] == '%')
    keep -= 1;
  else if (keep >= 2 && name[keep - 2] == '%')
    keep -= 2;
  return name.substr(0, keep) + "~" + digest + std::string(kExtension);
}

std::string ImportedCache::named(const fs::path& file) const { return options_.title + " " + file.string(); }

bool ImportedCache::writable() const {
  makeRecordFolder(options_.directory);
  base::UniqueFd folder(::open(options_.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return false;
  // Made as a merge makes its temporary file, and removed again when dropped.
  base::AtomicFile probe(folder.get(), ".write-check." + base::hexEncode(base::randomBytes(6)));
  return probe.open(0600) == 0;
}

fs::path ImportedCache::journalURL(std::string_view connectionId) const {
  return directory() / (fileName(connectionId) + ".journal");
}

ImportedCache::Reading ImportedCache::readFile(std::string_view connectionId) const {
  // The journal first: a fold writes the record before it removes the journal, so whatever a
  // fold does meanwhile, its entries are in one of the two.
  Reading journal;
  if (options_.journal) readJournal(connectionId, journal);
  Reading reading = readRecord(fileURL(connectionId), options_.openRecord);
  if (reading.state == FileState::unreadable) return reading;
  addEntries(reading.entry, std::move(journal.entry));
  reading.journal = journal.journal;
  reading.journalProblem = std::move(journal.journalProblem);
  if (reading.state == FileState::missing && reading.journal != FileState::missing) reading.state = FileState::usable;
  return reading;
}

void ImportedCache::readJournal(std::string_view connectionId, Reading& reading) const {
  std::string bytes;
  const Reading journal = readWhole(journalURL(connectionId), options_.openRecord, bytes);
  reading.journal = journal.state;
  reading.journalProblem = journal.problem;
  if (journal.state != FileState::usable) return;
  // A line that is no entry was cut short by a kill or damaged since: the lines around it still
  // count.
  JournalReading lines = decodeJournal(bytes);
  addEntries(reading.entry, std::move(lines.entry));
  if (lines.damaged) {
    reading.journal = FileState::corrupt;
    reading.journalProblem = "lines that are no entries";
  }
}

ImportedCache::JournalReading ImportedCache::decodeJournal(std::string_view bytes) {
  JournalReading result;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (auto entry = decode(line))
      addEntries(result.entry, std::move(*entry));
    else
      result.damaged = true;
  }
  return result;
}

ImportedCache::Entry ImportedCache::read(std::string_view connectionId) const {
  Reading record = readFile(connectionId);
  return record.state == FileState::unreadable ? Entry{} : std::move(record.entry);
}

bool ImportedCache::readable(std::string_view connectionId) const {
  const Reading reading = readFile(connectionId);
  return reading.state != FileState::unreadable && reading.journal != FileState::unreadable;
}

void ImportedCache::setAside(const fs::path& file, const std::string& problem) const {
  // Kept for whoever wants to look into it.
  const std::string aside = file.filename().string() + ".corrupt-" + utcStamp();
  fs::path target = file.parent_path() / aside;
  bool kept = false;
  for (int n = 1; n <= 100; ++n) {
    kept = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    if (kept || errno != EEXIST) break;
    target = file.parent_path() / (aside + "-" + std::to_string(n));
  }
  logger_.warning(named(file) + " could not be used (" + problem + "); " +
                  (kept ? "kept as " + target.filename().string() : "it could not be set aside and is replaced"));
}

std::optional<ImportedCache::Entry> ImportedCache::readForChange(std::string_view connectionId) const {
  const fs::path file = fileURL(connectionId);
  Reading record = readFile(connectionId);
  if (record.state == FileState::unreadable) {
    // Written now, the file would hold only the change and every earlier entry would be lost.
    logger_.error(named(file) + " could not be read (" + record.problem + "); left as it is, not written");
    return std::nullopt;
  }
  // The new file starts from the journal's entries alone.
  if (record.state == FileState::corrupt) setAside(file, record.problem);
  return std::move(record.entry);
}

ImportedCache::Reading ImportedCache::fold(std::string_view connectionId) const {
  std::lock_guard lock(importedMergeMutex());
  Reading reading = readFile(connectionId);
  if (reading.state == FileState::unreadable) {
    logger_.error(named(fileURL(connectionId)) + " could not be read (" + reading.problem +
                  "); left as it is, its journal not folded");
    return reading;
  }
  if (reading.journal == FileState::missing) return reading;
  const fs::path journal = journalURL(connectionId);
  if (reading.journal == FileState::unreadable) {
    // Removed now, its entries would be lost; the next fold takes them.
    logger_.error(named(journal) + " could not be read (" + reading.journalProblem + "); left as it is, not folded");
    return reading;
  }
  if (reading.state == FileState::corrupt) {
    setAside(fileURL(connectionId), reading.problem);
    reading.state = FileState::usable;
  }
  if (!replace(connectionId, reading.entry)) return reading;
  if (reading.journal == FileState::corrupt) {
    setAside(journal, reading.journalProblem);
  } else if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
    // Folded again next time: it adds nothing the record does not hold.
    logger_.warning(named(journal) + " could not be removed: " + std::strerror(errno));
  }
  reading.journal = FileState::missing;
  return reading;
}

bool ImportedCache::replace(std::string_view connectionId, const Entry& entry) const {
  const fs::path file = fileURL(connectionId);
  const auto bytes = encode(entry);
  if (!bytes) {
    logger_.error(named(file) + " holds text that is not UTF-8; not written");
    return false;
  }
  try {
    // Removed since the handle was made: made again, or the write fails like any other.
    makeRecordFolder(options_.directory);
    base::writeFileAtomically(file, *bytes, fs::perms::owner_read | fs::perms::owner_write, options_.beforeRename);
    return true;
  } catch (const std::exception& error) {
    logger_.error(named(file) + " could not be written: " + error.what());
    return false;
  }
}

bool ImportedCache::appendToJournal(std::string_view connectionId, const std::vector<std::string>& sha256s,
                                    const std::vector<std::string>& localIdentifiers) const {
  const auto line = encode(Entry{{sha256s.begin(), sha256s.end()}, {localIdentifiers.begin(), localIdentifiers.end()}});
  if (!line) return false;
  const fs::path journal = journalURL(connectionId);
  base::UniqueFd fd(::open(journal.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::string bytes;
  // A line a kill cut short stays a line of its own.
  char last = '\n';
  if (info.st_size > 0 && ::pread(fd.get(), &last, 1, info.st_size - 1) != 1) return false;
  if (last != '\n') bytes += '\n';
  bytes += *line;
  bytes += '\n';
  if (base::writeAll(fd.get(), bytes) != 0 || ::fdatasync(fd.get()) != 0) {
    // Undone; a part that stays is a line that is no entry, passed over when read.
    [[maybe_unused]] const int undone = ::ftruncate(fd.get(), info.st_size);
    return false;
  }
  if (info.st_size == 0) {
    // A new journal's name is on the disk too.
    base::UniqueFd folder(::open(options_.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
  }
  return true;
}

void ImportedCache::merge(std::string_view connectionId, const std::vector<std::string>& sha256s,
                          const std::vector<std::string>& localIdentifiers) const {
  std::lock_guard lock(importedMergeMutex());
  // Removed since the handle was made: made again before anything is set aside in it.
  makeRecordFolder(options_.directory);
  if (options_.journal && appendToJournal(connectionId, sha256s, localIdentifiers)) return;
  std::optional<Entry> entry = readForChange(connectionId);
  if (!entry) return;
  for (const auto& digest : sha256s) entry->sha256s.insert(digest);
  for (const auto& identifier : localIdentifiers) entry->localIdentifiers.insert(identifier);
  replace(connectionId, *entry);
}

}  // namespace orvale::app
