#pragma once

// Reading sequences: an ordered list of things to read one after another (items, or analysed
// units within items), chosen by an address: one item, a selection of items, a slice of a corpus
// or a library query. Replies decode leniently: missing or null keys give the defaults, a value
// of another JSON type fails.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/library_query.hpp"
#include "orvale/api/url.hpp"

namespace orvale::api {

// A slice of a corpus. Empty texts mean "no filter" and are not sent.
struct ReadingCorpusAddress {
  // The grain of a sequence's entries.
  enum class Grain { source, unit };

  std::string corpusId{};
  Grain grain = Grain::source;
  std::string entityId{};
  std::string role{};
  std::string start{};
  std::string end{};
  std::string order{};

  ReadingCorpusAddress() = default;
  ReadingCorpusAddress(std::string corpusId, Grain grain, std::string entityId = {}, std::string role = {},
                       std::string start = {}, std::string end = {}, std::string order = {});

  bool operator==(const ReadingCorpusAddress&) const = default;
};

std::string_view toRaw(ReadingCorpusAddress::Grain grain);
// Exactly "source" or "unit"; any other text gives none.
template <>
std::optional<ReadingCorpusAddress::Grain> fromRaw<ReadingCorpusAddress::Grain>(std::string_view raw);

// What a sequence is made of.
class ReadingAddress {
 public:
  struct Item {
    std::string itemKey{};
    bool operator==(const Item&) const = default;
  };
  struct Selection {
    std::vector<std::string> keys{};
    std::string sort{};
    std::string direction{};
    bool operator==(const Selection&) const = default;
  };
  using Value = std::variant<Item, Selection, ReadingCorpusAddress, LibraryQuery>;

  // The most keys a selection sends; the rest are dropped without notice.
  static constexpr std::size_t selectionCap = 500;

  static ReadingAddress item(std::string itemKey) { return ReadingAddress(Item{std::move(itemKey)}); }
  static ReadingAddress selection(std::vector<std::string> keys, std::string sort = {}, std::string direction = {}) {
    return ReadingAddress(Selection{std::move(keys), std::move(sort), std::move(direction)});
  }
  static ReadingAddress corpus(ReadingCorpusAddress address) { return ReadingAddress(std::move(address)); }
  static ReadingAddress library(LibraryQuery query) { return ReadingAddress(std::move(query)); }

  const Value& value() const { return value_; }

  // The address as query items; empty values are left out (the corpus grain is always sent),
  // nothing is trimmed or escaped here. A library query loses its "start" and "limit".
  QueryItems queryItems() const;

  bool operator==(const ReadingAddress&) const = default;

 private:
  explicit ReadingAddress(Value value) : value_(std::move(value)) {}
  Value value_;
};

// The date of an entry as four texts; a type of its own, lenient unlike AnalysisDate.
struct ReadingDate {
  std::string text{};
  std::string earliest{};
  std::string latest{};
  std::string precision = "unknown";

  // The display text, else the earliest bound (which may be empty too).
  const std::string& printed() const { return text.empty() ? earliest : text; }

  static ReadingDate decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReadingDate&) const = default;
};

// One step of a sequence, identified by its id ("id" is required).
struct ReadingSequenceEntry {
  std::string id{};
  std::string kind = "item";
  std::string itemKey{};
  std::optional<std::int64_t> unit{};
  std::string title{};
  // The creators as one display text.
  std::string creators{};
  ReadingDate date{};
  // The entry's source; empty when it has none.
  std::string source{};
  std::string sourceTitle{};

  // There is a source to read from (not trimmed: a single space counts).
  bool readable() const { return !source.empty(); }

  static ReadingSequenceEntry decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReadingSequenceEntry&) const = default;
};

struct ReadingSequence {
  std::string kind{};
  std::string title{};
  std::vector<ReadingSequenceEntry> entries{};
  // The number of entries of this reply when the service does not say.
  std::int64_t total = 0;
  // The service cut the list short.
  bool truncated = false;

  static ReadingSequence decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReadingSequence&) const = default;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::ReadingCorpusAddress> {
  std::size_t operator()(const orvale::api::ReadingCorpusAddress& address) const noexcept;
};
template <>
struct std::hash<orvale::api::ReadingDate> {
  std::size_t operator()(const orvale::api::ReadingDate& date) const noexcept;
};
template <>
struct std::hash<orvale::api::ReadingSequenceEntry> {
  std::size_t operator()(const orvale::api::ReadingSequenceEntry& entry) const noexcept;
};
