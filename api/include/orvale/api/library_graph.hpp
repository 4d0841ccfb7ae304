#pragma once

// The citation graph the service draws around chosen items, one step deep. Every number and flag
// is the service's; the client only carries them. Decoding is strict: every key is required.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

class OrvaleClient;

struct LibraryGraph {
  struct Node {
    std::string key{};
    std::string title{};
    std::string creators{};
    std::vector<std::string> authors{};
    std::string year{};
    std::string itemType{};
    std::int64_t distance = 0;
    std::int64_t degree = 0;
    std::int64_t shownDegree = 0;
    bool scanned = false;
    bool seed = false;

    static Node decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Node&) const = default;
  };

  struct Edge {
    std::string source{};
    std::string target{};
    std::string matchedOn{};
    std::int64_t citations = 0;

    static Edge decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Edge&) const = default;
  };

  struct Summary {
    std::int64_t links = 0;
    std::int64_t citingWorks = 0;

    static Summary decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Summary&) const = default;
  };

  std::string mode{};
  std::vector<std::string> seeds{};
  std::vector<Node> nodes{};
  std::vector<Edge> edges{};
  bool truncated = false;
  std::int64_t hiddenNodes = 0;
  Summary library{};

  static LibraryGraph decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const LibraryGraph&) const = default;
};

class LibraryGraphEndpoints {
 public:
  // The graph around the seed items; "keys" is sent even when there are none.
  LibraryGraph libraryGraph(const std::vector<std::string>& keys,
                            const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api
