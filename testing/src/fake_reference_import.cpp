/*
 * Fakes the reference import and library index endpoints on a FakeService. Search, lookup and
 * resolve each answer with a single made-up candidate. Save and ingest resolve append items to an
 * in-memory list, and exists and the per-item index status read that list back; the status reports
 * indexed only after at least one scan. Every route except limits goes through a wrapper that
 * demands a non-empty Bearer token and turns any JSON exception from a handler into a 422 reply.
 * Handlers share one State through a shared pointer held by each registered lambda.
 */
#include "orvale/testing/fake_reference_import.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvale::testkit {

namespace {

using ImportJson = nlohmann::json;
using ImportRequest = FakeService::Request;
using ImportResponse = FakeService::Response;

ImportResponse importJSON(int status, const ImportJson& body) {
  ImportResponse response{status, body.dump(), "application/json", {}};
  // The service's server would otherwise wait out idle keep-alive connections when it stops.
  response.headers.set("Connection", "close");
  return response;
}

// Returns the value of the first query item with that name, or an empty string when there is none,
// so an absent parameter and an empty one look the same.
std::string importQuery(const ImportRequest& request, std::string_view name) {
  for (const auto& item : request.query)
    if (item.name == name) return item.value;
  return "";
}

// The token also forms the open-access PDF address, and the ISBN is always null.
ImportJson importCandidate(const std::string& token, const std::string& title, const std::string& doi) {
  return ImportJson{{"candidate_token", token},
                    {"provider", "crossref"},
                    {"summary", title},
                    {"zotero_item", {{"title", title}, {"itemType", "journalArticle"}, {"DOI", doi}}},
                    {"identifiers", {{"doi", doi}, {"isbn", nullptr}}},
                    {"oa", {{"pdf_url", "https://oa.example.org/" + token + ".pdf"}}}};
}

}  // namespace

struct FakeReferenceImport::State {
  struct Item {
    std::string key, title, doi, collectionKey;
  };

  // Set once by the constructor and dereferenced on every ingest resolve, so the captures object
  // must outlive those requests.
  const FakeCaptures* captures = nullptr;
  std::mutex mutex;
  std::vector<Item> items;
  // Counts scan calls. itemStatus reports indexed only once this is above zero.
  int scans = 0;

  static ImportResponse candidates(const ImportJson& candidate) {
    return importJSON(200, ImportJson{{"candidates", ImportJson::array({candidate})}});
  }
  ImportResponse search(const ImportRequest& request) {
    const std::string text = importQuery(request, "q");
    // Search uses the bare cand: token and an empty DOI, and carries the query text as the title.
    return candidates(importCandidate("cand:", text, ""));
  }
  ImportResponse lookup(const ImportRequest& request) {
    const std::string identifier = importQuery(request, "identifier");
    return candidates(importCandidate("cand:" + identifier, "Looked up", identifier));
  }
  ImportResponse resolve(const ImportRequest& request) {
    const std::string value = importQuery(request, "value");
    return candidates(importCandidate("cand:" + value, "Resolved", value));
  }

  ImportResponse scan(const ImportRequest&) {
    std::lock_guard lock(mutex);
    ++scans;
    return importJSON(200, ImportJson{{"queued", items.size()}});
  }

  ImportResponse save(const ImportRequest& request) {
    // Parse errors throw here, and the authed wrapper turns them into 422 replies.
    const ImportJson body = ImportJson::parse(request.body);
    std::lock_guard lock(mutex);
    // Keys are numbered from the list length, so the first save gets ITEM1 and the second ITEM2.
    // The candidate token is stored in the title slot.
    Item item{"ITEM" + std::to_string(items.size() + 1), body.value("candidate_token", ""),
              body.value("identifier", ""), body.value("collection_key", "")};
    // A token made by this fake carries the DOI it was made for after "cand:".
    if (item.doi.empty() && item.title.starts_with("cand:")) item.doi = item.title.substr(5);
    items.push_back(item);
    // Read with at, so a missing or non-boolean resolve_pdf throws and becomes a 422. It only
    // picks between attached and no_pdf in the reply.
    const bool resolvePdf = body.at("resolve_pdf").get<bool>();
    return importJSON(200, ImportJson{{"created", item.key},
                                      {"title", item.title},
                                      {"pdf", {{"status", resolvePdf ? "attached" : "no_pdf"}, {"resolver", "oa"}}}});
  }

