// The fake ask assistant's routes: answers and continuations as event streams, and the threads.

#include "orvale/testing/fake_ask.hpp"

#include <cstdio>
#include <deque>
#include <map>
#include <optional>

#include "fake_json_route.hpp"

namespace orvale::testkit {

// Shared between the routes, the accessors below and every running answer stream. scriptAnswer and
// threadCount lock the mutex themselves; the routes get the state through guardedRoute.
// answersLeft is atomic because stream callbacks bump it after their route has returned, without
// the mutex.
struct FakeAsk::State {
  // One question and its answer. proposal stays set until continueRoute matches its id and resets
  // it. saved is flipped by the save route and reported back as alreadySaved.
  struct Turn {
    std::string id;
    std::string question;
    std::string answer;
    std::optional<fake_json::Json> proposal;  // waiting for its continuation
    std::string createdAt;
    bool saved = false;
  };
  // Turns are kept in asking order, and a turn's index in this vector is the ordinal that turnJSON
  // reports.
  struct Thread {
    std::string id;
    std::string title;
    std::string createdAt;
    std::string updatedAt;
    std::vector<Turn> turns;
  };

  std::mutex mutex;
  // Keyed by connection id; a request without connection_id uses the empty key. threadsOf indexes
  // with operator[], so any lookup adds an empty list for an unseen connection.
  std::map<std::string, std::vector<Thread>> byConnection;
  // FIFO of scripted answers. The next ask or continue request takes the front one before it
  // touches any thread.
  std::deque<Answer> answers;
  // Counts streams that stopped on a failed step while the sink reported the client gone. A
  // dropConnection step is not counted.
  std::atomic<int> answersLeft{0};
  // One counter for threads, turns and proposals, so ids are unique across kinds. On a first ask
  // with no thread_id this gives thread-1, then turn-2, then proposal-3, because braced
  // initialisers evaluate left to right.
  int lastId = 0;
  // One tick per nextTime call, so every stamped time is distinct and increasing.
  int clock = 0;
};

// Inside fake_json, whose names it finds without using-declarations; names that other fakes
// bring in with a using-directive in the same unity batch cannot hide them.
namespace fake_json::ask {

using AskState = FakeAsk::State;
using AskRoute = std::function<Response(const Request&, AskState&)>;

constexpr char kThreadsPrefix[] = "/api/ask/threads/";

// Pre-increments, so the first id ends in 1.
std::string nextId(AskState& s, const char* prefix) { return prefix + std::to_string(++s.lastId); }

std::string nextTime(AskState& s) {
  char text[32];
  ++s.clock;
  // Only the minute and second fields change. Tick 75 becomes minute 1, second 15; the minutes
  // wrap after 3600 ticks.
  std::snprintf(text, sizeof text, "2026-05-01T10:%02d:%02dZ", s.clock / 60 % 60, s.clock % 60);
  return text;
}

// Returns nullopt when the key is absent and leaves any present value to textMember.
std::optional<std::string> optionalText(const Json& body, const std::string& key) {
  if (!body.contains(key)) return std::nullopt;
  return textMember(body, key);
}

// Never fails: an unknown connection yields, and keeps, an empty list.
std::vector<AskState::Thread>& threadsOf(AskState& s, const std::string& connectionId) {
  return s.byConnection[connectionId];
}

// Threads are scoped to a connection, so an existing id asked for under another connection gets
// 404.
AskState::Thread& findThread(AskState& s, const std::string& connectionId, const std::string& id) {
  for (auto& thread : threadsOf(s, connectionId))
    if (thread.id == id) return thread;
  throw Refused{404, "No such thread."};
}

AskState::Turn& findTurn(AskState::Thread& thread, const std::string& id) {
  for (auto& turn : thread.turns)
    if (turn.id == id) return turn;
  throw Refused{404, "No such turn."};
}

Json summaryJSON(const AskState::Thread& t) {
  return {{"id", t.id},
          {"title", t.title},
          {"turnCount", t.turns.size()},
          {"createdAt", t.createdAt},
          {"updatedAt", t.updatedAt}};
}

// ordinal counts from 0. Mode, itemKeys, sources and model are fixed values.
Json turnJSON(const AskState::Turn& turn, std::size_t ordinal) {
  Json json{{"id", turn.id},
            {"ordinal", ordinal},
            {"question", turn.question},
            {"answer", turn.answer},
            {"mode", "library"},
            {"itemKeys", Json::array({"K1"})},
            {"sources", Json::array()},
            {"model", "fake-model"},
            {"degraded", false},
            {"createdAt", turn.createdAt}};
  // Written as null once the proposal has been consumed by a continuation.
  json["proposal"] = turn.proposal ? *turn.proposal : Json(nullptr);
  return json;
}

// Payload of the closing "done" event, with fixed usage figures.
Json doneJSON(const AskState::Thread& thread, const AskState::Turn& turn) {
  return {{"usage", {{"input_tokens", 120}, {"output_tokens", 40}, {"cost_usd", 0.002}, {"seconds", 1.5}}},
          {"threadId", thread.id},
          {"turnId", turn.id},
          {"model", "fake-model"},
          {"mode", "library"},
          {"itemKeys", Json::array({"K1"})}};
}

// Runs the steps in order and stops at the first step that returns false. The callback captures
// the state's shared_ptr so answersLeft outlives the FakeAsk while a stream is still running.
Response streamed(std::vector<FakeAsk::AnswerStep> steps, const std::shared_ptr<AskState>& state) {
  Response response;
  response.contentType = "text/event-stream";
  // Each streamed answer asks the client to close the connection when it ends.
  response.headers = api::HTTPHeaders{{"Connection", "close"}};
  response.stream = [steps = std::move(steps), state](FakeService::StreamSink& sink) {
    using Kind = FakeAsk::AnswerStep::Kind;
    for (const auto& step : steps) {
      bool goOn = true;
      switch (step.kind) {
        case Kind::write: goOn = sink.write(step.text); break;
        case Kind::pause: goOn = sink.pause(step.duration); break;
        // The wait step's own callback decides whether the stream goes on.
        case Kind::wait: goOn = step.until(sink); break;
        // Ends the stream at once, without counting an abandoned answer.
        case Kind::dropConnection: sink.dropConnection(); return;
      }
      if (goOn) continue;
      // A step can fail without a disconnect; then the stream simply ends uncounted.
      if (sink.clientDisconnected()) ++state->answersLeft;
      return;
    }
  };
  return response;
}

// Turns each frame into a plain write step, with no pauses between them.
std::vector<FakeAsk::AnswerStep> writes(const std::vector<std::string>& frames) {
  std::vector<FakeAsk::AnswerStep> steps;
  for (const auto& frame : frames) steps.push_back(FakeAsk::AnswerStep::write(frame));
  return steps;
}

// The next scripted answer, if any.
std::optional<FakeAsk::Answer> scripted(AskState& s) {
  // Moved out, then popped: each request consumes at most one scripted answer.
  if (s.answers.empty()) return std::nullopt;
  FakeAsk::Answer answer = std::move(s.answers.front());
  s.answers.pop_front();
  return answer;
}

// question and save are checked before a scripted answer is taken, so a malformed request leaves
// the queue untouched. A scripted answer skips all thread bookkeeping, so no thread or turn is
// recorded. The value of save is not used beyond that check.
Response askRoute(const Request& request, AskState& s, const std::shared_ptr<AskState>& self) {
  Json body = objectBody(request);
  const std::string question = textMember(body, "question");
  if (!body.contains("save") || !body["save"].is_boolean()) throw Refused{422, "\"save\" must be a boolean."};
  if (auto answer = scripted(s)) return streamed(std::move(answer->steps), self);

  const std::string connectionId = optionalText(body, "connection_id").value_or("");
  AskState::Thread* thread = nullptr;
  // Given a thread_id, the thread must already exist under this connection. Otherwise a new thread
  // is titled with the question.
  if (auto threadId = optionalText(body, "thread_id")) {
    thread = &findThread(s, connectionId, *threadId);
  } else {
    std::string now = nextTime(s);
    thread = &threadsOf(s, connectionId).emplace_back(AskState::Thread{nextId(s, "thread-"), question, now, now, {}});
  }
  // This reference stays valid because nothing is appended to thread->turns again before the route
  // returns.
  AskState::Turn& turn = thread->turns.emplace_back(AskState::Turn{nextId(s, "turn-"), question, "", {}, nextTime(s)});
  thread->updatedAt = turn.createdAt;
  turn.answer = "An answer to: " + question;
  // Stored on the turn so continueRoute can match the proposal_id it is sent.
  turn.proposal = Json{{"id", nextId(s, "proposal-")},
                       {"source", 1},
                       {"itemKey", "K1"},
                       {"repository", "Archive"},
                       {"shelfmark", "MS 1"},
                       {"manifestUrl", "https://iiif.example/ms1/manifest"},
                       {"leaf", "12r"},
                       {"question", question},
                       {"dailyLimit", 5},
                       {"threadId", thread->id},
                       {"turnId", turn.id}};
  Json passage{{"n", 1},         {"itemKey", "K1"},          {"title", "Register"}, {"creators", "Doe"},
               {"year", "1601"}, {"itemType", "manuscript"}, {"locator", "f. 12r"}, {"quote", "Item paid"}};
  // Status, two tokens, sources, then the proposal. There is no "done" frame here; the
  // continuation sends it.
  return streamed(writes({FakeAsk::frame("status", Json{{"stage", "searching"}}.dump()),
                          FakeAsk::frame("token", Json{{"t", "An answer "}}.dump()),
                          FakeAsk::frame("token", Json{{"t", "to: " + question}}.dump()),
                          FakeAsk::frame("sources", Json{{"passages", Json::array({passage})}}.dump()),
                          FakeAsk::frame("proposal", turn.proposal->dump())}),
                  self);
}

Response continueRoute(const Request& request, AskState& s, const std::shared_ptr<AskState>& self) {
  Json body = objectBody(request);
  // Every field is validated before a scripted answer is consumed, as in askRoute.
  if (!body.contains("approve") || !body["approve"].is_boolean()) throw Refused{422, "\"approve\" must be a boolean."};
  const bool approve = body["approve"].get<bool>();
  const std::string threadId = textMember(body, "thread_id"), turnId = textMember(body, "turn_id");
  const std::string proposalId = textMember(body, "proposal_id");
  if (auto answer = scripted(s)) return streamed(std::move(answer->steps), self);

  AskState::Thread& thread = findThread(s, optionalText(body, "connection_id").value_or(""), threadId);
  AskState::Turn& turn = findTurn(thread, turnId);
  // Once consumed, a proposal is reset, so a second continue for the same proposal gets 404.
  if (!turn.proposal || (*turn.proposal)["id"] != proposalId) throw Refused{404, "No such proposal."};
  turn.proposal.reset();
  // The addition is appended to the stored answer, so a later GET of the thread shows it.
  const std::string more = approve ? " The leaf reads: Item paid." : " Declined.";
  turn.answer += more;
  return streamed(writes({FakeAsk::frame("token", Json{{"t", more}}.dump()),
                          FakeAsk::frame("done", doneJSON(thread, turn).dump())}),
                  self);
}

// GET and DELETE /api/ask/threads/{id}, POST /api/ask/threads/{id}/turns/{turn}/save
Response threadRoute(const Request& request, AskState& s) {
  // The POST form needs four segments: thread id, "turns", turn id, "save". GET and DELETE take
  // only the thread id.
  auto segments = segmentsAfterPrefix(request.path, kThreadsPrefix);
  if (request.method == "POST") {
    if (segments.size() != 4 || segments[1] != "turns" || segments[3] != "save") throw Refused{404, "Not Found"};
    Json body = objectBody(request);
    const std::string title = textMember(body, "title");
    // Read only so that textMember validates it; the value is discarded.
    textMember(body, "markdown");
    // The POST form reads connection_id from the body, while GET and DELETE read it from the
    // query.
    AskState::Thread& thread = findThread(s, optionalText(body, "connection_id").value_or(""), segments[0]);
    AskState::Turn& turn = findTurn(thread, segments[2]);
    // exchange returns the earlier flag, so the first save reports false and repeats report true.
    // The document id comes from the turn id, so repeats return the same document.
    const bool already = std::exchange(turn.saved, true);
    return jsonReply(Json{{"id", "doc-" + turn.id},
                          {"url", "/documents/doc-" + turn.id},
                          {"kind", "note"},
                          {"title", title.empty() ? turn.question : title},
                          {"status", "draft"},
                          {"version", 1},
                          {"createdSurface", "macos"},
                          {"createdBy", "user-1"},
                          {"zoteroNoteConflict", false},
                          {"createdAt", turn.createdAt},
                          {"alreadySaved", already}});
  }
  if (segments.size() != 1) throw Refused{404, "Not Found"};
  const std::string connectionId = queryValue(request, "connection_id").value_or("");
  AskState::Thread& thread = findThread(s, connectionId, segments[0]);
  if (request.method == "DELETE") {
    auto& threads = threadsOf(s, connectionId);
    // findThread returned a reference into this same vector, so the pointer difference is the
    // thread's index.
    threads.erase(threads.begin() + (&thread - threads.data()));
    return Response{204, "", "application/json", api::HTTPHeaders{{"Connection", "close"}}};
  }
  Json detail = summaryJSON(thread);
  Json turns = Json::array();
  // Turn ordinals here are the vector indexes 0, 1, 2 and so on.
  for (std::size_t i = 0; i < thread.turns.size(); ++i) turns.push_back(turnJSON(thread.turns[i], i));
  detail["turns"] = std::move(turns);
  return jsonReply(detail);
}

void installRoutes(FakeService& service, const std::shared_ptr<AskState>& state) {
  // Every route is wrapped by guardedRoute on the one shared state.
  auto guard = [&](AskRoute route) { return guardedRoute<AskState>(state, std::move(route)); };
  // A streamed answer keeps the state alive until it has run.
  service.on("POST", "/api/ask", guard([state](const Request& r, AskState& s) { return askRoute(r, s, state); }));
  service.on("POST", "/api/ask/continue",
             guard([state](const Request& r, AskState& s) { return continueRoute(r, s, state); }));
  service.on("GET", "/api/ask/threads", guard([](const Request& request, AskState& s) {
               Json list = Json::array();
               // Summaries come in creation order, for the query's connection only.
               for (const auto& thread : threadsOf(s, queryValue(request, "connection_id").value_or("")))
                 list.push_back(summaryJSON(thread));
               return jsonReply(Json{{"threads", std::move(list)}});
             }));
  // One prefix handler serves all three methods; threadRoute branches on the method.
  for (const char* method : {"GET", "DELETE", "POST"}) service.onPrefix(method, kThreadsPrefix, guard(threadRoute));
}

}  // namespace fake_json::ask

// Each factory fills the aggregate in field order: kind, text, duration, until.
FakeAsk::AnswerStep FakeAsk::AnswerStep::write(std::string text) { return {Kind::write, std::move(text)}; }
FakeAsk::AnswerStep FakeAsk::AnswerStep::pause(std::chrono::milliseconds duration) {
  return {Kind::pause, {}, duration};
}
FakeAsk::AnswerStep FakeAsk::AnswerStep::dropConnection() { return {Kind::dropConnection}; }
FakeAsk::AnswerStep FakeAsk::AnswerStep::wait(std::function<bool(FakeService::StreamSink&)> until) {
  return {Kind::wait, {}, {}, std::move(until)};
}

// With lineEnd "\n", frame("token", "x") gives "event: token\ndata: x\n\n". The blank line ends
// the event.
std::string FakeAsk::frame(const std::string& event, const std::string& data, const std::string& lineEnd) {
  return "event: " + event + lineEnd + "data: " + data + lineEnd + lineEnd;
}

FakeAsk::FakeAsk(FakeService& service) : state_(std::make_shared<State>()) {
  fake_json::ask::installRoutes(service, state_);
}

FakeAsk::~FakeAsk() = default;

// Queued answers are used FIFO by whichever ask or continue request comes next.
void FakeAsk::scriptAnswer(Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->answers.push_back(std::move(answer));
}

// Uses find, so unlike the routes it never adds an entry for an unknown connection.
std::size_t FakeAsk::threadCount(const std::string& connectionId) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->byConnection.find(connectionId);
  return it == state_->byConnection.end() ? 0 : it->second.size();
}

// Read without the mutex, since the counter is atomic.
int FakeAsk::answersLeftByClient() const { return state_->answersLeft.load(); }

}  // namespace orvale::testkit
