#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/base/logger.hpp"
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

  // `recordDirectory` is the imported-photograph record's folder; the folder is made as needed.
  UnconfirmedUploads(const std::filesystem::path& recordDirectory, std::shared_ptr<base::LogSink> log);

  // The connection's entries; empty when there are none or the file cannot be used.
  ImportedCache::Entry read(std::string_view connectionId) const;
  // Adds the entries and has them on disk before it returns; throws Unwritable otherwise. Takes
  // out `recorded` (entries the record now holds) in the same write.
  void add(std::string_view connectionId, const std::vector<std::string>& sha256s,
           const std::vector<std::string>& localIdentifiers, const ImportedCache::Entry& recorded = {}) const;
  // Takes the entries out; a failure is logged and leaves them in (they then stay in view).
  void remove(std::string_view connectionId, const std::vector<std::string>& sha256s,
              const std::vector<std::string>& localIdentifiers) const;

 private:
  // Reads, changes and writes the connection's file under one lock; false when it was not written.
  bool update(std::string_view connectionId, const std::vector<std::string>& sha256s,
              const std::vector<std::string>& localIdentifiers, bool adding,
              const ImportedCache::Entry& recorded = {}) const;

  ImportedCache files_;
  base::Logger logger_;
};

}  // namespace orvale::app
