/*
 * Rations the memory that image decodes may hold at the same time. Each request becomes a ticketed
 * Waiter in a first-come queue. admitWaiters admits requests from the front while they fit, and
 * lets a later request pass the first blocked one only while a decode admitted before that one is
 * still running. admit blocks until its waiter is admitted or stopped, while admitLater parks a
 * callback that receives a DecodeLease or nullopt. A lease gives its bytes back through release
 * when destroyed, and release admits whoever now fits. Callbacks always run with the mutex
 * released.
 */
#include "decode_budget.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace orvale::photos::detail {

DecodeLease::DecodeLease(DecodeLease&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_), ticket_(other.ticket_) {
  // A moved-from lease holds no budget, so its destructor releases nothing and each lease's bytes
  // come back exactly once.
  other.budget_ = nullptr;
}

DecodeLease& DecodeLease::operator=(DecodeLease&& other) noexcept {
  if (this != &other) {
    // The bytes this lease already held go back before it takes over the other's.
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
  // A request that fails withinTotal could never be admitted, so it is refused without joining the
  // queue.
  if (!withinTotal(bytes)) return std::nullopt;
  Handoffs handoffs;
  std::unique_lock lock(mutex_);
  const auto self = queue_.insert(queue_.end(), Waiter{nextTicket_++, bytes, false, nullptr});
  if (admitWaiters(handoffs)) changed_.notify_all();
  // This wait returns the predicate's value, so false means stop came before admission.
  const bool admitted = changed_.wait(lock, stop, [&] { return self->admitted; });
  const std::uint64_t ticket = self->ticket;
  // Admitted blocking waiters stay in the queue marked as admitted, so each admit call erases its
  // own waiter whatever the outcome.
  queue_.erase(self);
  // Those behind it may now be first, or may pass.
  if (!admitted && admitWaiters(handoffs)) changed_.notify_all();
  lock.unlock();
  // Parked requests admitted during this call get their leases here, after the unlock.
  handOver(handoffs);
  if (!admitted) return std::nullopt;
  return DecodeLease(this, bytes, ticket);
}

std::uint64_t DecodeBudget::admitLater(std::int64_t bytes, std::stop_token stop, Admitted admitted) {
  auto parked = std::make_shared<Parked>(std::move(admitted));
  const bool fitsAtAll = withinTotal(bytes);
  // Registered before the request can be seen waiting, so that a stop requested from then on
  // finds it in the queue within that request; one requested earlier keeps it out of the queue.
  if (fitsAtAll) {
    // If stop has already been requested, this callback runs at once and finds no waiter to
    // withdraw; the check after queueing then refuses the request.
    parked->onStop.emplace(stop, [this, self = parked.get()] {
      withdrawWhere([self](const Waiter& waiter) { return waiter.parked.get() == self; });
    });
  }
  Handoffs handoffs;
  std::uint64_t ticket = 0;
  // A request over the whole budget is refused through its callback, without ever being queued.
  bool refused = !fitsAtAll, any = false;
  std::function<void()> watch;
  {
    std::lock_guard lock(mutex_);
    ticket = nextTicket_++;
    if (fitsAtAll) {
      queue_.push_back(Waiter{ticket, bytes, false, parked});
      any = admitWaiters(handoffs);
      // An admitted parked request has left the queue: one still at its end waits, unless its
      // stop came before the queue held it.
      if (!queue_.empty() && queue_.back().parked == parked) {
        refused = stop.stop_requested();
        if (refused) {
          queue_.pop_back();
        } else {
          // parkingWatch_ is copied under the mutex but called outside it, and only for a request
          // that is left waiting.
          watch = parkingWatch_;
        }
      }
    }
  }
  if (watch) watch();
  if (any) changed_.notify_all();
  handOver(handoffs);
  if (refused) {
    auto call = std::move(parked->admitted);
    // The callback is moved out before it is called, so it can never run a second time.
    call(std::nullopt);
  }
  return ticket;
}

bool DecodeBudget::withdraw(std::uint64_t ticket) {
  return withdrawWhere([ticket](const Waiter& waiter) { return waiter.ticket == ticket; });
}

bool DecodeBudget::withdrawWhere(const std::function<bool(const Waiter&)>& which) {
  std::shared_ptr<Parked> parked;
  Handoffs handoffs;
  bool any = false;
  {
    std::lock_guard lock(mutex_);
    const auto self = std::find_if(queue_.begin(), queue_.end(), [&](const Waiter& waiter) {
      // Only parked waiters not yet admitted can be withdrawn; a blocking admit is ended by its
      // own stop token instead.
      return !waiter.admitted && waiter.parked && which(waiter);
    });
    // An already admitted, withdrawn or unknown ticket gives false, and no callback runs.
    if (self == queue_.end()) return false;
    parked = std::move(self->parked);
    queue_.erase(self);
    any = admitWaiters(handoffs);
  }
  if (any) changed_.notify_all();
  handOver(handoffs);
  auto call = std::move(parked->admitted);
  call(std::nullopt);
  return true;
}

bool DecodeBudget::admitWaiters(Handoffs& handoffs) {
  bool any = false;
  const Waiter* head = nullptr;
  for (auto it = queue_.begin(); it != queue_.end();) {
    Waiter& waiter = *it;
    bool admitNow = false;
    if (!waiter.admitted) {
      const bool fits = used_ + waiter.bytes <= total_;
      if (!head) {
        admitNow = fits;
        if (!fits) head = &waiter;
      } else {
        // For example, with total 100 and queue A 60, B 50, C 30: A is admitted (used 60), B does
        // not fit and becomes head, and C fits (90). C passes only while a ticket older than B's,
        // here A's, is still running.
        admitNow = fits && !running_.empty() && *running_.begin() < head->ticket;
      }
    }
    if (!admitNow) {
      ++it;
      continue;
    }
    take(waiter);
    if (waiter.parked) {
      handoffs.emplace_back(std::move(waiter.parked), DecodeLease(this, waiter.bytes, waiter.ticket));
      // Parked waiters leave the queue as soon as they are admitted, and their lease goes into
      // handoffs.
      it = queue_.erase(it);
    } else {
      // Only blocking admissions count, since those are the ones whose threads need notify_all.
      any = true;
      ++it;
    }
  }
  return any;
}

void DecodeBudget::take(Waiter& waiter) {
  waiter.admitted = true;
  used_ += waiter.bytes;
  running_.insert(waiter.ticket);
}

void DecodeBudget::handOver(Handoffs& handoffs) {
  for (auto& [parked, lease] : handoffs) {
    auto call = std::move(parked->admitted);
    call(std::move(lease));
  }
  handoffs.clear();
}

void DecodeBudget::release(std::int64_t bytes, std::uint64_t ticket) {
  Handoffs handoffs;
  bool any = false;
  {
    std::lock_guard lock(mutex_);
    // Dropping the ticket from running_ can end the permission for later requests to pass the
    // blocked head.
    used_ -= bytes;
    running_.erase(ticket);
    any = admitWaiters(handoffs);
  }
  if (any) changed_.notify_all();
  handOver(handoffs);
}

void DecodeBudget::resize(std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  // Resizing admits no one by itself; waiters are looked at again at the next admit, release or
  // withdrawal.
  total_ = bytes;
}

void DecodeBudget::watchParking(std::function<void()> parking) {
  std::lock_guard lock(mutex_);
  parkingWatch_ = std::move(parking);
}

std::int64_t DecodeBudget::inUse() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t DecodeBudget::waiting() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  // Admitted blocking waiters that are still in the queue are not counted.
  for (const Waiter& waiter : queue_) count += waiter.admitted ? 0 : 1;
  return count;
}

