#include "decode_budget.hpp"

#include <string>

namespace orvale::photos::detail {

DecodeLease::DecodeLease(DecodeLease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
  other.budget_ = nullptr;
}

DecodeLease& DecodeLease::operator=(DecodeLease&& other) noexcept {
  if (this != &other) {
    if (budget_) budget_->release(bytes_);
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

DecodeLease::~DecodeLease() {
  if (budget_) budget_->release(bytes_);
}

std::optional<DecodeLease> DecodeBudget::admit(std::int64_t bytes, std::stop_token stop) {
  if (!withinTotal(bytes)) return std::nullopt;
  std::unique_lock lock(mutex_);
  if (queue_.empty() && used_ + bytes <= total_) {
    used_ += bytes;
    return DecodeLease(this, bytes);
  }
  const auto self = queue_.insert(queue_.end(), bytes);
  const bool admitted = changed_.wait(lock, stop, [&] { return self == queue_.begin() && used_ + bytes <= total_; });
  queue_.erase(self);
  if (admitted) used_ += bytes;
  lock.unlock();
  // The next in line may fit too, or (when this one left) may now be first.
  changed_.notify_all();
  if (!admitted) return std::nullopt;
  return DecodeLease(this, bytes);
}

void DecodeBudget::release(std::int64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
  }
  changed_.notify_all();
}

std::int64_t DecodeBudget::inUse() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t DecodeBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

DecodeBudget& sharedDecodeBudget() {
  // Never destroyed: decodes may still end while the process exits.
  static auto* budget = new DecodeBudget(kDecodeBudgetBytes);
  return *budget;
}

namespace {

std::string mebibytes(std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

}  // namespace

std::optional<DecodeLease> admitDecode(std::int64_t bytes, std::string_view name, base::LogSink* log,
                                       std::stop_token stop) {
  DecodeBudget& budget = sharedDecodeBudget();
  if (!budget.withinTotal(bytes)) {
    if (log) {
      log->write(base::LogLevel::warning, kDecodeLogCategory,
                 "No picture of " + std::string(name) + ": its header asks for " + mebibytes(bytes) +
                     " to decode, more than the " + mebibytes(budget.total()) + " all decodes may hold at once");
    }
    return std::nullopt;
  }
  return budget.admit(bytes, stop);
}

}  // namespace orvale::photos::detail
