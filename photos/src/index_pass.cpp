#include "index_pass.hpp"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "confined_open.hpp"
#include "library_scan.hpp"
#include "media_probe.hpp"
#include "orvale/base/unique_fd.hpp"

namespace orvale::photos::detail {
namespace {

// A file read into a row, with the metadata it was read without.
struct ReadFile {
  IndexedFile row;
  std::optional<LeftOutMetadata> leftOut;
};

using Outcome = std::variant<std::monostate, ReadFile, SkippedFile>;

std::mutex watchMutex;
IndexReadWatch indexReadWatch;

IndexReadWatch currentWatch() {
  std::lock_guard lock(watchMutex);
  return indexReadWatch;
}

Outcome readOne(int root, const FoundFile& file, std::stop_token stop) {
  const Date modified(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(file.modifiedNs)));
  try {
    // Never through a link the walk did not check, and never waiting on a FIFO put there since.
    base::UniqueFd fd(keepIfRegularFile(openWithoutLinks(root, file.location, O_RDONLY | O_NONBLOCK)));
    if (!fd.valid()) throw UnreadableMedia(std::string("cannot open: ") + std::strerror(errno));
    // A link counts as what its own name says it is.
    ProbedMedia media = probeMedia(fd.get(), file.mediaType, lowerExtension(file.identifier), modified, stop);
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
    return ReadFile{std::move(row), std::move(media.leftOut)};
  } catch (const std::exception& error) {
    return SkippedFile{file.identifier, file.size, file.modifiedNs, file.changedNs, error.what()};
  }
}

// The index's stamps, read on a thread of their own while the folder is walked. A stop ends the
// wait for them, not the read: a slow disk holds a read for as long as it likes, and the read holds
// nothing the pass keeps, so that it is left to end by itself.
class StampsLoading {
 public:
  explicit StampsLoading(std::function<MetadataIndex::Stamps()> read) : state_(std::make_shared<State>()) {
    try {
      std::thread([state = state_, read]() mutable { state->settle(std::move(read)); }).detach();
    } catch (const std::system_error&) {
      state_->settle(read);
    }
  }

  // The stamps; none when the stop came first. Throws what the read threw. The stop also ends the
  // read under way, which then fails: after a stop, a failed read is the stop's, not the index's.
  std::optional<MetadataIndex::Stamps> take(std::stop_token stop) {
    std::unique_lock lock(state_->mutex);
    if (!state_->settled.wait(lock, stop, [&] { return state_->done; }) || stop.stop_requested()) return std::nullopt;
    if (state_->error) std::rethrow_exception(state_->error);
    return std::move(state_->stamps);
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any settled;
    bool done = false;
    MetadataIndex::Stamps stamps;
    std::exception_ptr error;

    void settle(std::function<MetadataIndex::Stamps()> read) {
      MetadataIndex::Stamps value;
      std::exception_ptr failed;
      try {
        value = read();
      } catch (...) {
        failed = std::current_exception();
      }
      // What it holds of the index goes before the pass goes on: the index closes with its owner.
      read = nullptr;
      {
        std::lock_guard lock(mutex);
        stamps = std::move(value);
        error = failed;
        done = true;
      }
      settled.notify_all();
    }
  };
  std::shared_ptr<State> state_;
};

void reportUnreadableFolders(const std::vector<UnreadableFolder>& unreadable, PassMemory& memory, base::LogSink& log) {
  std::set<std::string> now;
  for (const auto& folder : unreadable) {
    now.insert(folder.identifier);
    if (memory.unreadableFolders.count(folder.identifier)) continue;
    log.write(base::LogLevel::warning, kIndexLogCategory,
              (folder.identifier.empty() ? std::string("Skipped the library folder")
                                         : "Skipped folder " + folder.identifier) +
                  ": " + std::strerror(folder.error));
  }
  memory.unreadableFolders = std::move(now);
}

// What a stopped pass keeps: the files read whole before the stop, replacing what the index held
// of them. A read that the stop cut short is in no outcome.
IndexChanges readBeforeTheStop(std::vector<Outcome>& outcomes) {
  IndexChanges changes;
  for (auto& outcome : outcomes) {
    if (auto* read = std::get_if<ReadFile>(&outcome)) {
      changes.removed.push_back(read->row.identifier);
      changes.upserted.push_back(std::move(read->row));
    }
  }
  return changes;
}

}  // namespace

void watchIndexReads(IndexReadWatch watch) {
  std::lock_guard lock(watchMutex);
  indexReadWatch = std::move(watch);
}

RefreshStats runIndexPass(MetadataIndex& index, const std::filesystem::path& root, base::LogSink& log, unsigned threads,
                          PassMemory& memory, const DirectoryVisitor& onDirectory, std::stop_token stop,
                          PassProgress* progress) {
  RefreshStats stats;
  const unsigned workers = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  // What the index holds is loaded while the folder is walked.
  StampsLoading loading(index.stampsRead());
  ScanResult scan = scanLibrary(root, onDirectory, stop, workers);
  auto loaded = loading.take(stop);
  if (!loaded || stop.stop_requested()) return stats;
  auto& known = *loaded;
  reportUnreadableFolders(scan.unreadableFolders, memory, log);
  const std::vector<FoundFile>& found = scan.files;
  const base::UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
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

  if (progress) progress->toRead = static_cast<int64_t>(toRead.size());
  std::vector<Outcome> outcomes(toRead.size());
  if (!toRead.empty()) {
    const unsigned readers = std::min<unsigned>(workers, static_cast<unsigned>(toRead.size()));
    std::atomic<size_t> next{0};
    const IndexReadWatch watch = currentWatch();
    auto work = [&] {
      for (size_t i = next++; i < toRead.size() && !stop.stop_requested(); i = next++) {
        if (watch) watch(toRead[i]->identifier, stop);
        Outcome outcome = readOne(rootFd.get(), *toRead[i], stop);
        // A stop stays requested once it is: without one now, none reached this read.
        if (!stop.stop_requested()) outcomes[i] = std::move(outcome);
        if (progress) ++progress->read;
      }
    };
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < readers; ++i) pool.emplace_back(work);
    work();
  }
  if (stop.stop_requested()) {
    // A large folder's first pass may take longer than anyone waits: what it read is kept.
    if (progress && progress->keeping) progress->keeping();
    index.apply(readBeforeTheStop(outcomes));
    return stats;
  }

  for (auto& outcome : outcomes) {
    if (auto* read = std::get_if<ReadFile>(&outcome)) {
      if (read->leftOut) {
        log.write(
            base::LogLevel::warning, kIndexLogCategory,
            "Listed " + read->row.identifier + " without its " + read->leftOut->part + ": " + read->leftOut->reason);
      }
      changes.upserted.push_back(std::move(read->row));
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