  ImportResponse exists(const ImportRequest& request) {
    const std::string doi = importQuery(request, "doi"), title = importQuery(request, "title");
    std::lock_guard lock(mutex);
    for (const auto& item : items) {
      // The first item whose DOI or title equals a non-empty query value wins. With both values
      // empty, nothing matches.
      if ((!doi.empty() && item.doi == doi) || (!title.empty() && item.title == title))
        return importJSON(200, ImportJson{{"exists", true},
                                          {"match", {{"key", item.key}, {"title", item.title}, {"matchedOn", "doi"}}}});
    }
    return importJSON(200, ImportJson{{"exists", false}});
  }

  ImportResponse itemStatus(const ImportRequest& request) {
    const std::string key = request.path.substr(std::string("/api/library/index/item/").size());
    std::lock_guard lock(mutex);
    bool found = false;
    for (const auto& item : items) found = found || item.key == key;
    // Coverage is file when a non-empty sha256 query value is given and item otherwise. The
    // character and page counts are fixed figures for a found key.
    return importJSON(200, ImportJson{{"found", found},
                                      {"state", found && scans > 0 ? "indexed" : "missing"},
                                      {"settled", found},
                                      {"queued", false},
                                      {"coverage", importQuery(request, "sha256").empty() ? "item" : "file"},
                                      {"ocrState", "none"},
                                      {"charCount", found ? 1200 : 0},
                                      {"pageCount", found ? 3 : 0},
                                      {"error", ""}});
  }

  ImportResponse resolveIngest(const ImportRequest& request) {
    constexpr std::string_view kPrefix = "/api/import/ingest/", kSuffix = "/resolve";
    if (!request.path.ends_with(kSuffix)) return importJSON(404, ImportJson{{"detail", "Not found"}});
    // Example: /api/import/ingest/abc/resolve yields id abc.
    const std::string id = request.path.substr(kPrefix.size(), request.path.size() - kPrefix.size() - kSuffix.size());
    if (!captures->knowsIngest(id)) return importJSON(404, ImportJson{{"detail", "Unknown ingest"}});
    const ImportJson body = ImportJson::parse(request.body);
    std::lock_guard lock(mutex);
    std::string key = body.value("item_key", "");
    // Without an item_key, a new numbered item is made from the token and identifier. With one,
    // the key is echoed back and the list is left alone.
    if (key.empty()) {
      key = "ITEM" + std::to_string(items.size() + 1);
      items.push_back({key, body.value("candidate_token", ""), body.value("identifier", ""), ""});
    }
    return importJSON(200, ImportJson{{"ingest_id", id}, {"status", "attached"}, {"item_key", key}});
  }
};

FakeReferenceImport::FakeReferenceImport(FakeService& service, const FakeCaptures& captures)
    : state_(std::make_shared<State>()) {
  state_->captures = &captures;
  // Wraps a State member function. It rejects a missing Authorization header, one not starting
  // with Bearer, and a bare Bearer with nothing after it, then calls the handler on the shared
  // state.
  auto authed = [state = state_](ImportResponse (State::*handler)(const ImportRequest&)) {
    return [state, handler](const ImportRequest& request) {
      auto auth = request.headers.get("Authorization");
      if (!auth || !auth->starts_with("Bearer ") || auth->size() == 7)
        return importJSON(401, ImportJson{{"detail", "Not authenticated"}});
      try {
        return ((*state).*handler)(request);
      } catch (const nlohmann::json::exception& e) {
        return importJSON(422, ImportJson{{"detail", e.what()}});
      }
    };
  };
  // The limits route needs no authorisation.
  service.on("GET", "/api/import/limits", [](const ImportRequest&) {
    return importJSON(200, ImportJson{{"zotero_max_file_mb", 50}});
  });
  service.on("GET", "/api/import/search", authed(&State::search));
  service.on("GET", "/api/import/lookup", authed(&State::lookup));
  service.on("GET", "/api/import/resolve", authed(&State::resolve));
  service.on("POST", "/api/import/save", authed(&State::save));
  service.on("GET", "/api/library/exists", authed(&State::exists));
  service.on("POST", "/api/library/index/scan", authed(&State::scan));
  // Prefix routes take the item key or ingest id from the rest of the path.
  service.onPrefix("GET", "/api/library/index/item/", authed(&State::itemStatus));
  service.onPrefix("POST", "/api/import/ingest/", authed(&State::resolveIngest));
}

}  // namespace orvale::testkit
