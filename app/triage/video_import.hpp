#pragma once

#include <stop_token>
#include <string>

#include "orvale/api/client.hpp"
#include "orvale/photos/photo_library.hpp"
#include "orvale/photos/photo_library_access.hpp"
#include "triage/upload_pipeline.hpp"

namespace orvale::app {

enum class VideoOutcome { imported, duplicate, failed };

// Exports one video to a temporary file, announces it (an upload ticket when the target has a
// non-empty item key, else an ingest request) and sends it to the signed URL the service
// returns. The temporary file is removed on every path. `failed`: the file is empty, or the
// service refused it or gave nowhere to send it. Throws the failure of a step (export, digest,
// request, upload); a stop request ends the upload as cancelled.
VideoOutcome importVideo(photos::FolderPhotoLibrary& library, api::OrvaleClient& client, const std::string& identifier,
                         const UploadPipeline::Target& target, std::stop_token stop);

// The steps after the export; the exported file is removed however they end.
VideoOutcome sendExportedVideo(const photos::PhotoLibraryAccess::VideoExport& exported, api::OrvaleClient& client,
                               const UploadPipeline::Target& target, std::stop_token stop);

}  // namespace orvale::app
