#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main_loop.hpp"
#include "orvale/api/client.hpp"
#include "orvale/base/sha256.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/testing/fake_captures.hpp"
#include "orvale/testing/photo_fixtures.hpp"
#include "temp_folder.hpp"
#include "triage/upload_pipeline.hpp"

namespace orvale::app {

// Phases in test failures: "running(3/9, uploading)", "finished(8, 0, 1)".
inline void PrintTo(const UploadPipeline::Phase& phase, std::ostream* out) {
  using Kind = UploadPipeline::Phase::Kind;
  switch (phase.kind) {
    case Kind::idle: *out << "idle"; return;
    case Kind::running: *out << "running(" << phase.done << "/" << phase.total << ", " << phase.detail << ")"; return;
    case Kind::finished:
      *out << "finished(" << phase.imported << ", " << phase.duplicates << ", " << phase.failed << ")";
      return;
    case Kind::failed: *out << "failed(" << phase.message << ")"; return;
  }
}

// Records in test failures: "{sha256s: [aa], localIdentifiers: [a.jpg]}".
inline void PrintTo(const ImportedCache::Entry& entry, std::ostream* out) {
  const auto list = [out](const std::set<std::string>& values) {
    const char* separator = "";
    for (const auto& value : values) *out << std::exchange(separator, ", ") << value;
  };
  *out << "{sha256s: [";
  list(entry.sha256s);
  *out << "], localIdentifiers: [";
  list(entry.localIdentifiers);
  *out << "]}";
}

}  // namespace orvale::app

namespace orvale::app::testkit {

// A folder library of fixture photographs and videos, the loopback service with its capture
// endpoints and storage host, a client over libcurl and a pipeline whose phases are collected as
// the main loop applies them.
struct PipelineHarness {
  using Phase = UploadPipeline::Phase;

  TempFolder temp;
  std::filesystem::path root = temp.path() / "Pictures";
  std::filesystem::path records = temp.path() / "data" / "orvale" / "imported";
  std::filesystem::path exports = temp.path() / "exports";
  std::shared_ptr<base::RecordingLogSink> log = std::make_shared<base::RecordingLogSink>();
  orvale::testkit::FakeService service;
  orvale::testkit::FakeCaptures captures{service};
  std::shared_ptr<api::OrvaleClient> client = std::make_shared<api::OrvaleClient>(
      service.baseURL(), api::OrvaleClientSurface::macos, [] { return std::optional<std::string>("tok"); });
  std::shared_ptr<photos::FolderPhotoLibrary> library;
  std::shared_ptr<UploadPipeline> pipeline;
  std::vector<Phase> phases;
  sigc::connection watching;
  // Called with a record merge's written temporary file before it replaces the record.
  std::function<void(const std::filesystem::path&)> beforeRecordRename = nullptr;

  PipelineHarness() { std::filesystem::create_directories(root); }
  ~PipelineHarness() {
    watching.disconnect();
    // A failure on a loaded machine may not come again: it says what the runs went through.
    if (::testing::Test::HasFailure()) std::cout << story() << std::flush;
  }

  // The phases the main loop applied and the lines logged, in order.
  std::string story() const {
    std::ostringstream out;
    out << "The pipeline's phases:\n";
    for (const auto& phase : phases) out << "  " << ::testing::PrintToString(phase) << "\n";
    out << "Its log:\n";
    static constexpr const char* kLevels[] = {"debug", "info", "notice", "warning", "error"};
    for (const auto& line : log->lines())
      out << "  " << kLevels[static_cast<int>(line.level)] << " " << line.category << ": " << line.message << "\n";
    return out.str();
  }

