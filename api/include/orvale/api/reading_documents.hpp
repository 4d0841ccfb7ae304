#pragma once

// One library item's reading text, fetched a window of blocks at a time: its header, where the
// text was read from, a table of contents, blocks of inline span trees and the analysis overlay.
// Decoding is lenient (defaults for most keys); the overlay (unit, stale, mentions, entities) is
// tolerant: whatever fails under it falls back and never fails the reply.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvale/api/analysis_findings.hpp"
#include "orvale/api/json_coding_fwd.hpp"

namespace orvale::api {

// Where a document's text was read from. Strict about "kind" when present in a reply.
struct ReadingSource {
  std::string kind{};
  std::optional<std::string> textId{};
  std::optional<std::int64_t> revision{};
  std::optional<std::string> sourceKey{};
  std::optional<std::string> style{};
  std::optional<std::string> parentItemKey{};
  std::optional<std::int64_t> unit{};
  std::optional<std::string> attachmentKey{};
  std::optional<std::string> filename{};
  std::optional<std::int64_t> files{};
  // The text was recognised from a scan.
  std::optional<bool> ocr{};
  // Only part of the file could be read.
  std::optional<bool> partial{};

  static ReadingSource decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReadingSource&) const = default;
};

// One line of the table of contents, identified by its id; every key is required.
struct ReadingContentsEntry {
  std::string id{};
  std::string title{};
  std::int64_t index = 0;
  std::int64_t depth = 0;

  static ReadingContentsEntry decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReadingContentsEntry&) const = default;
};

// One inline span; spans nest to any depth the reply parser allows.
struct ReadingSpan {
  std::string kind = "text";
  std::string text{};
  std::string label{};
  std::vector<ReadingSpan> children{};

  // The span's text followed by its children's, depth first, with nothing between; walked
  // without recursion.
  std::string plainText() const;

  static ReadingSpan decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReadingSpan&) const = default;
};

// One block of text, identified by its id ("id" is required).
struct ReadingDocumentBlock {
  std::string id{};
  std::string kind = "p";
  std::string text{};
  std::vector<ReadingSpan> inlines{};
  std::int64_t depth = 0;
  // A page label.
  std::string page{};
  // A canvas (page image) number.
  std::optional<std::int64_t> canvas{};
  std::optional<std::int64_t> offset{};

  ReadingDocumentBlock() = default;
  ReadingDocumentBlock(std::string id, std::string kind, std::string text, std::vector<ReadingSpan> inlines,
                       std::int64_t depth, std::string page, std::optional<std::int64_t> canvas,
                       std::optional<std::int64_t> offset);

  static ReadingDocumentBlock decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReadingDocumentBlock&) const = default;
};

// One window of one item's reading text.
struct ReadingDocument {
  std::string itemKey{};
  std::string itemType{};
  std::string title{};
  // The creators as one display text.
  std::string creators{};
  std::string date{};
  // The item has reading text.
  bool available = true;
  std::optional<ReadingSource> source{};
  std::vector<ReadingContentsEntry> contents{};
  std::vector<ReadingDocumentBlock> blocks{};
  // Where this window starts among the document's blocks.
  std::int64_t offset = 0;
  // The number of blocks of this window when the service does not say.
  std::int64_t totalBlocks = 0;
  bool hasMore = false;
  std::optional<AnalysisUnit> unit{};
  bool stale = false;
  std::vector<AnalysisMention> mentions{};
  std::vector<AnalysisEntity> entities{};

  static ReadingDocument decode(const JSONObjectReader& r);
  void encode(JSONObjectWriter& w) const;
  bool operator==(const ReadingDocument&) const = default;
};

}  // namespace orvale::api
