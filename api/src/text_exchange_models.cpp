/*
 * Maps the text-exchange reply models to and from JSON objects through the reader and writer. Each
 * decode requires a few members and gives the rest defaults, so a sparse reply still yields a
 * complete value. Each encode writes every member, in an order that need not match decode. A few
 * helpers read decoded values back: a text's title from its upstream metadata, a page link by
 * ordinal, and a link's expiry as a clock time.
 */
#include "orvale/api/text_exchange_models.hpp"

#include <algorithm>

#include "orvale/api/json_coding.hpp"

namespace orvale::api {

ExchangedTextSummary ExchangedTextSummary::decode(const JSONObjectReader& r) {
  // Only id is required; a summary without a revision counts as revision 1.
  return {r.required<std::string>("id"), r.defaulted<std::string>("title", ""),
          r.defaulted<std::int64_t>("revision", 1)};
}

void ExchangedTextSummary::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("title", title);
  w.write("revision", revision);
}

ExchangedTextPageLink ExchangedTextPageLink::decode(const JSONObjectReader& r) {
  // Every member has a default, so an empty object decodes to ordinal 0, canvas 0 and an empty
  // source key.
  return {r.defaulted<std::int64_t>("ordinal", 0), r.defaulted<std::string>("source_key", ""),
          r.defaulted<std::int64_t>("canvas", 0)};
}

void ExchangedTextPageLink::encode(JSONObjectWriter& w) const {
  w.write("ordinal", ordinal);
  w.write("canvas", canvas);
  w.write("source_key", sourceKey);
}

ExchangedTextPage ExchangedTextPage::decode(const JSONObjectReader& r) {
  // The JSON key id fills pageId.
  return {r.defaulted<std::int64_t>("ordinal", 0), r.defaulted<std::string>("label", ""),
          r.defaulted<std::string>("facs", ""), r.defaulted<std::string>("id", "")};
}

void ExchangedTextPage::encode(JSONObjectWriter& w) const {
  w.write("ordinal", ordinal);
  w.write("label", label);
  w.write("facs", facs);
  w.write("id", pageId);
}

std::string ExchangedText::title() const {
  auto it = upstream.find("title");
  // A missing title and a title that is not a JSON string both give an empty string.
  if (it == upstream.end() || it->second.kind() != JSONValue::Kind::string) return "";
  return it->second.asString();
}

std::optional<ExchangedTextPageLink> ExchangedText::link(std::int64_t ordinal) const {
  // Searches in page-map order; when ordinals repeat, the first entry wins.
  auto it = std::find_if(pageMap.begin(), pageMap.end(),
                         [&](const ExchangedTextPageLink& link) { return link.ordinal == ordinal; });
  if (it == pageMap.end()) return std::nullopt;
  return *it;
}

ExchangedText ExchangedText::decode(const JSONObjectReader& r) {
  ExchangedText text;
  text.id = r.required<std::string>("id");
  text.itemKey = r.defaulted<std::string>("item_key", "");
  text.revision = r.defaulted<std::int64_t>("revision", 1);
  // Must come after the revision is read, because a reply without head takes the revision:
  // revision 5 and no head give head 5, and with neither, both are 1.
  text.head = r.defaulted<std::int64_t>("head", text.revision);
  text.tei = r.defaulted<std::string>("tei", "");
  // Upstream is kept as raw JSON by key; title() reads from it.
  text.upstream = r.defaulted<std::map<std::string, JSONValue>>("upstream", {});
  text.pageMap = r.defaulted<std::vector<ExchangedTextPageLink>>("page_map", {});
  text.pages = r.defaulted<std::vector<ExchangedTextPage>>("pages", {});
  return text;
}

void ExchangedText::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("revision", revision);
  w.write("head", head);
  w.write("tei", tei);
  w.write("upstream", upstream);
  w.write("pages", pages);
  w.write("item_key", itemKey);
  w.write("page_map", pageMap);
}

TeiAlignmentLine TeiAlignmentLine::decode(const JSONObjectReader& r) {
  return {r.defaulted<std::string>("line_id", ""), r.defaulted<std::string>("status", ""),
          r.defaulted<double>("confidence", 0), r.defaulted<std::string>("quote", "")};
}

void TeiAlignmentLine::encode(JSONObjectWriter& w) const {
  w.write("status", status);
  w.write("confidence", confidence);
  w.write("quote", quote);
  w.write("line_id", lineId);
}

TeiAlignment TeiAlignment::decode(const JSONObjectReader& r) {
  // Unlike a text, an alignment without a revision decodes to 0.
  return {
      .textId = r.defaulted<std::string>("text_id", ""),
      .revision = r.defaulted<std::int64_t>("revision", 0),
      .ordinal = r.defaulted<std::int64_t>("ordinal", 0),
      .sourceKey = r.defaulted<std::string>("source_key", ""),
      .canvas = r.defaulted<std::int64_t>("canvas", 0),
      .unmatchedWords = r.defaulted<std::int64_t>("unmatched_words", 0),
      .lines = r.defaulted<std::vector<TeiAlignmentLine>>("lines", {}),
  };
}

void TeiAlignment::encode(JSONObjectWriter& w) const {
  w.write("revision", revision);
  w.write("ordinal", ordinal);
  w.write("canvas", canvas);
  w.write("lines", lines);
  w.write("text_id", textId);
  w.write("source_key", sourceKey);
  w.write("unmatched_words", unmatchedWords);
}

std::chrono::system_clock::time_point TemporaryPageLink::expires() const {
  using Clock = std::chrono::system_clock;
  // Beyond what the clock's ticks can count the value would overflow; the ends stand in.
  constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
  // expiresAt counts seconds from the clock's epoch, so 60 gives the epoch plus 60 seconds; the
  // two checks cover both signs.
  if (expiresAt > limit) return Clock::time_point::max();
  if (expiresAt < -limit) return Clock::time_point::min();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(expiresAt)));
}

TemporaryPageLink TemporaryPageLink::decode(const JSONObjectReader& r) {
  // An absent expires_at decodes to 0, the clock's epoch.
  return {r.defaulted<std::string>("url", ""), r.defaulted<std::int64_t>("expires_at", 0)};
}

void TemporaryPageLink::encode(JSONObjectWriter& w) const {
  w.write("url", url);
  w.write("expires_at", expiresAt);
}

EstcCollectionImport EstcCollectionImport::decode(const JSONObjectReader& r) {
  // corpus_id is required; the collection key and item keys may be absent.
  return {r.required<std::string>("corpus_id"), r.defaulted<std::string>("collection_key", ""),
          r.defaulted<std::vector<std::string>>("item_keys", {})};
}

void EstcCollectionImport::encode(JSONObjectWriter& w) const {
  w.write("corpus_id", corpusId);
  w.write("collection_key", collectionKey);
  w.write("item_keys", itemKeys);
}

ExchangedTextList ExchangedTextList::decode(const JSONObjectReader& r) {
  // Unlike the other lists here, items has no default, so a reply without it cannot decode as a
  // list.
  return {r.required<std::vector<ExchangedTextSummary>>("items")};
}

}  // namespace orvale::api
