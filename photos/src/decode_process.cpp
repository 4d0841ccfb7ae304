#include "decode_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "decode_budget.hpp"
#include "descriptor_message.hpp"

namespace orvale::photos::detail {

void reap(pid_t pid, int* status) {
  int ignored = 0;
  while (::waitpid(pid, status ? status : &ignored, 0) < 0 && errno == EINTR) {
  }
}

namespace {

// Idle decoder processes kept for later decodes: as many as decodes run at once in the usual case.
constexpr std::size_t kIdleDecoders = 8;

using Decoder = DecoderProcess;

void endDecoder(Decoder& decoder) {
  ::kill(decoder.pid, SIGKILL);
  decoder.socket.close();
  reap(decoder.pid);
}

}  // namespace

namespace {

class DecoderPool {
 public:
  std::optional<Decoder> take(base::LogSink* log) {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Decoder decoder = std::move(idle_.back());
        idle_.pop_back();
        return decoder;
      }
    }
    return startDecoderProcess(log);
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

bool sendDecodeOrder(int socket, const DecodeOrder& order, int fd, int channel) {
  const int fds[] = {fd, channel};
  return sendWithDescriptors(socket, &order, sizeof order, fds);
}

namespace {

// The reply and the memory file that came with it; none when the socket closed first.
std::optional<DecodeResult> receiveReply(int socket) {
  DecodeResult result;
  base::UniqueFd fds[1];
  const ssize_t got = receiveWithDescriptors(socket, &result.reply, sizeof result.reply, fds);
  result.bytes = std::move(fds[0]);
  if (got != static_cast<ssize_t>(sizeof result.reply)) return std::nullopt;
  return result;
}

}  // namespace

std::string howItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = ::sigdescr_np(WTERMSIG(status));
    return std::string("it was ended by ") + (name ? name : "signal " + std::to_string(WTERMSIG(status)));
  }
  if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
  return "it ended";
}

std::optional<DecodeResult> decodeInDecoder(int fd, const DecodeOrder& given, const std::string& name,
                                            base::LogSink* log, std::stop_token stop) {
  if (stop.stop_requested()) return std::nullopt;
  DecodeOrder order = given;
  base::UniqueFd channel;
  {
    Hold& held = hold();
    std::lock_guard lock(held.mutex);
    if (held.channel.valid()) {
      order.hold = 1;
      order.holdDevice = held.device;
      order.holdInode = held.inode;
      order.holdAt = held.offset;
      order.holdSize = held.size;
      channel = base::UniqueFd(::fcntl(held.channel.get(), F_DUPFD_CLOEXEC, 0));
    }
  }
  auto decoder = decoderPool().take(log);
  if (!decoder) return std::nullopt;
  std::atomic<bool> stopped = false;
  std::optional<DecodeResult> result;
  {
    const pid_t pid = decoder->pid;
    // Until the process is reaped below its id cannot name another process.
    std::stop_callback kill(stop, [pid, &stopped] {
      stopped = true;
      ::kill(pid, SIGKILL);
    });
    if (sendDecodeOrder(decoder->socket.get(), order, fd, channel.get())) result = receiveReply(decoder->socket.get());
  }
  if (result && !stopped) {
    decoderPool().giveBack(std::move(*decoder));
    if (!result->reply.decoded || !result->bytes.valid()) return std::nullopt;
    return result;
  }
  int status = 0;
  ::kill(decoder->pid, SIGKILL);
  decoder->socket.close();
  reap(decoder->pid, &status);
  if (!stopped && log) {
    log->write(base::LogLevel::error, kDecodeLogCategory,
               "No picture of " + name + ": its decoder ended before it was done (" + howItEnded(status) + ")");
  }
  return std::nullopt;
}

std::optional<DecodeResult> decodeInDecoder(std::span<const std::uint8_t> bytes, const DecodeOrder& order,
                                            const std::string& name, base::LogSink* log, std::stop_token stop) {
  base::UniqueFd memory(::memfd_create("orvale-picture", MFD_CLOEXEC));
  if (!memory.valid()) return std::nullopt;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t now = ::write(memory.get(), bytes.data() + written, bytes.size() - written);
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) return std::nullopt;
    written += static_cast<std::size_t>(now);
  }
  return decodeInDecoder(memory.get(), order, name, log, std::move(stop));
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

void holdDecodesAt(const std::string& path, std::int64_t offset, int channel) {
  Hold& held = hold();
  std::lock_guard lock(held.mutex);
  held.channel = base::UniqueFd(channel >= 0 ? ::fcntl(channel, F_DUPFD_CLOEXEC, 0) : -1);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) info = {};
  held.device = info.st_dev;
  held.inode = info.st_ino;
  held.offset = offset;
  held.size = info.st_size;
}

}  // namespace orvale::photos::detail
