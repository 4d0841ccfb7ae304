// Corpus-wide views of the findings and merging two entities.

#include "orvale/api/analysis_views.hpp"

#include "analysis_paths.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// entities and total are both required. total is read as given and is not derived from the list's
// size.
CorpusEntities CorpusEntities::decode(const JSONObjectReader& r) {
  return {r.required<std::vector<AnalysisEntity>>("entities"), r.required<std::int64_t>("total")};
}

void CorpusEntities::encode(JSONObjectWriter& w) const {
  w.write("entities", entities);
  w.write("total", total);
}

// units, undated and truncated are all required, so a reply missing any of them goes through
// required's handling.
CorpusTimeline CorpusTimeline::decode(const JSONObjectReader& r) {
  return {r.required<std::vector<AnalysisUnit>>("units"), r.required<std::int64_t>("undated"),
          r.required<bool>("truncated")};
}

void CorpusTimeline::encode(JSONObjectWriter& w) const {
  w.write("units", units);
  w.write("undated", undated);
  w.write("truncated", truncated);
}

// Joins source, target and relType with ":". For example, "e1", "e2" and "cites" give
// "e1:e2:cites". detail, weight and evidence take no part, so two edges that differ only in those
// share an id.
std::string CorpusNetwork::Edge::id() const { return source + ":" + target + ":" + relType; }

CorpusNetwork::Edge CorpusNetwork::Edge::decode(const JSONObjectReader& r) {
  return {
      .source = r.required<std::string>("source"),
      .target = r.required<std::string>("target"),
      .relType = r.required<std::string>("relType"),
      .detail = r.required<std::string>("detail"),
      .weight = r.required<std::int64_t>("weight"),
      .evidence = r.required<std::vector<std::string>>("evidence"),
  };
}

void CorpusNetwork::Edge::encode(JSONObjectWriter& w) const {
  w.write("source", source);
  w.write("target", target);
  w.write("relType", relType);
  w.write("detail", detail);
  w.write("weight", weight);
  w.write("evidence", evidence);
}

// nodes, edges and truncated are all required. Edges are decoded with Edge::decode.
CorpusNetwork CorpusNetwork::decode(const JSONObjectReader& r) {
  return {r.required<std::vector<AnalysisEntity>>("nodes"), r.required<std::vector<Edge>>("edges"),
          r.required<bool>("truncated")};
}

void CorpusNetwork::encode(JSONObjectWriter& w) const {
  w.write("nodes", nodes);
  w.write("edges", edges);
  w.write("truncated", truncated);
}

// The id depends on order. a "x" and b "y" give "x:y", while swapping them gives "y:x".
std::string MergeProposal::id() const { return a.id + ":" + b.id; }

// The members are set by position: score, kind, then a and b. The braced order must follow the
// member order.
MergeProposal MergeProposal::decode(const JSONObjectReader& r) {
  return {r.required<double>("score"), r.required<std::string>("kind"), r.required<AnalysisEntity>("a"),
          r.required<AnalysisEntity>("b")};
}

void MergeProposal::encode(JSONObjectWriter& w) const {
  w.write("score", score);
  w.write("kind", kind);
  w.write("a", a);
  w.write("b", b);
}

namespace {

// The reply wraps the list in a "proposals" member. corpusProposals decodes this envelope and
// hands back only the vector.
struct AnalysisProposalsEnvelope {
  std::vector<MergeProposal> proposals;
  static AnalysisProposalsEnvelope decode(const JSONObjectReader& r) {
    return {r.required<std::vector<MergeProposal>>("proposals")};
  }
};

// Both members are references, valid only within the statement in mergeAnalysisEntities that
// encodes the body.
struct AnalysisMergeBody {
  const std::string& keep;
  const std::string& drop;
  void encode(JSONObjectWriter& w) const {
    w.write("keep", keep);
    w.write("drop", drop);
  }
};

}  // namespace

CorpusEntities AnalysisEndpoints::corpusEntities(const std::string& id, const std::string& kind,
                                                 const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id) + "/entities";
  // limit is always "500", and kind is sent exactly as given, even when empty.
  QueryItems query{{"kind", kind}, {"limit", "500"}};
  detail::appendConnection(query, connectionId);
  return run<CorpusEntities>(client(), client().request("GET", path, {.query = std::move(query)}));
}

CorpusTimeline AnalysisEndpoints::corpusTimeline(const std::string& id,
                                                 const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id) + "/timeline";
  return run<CorpusTimeline>(client(), client().request("GET", path, {.query = detail::connectionQuery(connectionId)}));
}

CorpusNetwork AnalysisEndpoints::corpusNetwork(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id) + "/network";
  return run<CorpusNetwork>(client(), client().request("GET", path, {.query = detail::connectionQuery(connectionId)}));
}

std::vector<MergeProposal> AnalysisEndpoints::corpusProposals(const std::string& id,
                                                              const std::optional<std::string>& connectionId) {
  std::string path = detail::corpusPath(id) + "/proposals";
  auto request = client().request("GET", path, {.query = detail::connectionQuery(connectionId)});
  return run<AnalysisProposalsEnvelope>(client(), request).proposals;
}

// keep and drop travel in the body rather than the path, so pathSegment is not applied to them.
void AnalysisEndpoints::mergeAnalysisEntities(const std::string& keep, const std::string& drop,
                                              const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(AnalysisMergeBody{keep, drop});
  // The reply is run as EmptyReply and its value is dropped, so the caller gets nothing back.
  run<EmptyReply>(client(),
                  client().request("POST", "/api/library/analysis/merge",
                                   {.query = detail::connectionQuery(connectionId), .body = std::move(body)}));
}

}  // namespace orvale::api
