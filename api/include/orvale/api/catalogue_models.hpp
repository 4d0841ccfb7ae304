#pragma once

// The catalogue's repositories and manuscripts as the repository list gives them, and the small
// replies of creating and deleting catalogue nodes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// One catalogued manuscript of a repository.
struct CatalogueManuscriptRow {
  std::string id{};
  std::string title{};
  std::string shelfmark{};
  std::string repository{};
  // The linked library item; empty when there is none.
  std::string itemKey{};
  std::optional<std::string> nodeId{};

  // The shelfmark, else the title, else "(untitled)". Nothing is trimmed: a shelfmark of one
  // space is shown as that space.
  std::string displayName() const;
  bool hasItem() const { return !itemKey.empty(); }

  static CatalogueManuscriptRow decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueManuscriptRow&) const = default;
};

// A repository of the catalogue with the manuscripts catalogued under it. Missing or null
// "reference_code", "place_label" and "manuscripts" read as empty; each manuscript row is strict.
struct CatalogueRepository {
  std::string id{};
  std::string title{};
  std::string referenceCode{};
  std::optional<double> latitude{};
  std::optional<double> longitude{};
  std::string placeLabel{};
  std::vector<CatalogueManuscriptRow> manuscripts{};

  // Both coordinates are known; one alone does not place a repository.
  bool isLocated() const { return latitude.has_value() && longitude.has_value(); }

  static CatalogueRepository decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueRepository&) const = default;
};

// The reply of creating a catalogue node.
struct CatalogueNodeRef {
  std::string id{};
  std::string title{};
  std::string level{};

  static CatalogueNodeRef decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueNodeRef&) const = default;
};

// The reply of deleting a catalogue node: its title and how many nodes and manuscripts went.
struct CatalogueNodeDeletion {
  std::string title{};
  std::int64_t nodes = 0;
  std::int64_t manuscripts = 0;

  static CatalogueNodeDeletion decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueNodeDeletion&) const = default;
};

}  // namespace orvale::api
