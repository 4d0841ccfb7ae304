#pragma once

// Exhibitions of the publishing area. Timestamps and addresses stay the service's text.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// One exhibition, identified by its id. Lenient: only "id" is required; a missing or null member
// takes its default ("" or, for the status, "draft"); a value of another type still fails.
struct ExhibitionSummary {
  std::string id{};
  std::string title{};
  std::string subtitle{};
  std::string slug{};
  std::string status = "draft";
  std::string visibility{};
  std::optional<std::string> publishedAt{};
  std::optional<std::string> updatedAt{};
  std::optional<std::string> url{};

  // Exactly "published"; "Published" and "published " are not.
  bool isPublished() const { return status == "published"; }

  static ExhibitionSummary decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ExhibitionSummary&) const = default;
};

class ExhibitionEndpoints {
 public:
  // Every exhibition in the service's order, unfiltered; the connection id goes in the query
  // whenever given, an empty one too.
  std::vector<ExhibitionSummary> exhibitions(const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::ExhibitionSummary> {
  std::size_t operator()(const orvale::api::ExhibitionSummary& exhibition) const noexcept;
};
