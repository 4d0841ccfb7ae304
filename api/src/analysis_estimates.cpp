// Estimating and starting the analysis of a corpus.

#include "analysis_paths.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// "reason", "model_label" and "estimated_cost_usd" are optional and snake_case, while the other
// three keys are camelCase and required. encode writes the same spellings, so an item survives
// being written and read back.
CorpusEstimate::Item CorpusEstimate::Item::decode(const JSONObjectReader& r) {
  return {
      .itemKey = r.required<std::string>("itemKey"),
      .title = r.required<std::string>("title"),
      .status = r.required<std::string>("status"),
      .reason = r.optional<std::string>("reason"),
      .modelLabel = r.optional<std::string>("model_label"),
      .estimatedCostUSD = r.optional<double>("estimated_cost_usd"),
  };
}

void CorpusEstimate::Item::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("title", title);
  w.write("status", status);
  w.writeIfPresent("reason", reason);
  w.writeIfPresent("model_label", modelLabel);
  w.writeIfPresent("estimated_cost_usd", estimatedCostUSD);
}

// The total uses the camelCase key "totalEstimatedCostUsd", unlike the item key
// "estimated_cost_usd"; both spellings must be kept.
CorpusEstimate CorpusEstimate::decode(const JSONObjectReader& r) {
  return {
      .items = r.required<std::vector<Item>>("items"),
      .toRun = r.required<std::int64_t>("toRun"),
      .totalEstimatedCostUsd = r.required<double>("totalEstimatedCostUsd"),
  };
}

void CorpusEstimate::encode(JSONObjectWriter& w) const {
  w.write("items", items);
  w.write("toRun", toRun);
  w.write("totalEstimatedCostUsd", totalEstimatedCostUsd);
}

// Unlike "refused" in the corpus models, "skipped" is required here: a reply without it fails to
// decode.
CorpusAnalysisStarted CorpusAnalysisStarted::decode(const JSONObjectReader& r) {
  return {r.required<std::int64_t>("queued"), r.required<std::vector<AnalysisRefusal>>("skipped")};
}

void CorpusAnalysisStarted::encode(JSONObjectWriter& w) const {
  w.write("queued", queued);
  w.write("skipped", skipped);
}

namespace {

struct AnalysisModeBody {
  const std::string& mode;
  void encode(JSONObjectWriter& w) const { w.write("mode", mode); }
};

}  // namespace

// The estimate is a GET that carries mode as the first query item, with the connection appended
// after it.
CorpusEstimate AnalysisEndpoints::corpusEstimate(const std::string& id, const std::string& mode,
                                                 const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id) + "/analyse/estimate";
  QueryItems query{{"mode", mode}};
  detail::appendConnection(query, connectionId);
  return run<CorpusEstimate>(client(), client().request("GET", path, {.query = std::move(query)}));
}

// Starting the analysis sends mode in the JSON body instead of the query; only the connection
// stays in the query.
CorpusAnalysisStarted AnalysisEndpoints::analyseCorpus(const std::string& id, const std::string& mode,
                                                       const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id) + "/analyse";
  std::string body = encodeJSON(AnalysisModeBody{mode});
  return run<CorpusAnalysisStarted>(
      client(),
      client().request("POST", path, {.query = detail::connectionQuery(connectionId), .body = std::move(body)}));
}

}  // namespace orvale::api
