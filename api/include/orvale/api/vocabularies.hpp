#pragma once

// Controlled vocabularies: named lists of terms kept by the service for one connection, from which
// the fields of perspective levels draw their values. Reads and the delete carry the connection id
// in the query, writes in the body; an empty connection id is sent, none leaves it out.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/list_update.hpp"

namespace orvale::api {

class OrvaleClient;

// One level field that draws its values from a vocabulary. Strict.
struct VocabularyUse {
  std::string perspectiveName{};
  std::string levelId{};
  std::string levelName{};
  std::string fieldKey{};

  static VocabularyUse decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const VocabularyUse&) const = default;
};

// One vocabulary, identified by its id. Strict; usedBy is none when the service did not say
// (absent or null), which differs from an empty list.
struct Vocabulary {
  std::string id{};
  std::string name{};
  std::vector<std::string> terms{};
  std::optional<std::vector<VocabularyUse>> usedBy{};
  std::string connectionId{};

  static Vocabulary decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const Vocabulary&) const = default;
};

// What updateVocabulary changes; a member left none (or kept) is not sent. Given terms replace
// the whole list: `.terms = Terms::replaceWith({})` empties it.
struct VocabularyUpdate {
  using Terms = ListUpdate<std::string>;

  std::optional<std::string> name{};
  Terms terms = Terms::keep();
  std::optional<std::string> connectionId{};
};

class VocabularyEndpoints {
 public:
  std::vector<Vocabulary> vocabularies(const std::optional<std::string>& connectionId = std::nullopt);
  Vocabulary vocabulary(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);
  Vocabulary createVocabulary(const std::string& name, const std::vector<std::string>& terms,
                              const std::optional<std::string>& connectionId = std::nullopt);
  // Sends only what the update holds, {} included.
  Vocabulary updateVocabulary(const std::string& id, const VocabularyUpdate& update);
  // Any 2xx reply succeeds, whatever its body.
  void deleteVocabulary(const std::string& id, const std::optional<std::string>& connectionId = std::nullopt);

 private:
  OrvaleClient& client();
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::VocabularyUse> {
  std::size_t operator()(const orvale::api::VocabularyUse& use) const noexcept;
};

template <>
struct std::hash<orvale::api::Vocabulary> {
  std::size_t operator()(const orvale::api::Vocabulary& vocabulary) const noexcept;
};
