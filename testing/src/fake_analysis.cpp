// The fake corpus analysis: corpora and runs, estimates and starts, findings, views and merging.

#include "orvale/testing/fake_analysis.hpp"

#include <algorithm>

#include "fake_analysis_state.hpp"

namespace orvale::testkit {

// Inside fake_json, whose names it finds without using-declarations; names that other fakes
// bring in with a using-directive in the same unity batch cannot hide them.
namespace fake_json::analysis {

constexpr char kFakeCorporaPath[] = "/api/library/analysis/corpora";
constexpr char kFakeCorporaPrefix[] = "/api/library/analysis/corpora/";
// Indexed by Run::step, which runs from 0 to 3; step 3 means the run is finished.
const char* const kFakeRunStates[] = {"queued", "segmenting", "extracting", "done"};

// Corpora are scoped by the connection_id query value. A request without one uses the empty
// string.
std::string connectionOf(const Request& request) { return queryValue(request, "connection_id").value_or(""); }

// A corpus owned by another connection is refused with 404, exactly as if it did not exist.
AnalysisState::Corpus& corpusFor(AnalysisState& s, const std::string& id, const Request& request) {
  auto it = s.corpora.find(id);
  if (it == s.corpora.end() || it->second.connectionId != connectionOf(request)) throw Refused{404, "No such corpus."};
  return it->second;
}

// An item is analysed only when it has a run that has reached step 3; a missing run or an earlier
// step is false.
bool analysed(const AnalysisState& s, const std::string& itemKey) {
  auto run = s.runs.find(itemKey);
  return run != s.runs.end() && run->second.step == 3;
}

// progress is step over 3, so step 1 gives state "segmenting" and about 0.333.
Json runJSON(const AnalysisState::Run& run) {
  return Json{{"id", run.id}, {"state", kFakeRunStates[run.step]}, {"progress", run.step / 3.0}, {"error", ""}};
}

// itemCount includes keys that are missing from the library, while analysedCount counts only keys
// whose run has finished.
Json summaryJSON(const AnalysisState& s, const std::string& id, const AnalysisState::Corpus& c) {
  std::int64_t done =
      std::count_if(c.itemKeys.begin(), c.itemKeys.end(), [&](const auto& k) { return analysed(s, k); });
  return Json{{"id", id},
              {"name", c.name},
              {"description", c.description},
              {"itemCount", c.itemKeys.size()},
              {"analysedCount", done}};
}

// A key with no library item is listed with an empty title and year and missing set to true.
// "queued" and totals.active both count runs below step 3.
Json detailJSON(const AnalysisState& s, const std::string& id, const AnalysisState::Corpus& c) {
  Json items = Json::array();
  std::int64_t active = 0;
  for (const auto& key : c.itemKeys) {
    auto item = s.items.find(key);
    auto run = s.runs.find(key);
    Json member{{"itemKey", key},
                {"title", item == s.items.end() ? "" : item->second.title},
                {"creators", ""},
                {"year", item == s.items.end() ? "" : item->second.year},
                {"missing", item == s.items.end()},
                {"queued", run != s.runs.end() && run->second.step < 3}};
    if (run != s.runs.end()) {
      member["run"] = runJSON(run->second);
      active += run->second.step < 3;
    }
    items.push_back(member);
  }
  return Json{{"corpus", summaryJSON(s, id, c)}, {"items", items}, {"totals", {{"active", active}}}};
}

// Findings of an analysed item, made when its run finishes.
void recordFindings(AnalysisState& s, const std::string& itemKey) {
  for (const auto& named : s.items.at(itemKey).names) {
    std::string entityId;
    for (const auto& [id, entity] : s.entities)
      if (entity.name == named.name && entity.kind == named.kind) entityId = id;
    if (entityId.empty()) {
      entityId = s.newId("ent");
      s.entities[entityId] = {named.name, named.kind};
    }
    s.mentions.push_back({s.newId("men"), entityId, itemKey, named.name});
  }
  recordEvents(s, itemKey);
}

// Each GET of a corpus moves every unfinished run one step forward. So a run queued at step 0
// finishes on the third GET, and its findings are recorded only on the step that reaches 3.
void advanceRuns(AnalysisState& s, const AnalysisState::Corpus& c) {
  for (const auto& key : c.itemKeys) {
    auto run = s.runs.find(key);
    if (run == s.runs.end() || run->second.step == 3) continue;
    if (++run->second.step == 3) recordFindings(s, key);
  }
}

// The date range spans the whole year: year "1850" gives 1850-01-01 to 1850-12-31 at year
// precision.
Json unitJSON(const AnalysisState& s, const std::string& itemKey) {
  const auto& item = s.items.at(itemKey);
  return Json{{"id", "unit-" + itemKey},
              {"label", item.title},
              {"summary", ""},
              {"unitType", "letter"},
              {"date",
               {{"text", item.year},
                {"earliest", item.year + "-01-01"},
                {"latest", item.year + "-12-31"},
                {"precision", "year"}}},
              {"place", ""},
              {"itemKey", itemKey}};
}

// mentions counts all of the entity's mentions. corpusMentions counts only those in the given
// items, and corpusItems counts the distinct items among them. With an empty item list both corpus
// members are left out.
Json entityJSON(const AnalysisState& s, const std::string& id, const std::vector<std::string>& corpusItems) {
  const auto& entity = s.entities.at(id);
  std::int64_t mentions = 0, inCorpus = 0;
  std::vector<std::string> items;
  for (const auto& m : s.mentions) {
    if (m.entityId != id) continue;
    ++mentions;
    if (std::find(corpusItems.begin(), corpusItems.end(), m.itemKey) != corpusItems.end()) {
      ++inCorpus;
      if (std::find(items.begin(), items.end(), m.itemKey) == items.end()) items.push_back(m.itemKey);
    }
  }
  Json json{
      {"id", id}, {"name", entity.name}, {"kind", entity.kind}, {"aliases", Json::array()}, {"mentions", mentions}};
  if (!corpusItems.empty()) {
    json["corpusMentions"] = inCorpus;
    json["corpusItems"] = items.size();
  }
  return json;
}

Json mentionJSON(const AnalysisState& s, const AnalysisState::Mention& m, bool withUnit) {
  Json json{{"id", m.id},
            {"entityId", m.entityId},
            {"unitId", "unit-" + m.itemKey},
            {"nameAsWritten", m.nameAsWritten},
            {"role", "named"},
            {"quote", m.nameAsWritten},
            {"note", ""},
            {"verified", false},
            {"confidence", 0.9},
            {"itemKey", m.itemKey}};
  if (withUnit) json["unit"] = unitJSON(s, m.itemKey);
  return json;
}

// The entities mentioned in a corpus's analysed items.
std::vector<std::string> corpusEntityIds(const AnalysisState& s, const AnalysisState::Corpus& c) {
  std::vector<std::string> ids;
  for (const auto& m : s.mentions)
    if (std::find(c.itemKeys.begin(), c.itemKeys.end(), m.itemKey) != c.itemKeys.end() &&
        std::find(ids.begin(), ids.end(), m.entityId) == ids.end())
      ids.push_back(m.entityId);
  return ids;
}

// Takes the text after the last space, so "Ada Lovelace" gives "Lovelace". A name with no space
// comes back whole, because npos + 1 wraps to 0.
std::string surname(const std::string& name) { return name.substr(name.rfind(' ') + 1); }

// The view name picks the reply. Review views are tried before proposals, and an unknown name ends
// in 404.
Response corpusView(const Request& request, AnalysisState& s, const std::string& id, const std::string& view) {
  auto& corpus = corpusFor(s, id, request);
  auto ids = corpusEntityIds(s, corpus);
  if (view == "entities") {
    std::string kind = queryValue(request, "kind").value_or("");
    Json list = Json::array();
    for (const auto& e : ids)
      if (kind.empty() || s.entities.at(e).kind == kind) list.push_back(entityJSON(s, e, corpus.itemKeys));
    return jsonReply(Json{{"entities", list}, {"total", list.size()}});
  }
  if (view == "timeline") {
    Json units = Json::array();
    for (const auto& key : corpus.itemKeys)
      if (analysed(s, key)) units.push_back(unitJSON(s, key));
    return jsonReply(Json{{"units", units}, {"undated", 0}, {"truncated", false}});
  }
  if (view == "network") {
    Json nodes = Json::array(), edges = Json::array();
    for (const auto& e : ids) nodes.push_back(entityJSON(s, e, corpus.itemKeys));
    // Every unordered pair of corpus entities is checked: three entities give three pairs. The
    // weight is the number of corpus items in which both entities have a mention, and pairs with
    // weight 0 get no edge.
    for (std::size_t i = 0; i < ids.size(); ++i)
      for (std::size_t j = i + 1; j < ids.size(); ++j) {
        std::int64_t together = 0;
        for (const auto& key : corpus.itemKeys) {
          auto names = [&](const std::string& e) {
            return std::any_of(s.mentions.begin(), s.mentions.end(),
                               [&](const auto& m) { return m.itemKey == key && m.entityId == e; });
          };
          together += names(ids[i]) && names(ids[j]);
        }
        if (together > 0)
          edges.push_back({{"source", ids[i]},
                           {"target", ids[j]},
                           {"relType", "co-occurs"},
                           {"detail", ""},
                           {"weight", together},
                           {"evidence", Json::array()}});
      }
    return jsonReply(Json{{"nodes", nodes}, {"edges", edges}, {"truncated", false}});
  }
  // An empty result means the name is not a review view, so the search moves on.
  if (auto review = corpusReviewView(request, s, id, view)) return *review;
  if (view == "proposals") {
    Json proposals = Json::array();
    for (std::size_t i = 0; i < ids.size(); ++i)
      for (std::size_t j = i + 1; j < ids.size(); ++j) {
        const auto &a = s.entities.at(ids[i]), &b = s.entities.at(ids[j]);
        // Two entities of the same kind whose surnames match are proposed together with a fixed
        // score.
        if (a.kind == b.kind && surname(a.name) == surname(b.name))
          proposals.push_back(
              {{"score", 0.8}, {"kind", a.kind}, {"a", entityJSON(s, ids[i])}, {"b", entityJSON(s, ids[j])}});
      }
    return jsonReply(Json{{"proposals", proposals}});
  }
  throw Refused{404, "Not Found"};
}

// Keys missing from the library are skipped, analysed keys are left alone, and the rest are ready
// at 0.01 each. For example, four keys with one missing and one analysed give toRun 2 and a total
// of 0.02. A real start creates a run at step 0 with a new id, replacing any unfinished run for
// that key.
Response analyse(const Request& request, AnalysisState& s, const std::string& id, bool estimateOnly) {
  auto& corpus = corpusFor(s, id, request);
  Json items = Json::array(), skipped = Json::array();
  std::int64_t toRun = 0;
  for (const auto& key : corpus.itemKeys) {
    bool missing = !s.items.count(key);
    bool done = analysed(s, key);
    if (missing) skipped.push_back({{"itemKey", key}, {"reason", "not in the library"}});
    Json item{{"itemKey", key},
              {"title", missing ? "" : s.items.at(key).title},
              {"status", missing ? "missing"
                         : done  ? "analysed"
                                 : "ready"}};
    if (!missing && !done) {
      ++toRun;
      item["model_label"] = "standard";
      item["estimated_cost_usd"] = 0.01;
      if (!estimateOnly) s.runs[key] = {s.newId("run"), 0};
    }
    items.push_back(item);
  }
  if (estimateOnly) return jsonReply(Json{{"items", items}, {"toRun", toRun}, {"totalEstimatedCostUsd", toRun * 0.01}});
  return jsonReply(Json{{"queued", toRun}, {"skipped", skipped}}, 202);
}

// The path after the prefix is split into segments, and the first is the corpus id. With one
// segment, GET advances runs and returns the detail, DELETE removes the corpus, and any other
// method renames it from the body.
Response corpusRoute(const Request& request, AnalysisState& s) {
  auto segments = segmentsAfterPrefix(request.path, kFakeCorporaPrefix);
  const std::string& id = segments[0];
  if (segments.size() == 1) {
    // Ownership is checked before any method, so deleting another connection's corpus also gets
    // 404.
    auto& corpus = corpusFor(s, id, request);
    if (request.method == "GET") {
      advanceRuns(s, corpus);
      return jsonReply(detailJSON(s, id, corpus));
    }
    if (request.method == "DELETE") {
      s.corpora.erase(id);
      return jsonReply(Json::object());
    }
    Json body = objectBody(request);
    corpus.name = textMember(body, "name");
    corpus.description = textMember(body, "description");
    return jsonReply(summaryJSON(s, id, corpus));
  }
  const std::string& what = segments[1];
  if (request.method == "POST" && what == "items" && segments.size() == 2) {
    auto& corpus = corpusFor(s, id, request);
    Json body = objectBody(request);
    // New keys are appended unless already present, and removals are applied after the additions.
    for (const auto& key : body.at("add").get<std::vector<std::string>>())
      if (std::find(corpus.itemKeys.begin(), corpus.itemKeys.end(), key) == corpus.itemKeys.end())
        corpus.itemKeys.push_back(key);
    for (const auto& key : body.at("remove").get<std::vector<std::string>>())
      corpus.itemKeys.erase(std::remove(corpus.itemKeys.begin(), corpus.itemKeys.end(), key), corpus.itemKeys.end());
    return jsonReply(detailJSON(s, id, corpus));
  }
  if (request.method == "POST" && what == "places" && segments.size() == 3 && segments[2] == "lookup")
    return lookupPlacesRoute(request, s, id);
  if (what == "analyse") {
    if (request.method == "GET" && segments.size() == 3 && segments[2] == "estimate")
      return analyse(request, s, id, true);
    if (request.method == "POST" && segments.size() == 2) {
      // mode is read from the body, but its value is not used.
      textMember(objectBody(request), "mode");
      return analyse(request, s, id, false);
    }
  }
  // Any other two-segment GET is taken as the name of a view.
  if (request.method == "GET" && segments.size() == 2) return corpusView(request, s, id, what);
  throw Refused{404, "Not Found"};
}

// Two segments go to the review sub-routes. A plain GET returns the run, or null if there is none.
// Once the item is analysed it also returns its unit, its mentions and one entity entry per
// mention, so an entity repeats if it is mentioned twice.
Response itemAnalysisRoute(const Request& request, AnalysisState& s) {
  auto segments = segmentsAfterPrefix(request.path, "/api/library/analysis/items/");
  const std::string& key = segments.at(0);
  if (!s.items.count(key)) throw Refused{404, "No such item."};
  if (segments.size() == 2) return itemReviewRoute(request, s, key, segments[1]);
  if (segments.size() != 1 || request.method != "GET") throw Refused{404, "Not Found"};
  Json payload{{"units", Json::array()}, {"entities", Json::array()}, {"mentions", Json::array()}};
  auto run = s.runs.find(key);
  payload["run"] = run == s.runs.end() ? Json(nullptr) : runJSON(run->second);
  if (analysed(s, key)) {
    payload["units"].push_back(unitJSON(s, key));
    for (const auto& m : s.mentions)
      if (m.itemKey == key) {
        payload["mentions"].push_back(mentionJSON(s, m, false));
        payload["entities"].push_back(entityJSON(s, m.entityId));
      }
  }
  return jsonReply(payload);
}

// Lists every mention of the entity with the unit of the item that holds it.
Response evidenceRoute(const Request& request, AnalysisState& s) {
  std::string id = segmentsAfterPrefix(request.path, "/api/library/analysis/entities/").at(0);
  if (!s.entities.count(id)) throw Refused{404, "No such entity."};
  Json mentions = Json::array();
  for (const auto& m : s.mentions)
    if (m.entityId == id) mentions.push_back(mentionJSON(s, m, true));
  return jsonReply(Json{{"entity", entityJSON(s, id)}, {"mentions", mentions}});
}

// Existence is checked before self-merge, so an unknown id sent as both keep and drop gets 404.
// Every mention of drop is repointed to keep before drop is erased.
Response mergeRoute(const Request& request, AnalysisState& s) {
  Json body = objectBody(request);
  std::string keep = textMember(body, "keep"), drop = textMember(body, "drop");
  if (!s.entities.count(keep) || !s.entities.count(drop)) throw Refused{404, "No such entity."};
  if (keep == drop) throw Refused{422, "An entity cannot be merged into itself."};
  for (auto& m : s.mentions)
    if (m.entityId == drop) m.entityId = keep;
  s.entities.erase(drop);
  return jsonReply(Json{{"kept", keep}});
}

void installRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  auto guard = [&](AnalysisRoute route) { return guardedRoute<State>(state, std::move(route)); };
  service.on("GET", kFakeCorporaPath, guard([](const Request& request, State& s) {
               Json list = Json::array();
               for (const auto& [id, corpus] : s.corpora)
                 if (corpus.connectionId == connectionOf(request)) list.push_back(summaryJSON(s, id, corpus));
               return jsonReply(Json{{"corpora", list}});
             }));
  service.on("POST", kFakeCorporaPath, guard([](const Request& request, State& s) {
               Json body = objectBody(request);
               std::string id = s.newId("corpus");
               auto& corpus = s.corpora[id];
               // A new corpus belongs to the requesting connection, has an empty description and
               // starts with the item_keys list as sent.
               corpus = {connectionOf(request), textMember(body, "name"), "",
                         body.at("item_keys").get<std::vector<std::string>>()};
               return jsonReply(summaryJSON(s, id, corpus), 201);
             }));
  // The corpora prefix route is registered once for each of the four methods; corpusRoute tells
  // them apart.
  for (const char* method : {"GET", "PATCH", "DELETE", "POST"})
    service.onPrefix(method, kFakeCorporaPrefix, guard(corpusRoute));
  for (const char* method : {"GET", "POST"})
    service.onPrefix(method, "/api/library/analysis/items/", guard(itemAnalysisRoute));
  service.onPrefix("GET", "/api/library/analysis/entities/", guard(evidenceRoute));
  service.on("POST", "/api/library/analysis/merge", guard(mergeRoute));
  installReadingRoutes(service, state);
  installReviewRoutes(service, state);
}

}  // namespace fake_json::analysis

FakeAnalysis::FakeAnalysis(FakeService& service) : state_(std::make_shared<State>()) {
  fake_json::analysis::installRoutes(service, state_);
}

FakeAnalysis::~FakeAnalysis() = default;

// Replaces any item already stored under the same key. The named entities become findings only
// when that item's run finishes.
void FakeAnalysis::addItem(const std::string& itemKey, const std::string& title, const std::string& year,
                           std::vector<Named> entities) {
  std::lock_guard lock(state_->mutex);
  state_->items[itemKey] = {title, year, std::move(entities)};
}

// Replaces any sections already stored for the item.
void FakeAnalysis::addSections(const std::string& itemKey, std::vector<Section> sections) {
  std::lock_guard lock(state_->mutex);
  state_->sections[itemKey] = std::move(sections);
}

}  // namespace orvale::testkit
