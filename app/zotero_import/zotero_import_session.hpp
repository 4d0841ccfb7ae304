#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "orvale/api/client.hpp"
#include "orvale/zotero/local_client.hpp"
#include "zotero_import/zotero_import_pipeline.hpp"

namespace orvale::app {

// The runs of one "Import from Zotero" window (main thread): each run gets new clients and runs
// on a worker; a failure shows as failed(describe(error)). The window remembers the destination
// of its last run, so retries import into the same library; a page request that arrives during
// a run is kept (the latest wins) and started when the run ends. A worker holds the pipeline
// and its clients itself, so closing only asks it to stop: it ends on its own, and the
// application waits for it at quit (waitForBackgroundWork) while it still holds scratch files.
class ZoteroImportSession {
 public:
  struct Clients {
    std::function<zotero::LocalZoteroClient()> makeLocal;
    // The stop token ends the token provider's waits when the window closes.
    std::function<std::unique_ptr<api::OrvaleClient>(std::stop_token)> makeOrvale;
  };

  ZoteroImportSession(Clients clients, std::function<std::optional<std::string>()> consumeDestination,
                      ZoteroImportPipeline::Options options = {});
  ~ZoteroImportSession();
  ZoteroImportSession(const ZoteroImportSession&) = delete;
  ZoteroImportSession& operator=(const ZoteroImportSession&) = delete;

  const Observable<ZoteroImportPhase>& phase() const { return pipeline_->phase(); }
  ZoteroImportPipeline& pipeline() { return *pipeline_; }
  bool running() const { return running_; }
  int runsStarted() const { return runsStarted_; }

  // A request of the page: takes its destination now, and runs it now or after the current run.
  void requestFromPage();
  // "Try again", "Try files needing attention again": the last run's destination once more.
  void retry();
  // The window closes: the run in progress is asked to stop, without waiting for it; nothing
  // starts after this.
  void close();

 private:
  void start(std::optional<std::string> destination);
  void runEnded();

  Clients clients_;
  std::function<std::optional<std::string>()> consumeDestination_;
  std::shared_ptr<ZoteroImportPipeline> pipeline_;
  std::stop_source stop_;
  bool running_ = false;
  bool closed_ = false;
  int runsStarted_ = 0;
  std::optional<std::string> lastDestination_;
  std::optional<std::optional<std::string>> queued_;
  std::shared_ptr<ZoteroImportSession*> self_;
};

}  // namespace orvale::app
