#pragma once

// Replies of the outline calls that never reach a caller as they are: the document-wide listings
// of pins and notes, which the service groups under keys of its own, and the body of a refused
// node save. Private to the library and the project's own code (the fuzz targets read them too).

#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "orvale/api/document_outline_models.hpp"
#include "orvale/api/json_coding.hpp"

namespace orvale::api {

namespace detail {

// The members of a JSON object ordered by their keys' composed (NFC) forms, code point by code
// point; keys whose composed forms are equal keep their byte order. Each key is composed once.
std::vector<std::pair<std::string_view, const Json*>> membersInComposedKeyOrder(const Json& object);

}  // namespace detail

// The object of lists under `key`, flattened: the groups in composed key order, each list in the
// reply's order; nothing re-sorted or merged. Missing, null or not an object of lists fails.
template <class T>
std::vector<T> decodeFlattenedGroups(const JSONObjectReader& r, std::string_view key) {
  const CodingPath path = r.path().appending(key);
  const Json* groups = r.find(key);
  if (!groups) throw DecodingError(path, "the key is missing");
  if (!groups->is_object())
    throw DecodingError(path, std::string("expected an object, found ") + describeKind(*groups));
  std::vector<T> out;
  for (const auto& [groupKey, list] : detail::membersInComposedKeyOrder(*groups)) {
    auto group = decodeValue<std::vector<T>>(*list, path.appending(groupKey));
    out.insert(out.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
  }
  return out;
}

// Every pin of a document, flattened from its groups.
struct GroupedDocumentSources {
  std::vector<DocumentSource> sources;
  static GroupedDocumentSources decode(const JSONObjectReader& r) {
    return {decodeFlattenedGroups<DocumentSource>(r, "sources")};
  }
  bool operator==(const GroupedDocumentSources&) const = default;
};

// Every note of a document, flattened from its groups.
struct GroupedDocumentNotes {
  std::vector<DocumentNote> notes;
  static GroupedDocumentNotes decode(const JSONObjectReader& r) {
    return {decodeFlattenedGroups<DocumentNote>(r, "notes")};
  }
  bool operator==(const GroupedDocumentNotes&) const = default;
};

// The body of a 409 to a node save: {"detail": {"detail", "serverRev", "serverBody"}}.
struct NodeSaveConflictReply {
  NodeSaveOutcome::Conflict conflict;

  struct Detail {
    NodeSaveOutcome::Conflict conflict;
    static Detail decode(const JSONObjectReader& r) {
      return {{r.required<std::string>("detail"), r.required<std::int64_t>("serverRev"),
               r.required<std::string>("serverBody")}};
    }
  };
  static NodeSaveConflictReply decode(const JSONObjectReader& r) { return {r.required<Detail>("detail").conflict}; }
  bool operator==(const NodeSaveConflictReply&) const = default;
};

}  // namespace orvale::api
