#pragma once

// The corpus analysis endpoints: corpora and their members, estimates and starts, what the
// analysis found in an item, corpus-wide views and merging, events, places and geography, an
// item's markup and body text, and promotion of its units. Every operation sends the
// connection id as the last query item whenever one is given, an empty one too, writes included,
// and never in a body. Identifiers fill one path segment each.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/analysis_corpora.hpp"
#include "orvale/api/analysis_events.hpp"
#include "orvale/api/analysis_findings.hpp"
#include "orvale/api/analysis_items.hpp"
#include "orvale/api/analysis_places.hpp"
#include "orvale/api/analysis_promotion.hpp"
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

  AnalysisPayload itemAnalysis(const std::string& itemKey,
                               const std::optional<std::string>& connectionId = std::nullopt);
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

  // --- events ---

  // Empty start, end and entity id filter nothing and are not sent.
  CorpusEvents corpusEvents(const std::string& id, const std::string& start, const std::string& end,
                            const std::string& entityId, const std::optional<std::string>& connectionId = std::nullopt);
  // A unit is sent whenever given, 0 and negative numbers too.
  ItemEvents itemEvents(const std::string& key, std::optional<std::int64_t> unit,
                        const std::optional<std::string>& connectionId = std::nullopt);
  // Absent texts are left out of the body, never sent as null; with all three absent the body is
  // {} and the request still goes.
  EventUpdate updateEvent(const std::string& id, const std::optional<std::string>& status,
                          const std::optional<std::string>& dateText, const std::optional<std::string>& placeEntityId,
                          const std::optional<std::string>& connectionId = std::nullopt);

  // --- places, authorities and geography ---

  // A POST without a body; the limit is sent as given. Allows 120 s of silence, not 60.
  PlaceProposals lookupPlaces(const std::string& corpusId, std::int64_t limit,
                              const std::optional<std::string>& connectionId = std::nullopt);
  // Links the entity to the authority; none removes the link (sent as null).
  EntityAuthorityLink setEntityAuthority(const std::string& entityId, const std::optional<std::string>& authorityId,
                                         const std::optional<std::string>& connectionId = std::nullopt);
  // A layer of exactly "all" asks for every layer and is not sent; any other, empty too, is.
  CorpusGeography corpusGeography(const std::string& id, const std::string& start, const std::string& end,
                                  const std::string& layer,
                                  const std::optional<std::string>& connectionId = std::nullopt);

  // --- an item's analysed text and promotion ---

  // A page is sent whenever given, 0 and negative numbers too.
  AnalysisMarkup itemMarkup(const std::string& itemKey, std::optional<std::int64_t> page,
                            const std::optional<std::string>& connectionId = std::nullopt);
  // Offset and size are sent as given, always.
  AnalysisBodyText itemBodyText(const std::string& itemKey, std::int64_t offset, std::int64_t maxChars,
                                const std::optional<std::string>& connectionId = std::nullopt);
  PromotePreview promotePreview(const std::string& itemKey,
                                const std::optional<std::string>& connectionId = std::nullopt);
  // unitIds none promotes every unit (sent as null) and differs from an empty list. A unit whose
  // catalogue record failed carries catalogueError in the result; the call still succeeds.
  PromoteResult promoteUnits(const std::string& itemKey, const std::optional<std::vector<std::string>>& unitIds,
                             bool createCatalogue, const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
