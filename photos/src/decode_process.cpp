#include "decode_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

#include "decode_budget.hpp"
#include "decode_reply_check.hpp"
#include "descriptor_message.hpp"
#include "orvale/photos/photo_rotation_service.hpp"

namespace orvale::photos::detail {

namespace {

// Idle decoder processes kept for later decodes: as many as decodes run at once in the usual case.
constexpr std::size_t kIdleDecoders = 8;

using Decoder = DecoderProcess;

}  // namespace

void endDecoder(DecoderProcess& decoder, AfterReap after) {
  ::kill(decoder.pid, SIGKILL);
  decoder.socket.close();
  reapInBackground(decoder.pid, std::move(after));
}

int endDecoderAndWait(DecoderProcess& decoder) {
  int status = 0;
  ::kill(decoder.pid, SIGKILL);
  decoder.socket.close();
  reap(decoder.pid, &status);
  return status;
}

std::string howItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = ::sigdescr_np(WTERMSIG(status));
    return std::string("it was ended by ") + (name ? name : "signal " + std::to_string(WTERMSIG(status)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kDecoderWithoutThreadStatus) return "it cannot start a thread";
  if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
  return "it ended";
}

namespace {

using Log = std::shared_ptr<base::LogSink>;

void tell(const Log& log, base::LogLevel level, const std::string& message) {
  if (log) log->write(level, kDecodeLogCategory, message);
}

// Tells, once the decoder is reaped, how it ended: `what` is the line's start.
AfterReap tellHowItEnded(const Log& log, std::string what) {
  if (!log) return {};
  return {[log, what = std::move(what)](int status) {
            tell(log, base::LogLevel::warning, what + " (" + howItEnded(status) + ")");
          },
          std::nullopt};
}

// Whether an idle decoder can take an order: one that died meanwhile (out of memory, or ended by
// a user) or sent something no order asked for is ended, and the log says so.
bool stillIdle(Decoder& decoder, const Log& log) {
  pollfd idle{decoder.socket.get(), POLLIN | POLLRDHUP, 0};
  if (::poll(&idle, 1, 0) == 0) return true;
  if ((idle.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
    endDecoder(decoder, tellHowItEnded(log, "A decoder ended while it waited for pictures"));
  } else {
    endDecoder(decoder);
    tell(log, base::LogLevel::warning, "A decoder was ended: it sent back an answer that no order asked for");
  }
  return false;
}

class DecoderPool {
 public:
  std::optional<Decoder> take(const Log& log, std::stop_token stop, std::string& lost) {
    while (auto decoder = takeIdle()) {
      if (stillIdle(*decoder, log)) return decoder;
    }
    return startDecoderProcess(log.get(), stop, &lost);
  }

  void giveBack(Decoder decoder) {
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kIdleDecoders) {
        idle_.push_back(std::move(decoder));
        return;
      }
    }
    endDecoder(decoder);
  }

  void endIdle() {
    std::vector<Decoder> idle;
    {
      std::lock_guard lock(mutex_);
      idle.swap(idle_);
    }
    for (auto& decoder : idle) endDecoder(decoder);
  }

 private:
  std::optional<Decoder> takeIdle() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return std::nullopt;
    Decoder decoder = std::move(idle_.back());
    idle_.pop_back();
    return decoder;
  }

  std::mutex mutex_;
  std::vector<Decoder> idle_;
};

// Never destroyed: decodes may still run while the process ends. Idle decoders end by
// themselves once the process is gone and their socket closes.
DecoderPool& decoderPool() {
  static auto* pool = new DecoderPool;
  return *pool;
}

}  // namespace

void endIdleDecoders() { decoderPool().endIdle(); }

