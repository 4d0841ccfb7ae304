/*
 * Decodes and encodes the search-everywhere reply as JSON, and sends the search and project-opened
 * requests through the OrvaleClient that the endpoint mixin is cast to. A reply holds groups by
 * kind, and each group holds its hits. Decoding requires query, groups, kind, results and each
 * hit's id, while titles and details default to empty. The std::hash specialisation mixes all four
 * fields of a hit.
 */
#include "orvale/api/search.hpp"

#include <algorithm>

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

SearchEverywhereHit SearchEverywhereHit::decode(const JSONObjectReader& r) {
  // A missing updatedAt stays absent, and encode writes it only when present, so a round trip
  // keeps that difference.
  return SearchEverywhereHit{r.required<std::string>("id"), r.defaulted<std::string>("title", ""),
                             r.defaulted<std::string>("detail", ""), r.optional<std::string>("updatedAt")};
}

void SearchEverywhereHit::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("detail", detail);
  w.writeIfPresent("updatedAt", updatedAt);
}

SearchEverywhereGroup SearchEverywhereGroup::decode(const JSONObjectReader& r) {
  return SearchEverywhereGroup{r.required<std::string>("kind"),
                               r.required<std::vector<SearchEverywhereHit>>("results")};
}

void SearchEverywhereGroup::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  w.write("results", results);
}

SearchEverywhereReply SearchEverywhereReply::decode(const JSONObjectReader& r) {
  return SearchEverywhereReply{r.required<std::string>("query"),
                               r.required<std::vector<SearchEverywhereGroup>>("groups")};
}

void SearchEverywhereReply::encode(JSONObjectWriter& w) const {
  w.write("query", query);
  w.write("groups", groups);
}

// Group order is kept; a reply whose groups are all empty gives an empty vector.
std::vector<SearchEverywhereGroup> SearchEverywhereReply::nonEmpty() const {
  std::vector<SearchEverywhereGroup> out;
  std::copy_if(groups.begin(), groups.end(), std::back_inserter(out),
               [](const SearchEverywhereGroup& g) { return !g.results.empty(); });
  return out;
}

// The cast assumes the object really is an OrvaleClient that has SearchEndpoints as a base.
OrvaleClient& SearchEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

SearchEverywhereReply SearchEndpoints::searchEverywhere(std::string_view query, std::int64_t limit,
                                                        std::optional<std::string> connectionId) {
  RequestOptions options;
  // The limit goes out as decimal text, so 20 becomes "20"; connectionId is then handed to
  // appendConnection, which works on the same query list.
  options.query = {{"q", std::string(query)}, {"limit", std::to_string(limit)}};
  detail::appendConnection(options.query, connectionId);
  return run<SearchEverywhereReply>(client(), client().request("GET", "/api/search", std::move(options)));
}

void SearchEndpoints::projectOpened(std::string_view connectionId) {
  // The id is escaped as a single path segment, and the reply body is not decoded.
  client().runIgnoringBody(client().request("POST", "/api/connections/" + pathSegment(connectionId) + "/opened"));
}

}  // namespace orvale::api

std::size_t std::hash<orvale::api::SearchEverywhereHit>::operator()(
    const orvale::api::SearchEverywhereHit& hit) const noexcept {
  return orvale::api::HashMixer().add(hit.id).add(hit.title).add(hit.detail).add(hit.updatedAt).value();
}
