// A run of the upload pipeline in a process of its own, for the road tests that kill it part way
// (as a user's machine may): the same picture folder and record the application then opens.
//
//   orvale_import_child <service URL> <picture folder> <work folder> <record folder> <connection>
//                       <repository> <shelfmark> <local identifier>...

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/client.hpp"
#include "orvale/photos/photo_library.hpp"
#include "triage/upload_pipeline.hpp"

int main(int argc, char** argv) {
  using namespace orvale;
  if (argc < 9) return 2;
  const std::filesystem::path work = argv[3];
  auto library = std::make_shared<photos::FolderPhotoLibrary>(
      photos::PhotoLibraryConfig{.root = argv[2],
                                 .indexDatabase = work / "photo-index.sqlite3",
                                 .edits = {.folder = work / "photo-edits"},
                                 .videoExportFolder = work / "exports",
                                 .log = nullptr,
                                 .readerThreads = 2});
  library->ensureCurrent();
  auto pipeline = app::UploadPipeline::create({.library = library, .record = {.directory = argv[4]}});
  auto client = std::make_shared<api::OrvaleClient>(argv[1], api::OrvaleClientSurface::macos,
                                                    [] { return std::optional<std::string>("child-token"); });
  const std::vector<std::string> identifiers(argv + 8, argv + argc);
  pipeline->run(identifiers, app::UploadTarget{argv[5], std::nullopt, argv[6], argv[7]}, client);
  return 0;
}
