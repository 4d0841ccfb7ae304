// The photo import's upload pipeline, measured in one run against its anchors:
// - 200 generated photographs of 4 MiB through the pipeline (registrations on the loopback fake
//   service, PUTs to a storage sink) against exporting each one after another plus 3 parallel
//   `curl -T` of the same bytes (goal: ratio <= 1.2), with the pipeline's peak resident memory
//   (goal: <= 8 x the largest photograph + 64 MiB);
// - a 1 GiB sparse video through the pipeline (goal: resident growth under 32 MiB);
// - a batch's merge (8 photographs) into a 100,000-entry imported-photograph record against
//   nlohmann's parse and dump of the same file (goal: ratio <= 1.5), and on its own (goal:
//   <= 100 ms a batch); the run's fold of its batches into the record is printed beside it.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "curl_uploads.hpp"
#include "orvale/photos/photo_export.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "orvale/testing/storage_sink.hpp"
#include "peak_resident.hpp"
#include "ratio_reporter.hpp"
#include "triage/upload_pipeline.hpp"

namespace {

namespace fs = std::filesystem;
using orvale::app::ImportedCache;
using orvale::app::UploadPipeline;

constexpr int kPhotos = 200;
constexpr std::size_t kPhotoBytes = 4u << 20;
constexpr std::uint64_t kVideoBytes = std::uint64_t{1} << 30;
constexpr int kRecordEntries = 100'000;

using orvale::bench::resetPeakResident;
using orvale::bench::statusKiB;

// A JPEG of `bytes` bytes: a small picture with comment segments of random bytes after its start
// marker, so the file is whole and its size is that of a phone's photograph.
std::vector<std::uint8_t> largeJpeg(std::size_t bytes, std::mt19937_64& random) {
  std::vector<std::uint8_t> image = orvale::testkit::plainJpeg(64, 48);
  std::vector<std::uint8_t> out(image.begin(), image.begin() + 2);
  while (out.size() + image.size() - 2 < bytes) {
    const std::size_t room = bytes - (out.size() + image.size() - 2);
    const std::size_t payload = std::min<std::size_t>(65533, room > 4 ? room - 4 : 1);
    out.insert(out.end(), {0xFF, 0xFE, static_cast<std::uint8_t>((payload + 2) >> 8),
                           static_cast<std::uint8_t>((payload + 2) & 0xFF)});
    for (std::size_t i = 0; i < payload; ++i) out.push_back(static_cast<std::uint8_t>(random()));
  }
  out.insert(out.end(), image.begin() + 2, image.end());
  return out;
}

struct UploadBench {
  orvale::testkit::TemporaryFolder temp;
  fs::path root = temp.path() / "Pictures";
  std::vector<std::string> photoIds;
  std::vector<fs::path> photoFiles;
  std::shared_ptr<orvale::photos::FolderPhotoLibrary> library;
  orvale::testkit::StorageSink sink;
  long pipelinePeakKiB = -1;
  long videoGrowthKiB = -1;

  UploadBench() {
    fs::create_directories(root);
    std::mt19937_64 random(7);
    for (int i = 0; i < kPhotos; ++i) {
      photoIds.push_back("photo-" + std::to_string(i) + ".jpg");
      photoFiles.push_back(orvale::testkit::writeFile(root / photoIds.back(), largeJpeg(kPhotoBytes, random)));
    }
    orvale::testkit::VideoFixture fixture;
    orvale::testkit::writeVideo(root / "long.mov", fixture);
    if (::truncate((root / "long.mov").c_str(), static_cast<off_t>(kVideoBytes)) != 0) std::abort();
    library = std::make_shared<orvale::photos::FolderPhotoLibrary>(
        orvale::photos::PhotoLibraryConfig{.root = root,
                                           .indexDatabase = temp.path() / "index.sqlite3",
                                           .edits = {.folder = temp.path() / "edits"},
                                           .videoExportFolder = temp.path() / "exports",
                                           .log = nullptr,
                                           .readerThreads = 0});
    library->ensureCurrent();
  }

