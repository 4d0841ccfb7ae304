// The fake catalogue's typed references: "Repository, [series, ...] shelfmark". A plan walks the
// text against the catalogue and changes nothing; an apply walks it again, creating what is missing.

#include <algorithm>

#include "fake_catalogue_state.hpp"

namespace orvale::testkit::fake_catalogue {

namespace {

// Resolves a typed reference against a catalogue. parts splits the text, and walk follows it from
// a top-level repository, through series nodes matched by title under each parent, to a manuscript
// matched by shelfmark. plan runs walk without creating anything and reports the steps and counts.
// apply runs the same walk with creation on, then also reports the node reached and the
// manuscripts created or found. Once one level is missing, every later level counts as new,
// because a new node has nothing under it yet.
std::vector<std::string> parts(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    auto first = part.find_first_not_of(" \t\n");
    // Each comma-separated piece is trimmed of spaces, tabs and newlines, and blank pieces are
    // dropped, so "Archive, , Box 3,MS 1" gives ["Archive", "Box 3", "MS 1"].
    if (first != std::string::npos) out.push_back(part.substr(first, part.find_last_not_of(" \t\n") - first + 1));
    start = end + 1;
  }
  // Fewer than two pieces cannot name both a repository and a shelfmark; empty text ends up here
  // too.
  if (out.size() < 2) throw Refusal{422, "A reference names a repository and a shelfmark, separated by commas."};
  return out;
}

bool namesRepository(const Node& n, const std::string& name) {
  // Only a top-level node at the repository level matches, by title, reference code or any
  // alternative name.
  if (n.level != "repository" || n.parentId) return false;
  if (n.title == name || n.referenceCode == name) return true;
  return std::find(n.alternativeNames.begin(), n.alternativeNames.end(), name) != n.alternativeNames.end();
}

struct Walk {
  Json steps = Json::array();
  std::int64_t nodesCreated = 0;
  std::int64_t manuscriptsCreated = 0;
  std::int64_t reused = 0;
  std::string nodeId;
  Json created = Json::array();
  Json existing = Json::array();
};

// Follows the reference through the catalogue. With `create`, missing nodes and the manuscript
// are made as it goes; without, they are only counted.
Walk walk(const std::string& text, Catalogue& catalogue, State& state, bool create) {
  auto names = parts(text);
  Walk w;
  std::optional<std::string> parent;
  bool known = true;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string level = i == 0 ? "repository" : "series";
    const Node* found = nullptr;
    for (const auto& n : catalogue.nodes)
      if (known && (i == 0 ? namesRepository(n, names[i]) : n.parentId == parent && n.title == names[i])) found = &n;
    known = found != nullptr;
    w.steps.push_back({{"kind", known ? level : "new_" + level}, {"label", names[i]}, {"level", level}});
    if (known) {
      ++w.reused;
      parent = found->id;
      continue;
    }
    ++w.nodesCreated;
    // In a plan a missing node gets an empty id, so parent is still set for the shelfmark step.
    std::string id = create ? state.newId() : "";
    // A new repository takes its name as its reference code, while a new series gets none.
    if (create) catalogue.nodes.push_back({id, parent, names[i], level, i == 0 ? names[i] : "", {}, std::nullopt});
    parent = id;
  }
  // parts guarantees at least one level before the shelfmark, so parent is set here; in a plan
  // that ends on new nodes, it is empty.
  w.nodeId = *parent;

  const std::string& shelfmark = names.back();
  const Manuscript* found = nullptr;
  for (const auto& m : catalogue.manuscripts)
    if (known && m.nodeId == *parent && m.shelfmark == shelfmark) found = &m;
  w.steps.push_back({{"kind", found ? "manuscript" : "new_manuscript"}, {"label", shelfmark}, {"level", "manuscript"}});
  if (found) {
    ++w.reused;
    w.existing.push_back({{"id", found->id}, {"reference_code", found->shelfmark}});
  } else {
    ++w.manuscriptsCreated;
    if (create) {
      catalogue.manuscripts.push_back({state.newId(), *parent, "", shelfmark, "", {}, {}});
      w.created.push_back({{"id", catalogue.manuscripts.back().id}, {"reference_code", shelfmark}});
    }
  }
  return w;
}

// A missing "text" becomes empty text, which parts refuses with 422.
std::string referenceText(const Json& body) { return body.contains("text") ? requiredText(body, "text") : ""; }

Response plan(const Request& request, State& state) {
  Json body = bodyOf(request);
  Walk w = walk(referenceText(body), state.catalogue(bodyConnection(body)), state, false);
  return reply({{"steps", w.steps},
                {"creates", {{"nodes", w.nodesCreated}, {"manuscripts", w.manuscriptsCreated}}},
                {"reuses", w.reused}});
}

Response apply(const Request& request, State& state) {
  Json body = bodyOf(request);
  Walk w = walk(referenceText(body), state.catalogue(bodyConnection(body)), state, true);
  return reply({{"nodes_created", w.nodesCreated},
                {"manuscripts_created", w.manuscriptsCreated},
                {"reused", w.reused},
                {"node_id", w.nodeId},
                {"manuscripts", w.created},
                {"existing_manuscripts", w.existing}});
}

}  // namespace

void installReferenceRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  service.on("POST", "/api/catalogue/reference/plan", guarded(state, plan));
  service.on("POST", "/api/catalogue/reference/apply", guarded(state, apply));
}

}  // namespace orvale::testkit::fake_catalogue
