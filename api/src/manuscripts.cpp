/*
 * Calls the manuscript endpoints: a leaf image fetched as raw bytes, the facsimile state of an
 * item, its sources, linking and unlinking a facsimile, and pages of leaves. Queries are built as
 * QueryItems with the connection id added by detail::appendConnection. JSON replies go through
 * run, while leafImage and unlinkFacsimile read the raw reply themselves. Reading, linking and
 * unlinking a facsimile share one path and differ only by HTTP method.
 */
#include "orvale/api/manuscripts.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

namespace {

constexpr char kFacsimilePath[] = "/api/library/manuscripts/facsimile";

// An absent value and an empty string are both left out of the query.
void appendIfNonEmpty(QueryItems& query, const char* name, const std::optional<std::string>& value) {
  if (value && !value->empty()) query.push_back({name, *value});
}

struct FacsimileLinkBody {
  const std::string& url;
  const std::string& itemKey;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("url", url);
    w.write("item_key", itemKey);
    w.writeIfPresent("connection_id", connectionId);
  }
};

}  // namespace

OrvaleClient& ManuscriptEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

LeafImage ManuscriptEndpoints::leafImage(const std::string& itemKey, const std::string& sourceKey, std::int64_t canvas,
                                         const std::string& size, const std::string& region,
                                         const std::optional<std::string>& connectionId) {
  // The canvas number is sent as its decimal text.
  QueryItems query{{"item_key", itemKey},
                   {"source_key", sourceKey},
                   {"canvas", std::to_string(canvas)},
                   {"size", size},
                   {"region", region}};
  detail::appendConnection(query, connectionId);
  // rawResponse is used because the body is image bytes, not JSON; the longer timeout also applies
  // to linking.
  HTTPReply reply =
      client().rawResponse(client().request("GET", "/api/library/manuscripts/leaf", {.query = query, .timeout = 180}));
  // The canvas label and size come from response headers, read by LeafImage::fromReply.
  return LeafImage::fromReply(std::move(reply.body), reply.response.headers);
}

FacsimileState ManuscriptEndpoints::facsimileState(const std::optional<std::string>& itemKey,
                                                   const std::optional<std::string>& repository,
                                                   const std::optional<std::string>& shelfmark,
                                                   const std::optional<std::string>& connectionId) {
  // Each filter is optional; with none given the query carries at most the connection.
  QueryItems query;
  appendIfNonEmpty(query, "item_key", itemKey);
  appendIfNonEmpty(query, "repository", repository);
  appendIfNonEmpty(query, "shelfmark", shelfmark);
  detail::appendConnection(query, connectionId);
  return run<FacsimileState>(client(), client().request("GET", kFacsimilePath, {.query = std::move(query)}));
}

std::vector<FacsimileSource> ManuscriptEndpoints::facsimileSources(const std::string& itemKey,
                                                                   const std::optional<std::string>& connectionId) {
  // The item key is checked before any request is made; the state is then asked for by item key
  // alone and only its sources are returned.
  requireQueryIdentifier(itemKey);
  return facsimileState(itemKey, std::nullopt, std::nullopt, connectionId).sources;
}

FacsimileState ManuscriptEndpoints::linkFacsimile(const std::string& url, const std::string& itemKey,
                                                  const std::optional<std::string>& connectionId) {
  // The body holds references to the arguments, which outlive this statement.
  std::string body = encodeJSON(FacsimileLinkBody{url, itemKey, connectionId});
  return run<FacsimileState>(client(),
                             client().request("POST", kFacsimilePath, {.body = std::move(body), .timeout = 180}));
}

void ManuscriptEndpoints::unlinkFacsimile(const std::string& itemKey, const std::optional<std::string>& connectionId) {
  QueryItems query{{"item_key", itemKey}};
  detail::appendConnection(query, connectionId);
  // The usual answer to a DELETE is 204 with no body; a body that is there must still be JSON.
  const HTTPReply reply = client().rawResponse(client().request("DELETE", kFacsimilePath, {.query = std::move(query)}));
  // The decoded value is discarded: decoding only checks that a non-empty body is valid JSON of
  // the expected shape.
  if (!reply.body.empty()) decodeReply<EmptyReply>(reply.body);
}

LeavesPage ManuscriptEndpoints::manuscriptLeaves(const std::string& itemKey, const std::string& sourceKey,
                                                 std::int64_t offset, std::int64_t limit, const std::string& q,
                                                 const std::optional<std::string>& connectionId) {
  QueryItems query{{"item_key", itemKey},
                   {"source_key", sourceKey},
                   {"offset", std::to_string(offset)},
                   {"limit", std::to_string(limit)}};
  // An empty search string is left out rather than sent as an empty parameter.
  if (!q.empty()) query.push_back({"q", q});
  detail::appendConnection(query, connectionId);
  return run<LeavesPage>(client(),
                         client().request("GET", "/api/library/manuscripts/leaves", {.query = std::move(query)}));
}

}  // namespace orvale::api
