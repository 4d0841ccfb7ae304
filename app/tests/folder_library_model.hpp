#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "main_loop.hpp"
#include "orvale/photos/photo_library.hpp"
#include "triage_test_support.hpp"

namespace orvale::app::testkit {

// The selection model on the app's own pieces: the folder library over `root` (its index and
// edits under `data`), the worker hop and the main loop, with the clock at 2024-05-12 12:00 UTC.
class FolderLibraryModel {
 public:
  FolderLibraryModel(const std::filesystem::path& root, const std::filesystem::path& data,
                     std::shared_ptr<base::LogSink> log = nullptr)
      : library_(photos::PhotoLibraryConfig{.root = root,
                                            .indexDatabase = data / "index.sqlite3",
                                            .edits = {.folder = data / "edits"},
                                            .videoExportFolder = data / "exports",
                                            .log = std::move(log),
                                            .readerThreads = 1}),
        model_(
            std::make_shared<LibrarySelectionModel>(utcDate(2024, 5, 12), utcDate(2024, 5, 12, 12),
                                                    TriageEnvironment{.library = folderTriageLibrary(library_),
                                                                      .now = [] { return utcDate(2024, 5, 12, 12); },
                                                                      .calendar = *photos::Calendar::inTimeZone("UTC"),
                                                                      .timer = mainLoopTimer(),
                                                                      .loadExclusions = {}})) {}

  // Loads the model as the window does when it opens; false when that never finished.
  bool loadInitial() {
    bool done = false;
    model_->loadInitial([&] { done = true; });
    return runMainLoopUntil([&] { return done; });
  }

  LibrarySelectionModel& model() { return *model_; }

 private:
  photos::FolderPhotoLibrary library_;
  std::shared_ptr<LibrarySelectionModel> model_;
};

}  // namespace orvale::app::testkit
