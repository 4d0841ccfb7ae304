/*
 * Sends the research-document calls of DocumentEndpoints. Each builds a small body struct that
 * refers to the caller's strings, passes the connection both to that body and to documentRequest,
 * and runs the request. Create and revise decode a DocumentSummary, a status change drops the
 * reply, and filing drops its reply and then fetches the document afresh.
 */
#include "document_support.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/documents.hpp"

namespace orvale::api {

using detail::documentPath;
using detail::documentRequest;
using detail::writeConnection;

namespace {

struct NewResearchBody {
  const std::string& title;
  const std::string& kind;
  const std::string& body;
  // Held by value, unlike the other members, which are references and must outlive the encode
  // call.
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("title", title);
    w.write("kind", kind);
    w.write("body_markdown", body);
    // The service's own label for documents made through this API, whatever the client surface.
    w.write("created_by", std::string("ios"));
    writeConnection(w, connectionId);
  }
};

// A cited source as a revision sends it: no title, creators or year, and an absent attachment
// key as the empty string.
struct ResearchRevisionSource {
  const ResearchSource& source;

  void encode(JSONObjectWriter& w) const {
    w.write("item_key", source.itemKey);
    w.write("attachment_key", source.attachmentKey.value_or(""));
    w.write("locator", source.locator);
    w.write("quote", source.quote);
    w.write("role", source.role);
  }
};

struct ResearchRevisionBody {
  const std::string& title;
  const std::string& body;
  const std::vector<ResearchSource>& sources;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    // Each source is wrapped in a ResearchRevisionSource that keeps a reference to it, so sources
    // must stay alive until this encode returns; the list is written after title and body.
    std::vector<ResearchRevisionSource> revision;
    revision.reserve(sources.size());
    for (const auto& source : sources) revision.push_back({source});
    w.write("title", title);
    w.write("body_markdown", body);
    w.write("sources", revision);
    writeConnection(w, connectionId);
  }
};

struct ResearchStatusBody {
  const std::string& status;
  std::optional<std::string> connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("status", status);
    writeConnection(w, connectionId);
  }
};

}  // namespace

DocumentSummary DocumentEndpoints::createResearch(const std::string& title, const std::string& kind,
                                                  const std::string& body,
                                                  const std::optional<std::string>& connectionId) {
  // The body struct is a temporary that refers to title, kind and body and lives only until the
  // end of this full expression.
  auto request = documentRequest(client(), "POST", "/api/documents", NewResearchBody{title, kind, body, connectionId},
                                 connectionId);
  return run<DocumentSummary>(client(), request);
}

DocumentSummary DocumentEndpoints::reviseResearch(const std::string& id, const std::string& title,
                                                  const std::string& body, const std::vector<ResearchSource>& sources,
                                                  const std::optional<std::string>& connectionId) {
  std::string path = documentPath(id, "/versions");
  return run<DocumentSummary>(
      client(),
      documentRequest(client(), "POST", path, ResearchRevisionBody{title, body, sources, connectionId}, connectionId));
}

void DocumentEndpoints::setResearchStatus(const std::string& id, const std::string& status,
                                          const std::optional<std::string>& connectionId) {
  std::string path = documentPath(id);
  // The PATCH reply is dropped, so nothing comes back to confirm the new status.
  detail::runDroppingReply(
      client(), documentRequest(client(), "PATCH", path, ResearchStatusBody{status, connectionId}, connectionId));
}

DocumentDetail DocumentEndpoints::fileResearch(const std::string& id, const std::optional<std::string>& connectionId) {
  // No body, so the request carries no JSON content type.
  detail::runDroppingReply(client(),
                           documentRequest(client(), "POST", documentPath(id, "/file-in-library"), connectionId));
  // Fetched only after the filing request has run, with nullopt as the second argument, so the
  // returned detail shows the document as it stands after filing.
  return document(id, std::nullopt, connectionId);
}

}  // namespace orvale::api
