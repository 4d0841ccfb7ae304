/*
 * Implements the question-answering endpoints on top of the client. askStream and continueAsk send
 * a JSON body and return an AskEventStream over the client's frame stream, with a stop token to
 * end it, while the other methods send one request and decode the whole reply with run or discard
 * it. Thread URLs all derive from kAskThreadsPath through askThreadPath, and library item and
 * document URLs come from shared detail helpers. Request body structs reference the caller's
 * options and are encoded at once.
 */
#include "orvale/api/ask.hpp"

#include "connection_query.hpp"
#include "document_support.hpp"
#include "library_paths.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

namespace {

// Shared by the thread list request and by askThreadPath, so both stay under one prefix.
constexpr char kAskThreadsPath[] = "/api/ask/threads";

// The request bodies, in the key order the service documents.

struct AskQuestionBody {
  const AskStreamOptions& options;

  void encode(JSONObjectWriter& w) const {
    w.write("question", options.question);
    // question and save are always sent; the four optional fields are omitted when unset.
    w.write("save", options.save);
    w.writeIfPresent("connection_id", options.connectionId);
    w.writeIfPresent("thread_id", options.threadId);
    w.writeIfPresent("model_id", options.modelId);
    w.writeIfPresent("context", options.context);
  }
};

struct AskContinueBody {
  // approve is held by value while the identifiers are references to the caller's strings, used
  // only within the encoding call.
  bool approve;
  const std::string& threadId;
  const std::string& turnId;
  const std::string& proposalId;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("approve", approve);
    w.write("thread_id", threadId);
    w.write("turn_id", turnId);
    w.write("proposal_id", proposalId);
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct AskTurnSaveBody {
  const AskTurnSaveOptions& options;

  void encode(JSONObjectWriter& w) const {
    // title and markdown are sent as empty strings when unset, whereas an unset connection id is
    // left out of the body.
    w.write("title", options.title.value_or(""));
    w.write("markdown", options.markdown.value_or(""));
    w.writeIfPresent("connection_id", options.connectionId);
  }
};

// Joins the prefix, a slash and the id after pathSegment, giving the base used by thread detail,
// delete and turn save.
std::string askThreadPath(const std::string& id) { return std::string(kAskThreadsPath) + "/" + pathSegment(id); }

}  // namespace

// Every context key is required, so a context missing any of the seven fields fails to decode.
AskContext AskContext::decode(const JSONObjectReader& r) {
  return {
      .documentId = r.required<std::string>("document_id"),
      .nodeId = r.required<std::string>("node_id"),
      .documentTitle = r.required<std::string>("document_title"),
      .sectionTitle = r.required<std::string>("section_title"),
      .synopsis = r.required<std::string>("synopsis"),
      .pinnedItemKeys = r.required<std::vector<std::string>>("pinned_item_keys"),
      .sectionText = r.required<std::string>("section_text"),
  };
}

void AskContext::encode(JSONObjectWriter& w) const {
  w.write("document_id", documentId);
  w.write("node_id", nodeId);
  w.write("document_title", documentTitle);
  w.write("section_title", sectionTitle);
  w.write("synopsis", synopsis);
  w.write("pinned_item_keys", pinnedItemKeys);
  w.write("section_text", sectionText);
}

OrvaleClient& AskEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

// The stop token is forwarded to streamFrames so the caller can end the stream; frames are wrapped
// rather than decoded into a single reply.
AskEventStream AskEndpoints::streamSSE(const HTTPRequest& request, std::stop_token stop) {
  return AskEventStream(client().streamFrames(request, std::move(stop)));
}

AskEventStream AskEndpoints::askStream(const AskStreamOptions& options, std::stop_token stop) {
  std::string body = encodeJSON(AskQuestionBody{options});
  return streamSSE(client().request("POST", "/api/ask", {.body = std::move(body)}), std::move(stop));
}

AskEventStream AskEndpoints::continueAsk(const std::string& threadId, const std::string& turnId,
                                         const std::string& proposalId, bool approve,
                                         const std::optional<std::string>& connectionId, std::stop_token stop) {
  std::string body = encodeJSON(AskContinueBody{approve, threadId, turnId, proposalId, connectionId});
  return streamSSE(client().request("POST", "/api/ask/continue", {.body = std::move(body)}), std::move(stop));
}

// Status takes no connection id, so the request carries neither query nor body.
AskStatus AskEndpoints::askStatus() { return run<AskStatus>(client(), client().request("GET", "/api/ask/status")); }

AskThreadsReply AskEndpoints::askThreads(const std::optional<std::string>& connectionId) {
  auto request = client().request("GET", kAskThreadsPath, {.query = detail::connectionQuery(connectionId)});
  return run<AskThreadsReply>(client(), request);
}

AskThreadDetail AskEndpoints::askThread(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = askThreadPath(id);
  return run<AskThreadDetail>(client(),
                              client().request("GET", path, {.query = detail::connectionQuery(connectionId)}));
}

void AskEndpoints::deleteAskThread(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = askThreadPath(id);
  // The reply body is discarded, so this method reports nothing beyond whatever runIgnoringBody
  // does on failure.
  client().runIgnoringBody(client().request("DELETE", path, {.query = detail::connectionQuery(connectionId)}));
}

AskSuggestionsReply AskEndpoints::askSuggestions(const std::optional<std::string>& connectionId) {
  auto request = client().request("GET", "/api/ask/suggestions", {.query = detail::connectionQuery(connectionId)});
  return run<AskSuggestionsReply>(client(), request);
}

AskSummaryStatus AskEndpoints::summaryStatus(const std::string& itemKey,
                                             const std::optional<std::string>& connectionId) {
  // Summary status is read from the library item's URL with a summarise suffix, not under the ask
  // prefix.
  std::string path = detail::libraryItemPath(itemKey) + "/summarise";
  return run<AskSummaryStatus>(client(),
                               client().request("GET", path, {.query = detail::connectionQuery(connectionId)}));
}

AskDocumentDetail AskEndpoints::askDocument(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = detail::documentPath(id);
  // The connection id is handed to documentRequest instead of connectionQuery, so document
  // requests are built by that shared helper.
  return run<AskDocumentDetail>(client(), detail::documentRequest(client(), "GET", path, connectionId));
}

AskSaveReply AskEndpoints::saveAskTurn(const std::string& threadId, const std::string& turnId,
                                       const AskTurnSaveOptions& options) {
  // Both ids pass through pathSegment, giving the thread URL plus turns, the turn id and save; the
  // connection id rides in the body.
  std::string path = askThreadPath(threadId) + "/turns/" + pathSegment(turnId) + "/save";
  std::string body = encodeJSON(AskTurnSaveBody{options});
  return run<AskSaveReply>(client(), client().request("POST", path, {.body = std::move(body)}));
}

}  // namespace orvale::api
