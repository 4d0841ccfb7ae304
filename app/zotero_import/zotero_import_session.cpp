/*
 * Starts import runs on a background thread, one at a time, over a pipeline it shares with the
 * worker. A request made while a run is going is queued; only the latest is kept and it starts
 * when the run ends. close requests a stop and drops the queue. The worker reaches the session
 * only through a weak pointer, so a session destroyed first is left alone.
 */
#include "zotero_import/zotero_import_session.hpp"

#include "platform/background.hpp"

namespace orvale::app {

ZoteroImportSession::ZoteroImportSession(Clients clients,
                                         std::function<std::optional<std::string>()> consumeDestination,
                                         ZoteroImportPipeline::Options options)
    : clients_(std::move(clients)),
      consumeDestination_(std::move(consumeDestination)),
      pipeline_(std::make_shared<ZoteroImportPipeline>(std::move(options))),
      self_(std::make_shared<ZoteroImportSession*>(this)) {}

ZoteroImportSession::~ZoteroImportSession() { close(); }

void ZoteroImportSession::requestFromPage() {
  if (closed_) return;
  auto destination = consumeDestination_ ? consumeDestination_() : std::nullopt;
  if (running_) {
    // A newer request replaces an older queued one.
    queued_ = std::move(destination);
    return;
  }
  start(std::move(destination));
}

void ZoteroImportSession::retry() {
  if (!running_ && !closed_) start(lastDestination_);
}

void ZoteroImportSession::close() {
  closed_ = true;
  queued_.reset();
  stop_.request_stop();
  running_ = false;
}

void ZoteroImportSession::start(std::optional<std::string> destination) {
  running_ = true;
  ++runsStarted_;
  lastDestination_ = destination;
  // A requested stop cannot be withdrawn, so each run gets a new stop source.
  stop_ = std::stop_source();
  // The worker touches only what it holds: the session may be gone before it ends.
  runOffMainThread([clients = clients_, pipeline = pipeline_, stop = stop_.get_token(), weak = std::weak_ptr(self_),
                    destination = std::move(destination)]() -> std::function<void()> {
    try {
      auto local = clients.makeLocal();
      auto orvale = clients.makeOrvale(stop);
      pipeline->runOrThrow(local, *orvale, destination, stop);
    } catch (...) {
      // The failure is posted after the phases the run already posted.
      pipeline->publishFailure(std::current_exception());
    }
    return [weak] {
      // Does nothing once the session is destroyed, because self_ dies with it.
      if (auto self = weak.lock()) (*self)->runEnded();
    };
  });
}

void ZoteroImportSession::runEnded() {
  if (closed_) return;
  running_ = false;
  // The queued destination is cleared before start, so it runs once.
  if (queued_) {
    auto destination = std::move(*queued_);
    queued_.reset();
    start(std::move(destination));
  }
}

}  // namespace orvale::app