  // One import of `ids` through a fresh fake service whose signed URLs point at the sink.
  bool runPipeline(const std::vector<std::string>& ids, benchmark::State* state, long* peakKiB) {
    if (state) state->PauseTiming();
    auto service = std::make_unique<orvale::testkit::FakeService>();
    orvale::testkit::FakeCaptures captures(*service);
    captures.signUploadsFor(sink.baseURL());
    auto client = std::make_shared<orvale::api::OrvaleClient>(
        service->baseURL(), orvale::api::OrvaleClientSurface::macos, [] { return std::optional<std::string>("t"); });
    auto pipeline = UploadPipeline::create({.library = library, .record = {.directory = temp.path() / "records"}});
    const auto before = sink.uploadsReceived();
    const long baseline = resetPeakResident();
    if (state) state->ResumeTiming();
    pipeline->run(ids, {"bench", std::nullopt, "Repository", "Shelfmark"}, client);
    if (state) state->PauseTiming();
    if (peakKiB) *peakKiB = statusKiB("VmHWM") - baseline;
    fs::remove_all(temp.path() / "records");
    const bool whole = sink.uploadsReceived() - before == ids.size();
    if (state) state->ResumeTiming();
    return whole;
  }
};

// Built by the first benchmark that needs it: generating the photographs takes a while.
std::unique_ptr<UploadBench> uploadBenchInstance;
UploadBench& uploadBench() {
  if (!uploadBenchInstance) uploadBenchInstance = std::make_unique<UploadBench>();
  return *uploadBenchInstance;
}

void BM_PipelinePhotographs(benchmark::State& state) {
  auto& bench = uploadBench();
  for (auto _ : state)
    if (!bench.runPipeline(bench.photoIds, &state, &bench.pipelinePeakKiB))
      state.SkipWithError("not every photograph reached storage");
}
BENCHMARK(BM_PipelinePhotographs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ExportThenCurl(benchmark::State& state) {
  auto& bench = uploadBench();
  for (auto _ : state) {
    for (const auto& id : bench.photoIds)
      benchmark::DoNotOptimize(orvale::photos::PhotoLibraryAccess::loadImportPayload(*bench.library, id));
    if (orvale::bench::uploadWithCurl(bench.sink.baseURL(), bench.temp.path(), bench.photoFiles, 3) < 0)
      state.SkipWithError("curl failed");
  }
}
BENCHMARK(BM_ExportThenCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PipelineSparseVideo(benchmark::State& state) {
  auto& bench = uploadBench();
  for (auto _ : state)
    if (!bench.runPipeline({"long.mov"}, &state, &bench.videoGrowthKiB))
      state.SkipWithError("the video did not reach storage");
}
BENCHMARK(BM_PipelineSparseVideo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

struct RecordBench {
  orvale::testkit::TemporaryFolder temp;
  ImportedCache cache{{.directory = temp.path() / "records"}};
  fs::path file = cache.fileURL("bench");
  int added = 0;

  RecordBench() {
    ImportedCache::Entry entry;
    std::mt19937_64 random(11);
    for (int i = 0; i < kRecordEntries; ++i) {
      std::string digest;
      for (int w = 0; w < 4; ++w) {
        char word[17];
        std::snprintf(word, sizeof word, "%016llx", static_cast<unsigned long long>(random()));
        digest += word;
      }
      entry.sha256s.insert(std::move(digest));
      entry.localIdentifiers.insert("2024/05/IMG_" + std::to_string(100000 + i) + ".JPG");
    }
    std::ofstream(file, std::ios::binary) << *ImportedCache::encode(entry);
  }
};

RecordBench& recordBench() {
  static RecordBench bench;
  return bench;
}

double recordMergeMs = -1;
double recordFoldMs = -1;

// A batch of 8, as a run records it before the next registration.
void BM_RecordMerge(benchmark::State& state) {
  auto& bench = recordBench();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<std::string> digests, identifiers;
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(bench.added++);
      digests.push_back(std::string(64 - n.size(), 'f') + n);
      identifiers.push_back("new/IMG_" + n + ".JPG");
    }
    bench.cache.merge("bench", digests, identifiers);
  }
  recordMergeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
                  static_cast<double>(state.iterations());
}
BENCHMARK(BM_RecordMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The end of a run of 1,000 photographs: its batches' entries written into the record.
void BM_RecordFold(benchmark::State& state) {
  auto& bench = recordBench();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int batch = 0; batch < 125; ++batch) {
      const std::string n = std::to_string(bench.added++);
      bench.cache.merge("bench", {std::string(64 - n.size(), 'f') + n}, {"new/IMG_" + n + ".JPG"});
    }
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    bench.cache.fold("bench");
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  }
  recordFoldMs = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RecordFold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NlohmannParseAndDump(benchmark::State& state) {
  auto& bench = recordBench();
  for (auto _ : state) {
    std::ifstream in(bench.file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    benchmark::DoNotOptimize(nlohmann::json::parse(text).dump());
  }
}
BENCHMARK(BM_NlohmannParseAndDump)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int status = orvale::bench::runAndPrintRatios(
      argc, argv,
      {{"pipeline / (export one after another + 3 x curl -T)", "BM_PipelinePhotographs/iterations:3/real_time",
        "BM_ExportThenCurl/iterations:3/real_time", "<= 1.2"},
       {"record merge / nlohmann parse and dump", "BM_RecordMerge/real_time", "BM_NlohmannParseAndDump/real_time",
        "<= 1.5"}});
  if (recordMergeMs >= 0)
    std::printf("record merge of a batch of 8 at %d photographs: %.2f ms (goal <= 100 ms)\n", kRecordEntries,
                recordMergeMs);
  if (recordFoldMs >= 0) std::printf("record fold at the end of a run of 1,000 photographs: %.1f ms\n", recordFoldMs);
  if (!uploadBenchInstance) return status;
  const auto& bench = *uploadBenchInstance;
  if (bench.pipelinePeakKiB >= 0)
    std::printf("pipeline peak resident growth: %.1f MiB (goal <= %.1f MiB: 8 photographs + 64 MiB)\n",
                bench.pipelinePeakKiB / 1024.0, (8.0 * kPhotoBytes) / (1 << 20) + 64);
  if (bench.videoGrowthKiB >= 0)
    std::printf("1 GiB video: peak resident growth %.1f MiB (goal < 32 MiB)\n", bench.videoGrowthKiB / 1024.0);
  return status;
}
