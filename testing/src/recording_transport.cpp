/*
 * A test transport that records every request and answers from a first-in, first-out queue of
 * canned replies or errors. Once the queue is empty, it falls back to a handler. reply and fail
 * append to the queue, and each send consumes one entry in order. The accessors return copies
 * taken under the same mutex.
 */
#include "orvale/testing/recording_transport.hpp"

#include <stdexcept>

namespace orvale::testkit {

void RecordingTransport::reply(int status, std::string body, api::HTTPHeaders headers) {
  std::lock_guard lock(mutex_);
  queue_.push_back({api::HTTPReply{std::move(body), api::HTTPResponse{status, std::move(headers)}}, nullptr});
}

void RecordingTransport::fail(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  queue_.push_back({{}, std::move(error)});
}

void RecordingTransport::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// The request is recorded before anything else, even when the answer is an error or there is none.
// A queued answer wins over the handler. The handler is copied and then called outside the lock,
// so it can call reply, fail or requests without deadlocking. The stop token is ignored.
api::HTTPReply RecordingTransport::send(const api::HTTPRequest& request, std::stop_token) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (!queue_.empty()) {
      Canned next = std::move(queue_.front());
      queue_.pop_front();
      if (next.error) std::rethrow_exception(next.error);
      return next.reply;
    }
    handler = handler_;
  }
  if (!handler) throw std::logic_error("RecordingTransport: no reply queued for " + request.method + " " + request.url);
  return handler(request);
}

std::vector<api::HTTPRequest> RecordingTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RecordingTransport::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

api::HTTPRequest RecordingTransport::lastRequest() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) throw std::logic_error("RecordingTransport: nothing was sent");
  return requests_.back();
}

}  // namespace orvale::testkit
