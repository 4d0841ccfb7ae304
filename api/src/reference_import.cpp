/*
 * Calls the reference-import endpoints and decodes their replies. Search, lookup and resolve each
 * build query items, append the connection last, and unwrap the candidates list from a shared
 * envelope; save posts a JSON body built from ImportSaveOptions. The model decoders fill most
 * absent keys with empty strings or empty lists, so callers test for emptiness rather than
 * presence. ImportCandidate drops null or empty identifiers at decode time, so its identifier
 * accessors never return an empty value.
 */
#include "orvale/api/reference_import.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

namespace {

// Timeout passed only to resolve and save; the other requests here set none.
constexpr double kImportLongWait = 120;

// The envelope of the three candidate operations; they return the list itself.
struct ImportCandidatesReply {
  std::vector<ImportCandidate> candidates;

  static ImportCandidatesReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<ImportCandidate>>("candidates")};
  }
};

// Exact, case-sensitive key lookup; because decode keeps only non-empty values, a value found here
// is never empty.
std::optional<std::string> identifierOfKind(const std::map<std::string, std::string>& identifiers,
                                            const std::string& kind) {
  auto found = identifiers.find(kind);
  if (found == identifiers.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// Falls back from last name to full name to first name and takes the first non-empty one; e.g.
// lastName "" with name "" and firstName "Ada" gives "Ada", and all three empty give "".
std::string ImportCreator::display() const {
  if (!lastName.empty()) return lastName;
  if (!name.empty()) return name;
  return firstName;
}

ImportCreator ImportCreator::decode(const JSONObjectReader& r) {
  return ImportCreator{
      .creatorType = r.defaulted<std::string>("creatorType", ""),
      .firstName = r.defaulted<std::string>("firstName", ""),
      .lastName = r.defaulted<std::string>("lastName", ""),
      .name = r.defaulted<std::string>("name", ""),
  };
}

ImportZoteroItem ImportZoteroItem::decode(const JSONObjectReader& r) {
  // Every key may be absent and then reads as empty; the identifier keys here are spelled "DOI"
  // and "ISBN", unlike the lowercase kinds in ImportCandidate's identifiers map.
  return ImportZoteroItem{
      .title = r.defaulted<std::string>("title", ""),
      .itemType = r.defaulted<std::string>("itemType", ""),
      .date = r.defaulted<std::string>("date", ""),
      .abstractNote = r.defaulted<std::string>("abstractNote", ""),
      .doi = r.defaulted<std::string>("DOI", ""),
      .isbn = r.defaulted<std::string>("ISBN", ""),
      .publicationTitle = r.defaulted<std::string>("publicationTitle", ""),
      .creators = r.defaulted<std::vector<ImportCreator>>("creators", {}),
  };
}

ImportOpenAccess ImportOpenAccess::decode(const JSONObjectReader& r) {
  return ImportOpenAccess{
      .pdfUrl = r.defaulted<std::string>("pdf_url", ""),
      .landingUrl = r.defaulted<std::string>("landing_url", ""),
      .license = r.defaulted<std::string>("license", ""),
      .status = r.defaulted<std::string>("status", ""),
  };
}

std::optional<std::string> ImportCandidate::doi() const { return identifierOfKind(identifiers, "doi"); }

std::optional<std::string> ImportCandidate::isbn() const { return identifierOfKind(identifiers, "isbn"); }

// Prefers the DOI: a candidate with both kinds gives the DOI, one with only an ISBN gives the
// ISBN, and one with neither gives nullopt.
std::optional<std::string> ImportCandidate::saveIdentifier() const {
  if (auto value = doi()) return value;
  return isbn();
}

// Needs both an oa block and a non-empty pdfUrl; an oa block whose pdf_url was absent decodes to
// "" and counts as having no PDF.
bool ImportCandidate::hasOpenAccessPDF() const { return oa && !oa->pdfUrl.empty(); }

ImportCandidate ImportCandidate::decode(const JSONObjectReader& r) {
  // Kinds the service could not fill arrive as null or as ""; neither is kept.
  std::map<std::string, std::string> identifiers;
  for (auto& [kind, value] : r.defaulted<std::map<std::string, std::optional<std::string>>>("identifiers", {}))
    if (value && !value->empty()) identifiers.emplace(kind, std::move(*value));
  // Only candidate_token is required; a missing zotero_item becomes an all-empty item and a
  // missing oa stays nullopt.
  return ImportCandidate{
      .candidateToken = r.required<std::string>("candidate_token"),
      .provider = r.defaulted<std::string>("provider", ""),
      .summary = r.defaulted<std::string>("summary", ""),
      .zoteroItem = r.defaulted<ImportZoteroItem>("zotero_item", {}),
      .identifiers = std::move(identifiers),
      .oa = r.optional<ImportOpenAccess>("oa"),
  };
}

// Exact string match on status; an absent status decodes to "" and, like any unrecognised or
// differently cased value, maps to Kind::other.
PdfOutcome::Kind PdfOutcome::kind() const {
  if (status == "attached") return Kind::attached;
  if (status == "awaiting_upload") return Kind::awaitingUpload;
  if (status == "no_pdf") return Kind::noPdf;
  if (status == "saved") return Kind::saved;
  if (status == "link_attached") return Kind::linkAttached;
  return Kind::other;
}

PdfOutcome PdfOutcome::decode(const JSONObjectReader& r) {
  return PdfOutcome{
      .status = r.defaulted<std::string>("status", ""),
      .resolver = r.defaulted<std::string>("resolver", ""),
      .detail = r.defaulted<std::string>("detail", ""),
      .note = r.optional<std::string>("note"),
  };
}

ImportSaveReply ImportSaveReply::decode(const JSONObjectReader& r) {
  return ImportSaveReply{
      .created = r.required<std::string>("created"),
      .title = r.defaulted<std::string>("title", ""),
      .jobId = r.defaulted<std::string>("job_id", ""),
      .pdf = r.defaulted<PdfOutcome>("pdf", {}),
  };
}

ImportLimits ImportLimits::decode(const JSONObjectReader& r) {
  return ImportLimits{.zoteroMaxFileMB = r.required<std::int64_t>("zotero_max_file_mb")};
}

void ImportLimits::encode(JSONObjectWriter& w) const { w.write("zotero_max_file_mb", zoteroMaxFileMB); }

OrvaleClient& ReferenceImportEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

ImportLimits ReferenceImportEndpoints::importLimits() {
  // The only request in this file sent with authed set to false.
  return run<ImportLimits>(client(), client().request("GET", "/api/import/limits", {.authed = false}));
}

std::vector<ImportCandidate> ReferenceImportEndpoints::importSearch(const std::string& query, std::int64_t limit,
                                                                    const std::optional<std::string>& provider,
                                                                    const std::optional<std::string>& connectionId) {
  // limit is sent as its decimal text, e.g. 25 as "25"; provider is added only when set, and
  // appendConnection adds the connection after the others.
  QueryItems items{{"q", query}, {"limit", std::to_string(limit)}};
  if (provider) items.push_back({"provider", *provider});
  detail::appendConnection(items, connectionId);
  auto request = client().request("GET", "/api/import/search", {.query = std::move(items)});
  return run<ImportCandidatesReply>(client(), request).candidates;
}

std::vector<ImportCandidate> ReferenceImportEndpoints::importLookup(const std::string& identifier,
                                                                    const std::optional<std::string>& connectionId) {
  QueryItems items{{"identifier", identifier}};
  detail::appendConnection(items, connectionId);
  auto request = client().request("GET", "/api/import/lookup", {.query = std::move(items)});
  return run<ImportCandidatesReply>(client(), request).candidates;
}

std::vector<ImportCandidate> ReferenceImportEndpoints::importResolve(const std::string& value,
                                                                     const std::optional<std::string>& connectionId) {
  QueryItems items{{"value", value}};
  detail::appendConnection(items, connectionId);
  auto request =
      client().request("GET", "/api/import/resolve", {.query = std::move(items), .timeout = kImportLongWait});
  return run<ImportCandidatesReply>(client(), request).candidates;
}

namespace {

struct ImportSaveBody {
  const ImportSaveOptions& options;

  // Each optional option is written only when set, while resolve_pdf is always written, false
  // included.
  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("identifier", options.identifier);
    w.writeIfPresent("candidate_token", options.candidateToken);
    w.writeIfPresent("collection_key", options.collectionKey);
    w.writeIfPresent("connection_id", options.connectionId);
    w.write("resolve_pdf", options.resolvePdf);
  }
};

}  // namespace

ImportSaveReply ReferenceImportEndpoints::importSave(const ImportSaveOptions& options) {
  auto request = client().request("POST", "/api/import/save",
                                  {.body = encodeJSON(ImportSaveBody{options}), .timeout = kImportLongWait});
  return run<ImportSaveReply>(client(), request);
}

}  // namespace orvale::api
