#include "orvale/api/curl_streaming_transport.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "curl_support.hpp"

namespace orvale::api {

namespace {

// A head that curl answers itself (an interim 1xx, a redirect it follows) is not the reply.
bool isFinalHead(const HTTPResponse& response) {
  if (response.status < 200) return false;
  return !(response.status >= 300 && response.status <= 399 && response.headers.contains("Location"));
}

// One transfer on its own multi handle, driven by a producer thread. The consumer side waits on
// `changed`; cancellation (consumer gone, stop token) wakes the producer with curl_multi_wakeup.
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
    multi_ = curl_multi_init();
    if (!multi_) throw std::bad_alloc();
    curl_multi_add_handle(multi_, easy_.get());
    producer_ = std::thread([this] { run(); });
    stopCallback_.emplace(stop, Canceller{this});
  }

  ~Transfer() {
    stopCallback_.reset();  // no cancellation can run from here on
    cancel();
    producer_.join();
    curl_multi_cleanup(multi_);
  }

  // Blocks until the final head has arrived; throws the failure that came first.
  HTTPResponse waitForHead() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return headReady_ || finished_; });
    if (!headReady_ && error_) std::rethrow_exception(error_);
    if (response_.status == 0) throw OrvaleAPIError::transport("non-HTTP response");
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
      return chunk;
    }
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
  }

 private:
  struct Canceller {
    Transfer* transfer;
    void operator()() const noexcept { transfer->cancel(); }
  };

  void cancel() noexcept {
    cancelled_.store(true);
    curl_multi_wakeup(multi_);
  }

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
    if (transfer->cancelled_.load()) return 0;  // ends the transfer with a write error
    {
      std::lock_guard lock(transfer->mutex_);
      transfer->chunks_.emplace_back(data, size * count);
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
      while (true) {
        if (cancelled_.load()) {
          error = std::make_exception_ptr(NetworkError(NetworkErrorCode::cancelled));
          break;
        }
        int running = 0;
        CURLMcode code = curl_multi_perform(multi_, &running);
        if (code != CURLM_OK) {
          error = std::make_exception_ptr(NetworkError(NetworkErrorCode::unknown, curl_multi_strerror(code)));
          break;
        }
        int queued = 0;
        bool done = false;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
          if (message->msg != CURLMSG_DONE) continue;
          done = true;
          CURLcode result = message->data.result;
          if (cancelled_.load()) {
            error = std::make_exception_ptr(NetworkError(NetworkErrorCode::cancelled));
          } else if (result != CURLE_OK) {
            error = std::make_exception_ptr(detail::networkErrorFor(result, errorBuffer_));
          }
        }
        if (done) break;
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      }
    } catch (...) {
      error = std::current_exception();
    }
    // Removing an unfinished transfer closes its connection, so the server sees it go.
    curl_multi_remove_handle(multi_, easy_.get());
    finish(std::move(error));
  }

  const HTTPRequest request_;  // the body must outlive the transfer
  detail::CurlEasy easy_;
  detail::CurlHeaderList headers_;
  detail::ResponseHead head_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  CURLM* multi_ = nullptr;
  std::atomic<bool> cancelled_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  HTTPResponse response_;
  bool headReady_ = false;
  std::deque<std::string> chunks_;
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
