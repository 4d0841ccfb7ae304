#include "zotero_import/zotero_import_session.hpp"

#include "platform/main_thread.hpp"

namespace orvale::app {

ZoteroImportSession::ZoteroImportSession(Clients clients, std::function<std::optional<std::string>()> consumeDestination,
                                         ZoteroImportPipeline::Options options)
    : clients_(std::move(clients)),
      consumeDestination_(std::move(consumeDestination)),
      pipeline_(std::move(options)),
      self_(std::make_shared<ZoteroImportSession*>(this)) {}

ZoteroImportSession::~ZoteroImportSession() { close(); }

void ZoteroImportSession::requestFromPage() {
  auto destination = consumeDestination_ ? consumeDestination_() : std::nullopt;
  if (running_) {
    queued_ = std::move(destination);
    return;
  }
  start(std::move(destination));
}

void ZoteroImportSession::retry() {
  if (!running_) start(lastDestination_);
}

void ZoteroImportSession::close() {
  queued_.reset();
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  running_ = false;
}

void ZoteroImportSession::start(std::optional<std::string> destination) {
  if (worker_.joinable()) worker_.join();  // the last run has ended; its thread is finishing
  running_ = true;
  ++runsStarted_;
  lastDestination_ = destination;
  std::weak_ptr<ZoteroImportSession*> weak = self_;
  worker_ = std::jthread([this, weak, destination = std::move(destination)](std::stop_token stop) {
    try {
      auto local = clients_.makeLocal();
      auto orvale = clients_.makeOrvale(stop);
      pipeline_.runOrThrow(local, *orvale, destination, stop);
    } catch (...) {
      pipeline_.publishFailure(std::current_exception());
    }
    postToMainThread([weak] {
      if (auto self = weak.lock()) (*self)->runEnded();
    });
  });
}

void ZoteroImportSession::runEnded() {
  running_ = false;
  if (queued_) {
    auto destination = std::move(*queued_);
    queued_.reset();
    start(std::move(destination));
  }
}

}  // namespace orvale::app
