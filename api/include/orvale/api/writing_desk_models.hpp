#pragma once

// The writing desk: the material of a passage (writing_material_models.hpp) widened by earlier
// work that bears on it. Strict like the material: one malformed entry fails the whole reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/writing_material_models.hpp"

namespace orvale::api {

// One earlier piece of work: a synopsis, a plan note, a pin, an ask turn, an analysis unit, …
struct EarlierWork {
  // An unknown raw value fails the reply; matching is exact and case-sensitive.
  enum class Kind { synopsis, planNote, pin, askTurn, analysisUnit, entity, digest, document, synthesis };

  // Where the work can be found. Every member may be absent; none is tied to a kind.
  struct Locator {
    std::optional<std::string> documentId{};
    std::optional<std::string> nodeId{};
    std::optional<std::string> noteId{};
    std::optional<std::string> threadId{};
    std::optional<std::string> turnId{};
    std::optional<std::string> itemKey{};
    std::optional<std::string> unitId{};
    std::optional<std::int64_t> unit{};
    std::optional<std::string> work{};
    std::optional<std::string> label{};
    std::optional<std::string> date{};
    std::optional<std::int64_t> page{};
    std::optional<std::string> locator{};

    static Locator decode(const JSONObjectReader& r);
    void encode(JSONObjectWriter& w) const;
    bool operator==(const Locator&) const = default;
  };

  std::string id{};
  Kind kind = Kind::synopsis;
  std::string originId{};
  std::string title{};
  std::string text{};
  std::vector<std::string> itemKeys{};
  Locator locator{};
  std::optional<std::string> madeAt{};  // time stamp text, not parsed
  double score = 0;
  std::vector<std::string> reasons{};

  static EarlierWork decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const EarlierWork&) const = default;
};

// "plan_note", "ask_turn", …
std::string_view toRaw(EarlierWork::Kind kind);
template <>
std::optional<EarlierWork::Kind> fromRaw<EarlierWork::Kind>(std::string_view raw);

// The reply of writingDesk: the material's members and the two lists stand side by side in one
// object. Absent or null lists are empty; encoding writes both lists always.
struct WritingDesk {
  WriteContext material{};
  std::vector<EarlierWork> earlier{};
  std::vector<EarlierWork> analysis{};

  static WritingDesk decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const WritingDesk&) const = default;
};

}  // namespace orvale::api
