/*
 * Fakes the manuscript transcription API on a FakeService: reading, saving, segmenting, snapshots
 * and a streamed reading job. Every route goes through a guard that demands a non-empty Bearer
 * token and holds the State mutex for the whole call. The guard turns a FakeTranscriptionRefusal
 * or a JSON library error into a JSON error reply. Transcriptions are kept per connection id, item
 * key and source key, taken from the query on GETs and from the JSON body on writes, and each
 * change bumps the version. The reading route answers with an event stream that runs after the
 * lock is released, drawn from scripted readings or built from the stored transcription.
 */
#include "orvale/testing/fake_transcription.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>

namespace orvale::testkit {

namespace {

using TranscriptionJson = nlohmann::ordered_json;
using Request = FakeService::Request;
using Response = FakeService::Response;

constexpr char kFakeTranscriptionPath[] = "/api/library/manuscripts/transcription";
constexpr char kFakeSnapshotsPrefix[] = "/api/library/manuscripts/transcription/snapshots/";

struct FakeTranscriptionRefusal {
  int status;
  std::string detail;
};

struct FakeStoredSnapshot {
  std::string id;
  std::int64_t version = 0;
  std::string label;
  TranscriptionJson pages;
};

struct FakeStoredTranscription {
  TranscriptionJson value;  // the transcription object as the service writes it
  std::vector<FakeStoredSnapshot> snapshots;
};

// connection id, item key, source key
using TranscriptionAddress = std::tuple<std::string, std::string, std::string>;

Response transcriptionReply(const TranscriptionJson& body, int status = 200) {
  return Response{status, body.dump(), "application/json", api::HTTPHeaders{{"Connection", "close"}}};
}

// Gives an empty string for a missing name, so a missing key addresses the same record as an empty
// one.
std::string fakeTranscriptionQueryValue(const Request& request, const std::string& name) {
  for (const auto& item : request.query)
    if (item.name == name) return item.value;
  return "";
}

TranscriptionJson transcriptionBody(const Request& request) {
  // Parsed without exceptions; malformed JSON comes back discarded and, like any non-object, is
  // refused with 400.
  TranscriptionJson body = TranscriptionJson::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw FakeTranscriptionRefusal{400, "The body must be a JSON object."};
  return body;
}

std::string fakeTranscriptionBodyText(const TranscriptionJson& body, const std::string& key) {
  auto it = body.find(key);
  // A missing or non-string member reads as an empty string.
  return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

TranscriptionAddress fakeTranscriptionQueryAddress(const Request& request) {
  return {fakeTranscriptionQueryValue(request, "connection_id"), fakeTranscriptionQueryValue(request, "item_key"),
          fakeTranscriptionQueryValue(request, "source_key")};
}

TranscriptionAddress fakeTranscriptionBodyAddress(const TranscriptionJson& body) {
  return {fakeTranscriptionBodyText(body, "connection_id"), fakeTranscriptionBodyText(body, "item_key"),
          fakeTranscriptionBodyText(body, "source_key")};
}

// Sums the lines of every page; pages with 2 and 3 lines give 5, the figure sent in the done
// event.
std::int64_t fakeTranscriptionLineCount(const TranscriptionJson& transcription) {
  std::int64_t count = 0;
  for (const auto& page : transcription["pages"]) count += static_cast<std::int64_t>(page["lines"].size());
  return count;
}

}  // namespace

struct FakeTranscription::State {
  mutable std::mutex mutex;
  std::map<TranscriptionAddress, FakeStoredTranscription> stored;
  std::deque<Reading> readings;
  // Atomic because the reading stream updates it after the guard has released the mutex.
  std::atomic<int> readingsLeft{0};
  // Shared by transcription and snapshot ids: a first transcription gets t1, and a snapshot taken
  // next gets snap-2.
  std::int64_t lastId = 0;

  FakeStoredTranscription& at(const TranscriptionAddress& address) {
    // Creates the record on first use with version 0 and no pages, so any write to an unknown
    // address makes one.
    auto [it, inserted] = stored.try_emplace(address);
    if (inserted) {
      it->second.value = {{"id", "t" + std::to_string(++lastId)},
                          {"itemKey", std::get<1>(address)},
                          {"sourceKey", std::get<2>(address)},
                          {"status", "draft"},
                          {"source", "user"},
                          {"pages", TranscriptionJson::array()},
                          {"version", 0}};
    }
    return it->second;
  }

  void bump(FakeStoredTranscription& t) { t.value["version"] = t.value["version"].get<std::int64_t>() + 1; }

