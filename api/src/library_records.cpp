/*
 * Covers full item records, bibliography entries and notes, and the calls that read, update and
 * create them. The record decoder reads every field with `tolerant` defaults, so any missing value
 * becomes empty or zero, and `details` turns the non-empty fields into labelled rows for display.
 * Private body types borrow the caller's arguments just long enough for `encodeJSON` to serialise
 * them before each POST or PATCH. The typed runner then decodes each reply. The record shares its
 * item path with the item endpoints, so the same address answers with the fuller model here.
 */
#include "orvale/api/library_records.hpp"

#include "connection_query.hpp"
#include "library_paths.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

using detail::connectionQuery;

namespace {

// Holds references to the caller's arguments, so it lives only inside the `encodeJSON` call in
// bibliography.
struct BibliographyBody {
  const std::string& style;
  const std::vector<std::string>& itemKeys;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("style", style);
    w.write("item_keys", itemKeys);
    w.writeIfPresent("connection_id", connectionId);
  }
};

struct BibliographyReply {
  std::vector<BibliographyEntry> entries;
  // The entries are wrapped in an object on the wire; bibliography returns only the inner list.
  static BibliographyReply decode(const JSONObjectReader& r) {
    return {r.required<std::vector<BibliographyEntry>>("entries")};
  }
};

struct UpdateBody {
  const std::map<std::string, std::string>& fields;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("fields", fields);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// The member order is html, key, parentItemKey, which differs from createLibraryNote's parameter
// order (parentItemKey before key). The brace initialiser below must follow the member order.
struct NoteBody {
  const std::string& html;
  const std::optional<std::string>& key;
  const std::optional<std::string>& parentItemKey;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("html", html);
    w.writeIfPresent("key", key);
    w.writeIfPresent("parent_item_key", parentItemKey);
    w.writeIfPresent("connection_id", connectionId);
  }
};

}  // namespace

// An ESTC edition is a "book" with a non-empty estcId; any other item type never counts.
bool LibraryItemRecord::isEstcEdition() const { return itemType == "book" && !estcId.empty(); }

std::vector<LibraryItemDetail> LibraryItemRecord::details() const {
  // The row order is fixed here, and the label strings are what the display shows.
  const std::pair<const char*, const std::string*> rows[] = {
      {"Authors", &authors},
      {"Publication", &publicationTitle},
      {"Publisher", &publisher},
      {"Volume", &volume},
      {"Issue", &issue},
      {"Pages", &pages},
      {"Language", &language},
      {"Archive", &archive},
      {"Archive location", &archiveLocation},
      {"Call number", &callNumber},
      {"ESTC", &estcId},
      {"DOI", &doi},
      {"ISBN", &isbn},
      {"ISSN", &issn},
      {"URL", &url},
  };
  std::vector<LibraryItemDetail> out;
  // Empty fields are skipped, so a record with only a DOI and a URL gives two rows, "DOI" then
  // "URL".
  for (const auto& [label, value] : rows)
    if (!value->empty()) out.push_back({label, *value});
  return out;
}

LibraryItemRecord LibraryItemRecord::decode(const JSONObjectReader& r) {
  // Every field uses `tolerant` with an empty or zero fallback, so this decode supplies defaults
  // rather than requiring keys. numChildren falls back to 0.
  auto text = [&](const char* key) { return r.tolerant<std::string>(key, ""); };
  auto texts = [&](const char* key) { return r.tolerant<std::vector<std::string>>(key, {}); };
  return {
      .key = text("key"),
      .itemType = text("itemType"),
      .title = text("title"),
      .authors = text("authors"),
      .date = text("date"),
      .doi = text("DOI"),
      .url = text("url"),
      .publicationTitle = text("publicationTitle"),
      .abstractNote = text("abstractNote"),
      .publisher = text("publisher"),
      .volume = text("volume"),
      .issue = text("issue"),
      .pages = text("pages"),
      .language = text("language"),
      .isbn = text("ISBN"),
      .issn = text("ISSN"),
      .archive = text("archive"),
      .archiveLocation = text("archiveLocation"),
      .callNumber = text("callNumber"),
      .estcId = text("estcId"),
      .tags = texts("tags"),
      .collections = texts("collections"),
      .numChildren = r.tolerant<std::int64_t>("numChildren", 0),
  };
}

