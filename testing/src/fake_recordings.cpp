/*
 * Serves a scripted transcription back end for attachment recordings on a FakeService. Requests
 * under the attachments prefix are split into a percent-decoded key and a leaf action, and each
 * key keeps its own record. A POST to transcribe queues the key, repeated transcript GETs move it
 * through claimed to done with canned segments, and a PUT replaces the segments and bumps the
 * version. All handlers share one State under a single mutex, held through a shared pointer that
 * every registered lambda keeps a copy of.
 */
#include "orvale/testing/fake_recordings.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>

namespace orvale::testkit {

namespace {

using RecordingJson = nlohmann::ordered_json;
constexpr char kFakeAttachmentsPrefix[] = "/api/library/attachments/";

// Per-key record whose state moves from none to queued, claimed and done. The version becomes 1
// when the canned segments land and goes up by one on each PUT.
struct FakeRecording {
  std::string state = "none";
  int reads = 0;
  std::int64_t version = 0;
  RecordingJson segments = RecordingJson::array();
};

FakeService::Response recordingReply(const RecordingJson& body, int status = 200) {
  return {status, body.dump(), "application/json", api::HTTPHeaders{{"Connection", "close"}}};
}

}  // namespace

struct FakeRecordings::State {
  std::mutex mutex;
  int readsToFinish = 2;
  std::map<std::string, FakeRecording> recordings;

  // Speakers lists each distinct non-empty string speaker in order of first appearance. For the
  // canned segments that is just Speaker 1, because the visual segment has none. available is true
  // only in the done state.
  RecordingJson transcript(const std::string& key, const FakeRecording& r) const {
    RecordingJson speakers = RecordingJson::array();
    for (const auto& s : r.segments)
      if (s.contains("speaker") && s["speaker"].is_string() && !s["speaker"].get<std::string>().empty() &&
          std::find(speakers.begin(), speakers.end(), s["speaker"]) == speakers.end())
        speakers.push_back(s["speaker"]);
    return {{"attachmentKey", key},
            {"job", {{"state", r.state}}},
            {"available", r.state == "done"},
            {"transcriber", {{"id", "whisper"}, {"label", "Whisper"}, {"provider", "openai"}, {"speakers", true}}},
            {"version", r.version},
            {"speakers", std::move(speakers)},
            {"segments", r.segments}};
  }

  FakeService::Response route(const FakeService::Request& request) {
    auto authorization = request.headers.get("Authorization");
    // Any Authorization value longer than seven characters passes, whatever its scheme.
    if (!authorization || authorization->size() <= 7) return recordingReply({{"detail", "Not signed in"}}, 401);
    const std::string rest = request.path.substr(std::string(kFakeAttachmentsPrefix).size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return recordingReply({{"detail", "Not Found"}}, 404);
    // Example: a path ending in AB%2FC/transcript yields key AB/C and leaf transcript. A rest with
    // no slash is a 404.
    const std::string key = api::percentDecode(rest.substr(0, slash));
    const std::string leaf = rest.substr(slash + 1);
    std::lock_guard lock(mutex);
    // Indexing creates a fresh none-state record for an unseen key, even when the leaf turns out
    // to be unknown.
    FakeRecording& r = recordings[key];
    if (request.method == "GET" && leaf == "stream-url")
      return recordingReply({{"url", "https://media.example/" + key + ".mp4"}, {"expiresAt", 1700000000}});
    if (request.method == "POST" && leaf == "transcribe") {
      // transcribe must arrive with an empty body and no Content-Type header at all.
      if (!request.body.empty() || request.headers.get("Content-Type"))
        return recordingReply({{"detail", "No body expected."}}, 400);
      r.state = "queued";
      r.reads = 0;
      return recordingReply({{"queued", true}}, 202);
    }
    if (request.method == "GET" && leaf == "transcript") {
      if (r.state == "queued" || r.state == "claimed") {
        // With readsToFinish 2, the first GET after transcribe moves the key to claimed and the
        // second finishes it. A value of 1 or less finishes on the first read.
        if (++r.reads >= readsToFinish) {
          r.state = "done";
          r.segments = {{{"start_ms", 0}, {"end_ms", 1200}, {"text", "Good morning."}, {"speaker", "Speaker 1"}},
                        {{"start_ms", 1300}, {"end_ms", 2000}, {"text", "A hall."}, {"kind", "visual"}},
                        {{"start_ms", 2500}, {"end_ms", 4000}, {"text", "Shall we begin?"}, {"speaker", "Speaker 1"}}};
          r.version = 1;
        } else {
          r.state = "claimed";
        }
      }
      return recordingReply(transcript(key, r));
    }
    if (request.method == "PUT" && leaf == "transcript") {
      // Parsing without exceptions marks bad JSON as discarded, so it lands in the 422 branch. A
      // PUT is accepted in any state, even before transcription.
      RecordingJson body = RecordingJson::parse(request.body, nullptr, false);
      if (body.is_discarded() || !body.is_object() || !body.contains("segments") || !body["segments"].is_array() ||
          !request.query.empty())
        return recordingReply({{"detail", "Bad transcript."}}, 422);
      r.segments = body["segments"];
      ++r.version;
      return recordingReply(transcript(key, r));
    }
    return recordingReply({{"detail", "Not Found"}}, 404);
  }
};

FakeRecordings::FakeRecordings(FakeService& service, int readsToFinish) : state_(std::make_shared<State>()) {
  state_->readsToFinish = readsToFinish;
  for (const char* method : {"GET", "POST", "PUT"})
    service.onPrefix(method, kFakeAttachmentsPrefix,
                     [state = state_](const FakeService::Request& request) { return state->route(request); });
}

FakeRecordings::~FakeRecordings() = default;

}  // namespace orvale::testkit
