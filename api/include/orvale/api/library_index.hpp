#pragma once

// Beside reference import: the library's full-text index (a scan of the whole library, the status
// of one item), settling an ingested file the service could not attach on its own, and the check
// whether the library already holds a reference.

#include <cstdint>
#include <optional>
#include <string>

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/library_item_models.hpp"
#include "orvale/api/uploads.hpp"

namespace orvale::api {

class OrvaleClient;

// The index status of one item; every key is required. The texts and counts are the service's.
struct IndexItemStatus {
  bool found = false;
  std::string state{};
  bool settled = false;
  bool queued = false;
  std::string coverage{};
  std::string ocrState{};
  std::int64_t charCount = 0;
  std::int64_t pageCount = 0;
  std::string error{};

  bool operator==(const IndexItemStatus&) const = default;
  static IndexItemStatus decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The duplicate check's answer, returned as received (exists and match are not cross-checked).
struct LibraryExists {
  struct Match {
    std::string key{};
    std::string itemType{};
    std::string title{};
    std::string date{};
    std::string matchedOn{};

    bool operator==(const Match&) const = default;
    static Match decode(const JSONObjectReader& r);
    // The match as a row of a library item list: no creators, collections, tags or ESTC id, and
    // what it matched on is not shown.
    LibrarySearchItem asSearchItem() const;
  };

  bool exists = false;
  std::optional<Match> match{};

  bool operator==(const LibraryExists&) const = default;
  static LibraryExists decode(const JSONObjectReader& r);
};

// How to settle an ingested file: a candidate, an identifier or an existing item (none is
// checked; the service decides), and whether a duplicate may be created. The connection id
// travels in the body.
struct IngestResolveOptions {
  std::optional<std::string> candidateToken{};
  std::optional<std::string> identifier{};
  std::optional<std::string> itemKey{};
  bool allowDuplicate = false;
  std::optional<std::string> connectionId{};
};

// What the duplicate check looks for. "doi", "isbn" and "title" are sent only when not empty
// (blanks are sent as they are); "connection_id" whenever given.
struct LibraryExistsQuery {
  std::optional<std::string> doi{};
  std::optional<std::string> isbn{};
  std::optional<std::string> title{};
  std::optional<std::string> connectionId{};
};

class LibraryIndexEndpoints {
 public:
  // POST /api/library/index/scan without a body. The reply may be any JSON document; an empty
  // 2xx body fails with decoding.
  void requestIndexScan(const std::optional<std::string>& connectionId = std::nullopt);

  // GET /api/library/index/item/{key}: "sha256" whenever given (an empty digest too).
  IndexItemStatus indexItemStatus(const std::string& itemKey, const std::optional<std::string>& sha256 = std::nullopt,
                                  const std::optional<std::string>& connectionId = std::nullopt);

  // POST /api/import/ingest/{id}/resolve; the reply is the file's new state.
  IngestFileOut ingestResolve(const std::string& ingestId, const IngestResolveOptions& options);

  // GET /api/library/exists.
  LibraryExists libraryExists(const LibraryExistsQuery& query);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::LibraryExists::Match> {
  std::size_t operator()(const orvale::api::LibraryExists::Match& m) const {
    return orvale::api::HashMixer().add(m.key).add(m.itemType).add(m.title).add(m.date).add(m.matchedOn).value();
  }
};

template <>
struct std::hash<orvale::api::LibraryExists> {
  std::size_t operator()(const orvale::api::LibraryExists& e) const {
    return orvale::api::HashMixer().add(e.exists).add(e.match).value();
  }
};
