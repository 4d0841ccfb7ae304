#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "orvale/api/client.hpp"
#include "orvale/api/retry.hpp"
#include "orvale/zotero/local_client.hpp"
#include "platform/observable.hpp"
#include "zotero_import/zotero_import_phase.hpp"

namespace orvale::app {

// Imports the user's local Zotero library into the service and publishes its progress as
// `phase`. The object and `phase` belong to the main thread; runOrThrow() blocks and runs on a
// worker, posting every phase change to the main thread in order.
class ZoteroImportPipeline {
 public:
  using Phase = ZoteroImportPhase;

  struct Options {
    // The waits between status requests and of the retry helpers.
    api::RetrySleep sleep = api::sleepCancellably;
    // The installation id that owns the local import; called on the worker (it touches the disk).
    std::function<std::string()> owner;
    // Where locate() looks for Zotero's data directory; the user's home folder when empty.
    std::filesystem::path home{};
    // Where the run's scratch folder is made; the temporary folder when empty.
    std::filesystem::path temporaryFolder{};
    // The ICU locale issues are sorted for; the default locale when empty.
    std::string collationLocale{};
  };

  explicit ZoteroImportPipeline(Options options);
  ZoteroImportPipeline();
  ~ZoteroImportPipeline();
  ZoteroImportPipeline(const ZoteroImportPipeline&) = delete;
  ZoteroImportPipeline& operator=(const ZoteroImportPipeline&) = delete;

  // Main thread only.
  const Observable<Phase>& phase() const;

  // One run (worker thread). Returns when the run ends with finished or with a failed sentence of
  // its own; throws the error of a call it does not handle, leaving the phase as it was. The
  // caller then shows failed(describe(error)). A stop request ends the run at its next wait or
  // request, and while it prepares a file (between read chunks and archiving steps), with
  // api::NetworkError (cancelled).
  void runOrThrow(const zotero::LocalZoteroClient& local, api::OrvaleClient& orvale,
                  const std::optional<std::string>& destination, std::stop_token stop = {});

  // Posts a phase after those the run has posted (worker thread).
  void publish(Phase phase);
  // Posts failed(describe(error)) after the phases the run has posted (worker thread).
  void publishFailure(const std::exception_ptr& error);

  // One user sentence for an error that ended a run (also used for per-file reasons).
  static std::string describe(const std::exception_ptr& error);

  struct Shared;

 private:
  Options options_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvale::app
