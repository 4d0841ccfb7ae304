#include "orvale/base/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace orvale::base {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Linux frees the descriptor even when close reports an error, so it is never retried.
  const int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

}  // namespace orvale::base