  // A JPEG whose bytes differ from every other index's.
  std::filesystem::path photo(const std::string& name, int index,
                              std::optional<orvale::testkit::GPSPosition> gps = std::nullopt, bool dated = true,
                              bool camera = false) {
    orvale::testkit::JpegFixture fixture;
    if (dated) {
      char text[32];
      std::snprintf(text, sizeof text, "2024:05:01 10:%02d:%02d", index / 60 % 60, index % 60);
      fixture.dateTimeOriginal = text;
      fixture.offsetTimeOriginal = "+00:00";
    }
    fixture.gps = gps;
    fixture.cameraLike = camera;
    fixture.width = 64 + index;
    return orvale::testkit::writeJpeg(root / name, fixture);
  }

  // A photograph and a copy of its bytes under another name.
  void photoWithCopy(const std::string& name, int index, const std::string& copy) {
    photo(name, index);
    std::filesystem::copy_file(root / name, root / copy);
  }

  // Photographs "p0.jpg" … of distinct bytes; their identifiers.
  std::vector<std::string> photos(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      names.push_back("p" + std::to_string(i) + ".jpg");
      photo(names.back(), i);
    }
    return names;
  }

  std::filesystem::path video(const std::string& name, int frames = 5) {
    orvale::testkit::VideoFixture fixture;
    fixture.frames = frames;
    fixture.creationTime = "2024-05-01T12:00:00.000000Z";
    orvale::testkit::writeVideo(root / name, fixture);
    return root / name;
  }

  void open() {
    library = std::make_shared<photos::FolderPhotoLibrary>(
        photos::PhotoLibraryConfig{.root = root,
                                   .indexDatabase = temp.path() / "cache" / "photo-index.sqlite3",
                                   .edits = {.folder = temp.path() / "data" / "orvale" / "photo-edits"},
                                   .videoExportFolder = exports,
                                   .log = log,
                                   .readerThreads = 2});
    library->ensureCurrent();
    usePipeline({.directory = records, .beforeRename = beforeRecordRename});
  }

  // A new pipeline over the library, its record made with these options, its phases collected.
  void usePipeline(ImportedCache::Options record) {
    watching.disconnect();
    pipeline = UploadPipeline::create({.library = library, .record = std::move(record), .log = log});
    watching = pipeline->phase().changed().connect([this](const Phase& phase) { phases.push_back(phase); });
  }

  // Runs the pipeline on a worker, turning the main loop until the run has ended and its last
  // phase has been applied.
  Phase run(const std::vector<std::string>& identifiers, const UploadPipeline::Target& target,
            std::stop_token stop = {}) {
    std::atomic<bool> done{false};
    const std::size_t before = phases.size();
    std::thread worker([&] {
      pipeline->run(identifiers, target, client, stop);
      done = true;
    });
    const bool ended = runMainLoopUntil([&] {
      return done.load() &&
             (identifiers.empty() || (phases.size() > before && phases.back().kind == Phase::Kind::finished));
    });
    worker.join();
    EXPECT_TRUE(ended);
    return pipeline->phase().get();
  }

  std::string bytesOf(const std::filesystem::path& file) const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string digestOf(const std::string& identifier) const { return base::sha256Hex(bytesOf(root / identifier)); }

  // The bodies of the batch registrations, in order.
  std::vector<nlohmann::json> registrations() const {
    std::vector<nlohmann::json> out;
    for (const auto& request : service.requestsTo("/api/captures/batch"))
      out.push_back(nlohmann::json::parse(request.body));
    return out;
  }

  std::vector<std::string> detailsShown() const {
    std::vector<std::string> out;
    for (const auto& phase : phases)
      if (phase.kind == Phase::Kind::running) out.push_back(phase.detail);
    return out;
  }

  std::vector<orvale::testkit::FakeService::Request> storagePuts() const {
    std::vector<orvale::testkit::FakeService::Request> out;
    for (const auto& request : service.requests())
      if (request.method == "PUT" && request.path.starts_with("/storage/")) out.push_back(request);
    return out;
  }

  ImportedCache::Entry record(const std::string& connection = "conn") const {
    return pipeline->cache().read(connection);
  }
};

}  // namespace orvale::app::testkit
