#pragma once

namespace orvale::photos::detail {

// Streams everything from source to destination (both open descriptors). Returns 0, or the
// errno of the failure.
int copyAll(int source, int destination);

// Closes a descriptor when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close's errno (0 on success).
  int close();

 private:
  int fd_;
};

}  // namespace orvale::photos::detail
