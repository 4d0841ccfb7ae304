/*
 * Converts writing-desk results to and from JSON. EarlierWork kinds map to snake_case strings
 * through one table that is used in both directions. EarlierWork and its Locator use camelCase
 * keys. WritingDesk flattens a WriteContext into the same object as its earlier and analysis
 * lists.
 */
#include "orvale/api/writing_desk_models.hpp"

#include <array>
#include <utility>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

namespace {

// toRaw indexes this array by the enum's numeric value, so entry n must hold the kind whose value
// is n; adding a kind means adding a row and raising the size 9.
constexpr std::array<std::pair<EarlierWork::Kind, std::string_view>, 9> kEarlierWorkKindRaw{{
    {EarlierWork::Kind::synopsis, "synopsis"},
    {EarlierWork::Kind::planNote, "plan_note"},
    {EarlierWork::Kind::pin, "pin"},
    {EarlierWork::Kind::askTurn, "ask_turn"},
    {EarlierWork::Kind::analysisUnit, "analysis_unit"},
    {EarlierWork::Kind::entity, "entity"},
    {EarlierWork::Kind::digest, "digest"},
    {EarlierWork::Kind::document, "document"},
    {EarlierWork::Kind::synthesis, "synthesis"},
}};

}  // namespace

// There is no bounds check: kind must be one of the nine listed values.
std::string_view toRaw(EarlierWork::Kind kind) { return kEarlierWorkKindRaw[static_cast<std::size_t>(kind)].second; }

// A linear search over the nine names; an unknown or differently spelled string, such as planNote,
// gives nullopt.
template <>
std::optional<EarlierWork::Kind> fromRaw<EarlierWork::Kind>(std::string_view raw) {
  for (const auto& [kind, text] : kEarlierWorkKindRaw)
    if (text == raw) return kind;
  return std::nullopt;
}

// Every locator key is optional, so an empty object decodes to a locator with all members unset.
EarlierWork::Locator EarlierWork::Locator::decode(const JSONObjectReader& r) {
  return {
      .documentId = r.optional<std::string>("documentId"),
      .nodeId = r.optional<std::string>("nodeId"),
      .noteId = r.optional<std::string>("noteId"),
      .threadId = r.optional<std::string>("threadId"),
      .turnId = r.optional<std::string>("turnId"),
      .itemKey = r.optional<std::string>("itemKey"),
      .unitId = r.optional<std::string>("unitId"),
      .unit = r.optional<std::int64_t>("unit"),
      .work = r.optional<std::string>("work"),
      .label = r.optional<std::string>("label"),
      .date = r.optional<std::string>("date"),
      .page = r.optional<std::int64_t>("page"),
      .locator = r.optional<std::string>("locator"),
  };
}

void EarlierWork::Locator::encode(JSONObjectWriter& w) const {
  w.writeIfPresent("documentId", documentId);
  w.writeIfPresent("nodeId", nodeId);
  w.writeIfPresent("noteId", noteId);
  w.writeIfPresent("threadId", threadId);
  w.writeIfPresent("turnId", turnId);
  w.writeIfPresent("itemKey", itemKey);
  w.writeIfPresent("unitId", unitId);
  w.writeIfPresent("unit", unit);
  w.writeIfPresent("work", work);
  w.writeIfPresent("label", label);
  w.writeIfPresent("date", date);
  w.writeIfPresent("page", page);
  w.writeIfPresent("locator", locator);
}

// madeAt is the only optional key here; locator must be present even though all of its own keys
// may be absent.
EarlierWork EarlierWork::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .kind = r.required<Kind>("kind"),
      .originId = r.required<std::string>("originId"),
      .title = r.required<std::string>("title"),
      .text = r.required<std::string>("text"),
      .itemKeys = r.required<std::vector<std::string>>("itemKeys"),
      .locator = r.required<Locator>("locator"),
      .madeAt = r.optional<std::string>("madeAt"),
      .score = r.required<double>("score"),
      .reasons = r.required<std::vector<std::string>>("reasons"),
  };
}

void EarlierWork::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("kind", kind);
  w.write("originId", originId);
  w.write("title", title);
  w.write("text", text);
  w.write("itemKeys", itemKeys);
  w.write("locator", locator);
  w.writeIfPresent("madeAt", madeAt);
  w.write("score", score);
  w.write("reasons", reasons);
}

// The material is read from the whole object first, then the two lists beside it.
WritingDesk WritingDesk::decode(const JSONObjectReader& r) {
  WritingDesk desk{.material = WriteContext::decode(r), .earlier = {}, .analysis = {}};
  // A missing list decodes as empty rather than failing.
  desk.earlier = r.defaulted<std::vector<EarlierWork>>("earlier", {});
  desk.analysis = r.defaulted<std::vector<EarlierWork>>("analysis", {});
  return desk;
}

// The material's keys are written directly into this object rather than nested, mirroring decode;
// both lists are always written, empty or not.
void WritingDesk::encode(JSONObjectWriter& w) const {
  material.encode(w);
  w.write("earlier", earlier);
  w.write("analysis", analysis);
}

}  // namespace orvale::api
