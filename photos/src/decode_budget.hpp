#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "orvale/base/logger.hpp"

namespace orvale::photos::detail {

inline constexpr std::string_view kDecodeLogCategory = "decode";

// What all decodes of pictures may hold at once (thumbnails, full images, export previews,
// rotations). A whole 48-megapixel progressive photograph with full-resolution colour holds
// 288 MB of coefficients, and 432 MB with its decoded pixels for a rotation; a baseline decode at
// the pixel cap holds 1.5 GB of pixels for a rotation. Files whose headers claim more than this
// (a few kilobytes can claim a 2.9 GB coefficient buffer) give no picture.
inline constexpr std::int64_t kDecodeBudgetBytes = std::int64_t{1536} * 1024 * 1024;
// The share of the budget no single decode may take, kept for the small ones (ordinary thumbnails
// and export previews, a few megabytes each) beside the largest: a quarter of it.
inline constexpr std::int64_t kSmallDecodesShareDivisor = 4;

class DecodeBudget;

// Memory admitted for one decode, given back when the lease goes.
class DecodeLease {
 public:
  DecodeLease(DecodeLease&& other) noexcept;
  DecodeLease& operator=(DecodeLease&& other) noexcept;
  DecodeLease(const DecodeLease&) = delete;
  DecodeLease& operator=(const DecodeLease&) = delete;
  ~DecodeLease();

  std::int64_t bytes() const { return bytes_; }

 private:
  friend class DecodeBudget;
  DecodeLease(DecodeBudget* budget, std::int64_t bytes, std::uint64_t ticket)
      : budget_(budget), bytes_(bytes), ticket_(ticket) {}
  DecodeBudget* budget_;
  std::int64_t bytes_;
  std::uint64_t ticket_;  // its place in arrival order
};

// Memory shared by decodes that run at once. Decodes are admitted in arrival order while their
// estimates fit beside those already running. The first that does not fit waits for what is given
// back; while decodes that came before it still run (so it waits for older work anyway), later
// ones that fit go past it, in their own arrival order, and a small picture is never held back by
// a large one. Once every older decode has ended nothing more passes: the waiting one waits only
// for those that passed it, and so runs, alone at worst. One larger than the whole budget is
// never admitted.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::int64_t totalBytes) : total_(totalBytes) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  std::int64_t total() const { return total_; }
  bool withinTotal(std::int64_t bytes) const { return bytes >= 0 && bytes <= total_; }
  // The most one decode is counted at: the budget less the small decodes' share.
  std::int64_t largestLease() const { return total_ - total_ / kSmallDecodesShareDivisor; }
  // For tests: the budget holds `bytes` in all from now on; only while no decode holds or waits for
  // any of it.
  void resize(std::int64_t bytes);
  // For tests: runs on the thread of each admitLater() whose request waits, as soon as others can
  // see it waiting; none with {}.
  void watchParking(std::function<void()> parking);

  // A lease once `bytes` are admitted; none at once when they exceed the whole budget, or when
  // stop is requested while waiting.
  std::optional<DecodeLease> admit(std::int64_t bytes, std::stop_token stop);

  // Called once: with the lease when the bytes are admitted, with none when they never will be.
  using Admitted = std::function<void(std::optional<DecodeLease>)>;
  // The same admission without a thread that waits for it, so that a request which must wait for
  // memory holds nothing else meanwhile (a worker, a place at a gate). `admitted` runs on this
  // thread before the call returns when the bytes fit at once, or exceed the whole budget, or stop
  // was requested already; otherwise the request waits in the queue among those of admit(), by the
  // same rules, and `admitted` runs on the thread that gives back the memory which lets it in, or
  // with none on the thread that requests stop (the request leaves the queue at once). The
  // returned ticket names the request for withdraw().
  std::uint64_t admitLater(std::int64_t bytes, std::stop_token stop, Admitted admitted);
  // Takes a request of admitLater() out of the queue and calls its `admitted` with none, on this
  // thread; false when it was no longer waiting (admitted or withdrawn already).
  bool withdraw(std::uint64_t ticket);

  std::int64_t inUse() const;
  std::size_t waiting() const;

 private:
  friend class DecodeLease;
  // What a request of admitLater() leaves in the queue: whom to call, and the stop that
  // withdraws it while it waits.
  struct Parked {
    explicit Parked(Admitted call) : admitted(std::move(call)) {}
    Admitted admitted;
    std::optional<std::stop_callback<std::function<void()>>> onStop;
  };
  struct Waiter {
    std::uint64_t ticket;
    std::int64_t bytes;
    bool admitted = false;
    std::shared_ptr<Parked> parked;  // none for a thread waiting in admit()
  };
  // Parked requests admitted under the lock, to be called once it is let go.
  using Handoffs = std::vector<std::pair<std::shared_ptr<Parked>, DecodeLease>>;

  void release(std::int64_t bytes, std::uint64_t ticket);
  // withdraw() of the first parked request still waiting for which `which` holds.
  bool withdrawWhere(const std::function<bool(const Waiter&)>& which);
  // Admits every waiter the rules let in now; true when a thread waiting in admit() was. Parked
  // requests admitted leave the queue into handoffs.
  bool admitWaiters(Handoffs& handoffs);
  void take(Waiter& waiter);
  static void handOver(Handoffs& handoffs);

  std::atomic<std::int64_t> total_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::int64_t used_ = 0;
  std::uint64_t nextTicket_ = 0;
  std::set<std::uint64_t> running_;  // the tickets of the leases held
  std::list<Waiter> queue_;          // in arrival order
  std::function<void()> parkingWatch_;
};

// The one budget every decode of this process shares.
DecodeBudget& sharedDecodeBudget();

// Admits a decode of `bytes` into the shared budget for the picture of `name`. One that exceeds
// the whole budget is refused with one line in the log (when there is one).
std::optional<DecodeLease> admitDecode(std::int64_t bytes, std::string_view name, base::LogSink* log,
                                       std::stop_token stop = {});
// Whether a decode of `bytes` can ever be admitted into the shared budget; when it cannot, the
// refusal is logged as admitDecode() logs it.
bool decodeFitsBudget(std::int64_t bytes, std::string_view name, base::LogSink* log);

// What a decode asks of the shared budget when its loader works in `working` bytes and it holds
// `bytes` in all (with what it keeps of the picture, renders from it and hands over in memory
// files). None when the loader alone exceeds the whole budget: no use of such a file gets a
// picture, and the refusal is logged as decodeFitsBudget() logs it. Otherwise `bytes`, or the
// budget's largest lease when they exceed it: a picture the program shows is never refused a
// larger use of it (a full image, a rotation), and while that use runs, small decodes go on in the
// share of the budget it leaves them. Such a use may hold more than it is counted at, up to the
// whole budget: all decodes together hold at most the budget and that share.
std::optional<std::int64_t> decodeRequest(std::int64_t working, std::int64_t bytes, std::string_view name,
                                          base::LogSink* log);
// Admits what decodeRequest() asked for into the shared budget; none when it asked for nothing.
std::optional<DecodeLease> admitDecodeRequest(const std::optional<std::int64_t>& asked, std::stop_token stop);

}  // namespace orvale::photos::detail
