/*
 * Records each upload's request and file path, then answers with the current Answer. The Answer is
 * copied under the lock and called outside it, so it can call back into the uploader. The stop
 * token is ignored.
 */
#include "orvale/testing/recording_uploader.hpp"

namespace orvale::testkit {

void RecordingUploader::setAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

api::HTTPReply RecordingUploader::upload(const api::HTTPRequest& request, const std::filesystem::path& file,
                                         std::stop_token) {
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(request, file);
    answer = answer_;
  }
  return answer();
}

std::vector<RecordingUploader::Call> RecordingUploader::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace orvale::testkit
