#pragma once

// The surrogates of a library resource: its parts in sequence, the sets of images or files that
// stand in for it or for one part, with who made them, how and for what, and the bodies with
// which a caller creates or changes a set or one surrogate.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// The resource itself: a library item, possibly tied to a catalogued manuscript.
struct SurrogateResource {
  std::string key{};
  std::string itemKey{};
  std::optional<std::string> manuscriptId{};

  static SurrogateResource decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const SurrogateResource&) const = default;
};

// One part (a leaf or another division) of the resource.
struct ResourcePart {
  std::string id{};
  std::string label{};
  std::string kind{};
  std::int64_t sequenceIndex = 0;

  static ResourcePart decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ResourcePart&) const = default;
};

// A named list of terms.
struct SurrogateVocabulary {
  std::string id{};
  std::vector<std::string> terms{};

  static SurrogateVocabulary decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const SurrogateVocabulary&) const = default;
};

// Where a surrogate's bytes come from. Image and thumbnail paths are the service's own, for
// surrogateBytes.
struct SurrogateSource {
  std::string kind{};
  std::optional<std::string> captureId{};
  std::optional<std::string> status{};
  std::optional<std::string> thumbnailPath{};
  std::optional<std::string> imagePath{};
  std::optional<std::string> attachmentKey{};
  std::optional<std::string> filePath{};
  std::optional<std::string> linkId{};
  std::optional<std::int64_t> canvasIndex{};
  std::optional<std::string> sourceKey{};

  static SurrogateSource decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const SurrogateSource&) const = default;
};

// One image or file of a set.
struct Surrogate {
  std::string id{};
  std::string setId{};
  std::string label{};
  std::string media{};
  SurrogateSource source{};
  std::optional<std::string> depictsPartId{};
  std::string region{};
  std::string role{};
  std::optional<std::string> replacesId{};
  bool superseded = false;
  std::int64_t sequenceIndex = 0;

  static Surrogate decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const Surrogate&) const = default;
};

// One set of surrogates with its provenance; one set may be marked as the one to read from.
struct SurrogateSet {
  std::string id{};
  std::string title{};
  std::string madeAt{};
  std::string madeBy{};
  std::string holder{};
  std::string method{};
  std::string purpose{};
  std::string relation{};
  std::optional<std::string> relationToId{};
  bool isReadingSet = false;
  std::string origin = "user";
  std::vector<Surrogate> surrogates{};

  static SurrogateSet decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const SurrogateSet&) const = default;
};

// Everything the service holds on the surrogates of one resource.
struct ResourceSurrogates {
  SurrogateResource resource{};
  std::vector<ResourcePart> parts{};
  std::vector<SurrogateSet> sets{};
  // Carried as received; the client gives it no meaning.
  std::map<std::string, std::string> reading{};
  std::map<std::string, SurrogateVocabulary> vocabularies{};

  // The first set marked as the one to read from.
  std::optional<SurrogateSet> readingSet() const;
  // The terms of the vocabulary stored under `name` as its map key; empty when there is none.
  std::vector<std::string> terms(const std::string& name) const;
  // The first part with that id; none for no id.
  std::optional<ResourcePart> part(const std::optional<std::string>& id) const;

  static ResourceSurrogates decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// What retiring a set or a surrogate did.
struct SurrogateRetirement {
  std::string retired{};
  std::vector<std::string> trashed{};

  static SurrogateRetirement decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
};

// A field of a partial update that can also remove the stored reference: left absent it is not
// sent, cleared it is sent as null, set it is sent as its value (the empty string included).
template <class T>
class FieldUpdate {
 public:
  FieldUpdate() = default;
  // Implicit, so assigning a value sets the field.
  template <class U>
  requires(!std::same_as<std::remove_cvref_t<U>, FieldUpdate> && std::constructible_from<T, U&&>) FieldUpdate(U&& value)
      : state_(State::set), value_(std::forward<U>(value)) {}
  static FieldUpdate cleared() {
    FieldUpdate update{};
    update.state_ = State::cleared;
    return update;
  }

