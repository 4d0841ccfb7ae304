#pragma once

// What a typed reference would do to the catalogue (the plan) and what applying it did.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// One step of a plan. Kinds that create something begin with "new_".
struct ReferencePlanStep {
  std::string kind{};
  std::string label{};
  std::string level{};

  // kind|label|level, joined without escaping: steps equal in these three texts are one step.
  std::string id() const;
  // Case-sensitive: "New_series" is not new.
  bool isNew() const;

  static ReferencePlanStep decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReferencePlanStep&) const = default;
};

struct ReferencePlan {
  // How many nodes and manuscripts applying would create.
  struct Creates {
    std::int64_t nodes = 0;
    std::int64_t manuscripts = 0;

    static Creates decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Creates&) const = default;
  };

  std::vector<ReferencePlanStep> steps{};
  Creates creates{};
  // How many existing records applying would reuse.
  std::int64_t reuses = 0;

  static ReferencePlan decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReferencePlan&) const = default;
};

struct ReferenceResult {
  // One manuscript of the result.
  struct Created {
    std::string id{};
    std::string referenceCode{};

    static Created decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Created&) const = default;
  };

  std::int64_t nodesCreated = 0;
  std::int64_t manuscriptsCreated = 0;
  std::int64_t reused = 0;
  std::optional<std::string> nodeId{};
  std::vector<Created> manuscripts{};
  // None when the service sent no list (missing or null), which differs from an empty list.
  std::optional<std::vector<Created>> existingManuscripts{};

  static ReferenceResult decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReferenceResult&) const = default;
};

}  // namespace orvale::api
