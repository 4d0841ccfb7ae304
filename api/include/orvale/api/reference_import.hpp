#pragma once

// Reference import: candidates found by free-text search, by identifier lookup or by resolving a
// pasted value, saving one (or a bare identifier) into the library, and the import limits, the one
// request sent without the user's token. Import replies use snake_case keys; the Zotero-shaped
// record inside a candidate keeps Zotero's own keys ("DOI", "ISBN").

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// One creator of a candidate's record, in Zotero's shape.
struct ImportCreator {
  std::string creatorType{};
  std::string firstName{};
  std::string lastName{};
  std::string name{};

  // The last name, else the single-field name, else the first name; blanks count as a name.
  std::string display() const;

  bool operator==(const ImportCreator&) const = default;
  static ImportCreator decode(const JSONObjectReader& r);
};

// A candidate's bibliographic record in Zotero's item shape.
struct ImportZoteroItem {
  std::string title{};
  std::string itemType{};
  std::string date{};
  std::string abstractNote{};
  std::string doi{};   // "DOI"
  std::string isbn{};  // "ISBN"
  std::string publicationTitle{};
  std::vector<ImportCreator> creators{};

  bool operator==(const ImportZoteroItem&) const = default;
  static ImportZoteroItem decode(const JSONObjectReader& r);
};

// What is known about an open-access copy of the candidate's PDF.
struct ImportOpenAccess {
  std::string pdfUrl{};
  std::string landingUrl{};
  std::string license{};
  std::string status{};

  bool operator==(const ImportOpenAccess&) const = default;
  static ImportOpenAccess decode(const JSONObjectReader& r);
};

// One candidate of a search, lookup or resolve. Only non-empty identifier values are kept.
// Not IngestCandidate (uploads.hpp): that one keeps empty identifier values.
struct ImportCandidate {
  std::string candidateToken{};
  std::string provider{};
  std::string summary{};
  ImportZoteroItem zoteroItem{};
  std::map<std::string, std::string> identifiers{};  // kind ("doi", "isbn", ...) to value
  std::optional<ImportOpenAccess> oa{};

  std::optional<std::string> doi() const;
  std::optional<std::string> isbn() const;
  // What to save by identifier: the DOI, else the ISBN.
  std::optional<std::string> saveIdentifier() const;
  bool hasOpenAccessPDF() const;

  bool operator==(const ImportCandidate&) const = default;
  static ImportCandidate decode(const JSONObjectReader& r);
};

// What happened to the PDF when a reference was saved.
struct PdfOutcome {
  enum class Kind { attached, awaitingUpload, noPdf, saved, linkAttached, other };

  std::string status = "saved";
  std::string resolver{};
  std::string detail{};
  std::optional<std::string> note{};

  // From the status, compared exactly; any other status (in another letter case too) is other.
  Kind kind() const;

  bool operator==(const PdfOutcome&) const = default;
  static PdfOutcome decode(const JSONObjectReader& r);
};

struct ImportSaveReply {
  std::string created{};  // the key of the new item
  std::string title{};
  std::string jobId{};
  PdfOutcome pdf{};  // status "saved" when the reply has none

  bool operator==(const ImportSaveReply&) const = default;
  static ImportSaveReply decode(const JSONObjectReader& r);
};

struct ImportLimits {
  // The largest attachment file, in megabytes, a Zotero import may send.
  std::int64_t zoteroMaxFileMB = 0;

  bool operator==(const ImportLimits&) const = default;
  static ImportLimits decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// What importSave sends: a candidate token or an identifier (neither is checked; the service
// decides), the collection to save into, and whether the service should look for the PDF. The
// connection id travels in the body.
struct ImportSaveOptions {
  std::optional<std::string> candidateToken{};
  std::optional<std::string> identifier{};
  std::optional<std::string> collectionKey{};
  std::optional<std::string> connectionId{};
  bool resolvePdf = false;
};

class ReferenceImportEndpoints {
 public:
  // GET /api/import/limits without the user's token: it works before anyone has signed in.
  ImportLimits importLimits();

  // GET /api/import/search: "q" and "limit" always (an empty text too), "provider" and
  // "connection_id" whenever given.
  std::vector<ImportCandidate> importSearch(const std::string& query, std::int64_t limit,
                                            const std::optional<std::string>& provider = std::nullopt,
                                            const std::optional<std::string>& connectionId = std::nullopt);

  // GET /api/import/lookup by an identifier such as a DOI or an ISBN.
  std::vector<ImportCandidate> importLookup(const std::string& identifier,
                                            const std::optional<std::string>& connectionId = std::nullopt);

  // GET /api/import/resolve of a pasted value; waits up to 120 seconds.
  std::vector<ImportCandidate> importResolve(const std::string& value,
                                             const std::optional<std::string>& connectionId = std::nullopt);

  // POST /api/import/save; waits up to 120 seconds.
  ImportSaveReply importSave(const ImportSaveOptions& options);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::ImportCreator> {
  std::size_t operator()(const orvale::api::ImportCreator& c) const {
    return orvale::api::HashMixer().add(c.creatorType).add(c.firstName).add(c.lastName).add(c.name).value();
  }
};

template <>
struct std::hash<orvale::api::ImportZoteroItem> {
  std::size_t operator()(const orvale::api::ImportZoteroItem& i) const {
    return orvale::api::HashMixer()
        .add(i.title)
        .add(i.itemType)
        .add(i.date)
        .add(i.abstractNote)
        .add(i.doi)
        .add(i.isbn)
        .add(i.publicationTitle)
        .add(i.creators)
        .value();
  }
};

template <>
struct std::hash<orvale::api::ImportOpenAccess> {
  std::size_t operator()(const orvale::api::ImportOpenAccess& o) const {
    return orvale::api::HashMixer().add(o.pdfUrl).add(o.landingUrl).add(o.license).add(o.status).value();
  }
};

template <>
struct std::hash<orvale::api::ImportCandidate> {
  std::size_t operator()(const orvale::api::ImportCandidate& c) const {
    return orvale::api::HashMixer()
        .add(c.candidateToken)
        .add(c.provider)
        .add(c.summary)
        .add(c.zoteroItem)
        .add(c.identifiers)
        .add(c.oa)
        .value();
  }
};

template <>
struct std::hash<orvale::api::PdfOutcome> {
  std::size_t operator()(const orvale::api::PdfOutcome& p) const {
    return orvale::api::HashMixer().add(p.status).add(p.resolver).add(p.detail).add(p.note).value();
  }
};

template <>
struct std::hash<orvale::api::ImportSaveReply> {
  std::size_t operator()(const orvale::api::ImportSaveReply& r) const {
    return orvale::api::HashMixer().add(r.created).add(r.title).add(r.jobId).add(r.pdf).value();
  }
};