  bool isAbsent() const { return state_ == State::absent; }
  bool isCleared() const { return state_ == State::cleared; }
  // The value when set; none when absent or cleared.
  const std::optional<T>& value() const { return value_; }

  bool operator==(const FieldUpdate&) const = default;

 private:
  enum class State { absent, cleared, set };
  State state_ = State::absent;
  std::optional<T> value_{};
};

// The editable fields of a set: the body of creating and of updating one. Absent fields are not
// sent; only relationToId can be cleared.
struct SurrogateSetFields {
  std::optional<std::string> title{};
  std::optional<std::string> madeAt{};
  std::optional<std::string> madeBy{};
  std::optional<std::string> holder{};
  std::optional<std::string> method{};
  std::optional<std::string> purpose{};
  std::optional<std::string> relation{};
  FieldUpdate<std::string> relationToId{};
  std::optional<bool> isReadingSet{};

  void encode(JSONObjectWriter& w) const;
  bool operator==(const SurrogateSetFields&) const = default;
};

// The editable fields of one surrogate. Absent fields are not sent; depictsPartId and
// replacesId can be cleared.
struct SurrogateChanges {
  FieldUpdate<std::string> depictsPartId{};
  std::optional<std::string> region{};
  std::optional<std::string> role{};
  FieldUpdate<std::string> replacesId{};
  std::optional<std::string> setId{};

  void encode(JSONObjectWriter& w) const;
  bool operator==(const SurrogateChanges&) const = default;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::SurrogateResource> {
  std::size_t operator()(const orvale::api::SurrogateResource& v) const {
    return orvale::api::HashMixer().add(v.key).add(v.itemKey).add(v.manuscriptId).value();
  }
};

template <>
struct std::hash<orvale::api::ResourcePart> {
  std::size_t operator()(const orvale::api::ResourcePart& v) const {
    return orvale::api::HashMixer().add(v.id).add(v.label).add(v.kind).add(v.sequenceIndex).value();
  }
};

template <>
struct std::hash<orvale::api::SurrogateVocabulary> {
  std::size_t operator()(const orvale::api::SurrogateVocabulary& v) const {
    return orvale::api::HashMixer().add(v.id).add(v.terms).value();
  }
};

template <>
struct std::hash<orvale::api::SurrogateSource> {
  std::size_t operator()(const orvale::api::SurrogateSource& v) const {
    return orvale::api::HashMixer()
        .add(v.kind)
        .add(v.captureId)
        .add(v.status)
        .add(v.thumbnailPath)
        .add(v.imagePath)
        .add(v.attachmentKey)
        .add(v.filePath)
        .add(v.linkId)
        .add(v.canvasIndex)
        .add(v.sourceKey)
        .value();
  }
};

template <>
struct std::hash<orvale::api::Surrogate> {
  std::size_t operator()(const orvale::api::Surrogate& v) const {
    return orvale::api::HashMixer()
        .add(v.id)
        .add(v.setId)
        .add(v.label)
        .add(v.media)
        .add(v.source)
        .add(v.depictsPartId)
        .add(v.region)
        .add(v.role)
        .add(v.replacesId)
        .add(v.superseded)
        .add(v.sequenceIndex)
        .value();
  }
};

template <>
struct std::hash<orvale::api::SurrogateSet> {
  std::size_t operator()(const orvale::api::SurrogateSet& v) const {
    return orvale::api::HashMixer()
        .add(v.id)
        .add(v.title)
        .add(v.madeAt)
        .add(v.madeBy)
        .add(v.holder)
        .add(v.method)
        .add(v.purpose)
        .add(v.relation)
        .add(v.relationToId)
        .add(v.isReadingSet)
        .add(v.origin)
        .add(v.surrogates)
        .value();
  }
};
