#pragma once

namespace orvale::base {

// Owns an open file descriptor and closes it when it goes away. Move-only; -1 means none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Hands the descriptor over to the caller, who closes it.
  int release();
  // Closes now and reports the close's errno (0 on success, and when there was nothing to close).
  int close();

 private:
  int fd_ = -1;
};

}  // namespace orvale::base
