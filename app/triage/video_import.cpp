/*
 * Turns one library video into a VideoOutcome. importVideo exports the video and hands the export
 * to sendExportedVideo, which sizes and hashes the file, announces it to the service by one of two
 * routes and uploads it. An anonymous guard object ties the exported file's lifetime to that
 * second call.
 */
#include "triage/video_import.hpp"

#include <filesystem>
#include <system_error>

namespace orvale::app {
namespace {

// Removes the exported file however the import ends.
class ExportedFileRemoval {
 public:
  explicit ExportedFileRemoval(std::filesystem::path file) : file_(std::move(file)) {}
  ~ExportedFileRemoval() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, and a failed removal is dropped
    // silently.
    std::filesystem::remove(file_, ignored);
  }
  // Copying is deleted so each file has a single remover; a copy would try the removal twice.
  ExportedFileRemoval(const ExportedFileRemoval&) = delete;
  ExportedFileRemoval& operator=(const ExportedFileRemoval&) = delete;

 private:
  std::filesystem::path file_;
};

}  // namespace

VideoOutcome importVideo(photos::FolderPhotoLibrary& library, api::OrvaleClient& client, const std::string& identifier,
                         const UploadPipeline::Target& target, std::stop_token stop) {
  return sendExportedVideo(photos::PhotoLibraryAccess::exportVideo(library, identifier, stop), client, target, stop);
}

VideoOutcome sendExportedVideo(const photos::PhotoLibraryAccess::VideoExport& exported, api::OrvaleClient& client,
                               const UploadPipeline::Target& target, std::stop_token stop) {
  // Made before any step that can throw or return, so the file also goes when the digest or a
  // request throws.
  ExportedFileRemoval removal(exported.fileURL);

  std::error_code error;
  const auto size = std::filesystem::file_size(exported.fileURL, error);
  // A missing or zero-byte file is failed before anything is hashed or sent.
  if (error || size < 1) return VideoOutcome::failed;
  const auto sizeBytes = static_cast<std::int64_t>(size);
  const std::string digest = UploadPipeline::sha256(exported.fileURL, stop);
  const std::string contentType = UploadPipeline::videoContentType(exported.fileURL, exported.filename);

  // An empty item key counts as none and falls through to the ingest request.
  if (target.itemKey && !target.itemKey->empty()) {
    const auto ticket = client.requestFileUpload(*target.itemKey, exported.filename, contentType, digest, sizeBytes,
                                                 target.connectionId);
    // An unset flag counts as not duplicate; it is checked before the URL, so a duplicate without
    // a URL reports duplicate, not failed.
    if (ticket.duplicate.value_or(false)) return VideoOutcome::duplicate;
    if (ticket.uploadUrl.empty()) return VideoOutcome::failed;
    client.uploadLocalFile(ticket.uploadUrl, exported.fileURL, contentType, stop);
    return VideoOutcome::imported;
  }

  const auto reply =
      client.ingestRequest({{exported.filename, digest, sizeBytes, contentType}}, std::nullopt, target.connectionId);
  if (reply.files.empty()) return VideoOutcome::failed;
  // Only the first entry is read, as exactly one file was announced.
  const auto& file = reply.files.front();
  if (file.alreadyIngested.value_or(false) || file.status == "duplicate") return VideoOutcome::duplicate;
  if (file.status == "failed") return VideoOutcome::failed;
  if (!file.uploadUrl || file.uploadUrl->empty()) return VideoOutcome::failed;
  client.uploadLocalFile(*file.uploadUrl, exported.fileURL, contentType, stop);
  return VideoOutcome::imported;
}

}  // namespace orvale::app
