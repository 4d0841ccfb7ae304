#pragma once

// The corpus analysis endpoints: corpora and their members, estimates and starts, what the
// analysis found in an item, and corpus-wide views and merging. Every operation sends the
// connection id as the last query item whenever one is given, an empty one too, writes included,
// and never in a body. Identifiers fill one path segment each.

#include <optional>
#include <string>
#include <vector>

#include "orvale/api/analysis_corpora.hpp"
#include "orvale/api/analysis_findings.hpp"
#include "orvale/api/analysis_views.hpp"

namespace orvale::api {

class OrvaleClient;

class AnalysisEndpoints {
 public:
  // --- corpora ---

  std::vector<CorpusSummary> corpora(const std::optional<std::string>& connectionId = std::nullopt);
  CorpusSummary createCorpus(const std::string& name, const std::vector<std::string>& itemKeys,
                             const std::optional<std::string>& connectionId = std::nullopt);
  CorpusDetail corpus(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  // Sends both texts, always.
  CorpusSummary updateCorpus(const std::string& id, const std::string& name, const std::string& description,
                             const std::optional<std::string>& connectionId = std::nullopt);
  // Any JSON reply succeeds; an empty or non-JSON body fails with decoding.
  void deleteCorpus(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  // Sends both lists, always, empty ones too.
  CorpusDetail updateCorpusItems(const std::string& id, const std::vector<std::string>& add,
                                 const std::vector<std::string>& remove,
                                 const std::optional<std::string>& connectionId = std::nullopt);

  // --- estimates and starts; the mode is the service's word, passed through ---

  CorpusEstimate corpusEstimate(const std::string& id, const std::string& mode,
                                const std::optional<std::string>& connectionId = std::nullopt);
  CorpusAnalysisStarted analyseCorpus(const std::string& id, const std::string& mode,
                                      const std::optional<std::string>& connectionId = std::nullopt);

  // --- findings ---

  AnalysisPayload itemAnalysis(const std::string& itemKey, const std::optional<std::string>& connectionId = std::nullopt);
  // At most 500 mentions.
  EntityEvidence entityEvidence(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);

  // --- corpus views and merging ---

  // At most 500 entities of the kind; an empty kind is sent as it is.
  CorpusEntities corpusEntities(const std::string& id, const std::string& kind,
                                const std::optional<std::string>& connectionId = std::nullopt);
  CorpusTimeline corpusTimeline(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  CorpusNetwork corpusNetwork(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  std::vector<MergeProposal> corpusProposals(const std::string& id,
                                             const std::optional<std::string>& connectionId = std::nullopt);
  // Merges `drop` into `keep`. Any JSON reply succeeds; an empty or non-JSON body fails with decoding.
  void mergeAnalysisEntities(const std::string& keep, const std::string& drop,
                             const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
