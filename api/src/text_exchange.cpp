/*
 * Builds and sends the requests for texts exchanged with a library item, their revisions, page
 * links and alignments, plus one collection import, and decodes each reply. Each method that sends
 * a body packs its arguments into a small fields struct that holds references into the caller's
 * arguments, so it lives only for the call. That struct goes to workspaceRequest, which adds the
 * connection to the query and, when fields are given, encodes them with the connection into the
 * JSON body. The reply goes through run with the expected model type, except export, which returns
 * the raw body.
 */
#include "orvale/api/text_exchange.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

namespace {

// Base of every text route; textPath and the import and page-link routes build on it, so changing
// it moves all of them.
constexpr char kTextsPath[] = "/api/library/texts";

// A body's own members, then the connection when one is given.
template <class Fields>
struct TextExchangeBody {
  // Held by reference: the body exists only inside workspaceRequest's encodeJSON call, while the
  // caller's fields and connection are still alive.
  const Fields& fields;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    fields.encode(w);
    // Written after the fields, so a request with a body carries the connection both there and in
    // the query.
    w.writeIfPresent("connection_id", connectionId);
  }
};

// Default type argument of workspaceRequest, so calls without fields still compile; their null
// pointer means no body is encoded.
struct NoTextExchangeBody {
  void encode(JSONObjectWriter&) const {}
};

// The area's request: the caller's query items, then "connection_id" when given; a body also
// carries the connection. The body is encoded before the token is asked for.
template <class Fields = NoTextExchangeBody>
HTTPRequest workspaceRequest(const OrvaleClient& client, std::string_view method, const std::string& path,
                             const std::optional<std::string>& connectionId, QueryItems query,
                             const Fields* fields = nullptr, double timeout = 60) {
  detail::appendConnection(query, connectionId);
  std::optional<std::string> body;
  // Only a non-null fields pointer yields a body; the GET calls pass none and send an empty
  // optional.
  if (fields) body = encodeJSON(TextExchangeBody<Fields>{*fields, connectionId});
  // Callers raise the timeout above the default 60 for the longer operations: 180 for align, 300
  // for import and revise, and 900 for the collection import.
  return client.request(method, path, {.query = std::move(query), .body = std::move(body), .timeout = timeout});
}

std::string textPath(const std::string& id) { return std::string(kTextsPath) + "/" + pathSegment(id); }

// "item_key" always, then "revision" when one is named.
QueryItems textReadQuery(const std::string& itemKey, std::optional<std::int64_t> revision) {
  QueryItems query{{"item_key", itemKey}};
  if (revision) query.push_back({"revision", std::to_string(*revision)});
  return query;
}

struct TextImportFields {
  const std::string& itemKey;
  const JSONValue& bundle;
  void encode(JSONObjectWriter& w) const {
    w.write("item_key", itemKey);
    w.write("bundle", bundle);
  }
};

struct TextRevisionFields {
  const std::string& itemKey;
  std::int64_t expectedRevision;
  const std::string& tei;
  void encode(JSONObjectWriter& w) const {
    w.write("item_key", itemKey);
    w.write("expected_revision", expectedRevision);
    w.write("tei", tei);
  }
};

struct TextPageLinkFields {
  const std::string& itemKey;
  const std::string& sourceKey;
  std::int64_t canvas;
  void encode(JSONObjectWriter& w) const {
    w.write("item_key", itemKey);
    w.write("source_key", sourceKey);
    w.write("canvas", canvas);
  }
};

struct TextAlignFields {
  const std::string& itemKey;
  std::int64_t revision;
  std::int64_t ordinal;
  const std::string& sourceKey;
  std::int64_t canvas;
  void encode(JSONObjectWriter& w) const {
    w.write("item_key", itemKey);
    w.write("revision", revision);
    w.write("ordinal", ordinal);
    w.write("source_key", sourceKey);
    w.write("canvas", canvas);
  }
};

struct CollectionManifestFields {
  const JSONValue& manifest;
  void encode(JSONObjectWriter& w) const { w.write("manifest", manifest); }
};

}  // namespace

// Downcasts to the client this endpoint group belongs to; this holds only when the object really
// is an OrvaleClient.
OrvaleClient& TextExchangeEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

