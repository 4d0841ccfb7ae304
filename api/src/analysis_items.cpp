// An item's markup and body text, and their two reads.

#include "orvale/api/analysis_items.hpp"

#include "analysis_paths.hpp"
#include "orvale/api/analysis.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// Every member but attachmentKey is read with required, so attachmentKey is the only one a reply
// may leave out, and it then stays empty.
AnalysisMarkup AnalysisMarkup::decode(const JSONObjectReader& r) {
  return {
      .itemKey = r.required<std::string>("itemKey"),
      .available = r.required<bool>("available"),
      .stale = r.required<bool>("stale"),
      .sourceKind = r.required<std::string>("sourceKind"),
      .attachmentKey = r.optional<std::string>("attachmentKey"),
      .charCount = r.required<std::int64_t>("charCount"),
      .mentions = r.required<std::vector<AnalysisMention>>("mentions"),
      .entities = r.required<std::vector<AnalysisEntity>>("entities"),
  };
}

void AnalysisMarkup::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("available", available);
  w.write("stale", stale);
  w.write("sourceKind", sourceKind);
  // attachmentKey is written only when it holds a value, so an absent key decodes as empty and
  // encodes again as absent rather than as a null or empty member.
  w.writeIfPresent("attachmentKey", attachmentKey);
  w.write("charCount", charCount);
  w.write("mentions", mentions);
  w.write("entities", entities);
}

// As with the markup, attachmentKey is the only member read as optional. The other seven, the
// paging figures offset, returned, hasMore and totalChars among them, are all read with required.
AnalysisBodyText AnalysisBodyText::decode(const JSONObjectReader& r) {
  return {
      .itemKey = r.required<std::string>("itemKey"),
      .text = r.required<std::string>("text"),
      .offset = r.required<std::int64_t>("offset"),
      .returned = r.required<std::int64_t>("returned"),
      .hasMore = r.required<bool>("hasMore"),
      .totalChars = r.required<std::int64_t>("totalChars"),
      .sourceKind = r.required<std::string>("sourceKind"),
      .attachmentKey = r.optional<std::string>("attachmentKey"),
  };
}

void AnalysisBodyText::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("text", text);
  w.write("offset", offset);
  w.write("returned", returned);
  w.write("hasMore", hasMore);
  w.write("totalChars", totalChars);
  w.write("sourceKind", sourceKind);
  // Written last and only when present, which mirrors the optional read in decode.
  w.writeIfPresent("attachmentKey", attachmentKey);
}

AnalysisMarkup AnalysisEndpoints::itemMarkup(const std::string& itemKey, std::optional<std::int64_t> page,
                                             const std::optional<std::string>& connectionId) {
  // The item key goes through analysisItemPath before any query item is built. A key the path
  // builder refuses therefore fails before client().request is reached.
  std::string path = detail::analysisItemPath(itemKey) + "/markup";
  QueryItems query;
  // The page item is added only when a page is given. For example, page 3 adds "page=3", and no
  // page sends no page item at all.
  if (page) query.push_back({"page", std::to_string(*page)});
  detail::appendConnection(query, connectionId);
  return run<AnalysisMarkup>(client(), client().request("GET", path, {.query = std::move(query)}));
}

AnalysisBodyText AnalysisEndpoints::itemBodyText(const std::string& itemKey, std::int64_t offset, std::int64_t maxChars,
                                                 const std::optional<std::string>& connectionId) {
  std::string path = detail::analysisItemPath(itemKey) + "/body-text";
  // Unlike the markup page, offset and max_chars are always sent, as decimal text. For example,
  // offset 0 and maxChars 5000 give "offset=0" and "max_chars=5000", ahead of any connection item.
  QueryItems query{{"offset", std::to_string(offset)}, {"max_chars", std::to_string(maxChars)}};
  detail::appendConnection(query, connectionId);
  return run<AnalysisBodyText>(client(), client().request("GET", path, {.query = std::move(query)}));
}

}  // namespace orvale::api
