#pragma once

// Promotion of an item's analysed units into library items of their own, with catalogue records
// if asked: what the service would create, and what it created. Strict: every field but the
// stated optionals is required; counts and verdicts are the service's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

struct PromoteCreator {
  std::string creatorType{};
  std::optional<std::string> firstName{};
  std::optional<std::string> lastName{};

  static PromoteCreator decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PromoteCreator&) const = default;
};

// One analysed unit as the preview proposes to promote it, identified by its unit id.
struct PromoteProposal {
  std::string unitId{};
  std::int64_t ordinal = 0;
  std::string unitType{};
  std::string label{};
  // The type of the library item that would be created.
  std::string itemType{};
  std::string title{};
  // The date as text.
  std::string date{};
  std::vector<PromoteCreator> creators{};
  std::string summary{};
  std::optional<std::int64_t> pageStart{};
  std::optional<std::int64_t> pageEnd{};
  std::string place{};
  bool promotable = false;
  bool alreadyPromoted = false;
  // The item an earlier promotion created.
  std::optional<std::string> promotedItemKey{};
  // The service's text on the unit's verdict.
  std::string reason{};
  std::string containerTitle{};
  std::string archive{};
  std::string archiveLocation{};

  const std::string& id() const { return unitId; }

  static PromoteProposal decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PromoteProposal&) const = default;
};

struct PromotePreview {
  // The catalogue record the preview refers to.
  struct Catalogue {
    std::string manuscriptId{};
    std::optional<std::string> nodeId{};
    std::string title{};

    static Catalogue decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Catalogue&) const = default;
  };

  std::string itemKey{};
  // The analysis run the units come from.
  std::string runId{};
  std::string segmentation{};
  std::string docType{};
  std::string parentTitle{};
  std::optional<Catalogue> catalogue{};
  std::vector<PromoteProposal> units{};
  std::int64_t promotableCount = 0;
  std::int64_t alreadyCount = 0;

  static PromotePreview decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PromotePreview&) const = default;
};

struct PromoteResult {
  // One promoted unit and what was made of it. A failed catalogue record is reported here, per
  // unit, and never fails the promotion.
  struct Created {
    std::string unitId{};
    std::int64_t ordinal = 0;
    // The new library item.
    std::optional<std::string> itemKey{};
    std::optional<std::string> itemType{};
    std::optional<std::string> title{};
    std::optional<std::string> url{};
    // The catalogue manuscript created for the unit.
    std::optional<std::string> manuscriptId{};
    // The service's message when the unit's catalogue record failed.
    std::optional<std::string> catalogueError{};

    static Created decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Created&) const = default;
  };

  struct Catalogue {
    std::string manuscriptId{};
    std::optional<std::string> nodeId{};

    static Catalogue decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Catalogue&) const = default;
  };

  std::string itemKey{};
  std::string runId{};
  std::int64_t count = 0;
  std::optional<Catalogue> catalogue{};
  std::vector<Created> created{};

  static PromoteResult decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PromoteResult&) const = default;
};

}  // namespace orvale::api