DecodeBudget& sharedDecodeBudget() {
  // Never destroyed: decodes may still end while the process exits.
  static auto* budget = new DecodeBudget(kDecodeBudgetBytes);
  return *budget;
}

namespace {

// Rounds up to whole mebibytes: 1 byte gives "1 MiB" and 1'048'577 bytes give "2 MiB".
std::string mebibytes(std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

}  // namespace

bool decodeFitsBudget(std::int64_t bytes, std::string_view name, base::LogSink* log) {
  const DecodeBudget& budget = sharedDecodeBudget();
  if (!budget.withinTotal(bytes)) {
    if (log) {
      log->write(base::LogLevel::warning, kDecodeLogCategory,
                 "No picture of " + std::string(name) + ": its header asks for " + mebibytes(bytes) +
                     " to decode, more than the " + mebibytes(budget.total()) + " all decodes may hold at once");
    }
    return false;
  }
  return true;
}

std::optional<std::int64_t> decodeRequest(std::int64_t working, std::int64_t bytes, std::string_view name,
                                          base::LogSink* log) {
  if (!decodeFitsBudget(working, name, log)) return std::nullopt;
  // The request is at least the working size and at most largestLease. For example, working 10 MiB
  // with bytes 4 MiB asks for 10 MiB.
  return std::min(std::max(bytes, working), sharedDecodeBudget().largestLease());
}

std::optional<DecodeLease> admitDecodeRequest(const std::optional<std::int64_t>& asked, std::stop_token stop) {
  // A request decodeRequest already refused gets no lease and never joins the queue.
  if (!asked) return std::nullopt;
  return sharedDecodeBudget().admit(*asked, std::move(stop));
}

std::optional<DecodeLease> admitDecode(std::int64_t bytes, std::string_view name, base::LogSink* log,
                                       std::stop_token stop) {
  if (!decodeFitsBudget(bytes, name, log)) return std::nullopt;
  return sharedDecodeBudget().admit(bytes, stop);
}

}  // namespace orvale::photos::detail
