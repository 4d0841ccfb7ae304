/*
 * Wraps a transport or uploader so that each call runs under a token that trips when either the
 * wrapper's own stop or the caller's stop is requested. For each call, EitherStop makes a fresh
 * stop_source and registers a callback on both tokens that requests it.
 */
#include "platform/stopping_transports.hpp"

namespace orvale::app {
namespace {

// A token requested as soon as either of two is.
class EitherStop {
 public:
  // If either token is already stopped, its callback runs inside this constructor, so the combined
  // token starts out stopped.
  EitherStop(std::stop_token first, std::stop_token second)
      : fromFirst_(std::move(first), Forward{&source_}), fromSecond_(std::move(second), Forward{&source_}) {}
  std::stop_token token() const { return source_.get_token(); }

 private:
  struct Forward {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  // Declared before the callbacks, so it exists when they register and is destroyed only after
  // they unregister.
  std::stop_source source_;
  std::stop_callback<Forward> fromFirst_;
  std::stop_callback<Forward> fromSecond_;
};

class StoppingTransport final : public api::HTTPTransport {
 public:
  StoppingTransport(std::shared_ptr<api::HTTPTransport> inner, std::stop_token stop)
      : inner_(std::move(inner)), stop_(std::move(stop)) {}
  api::HTTPReply send(const api::HTTPRequest& request, std::stop_token stop) override {
    // Lives only for this call: once send returns, the callbacks unregister and a later stop no
    // longer reaches this call's token.
    EitherStop either(stop_, std::move(stop));
    return inner_->send(request, either.token());
  }

 private:
  std::shared_ptr<api::HTTPTransport> inner_;
  std::stop_token stop_;
};

class StoppingUploader final : public api::FileUploader {
 public:
  StoppingUploader(std::shared_ptr<api::FileUploader> inner, std::stop_token stop)
      : inner_(std::move(inner)), stop_(std::move(stop)) {}
  api::HTTPReply upload(const api::HTTPRequest& request, const std::filesystem::path& file,
                        std::stop_token stop) override {
    EitherStop either(stop_, std::move(stop));
    return inner_->upload(request, file, either.token());
  }

 private:
  std::shared_ptr<api::FileUploader> inner_;
  std::stop_token stop_;
};

}  // namespace

// Each call makes a new wrapper around the shared inner transport.
std::shared_ptr<api::HTTPTransport> stoppingWith(std::shared_ptr<api::HTTPTransport> transport, std::stop_token stop) {
  return std::make_shared<StoppingTransport>(std::move(transport), std::move(stop));
}

std::shared_ptr<api::FileUploader> stoppingWith(std::shared_ptr<api::FileUploader> uploader, std::stop_token stop) {
  return std::make_shared<StoppingUploader>(std::move(uploader), std::move(stop));
}

}  // namespace orvale::app
