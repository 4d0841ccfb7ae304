/*
 * Sends the recording-attachment requests. Each endpoint builds a path under the attachment key,
 * carries the connection either as a query or, when saving, inside the JSON body, and hands the
 * request to the client. Readers decode the reply as StreamURL or TranscriptReply, and
 * requestTranscription discards it. Saving wraps the segments in short-lived encoders that hold
 * references, so they are encoded at once within the same call.
 */
#include "orvale/api/recordings.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

namespace {

// For key "K" and leaf "transcript" this yields "/api/library/attachments/", then
// pathSegment("K"), then "/transcript".
std::string recordingAttachmentPath(const std::string& key, const char* leaf) {
  return "/api/library/attachments/" + pathSegment(key) + "/" + leaf;
}

struct SavedTranscriptSegment {
  const TranscriptSegment& segment;

  // Unlike TranscriptSegment::encode, always writes speaker (the empty string when absent), always
  // writes kind as exactly "visual" or "speech" from isVisual(), and leaves out label.
  void encode(JSONObjectWriter& w) const {
    w.write("start_ms", segment.startMs);
    w.write("end_ms", segment.endMs);
    w.write("text", segment.text);
    w.write("speaker", segment.speaker.value_or(""));
    w.write("kind", std::string(segment.isVisual() ? "visual" : "speech"));
  }
};

struct TranscriptSaveBody {
  const std::vector<TranscriptSegment>& segments;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    std::vector<SavedTranscriptSegment> saved;
    saved.reserve(segments.size());
    for (const auto& segment : segments) saved.push_back({segment});
    w.write("segments", saved);
    w.writeIfPresent("connection_id", connectionId);
  }
};

}  // namespace

// Valid only when this object really is an OrvaleClient, since a static_cast performs no runtime
// check.
OrvaleClient& RecordingEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

StreamURL RecordingEndpoints::attachmentStreamURL(const std::string& key,
                                                  const std::optional<std::string>& connectionId, bool retryCopy) {
  std::string path = recordingAttachmentPath(key, "stream-url");
  QueryItems query = detail::connectionQuery(connectionId);
  // retry_copy is placed after the connection items and only when requested; false sends no
  // parameter at all.
  if (retryCopy) query.push_back({"retry_copy", "true"});
  return run<StreamURL>(client(), client().request("GET", path, {.query = std::move(query)}));
}

TranscriptReply RecordingEndpoints::attachmentTranscript(const std::string& key,
                                                         const std::optional<std::string>& connectionId) {
  std::string path = recordingAttachmentPath(key, "transcript");
  return run<TranscriptReply>(client(),
                              client().request("GET", path, {.query = detail::connectionQuery(connectionId)}));
}

void RecordingEndpoints::requestTranscription(const std::string& key, const std::optional<std::string>& connectionId) {
  std::string path = recordingAttachmentPath(key, "transcribe");
  client().runIgnoringBody(client().request("POST", path, {.query = detail::connectionQuery(connectionId)}));
}

TranscriptReply RecordingEndpoints::saveTranscript(const std::string& key,
                                                   const std::vector<TranscriptSegment>& segments,
                                                   const std::optional<std::string>& connectionId) {
  std::string path = recordingAttachmentPath(key, "transcript");
  // Here the connection travels as connection_id in the body, not in the query as in the other
  // three calls.
  std::string body = encodeJSON(TranscriptSaveBody{segments, connectionId});
  return run<TranscriptReply>(client(), client().request("PUT", path, {.body = std::move(body)}));
}

}  // namespace orvale::api
