// Reading addresses, the sequence models and the sequence read.

#include "orvale/api/reading_sequences.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "connection_query.hpp"
#include "orvale/api/client.hpp"
#include "orvale/api/hashing.hpp"
#include "orvale/api/reading.hpp"
#include "orvale/api/typed_runner.hpp"

namespace orvale::api {

ReadingCorpusAddress::ReadingCorpusAddress(std::string corpusId, Grain grain, std::string entityId, std::string role,
                                           std::string start, std::string end, std::string order)
    : corpusId(std::move(corpusId)),
      grain(grain),
      entityId(std::move(entityId)),
      role(std::move(role)),
      start(std::move(start)),
      end(std::move(end)),
      order(std::move(order)) {}

// Every grain other than unit maps to "source".
std::string_view toRaw(ReadingCorpusAddress::Grain grain) {
  return grain == ReadingCorpusAddress::Grain::unit ? "unit" : "source";
}

// The reverse of toRaw, matching the exact lower-case names; any other string, an empty one
// included, gives no grain.
template <>
std::optional<ReadingCorpusAddress::Grain> fromRaw<ReadingCorpusAddress::Grain>(std::string_view raw) {
  if (raw == "source") return ReadingCorpusAddress::Grain::source;
  if (raw == "unit") return ReadingCorpusAddress::Grain::unit;
  return std::nullopt;
}

namespace {

// An empty value is left out of the query, not sent as an empty parameter.
void addUnlessEmpty(QueryItems& query, const char* name, const std::string& value) {
  if (!value.empty()) query.push_back({name, value});
}

// The keys a selection sends: the first selectionCap of them.
std::span<const std::string> sentKeys(const ReadingAddress::Selection& selection) {
  // Keys past selectionCap are dropped. The query and the comma check both go through this, so
  // they always see the same keys.
  return std::span(selection.keys).first(std::min(selection.keys.size(), ReadingAddress::selectionCap));
}

// Empty keys stay as empty places between commas.
std::string joinedKeys(const ReadingAddress::Selection& selection) {
  // Example: keys "A", "" and "B" join as "A,,B"; a single empty key joins as "", and two empty
  // keys as ",".
  std::string keys;
  bool first = true;
  for (const std::string& key : sentKeys(selection)) {
    if (!first) keys += ',';
    keys += key;
    first = false;
  }
  return keys;
}

// Builds the query for each kind of address, one overload per alternative of the address variant.
struct ReadingAddressItems {
  QueryItems operator()(const ReadingAddress::Item& item) const {
    QueryItems query;
    addUnlessEmpty(query, "item_key", item.itemKey);
    return query;
  }

  QueryItems operator()(const ReadingAddress::Selection& selection) const {
    QueryItems query;
    // The item goes only when the text is empty.
    addUnlessEmpty(query, "keys", joinedKeys(selection));
    addUnlessEmpty(query, "sort", selection.sort);
    addUnlessEmpty(query, "direction", selection.direction);
    return query;
  }

  QueryItems operator()(const ReadingCorpusAddress& corpus) const {
    QueryItems query;
    addUnlessEmpty(query, "corpus_id", corpus.corpusId);
    // The grain is always sent, even though each other corpus field is left out when empty.
    query.push_back({"grain", std::string(toRaw(corpus.grain))});
    addUnlessEmpty(query, "entity_id", corpus.entityId);
    addUnlessEmpty(query, "role", corpus.role);
    addUnlessEmpty(query, "start", corpus.start);
    addUnlessEmpty(query, "end", corpus.end);
    addUnlessEmpty(query, "order", corpus.order);
    return query;
  }

  // Drops every start and limit item from the library query, however many there are, keeping its
  // other items.
  QueryItems operator()(const LibraryQuery& library) const {
    QueryItems query = library.queryItems();
    std::erase_if(query, [](const QueryItem& item) { return item.name == "start" || item.name == "limit"; });
    return query;
  }
};

// Refuses an address whose query would not say what to read, and a selected key that would
// read as two.
struct ReadingAddressCheck {
  void operator()(const ReadingAddress::Item& item) const { requireQueryIdentifier(item.itemKey); }

  // The comma check runs before the keys are joined, because a key such as "a,b" would read as two
  // keys in the joined list. Keys past the cap are neither checked nor sent.
  void operator()(const ReadingAddress::Selection& selection) const {
    for (const std::string& key : sentKeys(selection))
      if (key.find(',') != std::string::npos)
        throw InvalidRequestError("The item key \"" + key + "\" holds a comma and cannot be sent in a selection.");
    requireQueryIdentifier(joinedKeys(selection));
  }

