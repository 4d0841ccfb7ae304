#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

// One thing the search found. "title" and "detail" may be absent or null (empty text);
// "updatedAt" stays the text the service sent.
struct SearchEverywhereHit {
  std::string id{};
  std::string title{};
  std::string detail{};
  std::optional<std::string> updatedAt{};

  bool operator==(const SearchEverywhereHit&) const = default;
  static SearchEverywhereHit decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// The hits of one kind ("items", "manuscripts", ...; the service names them).
struct SearchEverywhereGroup {
  std::string kind{};
  std::vector<SearchEverywhereHit> results{};

  bool operator==(const SearchEverywhereGroup&) const = default;
  static SearchEverywhereGroup decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

struct SearchEverywhereReply {
  std::string query{};
  std::vector<SearchEverywhereGroup> groups{};

  // The groups that hold at least one hit, in reply order.
  std::vector<SearchEverywhereGroup> nonEmpty() const;

  bool operator==(const SearchEverywhereReply&) const = default;
  static SearchEverywhereReply decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

class SearchEndpoints {
 public:
  // GET /api/search: everything the user holds in a connection that matches the query. The
  // query goes out exactly as given, even when empty.
  SearchEverywhereReply searchEverywhere(std::string_view query, std::int64_t limit,
                                         std::optional<std::string> connectionId = std::nullopt);
  // POST /api/connections/{id}/opened: tells the service a project was opened.
  void projectOpened(std::string_view connectionId);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::SearchEverywhereHit> {
  std::size_t operator()(const orvale::api::SearchEverywhereHit& hit) const noexcept;
};
