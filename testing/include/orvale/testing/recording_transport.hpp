#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "orvale/api/transport.hpp"

namespace orvale::testkit {

// An HTTPTransport that answers from a queue of canned replies (then from a handler, if one is
// set) and records every request it was asked to send. Answers come at once, so the stop token
// is not looked at.
class RecordingTransport : public api::HTTPTransport {
 public:
  using Handler = std::function<api::HTTPReply(const api::HTTPRequest&)>;

  void reply(int status, std::string body = {}, api::HTTPHeaders headers = {});
  void fail(std::exception_ptr error);
  template <class E>
  void fail(E error) {
    fail(std::make_exception_ptr(std::move(error)));
  }
  void setHandler(Handler handler);

  api::HTTPReply send(const api::HTTPRequest& request, std::stop_token stop) override;

  std::vector<api::HTTPRequest> requests() const;
  std::size_t requestCount() const;
  // Throws std::logic_error when nothing was sent.
  api::HTTPRequest lastRequest() const;

 private:
  struct Canned {
    api::HTTPReply reply;
    std::exception_ptr error;
  };
  mutable std::mutex mutex_;
  std::deque<Canned> queue_;
  Handler handler_;
  std::vector<api::HTTPRequest> requests_;
};

}  // namespace orvale::testkit
