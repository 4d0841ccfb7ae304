// Transcriptions: decoding a large transcription with the coding kit against nlohmann's bare parse
// of the same bytes, splitting one large reading frame against a memchr scan of the same bytes
// and one copy of its data (a split frame owns its data),
// and encoding the transcription for a save against nlohmann's dump of the same value.

#include <cstring>
#include <random>

#include "orvale/api/json_coding.hpp"
#include "orvale/api/sse_frame.hpp"
#include "orvale/api/transcription_models.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orvale::api;

// 400 pages of 40 lines, each with a 30-point outline: about 35 MB of JSON.
const std::string& transcriptionText() {
  // Built once with the fixed seed 11; every coordinate is drawn uniformly from 0 up to 4000.
  static const std::string text = [] {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> spread(0, 4000);
    auto coordinate = [&] { return spread(random); };
    OrderedJson pages = OrderedJson::array();
    for (int p = 0; p < 400; ++p) {
      OrderedJson lines = OrderedJson::array();
      for (int l = 0; l < 40; ++l) {
        OrderedJson boundary = OrderedJson::array();
        // Each of the 30 outline points becomes a two-element array.
        for (int i = 0; i < 30; ++i) boundary.push_back({coordinate(), coordinate()});
        lines.push_back(
            {{"id", "p" + std::to_string(p) + "-l" + std::to_string(l)},
             {"order", l},
             {"text", "In principio erat verbum, et verbum erat apud d\u00F1m, et deus erat verbum."},
             {"baseline",
              {{coordinate(), coordinate()},
               {coordinate(), coordinate()},
               {coordinate(), coordinate()},
               {coordinate(), coordinate()}}},
             {"boundary", std::move(boundary)},
             {"confidence", 0.9375},
             {"source", "kraken"},
             {"alternatives", {{{"start", 46}, {"end", 49}, {"options", {"dominum", "deum"}}}}},
             {"expandedText", "In principio erat verbum, et verbum erat apud dominum, et deus erat verbum."},
             {"annotations",
              {{{"id", "a" + std::to_string(l)},
                {"kind", "type"},
                {"reading", "diplomatic"},
                {"start", 0},
                {"end", 12},
                {"typeId", "MainZone"},
                {"source", "user"}}}}});
      }
      // Pages are labelled in pairs: p 0 gives "1r", p 1 gives "1v", and p 2 gives "2r".
      pages.push_back({{"canvas", p},
                       {"label", std::to_string(p / 2 + 1) + (p % 2 ? "v" : "r")},
                       {"width", 4000},
                       {"height", 6000},
                       {"lines", std::move(lines)}});
    }
    // OrderedJson keeps keys in insertion order, and dump without an indent gives compact text.
    return OrderedJson{{"id", "t1"}, {"itemKey", "K"}, {"sourceKey", "S"}, {"pages", std::move(pages)}, {"version", 12}}
        .dump();
  }();
  return text;
}

void BM_TranscriptionNlohmannParse(benchmark::State& state) {
  const auto& text = transcriptionText();
  // The floor: a generic parse into a document tree, with no mapping to types.
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  // Bytes processed turns the time into a throughput figure for the same input size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TranscriptionNlohmannParse)->Unit(benchmark::kMillisecond);

void BM_TranscriptionDecode(benchmark::State& state) {
  const auto& text = transcriptionText();
  // Decodes the same bytes straight into the typed model.
  for (auto _ : state) benchmark::DoNotOptimize(decodeJSON<ManuscriptTranscription>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TranscriptionDecode)->Unit(benchmark::kMillisecond);

void BM_TranscriptionNlohmannDump(benchmark::State& state) {
  // The value is parsed before the loop, so only dump is timed.
  const OrderedJson value = OrderedJson::parse(transcriptionText());
  for (auto _ : state) benchmark::DoNotOptimize(value.dump());
}
BENCHMARK(BM_TranscriptionNlohmannDump)->Unit(benchmark::kMillisecond);

void BM_TranscriptionEncode(benchmark::State& state) {
  // Decoded once before the loop so the timing covers only encoding, the counterpart of dump.
  const auto value = decodeJSON<ManuscriptTranscription>(transcriptionText());
  for (auto _ : state) benchmark::DoNotOptimize(encodeJSON(value));
}
BENCHMARK(BM_TranscriptionEncode)->Unit(benchmark::kMillisecond);

// A 12 MB transcription on a single data line: under the 16 MiB frame cap.
const std::string& largeFrame() {
  static const std::string frame = [] {
    const std::string& text = transcriptionText();
    // The first 12,000,000 bytes cut the JSON mid-document; the frame has only the event line,
    // then one data line with no trailing newline.
    return "event: transcription\ndata: " + text.substr(0, 12'000'000);
  }();
  return frame;
}

std::size_t countLines(const std::string& frame) {
  std::size_t lines = 0;
  // memchr searches only the bytes left after `at`, and `at` steps past each newline it finds; the
  // loop ends when memchr returns null.
  for (const char* at = frame.data();
       (at = static_cast<const char*>(std::memchr(at, '\n', frame.data() + frame.size() - at))); ++at)
    ++lines;
  return lines;
}

void BM_ReadingFrameMemchr(benchmark::State& state) {
  const auto& frame = largeFrame();
  for (auto _ : state) {
    benchmark::DoNotOptimize(countLines(frame));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ReadingFrameMemchr)->Unit(benchmark::kMillisecond);

// The floor of an owning split: the scan, and one copy of the data.
void BM_ReadingFrameScanAndCopy(benchmark::State& state) {
  const auto& frame = largeFrame();
  for (auto _ : state) {
    benchmark::DoNotOptimize(countLines(frame));
    // The offset + 7 skips the newline and the six bytes of "data: ", so only the payload is
    // copied.
    std::string data(std::string_view(frame).substr(frame.find('\n') + 7));
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ReadingFrameScanAndCopy)->Unit(benchmark::kMillisecond);

void BM_ReadingFrameSplit(benchmark::State& state) {
  const auto& frame = largeFrame();
  // The whole split, including any copy it makes, is timed against the scan-and-copy floor.
  for (auto _ : state) benchmark::DoNotOptimize(SSEFrame::split(frame));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ReadingFrameSplit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Benchmark arguments are taken here, so runAndPrintRatios below is called without argc and
  // argv.
  orvale::bench::initializeBenchmarks(argc, argv);
  // Printing the size also builds the transcription before any benchmark is timed.
  std::printf("transcription: %zu bytes\n", transcriptionText().size());
  return orvale::bench::runAndPrintRatios(
      {{"transcription decode / nlohmann parse (400 pages x 40 lines)", "BM_TranscriptionDecode",
        "BM_TranscriptionNlohmannParse", "<= 2.5"},
       {"reading frame split / memchr scan and one copy of the data (12 MB frame)", "BM_ReadingFrameSplit",
        "BM_ReadingFrameScanAndCopy", "<= 3"},
       {"transcription encode / nlohmann dump", "BM_TranscriptionEncode", "BM_TranscriptionNlohmannDump", "<= 2"}});
}
