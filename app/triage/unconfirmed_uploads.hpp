#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "triage/imported_cache.hpp"

namespace orvale::app {

// The photographs this installation registered with the service whose upload it has not seen
// confirmed, one file per connection in a folder of its own ("unconfirmed" inside the record's
// folder), in the record's own form: the digests and the local identifiers. A registration
// creates captures on the service that its capture list then shows, bytes or not; whatever is
// listed here stays in view and importable, whatever that list says. Entries go in before a batch
// is registered and come out once the service has confirmed them. Blocks on the disk.
class UnconfirmedUploads {
 public:
  // A batch is not registered when its entries could not be kept first.
  struct Unwritable : std::runtime_error {
    Unwritable() : std::runtime_error(kUnwritable) {}
  };
  static constexpr const char* kUnwritable = "The record of imported photographs cannot be written.";

  // `record` is the imported-photograph record's: its folder holds this one ("unconfirmed"),
  // made as needed; its log and its opener (a test seam) serve this one too.
  explicit UnconfirmedUploads(const ImportedCache::Options& record);

  // The folder of the unconfirmed uploads inside the record's folder.
  static std::filesystem::path folderIn(const std::filesystem::path& recordDirectory);

  // The connection's entries (empty when there are none); none when the file cannot be read now
  // or is corrupt: what it held is then unknown.
  std::optional<ImportedCache::Entry> read(std::string_view connectionId) const;
  // The connection's entries as a run starts, without those `recorded` holds: a digest the
  // record holds was confirmed, and so was a photograph whose identifier it holds (a kill leaves
  // such entries behind, and a run takes out only what it records itself). The file is rewritten
  // without them. None, and nothing written, when the file cannot be read now or is corrupt.
  std::optional<ImportedCache::Entry> readForRun(std::string_view connectionId,
                                                 const ImportedCache::Entry& recorded) const;
  // Adds the entries and takes out `recorded` (entries the record now holds) in the same write,
  // and has them on disk before it returns; throws Unwritable otherwise, also when the file
  // cannot be read now (it is left as it is). A corrupt file is set aside first. Returns the
  // entries the file held before these were added, `recorded` taken out.
  ImportedCache::Entry add(std::string_view connectionId, const std::vector<std::string>& sha256s,
                           const std::vector<std::string>& localIdentifiers,
                           const ImportedCache::Entry& recorded = {}) const;
  // Takes the entries out; a failure is logged and leaves them in (they then stay in view).
  void remove(std::string_view connectionId, const std::vector<std::string>& sha256s,
              const std::vector<std::string>& localIdentifiers) const;

 private:
  // Reads, changes and writes the connection's file under one lock; the entries it held before
  // the change (`recorded` taken out), none when it was not written.
  std::optional<ImportedCache::Entry> update(std::string_view connectionId, const std::vector<std::string>& sha256s,
                                             const std::vector<std::string>& localIdentifiers, bool adding,
                                             const ImportedCache::Entry& recorded = {}) const;

  ImportedCache files_;
};

}  // namespace orvale::app
