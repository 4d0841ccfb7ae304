/*
 * Decodes and encodes the ask service's reply records: status, thread lists, threads with their
 * turns, starter suggestions, summary documents and saved documents. Thread summaries and thread
 * details share their head keys through askThreadHead, so both read id, title, turnCount and the
 * two timestamps the same way. The detail's encode writes those keys by encoding a summary built
 * from them, then adds turns. Several decoders fill their aggregates by position rather than by
 * designated member, so their brace order must follow the order the members are declared in.
 */
#include "orvale/api/ask_replies.hpp"

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

// Positional braces, enabled then model, in the struct's member order; both keys are required.
AskStatus::AskSynthStatus AskStatus::AskSynthStatus::decode(const JSONObjectReader& r) {
  return {r.required<bool>("enabled"), r.required<std::string>("model")};
}

void AskStatus::AskSynthStatus::encode(JSONObjectWriter& w) const {
  w.write("enabled", enabled);
  w.write("model", model);
}

// An object with none of these keys decodes as disabled with empty provider and model; synth is
// decoded only when its key is present.
AskStatus AskStatus::decode(const JSONObjectReader& r) {
  return {
      .enabled = r.defaulted<bool>("enabled", false),
      .provider = r.defaulted<std::string>("provider", ""),
      .model = r.defaulted<std::string>("model", ""),
      .selectedModel = r.optional<std::string>("selectedModel"),
      .synth = r.optional<AskSynthStatus>("synth"),
  };
}

void AskStatus::encode(JSONObjectWriter& w) const {
  w.write("enabled", enabled);
  w.write("provider", provider);
  w.write("model", model);
  w.writeIfPresent("selectedModel", selectedModel);
  w.writeIfPresent("synth", synth);
}

namespace {

// The keys a thread's summary and its detail share.
AskThreadSummary askThreadHead(const JSONObjectReader& r) {
  // Returns a complete AskThreadSummary, so AskThreadSummary::decode is just this call, and
  // AskThreadDetail::decode takes its head fields from it.
  return {
      .id = r.required<std::string>("id"),
      .title = r.required<std::string>("title"),
      .turnCount = r.required<std::int64_t>("turnCount"),
      .createdAt = r.optional<std::string>("createdAt"),
      .updatedAt = r.optional<std::string>("updatedAt"),
  };
}

}  // namespace

AskThreadSummary AskThreadSummary::decode(const JSONObjectReader& r) { return askThreadHead(r); }

void AskThreadSummary::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("turnCount", turnCount);
  w.writeIfPresent("createdAt", createdAt);
  w.writeIfPresent("updatedAt", updatedAt);
}

AskThreadsReply AskThreadsReply::decode(const JSONObjectReader& r) {
  return {r.required<std::vector<AskThreadSummary>>("threads")};
}

void AskThreadsReply::encode(JSONObjectWriter& w) const { w.write("threads", threads); }

// Only id is required, and every other key has a fallback, so a partial turn still decodes with
// ordinal 0, empty text and empty lists. sources and proposal stay undecoded JSONValues, while
// steps are decoded into AskStep records.
AskTurn AskTurn::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .ordinal = r.defaulted<std::int64_t>("ordinal", 0),
      .question = r.defaulted<std::string>("question", ""),
      .answer = r.defaulted<std::string>("answer", ""),
      .mode = r.defaulted<std::string>("mode", ""),
      .itemKeys = r.defaulted<std::vector<std::string>>("itemKeys", {}),
      .sources = r.defaulted<std::vector<JSONValue>>("sources", {}),
      .usage = r.defaulted<AskUsage>("usage", {}),
      .model = r.defaulted<std::string>("model", ""),
      .degraded = r.defaulted<bool>("degraded", false),
      .documentId = r.optional<std::string>("documentId"),
      .proposal = r.optional<JSONValue>("proposal"),
      .steps = r.defaulted<std::vector<AskStep>>("steps", {}),
      .createdAt = r.optional<std::string>("createdAt"),
  };
}

// Every defaulted member is written, so re-encoding fills in keys that were missing on input;
// documentId, proposal and createdAt are written only when set.
void AskTurn::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("ordinal", ordinal);
  w.write("question", question);
  w.write("answer", answer);
  w.write("mode", mode);
  w.write("itemKeys", itemKeys);
  w.write("sources", sources);
  w.write("usage", usage);
  w.write("model", model);
  w.write("degraded", degraded);
  w.writeIfPresent("documentId", documentId);
  w.writeIfPresent("proposal", proposal);
  w.write("steps", steps);
  w.writeIfPresent("createdAt", createdAt);
}

