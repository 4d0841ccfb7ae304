// The fake catalogue's folios: reading them, placing captures (fill and insert) and overriding a
// label. Folios are numbered by a plain foliation, 1r, 1v, 2r, …, unless overridden.

#include <algorithm>

#include "fake_catalogue_state.hpp"

namespace orvale::testkit::fake_catalogue {

namespace {

// Serves a manuscript's folio state and capture placement under the manuscripts prefix, rebuilding
// each reply from the stored manuscript. A folio stores only an id and an optional label override.
// Its foliation and pagination labels come from its index, so inserting a folio relabels every
// folio after it. A capture sits on a folio when its pageId names that folio, ordered there by
// position; otherwise it sits in the pool. place changes folios and captures through folioIndex,
// captureIn and putOnFolio, then returns the same state that folios reads.
constexpr char kPrefix[] = "/api/catalogue/manuscripts/";

// Two sides per leaf: index 0 gives "1r", 1 gives "1v" and 5 gives "3v".
std::string foliation(std::size_t index) { return std::to_string(index / 2 + 1) + (index % 2 ? "v" : "r"); }

std::string effectiveLabel(const Folio& folio, std::size_t index) {
  // An empty override counts as none, so the computed foliation shows.
  return folio.override.empty() ? foliation(index) : folio.override;
}

Json labelsBySystem(std::size_t index) {
  // Pagination counts every side, so index 5 is foliation "3v" but pagination "6".
  return {{"foliation", foliation(index)}, {"pagination", std::to_string(index + 1)}};
}

Json captureJSON(const Capture& c) {
  Json json{{"id", c.id},  {"position", c.position}, {"label", c.label}, {"status", "ready"},
            {"error", ""}, {"facsimile_id", ""}};
  if (c.pageId) json["page_id"] = *c.pageId;
  return json;
}

Json folioStateJSON(const Manuscript& m) {
  Json folios = Json::array();
  for (std::size_t i = 0; i < m.folios.size(); ++i) {
    // Captures are matched to the folio by pageId and sorted by position; the stable sort keeps
    // storage order when positions are equal.
    std::vector<const Capture*> placed;
    for (const auto& c : m.captures)
      if (c.pageId == m.folios[i].id) placed.push_back(&c);
    std::stable_sort(placed.begin(), placed.end(), [](auto* a, auto* b) { return a->position < b->position; });
    Json captures = Json::array();
    for (const auto* c : placed) captures.push_back(captureJSON(*c));
    folios.push_back({{"id", m.folios[i].id},
                      {"sequence_index", i},
                      {"label", effectiveLabel(m.folios[i], i)},
                      {"override", m.folios[i].override},
                      {"labels_by_system", labelsBySystem(i)},
                      {"captures", std::move(captures)}});
  }
  Json pool = Json::array();
  for (const auto& c : m.captures)
    if (!c.pageId) pool.push_back(captureJSON(c));
  // One foliation segment covers all folios; with no folios, end is 0 instead of wrapping the
  // unsigned size below zero.
  Json segment{{"start", 0},
               {"end", m.folios.empty() ? 0 : m.folios.size() - 1},
               {"kind", "foliation"},
               {"style", {{"form", "folio"}, {"start_number", 1}, {"start_side", "recto"}}}};
  Json system{{"name", "foliation"}, {"scheme", {{"segments", Json::array({segment})}}}};
  return {{"manuscript",
           {{"id", m.id},
            {"title", m.title},
            {"reference_code", m.shelfmark},
            {"numbering_systems", Json::array({system})}}},
          {"folios", std::move(folios)},
          {"pool", std::move(pool)}};
}

Manuscript& manuscriptAt(const std::vector<std::string>& segments, Catalogue& catalogue) {
  Manuscript* m = segments.empty() ? nullptr : catalogue.manuscript(segments[0]);
  if (!m) throw Refusal{404, "No such manuscript."};
  return *m;
}

Capture& captureIn(Manuscript& m, const Json& id) {
  if (id.is_string())
    for (auto& c : m.captures)
      if (c.id == id.get<std::string>()) return c;
  throw Refusal{422, "Unknown capture " + id.dump() + "."};
}

std::size_t folioIndex(const Manuscript& m, const Json& id) {
  for (std::size_t i = 0; id.is_string() && i < m.folios.size(); ++i)
    if (m.folios[i].id == id.get<std::string>()) return i;
  throw Refusal{422, "Unknown folio " + id.dump() + "."};
}

// The listed captures move onto the folio and are numbered 0, 1, 2… in list order, whatever folio
// or pool they came from; a non-array list or an unknown capture gives 422.
void putOnFolio(Manuscript& m, const std::string& folioId, const Json& captureIds) {
  if (!captureIds.is_array()) throw Refusal{422, "Capture ids must be a list."};
  std::int64_t position = 0;
  for (const auto& id : captureIds) {
    Capture& c = captureIn(m, id);
    c.pageId = folioId;
    c.position = position++;
  }
}

Response folios(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, kPrefix);
  // This GET serves only ".../<manuscript>/folios"; every other path under the prefix gives 404.
  if (segments.size() != 2 || segments[1] != "folios") throw Refusal{404, "Not Found"};
  return reply(folioStateJSON(manuscriptAt(segments, state.catalogue(queryConnection(request)))));
}

Response place(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, kPrefix);
  if (segments.size() != 3 || segments[1] != "folios" || segments[2] != "place") throw Refusal{404, "Not Found"};
  Json body = bodyOf(request);
  Manuscript& m = manuscriptAt(segments, state.catalogue(bodyConnection(body)));
  std::string mode = requiredText(body, "mode");
  if (mode == "fill") {
    // Each assignment names a folio by page_id and the captures to put on it. A missing
    // assignments list means nothing is placed, and an unknown folio gives 422.
    for (const auto& assignment : body.value("assignments", Json::array()))
      putOnFolio(m, m.folios[folioIndex(m, assignment.value("page_id", Json()))].id,
                 assignment.value("capture_ids", Json()));
  } else if (mode == "insert") {
    // Without before_page_id, new folios go at the end. Each group becomes a new folio, and at++
    // keeps the groups in order. For example, with [A, B], inserting before B with two groups
    // gives [A, n1, n2, B], and B's label changes from "1v" to "2v".
    std::size_t at = m.folios.size();
    if (auto before = body.find("before_page_id"); before != body.end()) at = folioIndex(m, *before);
    for (const auto& group : body.value("groups", Json::array())) {
      Folio folio{state.newId(), ""};
      m.folios.insert(m.folios.begin() + static_cast<std::ptrdiff_t>(at++), folio);
      putOnFolio(m, folio.id, group);
    }
  } else {
    throw Refusal{422, "Unknown placement mode \"" + mode + "\"."};
  }
  return reply(folioStateJSON(m));
}

}  // namespace

Response overrideFolioLabel(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, kPrefix);
  if (segments.size() != 3 || segments[1] != "folios") throw Refusal{404, "Not Found"};
  Json body = bodyOf(request);
  Manuscript& m = manuscriptAt(segments, state.catalogue(bodyConnection(body)));
  // The folio comes from the path rather than the body, and an unknown id gives 422, as it does in
  // place.
  std::size_t index = folioIndex(m, segments[2]);
  m.folios[index].override = requiredText(body, "label");
  return reply({{"id", m.folios[index].id},
                {"sequence_index", index},
                {"label", effectiveLabel(m.folios[index], index)},
                {"override", m.folios[index].override},
                {"labels_by_system", labelsBySystem(index)}});
}

// Both prefix routes receive every path under the manuscripts prefix and check the remaining
// segments themselves.
void installFolioRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  service.onPrefix("GET", kPrefix, guarded(state, folios));
  service.onPrefix("POST", kPrefix, guarded(state, place));
}

}  // namespace orvale::testkit::fake_catalogue
