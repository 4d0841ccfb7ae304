#pragma once

// Exchanged texts: TEI documents the service keeps for a library item, each with numbered
// revisions, the metadata of the upstream source they came from, their pages and the links of
// those pages to facsimile canvases; and the alignment of a page's lines with a canvas.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/hashing.hpp"
#include "orvale/api/json_coding_fwd.hpp"
#include "orvale/api/json_value.hpp"

namespace orvale::api {

// One text in the list of an item's texts.
struct ExchangedTextSummary {
  std::string id{};
  std::string title{};
  std::int64_t revision = 1;

  static ExchangedTextSummary decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ExchangedTextSummary&) const = default;
};

// The link of one page of a text to one facsimile canvas.
struct ExchangedTextPageLink {
  std::int64_t ordinal = 0;
  std::string sourceKey{};
  std::int64_t canvas = 0;

  static ExchangedTextPageLink decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ExchangedTextPageLink&) const = default;
};

// One page of a text as the TEI document marks it; identified by its ordinal.
struct ExchangedTextPage {
  std::int64_t ordinal = 0;
  std::string label{};
  std::string facs{};
  // The page element's identifier ("id" on the wire).
  std::string pageId{};

  std::int64_t id() const { return ordinal; }

  static ExchangedTextPage decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ExchangedTextPage&) const = default;
};

// One revision of a text with its TEI document, kept as the service sent it.
struct ExchangedText {
  std::string id{};
  std::string itemKey{};
  std::int64_t revision = 1;
  // The newest revision; a reply without it describes its newest revision.
  std::int64_t head = 1;
  std::string tei{};
  std::map<std::string, JSONValue> upstream{};
  std::vector<ExchangedTextPageLink> pageMap{};
  std::vector<ExchangedTextPage> pages{};

  bool isLatest() const { return revision == head; }
  // The upstream "title" when it is a string, else "".
  std::string title() const;
  // The first page link with that ordinal.
  std::optional<ExchangedTextPageLink> link(std::int64_t ordinal) const;

  static ExchangedText decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ExchangedText&) const = default;
};

// The alignment of one TEI line with a facsimile canvas.
struct TeiAlignmentLine {
  std::string lineId{};
  std::string status{};
  double confidence = 0;
  std::string quote{};

  const std::string& id() const { return lineId; }
  // "matched" or "proposed", exactly.
  bool isMatched() const { return status == "matched" || status == "proposed"; }

  static TeiAlignmentLine decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TeiAlignmentLine&) const = default;
};

// The alignment of one page of a text with one canvas.
struct TeiAlignment {
  std::string textId{};
  std::int64_t revision = 0;
  std::int64_t ordinal = 0;
  std::string sourceKey{};
  std::int64_t canvas = 0;
  std::int64_t unmatchedWords = 0;
  std::vector<TeiAlignmentLine> lines{};

  static TeiAlignment decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TeiAlignment&) const = default;
};

// A short-lived link to the image of one canvas.
struct TemporaryPageLink {
  std::string url{};
  // Whole seconds since 1970-01-01T00:00:00Z.
  std::int64_t expiresAt = 0;

  // Clamped to what the system clock can hold.
  std::chrono::system_clock::time_point expires() const;

  static TemporaryPageLink decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const TemporaryPageLink&) const = default;
};

// What importing a collection manifest created or reused.
struct EstcCollectionImport {
  std::string corpusId{};
  std::string collectionKey{};
  std::vector<std::string> itemKeys{};

  static EstcCollectionImport decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const EstcCollectionImport&) const = default;
};

// The list reply's envelope.
struct ExchangedTextList {
  std::vector<ExchangedTextSummary> items{};

  static ExchangedTextList decode(const JSONObjectReader& r);
  bool operator==(const ExchangedTextList&) const = default;
};

}  // namespace orvale::api

template <>
struct std::hash<orvale::api::ExchangedTextPageLink> {
  std::size_t operator()(const orvale::api::ExchangedTextPageLink& v) const {
    return orvale::api::HashMixer().add(v.ordinal).add(v.sourceKey).add(v.canvas).value();
  }
};
