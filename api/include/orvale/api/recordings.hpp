#pragma once

// The recording endpoints of library attachments: a time-limited stream address, the transcript
// and its job, asking for a transcription, and saving a revised transcript. Attachment keys
// travel as one encoded path segment; reads carry the connection id in the query, the save in
// its body.

#include <optional>
#include <string>
#include <vector>

#include "orvale/api/recording_models.hpp"
#include "orvale/api/transcript_dialogue.hpp"

namespace orvale::api {

class OrvaleClient;

class RecordingEndpoints {
 public:
  // With `retryCopy` the service tries again to copy the file it streams from.
  StreamURL attachmentStreamURL(const std::string& key, const std::optional<std::string>& connectionId = std::nullopt,
                                bool retryCopy = false);

  TranscriptReply attachmentTranscript(const std::string& key,
                                       const std::optional<std::string>& connectionId = std::nullopt);

  // Starts the transcription job; sends no body. Any 2xx reply succeeds.
  void requestTranscription(const std::string& key, const std::optional<std::string>& connectionId = std::nullopt);

  // Each segment goes with its times, text, speaker ("" when none) and kind ("visual" or
  // "speech"); labels stay behind.
  TranscriptReply saveTranscript(const std::string& key, const std::vector<TranscriptSegment>& segments,
                                 const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
