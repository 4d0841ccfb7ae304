#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "orvale/api/file_uploader.hpp"

namespace orvale::testkit {

// A FileUploader that records what it is asked to send and answers from a handler: 200 with an
// empty body unless the test sets another (which may also throw).
class RecordingUploader : public api::FileUploader {
 public:
  using Call = std::pair<api::HTTPRequest, std::filesystem::path>;
  using Answer = std::function<api::HTTPReply()>;

  void setAnswer(Answer answer);

  api::HTTPReply upload(const api::HTTPRequest& request, const std::filesystem::path& file,
                        std::stop_token stop) override;

  std::vector<Call> calls() const;

 private:
  mutable std::mutex mutex_;
  Answer answer_ = [] { return api::HTTPReply{"", {200, {}}}; };
  std::vector<Call> calls_;
};

}  // namespace orvale::testkit
