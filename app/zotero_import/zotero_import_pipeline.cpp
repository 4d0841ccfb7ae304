/*
 * Runs one Zotero import end to end on a worker thread and publishes each step as a phase.
 * runOrThrow checks that Zotero's local API answers, reads the library while reporting progress,
 * starts and stages the import on the service, then polls the migration status until it fails,
 * finishes, or reaches the point of copying files, which it hands to the file phase. Phases reach
 * the main thread through a poster held in shared state, which also holds the observable phase and
 * a run counter. describe turns any error into one sentence for the user.
 */
#include "zotero_import/zotero_import_pipeline.hpp"

#include <glib.h>

#include <atomic>

#include "orvale/zotero/errors.hpp"
#include "platform/installation.hpp"
#include "platform/main_thread.hpp"
#include "zotero_import/zotero_file_phase.hpp"
#include "zotero_import/zotero_phase_post.hpp"

namespace orvale::app {

namespace {

// Appended to network and server-side failures.
constexpr char kNothingLost[] = "Nothing already copied is lost \u2014 start the import again to carry on.";

// Any availability other than disabled or notAnswering gets the sentence for Zotero not running.
std::string availabilityStop(zotero::LocalAPIAvailability availability) {
  switch (availability) {
    case zotero::LocalAPIAvailability::disabled:
      return "Zotero is running, but it isn't letting Orvale read the library. In Zotero, open Settings \u2192 "
             "Advanced and tick 'Allow other applications on this computer to communicate with Zotero', then try "
             "again.";
    case zotero::LocalAPIAvailability::notAnswering:
      return "Zotero is running, but it has stopped answering Orvale. Quit Zotero, open it again, then try the "
             "import.";
    default: return "Zotero isn't running on this computer. Open Zotero and try again.";
  }
}

}  // namespace

// Shared through a pointer so that posts and late progress reports can check through a weak
// pointer that the pipeline still exists; currentRun is atomic because the worker increments it
// and the main thread reads it.
struct ZoteroImportPipeline::Shared {
  Observable<Phase> phase{Phase::idle()};
  std::atomic<std::uint64_t> currentRun{0};
  std::optional<ZoteroPhasePost> post;
};

ZoteroImportPipeline::ZoteroImportPipeline(Options options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
  // A phase that arrives after the pipeline is gone is dropped.
  shared_->post.emplace([weak = std::weak_ptr<Shared>(shared_)](Phase phase) {
    if (auto shared = weak.lock()) shared->phase.set(std::move(phase));
  });
}

ZoteroImportPipeline::ZoteroImportPipeline() : ZoteroImportPipeline(Options{}) {}

ZoteroImportPipeline::~ZoteroImportPipeline() = default;

const Observable<ZoteroImportPhase>& ZoteroImportPipeline::phase() const { return shared_->phase; }

void ZoteroImportPipeline::runOrThrow(const zotero::LocalZoteroClient& local, api::OrvaleClient& orvale,
                                      const std::optional<std::string>& destination, std::stop_token stop) {
  // Each run gets a new number; progress reports of older runs no longer match it.
  const std::uint64_t run = ++shared_->currentRun;
  const std::weak_ptr<Shared> weak = shared_;
  auto publish = [this](Phase phase) { this->publish(std::move(phase)); };
  const api::RetrySleep& sleep = options_.sleep;
  auto service = [&](auto&& call) {
    return api::retryingTransient(api::transientRetryDelays, stoppable(call, stop), stop, sleep);
  };

  publish(Phase::checkingZotero());
  // An unusable Zotero ends the run with its own failed sentence rather than an exception.
  if (auto availability = local.availability(stop); availability != zotero::LocalAPIAvailability::ready) {
    publish(Phase::failed(availabilityStop(availability)));
    return;
  }

  publish(Phase::reading(0, 0));
  // A report applies only while this run is reading: a late one never moves the phase back.
  auto snapshot = local.readLibrary(
      [weak, run](std::int64_t done, std::int64_t total) {
        postToMainThread([weak, run, done, total] {
          auto shared = weak.lock();
          // A report is dropped unless the pipeline still exists, this is still the current run,
          // and the phase is still reading.
          if (shared && shared->currentRun == run && shared->phase.get().kind == Phase::Case::reading)
            shared->phase.set(Phase::reading(done, total));
        });
      },
      stop);

  publish(Phase::staging());
  const std::string owner = options_.owner ? options_.owner() : Installation::identifier();
  auto started = service([&] { return orvale.startLocalImport(owner, destination.value_or("")); });
  service([&] { orvale.stageLocalImport(started.id, snapshot.stageBody); });
  auto hosted = service([&] { return orvale.hostedConnection(); });
  if (!hosted) {
    publish(Phase::failed("This account has no Orvale library to import into yet."));
    return;
  }
  // The first of these that is set: the connection the service returned, then the chosen
  // destination, then the hosted library.
  const std::string statusConnection = !started.connectionId.empty() ? started.connectionId
                                       : destination                 ? *destination
                                                                     : hosted->id;

  while (true) {
    // The wait comes before every status request, the first included, and takes the stop token, so
    // a stop can end the run here.
    sleep(api::RetryDelay(2), stop);
    auto status = service([&] { return orvale.migrationStatus(statusConnection); });
    // A status that matches none of these branches is polled again without publishing anything.
    if (status.status == "queued" || status.status == "running" || status.status == "retrying") {
      publish(Phase::serverWriting(status.currentAction));
    } else if (status.status == "failed") {
      publish(Phase::failed(status.error.empty() ? "The import stopped." : status.error));
      return;
    } else if (status.status == "done") {
      publish(Phase::finished(status.itemsDone, status.filesDone, status.filesTotal, {}));
      return;
    } else if (status.status == "copying_files") {
      // The file phase starts from the service's count of copied files; empty home and temporary
      // folders fall back to the user's home and the system's temporary folder.
      runZoteroFilePhase(ZoteroFilePhaseContext{
          .local = local,
          .orvale = orvale,
          .migrationId = started.id,
          .snapshot = snapshot,
          .filesDone = status.filesDone,
          .home = options_.home.empty() ? std::filesystem::path(g_get_home_dir()) : options_.home,
          .temporaryFolder =
              options_.temporaryFolder.empty() ? std::filesystem::temp_directory_path() : options_.temporaryFolder,
          .collationLocale = options_.collationLocale,
          .sleep = sleep,
          .stop = stop,
          .publish = publish,
      });
      return;
    }
  }
}

void ZoteroImportPipeline::publish(Phase phase) { (*shared_->post)(std::move(phase)); }

void ZoteroImportPipeline::publishFailure(const std::exception_ptr& error) { publish(Phase::failed(describe(error))); }

// For example, an HTTP 403 without a detail message becomes "The server refused the request
// (403).", while 503 becomes the server sentence followed by kNothingLost.
std::string ZoteroImportPipeline::describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::OrvaleAPIError& e) {
    using Case = api::OrvaleAPIError::Case;
    if (e.kind() == Case::http) {
      if (auto message = api::apiDetailMessage(e.detail())) return *message;
      if (e.status() >= 500) return std::string("The server stopped answering. ") + kNothingLost;
      return "The server refused the request (" + std::to_string(e.status()) + ").";
    }
    if (e.kind() == Case::notSignedIn) return "Sign in in the main window first.";
    return e.what();
  } catch (const api::NetworkError& e) {
    return e.userMessage() + " " + kNothingLost;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Something went wrong.";
  }
}

}  // namespace orvale::app
