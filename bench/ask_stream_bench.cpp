// The ask assistant's answer stream: SSEFrame::split of one large frame whose data is a single
// line against a memchr scan of the same bytes and one copy of its data (a split frame owns its
// data), the parser fed that frame in 4 KB pieces against
// the same scan, each at 6 MB and 12 MB (the larger must cost at most 2.2 times the smaller); and
// a 100 MB answer of 200,000 token frames turned into events against nlohmann's bare parse of the
// same payloads. Frames stay under the 16 MiB cap.
//
// Feeding must keep the frame's bytes, as the caller's pieces do not outlive the call: the bare
// copy of the pieces into one buffer is printed beside it as the floor of any feed on the machine
// at hand (where the frame and its copy no longer fit in the cache together, that floor itself
// grows faster than the frame). Pass --benchmark_repetitions=5 for medians.

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "orvale/api/ask_stream.hpp"
#include "orvale/api/sse_frame.hpp"
#include "ratio_reporter.hpp"

namespace {

using orvale::api::AskSSEParser;
using orvale::api::SSEFrame;

// A frame of `megabytes` million bytes: one data line of answer text with some non-ASCII. It
// names no event, so the parser reads it as a message it skips: these measure the framing; the
// token stream below measures decoding.
const std::string& largeAskFrame(std::int64_t megabytes) {
  static std::map<std::int64_t, std::string> frames;
  std::string& frame = frames[megabytes];
  if (!frame.empty()) return frame;
  const std::string piece = "The register of the Abb\xC3\xA9 records that the tenants paid yearly rents, ";
  frame = "data: ";
  const std::size_t size = static_cast<std::size_t>(megabytes) * 1'000'000;
  while (frame.size() + piece.size() <= size) frame += piece;
  frame.append(size - frame.size(), 'x');
  return frame;
}

std::size_t askMemchrLines(std::string_view text) {
  std::size_t lines = 0;
  for (const char* at = text.data();
       (at = static_cast<const char*>(std::memchr(at, '\n', text.data() + text.size() - at))); ++at)
    ++lines;
  return lines;
}

void BM_AskFrameMemchr(benchmark::State& state) {
  const auto& frame = largeAskFrame(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(askMemchrLines(frame));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_AskFrameMemchr)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

// The floor of an owning split: the scan, and one copy of the data.
void BM_AskFrameScanAndCopy(benchmark::State& state) {
  const auto& frame = largeAskFrame(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(askMemchrLines(frame));
    std::string data(std::string_view(frame).substr(6));
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_AskFrameScanAndCopy)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_AskFrameSplit(benchmark::State& state) {
  const auto& frame = largeAskFrame(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(SSEFrame::split(frame));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_AskFrameSplit)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_AskFrameFeed(benchmark::State& state) {
  const std::string text = largeAskFrame(state.range(0)) + "\n\n";
  constexpr std::size_t kPiece = 4096;
  for (auto _ : state) {
    AskSSEParser parser;
    std::size_t events = 0;
    for (std::size_t at = 0; at < text.size(); at += kPiece)
      events += parser.feed(std::string_view(text).substr(at, kPiece)).size();
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AskFrameFeed)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_AskFrameCopy(benchmark::State& state) {
  const std::string text = largeAskFrame(state.range(0)) + "\n\n";
  constexpr std::size_t kPiece = 4096;
  for (auto _ : state) {
    std::string kept;
    kept.reserve(orvale::api::kMaximumEventFrameBytes + 1);
    for (std::size_t at = 0; at < text.size(); at += kPiece) kept.append(std::string_view(text).substr(at, kPiece));
    benchmark::DoNotOptimize(kept.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AskFrameCopy)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

// 200,000 token frames of 500 bytes: 100 MB of answer.
constexpr std::size_t kAskTokenFrames = 200'000;
constexpr std::size_t kAskTokenFrameBytes = 500;

const std::vector<std::string>& askTokenPayloads() {
  static const std::vector<std::string> payloads = [] {
    std::vector<std::string> out;
    out.reserve(kAskTokenFrames);
    const std::string head = "event: token\ndata: ";
    for (std::size_t i = 0; i < kAskTokenFrames; ++i) {
      std::string text = "word " + std::to_string(i) + " d\xC3\xB1s \\\"quoted\\\" ";
      std::string payload = "{\"t\":\"" + text;
      payload.append(kAskTokenFrameBytes - head.size() - 2 - payload.size() - 2, 'a');
      payload += "\"}";
      out.push_back(std::move(payload));
    }
    return out;
  }();
  return payloads;
}

const std::string& askTokenStream() {
  static const std::string stream = [] {
    std::string out;
    out.reserve(kAskTokenFrames * kAskTokenFrameBytes);
    for (const auto& payload : askTokenPayloads()) out += "event: token\ndata: " + payload + "\n\n";
    return out;
  }();
  return stream;
}

void BM_AskTokenPayloadsNlohmannParse(benchmark::State& state) {
  const auto& payloads = askTokenPayloads();
  for (auto _ : state)
    for (const auto& payload : payloads) benchmark::DoNotOptimize(nlohmann::json::parse(payload));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * askTokenStream().size()));
}
BENCHMARK(BM_AskTokenPayloadsNlohmannParse)->Unit(benchmark::kMillisecond);

// Fed in socket-sized pieces, as a response arrives.
void BM_AskTokenStreamEvents(benchmark::State& state) {
  const auto& stream = askTokenStream();
  constexpr std::size_t kPiece = 16 * 1024;
  std::size_t events = 0;
  for (auto _ : state) {
    AskSSEParser parser;
    events = 0;
    for (std::size_t at = 0; at < stream.size(); at += kPiece)
      events += parser.feed(std::string_view(stream).substr(at, kPiece)).size();
    benchmark::DoNotOptimize(events);
  }
  if (events != kAskTokenFrames) state.SkipWithError("not every frame gave its event");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_AskTokenStreamEvents)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  orvale::bench::initializeBenchmarks(argc, argv);
  std::printf("token stream: %zu bytes in %zu frames\n", askTokenStream().size(), kAskTokenFrames);
  return orvale::bench::runAndPrintRatios(
      {{"split / memchr scan and one copy (6 MB frame)", "BM_AskFrameSplit/6", "BM_AskFrameScanAndCopy/6", "<= 3"},
       {"split / memchr scan and one copy (12 MB frame)", "BM_AskFrameSplit/12", "BM_AskFrameScanAndCopy/12", "<= 3"},
       {"split 12 MB / split 6 MB", "BM_AskFrameSplit/12", "BM_AskFrameSplit/6", "<= 2.2"},
       {"feed in 4 KB pieces / memchr scan (6 MB frame)", "BM_AskFrameFeed/6", "BM_AskFrameMemchr/6", "<= 4"},
       {"feed in 4 KB pieces / memchr scan (12 MB frame)", "BM_AskFrameFeed/12", "BM_AskFrameMemchr/12", "<= 4"},
       {"feed 12 MB / feed 6 MB", "BM_AskFrameFeed/12", "BM_AskFrameFeed/6", "<= 2.2"},
       {"floor: bare copy in 4 KB pieces / memchr scan (6 MB frame)", "BM_AskFrameCopy/6", "BM_AskFrameMemchr/6", ""},
       {"floor: bare copy in 4 KB pieces / memchr scan (12 MB frame)", "BM_AskFrameCopy/12", "BM_AskFrameMemchr/12",
        ""},
       {"floor: bare copy 12 MB / bare copy 6 MB", "BM_AskFrameCopy/12", "BM_AskFrameCopy/6", ""},
       {"token stream to events / nlohmann parse of the payloads (100 MB, 200,000 frames)", "BM_AskTokenStreamEvents",
        "BM_AskTokenPayloadsNlohmannParse", "<= 2.5"}});
}