void LibraryItemRecord::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("itemType", itemType);
  w.write("title", title);
  w.write("authors", authors);
  w.write("date", date);
  // DOI, ISBN and ISSN use upper-case keys on the wire, matching the decode above.
  w.write("DOI", doi);
  w.write("url", url);
  w.write("publicationTitle", publicationTitle);
  w.write("abstractNote", abstractNote);
  w.write("publisher", publisher);
  w.write("volume", volume);
  w.write("issue", issue);
  w.write("pages", pages);
  w.write("language", language);
  w.write("ISBN", isbn);
  w.write("ISSN", issn);
  w.write("archive", archive);
  w.write("archiveLocation", archiveLocation);
  w.write("callNumber", callNumber);
  w.write("estcId", estcId);
  w.write("tags", tags);
  w.write("collections", collections);
  w.write("numChildren", numChildren);
}

BibliographyEntry BibliographyEntry::decode(const JSONObjectReader& r) {
  return {r.defaulted<std::string>("key", ""), r.defaulted<std::string>("citation", ""),
          r.defaulted<std::string>("bib", "")};
}

void BibliographyEntry::encode(JSONObjectWriter& w) const {
  w.write("key", key);
  w.write("citation", citation);
  w.write("bib", bib);
}

NoteCreated NoteCreated::decode(const JSONObjectReader& r) {
  // Positional order is created, then existing; existing defaults to false.
  return {r.defaulted<std::string>("created", ""), r.defaulted<bool>("existing", false)};
}

void NoteCreated::encode(JSONObjectWriter& w) const {
  w.write("created", created);
  w.write("existing", existing);
}

OrvaleClient& LibraryRecordEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

LibraryItemRecord LibraryRecordEndpoints::libraryItemRecord(const std::string& key,
                                                            const std::optional<std::string>& connectionId) {
  std::string path = detail::libraryItemPath(key);
  return run<LibraryItemRecord>(client(), client().request("GET", path, {.query = connectionQuery(connectionId)}));
}

std::vector<BibliographyEntry> LibraryRecordEndpoints::bibliography(const std::vector<std::string>& itemKeys,
                                                                    const std::string& style,
                                                                    const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(BibliographyBody{style, itemKeys, connectionId});
  // The runner decodes the wrapper, and only its entries are returned.
  return run<BibliographyReply>(client(),
                                client().request("POST", "/api/library/bibliography", {.body = std::move(body)}))
      .entries;
}

void LibraryRecordEndpoints::updateLibraryItem(const std::string& key, const std::map<std::string, std::string>& fields,
                                               const std::optional<std::string>& connectionId) {
  std::string path = detail::libraryItemPath(key);
  std::string body = encodeJSON(UpdateBody{fields, connectionId});
  // The reply is decoded as a generic JSONValue and discarded, so the caller learns only whether
  // the call threw.
  run<JSONValue>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

NoteCreated LibraryRecordEndpoints::createLibraryNote(const std::string& html,
                                                      const std::optional<std::string>& parentItemKey,
                                                      const std::optional<std::string>& key,
                                                      const std::optional<std::string>& connectionId) {
  // The parameters are reordered into NoteBody's member order; key and parentItemKey are written
  // only when present.
  std::string body = encodeJSON(NoteBody{html, key, parentItemKey, connectionId});
  return run<NoteCreated>(client(), client().request("POST", "/api/library/notes", {.body = std::move(body)}));
}

}  // namespace orvale::api