  Response state(const Request& request) {
    // Uses find rather than at, so an unknown address gets a reply without transcription and no
    // record is created.
    TranscriptionJson reply{{"krakenAvailable", true}, {"visionAvailable", false}};
    auto it = stored.find(fakeTranscriptionQueryAddress(request));
    if (it != stored.end()) reply["transcription"] = it->second.value;
    return transcriptionReply(reply);
  }

  Response save(const Request& request) {
    TranscriptionJson body = transcriptionBody(request);
    FakeStoredTranscription& t = at(fakeTranscriptionBodyAddress(body));
    // The version check applies only when the body sends one: with version 3 stored, a body
    // version of 2 gets 409. at has already created the record by this point.
    if (auto version = body.find("version"); version != body.end() && *version != t.value["version"])
      throw FakeTranscriptionRefusal{409, "The transcription has changed since it was read."};
    if (!body.contains("pages") || !body["pages"].is_array()) throw FakeTranscriptionRefusal{422, "pages"};
    t.value["pages"] = body["pages"];
    bump(t);
    return transcriptionReply(t.value);
  }

  Response segment(const Request& request) {
    TranscriptionJson body = transcriptionBody(request);
    if (body.contains("model_id")) throw FakeTranscriptionRefusal{422, "Segmentation takes no model."};
    FakeStoredTranscription& t = at(fakeTranscriptionBodyAddress(body));
    // Two fixed lines per canvas, with baselines at y 20 and 50; canvas 3 gives ids c3l0 and c3l1.
    const auto canvas = body.value("canvas", std::int64_t{0});
    TranscriptionJson lines = TranscriptionJson::array();
    for (int i = 0; i < 2; ++i)
      lines.push_back({{"id", "c" + std::to_string(canvas) + "l" + std::to_string(i)},
                       {"order", i},
                       {"source", "kraken"},
                       {"baseline", {{10, 20 + 30 * i}, {200, 20 + 30 * i}}}});
    TranscriptionJson& pages = t.value["pages"];
    TranscriptionJson page{{"canvas", canvas}, {"lines", std::move(lines)}};
    bool replaced = false;
    // Every page with the same canvas is overwritten; a new canvas is appended at the end.
    for (auto& existing : pages) {
      if (existing["canvas"] != canvas) continue;
      existing = page;
      replaced = true;
    }
    if (!replaced) pages.push_back(page);
    bump(t);
    return transcriptionReply(t.value);
  }

  Response snapshots(const Request& request) {
    TranscriptionJson list = TranscriptionJson::array();
    auto it = stored.find(fakeTranscriptionQueryAddress(request));
    if (it != stored.end())
      for (const auto& s : it->second.snapshots)
        list.push_back({{"id", s.id}, {"version", s.version}, {"label", s.label}, {"source", "user"}});
    return transcriptionReply({{"snapshots", std::move(list)}});
  }

  Response takeSnapshot(const Request& request) {
    TranscriptionJson body = transcriptionBody(request);
    FakeStoredTranscription& t = at(fakeTranscriptionBodyAddress(body));
    // Copies the current pages and version; the transcription's version does not change.
    FakeStoredSnapshot snapshot{"snap-" + std::to_string(++lastId), t.value["version"].get<std::int64_t>(),
                                fakeTranscriptionBodyText(body, "label"), t.value["pages"]};
    t.snapshots.push_back(snapshot);
    return transcriptionReply(
        {{"id", snapshot.id}, {"version", snapshot.version}, {"label", snapshot.label}, {"source", "user"}}, 201);
  }

  // GET .../snapshots/{id} and POST .../snapshots/{id}/restore
  Response snapshot(const Request& request, bool restore) {
    // What follows the prefix: the snapshot id, plus /restore on POST.
    std::string rest = request.path.substr(std::string(kFakeSnapshotsPrefix).size());
    if (restore) {
      if (!rest.ends_with("/restore")) throw FakeTranscriptionRefusal{404, "Not Found"};
      // Drops the 8 characters of /restore.
      rest.resize(rest.size() - 8);
    }
    const std::string id = api::percentDecode(rest);
    const TranscriptionAddress address =
        restore ? fakeTranscriptionBodyAddress(transcriptionBody(request)) : fakeTranscriptionQueryAddress(request);
    auto it = stored.find(address);
    if (it == stored.end()) throw FakeTranscriptionRefusal{404, "No transcription."};
    for (const auto& s : it->second.snapshots) {
      if (s.id != id) continue;
      if (!restore)
        return transcriptionReply({{"id", s.id}, {"version", s.version}, {"label", s.label}, {"pages", s.pages}});
      // Restoring puts back the snapshot's pages and bumps the current version rather than
      // returning to the snapshot's, and leaves the snapshot list unchanged.
      it->second.value["pages"] = s.pages;
      bump(it->second);
      return transcriptionReply(it->second.value);
    }
    throw FakeTranscriptionRefusal{404, "No such snapshot."};
  }

