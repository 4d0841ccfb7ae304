// The fake library's routes for item updates, notes, the bibliography and the citation graph.

#include <algorithm>
#include <set>

#include "fake_library_state.hpp"
#include "orvale/api/item_keys.hpp"

namespace orvale::testkit::fake_library {

namespace {

// Fakes item field updates, note creation, a simple bibliography and a one-step citation graph
// over each connection's Library. Update, notes and bibliography take the connection from the
// body, and the graph takes it from the query; guarded locks State and maps a Refusal to its
// reply. A note goes onto a named parent item, or to looseNotes when no parent is named, and a
// repeated key is answered without storing anything. The graph starts from the listed seed keys
// and draws every citation that touches a seed and whose two items exist. It then builds one node
// per drawn item through nodeJSON.
Response updateItem(const Request& request, State& state) {
  auto segments = segmentsAfter(request.path, "/api/library/items/");
  Json body = bodyOf(request);
  Item* item = segments.size() == 1 ? state.library(bodyConnection(body)).item(segments[0]) : nullptr;
  if (!item) throw Refusal{404, "No such item."};
  auto fields = body.find("fields");
  if (fields == body.end() || !fields->is_object()) throw Refusal{422, "\"fields\" is required."};
  Json updated = Json::array();
  for (const auto& [name, value] : fields->items()) {
    // Each value must be a string for get<std::string>; names not yet on the item are added.
    item->fields[name] = value.get<std::string>();
    updated.push_back(name);
  }
  return reply({{"key", item->key}, {"updated", std::move(updated)}});
}

Response createNote(const Request& request, State& state) {
  Json body = bodyOf(request);
  Library& library = state.library(bodyConnection(body));
  Note note{api::ZoteroItemKey::make(), requiredText(body, "html")};
  if (body.contains("key")) note.key = requiredText(body, "key");
  // A key already held is answered with 200 and existing true, and nothing is stored, so repeating
  // a create with one key keeps a single note.
  if (library.hasNote(note.key)) return reply({{"created", note.key}, {"existing", true}});
  if (body.contains("parent_item_key")) {
    Item* parent = library.item(requiredText(body, "parent_item_key"));
    if (!parent) throw Refusal{404, "No such parent item."};
    parent->notes.push_back(note);
  } else {
    library.looseNotes.push_back(note);
  }
  return reply({{"created", note.key}, {"existing", false}}, 201);
}

Response bibliography(const Request& request, State& state) {
  Json body = bodyOf(request);
  const std::string style = requiredText(body, "style");
  // The style is only checked for emptiness and echoed back; every entry has the same shape
  // whatever style is named.
  if (style.empty()) throw Refusal{422, "A style is required."};
  auto keys = body.find("item_keys");
  if (keys == body.end() || !keys->is_array()) throw Refusal{422, "\"item_keys\" is required."};
  Library& library = state.library(bodyConnection(body));
  Json entries = Json::array();
  for (const auto& key : *keys) {
    const Item* item = library.item(key.get<std::string>());
    // One unknown key fails the whole request with 404, with no partial list.
    if (!item) throw Refusal{404, "No such item."};
    auto authors = item->authors();
    std::string first = authors.empty() ? "Anon." : authors.front();
    // For a first author "Ada Byron", date "1843" and title "Notes", the citation is "(Ada Byron
    // 1843)" and the bib is "Ada Byron. Notes. 1843."; with no authors, "Anon." stands in.
    entries.push_back({{"key", item->key},
                       {"citation", "(" + first + " " + item->field("date") + ")"},
                       {"bib", first + ". " + item->field("title") + ". " + item->field("date") + "."}});
  }
  return reply({{"style", style}, {"entries", std::move(entries)}});
}

Json nodeJSON(const Library& library, const Item& item, bool seed, int shownDegree) {
  auto authors = item.authors();
  std::string line;
  for (const auto& a : authors) line += (line.empty() ? "" : "; ") + a;
  // degree counts every citation in the library that touches the item, while shownDegree counts
  // only the edges drawn in this reply.
  long degree = std::count_if(library.citations.begin(), library.citations.end(),
                              [&](const Citation& c) { return c.citing == item.key || c.cited == item.key; });
  return {{"key", item.key},
          {"title", item.field("title")},
          {"creators", line},
          {"authors", authors},
          {"year", item.field("date").substr(0, 4)},
          {"itemType", item.itemType},
          {"distance", seed ? 0 : 1},
          {"degree", degree},
          {"shownDegree", shownDegree},
          {"scanned", true},
          {"seed", seed}};
}

Response graph(const Request& request, State& state) {
  std::string keysText;
  std::string depth;
  for (const auto& item : request.query) {
    if (item.name == "keys") keysText = item.value;
    if (item.name == "depth") depth = item.value;
  }
  // A missing depth reads as "" and is refused like any value other than "1".
  if (depth != "1") throw Refusal{422, "Only depth 1 is drawn."};
  Library& library = state.library(queryConnection(request));
  std::vector<std::string> seeds;
  // Keeps only pieces that name items: with A and B present but not X, "A,X,B" gives seeds A and
  // B. A repeated key stays repeated in seeds but counts once in seedSet.
  for (std::size_t start = 0; start < keysText.size();) {
    auto comma = std::min(keysText.find(',', start), keysText.size());
    if (library.item(keysText.substr(start, comma - start))) seeds.push_back(keysText.substr(start, comma - start));
    start = comma + 1;
  }
  std::set<std::string> seedSet(seeds.begin(), seeds.end()), shown(seeds.begin(), seeds.end());
  Json edges = Json::array();
  std::map<std::string, int> shownDegree;
  for (const auto& c : library.citations) {
    if (!seedSet.count(c.citing) && !seedSet.count(c.cited)) continue;
    // A citation whose other end is not in the library stays out of edges, nodes and shownDegree.
    if (!library.item(c.citing) || !library.item(c.cited)) continue;
    shown.insert(c.citing);
    shown.insert(c.cited);
    ++shownDegree[c.citing];
    ++shownDegree[c.cited];
    edges.push_back({{"source", c.citing}, {"target", c.cited}, {"matchedOn", "doi"}, {"citations", 1}});
  }
  Json nodes = Json::array();
  for (const auto& item : library.items)
    if (shown.count(item.key))
      nodes.push_back(nodeJSON(library, item, seedSet.count(item.key) > 0, shownDegree[item.key]));
  std::set<std::string> citing;
  // citingWorks counts distinct citing keys across all citations, not just the drawn ones.
  for (const auto& c : library.citations) citing.insert(c.citing);
  return reply({{"mode", "items"},
                {"seeds", seeds},
                {"nodes", std::move(nodes)},
                {"edges", std::move(edges)},
                {"truncated", false},
                {"hiddenNodes", 0},
                {"library", {{"links", library.citations.size()}, {"citingWorks", citing.size()}}}});
}

}  // namespace

void installRecordRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  service.onPrefix("PATCH", "/api/library/items/", guarded(state, updateItem));
  service.on("POST", "/api/library/notes", guarded(state, createNote));
  service.on("POST", "/api/library/bibliography", guarded(state, bibliography));
  service.on("GET", "/api/library/graph", guarded(state, graph));
}

}  // namespace orvale::testkit::fake_library
