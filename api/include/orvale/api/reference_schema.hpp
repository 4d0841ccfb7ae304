#pragma once

// The reference schema compiled into the library: the item types of the reference library with
// their fields and creator types, and display labels for fields and creator types. Works without
// the network.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

struct LibraryReferenceType {
  struct Field {
    std::string field{};
    // The general field this one stands for, when the type names it differently.
    std::optional<std::string> baseField{};

    const std::string& base() const { return baseField ? *baseField : field; }

    static Field decode(const JSONObjectReader& r);
    bool operator==(const Field&) const = default;
  };

  struct CreatorType {
    std::string creatorType{};

    static CreatorType decode(const JSONObjectReader& r);
    bool operator==(const CreatorType&) const = default;
  };

  std::string itemType{};
  std::string label{};
  std::vector<Field> fields{};
  std::vector<CreatorType> creatorTypes{};

  // The type's own name of its title and date fields ("title" and "date" when it has none).
  std::string titleField() const;
  std::string dateField() const;

  static LibraryReferenceType decode(const JSONObjectReader& r);
  bool operator==(const LibraryReferenceType&) const = default;
};

struct LibraryReferenceSchema {
  std::int64_t version = 0;
  std::vector<LibraryReferenceType> types{};
  std::map<std::string, std::string> fieldLabels{};
  std::map<std::string, std::string> creatorLabels{};

  // The compiled-in schema, read once on first use (thread-safe), then immutable.
  static const LibraryReferenceSchema& shared();

  // The first type named exactly so, else the first "document" type.
  const LibraryReferenceType& type(std::string_view itemType) const;
  // The stored label (or the name itself) in sentence case.
  std::string fieldLabel(const std::string& field) const;
  std::string creatorLabel(const std::string& creatorType) const;

  // Sentence case: words split at spaces, the first word kept, later words lower-cased unless
  // upper-casing leaves them unchanged ("ISBN", "1850"), joined with single spaces.
  static std::string label(std::string_view text);

  static LibraryReferenceSchema decode(const JSONObjectReader& r);
  bool operator==(const LibraryReferenceSchema&) const = default;
};

}  // namespace orvale::api
