#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "decode_budget.hpp"
#include "orvale/base/logger.hpp"
#include "orvale/base/unique_fd.hpp"
#include "process_reaper.hpp"

// Decodes run in decoder processes (the program orvale-decoder): a loader can spend minutes
// inside one call that nothing in this process can interrupt (a GIF, HEIF or WebP decoded whole,
// a small file read at its first read), so a stop ends the process instead. A decoder that
// crashes or runs out of memory costs the one picture it was decoding.
namespace orvale::photos::detail {

// What a decoder process is asked to do with the file it is handed.
enum class DecodeKind : std::int32_t {
  shrunk = 1,    // RGBA pixels, shrunk on load to fit (or with crop, to fill) width x height
  preview = 2,   // an upright JPEG preview of at most 512 pixels a side
  rotation = 3,  // the picture decoded whole, turned and encoded into a rendered edit
};

// The fixed-size order sent with the file's descriptor, then, when the order is held, the hold's
// channel, then, for a rotation, the descriptor of the file the rendered edit is written into.
struct DecodeOrder {
  // Set by decodeInDecoder; the reply carries it back.
  std::uint64_t number = 0;
  DecodeKind kind = DecodeKind::shrunk;
  // What the reply's picture is checked against. shrunk: the box it is shrunk to fit or fill;
  // preview: the most each side may have; rotation: the picture's size as its header states it.
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t crop = 0;
  // Whether libjpeg already warned about the file's headers (PictureFile::headersWarned).
  std::int32_t headersWarned = 0;
  std::int32_t turning = 1;       // rotation: the EXIF orientation that turns the upright picture
  std::int32_t renderFormat = 0;  // rotation: PhotoRotationService::RenderFormat
  // The pixels the picture's header claims, from which decodeInDecoder sets the processor time
  // the decoder may spend on the order, in whole seconds (none when 0).
  std::int64_t pixels = 0;
  std::int32_t processorSeconds = 0;
  // Set by holdDecodesAt: which file's reads are held, and from which offset; with holdSpins the
  // decode spends processor time while it is held (2: with SIGXCPU ignored).
  std::int32_t hold = 0;
  std::int32_t holdSpins = 0;
  std::uint64_t holdDevice = 0;
  std::uint64_t holdInode = 0;
  std::int64_t holdAt = 0;
  std::int64_t holdSize = 0;  // a copy in memory of the held file has its size
};

// What a decoder sends as soon as it has read an order, before it begins it: a decoder that ends
// before this came never had the order, however long its socket stayed open after its death.
struct OrderTaken {
  std::uint64_t number = 0;  // the order's
};

// The fixed-size reply; the result's bytes come in a memory file sent with it, except a rotation's,
// which are in the file its order handed over.
struct DecodeReply {
  std::uint64_t number = 0;  // the order's
  std::int32_t decoded = 0;  // 0: no picture
  std::int32_t width = 0;
  std::int32_t height = 0;
  // rotation: what the log tells of the picture and its turning
  std::int32_t rawOrientation = 1;
  std::int32_t exifOrientation = 1;
  std::int32_t uprightWidth = 0;
  std::int32_t uprightHeight = 0;
  std::int32_t rotatedWidth = 0;
  std::int32_t rotatedHeight = 0;
  char colorSpace[112] = {};
  // No picture: why, when it was for want of the decoder's own resources rather than anything in
  // the picture (empty otherwise).
  char failure[112] = {};
};

// A decoder process that runs out of the processor time its order allows exits with this status,
// and one that cannot start the thread it needs with the next.
inline constexpr int kDecoderOutOfTimeStatus = 24;
inline constexpr int kDecoderWithoutThreadStatus = 25;

// The reply and the memory file that holds the result's bytes (for a rotation, the edit's file).
struct DecodeResult {
  DecodeReply reply;
  base::UniqueFd bytes;
  std::int64_t size = 0;  // the file's, as it was checked against the order
};

// The bytes of a result's memory file read into `out` (resized to hold them); false when they
// cannot be read.
template <class Bytes>
bool readResult(const DecodeResult& result, Bytes& out);

// Runs the order over the open file fd in a decoder process and waits for its result, checked
// against the order before any of its bytes is read. None when the picture cannot be decoded,
// when `stop` is requested (the process is killed at once), when the process ends without a reply
// or runs out of processor time, and when the reply does not fit the order, each of which the log
// (when there is one) tells once for `name`. A decoder found dead, ended before it took the order
// or answering another order is the decoder's failure, not the picture's: the log says so, and the
// order goes to a new decoder, once.
// A decode ends as soon as its decoder is known to be gone or is killed, without waiting for the
// process's end: a line that tells how it ended is written once it is reaped, and `lease`, the
// lease of the budget that covers the decode (when there is one), goes with the process and is
// given back then, when its memory is (the decode leaves it empty). A decode that keeps its
// decoder leaves the lease to the caller, to cover its reads of the result.
// A rotation's edit is written straight into the open file `output` (from its start), which no
// process's memory holds: a whole picture's edit can be as large as its decode.
std::optional<DecodeResult> decodeInDecoder(int fd, const DecodeOrder& order, const std::string& name,
                                            const std::shared_ptr<base::LogSink>& log, std::stop_token stop,
                                            std::optional<DecodeLease>& lease, int output = -1);

// The same over bytes in memory, handed over in a memory file.
std::optional<DecodeResult> decodeInDecoder(std::span<const std::uint8_t> bytes, const DecodeOrder& order,
                                            const std::string& name, const std::shared_ptr<base::LogSink>& log,
                                            std::stop_token stop, std::optional<DecodeLease>& lease);

// For tests and benchmarks: every decode from now on holds, inside its loader, at its first read
// at or past `offset` of the file at `path` (of any bytes in memory, for a decode of bytes), and
// sends the decoder process's id as a pid_t over `channel`, then waits there for one byte from
// it. A negative channel ends the holding.
// With `spin`, the decode spends processor time while it is held, as a loader in an endless loop
// does; with `pastTheLimitSignal` too, it ignores SIGXCPU meanwhile, as a loader that sets the
// signal aside.
void holdDecodesAt(const std::string& path, std::int64_t offset, int channel, bool spin = false,
                   bool pastTheLimitSignal = false);

// The processor time, in whole seconds, that a decoder may spend on the order: what its picture
// allows (limitDecodeProcessorTime's, when a test set one).
std::int32_t processorSecondsFor(const DecodeOrder& order);

// For tests: every decode from now on may spend `seconds` of processor time, whatever its picture;
// 0 goes back to what each picture allows.
void limitDecodeProcessorTime(int seconds);

// One decoder process and this program's end of the socket it takes orders from.
struct DecoderProcess {
  pid_t pid = -1;
  base::UniqueFd socket;
};
// Decoders forked ahead of need: stops come one after another while a user scrolls, and the
// spawner forks the next spare while a decode runs. A screenful scrolled away stops every shared
// worker's load at once: each of the four takes a ready decoder next. An idle spare shares nearly
// all its pages with the spawner (about 0.4 MiB of its own).
inline constexpr std::size_t kDecoderSpares = 4;
// A decode's tries at a decoder: a decoder found dead, or a decoder program killed as it starts,
// costs one. The out-of-memory killer may end every spare at once, and the decode still gets the
// one forked after them.
inline constexpr int kDecoderTries = static_cast<int>(kDecoderSpares) + 1;
// A new decoder process, ready for its first order; none when it cannot be started. Decoders are
// forked by one process of the decoder program, which forks the next ones ahead of need, so that
// none waits for a process start on a decode's path. A decoder program that cannot be started,
// that exits before it is ready (it cannot load its libraries, say) or that is of another version
// than this program is the installation's fault: that is logged once, and the program is not
// started again before the next prepareDecoders. One that is not ready in time is only slow (a
// loaded machine): the decodes asked until then lose their pictures, the lateness is logged once,
// later decodes lose theirs at once without a line until it is ready, and it is kept while it
// spends processor time, else ended a minute after it was found late, whether or not a decode
// asks, and started again by the next decode, which logs why. It is killed as this process ends,
// however that ends. Anything else that leaves the decode without a decoder (a system short of
// processes, memory or descriptors, a decoder program killed as it starts, decoders that die)
// costs that decode's picture. `lost` tells why a decode lost its picture, for the log line that
// names it. A stop ends the wait for one, the wait for another decode's start of the decoder
// program too.
std::optional<DecoderProcess> startDecoderProcess(base::LogSink* log, std::stop_token stop = {},
                                                  std::string* lost = nullptr);
// Starts the decoder program and its first decoders in the background, ahead of the first decode,
// unless that is under way; a decoder program that could not run is tried again.
void prepareDecoders();
// Called as the program exits: stops the preparation and waits for it, since it loads libvips'
// libraries, which must not load while the exit runs their destructors. None starts afterwards.
void stopPreparingDecoders();
// A decoder program not ready when its decodes stopped waiting is kept, measured when it is found
// late, and looked at this long after each measure: while it spends processor time it is still
// starting. One that spent none since it was last measured waits for something that may never
// come (a library's constructor that blocks, a wrapper script that waits); one that spent more
// processor time than its decodes waited for it runs in circles: either is ended, and the next
// decode starts the program again.
inline constexpr std::chrono::seconds kDecoderProgramLook{60};
// For tests: a decoder program or a decoder may take `seconds` to say that it is ready; 0 goes
// back to the usual time.
void limitDecoderReadyWait(int seconds);
// For tests: the decoder program's start is judged from now on as if `by` more had passed.
void advanceDecoderClock(std::chrono::seconds by);
// The processor time a process has spent; none once it has gone.
std::optional<std::chrono::nanoseconds> processorTime(pid_t pid);
// Sends an order with the file's descriptor, a hold's channel and a rotation's output (each when
// not negative).
bool sendDecodeOrder(int socket, const DecodeOrder& order, int fd, int channel, int output = -1);

// The program that runs a decoder process: beside the running program's, as installed.
std::string decoderProgram();
// For tests: decoders from now on run `program` (the installed one when empty), as if the program
// had just started: idle decoders end, and an earlier failure to start one is forgotten.
void useDecoderProgram(const std::string& program);
// For tests: how many times a decoder program was started, and its process now (-1: none).
std::uint64_t decoderProgramStarts();
pid_t decoderProgramProcess();
// For tests: how many decodes wait while another starts the decoder program or takes a decoder.
int decodesWaitingForADecoder();

// What the decoder process (and the decoder program's) sends first, once it is ready.
struct DecoderReady {
  std::int32_t pid = 0;
  // The version it was built as: a package upgraded under a running program leaves a decoder
  // program at the same path whose orders and replies may differ from this program's.
  char version[28] = {};
};
// The version this program's decoders say they are.
std::string_view decoderVersion();
// Sends it; false when the program's end has closed.
bool sayReady(int socket);

// What the program asks of the decoder program's process: one message per decoder, with the
// decoder's end of the socket it takes its orders from.
struct SpawnRequest {
  std::int32_t decoders = 1;  // always one; a message of no bytes could not be told from the end
};
// Its answer to each request, in the order of the requests.
struct SpawnReply {
  std::int32_t pid = 0;    // the decoder, the program's child; 0 when it could not be forked
  std::int32_t error = 0;  // errno when it could not
};

// The decoder program's side: starts libvips, says that it is ready, and forks a decoder for each
// request (forkDecodersOnRequest), until the program's end of the socket closes (then -1). In each
// decoder it returns the descriptor the decoder takes its orders from.
int serveSpawnRequests(int socket);
int forkDecodersOnRequest(int socket);

// Kills a decoder and closes this program's end of its socket; it is reaped in the background
// (reapInBackground), and `after` follows.
void endDecoder(DecoderProcess& decoder, AfterReap after = {});
// The same, waited for here; its wait status. Only for a decoder that ended by itself, whose end
// its caller tells at once.
int endDecoderAndWait(DecoderProcess& decoder);
// How a process ended, for the log: "it exited with status 127", "it was ended by Killed".
std::string howItEnded(int status);
// Ends every idle decoder process.
void endIdleDecoders();

bool readResultBytes(int fd, std::uint8_t* data, std::int64_t size);
std::int64_t resultSize(int fd);

template <class Bytes>
bool readResult(const DecodeResult& result, Bytes& out) {
  out.resize(static_cast<std::size_t>(result.size));
  return readResultBytes(result.bytes.get(), out.data(), result.size);
}

// The decoder process's side: answers orders arriving over the socket until it closes.
int serveDecodeOrders(int socket);

}  // namespace orvale::photos::detail