// Reads the shared head first and moves its strings into the detail rather than copying them. The
// aggregate is positional: id, title, turnCount, createdAt, updatedAt, then turns.
AskThreadDetail AskThreadDetail::decode(const JSONObjectReader& r) {
  AskThreadSummary head = askThreadHead(r);
  return {std::move(head.id),        std::move(head.title),     head.turnCount,
          std::move(head.createdAt), std::move(head.updatedAt), r.required<std::vector<AskTurn>>("turns")};
}

void AskThreadDetail::encode(JSONObjectWriter& w) const {
  // A temporary summary, copied from the five head fields, writes the shared keys with the same
  // code a summary uses, so the two stay in step; turns follows them.
  AskThreadSummary{id, title, turnCount, createdAt, updatedAt}.encode(w);
  w.write("turns", turns);
}

// Positional in member order id, kind, label, question; all four keys are required.
AskStarterSuggestion AskStarterSuggestion::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.required<std::string>("kind"), r.required<std::string>("label"),
          r.required<std::string>("question")};
}

void AskStarterSuggestion::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("kind", kind);
  w.write("label", label);
  w.write("question", question);
}

AskSuggestionsReply AskSuggestionsReply::decode(const JSONObjectReader& r) {
  return {r.required<std::vector<AskStarterSuggestion>>("suggestions"), r.required<std::int64_t>("indexedSources")};
}

void AskSuggestionsReply::encode(JSONObjectWriter& w) const {
  w.write("suggestions", suggestions);
  w.write("indexedSources", indexedSources);
}

AskSummaryDocument AskSummaryDocument::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.required<std::string>("url"), r.required<std::string>("title"),
          r.required<std::string>("status")};
}

void AskSummaryDocument::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("url", url);
  w.write("title", title);
  w.write("status", status);
}

// state falls back to "unknown", not to an empty string, when the key is missing; the other five
// keys are optional.
AskSummaryStatus AskSummaryStatus::decode(const JSONObjectReader& r) {
  return {
      .state = r.defaulted<std::string>("state", "unknown"),
      .title = r.optional<std::string>("title"),
      .document = r.optional<AskSummaryDocument>("document"),
      .error = r.optional<std::string>("error"),
      .modelLabel = r.optional<std::string>("modelLabel"),
      .readMode = r.optional<std::string>("readMode"),
  };
}

void AskSummaryStatus::encode(JSONObjectWriter& w) const {
  w.write("state", state);
  w.writeIfPresent("title", title);
  w.writeIfPresent("document", document);
  w.writeIfPresent("error", error);
  w.writeIfPresent("modelLabel", modelLabel);
  w.writeIfPresent("readMode", readMode);
}

// citationSources decodes as full AskSource records and is optional, so a document without it
// decodes with the member empty.
AskDocumentDetail AskDocumentDetail::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .url = r.required<std::string>("url"),
      .title = r.required<std::string>("title"),
      .bodyMarkdown = r.required<std::string>("bodyMarkdown"),
      .citationSources = r.optional<std::vector<AskSource>>("citationSources"),
  };
}

void AskDocumentDetail::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("url", url);
  w.write("title", title);
  w.write("bodyMarkdown", bodyMarkdown);
  w.writeIfPresent("citationSources", citationSources);
}

// Required and optional keys interleave here: zoteroNoteConflict and alreadySaved are required
// bools, while collectionKey, zoteroNoteKey and both timestamps may be missing.
AskSaveReply AskSaveReply::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .url = r.required<std::string>("url"),
      .kind = r.required<std::string>("kind"),
      .title = r.required<std::string>("title"),
      .status = r.required<std::string>("status"),
      .version = r.required<std::int64_t>("version"),
      .collectionKey = r.optional<std::string>("collectionKey"),
      .createdSurface = r.required<std::string>("createdSurface"),
      .createdBy = r.required<std::string>("createdBy"),
      .zoteroNoteKey = r.optional<std::string>("zoteroNoteKey"),
      .zoteroNoteConflict = r.required<bool>("zoteroNoteConflict"),
      .createdAt = r.optional<std::string>("createdAt"),
      .updatedAt = r.optional<std::string>("updatedAt"),
      .alreadySaved = r.required<bool>("alreadySaved"),
  };
}

void AskSaveReply::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("url", url);
  w.write("kind", kind);
  w.write("title", title);
  w.write("status", status);
  w.write("version", version);
  w.writeIfPresent("collectionKey", collectionKey);
  w.write("createdSurface", createdSurface);
  w.write("createdBy", createdBy);
  w.writeIfPresent("zoteroNoteKey", zoteroNoteKey);
  w.write("zoteroNoteConflict", zoteroNoteConflict);
  w.writeIfPresent("createdAt", createdAt);
  w.writeIfPresent("updatedAt", updatedAt);
  w.write("alreadySaved", alreadySaved);
}

}  // namespace orvale::api
