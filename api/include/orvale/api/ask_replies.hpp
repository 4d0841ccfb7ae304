#pragma once

// The ask assistant's plain replies: its availability, the conversation threads with their
// stored turns, starter questions, the state of an item's summary, generated documents and the
// document a saved turn became. Keys are camelCase except inside AskUsage.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/ask_models.hpp"
#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/json_value.hpp"

namespace orvale::api {

// Whether the assistant is available, and with which model.
struct AskStatus {
  // The synthesis model; both keys are required when the object is present.
  struct AskSynthStatus {
    bool enabled = false;
    std::string model{};

    static AskSynthStatus decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const AskSynthStatus&) const = default;
  };

  bool enabled = false;
  std::string provider{};
  std::string model{};
  std::optional<std::string> selectedModel{};
  std::optional<AskSynthStatus> synth{};

  static AskStatus decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskStatus&) const = default;
};

// One thread in the list.
struct AskThreadSummary {
  std::string id{};
  std::string title{};
  std::int64_t turnCount = 0;
  // Time stamp texts exactly as the service sends them.
  std::optional<std::string> createdAt{};
  std::optional<std::string> updatedAt{};

  static AskThreadSummary decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskThreadSummary&) const = default;
};

struct AskThreadsReply {
  std::vector<AskThreadSummary> threads{};

  static AskThreadsReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskThreadsReply&) const = default;
};

// One stored question with its answer. Only `id` is required. The sources and the proposal stay
// the JSON the service stored: older turns do not hold to the shapes of today's answers.
struct AskTurn {
  std::string id{};
  std::int64_t ordinal = 0;
  std::string question{};
  std::string answer{};
  std::string mode{};
  std::vector<std::string> itemKeys{};
  std::vector<JSONValue> sources{};
  AskUsage usage{};
  std::string model{};
  bool degraded = false;
  std::optional<std::string> documentId{};
  std::optional<JSONValue> proposal{};  // a JSON null gives none
  std::vector<AskStep> steps{};
  std::optional<std::string> createdAt{};

  static AskTurn decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskTurn&) const = default;
};

// One thread with all its turns.
struct AskThreadDetail {
  std::string id{};
  std::string title{};
  std::int64_t turnCount = 0;
  std::optional<std::string> createdAt{};
  std::optional<std::string> updatedAt{};
  std::vector<AskTurn> turns{};

  static AskThreadDetail decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskThreadDetail&) const = default;
};

// A starter question; every key is required.
struct AskStarterSuggestion {
  std::string id{};
  std::string kind{};
  std::string label{};
  std::string question{};

  static AskStarterSuggestion decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskStarterSuggestion&) const = default;
};

struct AskSuggestionsReply {
  std::vector<AskStarterSuggestion> suggestions{};
  std::int64_t indexedSources = 0;

  static AskSuggestionsReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskSuggestionsReply&) const = default;
};

// An item's summary document; every key is required.
struct AskSummaryDocument {
  std::string id{};
  std::string url{};
  std::string title{};
  std::string status{};

  static AskSummaryDocument decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskSummaryDocument&) const = default;
};

// The state of an item's summary; "unknown" when the service does not say.
struct AskSummaryStatus {
  std::string state = "unknown";
  std::optional<std::string> title{};
  std::optional<AskSummaryDocument> document{};
  std::optional<std::string> error{};
  std::optional<std::string> modelLabel{};
  std::optional<std::string> readMode{};

  static AskSummaryStatus decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskSummaryStatus&) const = default;
};

// A generated document with the passages it cites; one cited source that does not decode fails
// the whole reply. No cited sources unless the reply holds a list.
struct AskDocumentDetail {
  std::string id{};
  std::string url{};
  std::string title{};
  std::string bodyMarkdown{};
  std::optional<std::vector<AskSource>> citationSources{};

  static AskDocumentDetail decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskDocumentDetail&) const = default;
};

// The document a saved turn became, or already was.
struct AskSaveReply {
  std::string id{};
  std::string url{};
  std::string kind{};
  std::string title{};
  std::string status{};
  std::int64_t version = 0;
  std::optional<std::string> collectionKey{};
  std::string createdSurface{};
  std::string createdBy{};
  std::optional<std::string> zoteroNoteKey{};
  bool zoteroNoteConflict = false;
  std::optional<std::string> createdAt{};
  std::optional<std::string> updatedAt{};
  bool alreadySaved = false;

  static AskSaveReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const AskSaveReply&) const = default;
};

}  // namespace orvale::api
