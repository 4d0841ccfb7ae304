#pragma once

// Place authorities (outside records of a place with a URI and coordinates) proposed for the
// place entities of a corpus, an entity's link to one, and a corpus's geography. Decoding is
// lenient: missing or null keys give the defaults, a value of another JSON type fails the reply.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/analysis_findings.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// One place authority; coordinates default to 0 and 0.
struct PlaceAuthority {
  std::string id{};
  std::string label{};
  std::string uri{};
  double latitude = 0;
  double longitude = 0;

  PlaceAuthority() = default;
  PlaceAuthority(std::string id, std::string label, std::string uri, double latitude, double longitude);

  static PlaceAuthority decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PlaceAuthority&) const = default;
};

// The authority proposed for one place entity; none when the lookup found nothing.
struct PlaceProposal {
  std::string entityId{};
  std::string name{};
  std::int64_t mentions = 0;
  std::optional<PlaceAuthority> authority{};

  PlaceProposal() = default;
  PlaceProposal(std::string entityId, std::string name, std::int64_t mentions, std::optional<PlaceAuthority> authority);

  const std::string& id() const { return entityId; }

  static PlaceProposal decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PlaceProposal&) const = default;
};

struct PlaceProposals {
  std::vector<PlaceProposal> proposals{};
  std::int64_t remaining = 0;
  // The proposals plus the remaining when the service does not say (stopping at the largest
  // integer).
  std::int64_t unplaced = 0;

  static PlaceProposals decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const PlaceProposals&) const = default;
};

// An entity with its authority after a change; none when it has none.
struct EntityAuthorityLink {
  AnalysisEntity entity{};
  std::optional<PlaceAuthority> authority{};

  static EntityAuthorityLink decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const EntityAuthorityLink&) const = default;
};

// One record of a corpus's geography, identified by its id. "item_key" and "dated_by" are
// snake_case on the wire; the quote sits in the "evidence" object.
struct GeographyRecord {
  std::string id{};
  std::string layer{};
  std::string role{};
  std::string title{};
  std::string itemKey{};
  // The date as a display text, its bounds and precision.
  std::string date{};
  std::string earliest{};
  std::string latest{};
  std::string precision{};
  std::string datedBy{};
  std::optional<double> latitude{};
  std::optional<double> longitude{};
  std::string place{};
  std::string url{};
  // The "quote" of the evidence object when it is a string; empty otherwise.
  std::string quote{};

  GeographyRecord() = default;
  GeographyRecord(std::string id, std::string layer, std::string role, std::string title, std::string itemKey,
                  std::string date, std::string earliest, std::string latest, std::string precision,
                  std::string datedBy, std::optional<double> latitude, std::optional<double> longitude,
                  std::string place, std::string url, std::string quote);

  // Both coordinates are known (0 and 0 included).
  bool isLocated() const { return latitude.has_value() && longitude.has_value(); }

  static GeographyRecord decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const GeographyRecord&) const = default;
};

struct CorpusGeography {
  // The numbers of records without a known date or location ("unknown_date", "unknown_location").
  struct Coverage {
    std::int64_t unknownDate = 0;
    std::int64_t unknownLocation = 0;

    Coverage() = default;
    Coverage(std::int64_t unknownDate, std::int64_t unknownLocation);

    static Coverage decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Coverage&) const = default;
  };

  std::vector<GeographyRecord> items{};
  // The number of items when the service does not say.
  std::int64_t total = 0;
  bool truncated = false;
  Coverage coverage{};

  CorpusGeography() = default;
  // Without a total, the number of items.
  CorpusGeography(std::vector<GeographyRecord> items, std::optional<std::int64_t> total, bool truncated,
                  Coverage coverage);

  static CorpusGeography decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const CorpusGeography&) const = default;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::PlaceAuthority> {
  std::size_t operator()(const orvale::api::PlaceAuthority& authority) const noexcept;
};
template <>
struct std::hash<orvale::api::PlaceProposal> {
  std::size_t operator()(const orvale::api::PlaceProposal& proposal) const noexcept;
};
template <>
struct std::hash<orvale::api::GeographyRecord> {
  std::size_t operator()(const orvale::api::GeographyRecord& record) const noexcept;
};
