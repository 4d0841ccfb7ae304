/*
 * Keeps, for each connection, the uploads registered but not yet confirmed, as a second
 * ImportedCache in a folder of its own, without a journal. Every read-change-write of a file runs
 * under one process-wide mutex, so concurrent changes from different threads cannot overwrite each
 * other. readForRun prunes what the imported record already holds. add and remove share update,
 * which also takes out the `recorded` entries in the same write.
 */
#include "triage/unconfirmed_uploads.hpp"

#include <mutex>

namespace orvale::app {
namespace {

// One change at a time in the process: each reads, changes and writes the whole file.
std::mutex& unconfirmedUploadsMutex() {
  // A function-local static is made on first use and shared by every instance, so two objects over
  // the same folder still take turns.
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// The record's log and opener are reused; only the folder, the title and the journal setting
// differ.
UnconfirmedUploads::UnconfirmedUploads(const ImportedCache::Options& record)
    : files_(ImportedCache::Options{.directory = folderIn(record.directory),
                                    .log = record.log,
                                    .openRecord = record.openRecord,
                                    .title = "The list of unconfirmed uploads",
                                    // Each change rewrites it whole: it stays a few batches long.
                                    .journal = false}) {}

std::filesystem::path UnconfirmedUploads::folderIn(const std::filesystem::path& recordDirectory) {
  return recordDirectory / "unconfirmed";
}

std::optional<ImportedCache::Entry> UnconfirmedUploads::read(std::string_view connectionId) const {
  ImportedCache::Reading reading = files_.readFile(connectionId);
  switch (reading.state) {
    // A missing file means no entries yet; an unreadable or corrupt file gives none, because its
    // contents are unknown.
    case ImportedCache::FileState::missing: return ImportedCache::Entry{};
    case ImportedCache::FileState::usable: return std::move(reading.entry);
    case ImportedCache::FileState::unreadable:
    case ImportedCache::FileState::corrupt: break;
  }
  return std::nullopt;
}

std::optional<ImportedCache::Entry> UnconfirmedUploads::readForRun(std::string_view connectionId,
                                                                   const ImportedCache::Entry& recorded) const {
  // The lock spans the read and the rewrite, so an add cannot slip in between and be lost.
  std::lock_guard lock(unconfirmedUploadsMutex());
  std::optional<ImportedCache::Entry> entry = read(connectionId);
  if (!entry) return std::nullopt;
  // Sizes are compared before and after the pruning, and the file is rewritten only when something
  // was taken out.
  const std::size_t before = entry->sha256s.size() + entry->localIdentifiers.size();
  std::erase_if(entry->sha256s, [&](const std::string& digest) { return recorded.sha256s.contains(digest); });
  std::erase_if(entry->localIdentifiers,
                [&](const std::string& identifier) { return recorded.localIdentifiers.contains(identifier); });
  // Not written, they stay in the file and leave it at the next run.
  if (entry->sha256s.size() + entry->localIdentifiers.size() != before) files_.replace(connectionId, *entry);
  // The pruned entries are returned even when the rewrite failed.
  return entry;
}

ImportedCache::Entry UnconfirmedUploads::add(std::string_view connectionId, const std::vector<std::string>& sha256s,
                                             const std::vector<std::string>& localIdentifiers,
                                             const ImportedCache::Entry& recorded) const {
  auto held = update(connectionId, sha256s, localIdentifiers, true, recorded);
  // update gives none when the file could not be read for the change or the write failed; both
  // throw here.
  if (!held) throw Unwritable();
  return std::move(*held);
}

void UnconfirmedUploads::remove(std::string_view connectionId, const std::vector<std::string>& sha256s,
                                const std::vector<std::string>& localIdentifiers) const {
  // The result is dropped: on a failure the entries simply stay in the file.
  update(connectionId, sha256s, localIdentifiers, false);
}

std::optional<ImportedCache::Entry> UnconfirmedUploads::update(std::string_view connectionId,
                                                               const std::vector<std::string>& sha256s,
                                                               const std::vector<std::string>& localIdentifiers,
                                                               bool adding,
                                                               const ImportedCache::Entry& recorded) const {
  std::lock_guard lock(unconfirmedUploadsMutex());
  std::optional<ImportedCache::Entry> entry = files_.readForChange(connectionId);
  // Nothing is written when the file cannot be read for the change.
  if (!entry) return std::nullopt;
  const ImportedCache::Entry before = *entry;
  // The `recorded` entries go first, so `held` excludes them. For example, a file holding {a, b},
  // with recorded {b} and adding {c}, gives held {a} and writes {a, c}.
  for (const auto& digest : recorded.sha256s) entry->sha256s.erase(digest);
  for (const auto& identifier : recorded.localIdentifiers) entry->localIdentifiers.erase(identifier);
  ImportedCache::Entry held = *entry;
  for (const auto& digest : sha256s) {
    if (adding)
      entry->sha256s.insert(digest);
    else
      entry->sha256s.erase(digest);
  }
  for (const auto& identifier : localIdentifiers) {
    if (adding)
      entry->localIdentifiers.insert(identifier);
    else
      entry->localIdentifiers.erase(identifier);
  }
  // An unchanged entry, such as removing entries that are absent, skips the write and still
  // returns held; a failed write returns none.
  if (*entry != before && !files_.replace(connectionId, *entry)) return std::nullopt;
  return held;
}

}  // namespace orvale::app
