// The fake's reading documents, served by window, and reading sequences for the four addresses.

#include <algorithm>

#include "fake_analysis_state.hpp"

namespace orvale::testkit::fake_json::analysis {

namespace {

// The document route matches on this prefix, and segmentsAfterPrefix strips it, so the item key is
// the first path segment after it.
constexpr char kFakeReadingItemsPrefix[] = "/api/library/reading/items/";

// A mention of `name` as a span tree three deep: the first word, then the rest emphasised.
Json readingMentionSpan(const std::string& name) {
  // For "Ada Lovelace" the children are a text span "Ada" and an em span holding " Lovelace" with
  // its space kept, so the spans' text runs back together into the full name. A one-word name gets
  // only the text span.
  auto space = name.find(' ');
  Json children = Json::array({Json{{"kind", "text"}, {"text", name.substr(0, space)}}});
  if (space != std::string::npos)
    children.push_back(Json{{"kind", "em"}, {"children", Json::array({Json{{"text", name.substr(space)}}})}});
  return Json{{"kind", "mention"}, {"label", name}, {"children", children}};
}

Json readingEntry(const AnalysisState& s, const std::string& itemKey, std::optional<int> unit) {
  auto item = s.items.find(itemKey);
  // With unit 1 the id is "entry-K1-u1" and the kind is "unit"; without a unit the id is
  // "entry-K1" and the kind is "item".
  Json entry{{"id", "entry-" + itemKey + (unit ? "-u" + std::to_string(*unit) : "")},
             {"kind", unit ? "unit" : "item"},
             {"itemKey", itemKey}};
  if (unit) entry["unit"] = *unit;
  if (item == s.items.end()) return entry;  // not in the library: nothing to read
  const std::string& year = item->second.year;
  entry["title"] = item->second.title;
  entry["creators"] = "";
  // A year "1843" becomes the span 1843-01-01 to 1843-12-31 at year precision; creators is always
  // empty.
  entry["date"] = {{"text", year}, {"earliest", year + "-01-01"}, {"latest", year + "-12-31"}, {"precision", "year"}};
  entry["source"] = itemKey + "-pdf";
  entry["sourceTitle"] = itemKey + ".pdf";
  return entry;
}

bool readingMentionsEntity(const AnalysisState& s, const std::string& itemKey, const std::string& entityId) {
  // True when any recorded mention ties the entity to the item; corpus sequences use it to filter
  // by entity.
  return std::any_of(s.mentions.begin(), s.mentions.end(),
                     [&](const auto& m) { return m.itemKey == itemKey && m.entityId == entityId; });
}

Response readingDocumentRoute(const Request& request, AnalysisState& s) {
  auto segments = segmentsAfterPrefix(request.path, kFakeReadingItemsPrefix);
  auto item = s.items.find(segments.at(0));
  // An unknown key and extra segments after the key both give 404.
  if (segments.size() != 1 || item == s.items.end()) throw Refused{404, "No such item."};
  const std::string& key = item->first;
  std::int64_t offset = analysisIntegerQuery(request, "offset", 0), limit = analysisIntegerQuery(request, "limit", 200);
  // The defaults are offset 0 and limit 200. The limit must be 1 to 500, while an offset past the
  // end is allowed and yields an empty window.
  if (offset < 0 || limit < 1 || limit > 500) throw Refused{422, "offset or limit out of range"};
  Json blocks = readingBlocksJSON(s, key), window = Json::array();
  const auto total = static_cast<std::int64_t>(blocks.size());
  // With 5 blocks, offset 2 and limit 2, the window holds blocks 2 and 3, and hasMore is true
  // since 4 < 5. totalBlocks always counts every block, not just the window.
  for (std::int64_t i = offset; i < std::min(total, offset + limit); ++i) window.push_back(blocks[i]);
  Json document{
      {"itemKey", key},
      {"itemType", "letter"},
      {"title", item->second.title},
      {"date", item->second.year},
      {"source", {{"kind", "attachment"}, {"attachmentKey", key + "-pdf"}, {"filename", key + ".pdf"}, {"ocr", true}}},
      {"contents", Json::array({Json{{"id", "b0"}, {"title", item->second.title}, {"index", 0}, {"depth", 0}}})},
      {"blocks", window},
      {"offset", offset},
      {"totalBlocks", total},
      {"hasMore", offset + limit < total}};
  // Only analysed items carry unit, mentions and entities. Each of the item's mentions adds its
  // entity, so an entity mentioned twice is listed twice.
  if (analysed(s, key)) {
    document["unit"] = unitJSON(s, key);
    document["mentions"] = Json::array();
    document["entities"] = Json::array();
    for (const auto& m : s.mentions)
      if (m.itemKey == key) {
        document["mentions"].push_back(mentionJSON(s, m, false));
        document["entities"].push_back(entityJSON(s, m.entityId));
      }
  }
  return jsonReply(document);
}

Response readingSequenceRoute(const Request& request, AnalysisState& s) {
  Json entries = Json::array();
  std::string kind, title;
  // The parameters are tried in the order item_key, keys, corpus_id, and the first one present
  // wins. With none of them the library search runs.
  if (auto key = queryValue(request, "item_key")) {
    kind = "item";
    entries.push_back(readingEntry(s, *key, std::nullopt));
    // An unknown key leaves the entry without a title, so the sequence title falls back to empty.
    title = entries[0].value("title", "");
  } else if (auto keys = queryValue(request, "keys")) {
    kind = "selection";
    title = "Selection";
    std::size_t start = 0;
    // Splits on commas and keeps empty pieces: "A,B" gives A and B, "A," gives A and an empty key,
    // and an empty value gives one entry with an empty key. Each piece becomes an entry even if it
    // names no item.
    while (start <= keys->size()) {
      auto comma = std::min(keys->find(',', start), keys->size());
      entries.push_back(readingEntry(s, keys->substr(start, comma - start), std::nullopt));
      start = comma + 1;
    }
  } else if (auto corpusId = queryValue(request, "corpus_id")) {
    auto& corpus = corpusFor(s, *corpusId, request);
    std::string grain = queryValue(request, "grain").value_or("");
    if (grain != "source" && grain != "unit") throw Refused{422, "Unknown grain."};
    kind = "corpus";
    title = corpus.name;
    auto entity = queryValue(request, "entity_id");
    // Source grain lists every corpus item, while unit grain lists only analysed items, each as
    // its unit 1. With entity_id, items that do not mention that entity are dropped first.
    for (const auto& key : corpus.itemKeys) {
      if (entity && !readingMentionsEntity(s, key, *entity)) continue;
      if (grain == "source")
        entries.push_back(readingEntry(s, key, std::nullopt));
      else if (analysed(s, key))
        entries.push_back(readingEntry(s, key, 1));
    }
  } else {
    // A library query: the items whose title holds the search text.
    kind = "library";
    title = "Library";
    // An empty or absent q matches every title, so the whole library is listed in key order.
    std::string q = queryValue(request, "q").value_or("");
    for (const auto& [key, item] : s.items)
      if (item.title.find(q) != std::string::npos) entries.push_back(readingEntry(s, key, std::nullopt));
  }
  // "total" is left for the client to count.
  return jsonReply(Json{{"kind", kind}, {"title", title}, {"entries", entries}});
}

}  // namespace

// Any std::stoll failure, whether the text is not numeric or is out of range, becomes a 400 naming
// the parameter. Leading digits followed by other text parse as those digits.
std::int64_t analysisIntegerQuery(const Request& request, const std::string& name, std::int64_t fallback) {
  auto value = queryValue(request, name);
  if (!value) return fallback;
  try {
    return std::stoll(*value);
  } catch (const std::exception&) {
    throw Refused{400, "\"" + name + "\" must be a number."};
  }
}

Json readingBlocksJSON(const AnalysisState& s, const std::string& itemKey) {
  // at throws for an unknown key, so callers check that the item exists first.
  const auto& item = s.items.at(itemKey);
  Json blocks = Json::array({Json{{"id", "b0"},
                                  {"kind", "h"},
                                  {"text", item.title},
                                  {"inlines", Json::array({Json{{"text", item.title}}})},
                                  {"page", "1"}}});
  for (const auto& named : item.names) {
    // The id and page are taken before the push. So the first name gets id b1 and page "1", the
    // same page as the heading b0, and the next name gets b2 and page "2".
    std::string id = "b" + std::to_string(blocks.size());
    blocks.push_back(Json{
        {"id", id},
        {"text", "This names " + named.name + "."},
        {"inlines", Json::array({Json{{"text", "This names "}}, readingMentionSpan(named.name), Json{{"text", "."}}})},
        {"page", std::to_string(blocks.size())},
        {"canvas", blocks.size()}});
  }
  return blocks;
}

void installReadingRoutes(FakeService& service, const std::shared_ptr<State>& state) {
  // The prefix match serves /items/{key}; the sequence route matches its path exactly.
  service.onPrefix("GET", kFakeReadingItemsPrefix, guardedRoute<State>(state, readingDocumentRoute));
  service.on("GET", "/api/library/reading/sequence", guardedRoute<State>(state, readingSequenceRoute));
}

}  // namespace orvale::testkit::fake_json::analysis
