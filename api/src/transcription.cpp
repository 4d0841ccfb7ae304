/*
 * Sends the transcription requests for one manuscript source: fetching its state, saving pages,
 * segmenting and reading one canvas, and listing, fetching, creating and restoring snapshots. Each
 * method reaches the OrvaleClient it is a base of through client(), builds a request from a path
 * plus either a query (the GETs) or a JSON body (the writes), and passes it to run<T>, which
 * decodes the reply as T. Reading is the exception: it returns the reply as a stream of frames.
 * The body structs hold references to the method's arguments, so each is encoded into a string
 * inside the call that builds it and never outlives that call.
 */
#include "orvale/api/transcription.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

namespace {

// Snapshot paths are built on this prefix: an id goes after "/snapshots", and restore adds
// "/restore" after the id.
constexpr char kTranscriptionPath[] = "/api/library/manuscripts/transcription";
constexpr char kTranscriptionSnapshotsPath[] = "/api/library/manuscripts/transcription/snapshots";
// Segmenting and reading a page wait for the service's recognition.
constexpr double kTranscriptionRecognitionTimeout = 300;

// "item_key" always, "source_key" only when not empty, "connection_id" whenever given.
QueryItems transcriptionQuery(const std::string& itemKey, const std::string& sourceKey,
                              const std::optional<std::string>& connectionId) {
  QueryItems query{{"item_key", itemKey}};
  if (!sourceKey.empty()) query.push_back({"source_key", sourceKey});
  detail::appendConnection(query, connectionId);
  return query;
}

// The request bodies, in the key order the service documents.

struct TranscriptionSaveBody {
  // References to the caller's arguments: the struct is only valid while saveTranscription is
  // running, which is why the body is encoded straight away.
  const std::string& itemKey;
  const std::string& sourceKey;
  const std::vector<TranscriptionPage>& pages;
  // Held by value, unlike the other fields, because saveTranscription receives the version by
  // value.
  std::optional<std::int64_t> version;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("pages", pages);
    // A save without a version leaves the "version" key out of the body instead of sending null.
    w.writeIfPresent("version", version);
    w.write("item_key", itemKey);
    w.write("source_key", sourceKey);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// Shared by segmentation and reading; the two differ only in whether a model id is set.
struct TranscriptionActionBody {
  const std::string& itemKey;
  const std::string& sourceKey;
  std::int64_t canvas;
  const std::optional<std::string>& connectionId;
  const std::optional<std::string>& modelId;

