#include "decode_budget.hpp"

#include <string>

namespace orvale::photos::detail {

DecodeLease::DecodeLease(DecodeLease&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_), ticket_(other.ticket_) {
  other.budget_ = nullptr;
}

DecodeLease& DecodeLease::operator=(DecodeLease&& other) noexcept {
  if (this != &other) {
    if (budget_) budget_->release(bytes_, ticket_);
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    ticket_ = other.ticket_;
    other.budget_ = nullptr;
  }
  return *this;
}

DecodeLease::~DecodeLease() {
  if (budget_) budget_->release(bytes_, ticket_);
}

std::optional<DecodeLease> DecodeBudget::admit(std::int64_t bytes, std::stop_token stop) {
  if (!withinTotal(bytes)) return std::nullopt;
  std::unique_lock lock(mutex_);
  const auto self = queue_.insert(queue_.end(), Waiter{nextTicket_++, bytes});
  if (admitWaiters()) changed_.notify_all();
  const bool admitted = changed_.wait(lock, stop, [&] { return self->admitted; });
  const std::uint64_t ticket = self->ticket;
  queue_.erase(self);
  if (!admitted) {
    // Those behind it may now be first, or may pass.
    if (admitWaiters()) changed_.notify_all();
    return std::nullopt;
  }
  return DecodeLease(this, bytes, ticket);
}

bool DecodeBudget::admitWaiters() {
  bool any = false;
  const Waiter* head = nullptr;
  for (Waiter& waiter : queue_) {
    if (waiter.admitted) continue;
    const bool fits = used_ + waiter.bytes <= total_;
    if (!head) {
      if (fits) {
        take(waiter);
        any = true;
      } else {
        head = &waiter;
      }
    } else if (fits && !running_.empty() && *running_.begin() < head->ticket) {
      take(waiter);
      any = true;
    }
  }
  return any;
}

void DecodeBudget::take(Waiter& waiter) {
  waiter.admitted = true;
  used_ += waiter.bytes;
  running_.insert(waiter.ticket);
}

void DecodeBudget::release(std::int64_t bytes, std::uint64_t ticket) {
  bool any = false;
  {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
    running_.erase(ticket);
    any = admitWaiters();
  }
  if (any) changed_.notify_all();
}

std::int64_t DecodeBudget::inUse() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t DecodeBudget::waiting() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Waiter& waiter : queue_) count += waiter.admitted ? 0 : 1;
  return count;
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