std::vector<ExchangedTextSummary> TextExchangeEndpoints::exchangedTexts(
    const std::string& itemKey, const std::optional<std::string>& connectionId) {
  // The query holds item_key, then connection_id when one is given; only the reply's items member
  // is returned.
  return run<ExchangedTextList>(client(),
                                workspaceRequest(client(), "GET", kTextsPath, connectionId, {{"item_key", itemKey}}))
      .items;
}

ExchangedText TextExchangeEndpoints::importExchangedText(const std::string& itemKey, const JSONValue& bundle,
                                                         const std::optional<std::string>& connectionId) {
  const TextImportFields fields{itemKey, bundle};
  return run<ExchangedText>(client(), workspaceRequest(client(), "POST", std::string(kTextsPath) + "/import",
                                                       connectionId, {}, &fields, 300));
}

ExchangedText TextExchangeEndpoints::exchangedText(const std::string& id, const std::string& itemKey,
                                                   std::optional<std::int64_t> revision,
                                                   const std::optional<std::string>& connectionId) {
  return run<ExchangedText>(
      client(), workspaceRequest(client(), "GET", textPath(id), connectionId, textReadQuery(itemKey, revision)));
}

ExchangedText TextExchangeEndpoints::reviseExchangedText(const std::string& id, const std::string& itemKey,
                                                         std::int64_t expectedRevision, const std::string& tei,
                                                         const std::optional<std::string>& connectionId) {
  const TextRevisionFields fields{itemKey, expectedRevision, tei};
  // The expected revision goes in the body next to the new TEI text, and the reply decodes as the
  // whole text.
  return run<ExchangedText>(client(), workspaceRequest(client(), "PUT", textPath(id), connectionId, {}, &fields, 300));
}

std::string TextExchangeEndpoints::exportExchangedText(const std::string& id, const std::string& itemKey,
                                                       std::optional<std::int64_t> revision,
                                                       const std::optional<std::string>& connectionId) {
  // The reply is not decoded: the body of rawResponse is returned as is, with the same query as
  // exchangedText, so revision is omitted when none is named.
  return client()
      .rawResponse(
          workspaceRequest(client(), "GET", textPath(id) + "/export", connectionId, textReadQuery(itemKey, revision)))
      .body;
}

ExchangedText TextExchangeEndpoints::linkExchangedTextPage(const std::string& id, const std::string& itemKey,
                                                           std::int64_t ordinal, const std::string& sourceKey,
                                                           std::int64_t canvas,
                                                           const std::optional<std::string>& connectionId) {
  // The ordinal goes in the path, so id t1 and ordinal 4 give the texts path, then t1, then
  // pages/4; the body carries only the item, source key and canvas.
  const TextPageLinkFields fields{itemKey, sourceKey, canvas};
  std::string path = textPath(id) + "/pages/" + std::to_string(ordinal);
  return run<ExchangedText>(client(), workspaceRequest(client(), "PUT", path, connectionId, {}, &fields));
}

TeiAlignment TextExchangeEndpoints::alignExchangedTextPage(const std::string& id, const std::string& itemKey,
                                                           std::int64_t revision, std::int64_t ordinal,
                                                           const std::string& sourceKey, std::int64_t canvas,
                                                           const std::optional<std::string>& connectionId) {
  // Unlike the page link, alignment sends the ordinal and the revision in the body and posts to
  // the align sub-path.
  const TextAlignFields fields{itemKey, revision, ordinal, sourceKey, canvas};
  return run<TeiAlignment>(client(),
                           workspaceRequest(client(), "POST", textPath(id) + "/align", connectionId, {}, &fields, 180));
}

TemporaryPageLink TextExchangeEndpoints::temporaryPageLink(const std::string& itemKey, const std::string& sourceKey,
                                                           std::int64_t canvas,
                                                           const std::optional<std::string>& connectionId) {
  // Same fields as a page link, but there is no text id or ordinal, so the route hangs directly
  // off the texts base path.
  const TextPageLinkFields fields{itemKey, sourceKey, canvas};
  return run<TemporaryPageLink>(
      client(), workspaceRequest(client(), "POST", std::string(kTextsPath) + "/page-link", connectionId, {}, &fields));
}

EstcCollectionImport TextExchangeEndpoints::importEstcCollection(const JSONValue& manifest,
                                                                 const std::optional<std::string>& connectionId) {
  const CollectionManifestFields fields{manifest};
  return run<EstcCollectionImport>(
      client(), workspaceRequest(client(), "POST", "/api/import/estc-collection", connectionId, {}, &fields, 900));
}

}  // namespace orvale::api
