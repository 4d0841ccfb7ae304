#pragma once

// Corpus-wide views of the findings: entities, the timeline of dated units, the entity network,
// and pairs of entities the service proposes to merge. Strict, without optional fields.

#include <cstdint>
#include <string>
#include <vector>

#include "orvale/api/analysis_findings.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

struct CorpusEntities {
  std::vector<AnalysisEntity> entities{};
  std::int64_t total = 0;

  static CorpusEntities decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

struct CorpusTimeline {
  std::vector<AnalysisUnit> units{};
  std::int64_t undated = 0;
  // The service cut the list short.
  bool truncated = false;

  static CorpusTimeline decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

struct CorpusNetwork {
  // A relation between two entities (their ids).
  struct Edge {
    std::string source{};
    std::string target{};
    std::string relType{};
    std::string detail{};
    std::int64_t weight = 0;
    std::vector<std::string> evidence{};

    // "source:target:relType", unescaped: edges whose texts hold ":" may share one.
    std::string id() const;

    static Edge decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
  };

  std::vector<AnalysisEntity> nodes{};
  std::vector<Edge> edges{};
  bool truncated = false;

  static CorpusNetwork decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// Two entities that may be the same thing.
struct MergeProposal {
  double score = 0;
  std::string kind{};
  AnalysisEntity a{};
  AnalysisEntity b{};

  // "a.id:b.id", unescaped.
  std::string id() const;

  static MergeProposal decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

}  // namespace orvale::api
