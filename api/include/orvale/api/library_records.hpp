#pragma once

// The full record of one library item with the rows a detail view shows, formatted citations,
// changes to an item's fields, and new notes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// One labelled row of an item's details.
struct LibraryItemDetail {
  std::string label{};
  std::string value{};
  bool operator==(const LibraryItemDetail&) const = default;
};

// The descriptive record of an item. Read leniently key by key: a missing, null or wrongly typed
// value gives its field the default; only a reply that is not an object fails. The identifiers
// travel in capitals ("DOI", "ISBN", "ISSN").
struct LibraryItemRecord {
  std::string key{};
  std::string itemType{};
  std::string title{};
  std::string authors{};
  std::string date{};
  std::string doi{};
  std::string url{};
  std::string publicationTitle{};
  std::string abstractNote{};
  std::string publisher{};
  std::string volume{};
  std::string issue{};
  std::string pages{};
  std::string language{};
  std::string isbn{};
  std::string issn{};
  std::string archive{};
  std::string archiveLocation{};
  std::string callNumber{};
  std::string estcId{};
  std::vector<std::string> tags{};
  std::vector<std::string> collections{};
  std::int64_t numChildren = 0;

  // A book with an ESTC number.
  bool isEstcEdition() const;
  // Authors, publication, publisher, ... URL: the fields that are not empty (white space counts
  // as a value), in that fixed order.
  std::vector<LibraryItemDetail> details() const;

  static LibraryItemRecord decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryItemRecord&) const = default;
};

// One item as a citation style formats it.
struct BibliographyEntry {
  std::string key{};
  std::string citation{};
  std::string bib{};

  static BibliographyEntry decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const BibliographyEntry&) const = default;
};

// The reply of creating a note: its key, and whether a note with that key already existed.
struct NoteCreated {
  std::string created{};
  bool existing = false;

  static NoteCreated decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const NoteCreated&) const = default;
};

class LibraryRecordEndpoints {
 public:
  LibraryItemRecord libraryItemRecord(const std::string& key,
                                      const std::optional<std::string>& connectionId = std::nullopt);

  // The entries in the service's order.
  std::vector<BibliographyEntry> bibliography(const std::vector<std::string>& itemKeys, const std::string& style,
                                              const std::optional<std::string>& connectionId = std::nullopt);

  // The reply must be JSON of any shape; an empty body fails as decoding.
  void updateLibraryItem(const std::string& key, const std::map<std::string, std::string>& fields,
                         const std::optional<std::string>& connectionId = std::nullopt);

  // The HTML goes exactly as given; absent options are left out of the body.
  NoteCreated createLibraryNote(const std::string& html, const std::optional<std::string>& parentItemKey = std::nullopt,
                                const std::optional<std::string>& key = std::nullopt,
                                const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
