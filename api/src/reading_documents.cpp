// Reading documents: the lenient models, the tolerant analysis overlay and the window read.

#include "orvale/api/reading_documents.hpp"

#include <algorithm>
#include <utility>

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/reading.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

// Only kind is read as required; every other field stays empty when its key is absent, and encode
// below writes those fields only when they hold a value, so a decoded source encodes back without
// keys it never had.
ReadingSource ReadingSource::decode(const JSONObjectReader& r) {
  return {
      .kind = r.required<std::string>("kind"),
      .textId = r.optional<std::string>("textId"),
      .revision = r.optional<std::int64_t>("revision"),
      .sourceKey = r.optional<std::string>("sourceKey"),
      .style = r.optional<std::string>("style"),
      .parentItemKey = r.optional<std::string>("parentItemKey"),
      .unit = r.optional<std::int64_t>("unit"),
      .attachmentKey = r.optional<std::string>("attachmentKey"),
      .filename = r.optional<std::string>("filename"),
      .files = r.optional<std::int64_t>("files"),
      .ocr = r.optional<bool>("ocr"),
      .partial = r.optional<bool>("partial"),
  };
}

void ReadingSource::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  w.writeIfPresent("textId", textId);
  w.writeIfPresent("revision", revision);
  w.writeIfPresent("sourceKey", sourceKey);
  w.writeIfPresent("style", style);
  w.writeIfPresent("parentItemKey", parentItemKey);
  w.writeIfPresent("unit", unit);
  w.writeIfPresent("attachmentKey", attachmentKey);
  w.writeIfPresent("filename", filename);
  w.writeIfPresent("files", files);
  w.writeIfPresent("ocr", ocr);
  w.writeIfPresent("partial", partial);
}

// All four keys are read as required, so an entry has no defaulted fields, unlike the spans and
// blocks below.
ReadingContentsEntry ReadingContentsEntry::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"), r.required<std::string>("title"), r.required<std::int64_t>("index"),
          r.required<std::int64_t>("depth")};
}

void ReadingContentsEntry::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("index", index);
  w.write("depth", depth);
}

// Walks the span tree depth first with its own stack rather than by recursion, so deep nesting
// does not deepen the call stack. Example: text "a" with children "b" (itself holding "c") and
// "d": pop the root, giving "a", and push d then b; pop b, giving "ab", and push c; pop c, giving
// "abc"; pop d, giving "abcd".
std::string ReadingSpan::plainText() const {
  std::string out;
  // Children are pushed in reverse so they come off the stack in order.
  std::vector<const ReadingSpan*> pending{this};
  while (!pending.empty()) {
    const ReadingSpan* span = pending.back();
    pending.pop_back();
    out += span->text;
    // The pointers stay valid because nothing changes the tree during the walk.
    for (auto child = span->children.rbegin(); child != span->children.rend(); ++child) pending.push_back(&*child);
  }
  return out;
}

// Every key is defaulted, so an empty object decodes as an empty span of kind "text"; children
// decode through the same function, one level at a time.
ReadingSpan ReadingSpan::decode(const JSONObjectReader& r) {
  return {
      .kind = r.defaulted<std::string>("kind", "text"),
      .text = r.defaulted<std::string>("text", ""),
      .label = r.defaulted<std::string>("label", ""),
      .children = r.defaulted<std::vector<ReadingSpan>>("children", {}),
  };
}

// All four keys are written, defaults included, so an encoded span always carries kind, text,
// label and children.
void ReadingSpan::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  w.write("text", text);
  w.write("label", label);
  w.write("children", children);
}

ReadingDocumentBlock::ReadingDocumentBlock(std::string id, std::string kind, std::string text,
                                           std::vector<ReadingSpan> inlines, std::int64_t depth, std::string page,
                                           std::optional<std::int64_t> canvas, std::optional<std::int64_t> offset)
    : id(std::move(id)),
      kind(std::move(kind)),
      text(std::move(text)),
      inlines(std::move(inlines)),
      depth(depth),
      page(std::move(page)),
      canvas(canvas),
      offset(offset) {}

