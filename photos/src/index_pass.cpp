#include "index_pass.hpp"

#include <atomic>
#include <future>
#include <thread>
#include <variant>

#include "library_scan.hpp"
#include "media_probe.hpp"

namespace orvale::photos::detail {
namespace {

using Outcome = std::variant<std::monostate, IndexedFile, SkippedFile>;

Outcome readOne(const FoundFile& file) {
  const Date modified(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(file.modifiedNs)));
  try {
    ProbedMedia media = probeMedia(file.path, file.mediaType, modified);
    IndexedFile row;
    row.identifier = file.identifier;
    row.size = file.size;
    row.modifiedNs = file.modifiedNs;
    row.mediaType = media.mediaType;
    row.creationDate = media.creationDate;
    row.latitude = media.latitude;
    row.longitude = media.longitude;
    row.pixelWidth = media.pixelWidth;
    row.pixelHeight = media.pixelHeight;
    row.durationSeconds = media.durationSeconds;
    row.videoCreationDate = media.videoCreationDate;
    return row;
  } catch (const std::exception& error) {
    return SkippedFile{file.identifier, file.size, file.modifiedNs, file.changedNs, error.what()};
  }
}

}  // namespace

RefreshStats runIndexPass(MetadataIndex& index, const std::filesystem::path& root, base::LogSink& log, unsigned threads,
                          const std::function<void(const std::filesystem::path&)>& onDirectory,
                          std::stop_token stop) {
  RefreshStats stats;
  const unsigned workers = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  // What the index holds is loaded while the folder is walked.
  auto loading = std::async(std::launch::async, [&index] { return index.stamps(); });
  std::vector<FoundFile> found = scanLibrary(root, onDirectory, stop, workers);
  auto known = loading.get();
  if (stop.stop_requested()) return stats;
  stats.found = static_cast<int64_t>(found.size());

  std::vector<const FoundFile*> toRead;
  IndexChanges changes;
  for (const auto& file : found) {
    auto it = known.find(file.identifier);
    if (it == known.end()) {
      toRead.push_back(&file);
      continue;
    }
    it->second.seen = true;
    const FileStamp& stamp = it->second;
    if (stamp.size != file.size || stamp.modifiedNs != file.modifiedNs ||
        (stamp.changedNs != 0 && stamp.changedNs != file.changedNs)) {
      toRead.push_back(&file);
      changes.removed.push_back(file.identifier);
    }
  }

  int64_t gone = 0;
  for (const auto& [identifier, stamp] : known) {
    if (!stamp.seen) {
      changes.removed.push_back(identifier);
      ++gone;
    }
  }

  std::vector<Outcome> outcomes(toRead.size());
  if (!toRead.empty()) {
    const unsigned readers = std::min<unsigned>(workers, static_cast<unsigned>(toRead.size()));
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i = next++; i < toRead.size() && !stop.stop_requested(); i = next++) {
        outcomes[i] = readOne(*toRead[i]);
      }
    };
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < readers; ++i) pool.emplace_back(work);
    work();
  }
  if (stop.stop_requested()) return stats;

  for (auto& outcome : outcomes) {
    if (auto* row = std::get_if<IndexedFile>(&outcome)) {
      changes.upserted.push_back(std::move(*row));
    } else if (auto* skipped = std::get_if<SkippedFile>(&outcome)) {
      log.write(base::LogLevel::warning, kIndexLogCategory, "Skipped " + skipped->identifier + ": " + skipped->reason);
      changes.skipped.push_back(std::move(*skipped));
    }
  }
  stats.read = static_cast<int64_t>(toRead.size());
  stats.skipped = static_cast<int64_t>(changes.skipped.size());
  stats.removed = gone;
  index.apply(changes);
  return stats;
}

}  // namespace orvale::photos::detail
