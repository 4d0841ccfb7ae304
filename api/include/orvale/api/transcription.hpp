#pragma once

// The transcription endpoints: the state of a source's transcription, saving pages against a
// version, segmenting a page into lines, reading a page as an event stream, and snapshots. A
// transcription is addressed by its item key and source key; reads carry the connection id in
// the query, writes in the body. Snapshot ids travel as one encoded path segment.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "orvale/api/transcription_models.hpp"
#include "orvale/api/transcription_stream.hpp"

namespace orvale::api {

class OrvaleClient;

class TranscriptionEndpoints {
 public:
  TranscriptionState transcription(const std::string& itemKey, const std::string& sourceKey,
                                   const std::optional<std::string>& connectionId = std::nullopt);

  // The transcription as saved. Without a version the service does not check for a conflict.
  // A non-finite confidence or coordinate, or text that is not UTF-8, throws EncodingError
  // before anything is sent.
  ManuscriptTranscription saveTranscription(const std::string& itemKey, const std::string& sourceKey,
                                            const std::vector<TranscriptionPage>& pages,
                                            std::optional<std::int64_t> version = std::nullopt,
                                            const std::optional<std::string>& connectionId = std::nullopt);

  // Has the service find the lines of one page; waits up to 300 seconds.
  ManuscriptTranscription segmentTranscription(const std::string& itemKey, const std::string& sourceKey,
                                               std::int64_t canvas,
                                               const std::optional<std::string>& connectionId = std::nullopt);

  // Starts reading one page and returns its events once the response head is judged (failures
  // of the request itself are thrown here, as streamFrames throws them). 300 seconds without a
  // byte end the transfer. A stop request on `stop` ends the stream like destroying it does.
  TranscriptionEventStream readTranscription(const std::string& itemKey, const std::string& sourceKey,
                                             std::int64_t canvas,
                                             const std::optional<std::string>& connectionId = std::nullopt,
                                             const std::optional<std::string>& modelId = std::nullopt,
                                             std::stop_token stop = {});

  std::vector<TranscriptionSnapshot> transcriptionSnapshots(
      const std::string& itemKey, const std::string& sourceKey,
      const std::optional<std::string>& connectionId = std::nullopt);

  TranscriptionSnapshotDetail transcriptionSnapshot(const std::string& id, const std::string& itemKey,
                                                    const std::string& sourceKey,
                                                    const std::optional<std::string>& connectionId = std::nullopt);

  TranscriptionSnapshot createTranscriptionSnapshot(const std::string& itemKey, const std::string& sourceKey,
                                                    const std::string& label,
                                                    const std::optional<std::string>& connectionId = std::nullopt);

  // The transcription after the restore.
  ManuscriptTranscription restoreTranscriptionSnapshot(const std::string& id, const std::string& itemKey,
                                                       const std::string& sourceKey,
                                                       const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