// Only id is required; kind falls back to "p", depth to 0 and page to empty, while canvas and
// offset stay unset when absent and are written back only when present.
ReadingDocumentBlock ReadingDocumentBlock::decode(const JSONObjectReader& r) {
  return {r.required<std::string>("id"),         r.defaulted<std::string>("kind", "p"),
          r.defaulted<std::string>("text", ""),  r.defaulted<std::vector<ReadingSpan>>("inlines", {}),
          r.defaulted<std::int64_t>("depth", 0), r.defaulted<std::string>("page", ""),
          r.optional<std::int64_t>("canvas"),    r.optional<std::int64_t>("offset")};
}

void ReadingDocumentBlock::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("kind", kind);
  w.write("text", text);
  w.write("inlines", inlines);
  w.write("depth", depth);
  w.write("page", page);
  w.writeIfPresent("canvas", canvas);
  w.writeIfPresent("offset", offset);
}

// Fields are assigned one by one because totalBlocks defaults to the number of blocks decoded, so
// blocks must be read first. Example: no totalBlocks key and three blocks gives 3. Note that
// available defaults to true, not false.
ReadingDocument ReadingDocument::decode(const JSONObjectReader& r) {
  ReadingDocument d;
  d.itemKey = r.defaulted<std::string>("itemKey", "");
  d.itemType = r.defaulted<std::string>("itemType", "");
  d.title = r.defaulted<std::string>("title", "");
  d.creators = r.defaulted<std::string>("creators", "");
  d.date = r.defaulted<std::string>("date", "");
  d.available = r.defaulted<bool>("available", true);
  d.source = r.optional<ReadingSource>("source");
  d.contents = r.defaulted<std::vector<ReadingContentsEntry>>("contents", {});
  d.blocks = r.defaulted<std::vector<ReadingDocumentBlock>>("blocks", {});
  d.offset = r.defaulted<std::int64_t>("offset", 0);
  d.totalBlocks = r.defaulted<std::int64_t>("totalBlocks", static_cast<std::int64_t>(d.blocks.size()));
  d.hasMore = r.defaulted<bool>("hasMore", false);
  // The analysis fields go through the tolerant readers, not the defaulted ones used for the
  // document fields above.
  d.unit = r.tolerantOptional<AnalysisUnit>("unit");
  d.stale = r.tolerant<bool>("stale", false);
  d.mentions = r.tolerant<std::vector<AnalysisMention>>("mentions", {});
  d.entities = r.tolerant<std::vector<AnalysisEntity>>("entities", {});
  return d;
}

// Every field is written except source and unit, which appear only when they hold a value.
void ReadingDocument::encode(JSONObjectWriter& w) const {
  w.write("itemKey", itemKey);
  w.write("itemType", itemType);
  w.write("title", title);
  w.write("creators", creators);
  w.write("date", date);
  w.write("available", available);
  w.writeIfPresent("source", source);
  w.write("contents", contents);
  w.write("blocks", blocks);
  w.write("offset", offset);
  w.write("totalBlocks", totalBlocks);
  w.write("hasMore", hasMore);
  w.writeIfPresent("unit", unit);
  w.write("stale", stale);
  w.write("mentions", mentions);
  w.write("entities", entities);
}

// A downcast from the endpoints to the client they belong to; it holds only while every
// ReadingEndpoints object is the base of an OrvaleClient.
OrvaleClient& ReadingEndpoints::client() { return static_cast<OrvaleClient&>(*this); }

ReadingDocument ReadingEndpoints::readingDocument(const std::string& itemKey, std::optional<std::int64_t> unit,
                                                  const std::string& style, std::int64_t offset, std::int64_t limit,
                                                  const std::optional<std::string>& connectionId) {
  // The item key goes through pathSegment before it joins the path.
  std::string path = "/api/library/reading/items/" + pathSegment(itemKey);
  // The offset is raised to 0 and the limit held to 1 through ReadingRules::windowMax. Example:
  // offset -5 sends "0", limit 0 sends "1", and a limit above windowMax sends windowMax.
  QueryItems query{{"offset", std::to_string(std::max<std::int64_t>(offset, 0))},
                   {"limit", std::to_string(std::clamp<std::int64_t>(limit, 1, ReadingRules::windowMax))}};
  // The unit is sent only when given, and the style only when not empty.
  if (unit) query.push_back({"unit", std::to_string(*unit)});
  if (!style.empty()) query.push_back({"style", style});
  detail::appendConnection(query, connectionId);
  return run<ReadingDocument>(client(), client().request("GET", path, {.query = std::move(query)}));
}

}  // namespace orvale::api
