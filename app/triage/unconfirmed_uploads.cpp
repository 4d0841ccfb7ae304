#include "triage/unconfirmed_uploads.hpp"

#include <mutex>

#include "orvale/base/atomic_file.hpp"

namespace orvale::app {
namespace {

// One change at a time in the process: each reads, changes and writes the whole file.
std::mutex& unconfirmedUploadsMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

UnconfirmedUploads::UnconfirmedUploads(const std::filesystem::path& recordDirectory,
                                       std::shared_ptr<base::LogSink> log)
    : files_(ImportedCache::Options{.directory = recordDirectory / "unconfirmed", .log = log}),
      logger_(std::string(ImportedCache::kLogCategory), std::move(log)) {}

ImportedCache::Entry UnconfirmedUploads::read(std::string_view connectionId) const { return files_.read(connectionId); }

void UnconfirmedUploads::add(std::string_view connectionId, const std::vector<std::string>& sha256s,
                             const std::vector<std::string>& localIdentifiers,
                             const ImportedCache::Entry& recorded) const {
  if (!update(connectionId, sha256s, localIdentifiers, true, recorded)) throw Unwritable();
}

void UnconfirmedUploads::remove(std::string_view connectionId, const std::vector<std::string>& sha256s,
                                const std::vector<std::string>& localIdentifiers) const {
  update(connectionId, sha256s, localIdentifiers, false);
}

bool UnconfirmedUploads::update(std::string_view connectionId, const std::vector<std::string>& sha256s,
                                const std::vector<std::string>& localIdentifiers, bool adding,
                                const ImportedCache::Entry& recorded) const {
  std::lock_guard lock(unconfirmedUploadsMutex());
  ImportedCache::Entry entry = files_.read(connectionId);
  const ImportedCache::Entry before = entry;
  for (const auto& digest : recorded.sha256s) entry.sha256s.erase(digest);
  for (const auto& identifier : recorded.localIdentifiers) entry.localIdentifiers.erase(identifier);
  for (const auto& digest : sha256s) {
    if (adding) entry.sha256s.insert(digest);
    else entry.sha256s.erase(digest);
  }
  for (const auto& identifier : localIdentifiers) {
    if (adding) entry.localIdentifiers.insert(identifier);
    else entry.localIdentifiers.erase(identifier);
  }
  if (entry == before) return true;
  const auto bytes = ImportedCache::encode(entry);
  if (!bytes) {
    logger_.error("The unconfirmed uploads hold text that is not UTF-8; not written");
    return false;
  }
  try {
    // Made again when it was removed since the handle was made.
    std::filesystem::create_directories(files_.directory());
    base::writeFileAtomically(files_.fileURL(connectionId), *bytes,
                              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return true;
  } catch (const std::exception& error) {
    logger_.error(std::string("The unconfirmed uploads could not be written: ") + error.what());
    return false;
  }
}

}  // namespace orvale::app
