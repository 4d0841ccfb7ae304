#pragma once

// The folios of a catalogued manuscript with the captures placed on them, its numbering
// systems, the placement body that puts captures onto folios, and their endpoints. Labels,
// indices and numbering settings are carried exactly as the service sends them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// A named way of numbering the folios. Strict, except that a scheme without "segments" has none.
struct CatalogueNumberingSystem {
  struct Style {
    std::string form{};
    std::optional<std::string> numeralSystem{};
    std::optional<std::int64_t> startNumber{};
    std::optional<std::string> startSide{};
    std::optional<std::string> prefix{};
    std::optional<std::int64_t> quireSize{};
    std::optional<bool> signatureSides{};

    static Style decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Style&) const = default;
  };

  struct Segment {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string kind{};
    std::optional<std::string> label{};
    std::optional<Style> style{};

    static Segment decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Segment&) const = default;
  };

  struct Scheme {
    std::vector<Segment> segments{};

    static Scheme decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Scheme&) const = default;
  };

  std::string name{};
  Scheme scheme{};

  static CatalogueNumberingSystem decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueNumberingSystem&) const = default;
};

// The manuscript a folio state belongs to. Only "id" is required.
struct CatalogueFolioManuscript {
  std::string id{};
  std::string title{};
  std::string referenceCode{};
  std::vector<CatalogueNumberingSystem> numberingSystems{};

  static CatalogueFolioManuscript decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueFolioManuscript&) const = default;
};

// One capture, on a folio or in the pool. Only "id" is required.
struct CatalogueCapture {
  std::string id{};
  std::int64_t position = 0;
  std::string label{};
  std::string status{};
  // The folio that holds the capture.
  std::optional<std::string> pageId{};
  std::string error{};
  std::string facsimileId{};

  static CatalogueCapture decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueCapture&) const = default;
};

// One folio of the sequence; its id is the page id of placements and label overrides.
// "id" and "sequence_index" are required.
struct CatalogueFolio {
  std::string id{};
  std::int64_t sequenceIndex = 0;
  std::string label{};
  std::string override{};
  std::map<std::string, std::string> labelsBySystem{};
  std::vector<CatalogueCapture> captures{};

  static CatalogueFolio decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueFolio&) const = default;
};

// The reply of the label override: the changed folio without its captures, every key required.
struct CatalogueFolioLabel {
  std::string id{};
  std::int64_t sequenceIndex = 0;
  std::string label{};
  std::string override{};
  std::map<std::string, std::string> labelsBySystem{};

  static CatalogueFolioLabel decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueFolioLabel&) const = default;
};

// The folios of one manuscript and the captures not yet on any folio.
struct CatalogueFolioState {
  std::optional<CatalogueFolioManuscript> manuscript{};
  std::vector<CatalogueFolio> folios{};
  std::vector<CatalogueCapture> pool{};

  static CatalogueFolioState decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CatalogueFolioState&) const = default;
};

// The captures that go onto one folio in a "fill" placement, in order.
struct CataloguePlacementAssignment {
  std::string pageId{};
  std::vector<std::string> captureIds{};

  static CataloguePlacementAssignment decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CataloguePlacementAssignment&) const = default;
};

// Where captures of a manuscript go among its folios: "fill" puts listed captures onto listed
// folios, "insert" puts groups of captures in as new folios before a folio (or at the end).
// Nothing is checked or deduplicated here; the service judges the lists.
struct CataloguePlacement {
  std::string mode{};
  std::vector<CataloguePlacementAssignment> assignments{};
  std::optional<std::string> beforePageId{};
  std::vector<std::vector<std::string>> groups{};
  // The connection travels only here, never in the query.
  std::optional<std::string> connectionId{};

  static CataloguePlacement fill(std::vector<CataloguePlacementAssignment> assignments,
                                 std::optional<std::string> connectionId = std::nullopt);
  static CataloguePlacement insert(std::optional<std::string> before, std::vector<std::vector<std::string>> groups,
                                   std::optional<std::string> connectionId = std::nullopt);

  static CataloguePlacement decode(const JSONObjectReader& r);
  // mode, assignments, groups, before_page_id, connection_id; both lists always written.
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CataloguePlacement&) const = default;
};

class CatalogueFolioEndpoints {
 public:
  CatalogueFolioState catalogueFolios(const std::string& manuscriptId,
                                      const std::optional<std::string>& connectionId = std::nullopt);
  // The placement is the whole body; its connection id travels only there.
  CatalogueFolioState placeCatalogueCaptures(const std::string& manuscriptId, const CataloguePlacement& placement);
  CatalogueFolioLabel overrideFolioLabel(const std::string& manuscriptId, const std::string& pageId,
                                         const std::string& label,
                                         const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
