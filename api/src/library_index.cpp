/*
 * Covers the index and lookup calls for library items. It decodes and encodes per-item index
 * status, decodes duplicate-check results, and sends the requests for a full index scan, a single
 * item's index status, resolving an ingest, and checking whether a work already exists. Each call
 * builds a path and query or JSON body, sends it through the client, and lets the typed runner
 * decode the reply. Query parameters are added only when their values are present, and the
 * connection id always goes last through `detail::appendConnection`.
 */
#include "orvale/api/library_index.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/json_value.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

IndexItemStatus IndexItemStatus::decode(const JSONObjectReader& r) {
  return IndexItemStatus{
      .found = r.required<bool>("found"),
      .state = r.required<std::string>("state"),
      .settled = r.required<bool>("settled"),
      .queued = r.required<bool>("queued"),
      .coverage = r.required<std::string>("coverage"),
      .ocrState = r.required<std::string>("ocrState"),
      .charCount = r.required<std::int64_t>("charCount"),
      .pageCount = r.required<std::int64_t>("pageCount"),
      .error = r.required<std::string>("error"),
  };
}

void IndexItemStatus::encode(JSONObjectWriter& w) const {
  w.write("found", found);
  w.write("state", state);
  w.write("settled", settled);
  w.write("queued", queued);
  w.write("coverage", coverage);
  w.write("ocrState", ocrState);
  w.write("charCount", charCount);
  w.write("pageCount", pageCount);
  w.write("error", error);
}

// Only the key is required; the other fields use the empty string given as their default, so a
// bare {"key": ...} match still decodes.
LibraryExists::Match LibraryExists::Match::decode(const JSONObjectReader& r) {
  return Match{
      .key = r.required<std::string>("key"),
      .itemType = r.defaulted<std::string>("itemType", ""),
      .title = r.defaulted<std::string>("title", ""),
      .date = r.defaulted<std::string>("date", ""),
      .matchedOn = r.defaulted<std::string>("matchedOn", ""),
  };
}

// Widens a duplicate match into a search item. Creators, collections and tags come out empty and
// estcId is unset, because a match has none of these.
LibrarySearchItem LibraryExists::Match::asSearchItem() const {
  return LibrarySearchItem{.key = key,
                           .itemType = itemType,
                           .title = title,
                           .date = date,
                           .creators = "",
                           .collections = {},
                           .tags = {},
                           .estcId = std::nullopt};
}

// A missing "match" gives an unset optional rather than a decode of an empty Match.
LibraryExists LibraryExists::decode(const JSONObjectReader& r) {
  return LibraryExists{.exists = r.required<bool>("exists"), .match = r.optional<Match>("match")};
}

OrvaleClient& LibraryIndexEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

// The reply is decoded as EmptyReply and discarded, so the only outcome the caller sees is whether
// the call throws.
void LibraryIndexEndpoints::requestIndexScan(const std::optional<std::string>& connectionId) {
  auto request = client().request("POST", "/api/library/index/scan", {.query = detail::connectionQuery(connectionId)});
  run<EmptyReply>(client(), request);
}

IndexItemStatus LibraryIndexEndpoints::indexItemStatus(const std::string& itemKey,
                                                       const std::optional<std::string>& sha256,
                                                       const std::optional<std::string>& connectionId) {
  // `pathSegment` is applied to the key before it is joined into the URL path.
  const std::string path = "/api/library/index/item/" + pathSegment(itemKey);
  QueryItems items;
  // The sha256 parameter is sent only when it is given; with no hash and no connection id the
  // query is empty.
  if (sha256) items.push_back({"sha256", *sha256});
  detail::appendConnection(items, connectionId);
  return run<IndexItemStatus>(client(), client().request("GET", path, {.query = std::move(items)}));
}

namespace {

// Holds a reference to the caller's options, so it is valid only for the `encodeJSON` call in
// ingestResolve. Optional fields are written only when present, but allow_duplicate is always
// written.
struct IngestResolveBody {
  const IngestResolveOptions& options;

  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("identifier", options.identifier);
    w.writeIfPresent("candidate_token", options.candidateToken);
    w.writeIfPresent("item_key", options.itemKey);
    w.write("allow_duplicate", options.allowDuplicate);
    w.writeIfPresent("connection_id", options.connectionId);
  }
};

// Skips absent values and empty strings alike, so a query field set to "" sends no parameter.
void appendSearchValue(QueryItems& items, const char* name, const std::optional<std::string>& value) {
  if (value && !value->empty()) items.push_back({name, *value});
}

}  // namespace

IngestFileOut LibraryIndexEndpoints::ingestResolve(const std::string& ingestId, const IngestResolveOptions& options) {
  const std::string path = "/api/import/ingest/" + pathSegment(ingestId) + "/resolve";
  auto request = client().request("POST", path, {.body = encodeJSON(IngestResolveBody{options})});
  return run<IngestFileOut>(client(), request);
}

// doi, isbn and title are appended in that order. When all three are absent or empty, only the
// connection parameter, if any, reaches the service.
LibraryExists LibraryIndexEndpoints::libraryExists(const LibraryExistsQuery& query) {
  QueryItems items;
  appendSearchValue(items, "doi", query.doi);
  appendSearchValue(items, "isbn", query.isbn);
  appendSearchValue(items, "title", query.title);
  detail::appendConnection(items, query.connectionId);
  return run<LibraryExists>(client(), client().request("GET", "/api/library/exists", {.query = std::move(items)}));
}

}  // namespace orvale::api
