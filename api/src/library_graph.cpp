/*
 * Defines the JSON shape of a library citation graph and the call that fetches it. LibraryGraph
 * holds lists of Node and Edge values plus one Summary, and each type decodes and encodes itself
 * with the same keys, so a decoded graph written back produces the same field names. Every field
 * is read with `required`, so none of them has a fallback value.
 * LibraryGraphEndpoints::libraryGraph builds the query, sends a GET through the owning client, and
 * the runner decodes the reply into a LibraryGraph.
 */
#include "orvale/api/library_graph.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// Each key is fetched with `required`, so this decode supplies no defaults; the encode below
// writes the same keys one for one.
LibraryGraph::Node LibraryGraph::Node::decode(const JSONObjectReader& r) {
  return {
      .key = r.required<std::string>("key"),
      .title = r.required<std::string>("title"),
      .creators = r.required<std::string>("creators"),
      .authors = r.required<std::vector<std::string>>("authors"),
      .year = r.required<std::string>("year"),
      .itemType = r.required<std::string>("itemType"),
      .distance = r.required<std::int64_t>("distance"),
      .degree = r.required<std::int64_t>("degree"),
      .shownDegree = r.required<std::int64_t>("shownDegree"),
      .scanned = r.required<bool>("scanned"),
      .seed = r.required<bool>("seed"),
  };
}

void LibraryGraph::Node::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("title", title);
  w.write("creators", creators);
  w.write("authors", authors);
  w.write("year", year);
  w.write("itemType", itemType);
  w.write("distance", distance);
  w.write("degree", degree);
  w.write("shownDegree", shownDegree);
  w.write("scanned", scanned);
  w.write("seed", seed);
}

// Aggregate order matters here: the values fill source, target, matchedOn and citations in the
// order the struct declares them.
LibraryGraph::Edge LibraryGraph::Edge::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("source"), r.required<std::string>("target"), r.required<std::string>("matchedOn"),
          r.required<std::int64_t>("citations")};
}

void LibraryGraph::Edge::encode(JSONObjectWriter& w) const {
  w.write("source", source);
  w.write("target", target);
  w.write("matchedOn", matchedOn);
  w.write("citations", citations);
}

LibraryGraph::Summary LibraryGraph::Summary::decode(const JSONObjectReader& r) {
  return {r.required<std::int64_t>("links"), r.required<std::int64_t>("citingWorks")};
}

void LibraryGraph::Summary::encode(JSONObjectWriter& w) const {
  w.write("links", links);
  w.write("citingWorks", citingWorks);
}

// The nested vectors and the summary are decoded through the Node, Edge and Summary decode
// functions above.
LibraryGraph LibraryGraph::decode(const JSONObjectReader& r) {
  return {
      .mode = r.required<std::string>("mode"),
      .seeds = r.required<std::vector<std::string>>("seeds"),
      .nodes = r.required<std::vector<Node>>("nodes"),
      .edges = r.required<std::vector<Edge>>("edges"),
      .truncated = r.required<bool>("truncated"),
      .hiddenNodes = r.required<std::int64_t>("hiddenNodes"),
      .library = r.required<Summary>("library"),
  };
}

void LibraryGraph::encode(JSONObjectWriter& w) const {
  w.write("mode", mode);
  w.write("seeds", seeds);
  w.write("nodes", nodes);
  w.write("edges", edges);
  w.write("truncated", truncated);
  w.write("hiddenNodes", hiddenNodes);
  w.write("library", library);
}

// The endpoint set is a base of OrvaleClient, and this downcast is valid only while the object
// really is an OrvaleClient.
OrvaleClient& LibraryGraphEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

LibraryGraph LibraryGraphEndpoints::libraryGraph(const std::vector<std::string>& keys,
                                                 const std::optional<std::string>& connectionId) {
  // The keys are joined with commas into one parameter, so {"A", "B"} becomes "A,B"; an empty
  // vector sends an empty "keys" value.
  std::string joined;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) joined += ',';
    joined += keys[i];
  }
  // The depth is always "1"; the caller cannot choose it.
  QueryItems query{{"keys", std::move(joined)}, {"depth", "1"}};
  detail::appendConnection(query, connectionId);
  return run<LibraryGraph>(client(), client().request("GET", "/api/library/graph", {.query = std::move(query)}));
}

}  // namespace orvale::api
