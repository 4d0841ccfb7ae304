#pragma once

// Server-sent event streams: the splitter that cuts arriving bytes into frames (the blocks of
// lines between blank lines), and the opener that judges a stream's status and hands its frames
// to a consumer as they arrive. Frames are not interpreted here; each streaming endpoint parses
// them into its own events.

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/http.hpp"

namespace orvale::api {

class OrvaleClient;

namespace detail {
struct RawFrameSplitting;
}

// Frames larger than their stream's cap end the stream with a size refusal (OrvaleAPIError,
// case decoding, noted in the refusal log) instead of growing memory. This one holds unless a stream names another:
// each stream's cap fits what its events carry.
inline constexpr std::size_t kMaximumEventFrameBytes = 16 * 1024 * 1024;

// Cuts an event stream into frames, fed with the body in chunks of any size.
// - Lines end in LF, CR LF or CR (a CR LF split between two chunks counts once); a leading
//   UTF-8 byte-order mark is skipped.
// - Each line and its end are taken as the line followed by one LF; a frame is the text before
//   the first two consecutive LFs, which are dropped. Empty frames are not delivered, so blank
//   lines between events produce nothing, and an odd blank line leaves one LF at the start of
//   the next frame. Inside a frame, lines are therefore joined by LF whatever the stream used.
// - Frames are UTF-8 text: bytes are decoded per frame, never per chunk, so a character split
//   between chunks survives; ill-formed sequences become U+FFFD.
// - At the end, what is left (with an unfinished last line) is trimmed of white space and line
//   breaks and delivered when not empty.
// - Its memory follows the frame under way (at most about twice its size), whatever its lines.
class EventFrameSplitter {
 public:
  explicit EventFrameSplitter(std::size_t maximumFrameBytes = kMaximumEventFrameBytes)
      : maximumFrameBytes_(maximumFrameBytes) {}

  // Appends the frames completed by `bytes` to `frames`. Throws OrvaleAPIError::sizeRefusal when
  // a frame grows past the cap (noted in the refusal log), and so does every later call (finish()
  // too, without another log line); frames completed before that one are in `frames`.
  void feed(std::string_view bytes, std::vector<std::string>& frames);
  // The body has ended: appends the last frame, if any.
  void finish(std::vector<std::string>& frames);

 private:
  friend struct detail::RawFrameSplitting;

  // For this library's event parsers, which check the UTF-8 of only the data they decode: the
  // frames as their bytes came (unchecked, ill-formed sequences kept), and for each, appended to
  // `lineEnds`, how many of its line ends follow, then the offsets of the LFs that end its lines
  // (the last being its length), so that its lines are not looked for again; kLinesNotNoted,
  // with no offsets, for a frame of very many lines. Never mixed with feed() on one splitter.
  void feedRaw(std::string_view bytes, std::vector<std::string>& frames, std::vector<std::size_t>& lineEnds);
  static constexpr std::size_t kLinesNotNoted = static_cast<std::size_t>(-1);

  // Where split frames go; the line ends only for raw frames.
  struct Output {
    std::vector<std::string>& frames;
    std::vector<std::size_t>* lineEnds = nullptr;
  };
  // Raw: for feedRaw(), compiled apart so that feed() pays nothing for it.
  template <bool Raw>
  void consume(std::string_view bytes, const Output& out);
  template <bool Raw>
  void splitLines(std::string_view bytes, const Output& out);
  template <bool Raw>
  void appendBytes(std::string_view bytes);
  void reserveFor(std::size_t more);
  std::string_view appendLineFreeBlocks(std::string_view bytes);
  bool pendingWellFormed() const;
  void clearPending();
  template <bool Raw, class Text>
  void deliver(Text&& frame, bool wellFormed, const Output& out);
  void noteLineEnd(std::size_t offset);
  [[noreturn]] void frameTooLarge();

  std::size_t maximumFrameBytes_;
  // Text since the last frame: whole lines, each followed by one LF, then the unfinished line.
  std::string pending_;
  // Length of pending_ that ends with a line's LF (the unfinished line follows it).
  std::size_t completeLength_ = 0;
  // Length of pending_ whose UTF-8 is checked, and whether it is ill-formed.
  std::size_t checkedLength_ = 0;
  bool pendingIllFormed_ = false;
  bool lastWasCR_ = false;
  // Whether the frame's lines in the chunk being split hold a byte that is not ASCII.
  bool nonASCII_ = false;
  bool atStart_ = true;
  // A frame outgrew the cap: every later call fails the same way.
  bool failed_ = false;
  std::string bomCandidate_;
  // Offsets of the line ends in the chunk being split (kept to reuse its storage).
  std::vector<std::size_t> lineEnds_;
  // feedRaw(): the line ends of the frame under way.
  std::vector<std::size_t> frameLineEnds_;
};

// The frames of an open event stream, pulled one at a time. One producer thread reads the body
// and splits it as it arrives, ahead of the consumer by at most a few hundred frames or a few
// MiB; beyond that it waits and the transfer pauses, so memory stays flat whatever the stream's
// length. Destroying the stream stops the producer and the transfer. Not thread-safe: one
// consumer.
class FrameStream {
 public:
  struct State;
  explicit FrameStream(std::unique_ptr<State> state);
  FrameStream(FrameStream&&) noexcept;
  FrameStream& operator=(FrameStream&&) noexcept;
  ~FrameStream();

  // Blocks until the next frame has arrived and returns it; none when the stream has ended
  // normally. Throws the failure that ended the stream (frames before it were delivered).
  std::optional<std::string> next();

 private:
  std::unique_ptr<State> state_;
};

class EventStreamEndpoints {
 public:
  // Opens an event stream for a request built by the request recipe: sets "Accept" to
  // "text/event-stream" and returns once the response head has arrived and its status is
  // judged. 401 throws OrvaleAPIError::unauthorized (the body is not read); any other status
  // outside 2xx, 429 included, throws OrvaleAPIError::http with at most the first 65,536 bytes
  // of the body as detail (ill-formed UTF-8 replaced). Transport failures pass unchanged.
  // A stop request on `stop` ends the stream like destroying it does. A frame larger than
  // `maximumFrameBytes` fails the stream with OrvaleAPIError::decoding.
  FrameStream streamFrames(const HTTPRequest& request, std::stop_token stop = {},
                           std::size_t maximumFrameBytes = kMaximumEventFrameBytes);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
