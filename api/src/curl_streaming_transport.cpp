#include "orvale/api/curl_streaming_transport.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "curl_support.hpp"

namespace orvale::api {

namespace {

// How much of the body may wait for the consumer before the transfer pauses; the socket's own
// buffers then hold the sender back.
constexpr std::size_t kBufferedBodyBytes = 1 << 20;

// A head that curl answers itself (an interim 1xx, a redirect it follows) is not the reply.
bool isFinalHead(const HTTPResponse& response) {
  if (response.status < 200) return false;
  return !(response.status >= 300 && response.status <= 399 && response.headers.contains("Location"));
}

// One watched transfer, driven by a producer thread. The consumer side waits on `changed`; the
// consumer going away and the caller's stop token both stop the transfer through `cancel_`.
class Transfer {
 public:
  Transfer(const HTTPRequest& request, std::stop_token stop) : request_(request) {
    easy_ = detail::newEasyHandle();
    headers_ = detail::configureRequest(easy_.get(), request_, head_, errorBuffer_);
    curl_easy_setopt(easy_.get(), CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy_.get(), CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, this);
    // A stream's connection is closed when the stream ends rather than kept for other requests,
    // so the server can let go of it at once.
    curl_easy_setopt(easy_.get(), CURLOPT_FORBID_REUSE, 1L);
    detail::setRequestBody(easy_.get(), request_);
    stopCallback_.emplace(stop, Canceller{&cancel_});
    producer_ = std::thread([this] { run(); });
  }

  ~Transfer() {
    stopCallback_.reset();  // no cancellation can run from here on
    cancel_.request_stop();
    producer_.join();
  }

  // Blocks until the final head has arrived; throws the failure that came first.
  HTTPResponse waitForHead() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return headReady_ || finished_; });
    if (!headReady_ && error_) std::rethrow_exception(error_);
    detail::requireHTTPStatus(response_.status);
    return response_;
  }

  std::optional<std::string> nextChunk() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !chunks_.empty() || finished_; });
    if (!chunks_.empty()) {
      std::string chunk = std::move(chunks_.front());
      chunks_.pop_front();
      // Whatever else has arrived goes along, so a slow consumer catches up in one call.
      while (!chunks_.empty()) {
        chunk += chunks_.front();
        chunks_.pop_front();
      }
      bufferedBytes_ = 0;
      if (std::exchange(paused_, false)) pause_.resume();
      return chunk;
    }
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
  }

 private:
  struct Canceller {
    std::stop_source* cancel;
    void operator()() const noexcept { cancel->request_stop(); }
  };

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    size_t taken = detail::ResponseHead::onHeader(data, size, count, &transfer->head_);
    if (transfer->head_.complete && isFinalHead(transfer->head_.response)) {
      {
        std::lock_guard lock(transfer->mutex_);
        transfer->response_ = transfer->head_.response;
        transfer->headReady_ = true;
      }
      transfer->changed_.notify_all();
    }
    return taken;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    {
      std::lock_guard lock(transfer->mutex_);
      if (transfer->bufferedBytes_ >= kBufferedBodyBytes) {
        // libcurl keeps these bytes and hands them over again once the pause is lifted.
        transfer->paused_ = true;
        transfer->pause_.pausing();
        return CURL_WRITEFUNC_PAUSE;
      }
      transfer->chunks_.emplace_back(data, size * count);
      transfer->bufferedBytes_ += size * count;
    }
    transfer->changed_.notify_all();
    return size * count;
  }

  void finish(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (!headReady_ && !error) {
        // A reply whose head never looked final (curl gave up following it): take what came.
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        response_ = head_.response;
        response_.status = static_cast<int>(status);
        headReady_ = true;
      }
      finished_ = true;
      error_ = std::move(error);
    }
    changed_.notify_all();
  }

  void run() {
    std::exception_ptr error;
    try {
      CURLcode code = detail::performWatched(easy_.get(), request_.timeout, cancel_.get_token(), &pause_);
      if (code != CURLE_OK) error = std::make_exception_ptr(detail::networkErrorFor(code, errorBuffer_, request_));
    } catch (...) {
      error = std::current_exception();
    }
    finish(std::move(error));
  }

  const HTTPRequest request_;  // the body must outlive the transfer
  detail::CurlEasy easy_;
  detail::CurlHeaderList headers_;
  detail::ResponseHead head_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  std::stop_source cancel_;

  std::mutex mutex_;
  std::condition_variable changed_;
  HTTPResponse response_;
  bool headReady_ = false;
  std::deque<std::string> chunks_;
  std::size_t bufferedBytes_ = 0;
  bool paused_ = false;
  detail::ReceivePause pause_;
  bool finished_ = false;
  std::exception_ptr error_;

  std::thread producer_;
  std::optional<std::stop_callback<Canceller>> stopCallback_;
};

class CurlByteStream : public ByteStream {
 public:
  explicit CurlByteStream(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
  std::optional<std::string> next() override { return transfer_->nextChunk(); }

 private:
  std::unique_ptr<Transfer> transfer_;
};

}  // namespace

StreamingReply CurlStreamingTransport::stream(const HTTPRequest& request, std::stop_token stop) {
  auto transfer = std::make_unique<Transfer>(request, std::move(stop));
  HTTPResponse response = transfer->waitForHead();
  return StreamingReply{std::make_unique<CurlByteStream>(std::move(transfer)), std::move(response)};
}

}  // namespace orvale::api
