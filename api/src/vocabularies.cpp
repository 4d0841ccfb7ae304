/*
 * Maps the service's vocabulary resources to C++. Vocabulary and VocabularyUse decode from and
 * encode to JSON objects with snake_case keys. VocabularyEndpoints issues the list, fetch, create,
 * patch and delete requests: it encodes request bodies through small structs that hold references
 * and decodes replies with run. The endpoints reach the HTTP layer by casting themselves to
 * OrvaleClient, and the std::hash specialisations feed every field of each model into HashMixer.
 */
#include "orvale/api/vocabularies.hpp"

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/hashing.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

using detail::connectionQuery;

VocabularyUse VocabularyUse::decode(const JSONObjectReader& r) {
  return {
      .perspectiveName = r.required<std::string>("perspective_name"),
      .levelId = r.required<std::string>("level_id"),
      .levelName = r.required<std::string>("level_name"),
      .fieldKey = r.required<std::string>("field_key"),
  };
}

void VocabularyUse::encode(JSONObjectWriter& w) const {
  w.write("perspective_name", perspectiveName);
  w.write("level_id", levelId);
  w.write("level_name", levelName);
  w.write("field_key", fieldKey);
}

// used_by is the only optional key here, so a reply without it still decodes, with usedBy left
// unset.
Vocabulary Vocabulary::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .name = r.required<std::string>("name"),
      .terms = r.required<std::vector<std::string>>("terms"),
      .usedBy = r.optional<std::vector<VocabularyUse>>("used_by"),
      .connectionId = r.required<std::string>("connection_id"),
  };
}

void Vocabulary::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("name", name);
  w.write("terms", terms);
  w.writeIfPresent("used_by", usedBy);
  w.write("connection_id", connectionId);
}

namespace {

// Holds references to the caller's arguments, so it is built and encoded within a single call and
// never kept.
struct VocabularyCreateBody {
  const std::string& name;
  const std::vector<std::string>& terms;
  const std::optional<std::string>& connectionId;

  void encode(JSONObjectWriter& w) const {
    w.write("name", name);
    w.write("terms", terms);
    w.writeIfPresent("connection_id", connectionId);
  }
};

// Only the parts of the update that are set reach the body, and terms contributes its
// replacement() value under the same rule.
struct VocabularyUpdateBody {
  const VocabularyUpdate& update;

  void encode(JSONObjectWriter& w) const {
    w.writeIfPresent("name", update.name);
    w.writeIfPresent("terms", update.terms.replacement());
    w.writeIfPresent("connection_id", update.connectionId);
  }
};

std::string vocabularyPath(const std::string& id) { return "/api/vocabularies/" + pathSegment(id); }

}  // namespace

// The static_cast is unchecked, so this is valid only when this object is the endpoints base of an
// OrvaleClient.
OrvaleClient& VocabularyEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

std::vector<Vocabulary> VocabularyEndpoints::vocabularies(const std::optional<std::string>& connectionId) {
  return run<std::vector<Vocabulary>>(
      client(), client().request("GET", "/api/vocabularies", {.query = connectionQuery(connectionId)}));
}

Vocabulary VocabularyEndpoints::vocabulary(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = vocabularyPath(id);
  return run<Vocabulary>(client(), client().request("GET", path, {.query = connectionQuery(connectionId)}));
}

Vocabulary VocabularyEndpoints::createVocabulary(const std::string& name, const std::vector<std::string>& terms,
                                                 const std::optional<std::string>& connectionId) {
  std::string body = encodeJSON(VocabularyCreateBody{name, terms, connectionId});
  // Creation sends no connection query; the optional connection id travels in the body instead.
  return run<Vocabulary>(client(), client().request("POST", "/api/vocabularies", {.body = std::move(body)}));
}

Vocabulary VocabularyEndpoints::updateVocabulary(const std::string& id, const VocabularyUpdate& update) {
  std::string path = vocabularyPath(id);
  std::string body = encodeJSON(VocabularyUpdateBody{update});
  return run<Vocabulary>(client(), client().request("PATCH", path, {.body = std::move(body)}));
}

void VocabularyEndpoints::deleteVocabulary(const std::string& id, const std::optional<std::string>& connectionId) {
  std::string path = vocabularyPath(id);
  // Nothing is decoded from the reply, which is why this method returns void.
  client().runIgnoringBody(client().request("DELETE", path, {.query = connectionQuery(connectionId)}));
}

}  // namespace orvale::api

// Feeds the four fields in declaration order, so uses that differ in any field usually hash
// differently.
std::size_t std::hash<orvale::api::VocabularyUse>::operator()(const orvale::api::VocabularyUse& use) const noexcept {
  return orvale::api::HashMixer()
      .add(use.perspectiveName)
      .add(use.levelId)
      .add(use.levelName)
      .add(use.fieldKey)
      .value();
}

std::size_t std::hash<orvale::api::Vocabulary>::operator()(const orvale::api::Vocabulary& v) const noexcept {
  return orvale::api::HashMixer().add(v.id).add(v.name).add(v.terms).add(v.usedBy).add(v.connectionId).value();
}