  void encode(JSONObjectWriter& w) const {
    w.write("canvas", canvas);
    w.write("item_key", itemKey);
    w.write("source_key", sourceKey);
    w.writeIfPresent("connection_id", connectionId);
    // Left out when absent, so a segmentation body never has a "model_id" key.
    w.writeIfPresent("model_id", modelId);
  }
};

// Body for creating a snapshot. The label is always written, even when it is empty.
struct TranscriptionSnapshotBody {
  const std::string& itemKey;
  const std::string& sourceKey;
  const std::string& label;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("label", label);
    w.write("item_key", itemKey);
    w.write("source_key", sourceKey);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// Body that names only the source. Restore uses it, and the snapshot id travels in the path.
struct TranscriptionSourceBody {
  const std::string& itemKey;
  const std::string& sourceKey;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("item_key", itemKey);
    w.write("source_key", sourceKey);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// The service wraps the snapshot list in an object, and decoding fails if "snapshots" is missing;
// transcriptionSnapshots returns only the vector.
struct TranscriptionSnapshotsReply {
  std::vector<TranscriptionSnapshot> snapshots;
  static TranscriptionSnapshotsReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<TranscriptionSnapshot>>("snapshots")};
  }
};

std::string transcriptionSnapshotPath(const std::string& id) {
  // The id goes through pathSegment before it is joined to the prefix.
  return std::string(kTranscriptionSnapshotsPath) + "/" + pathSegment(id);
}

}  // namespace

// The downcast is only valid when this object really is an OrvaleClient; every endpoint method
// depends on it.
OrvaleClient& TranscriptionEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

TranscriptionState TranscriptionEndpoints::transcription(const std::string& itemKey, const std::string& sourceKey,
                                                         const std::optional<std::string>& connectionId) {
  // A GET, so the item, source and connection travel in the query and there is no body.
  auto request =
      client().request("GET", kTranscriptionPath, {.query = transcriptionQuery(itemKey, sourceKey, connectionId)});
  return run<TranscriptionState>(client(), request);
}

ManuscriptTranscription TranscriptionEndpoints::saveTranscription(const std::string& itemKey,
                                                                  const std::string& sourceKey,
                                                                  const std::vector<TranscriptionPage>& pages,
                                                                  std::optional<std::int64_t> version,
                                                                  const std::optional<std::string>& connectionId) {
  // Encoded before the request is built, while the referenced arguments are still alive.
  std::string body = encodeJSON(TranscriptionSaveBody{itemKey, sourceKey, pages, version, connectionId});
  return run<ManuscriptTranscription>(client(), client().request("PUT", kTranscriptionPath, {.body = std::move(body)}));
}

ManuscriptTranscription TranscriptionEndpoints::segmentTranscription(const std::string& itemKey,
                                                                     const std::string& sourceKey, std::int64_t canvas,
                                                                     const std::optional<std::string>& connectionId) {
  // Segmentation never names a reading model.
  std::string body = encodeJSON(TranscriptionActionBody{itemKey, sourceKey, canvas, connectionId, std::nullopt});
  // Segmentation waits on recognition, so the request gets kTranscriptionRecognitionTimeout
  // instead of a default.
  auto request = client().request("POST", std::string(kTranscriptionPath) + "/segment",
                                  {.body = std::move(body), .timeout = kTranscriptionRecognitionTimeout});
  return run<ManuscriptTranscription>(client(), request);
}

TranscriptionEventStream TranscriptionEndpoints::readTranscription(const std::string& itemKey,
                                                                   const std::string& sourceKey, std::int64_t canvas,
                                                                   const std::optional<std::string>& connectionId,
                                                                   const std::optional<std::string>& modelId,
                                                                   std::stop_token stop) {
  std::string body = encodeJSON(TranscriptionActionBody{itemKey, sourceKey, canvas, connectionId, modelId});
  auto request = client().request("POST", std::string(kTranscriptionPath) + "/read",
                                  {.body = std::move(body), .timeout = kTranscriptionRecognitionTimeout});
  // Reading returns before recognition ends. Frames arrive through the stream, each capped at
  // kMaximumReadingFrameBytes, and the stop token is handed over so the caller can end the stream.
  return TranscriptionEventStream(client().streamFrames(request, std::move(stop), kMaximumReadingFrameBytes));
}

std::vector<TranscriptionSnapshot> TranscriptionEndpoints::transcriptionSnapshots(
    const std::string& itemKey, const std::string& sourceKey, const std::optional<std::string>& connectionId) {
  auto request = client().request("GET", kTranscriptionSnapshotsPath,
                                  {.query = transcriptionQuery(itemKey, sourceKey, connectionId)});
  // Only the list is kept from the wrapper reply.
  return run<TranscriptionSnapshotsReply>(client(), request).snapshots;
}

TranscriptionSnapshotDetail TranscriptionEndpoints::transcriptionSnapshot(
    const std::string& id, const std::string& itemKey, const std::string& sourceKey,
    const std::optional<std::string>& connectionId) {
  std::string path = transcriptionSnapshotPath(id);
  // Fetches one snapshot in full. It sends the same item/source/connection query as the list.
  auto request = client().request("GET", path, {.query = transcriptionQuery(itemKey, sourceKey, connectionId)});
  return run<TranscriptionSnapshotDetail>(client(), request);
}

TranscriptionSnapshot TranscriptionEndpoints::createTranscriptionSnapshot(
    const std::string& itemKey, const std::string& sourceKey, const std::string& label,
    const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(TranscriptionSnapshotBody{itemKey, sourceKey, label, connectionId});
  // Returns the new snapshot's summary, not its pages.
  return run<TranscriptionSnapshot>(client(),
                                    client().request("POST", kTranscriptionSnapshotsPath, {.body = std::move(body)}));
}

ManuscriptTranscription TranscriptionEndpoints::restoreTranscriptionSnapshot(
    const std::string& id, const std::string& itemKey, const std::string& sourceKey,
    const std::optional<std::string>& connectionId) {
  // Restore is a POST to the snapshot's own path. The reply is the transcription as it stands
  // after the restore.
  std::string path = transcriptionSnapshotPath(id) + "/restore";
  std::string body = encodeJSON(TranscriptionSourceBody{itemKey, sourceKey, connectionId});
  return run<ManuscriptTranscription>(client(), client().request("POST", path, {.body = std::move(body)}));
}

}  // namespace orvale::api