namespace {

struct Hold {
  std::mutex mutex;
  base::UniqueFd channel;
  std::int32_t spins = 0;  // DecodeOrder::holdSpins
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

Hold& hold() {
  static auto* held = new Hold;
  return *held;
}

}  // namespace

bool sendDecodeOrder(int socket, const DecodeOrder& order, int fd, int channel, int output) {
  const int fds[] = {fd, channel, output};
  return sendWithDescriptors(socket, &order, sizeof order, fds);
}

namespace {

// The reply and the memory file that came with it (or, for an order whose result was written into
// `output`, that file), with the file's size; none when the socket closed first.
std::optional<DecodeResult> receiveReply(int socket, int output) {
  DecodeResult result;
  base::UniqueFd fds[1];
  const ssize_t got = receiveWithDescriptors(socket, &result.reply, sizeof result.reply, fds);
  result.bytes = output >= 0 ? base::UniqueFd(::fcntl(output, F_DUPFD_CLOEXEC, 0)) : std::move(fds[0]);
  if (got != static_cast<ssize_t>(sizeof result.reply)) return std::nullopt;
  if (result.bytes.valid()) result.size = resultSize(result.bytes.get());
  return result;
}

// An output written from its start: what a decoder that failed wrote before is gone.
bool emptied(int output) { return output < 0 || (::ftruncate(output, 0) == 0 && ::lseek(output, 0, SEEK_SET) == 0); }

// Whether the decoder took the order: it says so before it begins it.
enum class Taken { yes, ended, otherwise };

Taken receiveTaken(int socket, std::uint64_t number) {
  // As large as a reply, so that a reply to an earlier order is read whole, and told apart.
  union {
    OrderTaken taken;
    DecodeReply reply;
  } message{};
  base::UniqueFd fds[1];
  const ssize_t got = receiveWithDescriptors(socket, &message, sizeof message, fds);
  if (got <= 0) return Taken::ended;
  return got == static_cast<ssize_t>(sizeof message.taken) && message.taken.number == number ? Taken::yes
                                                                                             : Taken::otherwise;
}

}  // namespace

namespace {

// The processor time a decode may spend: enough for any photograph many times over (a HEIF
// encoder spent 6 s on each megapixel of noise, a decode of a megapixel takes a fraction of a
// second), so that only a loader that never ends runs out of it.
constexpr std::int64_t kLeastProcessorSeconds = 30;
constexpr std::int64_t kProcessorSecondsPerMegapixel = 2;
constexpr std::int64_t kHeifEncodeSecondsPerMegapixel = 30;

std::atomic<int> processorSecondsForTests = 0;

}  // namespace

std::int32_t processorSecondsFor(const DecodeOrder& order) {
  if (const int seconds = processorSecondsForTests) return seconds;
  const std::int64_t megapixels = std::max<std::int64_t>(order.pixels, 0) / 1'000'000 + 1;
  std::int64_t seconds = kLeastProcessorSeconds + megapixels * kProcessorSecondsPerMegapixel;
  if (order.kind == DecodeKind::rotation &&
      order.renderFormat == static_cast<std::int32_t>(PhotoRotationService::RenderFormat::heif)) {
    seconds += megapixels * kHeifEncodeSecondsPerMegapixel;
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::max()));
}

namespace {

std::atomic<std::uint64_t> lastOrderNumber = 0;

// Tells why the order's picture was lost with the decoder that had it, once that decoder is reaped.
std::function<void(int)> tellPictureLost(const Log& log, const std::string& name, const DecodeOrder& order) {
  if (!log) return {};
  return [log, name, seconds = order.processorSeconds](int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == kDecoderOutOfTimeStatus) {
      tell(log, base::LogLevel::warning,
           "No picture of " + name + ": it cannot be read (its decode took more than " + std::to_string(seconds) +
               " s of processor time)");
    } else {
      tell(log, base::LogLevel::error,
           "No picture of " + name + ": its decoder ended before it was done (" + howItEnded(status) + ")");
    }
  };
}

// Fills in the order's hold, when decodes are held; the hold's channel for the decoder.
base::UniqueFd holdOf(DecodeOrder& order) {
  Hold& held = hold();
  std::lock_guard lock(held.mutex);
  if (!held.channel.valid()) return {};
  order.hold = 1;
  order.holdSpins = held.spins;
  order.holdDevice = held.device;
  order.holdInode = held.inode;
  order.holdAt = held.offset;
  order.holdSize = held.size;
  return base::UniqueFd(::fcntl(held.channel.get(), F_DUPFD_CLOEXEC, 0));
}

}  // namespace

