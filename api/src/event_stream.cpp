#include "orvale/api/event_stream.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "non_http_response.hpp"
#include "orvale/api/client.hpp"
#include "orvale/base/utf8.hpp"
#include "reply_refusal.hpp"
#include "text_scan.hpp"

namespace orvale::api {

namespace {

constexpr std::size_t kRefusalBodyLimit = 65536;
// Frames up to this size are copied out and the buffer kept for the next; a larger one leaves
// with the buffer, so that a stream of small frames does not hold on to a large one.
constexpr std::size_t kReusedBufferBytes = 1 << 20;
// A frame under way that outgrows this gets room for 16 MiB at once, then twice its room each
// time it outgrows that, up to its stream's cap.
constexpr std::size_t kLargeFrameBytes = 64 << 10;
constexpr std::size_t kFirstLargeFrameRoom = (16 << 20) + 1;
// The bytes split at once: the line ends noted for them stay a small, fixed amount of memory
// however short the lines of a large chunk are.
constexpr std::size_t kSplitPieceBytes = 64 << 10;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// How far the producer may run ahead of the consumer. A frame is always let in when the queue
// is empty, so one frame of the largest size still passes.
constexpr std::size_t kQueuedFrameLimit = 256;
constexpr std::size_t kQueuedByteLimit = 4 << 20;

// A frame's line ends noted for feedRaw() at most; a frame of more lines has its lines found
// again by the parser, so that a frame of many short lines costs no more memory than its text.
constexpr std::size_t kNotedLineEnds = 256;

}  // namespace

void EventFrameSplitter::frameTooLarge() {
  const bool mebibytes = maximumFrameBytes_ % (1 << 20) == 0;
  const std::string reason = "An event of the stream is larger than " +
                             std::to_string(mebibytes ? maximumFrameBytes_ >> 20 : maximumFrameBytes_) +
                             (mebibytes ? " MiB." : " bytes.");
  // Noted once; a caller that feeds on after the refusal gets it again without a new log line.
  if (!std::exchange(failed_, true)) detail::refuseReply(reason);
  throw OrvaleAPIError::sizeRefusal(reason);
}

// ---- Splitting ----------------------------------------------------------------------------

void EventFrameSplitter::reserveFor(std::size_t more) {
  const std::size_t needed = pending_.size() + more;
  if (needed > maximumFrameBytes_ + 1) frameTooLarge();
  // Moved once to 16 MiB rather than at each doubling (which would copy a large frame's first
  // MiB twice over); only the pages written are ever touched.
  if (needed > pending_.capacity() && needed > kLargeFrameBytes)
    pending_.reserve(
        std::min(maximumFrameBytes_ + 1, std::max({needed, kFirstLargeFrameRoom, 2 * pending_.capacity()})));
}

template <bool Raw>
void EventFrameSplitter::appendBytes(std::string_view bytes) {
  reserveFor(bytes.size());
  pending_.append(bytes);
  if constexpr (!Raw) {
    // Checked while the bytes are still in cache, up to a character that may go on in the next
    // bytes; a frame of many pieces is then never read again as a whole.
    const std::size_t checkable = detail::lengthBeforeUnfinishedSequence(pending_);
    if (checkable > checkedLength_) {
      if (!base::isValidUTF8(std::string_view(pending_).substr(checkedLength_, checkable - checkedLength_)))
        pendingIllFormed_ = true;
      checkedLength_ = checkable;
    }
  }
}

bool EventFrameSplitter::pendingWellFormed() const {
  return !pendingIllFormed_ && base::isValidUTF8(std::string_view(pending_).substr(checkedLength_));
}

void EventFrameSplitter::clearPending() {
  pending_.clear();
  checkedLength_ = 0;
  pendingIllFormed_ = false;
}

template <bool Raw, class Text>
void EventFrameSplitter::deliver(Text&& frame, bool wellFormed, const Output& out) {
  nonASCII_ = false;
  if constexpr (Raw) {
    if (!frame.empty()) {
      if (frame.size() > maximumFrameBytes_) frameTooLarge();
      out.frames.emplace_back(std::forward<Text>(frame));
      if (frameLineEnds_.size() > kNotedLineEnds) {
        out.lineEnds->push_back(kLinesNotNoted);
      } else {
        out.lineEnds->push_back(frameLineEnds_.size());
        out.lineEnds->insert(out.lineEnds->end(), frameLineEnds_.begin(), frameLineEnds_.end());
      }
    }
    frameLineEnds_.clear();
  } else {
    if (frame.empty()) return;
    if (frame.size() > maximumFrameBytes_) frameTooLarge();
    std::string& delivered = out.frames.emplace_back(std::forward<Text>(frame));
    if (!wellFormed) delivered = base::decodeUTF8Lossy(delivered);
  }
}

void EventFrameSplitter::feed(std::string_view bytes, std::vector<std::string>& frames) {
  if (failed_) frameTooLarge();
  consume<false>(bytes, Output{frames});
}

void EventFrameSplitter::feedRaw(std::string_view bytes, std::vector<std::string>& frames,
                                 std::vector<std::size_t>& lineEnds) {
  if (failed_) frameTooLarge();
  consume<true>(bytes, Output{frames, &lineEnds});
}

// Raw, a frame's lines are noted while they are few: the offset of the LF that ends each, the
// last (dropped with the blank line that follows) being the frame's length.
void EventFrameSplitter::noteLineEnd(std::size_t offset) {
  if (frameLineEnds_.size() <= kNotedLineEnds) frameLineEnds_.push_back(offset);
}

template <bool Raw>
void EventFrameSplitter::consume(std::string_view bytes, const Output& out) {
  if (atStart_) {
    std::size_t take = std::min(kByteOrderMark.size() - bomCandidate_.size(), bytes.size());
    bomCandidate_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (kByteOrderMark.starts_with(bomCandidate_) && bomCandidate_.size() < kByteOrderMark.size()) return;
    atStart_ = false;
    if (bomCandidate_ != kByteOrderMark) splitLines<Raw>(bomCandidate_, out);
    bomCandidate_.clear();
  }
  splitLines<Raw>(bytes, out);
}

// A frame under way takes the bytes before the first line end whole; the long line of a large
// frame is then read once for its line ends and its UTF-8 together. Returns the bytes left.
std::string_view EventFrameSplitter::appendLineFreeBlocks(std::string_view bytes) {
  if (pending_.empty() || pending_.size() + bytes.size() > maximumFrameBytes_ + 1) return bytes;
  // A character cut by the previous piece is left to the line-by-line path, which checks it whole.
  if (checkedLength_ != pending_.size()) return bytes;
  bool wellFormed = true, highBytes = false;
  const std::size_t length = detail::scanLineFreeBlocks(bytes, wellFormed, highBytes);
  if (length == 0) return bytes;
  reserveFor(length);
  pending_.append(bytes.substr(0, length));
  if (!wellFormed) pendingIllFormed_ = true;
  // A sequence the blocks leave unfinished is checked again from its start with what follows.
  checkedLength_ = detail::lengthBeforeUnfinishedSequence(pending_);
  if (highBytes) nonASCII_ = true;
  lastWasCR_ = false;
  return bytes.substr(length);
}

// Walks the bytes line end by line end. Bytes that reach the pending text unchanged (line
// content and LF line ends) are copied in one piece when needed, or straight into a frame when
// the whole frame lies in these bytes; only CR and CR LF line ends are rewritten.
template <bool Raw>
void EventFrameSplitter::splitLines(std::string_view bytes, const Output& out) {
  // Raw frames are not checked, so the long lines of a large one need no pass of their own.
  if constexpr (!Raw) bytes = appendLineFreeBlocks(bytes);
  lineEnds_.clear();
  const bool restNonASCII = detail::findLineEnds(bytes, lineEnds_);
  const char* const begin = bytes.data();
  std::size_t span = 0;    // start of the bytes not yet copied into pending_
  std::size_t cursor = 0;  // start of the current line
  for (std::size_t marked : lineEnds_) {
    const std::size_t lineEnd = marked & ~detail::kLineHasNonASCII;
    if (marked & detail::kLineHasNonASCII) nonASCII_ = true;
    const char terminator = begin[lineEnd];
    if (terminator == '\n' && lastWasCR_ && lineEnd == cursor) {
      // The LF of a CR LF pair whose CR ended the line already.
      lastWasCR_ = false;
      span = cursor = lineEnd + 1;
      continue;
    }
    lastWasCR_ = terminator == '\r';
    const std::size_t textLength = pending_.size() + (lineEnd - span);
    const bool lineHasContent = lineEnd != cursor || completeLength_ != pending_.size() + (cursor - span);
    if (!lineHasContent && completeLength_ > 0) {
      // A blank line after at least one line: the frame is the text without its last LF.
      if (textLength > maximumFrameBytes_ + 1) frameTooLarge();
      if (pending_.empty()) {
        const std::string_view frame(begin + span, lineEnd - 1 - span);
        deliver<Raw>(frame, Raw || !nonASCII_ || base::isValidUTF8(frame), out);
      } else {
        appendBytes<Raw>(bytes.substr(span, lineEnd - span));
        const bool wellFormed = Raw || pendingWellFormed();
        pending_.pop_back();
        // A copy of exactly the frame's size goes out; the buffer keeps its capacity for the
        // next frame, unless the frame is very large.
        if (pending_.size() > kReusedBufferBytes) {
          deliver<Raw>(std::move(pending_), wellFormed, out);
          pending_ = std::string();
        } else {
          deliver<Raw>(std::string_view(pending_), wellFormed, out);
        }
        clearPending();
      }
      completeLength_ = 0;
      span = cursor = lineEnd + 1;
    } else if (terminator == '\n') {
      if constexpr (Raw) noteLineEnd(textLength);
      completeLength_ = textLength + 1;
      cursor = lineEnd + 1;
    } else {
      appendBytes<Raw>(bytes.substr(span, lineEnd - span));
      appendBytes<Raw>("\n");
      if constexpr (Raw) noteLineEnd(pending_.size() - 1);
      completeLength_ = pending_.size();
      span = cursor = lineEnd + 1;
    }
  }
  if (restNonASCII) nonASCII_ = true;
  if (span < bytes.size()) {
    appendBytes<Raw>(bytes.substr(span));
    if (cursor < bytes.size()) lastWasCR_ = false;
  }
}

void EventFrameSplitter::finish(std::vector<std::string>& frames) {
  if (failed_) frameTooLarge();
  if (atStart_ && !bomCandidate_.empty()) {
    atStart_ = false;
    splitLines<false>(std::exchange(bomCandidate_, {}), Output{frames});
  }
  std::string rest = pendingWellFormed() ? std::move(pending_) : base::decodeUTF8Lossy(pending_);
  rest = detail::trimmedWhiteSpace(std::move(rest));
  clearPending();
  nonASCII_ = false;
  completeLength_ = 0;
  if (rest.size() > maximumFrameBytes_) frameTooLarge();
  if (!rest.empty()) frames.push_back(std::move(rest));
}

// ---- The pulled stream --------------------------------------------------------------------

namespace {

// Carries a stop request from the caller's token to the stream's own stop source.
struct StopForwarder {
  std::stop_source target;
  void operator()() const noexcept { target.request_stop(); }
};

}  // namespace

struct FrameStream::State {
  std::mutex mutex;
  std::condition_variable arrived;
  std::condition_variable_any taken;
  std::deque<std::string> frames;
  std::size_t queuedBytes = 0;
  bool ended = false;
  std::exception_ptr error;

