#pragma once

// The ask assistant's endpoints: questions answered as event streams and their continuation
// after a proposal, the assistant's status, threads, starter questions, item summaries,
// generated documents and saving a turn as a document. Reads and the deletion carry the
// connection id in the query; the two streams and the save carry it in the body only. Thread,
// turn, item and document ids travel as one encoded path segment.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "orvale/api/ask_models.hpp"
#include "orvale/api/ask_replies.hpp"
#include "orvale/api/ask_stream.hpp"
#include "orvale/api/http.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// The writing context of a question asked from a section of a writing document. Every key is
// written, empty texts and an empty list included.
struct AskContext {
  std::string documentId{};
  std::string nodeId{};
  std::string documentTitle{};
  std::string sectionTitle{};
  std::string synopsis{};
  std::vector<std::string> pinnedItemKeys{};
  std::string sectionText{};

  static AskContext decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskContext&) const = default;
};

// A question for the assistant. A given empty text is sent as it is; what is not given is left
// out of the body.
struct AskStreamOptions {
  std::string question{};
  // Whether the service saves the answer.
  bool save = false;
  std::optional<std::string> connectionId = std::nullopt;
  // The thread the question continues.
  std::optional<std::string> threadId = std::nullopt;
  std::optional<std::string> modelId = std::nullopt;
  std::optional<AskContext> context = std::nullopt;
};

// What a saved turn's document is called and holds; "" for what is not given.
struct AskTurnSaveOptions {
  std::optional<std::string> title = std::nullopt;
  std::optional<std::string> markdown = std::nullopt;
  std::optional<std::string> connectionId = std::nullopt;
};

class AskEndpoints {
 public:
  // Asks a question and returns its answer's events once the response head is judged: no token
  // throws notSignedIn, 401 unauthorized, any other status outside 2xx OrvaleAPIError::http, all
  // before a stream exists. Text that is not UTF-8 throws EncodingError before the token is
  // asked. A stop request on `stop` ends the stream like destroying it does.
  AskEventStream askStream(const AskStreamOptions& options, std::stop_token stop = {});

  // Approves or declines the proposal `proposalId` of turn `turnId` in thread `threadId` and
  // returns the rest of the answer, as askStream does.
  AskEventStream continueAsk(const std::string& threadId, const std::string& turnId, const std::string& proposalId,
                             bool approve, const std::optional<std::string>& connectionId = std::nullopt,
                             std::stop_token stop = {});

  AskStatus askStatus();
  AskThreadsReply askThreads(const std::optional<std::string>& connectionId = std::nullopt);
  // An id of "", "." or ".." throws InvalidRequestError before anything is sent (here and in
  // every call below that places an id in the path).
  AskThreadDetail askThread(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  // Any 2xx reply counts, whatever its body (none included).
  void deleteAskThread(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  AskSuggestionsReply askSuggestions(const std::optional<std::string>& connectionId = std::nullopt);

  AskSummaryStatus summaryStatus(const std::string& itemKey,
                                 const std::optional<std::string>& connectionId = std::nullopt);
  AskDocumentDetail askDocument(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  AskSaveReply saveAskTurn(const std::string& threadId, const std::string& turnId,
                           const AskTurnSaveOptions& options = {});

 private:
  // The events of an answer stream opened with `request`.
  AskEventStream streamSSE(const HTTPRequest& request, std::stop_token stop);
  OrvaleClient& client();
};

}  // namespace orvale::api