std::optional<DecodeResult> decodeInDecoder(int fd, const DecodeOrder& given, const std::string& name, const Log& log,
                                            std::stop_token stop, std::optional<DecodeLease>& lease, int output) {
  DecodeOrder order = given;
  order.processorSeconds = processorSecondsFor(order);
  const base::UniqueFd channel = holdOf(order);
  // A second decoder gets the order only when the first failed before it could have begun it.
  for (int attempt = 0; attempt < 2 && !stop.stop_requested(); ++attempt) {
    std::string lost;
    auto decoder = decoderPool().take(log, stop, lost);
    if (!decoder) {
      if (!lost.empty()) tell(log, base::LogLevel::error, "No picture of " + name + ": " + lost);
      return std::nullopt;
    }
    // Stopped while it waited for a decoder: the decoder, ready and unused, serves the next.
    if (stop.stop_requested()) {
      decoderPool().giveBack(std::move(*decoder));
      return std::nullopt;
    }
    if (!emptied(output)) {
      const int error = errno;
      decoderPool().giveBack(std::move(*decoder));
      tell(log, base::LogLevel::error,
           "No picture of " + name + ": its rendered edit cannot be written (" + std::strerror(error) + ")");
      return std::nullopt;
    }
    order.number = ++lastOrderNumber;
    std::atomic<bool> stopped = false;
    bool sent = false;
    int sendError = 0;
    Taken taken = Taken::ended;
    std::optional<DecodeResult> result;
    {
      const pid_t pid = decoder->pid;
      // Until the process is handed over to be reaped below, and so until this callback is gone,
      // its id cannot name another process.
      std::stop_callback kill(stop, [pid, &stopped] {
        stopped = true;
        ::kill(pid, SIGKILL);
      });
      sent = sendDecodeOrder(decoder->socket.get(), order, fd, channel.get(), output);
      sendError = sent ? 0 : errno;
      if (sent) taken = receiveTaken(decoder->socket.get(), order.number);
      if (taken == Taken::yes) result = receiveReply(decoder->socket.get(), output);
    }
    // Only a decoder that has gone makes an order fail to reach it.
    if (!sent && !stopped && sendError != EPIPE && sendError != ECONNRESET) {
      decoderPool().giveBack(std::move(*decoder));
      tell(log, base::LogLevel::error,
           "No picture of " + name + ": it cannot be handed to a decoder (" + std::strerror(sendError) + ")");
      return std::nullopt;
    }
    const bool answered = result && result->reply.number == order.number;
    const auto fault = answered && result->reply.decoded ? replyFault(order, *result) : std::nullopt;
    if (answered && !fault && !stopped) {
      decoderPool().giveBack(std::move(*decoder));
      if (result->reply.decoded) return result;
      const DecodeReply& reply = result->reply;
      if (reply.failure[0]) {
        tell(log, base::LogLevel::error,
             "No picture of " + name + ": its decoder " +
                 std::string(reply.failure, strnlen(reply.failure, sizeof reply.failure)));
      }
      return std::nullopt;
    }
    // The decoder is ended, and this decode with it; the process's end, which a loaded machine can
    // take a minute over, is waited for elsewhere. The lease goes with a decoder that had the
    // order: its memory is given back only at its end.
    if (stopped) {
      endDecoder(*decoder, {{}, std::exchange(lease, std::nullopt)});
      return std::nullopt;
    }
    // A decoder can die while its socket stays open for a moment (its other threads still ending):
    // the order it never read is its death, not the picture's.
    if (!sent || taken == Taken::ended) {
      endDecoder(*decoder, tellHowItEnded(log, "A decoder ended before it took an order"));
      continue;
    }
    if (taken == Taken::otherwise || (result && !answered)) {
      endDecoder(*decoder);
      tell(log, base::LogLevel::warning, "A decoder was ended: it sent back an answer to another order");
      continue;
    }
    if (fault) {
      endDecoder(*decoder, {{}, std::exchange(lease, std::nullopt)});
      tell(log, base::LogLevel::error, "No picture of " + name + ": its decoder sent back " + *fault);
      return std::nullopt;
    }
    endDecoder(*decoder, {tellPictureLost(log, name, order), std::exchange(lease, std::nullopt)});
    return std::nullopt;
  }
  if (!stop.stop_requested()) {
    tell(log, base::LogLevel::error, "No picture of " + name + ": two decoders in a row failed before they began it");
  }
  return std::nullopt;
}

std::optional<DecodeResult> decodeInDecoder(std::span<const std::uint8_t> bytes, const DecodeOrder& order,
                                            const std::string& name, const Log& log, std::stop_token stop,
                                            std::optional<DecodeLease>& lease) {
  base::UniqueFd memory(::memfd_create("orvale-picture", MFD_CLOEXEC));
  if (!memory.valid()) return std::nullopt;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t now = ::write(memory.get(), bytes.data() + written, bytes.size() - written);
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) return std::nullopt;
    written += static_cast<std::size_t>(now);
  }
  return decodeInDecoder(memory.get(), order, name, log, std::move(stop), lease);
}

std::int64_t resultSize(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

bool readResultBytes(int fd, std::uint8_t* data, std::int64_t size) {
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, data + done, static_cast<std::size_t>(size - done), done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

void holdDecodesAt(const std::string& path, std::int64_t offset, int channel, bool spin, bool pastTheLimitSignal) {
  Hold& held = hold();
  std::lock_guard lock(held.mutex);
  held.channel = base::UniqueFd(channel >= 0 ? ::fcntl(channel, F_DUPFD_CLOEXEC, 0) : -1);
  held.spins = !spin ? 0 : pastTheLimitSignal ? 2 : 1;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) info = {};
  held.device = info.st_dev;
  held.inode = info.st_ino;
  held.offset = offset;
  held.size = info.st_size;
}

void limitDecodeProcessorTime(int seconds) { processorSecondsForTests = seconds; }

}  // namespace orvale::photos::detail