  // Stops the transfer: requested when the consumer goes away or the caller's token fires.
  std::stop_source stopSource;
  std::optional<std::stop_callback<StopForwarder>> forward;
  // Declared last: joined before anything it uses is destroyed.
  std::jthread producer;

  bool full() const {
    return !frames.empty() && (frames.size() >= kQueuedFrameLimit || queuedBytes >= kQueuedByteLimit);
  }

  // Queues the frames, waiting for the consumer whenever the queue is full; while the producer
  // waits it reads nothing, so the transfer below pauses too. Throws NetworkError (cancelled)
  // when the stream is stopped meanwhile.
  void publish(std::vector<std::string>& batch) {
    std::stop_token stop = stopSource.get_token();
    std::unique_lock lock(mutex);
    for (auto& frame : batch) {
      if (full()) {
        arrived.notify_one();
        taken.wait(lock, stop, [&] { return !full(); });
      }
      // Once stopped, nothing more is queued, even where the consumer has made room.
      if (stop.stop_requested()) {
        batch.clear();
        throw NetworkError(NetworkErrorCode::cancelled, "stopped");
      }
      queuedBytes += frame.size();
      frames.push_back(std::move(frame));
    }
    lock.unlock();
    batch.clear();
    arrived.notify_one();
  }

  // Ends the stream after the frames already split, whatever the queue holds.
  void end(std::vector<std::string>& batch, std::exception_ptr failure = nullptr) {
    {
      std::lock_guard lock(mutex);
      for (auto& frame : batch) {
        queuedBytes += frame.size();
        frames.push_back(std::move(frame));
      }
      ended = true;
      error = std::move(failure);
    }
    batch.clear();
    arrived.notify_one();
  }

