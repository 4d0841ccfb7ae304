/*
 * Decodes and encodes the corpus models (refusals, summaries, runs, members and details) from and
 * to JSON, and implements the corpus endpoints of AnalysisEndpoints. Each endpoint builds its path
 * with the detail helpers and puts the optional connection in the query. Where a request has a
 * body, a small local struct encodes it from references to the caller's arguments. run<T> then
 * takes the request and returns the reply decoded as T. Keys read with required must be in the
 * reply or decoding fails; optional ones are written back only when present, so an encoded model
 * decodes to the same values.
 */
#include "orvale/api/analysis_corpora.hpp"

#include "analysis_paths.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// Braced positionally, so the first key read fills the first member and the second the second.
AnalysisRefusal AnalysisRefusal::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("itemKey"), r.required<std::string>("reason")};
}

void AnalysisRefusal::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("reason", reason);
}

// Every key but "refused" is required; an absent "refused" stays absent here and, because encode
// uses writeIfPresent, stays absent when written out again.
CorpusSummary CorpusSummary::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .name = r.required<std::string>("name"),
      .description = r.required<std::string>("description"),
      .itemCount = r.required<std::int64_t>("itemCount"),
      .analysedCount = r.required<std::int64_t>("analysedCount"),
      .refused = r.optional<std::vector<AnalysisRefusal>>("refused"),
  };
}

void CorpusSummary::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("name", name);
  w.write("description", description);
  w.write("itemCount", itemCount);
  w.write("analysedCount", analysedCount);
  w.writeIfPresent("refused", refused);
}

// Only these three state strings count as active; any other state, including one this code does
// not list, makes the run inactive.
bool AnalysisRun::isActive() const { return state == "queued" || state == "segmenting" || state == "extracting"; }

// All four keys are required, "error" included, so a run decodes only when the reply carries an
// error string.
AnalysisRun AnalysisRun::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .state = r.required<std::string>("state"),
      .progress = r.required<double>("progress"),
      .error = r.required<std::string>("error"),
  };
}

void AnalysisRun::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("state", state);
  w.write("progress", progress);
  w.write("error", error);
}

// "run" is optional, so a member that has never been analysed still decodes, with run left empty.
CorpusMember CorpusMember::decode(const JSONObjectReader& r) {
  return {
      .itemKey = r.required<std::string>("itemKey"),
      .title = r.required<std::string>("title"),
      .creators = r.required<std::string>("creators"),
      .year = r.required<std::string>("year"),
      .missing = r.required<bool>("missing"),
      .queued = r.required<bool>("queued"),
      .run = r.optional<AnalysisRun>("run"),
  };
}

void CorpusMember::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("title", title);
  w.write("creators", creators);
  w.write("year", year);
  w.write("missing", missing);
  w.write("queued", queued);
  w.writeIfPresent("run", run);
}

// "totals" is read as a map from any string key to a 64-bit count; the code fixes no set of keys.
CorpusDetail CorpusDetail::decode(const JSONObjectReader& r) {
  return {
      .corpus = r.required<CorpusSummary>("corpus"),
      .items = r.required<std::vector<CorpusMember>>("items"),
      .totals = r.required<std::map<std::string, std::int64_t>>("totals"),
      .refused = r.optional<std::vector<AnalysisRefusal>>("refused"),
  };
}

void CorpusDetail::encode(JSONObjectWriter& w) const {
  w.write("corpus", corpus);
  w.write("items", items);
  w.write("totals", totals);
  w.writeIfPresent("refused", refused);
}

namespace {

// The body structs hold const references to the caller's arguments, so they are valid only while
// the call runs. encodeJSON consumes them before the request is built. Request keys such as
// "item_keys" are snake_case, while the reply models read camelCase, and both spellings must stay
// as they are.
struct CorpusCreateBody {
  const std::string& name;
  const std::vector<std::string>& itemKeys;
  void encode(JSONObjectWriter& w) const {
    w.write("name", name);
    w.write("item_keys", itemKeys);
  }
};

struct CorpusUpdateBody {
  const std::string& name;
  const std::string& description;
  void encode(JSONObjectWriter& w) const {
    w.write("name", name);
    w.write("description", description);
  }
};

// Both lists are always written, even when empty, so one call can add and remove members together.
struct CorpusItemsBody {
  const std::vector<std::string>& add;
  const std::vector<std::string>& remove;
  void encode(JSONObjectWriter& w) const {
    w.write("add", add);
    w.write("remove", remove);
  }
};

// The list reply is an object holding the summaries under "corpora"; run decodes this envelope and
// corpora() returns only its vector.
struct CorporaEnvelope {
  std::vector<CorpusSummary> corpora;
  static CorporaEnvelope decode(const JSONObjectReader& r) {
    return {r.required<std::vector<CorpusSummary>>("corpora")};
  }
};

}  // namespace

// The static_cast is valid only when this object is the AnalysisEndpoints base of an OrvaleClient;
// on any other object it is undefined behaviour.
OrvaleClient& AnalysisEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

std::vector<CorpusSummary> AnalysisEndpoints::corpora(const std::optional<std::string>& connectionId) {
  auto request = client().request("GET", detail::kCorporaPath, {.query = detail::connectionQuery(connectionId)});
  return run<CorporaEnvelope>(client(), request).corpora;
}

// The body is encoded first and then moved into the request options, so the request owns it.
CorpusSummary AnalysisEndpoints::createCorpus(const std::string& name, const std::vector<std::string>& itemKeys,
                                              const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(CorpusCreateBody{name, itemKeys});
  return run<CorpusSummary>(
      client(), client().request("POST", detail::kCorporaPath,
                                 {.query = detail::connectionQuery(connectionId), .body = std::move(body)}));
}

CorpusDetail AnalysisEndpoints::corpus(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id);
  return run<CorpusDetail>(client(), client().request("GET", path, {.query = detail::connectionQuery(connectionId)}));
}

// Name and description are both always written to the body; this call cannot send one without the
// other.
CorpusSummary AnalysisEndpoints::updateCorpus(const std::string& id, const std::string& name,
                                              const std::string& description,
                                              const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id);
  std::string body = encodeJSON(CorpusUpdateBody{name, description});
  return run<CorpusSummary>(
      client(),
      client().request("PATCH", path, {.query = detail::connectionQuery(connectionId), .body = std::move(body)}));
}

// The reply is decoded as EmptyReply and dropped, so nothing is returned to the caller.
void AnalysisEndpoints::deleteCorpus(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id);
  run<EmptyReply>(client(), client().request("DELETE", path, {.query = detail::connectionQuery(connectionId)}));
}

// This POSTs to the corpus path plus "/items" and returns the whole CorpusDetail decoded from the
// reply, not just a summary.
CorpusDetail AnalysisEndpoints::updateCorpusItems(const std::string& id, const std::vector<std::string>& add,
                                                  const std::vector<std::string>& remove,
                                                  const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id) + "/items";
  std::string body = encodeJSON(CorpusItemsBody{add, remove});
  return run<CorpusDetail>(
      client(),
      client().request("POST", path, {.query = detail::connectionQuery(connectionId), .body = std::move(body)}));
}

}  // namespace orvale::api