  void operator()(const ReadingCorpusAddress& corpus) const { requireQueryIdentifier(corpus.corpusId); }

  // A library query has nothing to check here.
  void operator()(const LibraryQuery&) const {}
};

}  // namespace

QueryItems ReadingAddress::queryItems() const { return std::visit(ReadingAddressItems{}, value_); }

// Every key is defaulted; precision falls back to "unknown" rather than to empty.
ReadingDate ReadingDate::decode(const JSONObjectReader& r) {
  return {r.defaulted<std::string>("text", ""), r.defaulted<std::string>("earliest", ""),
          r.defaulted<std::string>("latest", ""), r.defaulted<std::string>("precision", "unknown")};
}

void ReadingDate::encode(JSONObjectWriter& w) const {
  w.write("text", text);
  w.write("earliest", earliest);
  w.write("latest", latest);
  w.write("precision", precision);
}

// Only id is required; kind falls back to "item", a missing date to an empty ReadingDate, and unit
// stays unset.
ReadingSequenceEntry ReadingSequenceEntry::decode(const JSONObjectReader& r) {
  return {
      .id = r.required<std::string>("id"),
      .kind = r.defaulted<std::string>("kind", "item"),
      .itemKey = r.defaulted<std::string>("itemKey", ""),
      .unit = r.optional<std::int64_t>("unit"),
      .title = r.defaulted<std::string>("title", ""),
      .creators = r.defaulted<std::string>("creators", ""),
      .date = r.defaulted<ReadingDate>("date", {}),
      .source = r.defaulted<std::string>("source", ""),
      .sourceTitle = r.defaulted<std::string>("sourceTitle", ""),
  };
}

void ReadingSequenceEntry::encode(JSONObjectWriter& w) const {
  w.write("id", id);
  w.write("kind", kind);
  w.write("itemKey", itemKey);
  w.writeIfPresent("unit", unit);
  w.write("title", title);
  w.write("creators", creators);
  w.write("date", date);
  w.write("source", source);
  w.write("sourceTitle", sourceTitle);
}

// Entries are read before total because total defaults to their count. Example: no total key and
// four entries gives 4.
ReadingSequence ReadingSequence::decode(const JSONObjectReader& r) {
  ReadingSequence s;
  s.kind = r.defaulted<std::string>("kind", "");
  s.title = r.defaulted<std::string>("title", "");
  s.entries = r.defaulted<std::vector<ReadingSequenceEntry>>("entries", {});
  s.total = r.defaulted<std::int64_t>("total", static_cast<std::int64_t>(s.entries.size()));
  s.truncated = r.defaulted<bool>("truncated", false);
  return s;
}

void ReadingSequence::encode(JSONObjectWriter& w) const {
  w.write("kind", kind);
  w.write("title", title);
  w.write("entries", entries);
  w.write("total", total);
  w.write("truncated", truncated);
}

// The address is checked before its query is built, so an address that fails the check throws
// before any request is made.
ReadingSequence ReadingEndpoints::readingSequence(const ReadingAddress& address,
                                                  const std::optional<std::string>& connectionId) {
  std::visit(ReadingAddressCheck{}, address.value());
  QueryItems query = address.queryItems();
  detail::appendConnection(query, connectionId);
  return run<ReadingSequence>(client(),
                              client().request("GET", "/api/library/reading/sequence", {.query = std::move(query)}));
}

}  // namespace orvale::api

// Mixes every field in declaration order, the grain by its raw name, so addresses with the same
// fields hash alike.
std::size_t std::hash<orvale::api::ReadingCorpusAddress>::operator()(
    const orvale::api::ReadingCorpusAddress& a) const noexcept {
  return orvale::api::HashMixer()
      .add(a.corpusId)
      .add(toRaw(a.grain))
      .add(a.entityId)
      .add(a.role)
      .add(a.start)
      .add(a.end)
      .add(a.order)
      .value();
}

std::size_t std::hash<orvale::api::ReadingDate>::operator()(const orvale::api::ReadingDate& d) const noexcept {
  return orvale::api::HashMixer().add(d.text).add(d.earliest).add(d.latest).add(d.precision).value();
}

// All nine fields are mixed, the optional unit and the nested date included.
std::size_t std::hash<orvale::api::ReadingSequenceEntry>::operator()(
    const orvale::api::ReadingSequenceEntry& e) const noexcept {
  return orvale::api::HashMixer()
      .add(e.id)
      .add(e.kind)
      .add(e.itemKey)
      .add(e.unit)
      .add(e.title)
      .add(e.creators)
      .add(e.date)
      .add(e.source)
      .add(e.sourceTitle)
      .value();
}