  void produce(std::unique_ptr<ByteStream> body, std::size_t maximumFrameBytes) {
    EventFrameSplitter splitter(maximumFrameBytes);
    std::vector<std::string> batch;
    try {
      while (auto chunk = body->next()) {
        splitter.feed(*chunk, batch);
        if (!batch.empty()) publish(batch);
      }
      splitter.finish(batch);
      body.reset();
      end(batch);
    } catch (...) {
      // Frames already split stay deliverable; the rest of the body is dropped.
      body.reset();
      end(batch, std::current_exception());
    }
  }
};

FrameStream::FrameStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameStream::FrameStream(FrameStream&&) noexcept = default;

FrameStream& FrameStream::operator=(FrameStream&& other) noexcept {
  if (this != &other) {
    if (state_) state_->stopSource.request_stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

FrameStream::~FrameStream() {
  if (state_) state_->stopSource.request_stop();
}

std::optional<std::string> FrameStream::next() {
  if (!state_) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  state_->arrived.wait(lock, [&] { return !state_->frames.empty() || state_->ended; });
  if (!state_->frames.empty()) {
    std::string frame = std::move(state_->frames.front());
    state_->frames.pop_front();
    state_->queuedBytes -= frame.size();
    lock.unlock();
    state_->taken.notify_one();
    return frame;
  }
  if (state_->error) std::rethrow_exception(state_->error);
  return std::nullopt;
}

// ---- Opening ------------------------------------------------------------------------------

OrvaleClient& EventStreamEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

FrameStream EventStreamEndpoints::streamFrames(const HTTPRequest& request, std::stop_token stop,
                                               std::size_t maximumFrameBytes) {
  HTTPRequest streamRequest = request;
  streamRequest.headers.set("Accept", "text/event-stream");

  auto state = std::make_unique<FrameStream::State>();
  if (stop.stop_possible()) state->forward.emplace(stop, StopForwarder{state->stopSource});
  StreamingReply reply = detail::mappingNonHTTP(
      [&] { return client().streamingTransport().stream(streamRequest, state->stopSource.get_token()); },
      detail::notHTTPError);

  const int status = reply.response.status;
  if (status == 0) throw detail::notHTTPError();
  if (status == 401) throw OrvaleAPIError::unauthorized();
  if (status < 200 || status > 299) {
    std::string body;
    while (body.size() < kRefusalBodyLimit) {
      auto chunk = reply.body->next();
      if (!chunk) break;
      body.append(*chunk, 0, kRefusalBodyLimit - body.size());
    }
    throw OrvaleAPIError::http(status, base::decodeUTF8Lossy(body));
  }

  FrameStream::State* shared = state.get();
  state->producer = std::jthread([shared, maximumFrameBytes, body = std::move(reply.body)]() mutable {
    shared->produce(std::move(body), maximumFrameBytes);
  });
  return FrameStream(std::move(state));
}

}  // namespace orvale::api
