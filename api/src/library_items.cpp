/*
 * Holds the library item calls: fetching a type's field template, creating, searching, reading,
 * listing children and deleting items, and fetching an attachment's file or its HTML reader page.
 * Most calls build a path or body, send it through the client, and let the typed runner decode the
 * reply. The two attachment calls instead send directly over the transport and map status codes to
 * results or errors themselves. Item paths come from `detail::libraryItemPath`, the same address
 * the record endpoints use.
 */
#include "orvale/api/library_items.hpp"

#include "connection_query.hpp"
#include "library_paths.hpp"
#include "non_http_response.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"
#include "orvale/base/utf8.hpp"

namespace orvale::api {

using detail::appendConnection;
using detail::connectionQuery;

namespace {

// Borrows every argument by reference and is used only inside the `encodeJSON` call in
// createLibraryItem.
struct NewItemBody {
  const std::string& itemType;
  const std::map<std::string, std::string>& fields;
  const std::vector<LibraryCreator>& creators;
  const std::vector<std::string>& collectionKeys;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("fields", fields);
    w.write("creators", creators);
    w.write("item_type", itemType);
    // collection_keys is left out when there are none, rather than being sent as an empty array.
    if (!collectionKeys.empty()) w.write("collection_keys", collectionKeys);
    w.writeIfPresent("connection_id", connectionId);
  }
};

std::string attachmentPath(const std::string& key, const char* tail) {
  return "/api/library/attachments/" + pathSegment(key) + tail;
}

// The two attachment fetches judge the status themselves, so they send without the runner.
HTTPReply sendJudgingLater(const OrvaleClient& client, const HTTPRequest& request) {
  // Any failure during send that is not an HTTP reply is turned into `notHTTPError` by
  // `mappingNonHTTP`.
  HTTPReply reply = detail::mappingNonHTTP([&] { return client.transport().send(request, {}); }, detail::notHTTPError);
  // A status of 0 means no HTTP response arrived, so it is reported the same way as a transport
  // failure.
  if (reply.response.status == 0) throw detail::notHTTPError();
  return reply;
}

}  // namespace

OrvaleClient& LibraryItemEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

LibraryItemTemplate LibraryItemEndpoints::libraryItemTemplate(const std::string& itemType,
                                                              const std::optional<std::string>& connectionId) {
  std::string path = "/api/library/item-template/" + pathSegment(itemType);
  return run<LibraryItemTemplate>(client(), client().request("GET", path, {.query = connectionQuery(connectionId)}));
}

CreatedItem LibraryItemEndpoints::createLibraryItem(const std::string& itemType,
                                                    const std::map<std::string, std::string>& fields,
                                                    const std::vector<LibraryCreator>& creators,
                                                    const std::vector<std::string>& collectionKeys,
                                                    const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(NewItemBody{itemType, fields, creators, collectionKeys, connectionId});
  return run<CreatedItem>(client(), client().request("POST", "/api/library/items", {.body = std::move(body)}));
}

LibrarySearchReply LibraryItemEndpoints::searchLibrary(const std::string& text,
                                                       const std::optional<std::string>& itemType,
                                                       const std::optional<std::string>& connectionId) {
  // "q" is always sent, even when the text is empty; item_type is added only when it is given.
  QueryItems query{{"q", text}};
  if (itemType) query.push_back({"item_type", *itemType});
  appendConnection(query, connectionId);
  return run<LibrarySearchReply>(client(), client().request("GET", "/api/library/items", {.query = std::move(query)}));
}

LibrarySearchItem LibraryItemEndpoints::libraryItem(const std::string& key,
                                                    const std::optional<std::string>& connectionId) {
  std::string path = detail::libraryItemPath(key);
  return run<LibrarySearchItem>(client(), client().request("GET", path, {.query = connectionQuery(connectionId)}));
}

LibraryChildrenReply LibraryItemEndpoints::libraryItemChildren(const std::string& key,
                                                               const std::optional<std::string>& connectionId) {
  std::string path = detail::libraryItemPath(key) + "/children";
  return run<LibraryChildrenReply>(client(), client().request("GET", path, {.query = connectionQuery(connectionId)}));
}

void LibraryItemEndpoints::deleteLibraryItem(const std::string& key, const std::optional<std::string>& connectionId) {
  std::string path = detail::libraryItemPath(key);
  // The reply body is ignored, so the call succeeds or throws purely on the status.
  client().runIgnoringBody(client().request("DELETE", path, {.query = connectionQuery(connectionId)}));
}

std::string LibraryItemEndpoints::attachmentFileData(const std::string& key,
                                                     const std::optional<std::string>& connectionId) {
  std::string path = attachmentPath(key, "/file");
  HTTPReply reply = sendJudgingLater(client(), client().request("GET", path, {.query = connectionQuery(connectionId)}));
  const int status = reply.response.status;
  // Any status from 200 to 299 returns the raw bytes, which may be binary.
  if (status >= 200 && status <= 299) return std::move(reply.body);
  // 401 is raised as unauthorized; every other failing status becomes an HTTP error with an empty
  // message.
  if (status == 401) throw OrvaleAPIError::unauthorized();
  // A file fetch never reports the service's message: the body may be a partial file.
  throw OrvaleAPIError::http(status, "");
}

std::optional<std::string> LibraryItemEndpoints::attachmentReaderPage(const std::string& key,
                                                                      const std::optional<std::string>& connectionId) {
  std::string path = attachmentPath(key, "/renditions/html");
  HTTPReply reply = sendJudgingLater(client(), client().request("GET", path, {.query = connectionQuery(connectionId)}));
  const int status = reply.response.status;
  const bool text = base::isValidUTF8(reply.body);
  // A 404 means the attachment has no HTML rendition, and it gives an unset result instead of an
  // error.
  if (status == 404) return std::nullopt;
  // A successful body that is not valid UTF-8 also gives an unset result, so callers only ever
  // receive text.
  if (status >= 200 && status <= 299) return text ? std::optional(std::move(reply.body)) : std::nullopt;
  if (status == 401) throw OrvaleAPIError::unauthorized();
  // The body is used as the error message only when it is valid UTF-8; otherwise the message is
  // empty.
  throw OrvaleAPIError::http(status, text ? std::move(reply.body) : std::string());
}

}  // namespace orvale::api