  Response read(const Request& request, const std::shared_ptr<State>& self) {
    TranscriptionJson body = transcriptionBody(request);
    Reading reading;
    // Scripted readings are used once each, in the order they were queued.
    if (!readings.empty()) {
      reading = std::move(readings.front());
      readings.pop_front();
    } else {
      const TranscriptionJson& t = at(fakeTranscriptionBodyAddress(body)).value;
      reading.frames = {"event: status\ndata: {\"stage\":\"reading\"}\n\n",
                        "event: transcription\ndata: " + t.dump() + "\n\n",
                        "event: done\ndata: {\"lines\":" + std::to_string(fakeTranscriptionLineCount(t)) + "}\n\n"};
    }
    Response response;
    response.contentType = "text/event-stream";
    response.headers = api::HTTPHeaders{{"Connection", "close"}};
    // The lambda keeps State alive through self. It runs after the guard's lock is released, so it
    // touches only the atomic counter.
    response.stream = [reading = std::move(reading), self](FakeService::StreamSink& sink) {
      // A client that has read what it needed leaves at whatever step the service has reached by
      // then: still among the scripted frames as well as after them.
      const auto ended = [&] {
        // Counts only a client that closed its end, not a write that failed for another reason.
        if (sink.clientDisconnected()) ++self->readingsLeft;
      };
      for (const auto& frame : reading.frames)
        if (!sink.write(frame)) return ended();
      if (!reading.keepSending) return;
      // Sends a comment frame about every 20 ms until a write fails or a pause returns false.
      while (sink.write(": still reading\n\n") && sink.pause(std::chrono::milliseconds(20))) {
      }
      ended();
    };
    return response;
  }
};

FakeTranscription::FakeTranscription(FakeService& service) : state_(std::make_shared<State>()) {
  auto guarded = [state = state_](auto route) {
    return [state, route](const Request& request) {
      auto authorization = request.headers.get("Authorization");
      // Any token is taken, but the header must be Bearer followed by at least one character; the
      // bare seven-character prefix is refused.
      if (!authorization || !authorization->starts_with("Bearer ") || authorization->size() == 7)
        return transcriptionReply({{"detail", "Not signed in"}}, 401);
      std::lock_guard lock(state->mutex);
      try {
        return route(*state, request);
      } catch (const FakeTranscriptionRefusal& refusal) {
        return transcriptionReply({{"detail", refusal.detail}}, refusal.status);
      } catch (const nlohmann::json::exception& e) {
        // Errors from the JSON library, such as reading a member of the wrong type, become 422.
        return transcriptionReply({{"detail", e.what()}}, 422);
      }
    };
  };
  const std::string base = kFakeTranscriptionPath;
  service.on("GET", base, guarded([](State& s, const Request& r) { return s.state(r); }));
  service.on("PUT", base, guarded([](State& s, const Request& r) { return s.save(r); }));
  service.on("POST", base + "/segment", guarded([](State& s, const Request& r) { return s.segment(r); }));
  service.on("POST", base + "/read", guarded([self = state_](State& s, const Request& r) { return s.read(r, self); }));
  service.on("GET", base + "/snapshots", guarded([](State& s, const Request& r) { return s.snapshots(r); }));
  service.on("POST", base + "/snapshots", guarded([](State& s, const Request& r) { return s.takeSnapshot(r); }));
  // Snapshot ids are matched by prefix; snapshot decides whether the rest of the path fits.
  service.onPrefix("GET", kFakeSnapshotsPrefix,
                   guarded([](State& s, const Request& r) { return s.snapshot(r, false); }));
  service.onPrefix("POST", kFakeSnapshotsPrefix,
                   guarded([](State& s, const Request& r) { return s.snapshot(r, true); }));
}

FakeTranscription::~FakeTranscription() = default;

void FakeTranscription::scriptReading(Reading reading) {
  std::lock_guard lock(state_->mutex);
  state_->readings.push_back(std::move(reading));
}

std::optional<std::int64_t> FakeTranscription::version(const std::string& itemKey, const std::string& sourceKey,
                                                       const std::string& connectionId) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->stored.find({connectionId, itemKey, sourceKey});
  if (it == state_->stored.end()) return std::nullopt;
  return it->second.value["version"].get<std::int64_t>();
}

// Read without the mutex, which the atomic allows.
int FakeTranscription::readingsLeftByClient() const { return state_->readingsLeft.load(); }

}  // namespace orvale::testkit
